#include "platform/kernel/biased_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using platform::BiasedLock;

// Each test runs the lock both ways: with membarrier where the kernel has it, and with full
// fences on both sides, as on a kernel without it.
const char* Barrier(bool fencesOnly) {
    return fencesOnly ? "fences only" : "membarrier where there is one";
}

// One thread holds it nested; the other finds it held until the last release. Both ways round:
// the thread that made the lock (its fast path) and any other (the inner lock).
TEST(BiasedLock, WhoeverHoldsItTheOtherWaitsForTheLastRelease) {
    for (const bool fencesOnly : {false, true})
        for (const bool ownerHolds : {true, false}) {
            SCOPED_TRACE(Barrier(fencesOnly));
            SCOPED_TRACE(ownerHolds ? "the owner holds it" : "another thread holds it");
            BiasedLock lock(fencesOnly);  // the test's thread is the owner
            std::atomic<int> step{0};
            std::atomic<bool> took{false};
            auto hold = [&] {
                lock.lock();
                lock.lock();
                step = 1;
                while (step != 2) std::this_thread::yield();
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                EXPECT_FALSE(took) << "taken while still held once";
                lock.unlock();
            };
            auto take = [&] {
                while (step != 1) std::this_thread::yield();
                step = 2;
                lock.lock();
                took = true;
                lock.unlock();
            };
            std::thread other(ownerHolds ? std::function<void()>(take)
                                         : std::function<void()>(hold));
            if (ownerHolds) {
                hold();
            } else {
                take();
            }
            other.join();
            EXPECT_TRUE(took);
            // Either way the lock is free for both afterwards.
            std::thread([&] { std::lock_guard<BiasedLock> again(lock); }).join();
            std::lock_guard<BiasedLock> last(lock);
        }
}

// The owner and other threads take it nested around a plain counter, the owner many times
// between the others' takes and while they wait: no increment is lost, and no thread ever finds
// another inside. Every other round goes through Run, whose inline way in the owner takes, and
// backs out of when it finds another thread in.
TEST(BiasedLock, KeepsTheOwnerAndOtherThreadsOutOfEachOther) {
    for (const bool fencesOnly : {false, true}) {
        SCOPED_TRACE(Barrier(fencesOnly));
        BiasedLock lock(fencesOnly);
        long counter = 0;
        std::atomic<int> inside{0};
        std::atomic<bool> overlapped{false};
        constexpr int kOthers = 3, kOtherRounds = 3000, kOwnerRounds = 200000;
        auto count = [&] {
            if (inside.fetch_add(1) != 0) overlapped = true;
            // Inside long enough for a thread coming in (its barrier is a system call) to find
            // the holder inside.
            for (std::atomic<int> spin = 0; spin.load(std::memory_order_relaxed) < 100;
                 spin.fetch_add(1, std::memory_order_relaxed)) {
            }
            {
                std::lock_guard<BiasedLock> again(lock);
                ++counter;
            }
            inside.fetch_sub(1);
        };
        // Each thread alternates the two ways by its own count of rounds.
        auto round = [&](int turn) {
            if (turn % 2 == 0) {
                std::lock_guard<BiasedLock> outer(lock);
                count();
            } else {
                EXPECT_EQ(lock.Run([&] {
                    count();
                    return 7;
                }),
                          7);
            }
        };
        std::vector<std::thread> others;
        for (int t = 0; t < kOthers; ++t)
            others.emplace_back([&] {
                for (int i = 0; i < kOtherRounds; ++i) round(i);
            });
        for (int i = 0; i < kOwnerRounds; ++i) round(i);
        for (auto& thread : others) thread.join();
        EXPECT_FALSE(overlapped);
        EXPECT_EQ(counter, static_cast<long>(kOthers) * kOtherRounds + kOwnerRounds);
    }
}

// Run returns what its function returns: taken by the owner from outside the lock (its inline
// way), nested in it, and by another thread, which waits while the owner holds it.
TEST(BiasedLock, RunHoldsItAroundTheFunctionAndReturnsItsResult) {
    BiasedLock lock;
    EXPECT_EQ(lock.Run([] { return 3; }), 3);
    std::atomic<bool> entered{false};
    std::thread other;
    {
        std::lock_guard<BiasedLock> outer(lock);
        EXPECT_EQ(lock.Run([] { return 4; }), 4);
        other = std::thread([&] { EXPECT_EQ(lock.Run([&] { return entered = true; }), true); });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(entered) << "another thread ran while the owner held it";
    }
    other.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(lock.Run([] { return 5; }), 5);
}

}  // namespace
