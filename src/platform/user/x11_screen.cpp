// The display's size asked of the X server on a connection of our own, through the X libraries
// SDL has loaded.
#include "platform/user/x11_screen.h"

#include "platform/user/x11_calls.h"

namespace platform::user::detail {

struct X11Screen::Connection {
    Display* display = nullptr;
    ::Window root = 0;
    bool randr = false;
    ~Connection() {
        if (display != nullptr) X11().closeDisplay(display);
    }
};

std::unique_ptr<X11Screen> X11Screen::Open() {
    if (!X11().ok) return nullptr;
    auto connection = std::make_unique<Connection>();
    connection->display = X11().openDisplay(nullptr);
    if (connection->display == nullptr) return nullptr;
    connection->root = X11().defaultRoot(connection->display);
    // The monitors come with version 1.5 of the extension (a server without it would refuse the
    // requests below).
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    connection->randr = X11().randr &&
                        X11().randrQuery(connection->display, &eventBase, &errorBase) &&
                        X11().randrVersion(connection->display, &major, &minor) &&
                        (major > 1 || (major == 1 && minor >= 5));
    if (connection->randr) {
        // A new size of the screen, and a new mode or place of a monitor within it.
        X11().randrSelect(
            connection->display, connection->root,
            RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    } else {
        // The root window's own size: it follows the screen's.
        X11().selectInput(connection->display, connection->root, StructureNotifyMask);
    }
    return std::unique_ptr<X11Screen>(new X11Screen(std::move(connection)));
}

X11Screen::X11Screen(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

X11Screen::~X11Screen() = default;

bool X11Screen::TakeChange() {
    // Only the events asked for above come on this connection.
    bool changed = false;
    while (X11().pending(connection_->display) > 0) {
        XEvent event;
        X11().nextEvent(connection_->display, &event);
        changed = true;
    }
    return changed;
}

bool X11Screen::Bounds(RECT* bounds) {
    Display* display = connection_->display;
    if (connection_->randr) {
        int count = 0;
        XRRMonitorInfo* monitors = X11().getMonitors(display, connection_->root, True, &count);
        if (monitors != nullptr) {
            const XRRMonitorInfo* chosen = count > 0 ? &monitors[0] : nullptr;
            for (int i = 0; i < count; ++i)
                if (monitors[i].primary) chosen = &monitors[i];
            const bool found = chosen != nullptr && chosen->width > 0 && chosen->height > 0;
            if (found)
                *bounds = RECT{chosen->x, chosen->y, chosen->x + chosen->width,
                               chosen->y + chosen->height};
            X11().freeMonitors(monitors);
            if (found) return true;
        }
    }
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!X11().getGeometry(display, connection_->root, &root, &x, &y, &width, &height, &border,
                           &depth) ||
        width == 0 || height == 0)
        return false;
    *bounds = RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    return true;
}

}  // namespace platform::user::detail
