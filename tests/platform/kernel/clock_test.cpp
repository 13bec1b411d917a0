#include <gtest/gtest.h>

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/win32.h"

namespace {

class VirtualClock : public ::testing::Test {
protected:
    void SetUp() override { platform::ClockUseVirtual(1000000); }
    void TearDown() override { platform::ClockUseReal(); }
};

TEST_F(VirtualClock, SleepReturnsAtOnceAndAdvancesTime) {
    const auto realStart = std::chrono::steady_clock::now();
    const DWORD before = timeGetTime();
    Sleep(5000);
    EXPECT_EQ(timeGetTime() - before, 5000u);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(2));
    LARGE_INTEGER frequency, count;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&count);
    EXPECT_EQ(count.QuadPart, static_cast<LONGLONG>(1005000) * frequency.QuadPart / 1000);
    EXPECT_EQ(GetTickCount(), 1005000u);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
}

TEST_F(VirtualClock, TimeGetTimeWrapsPast32Bits) {
    platform::ClockUseVirtual(0xFFFFFFFFull - 9);
    const DWORD before = timeGetTime();
    EXPECT_EQ(before, 0xFFFFFFF6u);
    Sleep(20);
    EXPECT_EQ(timeGetTime(), 10u);
    EXPECT_EQ(timeGetTime() - before, 20u);  // unsigned difference stays right
    EXPECT_EQ(platform::ClockNowMs(), 0x100000000ull + 10);
}

TEST_F(VirtualClock, DriverTimedWaitJumpsToItsDeadlinePollsDoNot) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_EQ(platform::ClockNowMs(), 1000000u);
    EXPECT_EQ(WaitForSingleObject(event, 250), WAIT_TIMEOUT);
    EXPECT_EQ(platform::ClockNowMs(), 1000250u);
    SetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 250), WAIT_OBJECT_0);
    EXPECT_EQ(platform::ClockNowMs(), 1000250u);
    // Never backwards.
    platform::ClockAdvanceTo(5);
    EXPECT_EQ(platform::ClockNowMs(), 1000250u);
    CloseHandle(event);
}

std::atomic<std::uint64_t> g_t0{0}, g_t1{0}, g_t2{0};
std::atomic<bool> g_woke{false};
HANDLE g_started = nullptr;

DWORD SleepTwice(LPVOID) {
    g_t0 = platform::ClockNowMs();
    Sleep(30);
    g_t1 = platform::ClockNowMs();
    Sleep(70);
    g_t2 = platform::ClockNowMs();
    return 0;
}

TEST_F(VirtualClock, DriverBlockedWithoutTimeOutLetsWorkersMoveTime) {
    HANDLE worker = CreateThread(nullptr, 0, SleepTwice, nullptr, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(g_t1 - g_t0, 30u);
    EXPECT_EQ(g_t2 - g_t0, 100u);
    EXPECT_EQ(platform::ClockNowMs(), g_t2.load());
    CloseHandle(worker);
}

DWORD SleepHundred(LPVOID) {
    g_t0 = platform::ClockNowMs();
    SetEvent(g_started);
    Sleep(100);
    g_t1 = platform::ClockNowMs();
    g_woke = true;
    return 0;
}

TEST_F(VirtualClock, OtherThreadsSleepOnVirtualTime) {
    g_woke = false;
    g_started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE worker = CreateThread(nullptr, 0, SleepHundred, nullptr, 0, nullptr);
    WaitForSingleObject(g_started, INFINITE);
    platform::ClockAdvanceMs(60);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(g_woke.load());  // at most 60 of its 100 virtual ms have passed
    EXPECT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(g_woke.load());
    EXPECT_GE(g_t1 - g_t0, 100u);
    EXPECT_LE(g_t1 - g_t0, 160u);
    CloseHandle(worker);
    CloseHandle(g_started);
}

HANDLE g_event = nullptr;
std::atomic<DWORD> g_first{1}, g_second{1};

DWORD WaitTwice(LPVOID) {
    g_first = WaitForSingleObject(g_event, 500);
    g_t0 = platform::ClockNowMs();
    g_second = WaitForSingleObject(g_event, 500);
    g_t1 = platform::ClockNowMs();
    return 0;
}

TEST_F(VirtualClock, WorkerTimedWaitIsSatisfiedOrTimesOutOnVirtualTime) {
    g_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    SetEvent(g_event);
    HANDLE worker = CreateThread(nullptr, 0, WaitTwice, nullptr, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(g_first.load(), WAIT_OBJECT_0);
    EXPECT_EQ(g_second.load(), WAIT_TIMEOUT);
    EXPECT_EQ(g_t1 - g_t0, 500u);
    CloseHandle(worker);
    CloseHandle(g_event);
}

std::vector<std::uint64_t> g_ticks;

DWORD TenTicks(LPVOID) {
    for (int i = 0; i < 10; ++i) {
        Sleep(10);
        g_ticks.push_back(platform::ClockNowMs());
    }
    return 0;
}

TEST_F(VirtualClock, DriverSleepStopsAtEachWorkerDeadlineInOrder) {
    g_ticks.clear();
    HANDLE worker = CreateThread(nullptr, 0, TenTicks, nullptr, 0, nullptr);
    Sleep(100);
    std::vector<std::uint64_t> expected;
    for (int i = 1; i <= 10; ++i) expected.push_back(1000000u + 10u * i);
    EXPECT_EQ(g_ticks, expected);
    EXPECT_EQ(platform::ClockNowMs(), 1000100u);
    EXPECT_EQ(WaitForSingleObject(worker, 0), WAIT_OBJECT_0);
    CloseHandle(worker);
}

HANDLE g_request = nullptr;
HANDLE g_quit = nullptr;
HANDLE g_done = nullptr;

DWORD Responder(LPVOID) {
    for (;;) {
        if (WaitForSingleObject(g_request, INFINITE) != WAIT_OBJECT_0) return 1;
        if (WaitForSingleObject(g_quit, 0) == WAIT_OBJECT_0) return 0;
        SetEvent(g_done);
    }
}

TEST_F(VirtualClock, DriverTimedWaitSeesAnAnswerGivenWithoutDelay) {
    g_request = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    g_done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    g_quit = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE worker = CreateThread(nullptr, 0, Responder, nullptr, 0, nullptr);
    for (int i = 0; i < 20; ++i) {
        SetEvent(g_request);
        ASSERT_EQ(WaitForSingleObject(g_done, 100), WAIT_OBJECT_0) << i;
    }
    EXPECT_EQ(platform::ClockNowMs(), 1000000u);  // no time passed
    EXPECT_EQ(WaitForSingleObject(g_done, 100), WAIT_TIMEOUT);
    EXPECT_EQ(platform::ClockNowMs(), 1000100u);
    SetEvent(g_quit);
    SetEvent(g_request);
    EXPECT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
    for (HANDLE h : {worker, g_request, g_done, g_quit}) CloseHandle(h);
}

// A thread woken in a wait may not get a processor for a long while on a busy machine.
// Settling waits for it to run, however long that takes: it is stopped here in a signal handler
// inside its wait, and woken while it is stopped, for three times the quiet spell after which
// settling gives up on a thread busy elsewhere.
std::atomic<bool> g_heldUp{false}, g_letGo{false};
std::atomic<pthread_t> g_responder{};

void HoldUp(int) {
    const int saved = errno;
    g_heldUp = true;
    while (!g_letGo) {
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    errno = saved;
}

DWORD NoteThenRespond(LPVOID) {
    g_responder = pthread_self();
    return Responder(nullptr);
}

TEST_F(VirtualClock, SettleWaitsForAWokenThreadThatIsSlowToRun) {
    g_request = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    g_done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    g_quit = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    struct sigaction hold {
    }, before{};
    hold.sa_handler = HoldUp;
    sigemptyset(&hold.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR2, &hold, &before), 0);
    g_responder = pthread_t{};
    HANDLE worker = CreateThread(nullptr, 0, NoteThenRespond, nullptr, 0, nullptr);
    SetEvent(g_request);  // a first round, so it is known to wait on the request afterwards
    ASSERT_EQ(WaitForSingleObject(g_done, INFINITE), WAIT_OBJECT_0);
    platform::ClockSettle();
    g_heldUp = false;
    g_letGo = false;
    ASSERT_EQ(pthread_kill(g_responder.load(), SIGUSR2), 0);
    while (!g_heldUp) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SetEvent(g_request);
    std::thread release([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        g_letGo = true;
    });
    platform::ClockSettle();
    EXPECT_EQ(WaitForSingleObject(g_done, 0), WAIT_OBJECT_0) << "settled before it ran";
    release.join();
    SetEvent(g_quit);
    SetEvent(g_request);
    EXPECT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
    sigaction(SIGUSR2, &before, nullptr);
    for (HANDLE h : {worker, g_request, g_done, g_quit}) CloseHandle(h);
}

TEST_F(VirtualClock, SettleLetsWokenWorkersRun) {
    g_ticks.clear();
    HANDLE worker = CreateThread(nullptr, 0, TenTicks, nullptr, 0, nullptr);
    platform::ClockSettle();  // the worker is asleep now
    for (int i = 1; i <= 3; ++i) {
        platform::ClockAdvanceMs(10);
        platform::ClockSettle();
        EXPECT_EQ(g_ticks.size(), static_cast<std::size_t>(i));
    }
    platform::ClockAdvanceMs(1000);
    EXPECT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
    CloseHandle(worker);
}

TEST_F(VirtualClock, DriverAdvanceStopsAtEachWorkerDeadlineAndLetsItRun) {
    g_ticks.clear();
    HANDLE worker = CreateThread(nullptr, 0, TenTicks, nullptr, 0, nullptr);
    // No settle first: the advance itself lets the new worker reach its first Sleep.
    platform::ClockAdvanceMs(45);
    EXPECT_EQ(platform::ClockNowMs(), 1000045u);
    const std::vector<std::uint64_t> expected{1000010u, 1000020u, 1000030u, 1000040u};
    EXPECT_EQ(g_ticks, expected);
    platform::ClockAdvanceTo(1000100u);
    EXPECT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(g_ticks.size(), 10u);
    EXPECT_EQ(g_ticks.back(), 1000100u);
    CloseHandle(worker);
}

std::atomic<long> g_polls{0};

DWORD PollUntilQuit(LPVOID) {
    while (WaitForSingleObject(g_quit, 0) == WAIT_TIMEOUT) g_polls.fetch_add(1);
    return 0;
}

TEST_F(VirtualClock, APollingThreadNeitherMovesTimeNorHoldsTheDriver) {
    g_quit = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE poller = CreateThread(nullptr, 0, PollUntilQuit, nullptr, 0, nullptr);
    for (int frame = 0; frame < 50; ++frame) Sleep(16);
    EXPECT_EQ(platform::ClockNowMs(), 1000800u);
    EXPECT_GT(g_polls.load(), 0);
    SetEvent(g_quit);
    EXPECT_EQ(WaitForSingleObject(poller, INFINITE), WAIT_OBJECT_0);
    CloseHandle(poller);
    CloseHandle(g_quit);
}

std::atomic<pid_t> g_waiterTid{0};

DWORD WaitForQuit(LPVOID) {
    g_waiterTid = static_cast<pid_t>(::syscall(SYS_gettid));
    return WaitForSingleObject(g_quit, INFINITE) == WAIT_OBJECT_0 ? 0 : 1;
}

// The times a thread of this process has given up the processor by itself (each wake from a
// wait and the sleep after it counts one).
long VoluntarySwitches(pid_t tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1;
}

// A thread blocked without a time-out on an event sleeps through the frames' moves of the clock
// (the sound stream's thread waits so between its notifications), and still wakes when the event
// is set.
TEST_F(VirtualClock, MovingTheClockLeavesAnUntimedWaitAsleep) {
    g_quit = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    g_waiterTid = 0;
    HANDLE waiter = CreateThread(nullptr, 0, WaitForQuit, nullptr, 0, nullptr);
    Sleep(1);  // the waiter is blocked on the event once the clock has moved past this
    ASSERT_NE(g_waiterTid.load(), 0);
    const long before = VoluntarySwitches(g_waiterTid);
    ASSERT_GE(before, 0);
    for (int frame = 0; frame < 100; ++frame) Sleep(16);
    EXPECT_LT(VoluntarySwitches(g_waiterTid) - before, 10);
    EXPECT_EQ(platform::ClockNowMs(), 1001601u);
    SetEvent(g_quit);
    EXPECT_EQ(WaitForSingleObject(waiter, INFINITE), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeThread(waiter, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(waiter);
    CloseHandle(g_quit);
}

// Waits whose conditions count how often they are looked at: one with a deadline far ahead,
// one without time-out (as the loader thread waits for messages).
std::atomic<int> g_timedLooks{0}, g_untimedLooks{0};
std::atomic<bool> g_release{false};
std::atomic<std::uint64_t> g_timedOutAt{0};

DWORD WaitLong(LPVOID) {
    const bool ready = platform::WaitUntil([] { return ++g_timedLooks, false; }, 1000);
    g_timedOutAt = platform::ClockNowMs();
    return ready ? 1 : 0;
}

DWORD WaitForRelease(LPVOID) {
    platform::WaitUntil([] { return ++g_untimedLooks, g_release.load(); }, INFINITE);
    return 0;
}

// The frames' moves of the clock wake no wait whose deadline they did not reach; a timed wait
// still ends exactly at its deadline, and a change of state still reaches both.
TEST_F(VirtualClock, MovingTheClockWakesOnlyTheWaitsWhoseTimeCame) {
    g_timedLooks = 0;
    g_untimedLooks = 0;
    g_release = false;
    g_timedOutAt = 0;
    HANDLE timed = CreateThread(nullptr, 0, WaitLong, nullptr, 0, nullptr);
    HANDLE untimed = CreateThread(nullptr, 0, WaitForRelease, nullptr, 0, nullptr);
    platform::ClockSettle();  // both asleep
    const int timedBefore = g_timedLooks, untimedBefore = g_untimedLooks;
    for (int frame = 0; frame < 50; ++frame) Sleep(16);  // to 1000800
    EXPECT_LT(g_timedLooks - timedBefore, 5);
    EXPECT_LT(g_untimedLooks - untimedBefore, 5);
    EXPECT_EQ(WaitForSingleObject(timed, 0), WAIT_TIMEOUT);
    Sleep(300);
    EXPECT_EQ(WaitForSingleObject(timed, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(g_timedOutAt.load(), 1001000u);
    DWORD code = 1;
    GetExitCodeThread(timed, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(WaitForSingleObject(untimed, 0), WAIT_TIMEOUT);
    g_release = true;
    platform::NotifyWaitStateChanged();
    EXPECT_EQ(WaitForSingleObject(untimed, INFINITE), WAIT_OBJECT_0);
    CloseHandle(timed);
    CloseHandle(untimed);
}

// Setting and resetting an event nobody waits on (as the graphics locks do for every
// operation) cannot satisfy any other wait: the threads asleep elsewhere stay idle, so settling
// finds them idle at once instead of waiting for a quiet spell (100 ms) each time. A change any
// wait may see wakes them; they are idle again once they have looked.
TEST_F(VirtualClock, AnEventNobodyWaitsOnLeavesTheSleepersIdle) {
    g_quit = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    g_release = false;
    HANDLE onEvent = CreateThread(nullptr, 0, WaitForQuit, nullptr, 0, nullptr);
    HANDLE onState = CreateThread(nullptr, 0, WaitForRelease, nullptr, 0, nullptr);
    HANDLE toggled = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    platform::ClockSettle();  // both asleep
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 20; ++round) {
        ResetEvent(toggled);
        SetEvent(toggled);
        if (round % 5 == 4) platform::NotifyWaitStateChanged();
        platform::ClockSettle();
    }
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_LT(spent, std::chrono::milliseconds(1000));
    EXPECT_EQ(WaitForSingleObject(onEvent, 0), WAIT_TIMEOUT);
    SetEvent(g_quit);
    g_release = true;
    platform::NotifyWaitStateChanged();
    EXPECT_EQ(WaitForSingleObject(onEvent, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(onState, INFINITE), WAIT_OBJECT_0);
    for (HANDLE h : {onEvent, onState, toggled, g_quit}) CloseHandle(h);
}

// A thread that polls an event (0-ms waits in a loop) is idle while its polls find nothing;
// once the event is set, settling waits until it has polled again and acted on what it found,
// also when the machine leaves it without a processor for longer than settling's spell of quiet.
std::atomic<bool> g_noticed{false};
std::atomic<bool> g_requestSet{false};
std::chrono::milliseconds g_pollerLateBy{0};

std::atomic<int> g_emptyPolls{0};

DWORD PollThenWait(LPVOID) {
    while (WaitForSingleObject(g_request, 0) == WAIT_TIMEOUT) {
        // Idle after its second empty poll; a late poller then stalls once the event is set.
        if (++g_emptyPolls == 2 && g_pollerLateBy.count() > 0) {
            while (!g_requestSet) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(g_pollerLateBy);
        }
    }
    g_noticed = true;
    return WaitForSingleObject(g_quit, INFINITE) == WAIT_OBJECT_0 ? 0 : 1;
}

TEST_F(VirtualClock, SettlingWaitsForAPollerToSeeTheEventItPolls) {
    struct Case {
        const char* poller;
        int rounds;
        std::chrono::milliseconds lateBy;
    };
    const Case cases[] = {
        {"polling without a pause", 20, std::chrono::milliseconds(0)},
        {"left without a processor for 300 ms", 3, std::chrono::milliseconds(300)},
    };
    g_request = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    g_quit = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    for (const Case& c : cases) {
        g_pollerLateBy = c.lateBy;
        for (int round = 0; round < c.rounds; ++round) {
            g_noticed = false;
            g_requestSet = false;
            g_emptyPolls = 0;
            HANDLE poller = CreateThread(nullptr, 0, PollThenWait, nullptr, 0, nullptr);
            while (g_emptyPolls < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            platform::ClockSettle();  // polling and finding nothing
            ASSERT_FALSE(g_noticed);
            SetEvent(g_request);
            g_requestSet = true;
            platform::ClockSettle();
            EXPECT_TRUE(g_noticed) << c.poller << ", round " << round;
            SetEvent(g_quit);
            EXPECT_EQ(WaitForSingleObject(poller, INFINITE), WAIT_OBJECT_0);
            ResetEvent(g_quit);
            CloseHandle(poller);
        }
    }
    CloseHandle(g_request);
    CloseHandle(g_quit);
}

CRITICAL_SECTION g_section;

DWORD EnterAndNote(LPVOID) {
    EnterCriticalSection(&g_section);
    g_t0 = platform::ClockNowMs();
    LeaveCriticalSection(&g_section);
    return 0;
}

TEST_F(VirtualClock, AThreadWaitingForACriticalSectionEntersWhenItIsLeft) {
    InitializeCriticalSection(&g_section);
    EnterCriticalSection(&g_section);
    HANDLE worker = CreateThread(nullptr, 0, EnterAndNote, nullptr, 0, nullptr);
    Sleep(50);
    EXPECT_EQ(WaitForSingleObject(worker, 0), WAIT_TIMEOUT);
    LeaveCriticalSection(&g_section);
    EXPECT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(g_t0.load(), 1000050u);
    CloseHandle(worker);
    DeleteCriticalSection(&g_section);
}

TEST_F(VirtualClock, WhenTheDriverThreadEndsEveryThreadMovesTime) {
    std::thread driver([] {
        platform::ClockUseVirtual(500);
        EXPECT_TRUE(platform::ClockIsDriverThread());
    });
    driver.join();
    EXPECT_TRUE(platform::ClockIsDriverThread());
    std::thread other([] { Sleep(40); });
    other.join();  // would hang if the ended driver still owned time
    EXPECT_EQ(platform::ClockNowMs(), 540u);
}

TEST(RealClock, MovesAndSleepWaits) {
    ASSERT_FALSE(platform::ClockIsVirtual());
    const std::uint64_t us = platform::ClockNowUs();
    Sleep(15);
    EXPECT_GE(platform::ClockNowUs() - us, 15000u);
}

// ---- calendar ----

SYSTEMTIME Make(int y, int mo, int d, int h, int mi, int s, int ms) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(mo);
    st.wDay = static_cast<WORD>(d);
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(mi);
    st.wSecond = static_cast<WORD>(s);
    st.wMilliseconds = static_cast<WORD>(ms);
    return st;
}

std::uint64_t Ticks(const FILETIME& ft) {
    return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

TEST(Calendar, SystemTimeAndFileTimeRoundTrip) {
    struct Case {
        SYSTEMTIME st;
        std::uint64_t ticks;
        int dayOfWeek;
    } cases[] = {
        {Make(1601, 1, 1, 0, 0, 0, 0), 0, 1},
        {Make(1970, 1, 1, 0, 0, 0, 0), 116444736000000000ull, 4},
        {Make(2000, 2, 29, 12, 34, 56, 789), 125963012967890000ull, 2},
        {Make(2024, 1, 1, 0, 0, 0, 0), 133485408000000000ull, 1},
        {Make(2038, 1, 19, 3, 14, 8, 0), 137919572480000000ull, 2},
    };
    for (const Case& c : cases) {
        FILETIME ft{};
        ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft));
        EXPECT_EQ(Ticks(ft), c.ticks) << c.st.wYear;
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(back.wYear, c.st.wYear);
        EXPECT_EQ(back.wMonth, c.st.wMonth);
        EXPECT_EQ(back.wDay, c.st.wDay);
        EXPECT_EQ(back.wHour, c.st.wHour);
        EXPECT_EQ(back.wMinute, c.st.wMinute);
        EXPECT_EQ(back.wSecond, c.st.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.st.wMilliseconds);
        EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek) << c.st.wYear;
    }
}

TEST(Calendar, InvalidFieldsAreRefused) {
    const SYSTEMTIME bad[] = {Make(2023, 2, 29, 0, 0, 0, 0),   Make(2024, 13, 1, 0, 0, 0, 0),
                              Make(2024, 0, 1, 0, 0, 0, 0),    Make(2024, 4, 31, 0, 0, 0, 0),
                              Make(2024, 1, 1, 24, 0, 0, 0),   Make(2024, 1, 1, 0, 60, 0, 0),
                              Make(2024, 1, 1, 0, 0, 0, 1000), Make(1600, 12, 31, 0, 0, 0, 0)};
    for (const SYSTEMTIME& st : bad) {
        FILETIME ft{};
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    FILETIME huge{0xFFFFFFFFu, 0x80000000u};
    SYSTEMTIME st{};
    EXPECT_FALSE(FileTimeToSystemTime(&huge, &st));
}

TEST(Calendar, LocalTimeFollowsTheTimeZone) {
    const char* old = getenv("TZ");
    std::string saved = old ? old : "";
    setenv("TZ", "JST-9", 1);
    tzset();
    SYSTEMTIME st = Make(2024, 12, 31, 20, 0, 0, 0);
    FILETIME utc{}, local{}, back{};
    SystemTimeToFileTime(&st, &utc);
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    SYSTEMTIME shown{};
    FileTimeToSystemTime(&local, &shown);
    EXPECT_EQ(shown.wYear, 2025);
    EXPECT_EQ(shown.wDay, 1);
    EXPECT_EQ(shown.wHour, 5);
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(Ticks(back), Ticks(utc));

    // A fixed wall clock moves with the virtual clock; GetLocalTime shows it in the zone.
    platform::ClockUseVirtual(0);
    platform::ClockSetWallTime(Ticks(utc));
    Sleep(1500);
    SYSTEMTIME now{};
    GetSystemTime(&now);
    EXPECT_EQ(now.wHour, 20);
    EXPECT_EQ(now.wSecond, 1);
    EXPECT_EQ(now.wMilliseconds, 500);
    GetLocalTime(&now);
    EXPECT_EQ(now.wHour, 5);
    EXPECT_EQ(now.wDay, 1);
    platform::ClockSetWallTime(0);
    platform::ClockUseReal();
    GetSystemTime(&now);
    EXPECT_GE(now.wYear, 2024);

    if (old) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

}  // namespace
