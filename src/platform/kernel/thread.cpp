/*
 * Runs Win32-style threads on detached pthreads. Start builds a shared ThreadObject, registers its
 * handle and passes the object to ThreadMain, which waits out a suspended start, runs the body and
 * keeps the exit code in a thread-local ThreadEnd. The destructor of ThreadEnd publishes that code
 * and signals the handle, whether the body returned or called ExitThread. Calls that take a handle
 * resolve it through ThreadFromHandle, which also accepts the pseudo handle and gives threads not
 * started here an object on demand.
 */
#include "platform/kernel/thread.h"

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <thread>

#include "platform/kernel/callback_boundary.h"
#include "platform/kernel/clock_internal.h"
#include "platform/kernel/win_error.h"

namespace platform {

class ThreadObject : public Waitable {
public:
    explicit ThreadObject(DWORD id) : id_(id) {}
    // Ending is permanent and a wait takes nothing from it, so the handle stays signalled for
    // every later wait.
    bool IsSignalled(DWORD) const override { return ended_; }

    DWORD Id() const { return id_; }
    // Atomic because the priority calls read and write it without the wait lock.
    std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
    // Under the wait lock.
    bool ended_ = false;
    DWORD exitCode_ = STILL_ACTIVE;
    bool suspended_ = false;
    // Set by Start before the pthread exists and moved out once by ThreadMain, so it needs no
    // lock.
    std::function<DWORD()> body_;

private:
    const DWORD id_;
};

namespace {

std::atomic<DWORD> g_nextThreadId{0x100};
std::atomic<std::size_t> g_liveThreads{0};

// Holds a reference of its own, so the object outlives the closing of its handle while the thread
// still runs.
thread_local std::shared_ptr<ThreadObject> t_self;

// The end of a thread of ours: its exit code recorded and its handle signalled. Built first on the
// thread (see EndOfThisThread), so destroyed last among its thread-locals: only then is the handle
// signalled, after the other objects' ends (its mutexes abandoned, ...).
struct ThreadEnd {
    std::shared_ptr<ThreadObject> self;
    DWORD exitCode = 0;
    ~ThreadEnd() {
        // No self means ThreadMain did not set this up: a foreign thread that called ExitThread
        // has no handle to signal and was not counted.
        if (!self) return;
        // Lowered before the handle is signalled, so whoever waits for the thread and then asks
        // LiveThreadCount no longer finds it counted.
        g_liveThreads.fetch_sub(1);
        ChangeWaitState([this] {
            // The code and the flag change in one step, so GetExitCodeThread cannot see an ended
            // thread with a code not yet set.
            self->exitCode_ = exitCode;
            self->ended_ = true;
            detail::LeaveSettleLocked(self->Id());
        });
    }
};
// A thread-local of block scope is built when control first reaches it, whatever else the file
// (or the unit the build puts it in) holds: ThreadMain asks for it first.
ThreadEnd& EndOfThisThread() {
    thread_local ThreadEnd end;
    return end;
}

ThreadObject& CurrentThreadObject() {
    // A thread that Start did not make gets its object here on first use. It has no ThreadEnd
    // bound to it, so ended_ stays false.
    if (!t_self) t_self = std::make_shared<ThreadObject>(GetCurrentThreadId());
    return *t_self;
}

struct StartBlock {
    std::shared_ptr<ThreadObject> thread;
};

void* ThreadMain(void* arg) {
    std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(arg));
    std::shared_ptr<ThreadObject> thread = block->thread;
    // Freed before the body runs, since a body that calls ExitThread does not come back here.
    block.reset();
    ThreadEnd& end = EndOfThisThread();
    end.self = thread;
    t_threadId = thread->Id();
    t_self = thread;
    // A thread that fails ends with the code of memory running out, told, not the program.
    end.exitCode = CallbackBoundary("thread", static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), [&] {
        // A thread created without CREATE_SUSPENDED passes at once; otherwise ResumeThread clears
        // the flag and ends this wait.
        WaitUntil([&] { return !thread->suspended_; }, INFINITE);
        // Moved into a local so that what the body captured is destroyed when this call ends,
        // before the handle is signalled, and not when the last handle closes.
        std::function<DWORD()> body = std::move(thread->body_);
        return body();
    });
    return nullptr;
}

// Starts the thread; memory that runs out before it runs throws std::bad_alloc with nothing
// left behind (no handle, no thread counted).
HANDLE Start(SIZE_T stackSize, std::function<DWORD()>& body, DWORD flags, DWORD* threadId) {
    auto thread = std::make_shared<ThreadObject>(NewThreadId());
    auto block = std::make_unique<StartBlock>(StartBlock{thread});
    // The handle is made before the thread runs: a thread whose handle could not be made would
    // run with no one to wait for it.
    HANDLE handle = RegisterHandle(thread);
    auto forget = [&] {
        UnregisterHandle(handle);
        // Set after UnregisterHandle, so the error the caller reads is this one.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    };
    try {
        // Joined by the creator before the thread exists; ThreadEnd leaves on the thread's side,
        // and the failure path below leaves when there is no thread to do it.
        std::lock_guard<std::mutex> guard(WaitLock());
        detail::JoinSettleLocked(thread->Id());
    } catch (const std::bad_alloc&) {
        forget();
        throw;
    }
    thread->body_ = std::move(body);
    thread->suspended_ = (flags & CREATE_SUSPENDED) != 0;
    g_liveThreads.fetch_add(1);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Nothing joins these pthreads: waiting goes through the ThreadObject, and a detached thread
    // gives its resources back by itself.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize != 0) {
        const SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
        const SIZE_T least = static_cast<SIZE_T>(PTHREAD_STACK_MIN);
        // pthread_attr_setstacksize refuses a size below the minimum, and some systems want whole
        // pages. With 4096-byte pages and a minimum of 16384, a request of 20000 becomes (20000 +
        // 4095) / 4096 = 5 pages, 20480 bytes.
        SIZE_T size = stackSize < least ? least : stackSize;
        size = (size + page - 1) / page * page;
        pthread_attr_setstacksize(&attr, size);
    }
    pthread_t id;
    int rc = pthread_create(&id, &attr, ThreadMain, block.get());
    pthread_attr_destroy(&attr);
    // Undoes the steps above: the settle entry, the live count and the handle. The block is still
    // owned here and frees itself.
    if (rc != 0) {
        {
            std::lock_guard<std::mutex> guard(WaitLock());
            detail::LeaveSettleLocked(thread->Id());
        }
        g_liveThreads.fetch_sub(1);
        forget();
        return nullptr;
    }
    // The new thread may have deleted the block already; release only drops the pointer and does
    // not touch what it points to.
    block.release();  // the thread's now
    if (threadId != nullptr) *threadId = thread->Id();
    return handle;
}

HANDLE StartThread(SIZE_T stackSize, std::function<DWORD()> body, DWORD flags, DWORD* threadId) {
    return FailingWhenMemoryRunsOut(HANDLE{nullptr},
                                    [&] { return Start(stackSize, body, flags, threadId); });
}

std::shared_ptr<ThreadObject> ThreadFromHandle(HANDLE handle) {
    // The pseudo handle stands for whichever thread asks, so it is resolved before the handle
    // table is consulted.
    if (handle == GetCurrentThread()) {
        CurrentThreadObject();
        return t_self;
    }
    auto thread = LookupHandleAs<ThreadObject>(handle);
    if (!thread) SetLastError(ERROR_INVALID_HANDLE);
    return thread;
}

// Only the seven named levels pass: 2 and 15 are accepted, 3 and 14 are not.
bool ValidPriority(int priority) {
    switch (priority) {
        case THREAD_PRIORITY_IDLE:
        case THREAD_PRIORITY_LOWEST:
        case THREAD_PRIORITY_BELOW_NORMAL:
        case THREAD_PRIORITY_NORMAL:
        case THREAD_PRIORITY_ABOVE_NORMAL:
        case THREAD_PRIORITY_HIGHEST:
        case THREAD_PRIORITY_TIME_CRITICAL:
            return true;
        default:
            return false;
    }
}

}  // namespace

DWORD NewThreadId() {
    // Ids run 0x100, 0x104, 0x108; the atomic add keeps two threads that ask at once from getting
    // the same one.
    return g_nextThreadId.fetch_add(4);
}

std::size_t LiveThreadCount() {
    return g_liveThreads.load();
}

}  // namespace platform

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD threadId) {
    if (start == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return platform::StartThread(
        stackSize, [start, parameter] { return start(parameter); }, flags, threadId);
}

uintptr_t _beginthreadex(void*, unsigned stackSize, _beginthreadex_proc_type start, void* parameter,
                         unsigned flags, unsigned* threadId) {
    if (start == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD id = 0;
    HANDLE handle = platform::StartThread(
        stackSize, [start, parameter] { return static_cast<DWORD>(start(parameter)); }, flags, &id);
    // Written only on success, so a failed call leaves the caller's variable alone.
    if (handle != nullptr && threadId != nullptr) *threadId = id;
    return reinterpret_cast<uintptr_t>(handle);
}

void ExitThread(DWORD exitCode) {
    // Stored before pthread_exit, because the assignment in ThreadMain is never reached on this
    // path; ThreadEnd's destructor then publishes it.
    platform::EndOfThisThread().exitCode = exitCode;
    pthread_exit(nullptr);
}

void _endthreadex(unsigned exitCode) {
    ExitThread(exitCode);
}

DWORD ResumeThread(HANDLE handle) {
    auto thread = platform::ThreadFromHandle(handle);
    if (!thread) return static_cast<DWORD>(-1);
    DWORD previous = 0;
    platform::ChangeWaitState([&] {
        // Suspension is a flag, not a depth: the first call on a suspended thread returns 1 and
        // lets it run, the next returns 0.
        previous = thread->suspended_ ? 1 : 0;
        thread->suspended_ = false;
    });
    return previous;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
    auto thread = platform::ThreadFromHandle(handle);
    if (!thread) return FALSE;
    if (exitCode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The lock keeps ended_ and exitCode_ consistent with each other. A thread that itself returns
    // 259 cannot be told from a running one by this call.
    std::lock_guard<std::mutex> guard(platform::WaitLock());
    *exitCode = thread->ended_ ? thread->exitCode_ : STILL_ACTIVE;
    return TRUE;
}

HANDLE GetCurrentThread() {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
}

DWORD GetThreadId(HANDLE handle) {
    auto thread = platform::ThreadFromHandle(handle);
    return thread ? thread->Id() : 0;
}

BOOL SetThreadPriority(HANDLE handle, int priority) {
    // Checked before the handle, so a bad priority gives ERROR_INVALID_PARAMETER even when the
    // handle is bad too.
    if (!platform::ValidPriority(priority)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto thread = platform::ThreadFromHandle(handle);
    if (!thread) return FALSE;
    thread->priority.store(priority);
    return TRUE;
}

int GetThreadPriority(HANDLE handle) {
    auto thread = platform::ThreadFromHandle(handle);
    if (!thread) return THREAD_PRIORITY_ERROR_RETURN;
    return thread->priority.load();
}

BOOL SwitchToThread() {
    std::this_thread::yield();
    return TRUE;
}
