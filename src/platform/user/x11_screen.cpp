// The display's size asked of the X server on a connection of our own, through the X libraries
// SDL has loaded (the library links only SDL: their calls are looked up in the copies already in
// the process).
#include "platform/user/x11_screen.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <dlfcn.h>

namespace platform::user::detail {

namespace {

struct Xlib {
    decltype(&XOpenDisplay) openDisplay = nullptr;
    decltype(&XCloseDisplay) closeDisplay = nullptr;
    decltype(&XDefaultRootWindow) defaultRoot = nullptr;
    decltype(&XSelectInput) selectInput = nullptr;
    decltype(&XPending) pending = nullptr;
    decltype(&XNextEvent) nextEvent = nullptr;
    decltype(&XGetGeometry) getGeometry = nullptr;
    // The monitors' extension, where SDL loaded it.
    decltype(&XRRQueryExtension) randrQuery = nullptr;
    decltype(&XRRQueryVersion) randrVersion = nullptr;
    decltype(&XRRSelectInput) randrSelect = nullptr;
    decltype(&XRRGetMonitors) getMonitors = nullptr;
    decltype(&XRRFreeMonitors) freeMonitors = nullptr;
    bool ok = false;
    bool randr = false;
};

template <typename F>
void Find(void* library, const char* name, F* f) {
    *f = reinterpret_cast<F>(dlsym(library, name));
}

const Xlib& X() {
    static const Xlib x = [] {
        Xlib calls;
        // Never loaded here: only the copies SDL's X11 video already uses.
        void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (library == nullptr) return calls;
        Find(library, "XOpenDisplay", &calls.openDisplay);
        Find(library, "XCloseDisplay", &calls.closeDisplay);
        Find(library, "XDefaultRootWindow", &calls.defaultRoot);
        Find(library, "XSelectInput", &calls.selectInput);
        Find(library, "XPending", &calls.pending);
        Find(library, "XNextEvent", &calls.nextEvent);
        Find(library, "XGetGeometry", &calls.getGeometry);
        calls.ok = calls.openDisplay && calls.closeDisplay && calls.defaultRoot &&
                   calls.selectInput && calls.pending && calls.nextEvent && calls.getGeometry;
        void* randr = dlopen("libXrandr.so.2", RTLD_LAZY | RTLD_NOLOAD);
        if (randr != nullptr) {
            Find(randr, "XRRQueryExtension", &calls.randrQuery);
            Find(randr, "XRRQueryVersion", &calls.randrVersion);
            Find(randr, "XRRSelectInput", &calls.randrSelect);
            Find(randr, "XRRGetMonitors", &calls.getMonitors);
            Find(randr, "XRRFreeMonitors", &calls.freeMonitors);
            calls.randr = calls.randrQuery && calls.randrVersion && calls.randrSelect &&
                          calls.getMonitors && calls.freeMonitors;
        }
        return calls;
    }();
    return x;
}

}  // namespace

struct X11Screen::Connection {
    Display* display = nullptr;
    ::Window root = 0;
    bool randr = false;
    ~Connection() {
        if (display != nullptr) X().closeDisplay(display);
    }
};

std::unique_ptr<X11Screen> X11Screen::Open() {
    if (!X().ok) return nullptr;
    auto connection = std::make_unique<Connection>();
    connection->display = X().openDisplay(nullptr);
    if (connection->display == nullptr) return nullptr;
    connection->root = X().defaultRoot(connection->display);
    // The monitors come with version 1.5 of the extension (a server without it would refuse the
    // requests below).
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    connection->randr = X().randr && X().randrQuery(connection->display, &eventBase, &errorBase) &&
                        X().randrVersion(connection->display, &major, &minor) &&
                        (major > 1 || (major == 1 && minor >= 5));
    if (connection->randr) {
        // A new size of the screen, and a new mode or place of a monitor within it.
        X().randrSelect(
            connection->display, connection->root,
            RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    } else {
        // The root window's own size: it follows the screen's.
        X().selectInput(connection->display, connection->root, StructureNotifyMask);
    }
    return std::unique_ptr<X11Screen>(new X11Screen(std::move(connection)));
}

X11Screen::X11Screen(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

X11Screen::~X11Screen() = default;

bool X11Screen::TakeChange() {
    // Only the events asked for above come on this connection.
    bool changed = false;
    while (X().pending(connection_->display) > 0) {
        XEvent event;
        X().nextEvent(connection_->display, &event);
        changed = true;
    }
    return changed;
}

bool X11Screen::Bounds(RECT* bounds) {
    Display* display = connection_->display;
    if (connection_->randr) {
        int count = 0;
        XRRMonitorInfo* monitors = X().getMonitors(display, connection_->root, True, &count);
        if (monitors != nullptr) {
            const XRRMonitorInfo* chosen = count > 0 ? &monitors[0] : nullptr;
            for (int i = 0; i < count; ++i)
                if (monitors[i].primary) chosen = &monitors[i];
            const bool found = chosen != nullptr && chosen->width > 0 && chosen->height > 0;
            if (found)
                *bounds = RECT{chosen->x, chosen->y, chosen->x + chosen->width,
                               chosen->y + chosen->height};
            X().freeMonitors(monitors);
            if (found) return true;
        }
    }
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!X().getGeometry(display, connection_->root, &root, &x, &y, &width, &height, &border,
                         &depth) ||
        width == 0 || height == 0)
        return false;
    *bounds = RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    return true;
}

}  // namespace platform::user::detail
