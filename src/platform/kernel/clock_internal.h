// Between the clock and the waits (not for other families).
#pragma once

#include <cstdint>

namespace platform::detail {

// Moves the virtual clock forward to us (microseconds); the caller holds the wait lock and wakes
// the waiters afterwards. Does nothing on the real clock or when us is not later.
void ClockAdvanceToUsLocked(std::uint64_t us);

// True when the virtual clock has a driver thread.
bool ClockHasDriver();

}  // namespace platform::detail
