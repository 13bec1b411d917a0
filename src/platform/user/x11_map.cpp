// The map of a window asked of the X server directly, through the X library SDL has loaded (the
// library links only SDL: its calls are looked up in the copy already in the process).
#include "platform/user/x11_map.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

namespace platform::user::detail {

namespace {

struct Xlib {
    decltype(&XMapRaised) mapRaised = nullptr;
    decltype(&XGetWindowAttributes) getAttributes = nullptr;
    decltype(&XWithdrawWindow) withdraw = nullptr;
    decltype(&XDefaultScreen) defaultScreen = nullptr;
    decltype(&XFlush) flush = nullptr;
    decltype(&XMoveResizeWindow) moveResize = nullptr;
    bool ok = false;
};

template <typename F>
void Find(void* library, const char* name, F* f) {
    *f = reinterpret_cast<F>(dlsym(library, name));
}

const Xlib& X() {
    static const Xlib x = [] {
        Xlib calls;
        // Never loaded here: only the copy SDL's X11 video already uses.
        void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (library == nullptr) return calls;
        Find(library, "XMapRaised", &calls.mapRaised);
        Find(library, "XGetWindowAttributes", &calls.getAttributes);
        Find(library, "XWithdrawWindow", &calls.withdraw);
        Find(library, "XDefaultScreen", &calls.defaultScreen);
        Find(library, "XFlush", &calls.flush);
        Find(library, "XMoveResizeWindow", &calls.moveResize);
        calls.ok = calls.mapRaised && calls.getAttributes && calls.withdraw &&
                   calls.defaultScreen && calls.flush && calls.moveResize;
        return calls;
    }();
    return x;
}

// The X display and window of an SDL window; false for a window of another video driver.
bool X11Of(SDL_Window* window, Display** display, ::Window* xWindow) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !X().ok)
        return false;
    *display = info.info.x11.display;
    *xWindow = info.info.x11.window;
    return *display != nullptr && *xWindow != 0;
}

}  // namespace

bool X11RequestMap(SDL_Window* window) {
    Display* display = nullptr;
    ::Window xWindow = 0;
    if (!X11Of(window, &display, &xWindow)) return false;
    X().mapRaised(display, xWindow);
    X().flush(display);
    return true;
}

bool X11IsMapped(SDL_Window* window) {
    Display* display = nullptr;
    ::Window xWindow = 0;
    if (!X11Of(window, &display, &xWindow)) return true;
    XWindowAttributes attributes{};
    return X().getAttributes(display, xWindow, &attributes) != 0 &&
           attributes.map_state != IsUnmapped;
}

std::uint64_t X11WindowId(SDL_Window* window) {
    Display* display = nullptr;
    ::Window xWindow = 0;
    return X11Of(window, &display, &xWindow) ? xWindow : 0;
}

void X11Withdraw(SDL_Window* window) {
    Display* display = nullptr;
    ::Window xWindow = 0;
    if (!X11Of(window, &display, &xWindow)) return;
    X().withdraw(display, xWindow, X().defaultScreen(display));
    X().flush(display);
}

void X11MoveResize(SDL_Window* window, int x, int y, int width, int height) {
    Display* display = nullptr;
    ::Window xWindow = 0;
    if (width <= 0 || height <= 0 || !X11Of(window, &display, &xWindow)) return;
    X().moveResize(display, xWindow, x, y, static_cast<unsigned>(width),
                   static_cast<unsigned>(height));
    X().flush(display);
}

}  // namespace platform::user::detail
