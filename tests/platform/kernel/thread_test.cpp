/*
 * Checks the Win32-style thread calls: when a thread's handle becomes signalled, which exit code
 * and id it reports, and how suspended starts and priorities behave. The small thread functions at
 * the top are the bodies that the tests start. Tests that need a thread to stay alive block it on
 * g_release, which they create before starting the thread and set to let it end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "platform/kernel/win32.h"

namespace {

// Shared with WaitThenReturn42, so it must exist before the thread starts and may be closed only
// after the thread has ended.
HANDLE g_release = nullptr;

DWORD WaitThenReturn42(LPVOID) {
    WaitForSingleObject(g_release, INFINITE);
    return 42;
}

std::atomic<bool> g_localDestroyed{false};

// A thread-local whose destructor takes a while: the handle must not signal before it is done.
struct SlowLocal {
    int touched = 0;
    ~SlowLocal() {
        // Long enough that a handle signalled before the destructors had finished would let the
        // test read g_localDestroyed as false.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        g_localDestroyed = true;
    }
};
thread_local SlowLocal t_slowLocal;

unsigned TouchLocal(void*) {
    // Using the variable makes sure that this thread has its own copy, whose destructor then runs
    // at the thread's end.
    t_slowLocal.touched = 1;
    return 5;
}

DWORD ExitEarly(LPVOID) {
    // Does not return, so the function needs no return statement; 77 becomes the exit code.
    ExitThread(77);
}

DWORD ReportId(LPVOID param) {
    *static_cast<DWORD*>(param) = GetCurrentThreadId();
    return 0;
}

TEST(Threads, HandleSignalsOnlyWhenTheThreadHasEnded) {
    g_release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Taken as a base, because other threads may be alive already; only the change by one is
    // checked.
    const std::size_t live = platform::LiveThreadCount();
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, WaitThenReturn42, nullptr, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(platform::LiveThreadCount(), live + 1);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    // The code reported until the thread has ended.
    EXPECT_EQ(code, STILL_ACTIVE);
    SetEvent(g_release);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(platform::LiveThreadCount(), live);
    // Stays signalled.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    CloseHandle(thread);
    CloseHandle(g_release);
}

TEST(Threads, BeginThreadExHandleWaitsForThreadLocalDestructors) {
    g_localDestroyed = false;
    unsigned id = 0;
    uintptr_t handle = _beginthreadex(nullptr, 0, TouchLocal, nullptr, 0, &id);
    ASSERT_NE(handle, 0u);
    HANDLE thread = reinterpret_cast<HANDLE>(handle);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(g_localDestroyed.load());
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 5u);
    CloseHandle(thread);
}

TEST(Threads, ExitThreadAndSuspendedStart) {
    HANDLE exiting = CreateThread(nullptr, 0, ExitEarly, nullptr, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(exiting, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(exiting, &code);
    EXPECT_EQ(code, 77u);
    CloseHandle(exiting);

    DWORD seen = 0;
    DWORD id = 0;
    HANDLE suspended = CreateThread(nullptr, 0, ReportId, &seen, CREATE_SUSPENDED, &id);
    // The thread has been created but not started, so it can neither end nor write to seen.
    EXPECT_EQ(WaitForSingleObject(suspended, 20), WAIT_TIMEOUT);
    EXPECT_EQ(seen, 0u);
    // Returns the suspend count from before the call; 1 means that this call set the thread going.
    EXPECT_EQ(ResumeThread(suspended), 1u);
    EXPECT_EQ(WaitForSingleObject(suspended, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(seen, id);
    EXPECT_EQ(GetThreadId(suspended), id);
    CloseHandle(suspended);
}

TEST(Threads, ThreadIdsAreSmallUniqueAndStable) {
    const DWORD mine = GetCurrentThreadId();
    EXPECT_EQ(GetCurrentThreadId(), mine);
    std::set<DWORD> ids{mine};
    for (int i = 0; i < 8; ++i) {
        DWORD seen = 0;
        DWORD given = 0;
        HANDLE t = CreateThread(nullptr, 0, ReportId, &seen, 0, &given);
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
        EXPECT_EQ(seen, given);
        ids.insert(seen);
        // A thread not made by CreateThread gets an id too when it asks. The set needs no lock, as
        // the main thread joins at once.
        std::thread foreign([&] { ids.insert(GetCurrentThreadId()); });
        foreign.join();
    }
    // The main thread plus two new ones in each of 8 rounds: 1 + 8 * 2 = 17. Each thread ends
    // before the next starts, so an id given out again would make the set smaller.
    EXPECT_EQ(ids.size(), 17u);
    for (DWORD id : ids) {
        EXPECT_NE(id, 0u);
        EXPECT_NE(id, 0xFFFFFFFFu);
        EXPECT_LT(id, 0x10000000u);
    }
}

TEST(Threads, PrioritiesAreRecorded) {
    g_release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE t = CreateThread(nullptr, 0, WaitThenReturn42, nullptr, 0, nullptr);
    EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_NORMAL);
    EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_LOWEST));
    EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_LOWEST);
    // 7 is not an accepted level here, so the call is refused.
    EXPECT_FALSE(SetThreadPriority(t, 7));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
    // Put back, since the main thread goes on to run other tests.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    SetEvent(g_release);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    // t is closed on purpose. No handle is created in between, so its value cannot have been given
    // to another object.
    EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_ERROR_RETURN);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(g_release);
    EXPECT_TRUE(SwitchToThread());
}

}  // namespace
