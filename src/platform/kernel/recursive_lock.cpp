#include "platform/kernel/recursive_lock.h"

#include "platform/kernel/futex.h"

namespace platform {

void RecursiveLock::lock() {
    const std::uintptr_t self = CallerKey();
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++depth_;
        return;
    }
    std::uint32_t seen = 0;
    if (!state_.compare_exchange_strong(seen, 1, std::memory_order_acquire,
                                        std::memory_order_relaxed))
        WaitUntilFree(seen);
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
}

bool RecursiveLock::try_lock() {
    const std::uintptr_t self = CallerKey();
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++depth_;
        return true;
    }
    std::uint32_t seen = 0;
    if (!state_.compare_exchange_strong(seen, 1, std::memory_order_acquire,
                                        std::memory_order_relaxed))
        return false;
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
    return true;
}

void RecursiveLock::unlock() {
    if (--depth_ != 0) return;
    owner_.store(0, std::memory_order_relaxed);
    if (state_.exchange(0, std::memory_order_seq_cst) == 2) FutexWake(&state_, 1);
}

// Marks the lock as wanted (2) and sleeps until a holder gives it back; it is then taken still
// marked, since other threads may sleep on it too.
void RecursiveLock::WaitUntilFree(std::uint32_t seen) {
    if (seen != 2) seen = state_.exchange(2, std::memory_order_acquire);
    while (seen != 0) {
        FutexWait(&state_, 2);
        seen = state_.exchange(2, std::memory_order_acquire);
    }
}

}  // namespace platform
