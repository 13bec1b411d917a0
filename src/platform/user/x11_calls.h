// The calls of the X libraries that the SDL driver makes itself, looked up in the copies SDL's X11
// video has already loaded into the process (the library links only SDL). Only the X11 sources
// include this header: the X headers' macros (None, Status, Bool, ...) stay out of the others.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace platform::user::detail {

struct X11Calls {
    decltype(&XOpenDisplay) openDisplay = nullptr;
    decltype(&XCloseDisplay) closeDisplay = nullptr;
    decltype(&XDefaultRootWindow) defaultRoot = nullptr;
    decltype(&XDefaultScreen) defaultScreen = nullptr;
    decltype(&XSelectInput) selectInput = nullptr;
    decltype(&XPending) pending = nullptr;
    decltype(&XNextEvent) nextEvent = nullptr;
    decltype(&XGetGeometry) getGeometry = nullptr;
    decltype(&XMapRaised) mapRaised = nullptr;
    decltype(&XGetWindowAttributes) getAttributes = nullptr;
    decltype(&XWithdrawWindow) withdraw = nullptr;
    decltype(&XMoveResizeWindow) moveResize = nullptr;
    decltype(&XFlush) flush = nullptr;
    // The monitors' extension, where SDL loaded it.
    decltype(&XRRQueryExtension) randrQuery = nullptr;
    decltype(&XRRQueryVersion) randrVersion = nullptr;
    decltype(&XRRSelectInput) randrSelect = nullptr;
    decltype(&XRRGetMonitors) getMonitors = nullptr;
    decltype(&XRRFreeMonitors) freeMonitors = nullptr;
    bool ok = false;     // every call of the X library found
    bool randr = false;  // every call of the monitors' extension found too
};

// Looked up once; nothing is loaded that SDL has not loaded already.
const X11Calls& X11();

}  // namespace platform::user::detail
