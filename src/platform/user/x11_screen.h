// The display's place and size as the X server has them now.
//
// SDL keeps the size of each display that it found when it started: a new mode on the same
// output (a RandR mode change, the screen's frame buffer shrunk or grown) tells it nothing, and
// its bounds stay those of the old mode. The SDL driver asks the server itself, on a connection
// of its own on which the server tells each change of the screen or of a monitor's mode; the
// connection is only read when something arrived on it, so a look costs no request.
#pragma once

#include <memory>

#include "platform/kernel/win_types.h"

namespace platform::user::detail {

class X11Screen {
public:
    // Null when the X library is not in the process (SDL's video is not X11's) or the server
    // cannot be reached.
    static std::unique_ptr<X11Screen> Open();
    ~X11Screen();
    X11Screen(const X11Screen&) = delete;
    X11Screen& operator=(const X11Screen&) = delete;

    // Whether the server told a change since the last call; never waits.
    bool TakeChange();
    // The primary monitor (else the first one) in root-window pixels, or without the monitors'
    // extension the whole screen; false when the server does not say.
    bool Bounds(RECT* bounds);

private:
    struct Connection;
    explicit X11Screen(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> connection_;
};

}  // namespace platform::user::detail
