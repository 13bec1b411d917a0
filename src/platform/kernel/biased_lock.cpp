#include "platform/kernel/biased_lock.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

#include "platform/kernel/futex.h"

namespace platform {
namespace {

long Membarrier(int command) {
    return syscall(SYS_membarrier, command, 0, 0);
}

// Whether every thread of the process can be made to pass a full barrier; registers the process
// for it once.
bool AsymmetricBarrierAvailable() {
    static const bool available = [] {
        const long commands = Membarrier(MEMBARRIER_CMD_QUERY);
        return commands > 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
               Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    }();
    return available;
}

}  // namespace

BiasedLock::BiasedLock(bool fencesOnly)
    : owner_(RecursiveLock::CallerKey()),
      asymmetric_(!fencesOnly && AsymmetricBarrierAvailable()) {}

void BiasedLock::LockOther() {
    inner_.lock();
    if (innerDepth_++ != 0) return;
    othersIn_.store(1, std::memory_order_relaxed);
    // After the barrier the owner either is seen inside, or sees othersIn_ on its next take.
    if (asymmetric_) {
        Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
    } else {
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
    for (;;) {
        const std::uint32_t in = ownerIn_.load(std::memory_order_acquire);
        if (in == 0) return;
        FutexWait(&ownerIn_, in);
    }
}

void BiasedLock::UnlockOther() {
    if (--innerDepth_ == 0) othersIn_.store(0, std::memory_order_release);
    inner_.unlock();
}

void BiasedLock::OwnerWaitsForOthers() {
    // Backs out, lets the waiting thread in, and queues on the inner lock behind it.
    ownerIn_.store(0, std::memory_order_release);
    WakeWaiter();
    inner_.lock();
    ++innerDepth_;
    ownerViaInner_ = true;
}

void BiasedLock::OwnerBacksOut() {
    ownerDepth_ = 0;
    ownerIn_.store(0, std::memory_order_release);
    WakeWaiter();
}

void BiasedLock::OwnerLeavesInner() {
    ownerViaInner_ = false;
    --innerDepth_;
    inner_.unlock();
}

void BiasedLock::WakeWaiter() {
    FutexWake(&ownerIn_, INT_MAX);
}

}  // namespace platform
