// The one clock behind every time call of the kernel: timeGetTime, GetTickCount, Sleep,
// QueryPerformanceCounter and the time-outs of every wait.
//
// Real mode (the default) reads CLOCK_MONOTONIC.
//
// Virtual mode (headless runs and tests) keeps a counter that moves only when told to:
//   - ClockAdvanceMs / ClockAdvanceTo move it and wake every timed waiter whose deadline passed.
//   - The clock has one driver thread: the thread that called ClockUseVirtual (or later
//     ClockSetDriverThread). On the driver, Sleep(n) advances the clock by n at once and returns;
//     a timed wait that is not satisfied at once advances the clock to its deadline, looks once
//     more and returns WAIT_TIMEOUT. So the main thread's Sleeps and timed waits drive time.
//   - On any other thread, Sleep(n) and timed waits block until the virtual clock reaches their
//     deadline (moved by the driver or by ClockAdvance*) or the object is signalled. While the
//     driver itself is blocked in a wait without time-out (INFINITE), nobody else would move the
//     clock, so the waiting thread with the earliest deadline moves it to that deadline itself:
//     a main thread waiting INFINITE on a worker that sleeps never hangs.
//   - With no driver thread (ClockSetDriverThread(false) on the driver), every thread's Sleep and
//     timed waits advance the clock as the driver's do.
//   - A wait with time-out 0 (a poll) never moves the clock; it yields the processor
//     (std::this_thread::yield) when it finds nothing, so threads that poll do not spin hot.
//
// The clock never goes backwards: advancing to an earlier time does nothing.
#pragma once

#include <cstdint>

namespace platform {

// Monotonic milliseconds / microseconds (virtual or real).
std::uint64_t ClockNowMs();
std::uint64_t ClockNowUs();

bool ClockIsVirtual();
// Switches to the virtual clock at startMs and makes the calling thread its driver.
void ClockUseVirtual(std::uint64_t startMs);
// Back to CLOCK_MONOTONIC (waiters blocked on virtual time are woken and use real time).
void ClockUseReal();
// Virtual mode only (ignored in real mode): moves the clock forward and wakes timed waiters
// whose deadline passed.
void ClockAdvanceMs(std::uint64_t ms);
void ClockAdvanceTo(std::uint64_t ms);

// Makes the calling thread the driver of the virtual clock (true), or leaves the clock without a
// driver (false, only when the calling thread is the driver).
void ClockSetDriverThread(bool drive);
// True when the calling thread's Sleep and timed waits advance the virtual clock.
bool ClockIsDriverThread();

}  // namespace platform
