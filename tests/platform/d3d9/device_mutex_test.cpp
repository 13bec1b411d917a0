// The device lock of either kind (the biased lock, or std::recursive_mutex for the benchmark that
// compares the two): the kind is fixed when the lock is made, it is recursive, Run returns its
// function's result, and the device's thread and another one never hold it together.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "platform/d3d9/device_mutex.h"

namespace {

using platform::d3d9::DeviceMutex;
using platform::d3d9::UseStandardDeviceLock;

TEST(DeviceMutex, EitherKindIsRecursiveAndKeepsTwoThreadsApart) {
    for (bool standard : {false, true}) {
        UseStandardDeviceLock(standard);
        DeviceMutex lock;                  // made on this thread, as a device is
        UseStandardDeviceLock(!standard);  // a lock keeps the kind it was made with
        {
            std::lock_guard<DeviceMutex> outer(lock);
            std::lock_guard<DeviceMutex> inner(lock);
            EXPECT_EQ(lock.Run([] { return 7; }), 7) << standard;
        }
        constexpr int kRounds = 20000;
        int count = 0;  // plain: only the lock keeps the increments apart
        auto work = [&] {
            for (int i = 0; i < kRounds; ++i) {
                if (i % 2 == 0) {
                    std::lock_guard<DeviceMutex> guard(lock);
                    count = count + 1;
                } else {
                    lock.Run([&count] { count = count + 1; });
                }
            }
        };
        std::thread other(work);
        work();
        other.join();
        EXPECT_EQ(count, 2 * kRounds) << standard;
    }
    UseStandardDeviceLock(false);
}

}  // namespace
