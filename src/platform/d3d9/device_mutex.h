// The device lock, taken by every call of the device and its objects: the lock biased towards
// the thread that made the device (platform/kernel/biased_lock.h), or, for a benchmark that
// compares the two in one run, the standard recursive mutex.
#pragma once

#include <memory>
#include <mutex>

#include "platform/kernel/biased_lock.h"

namespace platform::d3d9 {

class DeviceMutex {
public:
    DeviceMutex();
    DeviceMutex(const DeviceMutex&) = delete;
    DeviceMutex& operator=(const DeviceMutex&) = delete;

    void lock() {
        if (standard_) return standard_->lock();
        biased_.lock();
    }
    void unlock() {
        if (standard_) return standard_->unlock();
        biased_.unlock();
    }
    // Runs f() holding the lock (see BiasedLock::Run).
    template <typename F>
    auto Run(F f) -> decltype(f()) {
        if (standard_) {
            std::lock_guard<std::recursive_mutex> guard(*standard_);
            return f();
        }
        return biased_.Run(f);
    }

private:
    platform::BiasedLock biased_;
    const std::unique_ptr<std::recursive_mutex> standard_;  // null: the biased lock
};

// Benchmarks: devices made from now on lock with std::recursive_mutex (true) or with the biased
// lock (false, the default). Process-wide.
void UseStandardDeviceLock(bool standard);

}  // namespace platform::d3d9
