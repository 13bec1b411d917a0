// The end of the user's session: the signals a desktop sends its programs when the user logs out
// or the machine shuts down (SIGTERM, SIGHUP) and the interrupt of a terminal (SIGINT).
//
// While a SessionEndSignals lives, the first of them asks the program to end: its handler only
// notes the signal and writes a byte to a pipe (all it does is safe in a signal handler); a thread
// of its own reads the pipe and runs `onRequest`, which wakes the thread that ends the program
// (its message loop), where SessionEndSignal() tells what came. A second signal after the first
// ends the process at once, by that signal's own default. A signal that was ignored when the
// object was made (a program started under nohup) stays ignored.
//
// A loop that waits for something else (a box's answer, a dialog's messages) while the session may
// end looks at SessionEndSignal() at each turn and holds a SessionEndWake while it waits.
#pragma once

#include <functional>
#include <memory>

namespace platform {

class SessionEndSignals {
public:
    // `onRequest` runs on the object's own thread after the first signal; it must not throw
    // (what it throws is told through the callback boundary and dropped).
    explicit SessionEndSignals(std::function<void()> onRequest);
    // Puts back the handlers found when it was made and forgets the signal that came.
    ~SessionEndSignals();
    SessionEndSignals(const SessionEndSignals&) = delete;
    SessionEndSignals& operator=(const SessionEndSignals&) = delete;

    struct State;

private:
    std::unique_ptr<State> state_;
};

namespace detail {
struct SessionEndWakes;
}

// While it lives, `wake` runs on the signals' thread after the first signal (after `onRequest`),
// so that a loop blocked in a wait of its own looks at SessionEndSignal() again. It must be quick,
// must neither make nor end a SessionEndWake, and must not throw (what it throws is told through
// the callback boundary and dropped). Once the destructor has returned it runs no more. Taking it
// into the list of wakes allocates nothing.
class SessionEndWake {
public:
    explicit SessionEndWake(std::function<void()> wake) noexcept;
    ~SessionEndWake();
    SessionEndWake(const SessionEndWake&) = delete;
    SessionEndWake& operator=(const SessionEndWake&) = delete;

private:
    friend struct detail::SessionEndWakes;
    std::function<void()> wake_;
    SessionEndWake* prev_ = nullptr;
    SessionEndWake* next_ = nullptr;
};

// The signal that asked the session to end (SIGTERM, SIGHUP or SIGINT) while a SessionEndSignals
// lives; 0 while none came. Safe on any thread.
int SessionEndSignal();

}  // namespace platform
