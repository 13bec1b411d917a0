/*
 * Builds one table of function pointers into the X libraries already resident in the process. The
 * first call of X11() fills it, and later calls return the same constant table. Callers test ok
 * before using the core calls and randr before using the monitor calls.
 */
#include "platform/user/x11_calls.h"

#include <dlfcn.h>

namespace platform::user::detail {

namespace {

// Stores the symbol's address, or null when the library lacks it, so a failed lookup still leaves
// a defined pointer.
template <typename F>
bool Find(void* library, const char* name, F* f) {
    *f = reinterpret_cast<F>(dlsym(library, name));
    return *f != nullptr;
}

}  // namespace

const X11Calls& X11() {
    // The result of the first call is kept for good, so X11() must first run after SDL's video has
    // loaded X11; an earlier call would leave ok false for the whole run.
    static const X11Calls x = [] {
        X11Calls calls;
        // RTLD_NOLOAD yields a handle only for a library already loaded. The handle is never
        // closed, which keeps the library, and so the pointers, in place.
        void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (library == nullptr) return calls;
        bool ok = true;
        ok &= Find(library, "XOpenDisplay", &calls.openDisplay);
        ok &= Find(library, "XCloseDisplay", &calls.closeDisplay);
        ok &= Find(library, "XDefaultRootWindow", &calls.defaultRoot);
        ok &= Find(library, "XDefaultScreen", &calls.defaultScreen);
        ok &= Find(library, "XSelectInput", &calls.selectInput);
        ok &= Find(library, "XPending", &calls.pending);
        ok &= Find(library, "XNextEvent", &calls.nextEvent);
        ok &= Find(library, "XGetGeometry", &calls.getGeometry);
        ok &= Find(library, "XMapRaised", &calls.mapRaised);
        ok &= Find(library, "XGetWindowAttributes", &calls.getAttributes);
        ok &= Find(library, "XWithdrawWindow", &calls.withdraw);
        ok &= Find(library, "XMoveResizeWindow", &calls.moveResize);
        ok &= Find(library, "XFlush", &calls.flush);
        calls.ok = ok;
        void* randr = dlopen("libXrandr.so.2", RTLD_LAZY | RTLD_NOLOAD);
        // Without a complete core table the extension is not looked up, so randr being true
        // implies ok.
        if (!ok || randr == nullptr) return calls;
        bool randrOk = true;
        randrOk &= Find(randr, "XRRQueryExtension", &calls.randrQuery);
        randrOk &= Find(randr, "XRRQueryVersion", &calls.randrVersion);
        randrOk &= Find(randr, "XRRSelectInput", &calls.randrSelect);
        randrOk &= Find(randr, "XRRGetMonitors", &calls.getMonitors);
        randrOk &= Find(randr, "XRRFreeMonitors", &calls.freeMonitors);
        calls.randr = randrOk;
        return calls;
    }();
    return x;
}

}  // namespace platform::user::detail
