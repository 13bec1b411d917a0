// The one clock behind every time call of the kernel: timeGetTime, GetTickCount, Sleep,
// QueryPerformanceCounter and the time-outs of every wait.
//
// Real mode (the default) reads CLOCK_MONOTONIC.
//
// Virtual mode (headless runs and tests) keeps a counter that moves only when told to:
//   - ClockAdvanceMs / ClockAdvanceTo move to the new time and wake every timed waiter whose
//     deadline passed (ClockSettle then lets them run). Called by the driver, they stop on the way
//     at each earlier deadline of another thread's Sleep or timed wait and let the woken threads
//     run there, as the driver's Sleep does; so a sound mixer that turns every 10 ms runs each
//     of its turns, and the threads it wakes refill in between. Called by another thread, they
//     jump at once.
//   - The clock has one driver thread: the thread that called ClockUseVirtual (or later
//     ClockSetDriverThread). The driver's Sleep(n) and timed waits move time: they return at once
//     in real time, with the clock moved to the deadline (a satisfied wait stops where it was
//     satisfied). On the way, time stops at each earlier deadline of another thread's Sleep or
//     timed wait, and the driver lets the woken threads run before going on; so a worker that
//     sleeps 10 ms in a loop runs ten times during the driver's Sleep(100), in order.
//   - "Letting threads run" (settling): the driver waits until every thread made by CreateThread
//     or _beginthreadex is idle, that is blocked in a kernel wait or Sleep, or polling in a loop
//     (a second poll finding nothing with nothing changed in between), since the last change of
//     state (an event set, a mutex released, a thread ended, the clock moved). Threads made
//     otherwise (std::thread, library threads) are not waited for. A thread that a change woke
//     in a kernel wait, or found polling in a loop, or that was just made, is waited for until it
//     has run (a poller until its next poll), however long the system takes to give it a
//     processor (up to 10 s). A thread busy outside the kernel's waits
//     is given up on after 100 ms of real time without any change of state, or 1 s in all; so a
//     test that needs the outcome of longer work waits for that outcome itself.
//   - On any other thread, Sleep(n) and timed waits block until the virtual clock reaches their
//     deadline or the object is signalled. While the driver itself is blocked in a wait without
//     time-out (INFINITE), nobody else would move the clock, so the waiting thread with the
//     earliest deadline moves it to that deadline itself, after the others have settled: a main
//     thread waiting INFINITE on a worker that sleeps never hangs.
//   - With no driver thread (ClockSetDriverThread(false) on the driver, or the driver thread
//     ended), every thread's Sleep and timed waits move the clock as the driver's do.
//   - A wait with time-out 0 (a poll) never moves the clock; when it finds nothing it yields the
//     processor (std::this_thread::yield), so threads that poll do not spin hot.
//   - What can still hang: a driver blocked outside the kernel's waits (std::thread::join, a
//     pipe) while another thread sleeps on virtual time. Tests join threads through their
//     handles (WaitForSingleObject) or move the clock themselves.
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

// Waits (real time, bounded as above) until the threads made by CreateThread/_beginthreadex
// are idle since the last change of state. For tests and the headless drivers: after
// ClockAdvanceMs or SetEvent, ClockSettle lets the woken threads finish what they were woken for.
void ClockSettle();

}  // namespace platform
