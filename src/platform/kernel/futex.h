// Sleeping on a 32-bit word of this process until another thread changes it and wakes the
// sleepers (Linux futexes, private to the process): what the platform's own locks sleep on.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace platform {

// Sleeps while *word holds `expected` (returns at once when it does not), until woken; may also
// return for no reason, so the caller looks at the word again.
inline void FutexWait(std::atomic<std::uint32_t>* word, std::uint32_t expected) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected,
            nullptr, nullptr, 0);
}

// Wakes up to `count` threads asleep on the word.
inline void FutexWake(std::atomic<std::uint32_t>* word, int count) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr,
            nullptr, 0);
}

}  // namespace platform
