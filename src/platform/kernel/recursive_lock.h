// A recursive lock for the platform's own objects (the graphics device and its resources,
// critical sections): taking it free costs one atomic exchange and giving it back one more; the
// thread that holds it takes it again with no atomic operation at all. A thread that finds it
// held sleeps on a futex until it is given back.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

class RecursiveLock {
public:
    RecursiveLock() = default;
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    void lock();
    bool try_lock();
    // Only by the thread that holds it. Giving it back for the last time is a sequentially
    // consistent exchange: what the thread reads after it cannot be read before it.
    void unlock();

    bool HeldByCaller() const { return owner_.load(std::memory_order_relaxed) == CallerKey(); }

    // A key of the calling thread that no other living thread has, never 0: its thread pointer
    // (the address of its own control block), one load. Unlike the address of a thread-local
    // variable, it is the same in every module and, in code built position-independent, costs
    // no call to find: a lock's fast path then keeps its values in scratch registers.
    static std::uintptr_t CallerKey() {
        return reinterpret_cast<std::uintptr_t>(__builtin_thread_pointer());
    }

private:
    void WaitUntilFree(std::uint32_t seen);

    // 0 free, 1 held, 2 held and a thread may be asleep waiting for it.
    std::atomic<std::uint32_t> state_{0};
    // The holder's key, 0 when free. Only the holder writes its own key here, so a thread that
    // reads its own key is the holder.
    std::atomic<std::uintptr_t> owner_{0};
    std::uint32_t depth_ = 0;  // the holder's alone
};

}  // namespace platform
