// A window manager on the display for a display test, and a connection to the X server that
// closes itself. Header only: the tests that use it link the X library themselves.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace kqtest {

// A connection to the X server of DISPLAY, closed when it goes: declared before what uses it
// (the window manager below), it is closed after that, whichever way the test leaves.
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using XConnection = std::unique_ptr<Display, DisplayCloser>;

// Whether the window manager answers within `limit` a request for a new window's frame extents.
// It reads what the server gives it in turn: once it answered, it has handled everything before
// the request (a click, a map).
inline bool ManagerAnswers(Display* display, std::chrono::milliseconds limit) {
    const ::Window root = DefaultRootWindow(display);
    const ::Window probe = XCreateSimpleWindow(display, root, 0, 0, 8, 8, 0, 0, 0);
    XSelectInput(display, probe, PropertyChangeMask);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = probe;
    request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(display);
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    const auto end = std::chrono::steady_clock::now() + limit;
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < end) {
        XEvent event;
        while (XCheckTypedWindowEvent(display, probe, PropertyNotify, &event))
            answered = answered || event.xproperty.atom == extents;
        if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XDestroyWindow(display, probe);
    XSync(display, False);
    return answered;
}

// A window manager on the display: the one running, or openbox started for the test (ended by
// the destructor). Without one, windows get no frame and nothing is to be seen.
class WindowManager {
public:
    explicit WindowManager(Display* display) : display_(display) {
        if (!Running()) Start();
    }
    ~WindowManager() { End(SIGTERM); }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Whether the test started the manager (and so may stop, continue and restart it).
    bool Own() const { return pid_ != 0; }
    // A manager that is slow to frame windows: stopped (once it is), and continued.
    void Stop() {
        kill(pid_, SIGSTOP);
        const std::string stat = "/proc/" + std::to_string(pid_) + "/stat";
        for (int i = 0; i < 200; ++i) {
            std::ifstream in(stat);
            std::string pid, name, state;
            in >> pid >> name >> state;  // (the name "(openbox)" holds no space)
            if (state == "T") return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void Continue() { kill(pid_, SIGCONT); }
    // A manager that restarts: the stopped one is killed with the requests it had not read, and a
    // new one starts. Whether the new one announced itself.
    bool Restart() {
        End(SIGKILL);
        Start();
        return Running();
    }
    bool Running() {
        Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        bool found =
            XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False, XA_WINDOW,
                               &type, &format, &count, &after, &data) == Success &&
            count == 1;
        if (data) XFree(data);
        return found;
    }

private:
    void Start() {
        std::string arguments[] = {"openbox", "--sm-disable"};
        char* argv[] = {arguments[0].data(), arguments[1].data(), nullptr};
        if (posix_spawnp(&pid_, "openbox", nullptr, nullptr, argv, environ) != 0) {
            pid_ = 0;
            return;
        }
        // Up to 20 s: on a loaded machine the manager has needed more than 5 s to announce itself.
        for (int i = 0; i < 400 && !Running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Announced, it may still be starting and drop what it is asked meanwhile (a window's map
        // among it, which leaves the window unmapped for good): it is ready once it answers.
        for (int i = 0; i < 80 && Running(); ++i)
            if (ManagerAnswers(display_, std::chrono::milliseconds(250))) return;
    }
    void End(int signal) {
        if (pid_ == 0) return;
        // A stopped manager ends on SIGTERM only once continued; SIGKILL ends it where it stands,
        // before it reads anything more.
        if (signal != SIGKILL) kill(pid_, SIGCONT);
        kill(pid_, signal);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
        // Its announcement outlives it: the next test would take it for a manager still there.
        XDeleteProperty(display_, DefaultRootWindow(display_),
                        XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False));
        XSync(display_, False);
    }

    Display* display_;
    pid_t pid_ = 0;
};

}  // namespace kqtest
