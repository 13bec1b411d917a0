// Threads: CreateThread/_beginthreadex with waitable handles, thread ids, recorded priorities.
//
// A thread handle is signalled only once the thread has fully ended: its function has returned
// (or it called ExitThread) and its thread-local objects have been destroyed. A mutex the thread
// still owned at that point is abandoned: the next wait that takes it returns WAIT_ABANDONED.
#pragma once

#include <memory>

#include "platform/kernel/sync.h"
#include "platform/kernel/win_types.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);
using _beginthreadex_proc_type = unsigned (*)(void*);

constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD CREATE_SUSPENDED = 0x4;

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// stackSize is a hint (0: the default). CREATE_SUSPENDED holds the thread until ResumeThread.
// Returns null with last error 8 when no thread can be made.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags, LPDWORD threadId);
// As CreateThread; returns the handle as an integer, 0 on failure.
uintptr_t _beginthreadex(void* security, unsigned stackSize, _beginthreadex_proc_type start,
                         void* parameter, unsigned flags, unsigned* threadId);
// Ends the calling thread with the given exit code (its handle signals as for a return).
[[noreturn]] void ExitThread(DWORD exitCode);
[[noreturn]] void _endthreadex(unsigned exitCode);
// Starts a thread made with CREATE_SUSPENDED; returns the previous suspend count (1, then 0).
DWORD ResumeThread(HANDLE thread);

// STILL_ACTIVE (259) while the thread runs, then its exit code.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
namespace platform {
// A thread id never given before (ThreadObject ids and threads the program did not make).
DWORD NewThreadId();
// The calling thread's id, 0 until first asked (read inline: locks ask for it on every take).
inline thread_local DWORD t_threadId = 0;
}  // namespace platform

// Small, never 0 nor 0xFFFFFFFF, fixed for the life of the thread and never given to another.
inline DWORD GetCurrentThreadId() {
    if (platform::t_threadId == 0) platform::t_threadId = platform::NewThreadId();
    return platform::t_threadId;
}
// A pseudo handle meaning "the calling thread" (for the priority calls).
HANDLE GetCurrentThread();
DWORD GetThreadId(HANDLE thread);
// Recorded only (the Linux scheduler is not asked); any value from IDLE to TIME_CRITICAL.
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
BOOL SwitchToThread();

namespace platform {

// The waitable object behind a thread handle.
class ThreadObject;

// Number of threads made by CreateThread/_beginthreadex that have not ended yet (for tests).
std::size_t LiveThreadCount();

}  // namespace platform
