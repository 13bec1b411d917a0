// Waiting in a test for what another thread does. The condition is looked at again until it holds
// or a limit of real time passes: the limit only turns a hang into a clear failure, so a test
// waits for what it expects, never for a stretch of quiet.
#pragma once

#include <chrono>
#include <concepts>
#include <thread>
#include <utility>

namespace kqtest {

inline constexpr std::chrono::milliseconds kWaitLimit{std::chrono::seconds(10)};

using WaitClock = std::chrono::steady_clock;

// Looks at `done` until it holds (true) or the real time `until` has passed (false, after a last
// look). Between two looks it sleeps a millisecond and runs `between` (a clock settle, a pump).
template <class Done, std::invocable Between>
bool WaitUntil(Done&& done, Between&& between, WaitClock::time_point until) {
    while (!done()) {
        if (WaitClock::now() >= until) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        between();
    }
    return true;
}

template <class Done, std::invocable Between>
bool WaitUntil(Done&& done, Between&& between, std::chrono::milliseconds limit = kWaitLimit) {
    return WaitUntil(std::forward<Done>(done), std::forward<Between>(between),
                     WaitClock::now() + limit);
}

template <class Done>
bool WaitUntil(Done&& done, WaitClock::time_point until) {
    return WaitUntil(
        std::forward<Done>(done), [] {}, until);
}

template <class Done>
bool WaitUntil(Done&& done, std::chrono::milliseconds limit = kWaitLimit) {
    return WaitUntil(
        std::forward<Done>(done), [] {}, WaitClock::now() + limit);
}

}  // namespace kqtest
