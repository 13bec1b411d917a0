// Allocations under a test's control. A test program that compiles runtime/failing_allocation.cpp
// into itself (as one of its own sources, never through a library) gets this operator new, in all
// its forms (the aligned ones too): it fails chosen allocations as when memory runs out
// (std::bad_alloc, or null from the nothrow forms), and counts them on request. The first calls
// below look at the calling thread's allocations only; the `OfProcess` ones at every thread's.
#pragma once

#include <cstddef>

namespace failing_allocation {

// The n-th allocation of this thread from now fails (1 = the next one); 0 disarms.
void FailNth(long n);
// The next allocation of exactly size bytes on this thread fails.
void FailNextOfSize(std::size_t size);
// Throwing requests of at least size bytes on this thread fail once `served` of them have been
// given (the nothrow forms still succeed); size 0 disarms.
void FailFrom(std::size_t size, int served = 0);
// An armed failure happened since it was armed; arming anew clears it.
bool Failed();
void Disarm();

// Counts this thread's allocations from now, until StopCounting, which gives the count.
void StartCounting();
long StopCounting();

// The n-th allocation of the process from now fails, whichever thread makes it (1 = the next
// one); 0 disarms. Disarm disarms this too, and Failed tells of this failure as well.
void FailNthOfProcess(long n);
// FailNthOfProcess without touching what the calling thread keeps: safe in a signal handler.
void FailNthOfProcessFromSignal(long n) noexcept;
// Whether the allocation FailNthOfProcess armed has failed; safe in a signal handler.
bool FailedInProcess() noexcept;
// Counts the allocations of every thread from now, until StopCountingProcess, which gives the
// count; AllocationsOfProcess gives the count so far (safe in a signal handler).
void StartCountingProcess();
long StopCountingProcess();
long AllocationsOfProcess() noexcept;

// While one lives, this thread's allocations are neither counted nor failed (by either kind of
// arming): the test's own work inside the code under test (a driver that reads a dialog, a report
// hook) stays out of a sweep.
class Paused {
public:
    Paused();
    ~Paused();
    Paused(const Paused&) = delete;
    Paused& operator=(const Paused&) = delete;
};

}  // namespace failing_allocation
