// The map of a window asked of the X server directly, through the X library SDL has loaded.
#include "platform/user/x11_map.h"

#include <SDL_syswm.h>

#include "platform/user/x11_calls.h"

namespace platform::user::detail {

namespace {

// The X display and window of an SDL window; false for a window of another video driver.
bool X11Of(SDL_Window* window, Display** display, ::Window* xWindow) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !X11().ok)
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
    X11().mapRaised(display, xWindow);
    X11().flush(display);
    return true;
}

bool X11IsMapped(SDL_Window* window) {
    Display* display = nullptr;
    ::Window xWindow = 0;
    if (!X11Of(window, &display, &xWindow)) return true;
    XWindowAttributes attributes{};
    return X11().getAttributes(display, xWindow, &attributes) != 0 &&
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
    X11().withdraw(display, xWindow, X11().defaultScreen(display));
    X11().flush(display);
}

void X11MoveResize(SDL_Window* window, int x, int y, int width, int height) {
    Display* display = nullptr;
    ::Window xWindow = 0;
    if (width <= 0 || height <= 0 || !X11Of(window, &display, &xWindow)) return;
    X11().moveResize(display, xWindow, x, y, static_cast<unsigned>(width),
                     static_cast<unsigned>(height));
    X11().flush(display);
}

}  // namespace platform::user::detail
