// Window classes, the window table, window state and the default window procedure.
#include "platform/user/window.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/kernel/cp932.h"
#include "platform/kernel/instance.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/win_error.h"
#include "platform/user/cursor.h"
#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/user/user_internal.h"

namespace platform::user::detail {
namespace {

// Frame sizes of our window decoration (what AdjustWindowRectEx adds).
constexpr int kFixedFrame = 3;
// FrameInsets picks one of the three frame widths by style, it does not add them up; the edge and
// the caption come on top.
constexpr int kSizeFrame = 4;
constexpr int kBorder = 1;
// Counts at the top side alone. GetSystemMetrics reports the same constants, so a program that
// works out its window size from the metrics agrees with FrameInsets.
constexpr int kCaption = 23;
constexpr int kEdge = 2;

// The mutex guards the tables, the counters and the handles below. It is not recursive: release it
// before sending a message or calling LookupWindow, IsWindow or SetFocus, which take it themselves
// or run program code that does.
struct State {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<WindowClass>> classes;  // key: lower-case name
    // Ordered by handle, and handles grow, so walking the map visits windows from oldest to
    // newest.
    std::map<HWND, std::shared_ptr<Window>> windows;
    // Starts above the fixed tokens for the desktop (0x10000), the monitor (0x10001) and another
    // instance's window (0x10003), and grows by 2, so a real window cannot get one of their
    // values.
    std::uintptr_t nextHandle = 0x10010;
    ATOM nextAtom = 0xC001;
    HWND focus = nullptr;
    HWND active = nullptr;
    // SendActivation sets and clears this together with active. Null means that the program is not
    // in front, which is how SendActivation knows that WM_ACTIVATEAPP is due.
    HWND foreground = nullptr;
    // 0 until AttachDriverWindow makes the first driver window; it is not reset when that window
    // goes.
    DWORD driverThread = 0;
};

// Made on the first call and not deleted, so calls made late, while the process is ending, still
// find live tables.
State& S() {
    static auto* state = new State();
    return *state;
}

// Folds the letters A to Z byte by byte without asking the locale; null gives an empty string.
std::string Lower(const char* s) {
    std::string r = s ? s : "";
    for (auto& c : r) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return r;
}

// An atom passed in place of a name becomes text, so both kinds share one table: the value 32770
// gives "#atom32770". Null counts as atom 0 and gives "#atom0", a key RegisterClassExA cannot
// create from a null name, since it refuses null first.
std::string ClassKey(LPCSTR name) {
    if (IS_INTRESOURCE(name)) {
        return "#atom" + std::to_string(reinterpret_cast<ULONG_PTR>(name));
    }
    return Lower(name);
}

// An owned pop-up counts as top-level although it has a parent. The answer also tells how to read
// Window::rect: screen coordinates if true, the parent's client coordinates otherwise.
bool IsTopLevel(const Window& w) {
    return (w.style & WS_CHILD) == 0;
}

bool Bordered(const Window& w) {
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME. Testing for a non-zero result
    // would take a window with just a thin border for one with a title bar.
    return (w.style & WS_CAPTION) == WS_CAPTION;
}

RECT ScreenRect() {
    RECT screen{}, work{};
    int bpp = 32;
    Driver().GetScreen(&screen, &work, &bpp);
    return screen;
}

LONG Width(const RECT& r) {
    return r.right - r.left;
}
LONG Height(const RECT& r) {
    return r.bottom - r.top;
}
bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

LPARAM ClientSizeParam(const Window& w) {
    RECT insets = FrameInsets(w.style, w.exStyle);
    LONG cw = Width(w.rect) - insets.left - insets.right;
    LONG ch = Height(w.rect) - insets.top - insets.bottom;
    // Clamped because MAKELPARAM keeps 16 bits of each number: a width of -2 would arrive in the
    // program as 65534.
    return MAKELPARAM(std::max<LONG>(cw, 0), std::max<LONG>(ch, 0));
}

// Shows the window as its style and rectangle say: desktop full screen or a window.
void ApplyWindowMode(const std::shared_ptr<Window>& w) {
    // Nothing to show for a window whose class is shown elsewhere, or a worker's hidden pop-up
    // that has no driver window yet.
    if (!w->driverId) return;
    RECT screen = ScreenRect();
    // Full screen is not asked for by a call; it is read from the state: a pop-up without a title
    // bar that covers the whole screen. On a 1920 x 1080 screen a rectangle of 0, 0, 1920, 1079
    // stays an ordinary window.
    bool full = (w->style & WS_POPUP) && (w->style & WS_CAPTION) != WS_CAPTION &&
                w->rect.left <= screen.left && w->rect.top <= screen.top &&
                w->rect.right >= screen.right && w->rect.bottom >= screen.bottom;
    auto& driver = Driver();
    // The driver hears of full screen when it changes, not on each placement. While the window is
    // in full screen, it gets no geometry at all.
    if (full != w->fullScreen) {
        w->fullScreen = full;
        if (!full) driver.SetGeometry(w->driverId, ClientRectOnScreen(*w), Bordered(*w));
        driver.SetFullScreen(w->driverId, full);
    }
    if (!full) driver.SetGeometry(w->driverId, ClientRectOnScreen(*w), Bordered(*w));
    // Comes last, so that a window being shown already has its mode and place.
    driver.SetVisible(w->driverId, w->visible);
}

// Activation as Windows orders it. Activating: the window active before (if another one of
// ours) is deactivated, the program hears WM_ACTIVATEAPP when it was not active at all, then
// the window is activated and takes the focus. Deactivating: the program loses the foreground.
void SendActivation(HWND hwnd, bool active) {
    auto& s = S();
    if (active) {
        HWND old;
        bool appWasActive;
        {
            std::lock_guard<std::mutex> guard(s.mutex);
            // ShowWindow activates on its own and the driver then reports the focus it gained;
            // this return keeps the program from hearing the same activation twice.
            if (s.active == hwnd && s.foreground == hwnd) return;
            // The old state is read and the new one stored under one lock, and the messages go out
            // after it is released, since the procedures they run may come back into this
            // function.
            old = s.active;
            appWasActive = s.foreground != nullptr;
            s.active = hwnd;
            s.foreground = hwnd;
        }
        if (old && old != hwnd && IsWindow(old)) {
            SendMessageA(old, WM_NCACTIVATE, FALSE, 0);
            SendMessageA(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
        }
        if (!appWasActive) SendMessageA(hwnd, WM_ACTIVATEAPP, TRUE, 0);
        SendMessageA(hwnd, WM_NCACTIVATE, TRUE, 0);
        SendMessageA(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
        // Last, so WM_SETFOCUS arrives after WM_ACTIVATE.
        SetFocus(hwnd);
    } else {
        {
            std::lock_guard<std::mutex> guard(s.mutex);
            // Deactivating a window that is not active does nothing, so SW_HIDE and DestroyWindow
            // call this without checking first.
            if (s.active != hwnd) return;
            s.active = nullptr;
            s.foreground = nullptr;
        }
        SendMessageA(hwnd, WM_NCACTIVATE, FALSE, 0);
        SendMessageA(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
        SendMessageA(hwnd, WM_ACTIVATEAPP, FALSE, 0);
        HWND focus;
        {
            std::lock_guard<std::mutex> guard(s.mutex);
            focus = s.focus;
            // Drops the focus when this very window holds it. With the record cleared, the
            // SetFocus of the next activation sees a change and sends WM_SETFOCUS again.
            if (focus == hwnd) s.focus = nullptr;
        }
        if (focus == hwnd) SendMessageA(hwnd, WM_KILLFOCUS, 0, 0);
    }
}

// fromDriver says that the window on the screen has changed already, so the driver is not told to
// do it once more.
void SetIconic(const std::shared_ptr<Window>& w, bool iconic, bool fromDriver) {
    // Minimising through the driver can come back as a Minimized event; by then the flag is set
    // and the event ends here.
    if (w->iconic == iconic) return;
    w->iconic = iconic;
    if (iconic) {
        if (!fromDriver && w->driverId) Driver().Minimize(w->driverId);
        // Minimising deactivates before WM_SIZE, while restoring sends the size first and
        // activates after it.
        SendActivation(w->hwnd, false);
        SendMessageA(w->hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
    } else {
        if (!fromDriver && w->driverId) Driver().Restore(w->driverId);
        // The zoomed flag outlives minimising, so a window that was maximised before is told
        // SIZE_MAXIMIZED when it comes back.
        SendMessageA(w->hwnd, WM_SIZE, w->zoomed ? SIZE_MAXIMIZED : SIZE_RESTORED,
                     ClientSizeParam(*w));
        SendActivation(w->hwnd, true);
    }
}

// The first child of hwnd made before handle `before` that is not being destroyed, or null.
std::shared_ptr<Window> LiveChildOf(HWND hwnd, std::uintptr_t before) {
    auto& s = S();
    std::lock_guard<std::mutex> guard(s.mutex);
    for (auto& [h, c] : s.windows)
        if (c->parent == hwnd && !c->destroying && reinterpret_cast<std::uintptr_t>(h) < before)
            return c;
    return nullptr;
}

// The caller sets destroying before it comes here. The order is WM_DESTROY for the window, then
// its children whole, then WM_NCDESTROY, so no child it had at the start is left when the parent
// hears its last message. The handle stays valid for the procedures until the table entry is
// erased.
void DestroyTree(const std::shared_ptr<Window>& w) {
    auto& s = S();
    std::uintptr_t before;
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        // A window made from inside a WM_DESTROY handler gets a handle at or above this value and
        // is passed over, so such a handler cannot keep the loop below running.
        before = s.nextHandle;
    }
    SendMessageA(w->hwnd, WM_DESTROY, 0, 0);
    // The children it had before its WM_DESTROY, taken one at a time: a destruction allocates
    // nothing of its own, so a window goes whole even when memory has run out.
    while (auto c = LiveChildOf(w->hwnd, before)) {
        // Set before the recursion: LiveChildOf then skips the child, and a DestroyWindow call
        // from the child's own procedure returns at once instead of destroying it twice.
        c->destroying = true;
        DestroyTree(c);
    }
    SendMessageA(w->hwnd, WM_NCDESTROY, 0, 0);
    // After WM_NCDESTROY, so that messages and timers the last handlers added are dropped too.
    ForgetWindowMessages(w->hwnd);
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        // The focus, active and foreground records go under the same lock as the table entry, so
        // no other thread can read one that names an erased window.
        if (s.focus == w->hwnd) s.focus = nullptr;
        if (s.active == w->hwnd) s.active = nullptr;
        if (s.foreground == w->hwnd) s.foreground = nullptr;
        // UnregisterClassA refuses a class while this count is above zero.
        if (w->cls) --w->cls->windows;
        s.windows.erase(w->hwnd);
    }
    // The shared pointer of the caller keeps the object readable after it has left the table.
    if (w->driverId) Driver().DestroyWindow(w->driverId);
}

}  // namespace

std::shared_ptr<Window> LookupWindow(HWND hwnd) {
    auto& s = S();
    std::lock_guard<std::mutex> guard(s.mutex);
    auto it = s.windows.find(hwnd);
    return it == s.windows.end() ? nullptr : it->second;
}

// Expects a non-zero id: 0 is what every window without a driver window carries.
std::shared_ptr<Window> LookupWindowByDriverId(int driverId) {
    auto& s = S();
    std::lock_guard<std::mutex> guard(s.mutex);
    for (auto& [h, w] : s.windows) {
        if (w->driverId == driverId) return w;
    }
    return nullptr;
}

// Gives a snapshot, so callers can send messages while walking it, even when a handler makes or
// destroys windows. Entries may be dead by the time they are reached.
std::vector<std::shared_ptr<Window>> TopLevelWindows() {
    auto& s = S();
    std::lock_guard<std::mutex> guard(s.mutex);
    std::vector<std::shared_ptr<Window>> r;
    for (auto& [h, w] : s.windows) {
        if (IsTopLevel(*w)) r.push_back(w);
    }
    return r;
}

LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto w = LookupWindow(hwnd);
    if (!w || !w->proc) return 0;
    // Read from the window for each message, so a procedure replaced through SetWindowLongPtrA
    // gets the next one. The local shared pointer keeps the window's data alive if the procedure
    // destroys it.
    WNDPROC proc = w->proc;
    return proc(hwnd, message, wParam, lParam);
}

// The result holds four thicknesses, not a rectangle. A title bar with a sizing frame gives 4, 27,
// 4, 4, so a client area of 640 x 480 needs a window of 648 x 511.
RECT FrameInsets(DWORD style, DWORD exStyle) {
    int frame = 0;
    int caption = 0;
    if (style & WS_THICKFRAME) {
        frame = kSizeFrame;
    } else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) {
        frame = kFixedFrame;
    } else if (style & WS_BORDER) {
        frame = kBorder;
    }
    if ((style & WS_CAPTION) == WS_CAPTION) caption = kCaption;
    // Widens all four sides, also where there was no frame before.
    if (exStyle & WS_EX_CLIENTEDGE) frame += kEdge;
    return RECT{frame, frame + caption, frame, frame};
}

// For a child window the result is in the parent's client coordinates, as its rect is;
// ClientOrigin adds the parents up to reach the screen.
RECT ClientRectOnScreen(const Window& w) {
    RECT insets = FrameInsets(w.style, w.exStyle);
    RECT r{w.rect.left + insets.left, w.rect.top + insets.top, w.rect.right - insets.right,
           w.rect.bottom - insets.bottom};
    // A window smaller than its own frame gets an empty client area, not one with a negative size.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

DWORD DriverThreadId() {
    return S().driverThread;
}

HWND FocusWindow() {
    std::lock_guard<std::mutex> guard(S().mutex);
    return S().focus;
}

HWND ActiveWindowHandle() {
    std::lock_guard<std::mutex> guard(S().mutex);
    return S().active;
}

// ---- driver events to messages ----

namespace {

// Climbs from a child through its parents up to the first top-level window; one disabled window on
// the way blocks the input. The owner of a pop-up is not asked, so a dialog above its disabled
// owner still takes input.
bool TopLevelEnabled(const Window& w) {
    if (!w.enabled) return false;
    if (IsTopLevel(w) || !w.parent) return true;
    auto parent = LookupWindow(w.parent);
    return !parent || TopLevelEnabled(*parent);
}

}  // namespace

void PumpDriverEvents() {
    // Pumping must not start a driver as a side effect, which calling Driver() would do.
    if (!HasDriver()) return;
    std::vector<DriverEvent> events;
    // The events are moved into a local list first, because the handlers below run program code
    // that may pump again; a nested call then takes newer events and leaves this list alone.
    Driver().Pump(&events);
    for (const DriverEvent& e : events) {
        std::shared_ptr<Window> w;
        if (e.window) {
            w = LookupWindowByDriverId(e.window);
        } else {
            // An event without a window goes to the focused window, or to the active one when
            // nothing has the focus.
            HWND target = FocusWindow();
            if (!target) target = ActiveWindowHandle();
            w = LookupWindow(target);
        }
        using T = DriverEvent::Type;
        // Display, power and activation events concern the program as a whole, so they are dealt
        // with before the check that drops events without a live window.
        if (e.type == T::DisplayChange) {
            RECT screen = ScreenRect();
            // A window in full screen covers the display at its new size, as the window system
            // makes it do (the size it really gets comes after, as Resized).
            for (auto& top : TopLevelWindows()) {
                if (!top->fullScreen || top->iconic || Width(screen) <= 0 || Height(screen) <= 0 ||
                    SameRect(top->rect, screen))
                    continue;
                // Worked out before the rectangle is overwritten. A screen that merely moved its
                // origin updates the rectangle without WM_SIZE.
                const bool resized =
                    Width(top->rect) != Width(screen) || Height(top->rect) != Height(screen);
                top->rect = screen;
                if (resized)
                    SendMessageA(top->hwnd, WM_SIZE, SIZE_RESTORED,
                                 MAKELPARAM(Width(screen), Height(screen)));
            }
            // A second pass, so that each full-screen window has its new rectangle before the
            // first window hears WM_DISPLAYCHANGE.
            for (auto& top : TopLevelWindows()) {
                SendMessageA(top->hwnd, WM_DISPLAYCHANGE, static_cast<WPARAM>(e.value),
                             MAKELPARAM(Width(screen), Height(screen)));
            }
            continue;
        }
        if (e.type == T::Power) {
            for (auto& top : TopLevelWindows()) {
                SendMessageA(top->hwnd, WM_POWERBROADCAST, static_cast<WPARAM>(e.value), 0);
            }
            continue;
        }
        if (e.type == T::Activate) {
            // The program's first visible window comes to the front, restored.
            for (auto& top : TopLevelWindows()) {
                if (!top->visible || top->destroying) continue;
                if (top->iconic) {
                    ShowWindow(top->hwnd, SW_RESTORE);
                } else {
                    SetForegroundWindow(top->hwnd);
                }
                // One window is enough: the snapshot runs from the oldest window on, and hidden or
                // dying ones were skipped.
                break;
            }
            continue;
        }
        // The window may have been destroyed after the driver queued the event, or by a handler
        // earlier in this loop.
        if (!w) continue;
        // A disabled window (the owner of a modal box or dialog) takes no new input and no
        // closing request; releases still go through, so no key or button stays down.
        if (!TopLevelEnabled(*w) && (e.type == T::KeyDown || e.type == T::Wheel ||
                                     e.type == T::Close || (e.type == T::MouseButton && e.down))) {
            continue;
        }
        switch (e.type) {
            case T::KeyDown:
            case T::KeyUp:
            case T::MouseMove:
            case T::MouseButton:
            case T::Wheel:
            case T::MouseEnter:
            case T::MouseLeave:
                // Takes the mouse events as well as the keys, in spite of its name.
                TranslateKeyEvent(e, w->hwnd);
                break;
            case T::FocusGained:
                SendActivation(w->hwnd, true);
                break;
            case T::FocusLost:
                SendActivation(w->hwnd, false);
                break;
            case T::Minimized:
                SetIconic(w, true, true);
                break;
            case T::Restored:
                // The driver sends the same event for leaving the minimised and the maximised
                // state. Leaving the minimised one comes first and keeps zoomed, so a maximised
                // window returns maximised.
                if (w->iconic) {
                    SetIconic(w, false, true);
                } else if (w->zoomed) {
                    w->zoomed = false;
                    SendMessageA(w->hwnd, WM_SIZE, SIZE_RESTORED, ClientSizeParam(*w));
                }
                break;
            case T::Maximized:
                // The maximise button: the window decides (the default procedure would
                // maximise; a program that swallows SC_MAXIMIZE keeps its size).
                if (!w->zoomed && !w->fullScreen) {
                    SendMessageA(w->hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
                    // The window on the screen is maximised already when this event arrives. If
                    // the program left its state unchanged, the driver is told to put its window
                    // back, so both agree again.
                    if (!w->zoomed && !w->fullScreen && w->driverId) {
                        Driver().Restore(w->driverId);
                    }
                }
                break;
            case T::Moved:
                // Positions reported while in full screen or minimised are not stored, as they
                // would overwrite the place the window returns to.
                if (!w->fullScreen && !w->iconic) {
                    RECT insets = FrameInsets(w->style, w->exStyle);
                    LONG wd = Width(w->rect), ht = Height(w->rect);
                    // The driver reports the client origin, while rect holds the outer frame: an
                    // origin of 104, 127 with insets of 4 and 27 puts the window at 100, 100. The
                    // size stays as it was.
                    RECT nr{e.x - insets.left, e.y - insets.top, 0, 0};
                    nr.right = nr.left + wd;
                    nr.bottom = nr.top + ht;
                    // A position the window already has, such as the driver's echo of a
                    // SetGeometry call, sends no WM_MOVE.
                    if (nr.left != w->rect.left || nr.top != w->rect.top) {
                        w->rect = nr;
                        w->normalRect = nr;
                        SendMessageA(w->hwnd, WM_MOVE, 0, MAKELPARAM(e.x, e.y));
                    }
                }
                break;
            case T::Resized:
                // A window in full screen has the size the window system gave it (the display
                // changed size, or a window manager sized it): its rectangle and its program
                // follow, as a window sized by someone else tells its program on Windows.
                if (w->fullScreen && !w->iconic && IsTopLevel(*w) && e.x > 0 && e.y > 0 &&
                    (e.x != Width(w->rect) || e.y != Height(w->rect))) {
                    const RECT screen = ScreenRect();
                    // The event carries a size and no position, so the screen's corner serves as
                    // the origin.
                    w->rect = RECT{screen.left, screen.top, screen.left + e.x, screen.top + e.y};
                    SendMessageA(w->hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(e.x, e.y));
                }
                break;
            case T::Close:
                // The request runs through the program: DefWindowProcA turns SC_CLOSE into
                // WM_CLOSE and that into DestroyWindow, so a procedure can hold it up at either
                // step.
                SendMessageA(w->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
                break;
            default:
                break;
        }
    }
}

}  // namespace platform::user::detail

using namespace platform::user::detail;

namespace {

// The window behind `window` for a call whose other arguments are `argsValid`; otherwise nullptr,
// with the last error naming the fault (a bad handle comes first).
std::shared_ptr<Window> LookupForCall(HWND window, bool argsValid) {
    auto w = LookupWindow(window);
    if (!w || !argsValid) {
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return w;
}

// Copies as much of `from` as fits into `to` (size > 0), ends it with a NUL and returns the length.
int CopyOutText(const std::string& from, LPSTR to, int size) {
    // One byte is kept for the NUL: "Title" with a size of 4 gives "Tit" and returns 3, and a size
    // of 1 gives an empty string and 0.
    int n = std::min<int>(static_cast<int>(from.size()), size - 1);
    std::memcpy(to, from.data(), static_cast<size_t>(n));
    to[n] = '\0';
    return n;
}

}  // namespace

// ---- classes ----

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
    // Checks the fields before the lock is taken. A cbSize of 48 passes as well as the real size
    // of the struct, and in both cases the whole struct is copied below. Negative extra sizes are
    // refused because they become unsigned lengths later.
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc ||
        (wc->cbSize != sizeof(WNDCLASSEXA) && wc->cbSize != 48) || wc->cbClsExtra < 0 ||
        wc->cbWndExtra < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& s = S();
    std::lock_guard<std::mutex> guard(s.mutex);
    std::string key = ClassKey(wc->lpszClassName);
    // Keys are lower case, so "Main" and "MAIN" are the same class and the second registration
    // fails.
    if (s.classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto cls = std::make_shared<WindowClass>();
    cls->name = IS_INTRESOURCE(wc->lpszClassName) ? key : std::string(wc->lpszClassName);
    cls->wc = *wc;
    // These pointers belong to the caller and may not outlive the call. The name is kept as a
    // string of its own, and GetClassInfoExA hands back the name its caller passed.
    cls->wc.lpszClassName = nullptr;
    cls->wc.lpszMenuName = nullptr;
    cls->extra.assign(static_cast<size_t>(wc->cbClsExtra), 0);
    s.classes[key] = cls;
    return s.nextAtom++;
}

ATOM RegisterClassA(const WNDCLASSA* wc) {
    if (!wc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Starts out zeroed, so the small icon, which the older struct lacks, stays null. The checks
    // are left to RegisterClassExA.
    WNDCLASSEXA ex{};
    ex.cbSize = sizeof(ex);
    ex.style = wc->style;
    ex.lpfnWndProc = wc->lpfnWndProc;
    ex.cbClsExtra = wc->cbClsExtra;
    ex.cbWndExtra = wc->cbWndExtra;
    ex.hInstance = wc->hInstance;
    ex.hIcon = wc->hIcon;
    ex.hCursor = wc->hCursor;
    ex.hbrBackground = wc->hbrBackground;
    ex.lpszMenuName = wc->lpszMenuName;
    ex.lpszClassName = wc->lpszClassName;
    return RegisterClassExA(&ex);
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    auto& s = S();
    std::lock_guard<std::mutex> guard(s.mutex);
    auto it = s.classes.find(ClassKey(className));
    if (it == s.classes.end()) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // Windows count from CreateWindowExA until DestroyTree erases them, so a class can go once its
    // last window is gone.
    if (it->second->windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    s.classes.erase(it);
    return TRUE;
}

std::uint64_t platform::user::X11WindowOf(HWND window) {
    // Climbs from a child to its top-level window, since only that one has a driver window. A
    // hidden or minimised window gives 0, so other toolkits are not tied to something that cannot
    // be seen.
    auto w = LookupWindow(window);
    while (w && !IsTopLevel(*w)) w = LookupWindow(w->parent);
    return w && w->visible && !w->iconic ? w->x11Window.load() : 0;
}

BOOL platform::user::SetClassShownElsewhere(LPCSTR className) {
    auto& s = S();
    std::lock_guard<std::mutex> guard(s.mutex);
    auto it = s.classes.find(ClassKey(className));
    if (it == s.classes.end()) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // Looked at when a driver window is about to be made, so this belongs between registering the
    // class and creating its windows; a driver window that exists already stays.
    it->second->shownElsewhere = true;
    return TRUE;
}

BOOL GetClassInfoExA(HINSTANCE, LPCSTR className, WNDCLASSEXA* wc) {
    auto& s = S();
    std::lock_guard<std::mutex> guard(s.mutex);
    auto it = s.classes.find(ClassKey(className));
    if (it == s.classes.end() || !wc) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *wc = it->second->wc;
    wc->lpszClassName = className;
    return TRUE;
}

ULONG_PTR GetClassLongPtrA(HWND window, int index) {
    auto w = LookupWindow(window);
    if (!w || !w->cls) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::lock_guard<std::mutex> guard(S().mutex);
    const WNDCLASSEXA& wc = w->cls->wc;
    switch (index) {
        case GCL_HCURSOR:
            return reinterpret_cast<ULONG_PTR>(wc.hCursor);
        case GCL_HICON:
            return reinterpret_cast<ULONG_PTR>(wc.hIcon);
        case GCL_HBRBACKGROUND:
            return reinterpret_cast<ULONG_PTR>(wc.hbrBackground);
        case GCL_STYLE:
            return wc.style;
        case GCL_WNDPROC:
            return reinterpret_cast<ULONG_PTR>(wc.lpfnWndProc);
        default:
            break;
    }
    // An index of 0 or more is a byte offset into the class's extra memory, read as 4 bytes. With
    // 8 extra bytes, offsets 0 to 4 are accepted and 5 is refused, because 5 + 4 is past the end.
    if (index >= 0 && static_cast<size_t>(index) + 4 <= w->cls->extra.size()) {
        return ReadLE32(w->cls->extra.data() + index);
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

// Writes to the class record shared by its windows: a new cursor shows in each of them at the next
// WM_SETCURSOR that DefWindowProcA handles. The value 0 is returned both for a failure and for an
// old value of 0; the failure paths set the last error.
ULONG_PTR SetClassLongPtrA(HWND window, int index, LONG_PTR value) {
    auto w = LookupWindow(window);
    if (!w || !w->cls) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::lock_guard<std::mutex> guard(S().mutex);
    WNDCLASSEXA& wc = w->cls->wc;
    ULONG_PTR old = 0;
    switch (index) {
        case GCL_HCURSOR:
            old = reinterpret_cast<ULONG_PTR>(wc.hCursor);
            wc.hCursor = reinterpret_cast<HCURSOR>(value);
            return old;
        case GCL_HICON:
            old = reinterpret_cast<ULONG_PTR>(wc.hIcon);
            wc.hIcon = reinterpret_cast<HICON>(value);
            return old;
        case GCL_HBRBACKGROUND:
            old = reinterpret_cast<ULONG_PTR>(wc.hbrBackground);
            wc.hbrBackground = reinterpret_cast<HBRUSH>(value);
            return old;
        case GCL_STYLE:
            old = wc.style;
            wc.style = static_cast<UINT>(value);
            return old;
        default:
            break;
    }
    if (index >= 0 && static_cast<size_t>(index) + 4 <= w->cls->extra.size()) {
        old = ReadLE32(w->cls->extra.data() + index);
        // The extra memory takes the low 32 bits of the value.
        WriteLE32(w->cls->extra.data() + index, static_cast<std::uint32_t>(value));
        return old;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

// Keeps the low 32 bits. That suffices for styles and for cursor handles, which are small numbers,
// but not for a procedure address in a 64-bit process.
DWORD GetClassLongA(HWND window, int index) {
    return static_cast<DWORD>(GetClassLongPtrA(window, index));
}
DWORD SetClassLongA(HWND window, int index, LONG value) {
    return static_cast<DWORD>(SetClassLongPtrA(window, index, value));
}

int GetClassNameA(HWND window, LPSTR name, int size) {
    auto w = LookupForCall(window, name && size > 0);
    if (!w) return 0;
    return CopyOutText(w->cls->name, name, size);
}

// ---- windows ----

namespace {

// Makes the driver's window for a top-level window; the first one's thread becomes the thread
// that runs the driver's windows.
bool AttachDriverWindow(const std::shared_ptr<Window>& w) {
    auto& s = S();
    auto& driver = Driver();
    bool first = false;
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        // Tested and claimed under one lock, so when two threads make their first windows at the
        // same time, just one becomes the driver's thread.
        if (s.driverThread == 0) {
            s.driverThread = w->threadId;
            first = true;
        }
    }
    if (first) {
        // Another start of the program (holding no instance lock) asks this one, through
        // the instance lock's channel, to bring its window to the front.
        platform::InstanceSetActivateHandler([] { Driver().RequestActivation(); });
    }
    w->driverId =
        driver.CreateWindow(platform::Cp932ToUtf8(w->title), ClientRectOnScreen(*w), Bordered(*w));
    // With an id of 0 the window stays without a driver window, and the calls that check driverId
    // pass it by.
    if (w->driverId == 0) return false;
    w->x11Window = driver.X11Window(w->driverId);
    // The class's icon shows in the window's frame and the task switcher.
    if (const auto* icon = platform::user::IconShape(w->cls->wc.hIcon))
        driver.SetIcon(w->driverId, *icon);
    return true;
}

}  // namespace

// Works in a fixed order: find the class, fill in the window, make the driver's window, enter it
// in the table, send WM_NCCREATE and WM_CREATE, then WM_SIZE and WM_MOVE, and at the end place and
// show it. The messages run program code that may refuse or destroy the window, which is why its
// existence is checked again between the steps.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    auto& s = S();
    auto w = std::make_shared<Window>();
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        auto it = s.classes.find(ClassKey(className));
        if (it == s.classes.end()) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        w->cls = it->second;
        if (parent && !s.windows.count(parent)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // A handle is used up even when the creation fails later on, so it is not given out a
        // second time.
        w->hwnd = reinterpret_cast<HWND>(s.nextHandle);
        s.nextHandle += 2;
    }
    if ((style & WS_CHILD) && !parent) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    w->proc = w->cls->wc.lpfnWndProc;
    // The visible bit is held back until the end, where ShowWindow finds a hidden window and so
    // sends WM_SHOWWINDOW and activates it.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->instance = instance;
    w->parent = parent;
    // The menu argument doubles as the id of a child window, which GWL_ID returns.
    w->id = reinterpret_cast<LONG_PTR>(menu);
    w->title = windowName ? windowName : "";
    w->threadId = GetCurrentThreadId();
    w->queue = CurrentQueue();
    w->extra.assign(static_cast<size_t>(w->cls->wc.cbWndExtra), 0);
    // A default x replaces y too, and a default width replaces the height too, whatever the caller
    // gave for them.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) {
        width = 640;
        height = 480;
    }
    w->rect = RECT{x, y, x + width, y + height};
    w->normalRect = w->rect;
    const bool topLevel = (style & WS_CHILD) == 0;
    // A hidden pop-up of another thread than the one that runs the driver's windows (a message
    // window of a worker thread) gets no driver window until it is shown.
    bool deferDriver = false;
    if ((style & WS_POPUP) && !(style & WS_VISIBLE)) {
        std::lock_guard<std::mutex> guard(s.mutex);
        deferDriver = s.driverThread != 0 && s.driverThread != w->threadId;
    }
    // Made before the table entry, so a driver that fails leaves nothing to undo there and no
    // message has been sent yet.
    if (topLevel && !w->cls->shownElsewhere && !deferDriver && !AttachDriverWindow(w)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        // Has to come before the first message, because CallProcedure finds the procedure by
        // looking the handle up.
        s.windows[w->hwnd] = w;
        ++w->cls->windows;
    }
    // A window procedure that throws while the window is being made (memory ran out) leaves no
    // half-made window behind.
    try {
        // Lives on this stack frame and points at the caller's strings, so a procedure must copy
        // what it wants to keep beyond these two messages.
        CREATESTRUCTA cs{};
        cs.lpCreateParams = param;
        cs.hInstance = instance;
        cs.hMenu = menu;
        cs.hwndParent = parent;
        cs.cx = width;
        cs.cy = height;
        cs.x = x;
        cs.y = y;
        cs.style = static_cast<LONG>(style);
        cs.lpszName = windowName;
        cs.lpszClass = className;
        cs.dwExStyle = exStyle;
        const LPARAM csParam = reinterpret_cast<LPARAM>(&cs);
        // The procedure refuses the window by answering 0 to WM_NCCREATE or -1 to WM_CREATE. The
        // first refusal stops the second message from being sent.
        if (!SendMessageA(w->hwnd, WM_NCCREATE, 0, csParam) ||
            SendMessageA(w->hwnd, WM_CREATE, 0, csParam) == -1) {
            w->destroying = true;
            DestroyTree(w);
            SetLastError(ERROR_CANCELLED);
            return nullptr;
        }
        if (!LookupWindow(w->hwnd)) return nullptr;  // destroyed during creation
        // As on Windows, the new window is told its size and place before the call returns.
        {
            RECT client = ClientRectOnScreen(*w);
            POINT origin{client.left, client.top};
            if (w->parent && !IsTopLevel(*w)) ScreenToClient(w->parent, &origin);
            SendMessageA(w->hwnd, WM_SIZE, SIZE_RESTORED, ClientSizeParam(*w));
            SendMessageA(w->hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
        }
        // The handlers of WM_SIZE and WM_MOVE can destroy the window just as those of WM_CREATE
        // can.
        if (!LookupWindow(w->hwnd)) return nullptr;
        if (topLevel) ApplyWindowMode(w);
        if (style & WS_VISIBLE) ShowWindow(w->hwnd, SW_SHOW);
    } catch (...) {
        // If the procedure destroyed the window itself before it threw, or is in the middle of
        // doing so, a second destruction is skipped. The exception goes on to the caller either
        // way.
        if (LookupWindow(w->hwnd) && !w->destroying) {
            w->destroying = true;
            DestroyTree(w);
        }
        throw;
    }
    return w->hwnd;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM param) {
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Handles grow with each new window: the map's order is the order of creation.
    for (const auto& w : TopLevelWindows()) {
        if (!LookupWindow(w->hwnd)) continue;  // destroyed by an earlier call
        // A callback that returns FALSE ends the walk, and the result is then FALSE without a last
        // error being set here. Windows made by a callback are not visited, since the list was
        // taken beforehand.
        if (!proc(w->hwnd, param)) return FALSE;
    }
    return TRUE;
}

BOOL DestroyWindow(HWND window) {
    auto w = LookupWindow(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A call from inside the window's own WM_DESTROY handling ends here, as the destruction is
    // already under way.
    if (w->destroying) return TRUE;
    w->destroying = true;
    if (w->visible && w->driverId) Driver().SetVisible(w->driverId, false);
    // Done while the handle is still valid, so the window hears that it lost activation and focus
    // before WM_DESTROY. It does nothing when another window is active.
    SendActivation(window, false);
    DestroyTree(w);
    return TRUE;
}

LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!proc) return 0;
    return proc(window, message, wParam, lParam);
}

// Gives the standard answers for what a program's procedure passes on. Several cases call back
// into the public functions, so closing, minimising and restoring take the same path whether the
// user, a key or the program asked for them.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto w = LookupWindow(window);
    if (!w) return 0;
    switch (message) {
        case WM_NCCREATE:
            // CreateWindowExA gives up on a 0 here, so a procedure that passes WM_NCCREATE on gets
            // its window.
            return TRUE;
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits of wParam are reserved for the system in WM_SYSCOMMAND and have to
            // be masked off before comparing.
            switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                    SendMessageA(window, WM_CLOSE, 0, 0);
                    return 0;
                case SC_MINIMIZE:
                    ShowWindow(window, SW_MINIMIZE);
                    return 0;
                case SC_MAXIMIZE:
                    ShowWindow(window, SW_MAXIMIZE);
                    return 0;
                case SC_RESTORE:
                    ShowWindow(window, SW_RESTORE);
                    return 0;
                default:
                    return 0;
            }
        case WM_SYSKEYDOWN:
            // Bit 29 is set while Alt is held down; F4 without it closes nothing.
            if (wParam == VK_F4 && (lParam & (1 << 29))) {
                SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            return 0;
        case WM_NCHITTEST: {
            // The macros give signed numbers, which matters for points left of or above the
            // screen's origin.
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            RECT client = ClientRectOnScreen(*w);
            if (p.x >= client.left && p.x < client.right && p.y >= client.top &&
                p.y < client.bottom) {
                return HTCLIENT;
            }
            if (p.x >= w->rect.left && p.x < w->rect.right && p.y >= w->rect.top &&
                p.y < w->rect.bottom) {
                // Whatever lies inside the window rectangle but outside the client area answers as
                // the title bar, the frame included.
                return HTCAPTION;
            }
            return HTNOWHERE;
        }
        case WM_SETCURSOR:
            if (LOWORD(lParam) == HTCLIENT) {
                // Applies the class's cursor over the client area alone; elsewhere FALSE reports
                // that no cursor was set.
                SetCursor(reinterpret_cast<HCURSOR>(GetClassLongPtrA(window, GCL_HCURSOR)));
                return TRUE;
            }
            return FALSE;
        case WM_ERASEBKGND:
            // Reports the background as erased, though nothing is painted here.
            return 1;
        case WM_GETTEXTLENGTH:
            // Counts bytes of code page 932, so a two-byte character counts as 2.
            return static_cast<LRESULT>(w->title.size());
        case WM_GETTEXT: {
            auto* out = reinterpret_cast<char*>(lParam);
            if (!out || wParam == 0) return 0;
            // The size in wParam includes the NUL, which is why one byte less is copied; 0 was
            // turned away above, so the subtraction cannot wrap.
            size_t n = std::min<size_t>(w->title.size(), wParam - 1);
            std::memcpy(out, w->title.data(), n);
            out[n] = '\0';
            return static_cast<LRESULT>(n);
        }
        case WM_SETTEXT: {
            // The text is copied, so the caller's buffer is free afterwards; null empties the
            // title. The driver gets it converted to UTF-8.
            w->title = lParam ? reinterpret_cast<const char*>(lParam) : "";
            if (w->driverId) Driver().SetTitle(w->driverId, platform::Cp932ToUtf8(w->title));
            return TRUE;
        }
        default:
            return 0;
    }
}

BOOL IsWindow(HWND window) {
    return LookupWindow(window) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
    auto w = LookupWindow(window);
    return w && w->visible ? TRUE : FALSE;
}

BOOL IsIconic(HWND window) {
    auto w = LookupWindow(window);
    return w && w->iconic ? TRUE : FALSE;
}

BOOL IsZoomed(HWND window) {
    auto w = LookupWindow(window);
    return w && w->zoomed ? TRUE : FALSE;
}

BOOL ShowWindow(HWND window, int command) {
    auto w = LookupWindow(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const BOOL wasVisible = w->visible ? TRUE : FALSE;
    // Does its work on a change alone: it sets the flag and the style bit together, tells the
    // program, and then updates the driver. A window that is already visible therefore gets no
    // second WM_SHOWWINDOW.
    auto show = [&](bool visible) {
        if (w->visible == visible) return;
        w->visible = visible;
        if (visible) {
            w->style |= WS_VISIBLE;
        } else {
            w->style &= ~WS_VISIBLE;
        }
        SendMessageA(window, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
        // This is where a pop-up whose driver window was put off in CreateWindowExA gets one.
        if (visible && !w->driverId && IsTopLevel(*w) && !w->cls->shownElsewhere) {
            AttachDriverWindow(w);
        }
        if (w->driverId) ApplyWindowMode(w);
    };
    switch (command) {
        case SW_HIDE:
            show(false);
            SendActivation(window, false);
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE:
            // Minimising a hidden window makes it visible first, since the minimised state belongs
            // to a shown window.
            show(true);
            SetIconic(w, true, false);
            break;
        case SW_RESTORE:
            show(true);
            // One restore undoes one step: a window maximised and then minimised comes back
            // maximised, and a second SW_RESTORE brings its normal state.
            if (w->iconic) {
                SetIconic(w, false, false);
            } else if (w->zoomed) {
                w->zoomed = false;
                if (w->driverId) Driver().Restore(w->driverId);
                SendMessageA(window, WM_SIZE, SIZE_RESTORED, ClientSizeParam(*w));
            }
            if (IsTopLevel(*w)) SendActivation(window, true);
            break;
        case SW_MAXIMIZE:
            show(true);
            if (w->iconic) SetIconic(w, false, false);
            if (!w->zoomed) {
                w->zoomed = true;
                SendMessageA(window, WM_SIZE, SIZE_MAXIMIZED, ClientSizeParam(*w));
            }
            break;
        case SW_SHOWNOACTIVATE:
        case SW_SHOWNA:
            show(true);
            break;
        default:  // SW_SHOW, SW_SHOWNORMAL, SW_SHOWDEFAULT
            show(true);
            // SW_SHOW leaves a minimised window minimised; the other commands that end up here
            // bring it back.
            if (w->iconic && command != SW_SHOW) SetIconic(w, false, false);
            if (IsTopLevel(*w) && !w->iconic) {
                if (w->driverId) Driver().Raise(w->driverId);
                SendActivation(window, true);
            }
            break;
    }
    // The result says whether the window was visible before, not whether the call succeeded.
    return wasVisible;
}

BOOL UpdateWindow(HWND window) {
    // Only checks the handle: no paint message is sent from here.
    if (!LookupWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

namespace {
// Atomic because the hook may be set on one thread while InvalidateRect reads it on another,
// without a lock.
std::atomic<platform::user::InvalidateHook> g_invalidateHook{nullptr};
}  // namespace

void platform::user::SetInvalidateHook(InvalidateHook hook) {
    g_invalidateHook = hook;
}

BOOL InvalidateRect(HWND window, const RECT*, BOOL) {
    // A null handle succeeds without calling the hook. The rectangle and the erase flag are
    // ignored, so the hook hears which window changed and not which part.
    if (window == nullptr) return TRUE;
    if (!LookupWindow(window)) return FALSE;
    // Loaded once into a local, so a hook removed by another thread between the test and the call
    // does not leave a null pointer to be called.
    if (auto hook = g_invalidateHook.load()) hook(window);
    return TRUE;
}

BOOL CloseWindow(HWND window) {
    // ShowWindow returns the earlier visibility, which is FALSE for a window that was hidden; the
    // second test turns the result into one about the handle.
    return ShowWindow(window, SW_MINIMIZE) || IsWindow(window);
}

BOOL OpenIcon(HWND window) {
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    ShowWindow(window, SW_RESTORE);
    return TRUE;
}

// Works out the new rectangle from the old one and the flags, stores it, passes it to the driver,
// and then sends WM_MOVE and WM_SIZE for what really changed in the client area.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    auto w = LookupWindow(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Of the stacking order, just the topmost bit in the extended style is kept up; other values
    // of insertAfter change nothing.
    if (!(flags & SWP_NOZORDER)) {
        if (insertAfter == HWND_TOPMOST) {
            w->exStyle |= WS_EX_TOPMOST;
        } else if (insertAfter == HWND_NOTOPMOST) {
            w->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
        }
    }
    // Taken before the rectangle changes, as it is what the new client area is compared with
    // below.
    RECT oldClient = ClientRectOnScreen(*w);
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
        // Right and bottom come first, because Width and Height still need the old left and top.
        r.right = x + Width(r);
        r.bottom = y + Height(r);
        r.left = x;
        r.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        // Measured from the left and top set above, so moving and sizing in one call combine
        // correctly. Negative sizes become 0.
        r.right = r.left + std::max(cx, 0);
        r.bottom = r.top + std::max(cy, 0);
    }
    w->rect = r;
    const bool fullScreenStyle = (w->style & WS_POPUP) && (w->style & WS_CAPTION) != WS_CAPTION;
    // A top-level pop-up without a title bar is how full screen is asked for, so its rectangle is
    // not recorded; normalRect keeps the windowed place.
    if (!w->iconic && !(fullScreenStyle && IsTopLevel(*w))) w->normalRect = r;
    if (flags & SWP_SHOWWINDOW) {
        w->visible = true;
        w->style |= WS_VISIBLE;
    }
    if (flags & SWP_HIDEWINDOW) {
        w->visible = false;
        w->style &= ~WS_VISIBLE;
    }
    if (IsTopLevel(*w)) ApplyWindowMode(w);
    RECT client = ClientRectOnScreen(*w);
    if (!w->iconic) {
        // Compares client areas and not window rectangles: a call that repeats the present place
        // sends nothing. When both changed, WM_MOVE comes before WM_SIZE.
        if (client.left != oldClient.left || client.top != oldClient.top) {
            SendMessageA(window, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
        }
        if (Width(client) != Width(oldClient) || Height(client) != Height(oldClient)) {
            SendMessageA(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(Width(client), Height(client)));
        }
    }
    if ((flags & SWP_SHOWWINDOW) && IsTopLevel(*w) && !(flags & SWP_NOACTIVATE) && !w->iconic) {
        SendActivation(window, true);
    }
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Negative indexes name fixed fields, and those from 0 on are byte offsets into the window's extra
// memory.
LONG_PTR GetWindowLongPtrA(HWND window, int index) {
    auto w = LookupWindow(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::lock_guard<std::mutex> guard(S().mutex);
    switch (index) {
        case GWL_WNDPROC:
            return reinterpret_cast<LONG_PTR>(w->proc);
        case GWL_HINSTANCE:
            return reinterpret_cast<LONG_PTR>(w->instance);
        case GWL_HWNDPARENT:
            return reinterpret_cast<LONG_PTR>(w->parent);
        case GWL_ID:
            return w->id;
        case GWL_STYLE:
            // Goes through LONG, so the value is sign-extended as on Windows: a style with
            // WS_POPUP (0x80000000) comes back negative. Compare it after casting to DWORD.
            return static_cast<LONG>(w->style);
        case GWL_EXSTYLE:
            return static_cast<LONG>(w->exStyle);
        case GWL_USERDATA:
            return w->userData;
        default:
            break;
    }
    // Reads a full pointer-sized value if one fits. With 12 extra bytes in a 64-bit process,
    // offset 4 reads 8 bytes, while offset 8 falls through to the 4-byte read below.
    if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        LONG_PTR v;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
    }
    if (index >= 0 && static_cast<size_t>(index) + 4 <= w->extra.size()) {
        return static_cast<LONG>(ReadLE32(w->extra.data() + index));
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    auto w = LookupWindow(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR old = 0;
    {
        std::lock_guard<std::mutex> guard(S().mutex);
        switch (index) {
            case GWL_WNDPROC:
                old = reinterpret_cast<LONG_PTR>(w->proc);
                // Takes effect with the next message. The old procedure is returned so that the
                // new one can pass messages on to it through CallWindowProcA.
                w->proc = reinterpret_cast<WNDPROC>(value);
                return old;
            case GWL_ID:
                old = w->id;
                w->id = value;
                return old;
            case GWL_USERDATA:
                old = w->userData;
                w->userData = value;
                return old;
            case GWL_STYLE: {
                old = static_cast<LONG>(w->style);
                DWORD style = static_cast<DWORD>(value);
                // Keeps the flag in step with the style bit. No WM_SHOWWINDOW is sent and the
                // driver is not called here.
                w->visible = (style & WS_VISIBLE) != 0;
                w->style = style;
                break;
            }
            case GWL_EXSTYLE:
                old = static_cast<LONG>(w->exStyle);
                w->exStyle = static_cast<DWORD>(value);
                return old;
            default:
                if (index >= 0 && static_cast<size_t>(index) + 4 <= w->extra.size()) {
                    // Chooses between 8 and 4 bytes by the same rule as GetWindowLongPtrA, so a
                    // value is read back in the width it was written.
                    if (static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
                        std::memcpy(&old, w->extra.data() + index, sizeof old);
                        std::memcpy(w->extra.data() + index, &value, sizeof value);
                    } else {
                        old = static_cast<LONG>(ReadLE32(w->extra.data() + index));
                        WriteLE32(w->extra.data() + index, static_cast<std::uint32_t>(value));
                    }
                    return old;
                }
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
        }
    }
    // A new style keeps the window rectangle; what the driver shows changes with the next
    // placement (SetWindowPos with SWP_FRAMECHANGED, as the program does).
    return old;
}

// Keeps the low 32 bits; pointers in a 64-bit process need the Ptr call.
LONG GetWindowLongA(HWND window, int index) {
    return static_cast<LONG>(GetWindowLongPtrA(window, index));
}
LONG SetWindowLongA(HWND window, int index, LONG value) {
    return static_cast<LONG>(SetWindowLongPtrA(window, index, value));
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Sent as a message, so the window's procedure sees the text first; the title is stored when
    // the message reaches DefWindowProcA.
    return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextA(HWND window, LPSTR text, int size) {
    auto w = LookupForCall(window, text && size > 0);
    if (!w) return 0;
    // Reads the stored title directly, without sending WM_GETTEXT to the procedure.
    return CopyOutText(w->title, text, size);
}

int GetWindowTextLengthA(HWND window) {
    auto w = LookupWindow(window);
    return w ? static_cast<int>(w->title.size()) : 0;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    auto w = LookupForCall(window, rect != nullptr);
    if (!w) return FALSE;
    *rect = w->rect;
    if (w->parent && !IsTopLevel(*w)) {  // an owned window is placed on the screen
        // A child's rect is relative to its parent's client area, so the parent's client origin is
        // added to all four sides.
        POINT p{0, 0};
        ClientToScreen(w->parent, &p);
        rect->left += p.x;
        rect->right += p.x;
        rect->top += p.y;
        rect->bottom += p.y;
    }
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
    auto w = LookupForCall(window, rect != nullptr);
    if (!w) return FALSE;
    // A minimised window keeps its rect for later, yet reports an empty client area until it is
    // restored.
    if (w->iconic) {
        *rect = RECT{0, 0, 0, 0};
        return TRUE;
    }
    // Only the size is of use here; the result starts at 0, 0 whatever the window's place.
    RECT c = ClientRectOnScreen(*w);
    *rect = RECT{0, 0, Width(c), Height(c)};
    return TRUE;
}

// Adds up the client origins from the window to its top-level parent: a frameless child at 10, 20
// in a parent whose client area starts at 104, 127 gives 114, 147. Fails when a parent on the way
// is gone, and then leaves the output as it was.
static bool ClientOrigin(HWND window, POINT* origin) {
    auto w = LookupWindow(window);
    if (!w) return false;
    RECT c = ClientRectOnScreen(*w);
    POINT o{c.left, c.top};
    if (w->parent && !IsTopLevel(*w)) {
        POINT p{0, 0};
        if (!ClientOrigin(w->parent, &p)) return false;
        o.x += p.x;
        o.y += p.y;
    }
    *origin = o;
    return true;
}

BOOL ClientToScreen(HWND window, POINT* point) {
    POINT o;
    // A null point gives the same error as a dead window, and on failure the point keeps its
    // value.
    if (!point || !ClientOrigin(window, &o)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
    POINT o;
    if (!point || !ClientOrigin(window, &o)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
    auto w = LookupForCall(window, placement != nullptr);
    if (!w) return FALSE;
    placement->length = sizeof(WINDOWPLACEMENT);
    placement->flags = 0;
    // The order matters, because the flags overlap: a maximised window that is minimised reports
    // as minimised, and hidden is the answer when none of the three is set.
    placement->showCmd = w->iconic    ? SW_SHOWMINIMIZED
                         : w->zoomed  ? SW_SHOWMAXIMIZED
                         : w->visible ? SW_SHOWNORMAL
                                      : SW_HIDE;
    placement->ptMinPosition = POINT{-1, -1};
    placement->ptMaxPosition = POINT{-1, -1};
    // The last windowed place, so a program can store it and come back to it even when it asks
    // while minimised.
    placement->rcNormalPosition = w->normalRect;
    return TRUE;
}

BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) {
    if (!placement) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const RECT& r = placement->rcNormalPosition;
    // Placed before it is shown, so it does not appear at the old spot first. A dead handle fails
    // here, with the last error set by SetWindowPos.
    if (!SetWindowPos(window, nullptr, r.left, r.top, Width(r), Height(r),
                      SWP_NOZORDER | SWP_NOACTIVATE)) {
        return FALSE;
    }
    ShowWindow(window, static_cast<int>(placement->showCmd));
    return TRUE;
}

// The opposite of ClientRectOnScreen: 0, 0, 640, 480 with insets of 4, 27, 4, 4 becomes -4, -27,
// 644, 484. The menu flag is ignored, so no room is added for a menu bar.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL, DWORD exStyle) {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT insets = FrameInsets(style, exStyle);
    rect->left -= insets.left;
    rect->top -= insets.top;
    rect->right += insets.right;
    rect->bottom += insets.bottom;
    return TRUE;
}

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) {
    return AdjustWindowRectEx(rect, style, menu, 0);
}

HWND GetParent(HWND window) {
    auto w = LookupWindow(window);
    // Returns the owner in the case of an owned pop-up, since both kinds of relation are kept in
    // one field.
    return w ? w->parent : nullptr;
}

HWND GetDesktopWindow() {
    // A token that is not in the window table, so IsWindow answers FALSE for it.
    return reinterpret_cast<HWND>(0x10000);
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
    auto w = LookupWindow(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // A fixed number stands for this process, not the process id the system gave it.
    if (processId) *processId = 1;
    return w->threadId;
}

// Stands for the main window of another running instance of the program.
static HWND RemoteInstanceWindow() {
    return reinterpret_cast<HWND>(0x10003);
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
    std::string key = className ? ClassKey(className) : std::string();
    for (auto& w : TopLevelWindows()) {
        // The list runs from the oldest window on, so the oldest match is returned. A window on
        // its way out does not count as found.
        if (w->destroying) continue;
        if (className && Lower(w->cls->name.c_str()) != key) continue;
        // Titles have to match byte for byte, while class names are compared without regard to
        // case.
        if (windowName && w->title != windowName) continue;
        return w->hwnd;
    }
    // The main window's class name is the name of the program's instance lock: another
    // process holding that lock is asked to come to the front, and is found when it has a
    // window to show (it answers only then).
    if (className && !IS_INTRESOURCE(className) && className[0] != '#' && !windowName &&
        platform::InstanceRequestActivate(className)) {
        return RemoteInstanceWindow();
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

HWND GetLastActivePopup(HWND window) {
    // Tested first, as this token is not in the window table and IsWindow would refuse it.
    if (window == RemoteInstanceWindow()) return window;
    return IsWindow(window) ? window : nullptr;
}

BOOL EnableWindow(HWND window, BOOL enable) {
    auto w = LookupWindow(window);
    if (!w) return FALSE;
    // The result is the earlier state and not success: TRUE means that the window was disabled
    // before. A dead handle gives FALSE as well.
    BOOL wasDisabled = w->enabled ? FALSE : TRUE;
    // WM_ENABLE goes out on a real change alone. The flag and the WS_DISABLED bit are changed
    // together before it, so the handler reads the new state.
    if (w->enabled != (enable != FALSE)) {
        w->enabled = enable != FALSE;
        if (w->enabled) {
            w->style &= ~static_cast<DWORD>(WS_DISABLED);
        } else {
            w->style |= WS_DISABLED;
        }
        SendMessageA(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    }
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
    auto w = LookupWindow(window);
    return w && w->enabled ? TRUE : FALSE;
}

// ---- focus ----

HWND SetFocus(HWND window) {
    auto& s = S();
    if (window && !IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HWND old;
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        old = s.focus;
        // Setting the focus where it already is sends no messages.
        if (old == window) return old;
        // Recorded before the messages, so GetFocus inside either handler names the new window. A
        // null window takes the focus away and sends just WM_KILLFOCUS.
        s.focus = window;
    }
    // Each of the two messages carries the other window in wParam. The old window may have been
    // destroyed meanwhile, hence the check.
    if (old && IsWindow(old)) SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    if (window) SendMessageA(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus() {
    return FocusWindow();
}
HWND GetActiveWindow() {
    return ActiveWindowHandle();
}

HWND SetActiveWindow(HWND window) {
    // Read before the activation changes it, as the result is the window active until now.
    HWND old = ActiveWindowHandle();
    if (!IsWindow(window)) return nullptr;
    SendActivation(window, true);
    return old;
}

HWND GetForegroundWindow() {
    std::lock_guard<std::mutex> guard(S().mutex);
    return S().foreground;
}

BOOL SetForegroundWindow(HWND window) {
    if (window == RemoteInstanceWindow()) return TRUE;  // it came to the front when found
    auto w = LookupWindow(window);
    if (!w) return FALSE;
    if (w->driverId) Driver().Raise(w->driverId);
    // A minimised window is raised but not activated; restoring it is left to ShowWindow, which
    // activates it then.
    if (!w->iconic) SendActivation(window, true);
    return TRUE;
}

BOOL BringWindowToTop(HWND window) {
    return SetForegroundWindow(window);
}

// ---- screen ----

int GetSystemMetrics(int index) {
    RECT screen{}, work{};
    int bpp = 32;
    Driver().GetScreen(&screen, &work, &bpp);
    switch (index) {
        case SM_CXSCREEN:
        case SM_CXVIRTUALSCREEN:
            return Width(screen);
        case SM_CYSCREEN:
        case SM_CYVIRTUALSCREEN:
            return Height(screen);
        // There is one monitor, so the virtual screen is the real one and starts at 0.
        case SM_XVIRTUALSCREEN:
        case SM_YVIRTUALSCREEN:
            return 0;
        case SM_CXFULLSCREEN:
            return Width(work);
        case SM_CYFULLSCREEN:
            // The client height of a maximised window: the work area without the title bar.
            return Height(work) - kCaption;
        case SM_CXMAXIMIZED:
        case SM_CXMAXTRACK:
            // A maximised window's frame reaches past the work area on both sides, so a work area
            // 1920 wide gives 1928.
            return Width(work) + 2 * kSizeFrame;
        case SM_CYMAXIMIZED:
        case SM_CYMAXTRACK:
            return Height(work) + 2 * kSizeFrame;
        case SM_CYCAPTION:
            return kCaption;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return kBorder;
        case SM_CXFIXEDFRAME:
        case SM_CYFIXEDFRAME:
            return kFixedFrame;
        case SM_CXSIZEFRAME:
        case SM_CYSIZEFRAME:
            return kSizeFrame;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
            return 17;
        case SM_CYMENU:
            return 20;
        case SM_CXDRAG:
        case SM_CYDRAG:
            return 4;
        case SM_CXSIZE:
        case SM_CYSIZE:
            return kCaption - 2;
        case SM_CXMIN:
            return 112;
        case SM_CYMIN:
            return 27;
        case SM_MOUSEPRESENT:
        case SM_MOUSEWHEELPRESENT:
        case SM_CMONITORS:
            return 1;
        // An unknown index gives 0 and sets no error, so it looks like a metric whose value is 0.
        default:
            return 0;
    }
}

BOOL SystemParametersInfoA(UINT action, UINT, PVOID pvParam, UINT) {
    switch (action) {
        case SPI_GETWORKAREA: {
            // Leaves the switch for the shared error at the end, as the other queries do for a
            // null pointer and as an unknown action does.
            if (!pvParam) break;
            RECT screen{}, work{};
            int bpp = 32;
            Driver().GetScreen(&screen, &work, &bpp);
            *static_cast<RECT*>(pvParam) = work;
            return TRUE;
        }
        case SPI_GETWHEELSCROLLLINES:
            if (!pvParam) break;
            *static_cast<UINT*>(pvParam) = 3;
            return TRUE;
        case SPI_GETSCREENSAVEACTIVE:
            if (!pvParam) break;
            *static_cast<BOOL*>(pvParam) = TRUE;
            return TRUE;
        default:
            break;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// One monitor: the handle is a fixed token.
static HMONITOR PrimaryMonitor() {
    return reinterpret_cast<HMONITOR>(0x10001);
}

HMONITOR MonitorFromWindow(HWND window, DWORD flags) {
    // Just MONITOR_DEFAULTTONULL lets a dead window give null; with other flags the one monitor is
    // the answer.
    if (!IsWindow(window) && flags == MONITOR_DEFAULTTONULL) return nullptr;
    return PrimaryMonitor();
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
    RECT screen = ScreenRect();
    // The right and bottom edges are exclusive: on a screen 1920 wide starting at 0, x = 1919 is
    // inside and 1920 is not.
    bool inside = point.x >= screen.left && point.x < screen.right && point.y >= screen.top &&
                  point.y < screen.bottom;
    if (!inside && flags == MONITOR_DEFAULTTONULL) return nullptr;
    return PrimaryMonitor();
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
    // The caller has to fill in cbSize first. A larger struct passes too, and the fields of
    // MONITORINFO are the ones written.
    if (monitor != PrimaryMonitor() || !info || info->cbSize < sizeof(MONITORINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int bpp = 32;
    Driver().GetScreen(&info->rcMonitor, &info->rcWork, &bpp);
    info->dwFlags = MONITORINFOF_PRIMARY;
    return TRUE;
}
