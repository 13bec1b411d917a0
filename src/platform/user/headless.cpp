// The test side of the headless driver.
#include "platform/user/headless.h"

#include "platform/user/driver_headless.h"
#include "platform/user/user_internal.h"

namespace platform::user::headless {
namespace {

using detail::DriverEvent;
using T = DriverEvent::Type;

// Yields 0 for a null window, which the input calls use for the focused window, and -1 for a
// handle that LookupWindow does not find. Keeping the two apart matters: a stale handle must not
// turn into input for whichever window has the focus.
int DriverIdOf(HWND window) {
    if (!window) return 0;
    auto w = detail::LookupWindow(window);
    return w ? w->driverId : -1;
}

// Every injected event passes through here. Without a headless driver, or with the -1 of an
// unknown window, the event is dropped silently, so callers need no checks of their own.
void Inject(DriverEvent e) {
    auto* driver = detail::Headless();
    if (!driver || e.window < 0) return;
    driver->Inject(e);
}

// Keyboard, display and power events leave the window out and so carry id 0.
DriverEvent Event(T type, HWND window = nullptr) {
    DriverEvent e;
    e.type = type;
    e.window = DriverIdOf(window);
    return e;
}

}  // namespace

bool UseHeadless() {
    return detail::SelectHeadless();
}
bool IsHeadless() {
    return detail::Headless() != nullptr;
}
bool HeadlessRun() {
    return IsHeadless() || detail::HeadlessFromEnvironment();
}

void SetScreen(int width, int height, int bitsPerPixel) {
    if (auto* driver = detail::Headless()) driver->SetScreen(width, height, bitsPerPixel);
}

void SetSystemPointer(const POINT* screenPoint) {
    if (auto* driver = detail::Headless()) driver->SetSystemPointer(screenPoint);
}

void KeyDown(int sdlScancode, bool repeat) {
    DriverEvent e = Event(T::KeyDown);
    e.scancode = sdlScancode;
    e.repeat = repeat;
    Inject(e);
}

void KeyUp(int sdlScancode) {
    DriverEvent e = Event(T::KeyUp);
    e.scancode = sdlScancode;
    Inject(e);
}

// Queues both events at once; the window's thread sees neither until its next message call.
void KeyPress(int sdlScancode) {
    KeyDown(sdlScancode);
    KeyUp(sdlScancode);
}

void MouseMove(int x, int y, HWND window) {
    DriverEvent e = Event(T::MouseMove, window);
    e.x = x;
    e.y = y;
    Inject(e);
}

// Leaves x and y unset, so a test that needs a certain spot calls MouseMove first.
void MouseButton(int button, bool down, HWND window) {
    DriverEvent e = Event(T::MouseButton, window);
    e.button = button;
    e.down = down;
    Inject(e);
}

void Wheel(int delta, HWND window) {
    DriverEvent e = Event(T::Wheel, window);
    e.delta = delta;
    Inject(e);
}

void MouseLeave(HWND window) {
    Inject(Event(T::MouseLeave, window));
}
void Focus(HWND window, bool gained) {
    Inject(Event(gained ? T::FocusGained : T::FocusLost, window));
}
void Minimize(HWND window) {
    Inject(Event(T::Minimized, window));
}
void Restore(HWND window) {
    Inject(Event(T::Restored, window));
}
void Maximize(HWND window) {
    Inject(Event(T::Maximized, window));
}
void Close(HWND window) {
    Inject(Event(T::Close, window));
}

void MoveTo(HWND window, int clientX, int clientY) {
    DriverEvent e = Event(T::Moved, window);
    e.x = clientX;
    e.y = clientY;
    Inject(e);
}

void DisplayChange(int bitsPerPixel) {
    // The new depth is set before the event is queued, so code handling the change already reads
    // it from the driver. SetScreen takes all three values, hence the current size is read back
    // first: 1920 x 1080 at 32 bits with an argument of 16 becomes 1920 x 1080 at 16.
    if (auto* driver = detail::Headless()) {
        RECT screen{}, work{};
        int bpp = 0;
        driver->GetScreen(&screen, &work, &bpp);
        driver->SetScreen(screen.right - screen.left, screen.bottom - screen.top, bitsPerPixel);
    }
    DriverEvent e = Event(T::DisplayChange);
    e.value = bitsPerPixel;
    Inject(e);
}

void Power(int pbtEvent) {
    DriverEvent e = Event(T::Power);
    e.value = pbtEvent;
    Inject(e);
}

WindowView ViewOf(HWND window) {
    WindowView view;
    auto* driver = detail::Headless();
    int id = DriverIdOf(window);
    detail::HeadlessDriver::Record r;
    // Here a null window is not the focused one: ids 0 and -1 both give the default view, with
    // exists false.
    if (!driver || id <= 0 || !driver->View(id, &r)) return view;
    view.exists = true;
    view.visible = r.visible;
    view.fullScreen = r.fullScreen;
    view.minimized = r.minimized;
    view.bordered = r.bordered;
    view.client = r.client;
    // A full-screen window reports the whole screen in place of its recorded client rectangle; the
    // work area and depth are fetched only because GetScreen returns them too.
    if (r.fullScreen) {
        RECT work{};
        int bpp = 0;
        driver->GetScreen(&view.client, &work, &bpp);
    }
    view.titleUtf8 = r.title;
    view.framesPresented = r.frames;
    view.iconWidth = r.iconWidth;
    view.iconHeight = r.iconHeight;
    return view;
}

bool IsTextInputOn() {
    auto* driver = detail::Headless();
    return driver ? driver->TextInput() : false;
}

// Without a headless driver the defaults stand: shown, with a null cursor.
CursorView ShownCursor() {
    CursorView view;
    std::uintptr_t handle = 0;
    if (auto* driver = detail::Headless()) driver->Cursor(&view.shown, &handle);
    view.cursor = reinterpret_cast<HCURSOR>(handle);
    return view;
}

bool IsScreenSaverInhibited() {
    auto* driver = detail::Headless();
    return driver ? driver->ScreenSaverInhibited() : false;
}

int UserPresentCount() {
    auto* driver = detail::Headless();
    return driver ? driver->UserPresentCount() : 0;
}

int PumpMessages(HWND acceleratorWindow, HACCEL accelerators) {
    int count = 0;
    MSG msg;
    // Looks before removing, so that a WM_QUIT found here stays queued for the caller's own loop.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        if (msg.message == WM_QUIT) break;
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) break;
        // The second call may take a different message from the one just seen. If that is WM_QUIT,
        // it has left the queue, so it is posted again with the same exit code.
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // Counted before the accelerator check, so a key press turned into a command counts too.
        ++count;
        if (accelerators && TranslateAcceleratorA(acceleratorWindow, accelerators, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return count;
}

// Box answers and pads are kept outside the driver, so they are reset even when no headless driver
// runs.
void ResetInput() {
    if (auto* driver = detail::Headless()) driver->ClearEvents();
    detail::ResetMessageBoxScript();
    detail::ResetInjectedPads();
}

}  // namespace platform::user::headless
