/*
 * Drives the Win32-style events, mutexes, critical sections and multi-object waits with real
 * threads on the real clock, checking what a wait returns, what it consumes and whom it leaves
 * asleep. Typically a test starts threads that block, pauses briefly so that they get there,
 * changes an object's state, then polls with Eventually or joins. Results come back through
 * atomics whose starting value (-1, 0 or WAIT_FAILED) means that the thread has not got that far.
 * The last tests cover the platform's own hooks: a pump that a waiting thread runs for queued
 * work, and a Waitable subclass that joins the same waits.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/win32.h"

namespace {

// Polls (real time, up to ten seconds) until cond() holds.
bool Eventually(const std::function<bool()>& cond) {
    // 2000 rounds of 5 ms make the ten seconds; time spent inside cond() comes on top.
    for (int i = 0; i < 2000; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A last look, so that a condition that came true during the final sleep still counts.
    return cond();
}

// Owns one handle and closes it at the end of the scope, skipping null. Threads that use the
// handle must be joined before that, which is why the tests join in their own bodies.
struct Handle {
    HANDLE h;
    explicit Handle(HANDLE value) : h(value) {}
    ~Handle() {
        if (h != nullptr) CloseHandle(h);
    }
    // Lets the object stand where the API takes a HANDLE, and fill HANDLE arrays; ownership stays
    // here.
    operator HANDLE() const { return h; }
};

// CreateEventA's second argument chooses manual reset (TRUE) or auto-reset (FALSE), the third the
// starting state. The tests differ mainly in these two flags.
TEST(Events, AutoResetReleasesExactlyOneOfTwoWaiters) {
    Handle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    std::atomic<int> woken{0};
    auto waiter = [&] {
        EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
        woken.fetch_add(1);
    };
    std::thread a(waiter), b(waiter);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let both block
    ASSERT_TRUE(SetEvent(event));
    ASSERT_TRUE(Eventually([&] { return woken.load() >= 1; }));
    // Gives a second waiter released by mistake the time to count itself; without the pause a
    // count of 1 might only mean that it was slow.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(woken.load(), 1);
    // The released waiter reset the event.
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // Frees the waiter still blocked; without this second set one of the joins would hang.
    ASSERT_TRUE(SetEvent(event));
    a.join();
    b.join();
    EXPECT_EQ(woken.load(), 2);
}

// The event starts set, so the first wait takes it like a free lock, the second finds it taken,
// and SetEvent is the unlock.
TEST(Events, InitiallySignalledAutoResetServesAsALock) {
    Handle event(CreateEventA(nullptr, FALSE, TRUE, nullptr));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    SetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
}

TEST(Events, ManualResetReleasesEveryWaiterAndStaysSet) {
    Handle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] {
            WaitForSingleObject(event, INFINITE);
            woken.fetch_add(1);
        });
    // No pause is needed before this: the event stays set, so a thread that reaches its wait late
    // passes as well.
    SetEvent(event);
    for (auto& t : threads) t.join();
    EXPECT_EQ(woken.load(), 3);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    ResetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
}

TEST(Waits, AnyReturnsTheLowestSignalledIndexAndTakesOnlyThatObject) {
    Handle a(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    Handle b(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    Handle c(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    HANDLE all[3] = {a, b, c};
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_TIMEOUT);
    // Set in the order c, b, so that index 1 in the answer shows the array order deciding, not the
    // order of setting. The next wait then gets index 2, which it can do only if the first one
    // left c alone.
    SetEvent(c);
    SetEvent(b);
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, INFINITE), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_TIMEOUT);

    // Woken from a block by the object set later.
    std::thread setter([&] {
        // Makes it likely that the main thread is already blocked when b is set; the expected
        // index is the same if it is not.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        SetEvent(b);
    });
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    setter.join();
}

TEST(Waits, AllWaitsForEveryObjectAndTakesThemTogether) {
    Handle a(CreateEventA(nullptr, FALSE, TRUE, nullptr));
    Handle b(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    HANDLE both[2] = {a, b};
    // a is set and b is not. If this failed attempt consumed a, the next wait-all would time out,
    // since only b is set in between.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
    // The failed wait-all took nothing.
    SetEvent(b);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
    // A wait-all refuses the same object named twice, although a zero time-out is given and
    // nothing could block.
    HANDLE twice[2] = {a, a};
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Voluntary context switches of the calling thread so far.
long ThreadSleeps() {
    // RUSAGE_THREAD counts for the calling thread alone, so the readings before and after a wait
    // must both be taken on the thread that waits. Their difference tells how often it went to
    // sleep in between.
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// A lock's event toggled by a busy thread must not keep waking threads that block on other
// events; those still wake when their own events are set, for any and for all.
TEST(Waits, TogglingAnEventLeavesThreadsBlockedOnOthersAsleep) {
    // busy plays the lock that is toggled. b is manual-reset because both waiters need it: the
    // any-wait must leave it set for the all-wait.
    Handle busy(CreateEventA(nullptr, FALSE, TRUE, nullptr));
    Handle a(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    Handle b(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // -1 stands for a wait that has not returned; a difference of two readings of a growing count
    // cannot be negative.
    std::atomic<long> anySleeps{-1}, allSleeps{-1};
    std::atomic<DWORD> anyResult{WAIT_FAILED}, allResult{WAIT_FAILED};
    std::thread anyWaiter([&] {
        HANDLE either[2] = {a, b};
        const long before = ThreadSleeps();
        anyResult = WaitForMultipleObjects(2, either, FALSE, INFINITE);
        // Stored after the result, so once the main thread sees a value of 0 or more, anyResult is
        // there to read.
        anySleeps = ThreadSleeps() - before;
    });
    std::thread allWaiter([&] {
        HANDLE both[2] = {a, b};
        const long before = ThreadSleeps();
        allResult = WaitForMultipleObjects(2, both, TRUE, INFINITE);
        allSleeps = ThreadSleeps() - before;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let both block
    // Each round takes and frees the event as a lock would. The occasional yield gives waiters
    // woken by mistake a chance to run and add to their counts.
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(WaitForSingleObject(busy, 0), WAIT_OBJECT_0);  // as a lock takes it
        ASSERT_TRUE(SetEvent(busy));
        if (i % 100 == 0) std::this_thread::yield();
    }
    // Shows only that neither wait returned; whether the waiters were disturbed is judged by the
    // counts at the end.
    EXPECT_EQ(anySleeps.load(), -1);
    EXPECT_EQ(allSleeps.load(), -1);
    ASSERT_TRUE(SetEvent(b));  // manual: satisfies the any-wait, half of the all-wait
    ASSERT_TRUE(Eventually([&] { return anySleeps.load() >= 0; }));
    EXPECT_EQ(anyResult.load(), WAIT_OBJECT_0 + 1);
    // Time for the all-wait to return wrongly on b alone before its -1 is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(allSleeps.load(), -1);
    // Completes the all-wait. The any-wait has already returned with b, so nobody else competes
    // for this auto-reset event.
    ASSERT_TRUE(SetEvent(a));
    anyWaiter.join();
    allWaiter.join();
    EXPECT_EQ(allResult.load(), WAIT_OBJECT_0);
    // A few switches are normal for blocking and for internal locks. A waiter roused by the
    // toggling would be expected to go far beyond 20 in 2000 rounds.
    EXPECT_LT(anySleeps.load(), 20);
    EXPECT_LT(allSleeps.load(), 20);
}

// Sound threads wait on their own events while other threads hand events back and forth and
// release mutexes: a wait on events alone, with or without time-out, is woken only by its own
// events, and still ends when one of them is set.
TEST(Waits, EventsSetForOthersAndMutexesReleasedLeaveEventWaitsAsleep) {
    // ping and pong are auto-reset, so each set lets exactly one wait through. quiet is
    // manual-reset, so a single set ends both the untimed and the timed wait.
    Handle ping(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    Handle pong(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    Handle quiet(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    Handle other(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    Handle mutex(CreateMutexA(nullptr, FALSE, nullptr));
    std::atomic<bool> stop{false};
    // stop is read after the wait returns, so ending this loop takes both the flag and one more
    // ping.
    std::thread echo([&] {
        while (WaitForSingleObject(ping, INFINITE) == WAIT_OBJECT_0 && !stop) SetEvent(pong);
    });
    std::atomic<long> untimedSleeps{-1}, timedSleeps{-1};
    std::atomic<DWORD> untimedResult{WAIT_FAILED}, timedResult{WAIT_FAILED};
    std::thread untimed([&] {
        const long before = ThreadSleeps();
        untimedResult = WaitForSingleObject(quiet, INFINITE);
        untimedSleeps = ThreadSleeps() - before;
    });
    std::thread timed([&] {
        // other is never set; it puts quiet at index 1, which is why the timed wait is expected to
        // answer WAIT_OBJECT_0 + 1.
        HANDLE either[2] = {other, quiet};
        const long before = ThreadSleeps();
        // The finite time-out is there to cover timed waits; a minute is long enough not to run
        // out during the exchange.
        timedResult = WaitForMultipleObjects(2, either, FALSE, 60000);
        timedSleeps = ThreadSleeps() - before;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let both block
    // Every round sets two events that the sleepers did not name and releases a mutex, 500 times
    // each.
    for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(SetEvent(ping));
        ASSERT_EQ(WaitForSingleObject(pong, INFINITE), WAIT_OBJECT_0);
        ASSERT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
        ASSERT_TRUE(ReleaseMutex(mutex));
    }
    EXPECT_EQ(untimedSleeps.load(), -1);
    EXPECT_EQ(timedSleeps.load(), -1);
    ASSERT_TRUE(SetEvent(quiet));
    untimed.join();
    timed.join();
    EXPECT_EQ(untimedResult.load(), WAIT_OBJECT_0);
    EXPECT_EQ(timedResult.load(), WAIT_OBJECT_0 + 1);
    EXPECT_LT(untimedSleeps.load(), 20);
    EXPECT_LT(timedSleeps.load(), 20);
    // The flag must come before the ping. Otherwise echo could wake, still read false, answer with
    // pong and block again, and the join would hang.
    stop = true;
    SetEvent(ping);
    echo.join();
}

TEST(Waits, ClosedOrUnknownHandleFailsWithError6InsteadOfHanging) {
    // Set and reset while open (so the change of state knows the handle), and named by a second
    // handle that stays open a while longer.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(SetEvent(event));
    ASSERT_TRUE(ResetEvent(event));
    // The twin keeps the event object alive after the first handle is closed, so the failures
    // below come from the handle value and not from the object being gone.
    HANDLE twin = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &twin, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    ASSERT_TRUE(SetEvent(twin));
    ASSERT_TRUE(CloseHandle(event));
    // A closed handle both blocking and polling, null, a value that no call here returned, and
    // INVALID_HANDLE_VALUE. The INFINITE cases would hang the test if the handle were not checked
    // before blocking.
    struct Case {
        HANDLE handle;
        DWORD timeout;
    } cases[] = {{event, INFINITE},
                 {event, 0},
                 {nullptr, INFINITE},
                 {reinterpret_cast<HANDLE>(0x12345678), 100},
                 {INVALID_HANDLE_VALUE, INFINITE}};
    for (const Case& c : cases) {
        // Cleared first, so that the error read below must come from this very call.
        SetLastError(0);
        EXPECT_EQ(WaitForSingleObject(c.handle, c.timeout), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    Handle good(CreateEventA(nullptr, TRUE, TRUE, nullptr));
    // good is set and stands first, so a wait that stopped at the first signalled object would
    // succeed. The bad handle at index 1 must fail the whole call.
    HANDLE mixed[2] = {good, event};
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, INFINITE), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Both functions have the same signature, so one loop checks them through a pointer.
    for (BOOL (*change)(HANDLE) : {&SetEvent, &ResetEvent}) {
        SetLastError(0);
        EXPECT_FALSE(change(event));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    // A handle of another kind of object is no event.
    Handle mutex(CreateMutexA(nullptr, FALSE, nullptr));
    SetLastError(0);
    EXPECT_FALSE(SetEvent(mutex));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Closing the first handle did no harm to the object: it can still be reset, set and waited
    // for through the twin.
    EXPECT_TRUE(ResetEvent(twin));
    EXPECT_TRUE(SetEvent(twin));
    EXPECT_EQ(WaitForSingleObject(twin, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(CloseHandle(twin));
    SetLastError(0);
    EXPECT_FALSE(SetEvent(twin));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Waits, AWaitOnNoObjectsOrTooManyFailsWithError87) {
    Handle event(CreateEventA(nullptr, TRUE, TRUE, nullptr));
    // One handle above the limit, all naming the same event. The event is set, so a call that was
    // wrongly accepted would return WAIT_OBJECT_0 and be noticed.
    std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, event.h);
    struct Case {
        DWORD count;
        const HANDLE* handles;
    } cases[] = {{0, many.data()}, {1, nullptr}, {MAXIMUM_WAIT_OBJECTS + 1, many.data()}};
    for (const Case& c : cases) {
        // For the oversized count the FALSE round is the telling one: with TRUE the repeated
        // handle alone would give the same error.
        for (BOOL all : {FALSE, TRUE}) {
            SCOPED_TRACE(testing::Message() << c.count << " objects, all " << all);
            SetLastError(0);
            EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, all, 0), WAIT_FAILED);
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        }
    }
    // As many as allowed: the wait is taken.
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0), WAIT_OBJECT_0);
}

TEST(Waits, TimedWaitTimesOutOnTheRealClock) {
    Handle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // The test measures elapsed real time, so it stops here if the platform reports a virtual
    // clock.
    ASSERT_FALSE(platform::ClockIsVirtual());
    DWORD before = timeGetTime();
    EXPECT_EQ(WaitForSingleObject(event, 30), WAIT_TIMEOUT);
    // Unsigned subtraction gives the right span even if the millisecond counter wraps in between.
    // There is no upper bound, as that would depend on the machine's load.
    EXPECT_GE(timeGetTime() - before, 30u);
}

TEST(Mutexes, OwnershipIsRecursiveAndOnlyTheOwnerReleases) {
    // TRUE makes the creating thread the owner at once, with a count of 1.
    Handle mutex(CreateMutexA(nullptr, TRUE, nullptr));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // count 2
    // Has to be another thread: a wait by the owner would succeed and raise the count.
    std::thread other([&] {
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
        SetLastError(0);
        EXPECT_FALSE(ReleaseMutex(mutex));
        EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    });
    other.join();
    // Brings the count from 2 to 1, so the next thread must still time out; the release after it
    // frees the mutex, and a third has nothing left to release.
    EXPECT_TRUE(ReleaseMutex(mutex));
    std::thread stillHeld([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT); });
    stillHeld.join();
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    std::thread free([&] {
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(mutex));
    });
    free.join();
}

TEST(Mutexes, AMutexLeftByAnEndedThreadIsAbandonedNotLostForever) {
    Handle mutex(CreateMutexA(nullptr, FALSE, nullptr));
    // The thread ends while it owns the mutex, with no release on purpose.
    std::thread owner([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); });
    owner.join();
    // WAIT_ABANDONED also hands over ownership, so a release is due as after a normal wait. The
    // state is reported once: the following wait gets plain WAIT_OBJECT_0.
    EXPECT_EQ(WaitForSingleObject(mutex, 1000), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
}

// As on Windows, a thread's mutexes are abandoned before its handle is signalled: whoever sees
// the thread ended finds them free at once. (The thread's end and its mutexes' are kept in two
// places; the order between them is what this checks, many times, since a wrong order shows
// only when the waiter runs before the ending thread finishes.)
DWORD TakeAndEnd(LPVOID mutex) {
    // The wait's result becomes the exit code, which tells the test whether this thread got the
    // mutex. It returns without releasing, so that each round leaves one to be abandoned.
    return WaitForSingleObject(static_cast<HANDLE>(mutex), 0);
}

TEST(Mutexes, AThreadsMutexesAreAbandonedBeforeItsHandleIsSignalled) {
    Handle mutex(CreateMutexA(nullptr, FALSE, nullptr));
    int stillOwned = 0;
    for (int round = 0; round < 300; ++round) {
        Handle thread(CreateThread(nullptr, 0, TakeAndEnd, mutex.h, 0, nullptr));
        ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
        DWORD code = 0;
        ASSERT_TRUE(GetExitCodeThread(thread, &code));
        // The main thread released the mutex at the end of the previous round, so the new thread
        // must have got it without waiting.
        ASSERT_NE(code, WAIT_TIMEOUT) << "round " << round;
        const DWORD after = WaitForSingleObject(mutex, 0);
        // A time-out means that the thread's handle was signalled while its mutex still had an
        // owner. The round is counted, and the endless wait then gets the mutex, so the release
        // below is valid in both branches.
        if (after == WAIT_TIMEOUT) {
            ++stillOwned;
            ASSERT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_ABANDONED);
        } else {
            EXPECT_EQ(after, WAIT_ABANDONED) << "round " << round;
        }
        ASSERT_TRUE(ReleaseMutex(mutex));
    }
    EXPECT_EQ(stillOwned, 0);
}

TEST(Mutexes, SameNameInOneProcessIsTheSameMutex) {
    // Unique per process: other runs of the tests may hold the same name at the same time.
    const std::string name = "kthreads-sync-test-" + std::to_string(GetCurrentProcessId());
    Handle first(CreateMutexA(nullptr, TRUE, name.c_str()));
    ASSERT_NE(first.h, nullptr);
    // Creation succeeds for new and known names alike; the last error tells them apart, so it is
    // read before another call can change it.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    Handle second(CreateMutexA(nullptr, TRUE, name.c_str()));
    ASSERT_NE(second.h, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // Not taken twice: one release through either handle frees it.
    EXPECT_TRUE(ReleaseMutex(second));
    // Had the second creation taken ownership again, the count would be 2 and this release would
    // succeed.
    EXPECT_FALSE(ReleaseMutex(first));
}

TEST(CriticalSections, RecursiveAndExclusive) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    EXPECT_EQ(section.RecursionCount, 2);
    EXPECT_EQ(section.OwningThread, GetCurrentThreadId());
    // Tried from another thread, since the owner's own attempt would succeed.
    std::thread other([&] { EXPECT_FALSE(TryEnterCriticalSection(&section)); });
    other.join();
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    EXPECT_EQ(section.OwningThread, 0u);

    // A plain long, with no atomic to help it: only the section keeps the increments apart. A lost
    // one would leave the sum below 4 * 10000 = 40000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                EnterCriticalSection(&section);
                ++counter;
                LeaveCriticalSection(&section);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 40000);
    DeleteCriticalSection(&section);
}

// The DeathTest ending makes GoogleTest run this suite ahead of the ordinary ones, because forking
// is more reliable before other threads have been started. The second argument must match what the
// dying process writes to stderr.
TEST(CriticalSectionsDeathTest, UseWithoutInitialisingStopsWithAMessage) {
    CRITICAL_SECTION section{};
    EXPECT_DEATH(EnterCriticalSection(&section), "InitializeCriticalSection");
}

TEST(BlockingWaitPump, ABlockedThreadRunsWorkQueuedForIt) {
    std::mutex queueLock;
    std::deque<std::function<void()>> queue;
    Handle quit(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    std::atomic<DWORD> workerId{0};
    std::atomic<DWORD> ranOn{0};
    std::thread worker([&] {
        workerId = GetCurrentThreadId();
        // Set on the worker itself, as the pump belongs to the calling thread. It swaps the queue
        // out under the lock and runs the jobs with the lock free, so a job may queue more work
        // without deadlock.
        platform::SetBlockingWaitPump([&] {
            std::deque<std::function<void()>> work;
            {
                std::lock_guard<std::mutex> guard(queueLock);
                work.swap(queue);
            }
            for (auto& job : work) job();
        });
        EXPECT_EQ(WaitForSingleObject(quit, INFINITE), WAIT_OBJECT_0);
        platform::SetBlockingWaitPump(nullptr);
    });
    // The id is stored before the pump is set, so the worker may not be blocked yet. That does no
    // harm: a job queued early stays in the deque until a run of the pump takes it.
    ASSERT_TRUE(Eventually([&] { return workerId.load() != 0; }));
    {
        std::lock_guard<std::mutex> guard(queueLock);
        queue.push_back([&] { ranOn = GetCurrentThreadId(); });
    }
    // Pushing to the deque is nothing that a wait can see; this call makes the blocked worker look
    // again and run its pump.
    platform::NotifyWaitStateChanged();
    EXPECT_TRUE(Eventually([&] { return ranOn.load() != 0; }));
    EXPECT_EQ(ranOn.load(), workerId.load());
    SetEvent(quit);
    worker.join();
}

// Each wait runs the pump the thread has then: one that replaces itself runs no more, one that
// does not stays for the next waits.
TEST(BlockingWaitPump, StaysUntilReplacedEvenByItself) {
    // Never set, so each wait of 0 ms times out after giving the pump its one run.
    Handle never(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    int first = 0, second = 0;
    // Replaces itself while it is running. The new pump is first used by the next wait, so after
    // one wait first is 1 and second still 0.
    platform::SetBlockingWaitPump([&] {
        ++first;
        platform::SetBlockingWaitPump([&] { ++second; });
    });
    EXPECT_EQ(WaitForSingleObject(never, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WaitForSingleObject(never, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 3);
    // The pump refers to locals of this test and would otherwise stay on the main thread for the
    // tests that follow.
    platform::SetBlockingWaitPump(nullptr);
    EXPECT_EQ(WaitForSingleObject(never, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(second, 3);
}

TEST(BlockingWaitPump, NotRunWhileWaitingToEnterACriticalSection) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    std::mutex queueLock;
    std::deque<std::function<void()>> queue;
    Handle quit(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // 1 means that the worker is about to enter the section, 2 that it is inside. The job copies
    // this value into ranAtStage, where 0 means that it has not run.
    std::atomic<int> stage{0};
    std::atomic<int> ranAtStage{0};
    EnterCriticalSection(&section);
    std::thread worker([&] {
        platform::SetBlockingWaitPump([&] {
            std::deque<std::function<void()>> work;
            {
                std::lock_guard<std::mutex> guard(queueLock);
                work.swap(queue);
            }
            for (auto& job : work) job();
        });
        stage = 1;
        EnterCriticalSection(&section);
        stage = 2;
        LeaveCriticalSection(&section);
        WaitForSingleObject(quit, INFINITE);
        platform::SetBlockingWaitPump(nullptr);
    });
    ASSERT_TRUE(Eventually([&] { return stage.load() == 1; }));
    // Stage 1 is stored just before the call to enter, so allow a moment for the worker to block
    // there.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    {
        std::lock_guard<std::mutex> guard(queueLock);
        queue.push_back([&] { ranAtStage = stage.load(); });
    }
    platform::NotifyWaitStateChanged();
    // Time for a wrong run to show itself: a job run while the worker waits for the section would
    // store 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(ranAtStage.load(), 0);
    // The worker can now enter, set stage 2 and go on to wait for quit. That wait runs the pump,
    // so the job must record 2.
    LeaveCriticalSection(&section);
    EXPECT_TRUE(Eventually([&] { return ranAtStage.load() != 0; }));
    EXPECT_EQ(ranAtStage.load(), 2);
    SetEvent(quit);
    worker.join();
    DeleteCriticalSection(&section);
}

// Another object type waited on through the documented hook.
class Counter : public platform::Waitable {
public:
    bool IsSignalled(DWORD) const override { return count > 0; }
    // Takes one unit, so a count of 2 satisfies two waits. With false returned, the waits below
    // report plain WAIT_OBJECT_0.
    bool Consume(DWORD) override {
        --count;
        return false;
    }
    int count = 0;
};

TEST(Waits, OtherObjectTypesJoinThroughWaitable) {
    auto counter = std::make_shared<Counter>();
    Handle handle(platform::RegisterHandle(counter));
    EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_TIMEOUT);
    // The count is changed inside ChangeWaitState so that a thread already blocked on the object
    // notices it. Of the two units, one goes to the wait by handle and the other to the first
    // direct wait; the last wait finds none.
    std::thread producer([&] { platform::ChangeWaitState([&] { counter->count = 2; }); });
    EXPECT_EQ(WaitForSingleObject(handle, INFINITE), WAIT_OBJECT_0);
    producer.join();
    std::shared_ptr<platform::Waitable> direct[1] = {counter};
    EXPECT_EQ(platform::WaitForWaitables(direct, 1, false, 0), WAIT_OBJECT_0);
    EXPECT_EQ(platform::WaitForWaitables(direct, 1, false, 0), WAIT_TIMEOUT);
}

}  // namespace
