// A recursive lock biased towards one thread, the one that made it (the thread that does nearly
// all the taking: the one that drives the device). That thread takes it and gives it back with
// plain loads and stores, no atomic read-modify-write and no fence. Any other thread first takes
// an inner lock, announces itself, has every running thread of the process pass a full memory
// barrier (membarrier), so that the owner's next take sees it, and sleeps until the owner is
// out. Where the kernel lacks that barrier, both sides use a full fence instead.
//
// A thread waiting for it sleeps on a futex, which the kernel's waits do not see (the virtual
// clock does not count that thread idle): hold it only over work that does not wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <type_traits>

#include "platform/kernel/recursive_lock.h"

namespace platform {

class BiasedLock {
public:
    // Biased towards the calling thread. `fencesOnly` takes the full fence on both sides even
    // where the kernel has membarrier (as a kernel without it does).
    explicit BiasedLock(bool fencesOnly = false);
    BiasedLock(const BiasedLock&) = delete;
    BiasedLock& operator=(const BiasedLock&) = delete;

    void lock() {
        if (RecursiveLock::CallerKey() != owner_) return LockOther();
        if (ownerDepth_++ != 0) return;
        ownerIn_.store(1, std::memory_order_relaxed);
        OwnerFence();
        // Acquire: what another thread wrote before giving the lock back is seen.
        if (othersIn_.load(std::memory_order_acquire) != 0) OwnerWaitsForOthers();
    }

    void unlock() {
        if (RecursiveLock::CallerKey() != owner_) return UnlockOther();
        if (--ownerDepth_ != 0) return;
        if (ownerViaInner_) return OwnerLeavesInner();
        ownerIn_.store(0, std::memory_order_release);
        OwnerFence();
        if (othersIn_.load(std::memory_order_relaxed) != 0) WakeWaiter();
    }

    // Runs f() holding the lock and returns what it returns; f must not throw. The owner's way in
    // and out when it does not hold the lock already is inline and calls nothing unless another
    // thread is in; every other way goes through lock() and unlock(). A small f() taken by value
    // (a lambda capturing a few values, not references) then needs no memory and no registers
    // saved: the device's state calls are made hundreds of times a frame.
    template <typename F>
    auto Run(F f) -> decltype(f()) {
        if (RecursiveLock::CallerKey() != owner_ || ownerDepth_ != 0) return RunLocked(f);
        ownerDepth_ = 1;
        ownerIn_.store(1, std::memory_order_relaxed);
        OwnerFence();
        if (othersIn_.load(std::memory_order_acquire) != 0) return BackOutAndRunLocked(f);
        if constexpr (std::is_void_v<decltype(f())>) {
            f();
            if (OwnerLeaves()) WakeWaiter();
        } else {
            auto result = f();
            if (OwnerLeaves()) return WakeWaiterReturning(result);
            return result;
        }
    }

private:
    template <typename F>
    [[gnu::noinline, gnu::cold]] auto RunLocked(F f) -> decltype(f()) {
        std::lock_guard<BiasedLock> guard(*this);
        return f();
    }
    // The owner announced itself and found another thread in: it withdraws, waking that thread,
    // and queues.
    template <typename F>
    [[gnu::noinline, gnu::cold]] auto BackOutAndRunLocked(F f) -> decltype(f()) {
        OwnerBacksOut();
        return RunLocked(f);
    }
    // The owner leaves from depth 1, not through the inner lock: true when a thread waits.
    bool OwnerLeaves() {
        ownerDepth_ = 0;
        ownerIn_.store(0, std::memory_order_release);
        OwnerFence();
        return othersIn_.load(std::memory_order_relaxed) != 0;
    }
    template <typename R>
    [[gnu::noinline, gnu::cold]] R WakeWaiterReturning(R result) {
        WakeWaiter();
        return result;
    }
    void OwnerBacksOut();
    void OwnerFence() const {
        if (asymmetric_) {
            std::atomic_signal_fence(std::memory_order_seq_cst);
        } else {
            std::atomic_thread_fence(std::memory_order_seq_cst);
        }
    }
    void LockOther();
    void UnlockOther();
    void OwnerWaitsForOthers();
    void OwnerLeavesInner();
    void WakeWaiter();

    const std::uintptr_t owner_;  // the owner's RecursiveLock::CallerKey
    const bool asymmetric_;       // membarrier is available
    // The owner is inside (or taking the lock): a futex word another thread sleeps on.
    std::atomic<std::uint32_t> ownerIn_{0};
    // Another thread holds the lock or waits for the owner to leave.
    std::atomic<std::uint32_t> othersIn_{0};
    std::uint32_t ownerDepth_ = 0;  // the owner's alone
    bool ownerViaInner_ = false;    // the owner found others in and took the inner lock
    // Taken by every thread but the owner (and by the owner when it found others in).
    RecursiveLock inner_;
    std::uint32_t innerDepth_ = 0;  // the inner lock's holder's alone
};

}  // namespace platform
