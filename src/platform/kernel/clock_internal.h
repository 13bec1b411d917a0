// Between the clock and the waits (not for other families).
#pragma once

#include <cstdint>

#include "platform/kernel/win_types.h"

namespace platform::detail {

// Moves the virtual clock forward to us (microseconds); the caller holds the wait lock and wakes
// the waiters afterwards. Does nothing on the real clock or when us is not later.
void ClockAdvanceToUsLocked(std::uint64_t us);

// The driver's ClockAdvanceTo (us): moves the virtual clock to us, stopping at each earlier
// deadline of another thread's timed wait and letting the threads settle there first, as the
// driver's Sleep does. Takes the wait lock.
void ClockStepTo(std::uint64_t us);

// True when the virtual clock has a driver thread.
bool ClockHasDriver();

// Under the wait lock: a thread made by CreateThread/_beginthreadex joins (when made, before it
// runs) or leaves (when it ends) the threads that ClockSettle and the driver's Sleep wait for. The
// waits count on it: a thread that is none when it first waits never becomes one.
void JoinSettleLocked(DWORD threadId);
void LeaveSettleLocked(DWORD threadId);

}  // namespace platform::detail
