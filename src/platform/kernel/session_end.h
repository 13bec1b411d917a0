// The end of the user's session: the signals a desktop sends its programs when the user logs out
// or the machine shuts down (SIGTERM, SIGHUP) and the interrupt of a terminal (SIGINT).
//
// While a SessionEndSignals lives, the first of them asks the program to end: its handler only
// notes the signal and writes a byte to a pipe (all it does is safe in a signal handler); a thread
// of its own reads the pipe and runs `onRequest`, which wakes the thread that ends the program
// (its message loop), where SessionEndSignal() tells what came. A second signal after the first
// ends the process at once, by that signal's own default. A signal that was ignored when the
// object was made (a program started under nohup) stays ignored.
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

// The signal that asked the session to end (SIGTERM, SIGHUP or SIGINT) while a SessionEndSignals
// lives; 0 while none came. Safe on any thread.
int SessionEndSignal();

}  // namespace platform
