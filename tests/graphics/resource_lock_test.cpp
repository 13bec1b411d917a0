// The recursive per-object lock under contention: one owner at a time, re-entry on the owning
// thread, and every thread that found it held woken once it is free.
#include "graphics/resource_lock.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace {

CResourceLockFamily g_family;

// Waits until `done` holds, up to a minute: a lost wake-up leaves a thread asleep for ever, and
// the program then fails clearly instead of hanging.
void WaitOrFail(const std::function<bool()>& done, const char* what) {
    if (!kqtest::WaitUntil(done, std::chrono::seconds(60))) {
        std::fprintf(stderr, "%s\n", what);
        std::_Exit(1);
    }
}

TEST(ResourceLock, OneOwnerAtATimeAndEveryWaiterGetsItInTheEnd) {
    CResourceLockState state;
    ASSERT_TRUE(CreateResourceLockEvent(&g_family, &state));
    constexpr int kThreads = 4;
    constexpr int kRounds = 3000;
    std::atomic<int> inside{0}, overlaps{0}, finished{0};
    long total = 0;  // written only under the lock
    auto worker = [&] {
        for (int i = 0; i < kRounds; ++i) {
            CResourceAutoLock outer(&g_family, &state);
            CResourceAutoLock inner(&g_family, &state);  // the owner takes it again
            if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
            ++total;
            if (i % 64 == 0) std::this_thread::yield();  // let others find it held
            inside.fetch_sub(1);
        }
        finished.fetch_add(1);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker);
    WaitOrFail([&] { return finished.load() == kThreads; },
               "a thread waiting for the lock was never woken");
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(total, static_cast<long>(kThreads) * kRounds);
    EXPECT_EQ(state.depth, 0u);
    EXPECT_EQ(state.owner, 0xFFFFFFFFu);
    EXPECT_EQ(state.waiters, 0u);
    CloseResourceLockEvent(&g_family, &state);
}

TEST(ResourceLock, AHeldLockReleasesItsWaiterWhenLeftAtTheOuterLevel) {
    CResourceLockState state;
    ASSERT_TRUE(CreateResourceLockEvent(&g_family, &state));
    std::atomic<int> phase{0};
    std::thread other;
    {
        CResourceAutoLock outer(&g_family, &state);
        other = std::thread([&] {
            phase = 1;
            CResourceAutoLock taken(&g_family, &state);
            phase = 2;
        });
        while (phase.load() == 0) std::this_thread::yield();
        { CResourceAutoLock inner(&g_family, &state); }  // the inner release keeps the lock
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(phase.load(), 1);
    }
    other.join();
    EXPECT_EQ(phase.load(), 2);
    CloseResourceLockEvent(&g_family, &state);
}

// A thread waiting for an object's lock when the object goes away goes on without it, and leaves
// the section of the lock fields free for every other object.
TEST(ResourceLock, AThreadWaitingWhenTheObjectGoesAwayGoesOnWithoutIt) {
    CResourceLockState state;
    ASSERT_TRUE(CreateResourceLockEvent(&g_family, &state));
    std::atomic<bool> waiting{false}, through{false};
    std::thread other;
    {
        CResourceAutoLock held(&g_family, &state);
        other = std::thread([&] {
            waiting = true;
            CResourceAutoLock waited(&g_family, &state);
            through = true;
        });
        while (!waiting.load()) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(through.load());
        CloseResourceLockEvent(&g_family, &state);
    }
    WaitOrFail([&] { return through.load(); },
               "the waiting thread was not let go when the object went away");
    other.join();
    CResourceLockState next;
    ASSERT_TRUE(CreateResourceLockEvent(&g_family, &next));
    std::atomic<bool> taken{false};
    std::thread taker([&] {
        CResourceAutoLock lock(&g_family, &next);
        taken = true;
    });
    WaitOrFail([&] { return taken.load(); }, "the lock fields' section was left taken");
    taker.join();
    CloseResourceLockEvent(&g_family, &next);
}

}  // namespace
