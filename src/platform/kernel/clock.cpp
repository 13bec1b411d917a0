/*
 * Answers time queries from CLOCK_MONOTONIC or from a microsecond counter that moves only when
 * told to. Changes of mode or driver are made under the wait lock and announced with
 * NotifyWaitStateChanged once it is released, while readers use the atomics without it. An advance
 * by the driver, or by any thread when there is no driver, goes through ClockStepTo; another
 * thread's advance sets the counter directly.
 */
#include "platform/kernel/clock.h"

#include <time.h>

#include <atomic>
#include <mutex>

#include "platform/kernel/clock_internal.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"

namespace platform {
namespace {

std::atomic<bool> g_virtual{false};
// Written under the wait lock (so a waiter cannot miss a move), read without it.
std::atomic<std::uint64_t> g_virtualUs{0};
// GetCurrentThreadId of the driver, 0 when the virtual clock has none.
std::atomic<DWORD> g_driver{0};

// Built on a thread when it becomes the driver: a driver thread that ends leaves the clock
// without a driver, rather than with one that will never move time again.
struct DriverGuard {
    bool armed = false;
    ~DriverGuard() {
        // armed is never reset, so this also runs on a thread that has lost the role;
        // ClockSetDriverThread(false) then leaves g_driver alone.
        if (armed) ClockSetDriverThread(false);
    }
};
thread_local DriverGuard t_driverGuard;

std::uint64_t RealNowUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole microseconds: 2 s and 1,500,999 ns give 2,001,500.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace

std::uint64_t ClockNowUs() {
    return g_virtual.load(std::memory_order_acquire) ? g_virtualUs.load(std::memory_order_acquire)
                                                     : RealNowUs();
}

std::uint64_t ClockNowMs() {
    return ClockNowUs() / 1000u;
}

bool ClockIsVirtual() {
    return g_virtual.load(std::memory_order_acquire);
}

void ClockUseVirtual(std::uint64_t startMs) {
    DWORD self = GetCurrentThreadId();
    t_driverGuard.armed = true;
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        g_virtualUs.store(startMs * 1000u, std::memory_order_release);
        g_driver.store(self);
        // Stored last with release, so a reader without the lock that sees this store also sees
        // the start time.
        g_virtual.store(true, std::memory_order_release);
    }
    NotifyWaitStateChanged();
}

void ClockUseReal() {
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        g_virtual.store(false, std::memory_order_release);
        g_driver.store(0);
    }
    NotifyWaitStateChanged();
}

void ClockAdvanceMs(std::uint64_t ms) {
    if (!ClockIsVirtual()) return;
    if (ClockIsDriverThread()) {
        detail::ClockStepTo(g_virtualUs.load() + ms * 1000u);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        // Read under the lock, so two such threads advancing 10 ms each move the clock 20 ms in
        // total.
        detail::ClockAdvanceToUsLocked(g_virtualUs.load() + ms * 1000u);
    }
    NotifyWaitStateChanged();
}

void ClockAdvanceTo(std::uint64_t ms) {
    if (!ClockIsVirtual()) return;
    if (ClockIsDriverThread()) {
        detail::ClockStepTo(ms * 1000u);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        detail::ClockAdvanceToUsLocked(ms * 1000u);
    }
    NotifyWaitStateChanged();
}

void ClockSetDriverThread(bool drive) {
    DWORD self = GetCurrentThreadId();
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        if (drive) {
            t_driverGuard.armed = true;
            g_driver.store(self);
        } else if (g_driver.load() == self) {
            g_driver.store(0);
        }
    }
    NotifyWaitStateChanged();
}

bool ClockIsDriverThread() {
    DWORD driver = g_driver.load();
    return driver == 0 || driver == GetCurrentThreadId();
}

namespace detail {

void ClockAdvanceToUsLocked(std::uint64_t us) {
    // Tested again under the lock, because ClockUseReal may have run since the caller's own test.
    if (!g_virtual.load(std::memory_order_acquire)) return;
    if (us > g_virtualUs.load()) g_virtualUs.store(us, std::memory_order_release);
}

bool ClockHasDriver() {
    return g_driver.load() != 0;
}

}  // namespace detail
}  // namespace platform
