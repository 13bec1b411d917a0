/*
 * Checks that a RecursiveLock counts how often its holder took it and lets other threads in after
 * the last release only. One test probes it from short-lived threads, one lets a thread sleep on
 * it, and one has several threads compete for it around shared data.
 */
#include "platform/kernel/recursive_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using platform::RecursiveLock;

TEST(RecursiveLock, TheHolderTakesItAgainAndOthersWaitForTheLastRelease) {
    RecursiveLock lock;
    lock.lock();
    EXPECT_TRUE(lock.try_lock());
    lock.lock();
    EXPECT_TRUE(lock.HeldByCaller());
    // The attempt needs a thread of its own, because try_lock by the holder succeeds. The join
    // makes the result ready to read when the lambda returns.
    auto othersTry = [&] {
        bool took = false;
        std::thread([&] {
            took = lock.try_lock();
            if (took) lock.unlock();
        }).join();
        return took;
    };
    EXPECT_FALSE(othersTry());
    // The lock was taken three times, so these two releases leave it held once.
    lock.unlock();
    lock.unlock();
    EXPECT_FALSE(othersTry()) << "still held once";
    EXPECT_TRUE(lock.HeldByCaller());
    lock.unlock();
    EXPECT_FALSE(lock.HeldByCaller());
    EXPECT_TRUE(othersTry());
}

TEST(RecursiveLock, AThreadAsleepOnItIsWokenByTheLastRelease) {
    RecursiveLock lock;
    lock.lock();
    lock.lock();
    std::atomic<bool> took{false};
    std::thread waiter([&] {
        lock.lock();
        took = true;
        lock.unlock();
    });
    // Gives the waiter time to block. If it is slow to start, the checks still hold but prove
    // less.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(took);
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(took) << "taken while still held once";
    lock.unlock();
    waiter.join();
    EXPECT_TRUE(took);
}

// Threads taking it nested (and by try_lock) around a plain counter: no increment is lost, and
// no thread ever finds another inside.
TEST(RecursiveLock, KeepsThreadsOutOfEachOther) {
    RecursiveLock lock;
    long counter = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    constexpr int kThreads = 4, kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Thread 0 spins on try_lock in even rounds, so both ways of taking the lock
                // compete with each other.
                if (t == 0 && i % 2 == 0) {
                    while (!lock.try_lock()) std::this_thread::yield();
                } else {
                    lock.lock();
                }
                // fetch_add returns the count before the addition, so anything but 0 means another
                // thread is inside.
                if (inside.fetch_add(1) != 0) overlapped = true;
                {
                    // The inner release must not let others in, as inside is still raised until
                    // the outer one.
                    std::lock_guard<RecursiveLock> again(lock);
                    ++counter;
                }
                inside.fetch_sub(1);
                lock.unlock();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(overlapped);
    // Four threads of 20000 rounds must give exactly 80000; a lost update would leave less.
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
}

}  // namespace
