// Waitable kernel objects (events, mutexes; threads and processes derive from the same base),
// critical sections and the wait calls.
//
// How waiting works: every waitable object keeps its state under one process-wide lock (the
// wait lock), so waits on several objects (WaitForMultipleObjects) stay simple and free of lost
// wake-ups. A change of state wakes the blocked waiters, and each looks again at the objects it
// waits for. Events are set and reset often (every lock and unlock of a texture, every position
// notification of a sound buffer), so a wait on events alone sleeps on its own condition,
// registered with its events: SetEvent wakes only the waits on that event, ResetEvent none.
// Every other wait sleeps on a shared condition that every other change of state wakes.
//
// Waiting on other kinds of objects: derive from platform::Waitable, keep the state that
// IsSignalled reads under the wait lock (platform::ChangeWaitState runs a change under the lock
// and wakes every waiter not waiting on events alone), and register the object with
// platform::RegisterHandle (or wait on it directly with platform::WaitForWaitables without a
// handle).
//
// Cross-thread calls during waits: a thread that blocks in WaitForSingleObject,
// WaitForMultipleObjects or Sleep runs its blocking-wait pump (SetBlockingWaitPump) when it
// starts to wait, whenever it is woken, and at least every 20 ms of real time, so another thread
// that needs it (a cross-thread SendMessage) is served instead of deadlocking. Whoever queues
// work for a blocked thread calls platform::NotifyWaitStateChanged() to wake it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/kernel/handle_table.h"
#include "platform/kernel/recursive_lock.h"
#include "platform/kernel/win_types.h"

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_ABANDONED_0 = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
constexpr DWORD ERROR_NOT_OWNER = 288;
constexpr DWORD STATUS_WAIT_0 = 0;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

namespace platform {

// Base of every object a wait can be satisfied by.
class Waitable : public KernelObject {
public:
    // Both are called with the wait lock held, by the thread that waits (threadId is its
    // GetCurrentThreadId). IsSignalled: would a wait by this thread be satisfied now?
    virtual bool IsSignalled(DWORD threadId) const = 0;
    // The wait was satisfied by this object: take what the wait takes (an auto-reset event
    // resets, a mutex becomes owned). Returns true when the wait takes an abandoned mutex.
    virtual bool Consume(DWORD threadId) {
        (void)threadId;
        return false;
    }
};

// The wait lock that guards every Waitable's state.
std::mutex& WaitLock();
// Wakes every blocked waiter so it looks again (call after changing state under WaitLock, or
// after queuing work for a thread's blocking-wait pump).
void NotifyWaitStateChanged();
namespace detail {
// A change of state of objects other than events, in two steps: under the wait lock (the waits
// on events alone stay asleep and idle), then after it (wakes every other blocked waiter).
void ObjectsChangedLocked();
void WakeObjectWaiters();
// Both steps at once.
void NotifyObjectsChanged();
}  // namespace detail

// Runs change() under the wait lock, then wakes every waiter whose objects are not all events
// (an event's state changes only through SetEvent and ResetEvent, which wake its own waiters).
template <class F>
void ChangeWaitState(F&& change) {
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        change();
        detail::ObjectsChangedLocked();
    }
    detail::WakeObjectWaiters();
}

// The wait behind WaitForMultipleObjects, on objects that need no handle. Results as
// WaitForMultipleObjects (WAIT_OBJECT_0 + index, WAIT_ABANDONED_0 + index, WAIT_TIMEOUT).
DWORD WaitForWaitables(const std::shared_ptr<Waitable>* objects, DWORD count, bool waitAll,
                       DWORD milliseconds);

// Waits until ready() (called under the wait lock) is true, on the clock's rules for time-outs;
// true when ready, false on time-out. For other families' own blocking calls (WaitMessage).
// ready() must not call the functions of this file itself (the wait lock is not recursive), and
// may take another lock only if that lock is never held while calling into this file
// (ChangeWaitState, NotifyWaitStateChanged, SetEvent ...), or the two can deadlock. The same
// holds for Waitable::IsSignalled and Consume. ready() is asked again after every change of
// state, but not when the virtual clock moves (only a wait whose deadline came is woken then):
// it must not depend on the time; a wait for a time passes it as the time-out.
bool WaitUntil(const std::function<bool()>& ready, DWORD milliseconds);

// Installs the calling thread's blocking-wait pump (an empty function removes it). The pump runs
// on this thread, outside the wait lock, never nested within itself.
void SetBlockingWaitPump(std::function<void()> pump);

}  // namespace platform

// ---- events ----
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// ---- mutexes ----
// Recursive ownership. A name makes the mutex known to every process of the user (instance.h):
// error 0 when it is new, ERROR_ALREADY_EXISTS (183) with a valid handle when it exists already
// (in this process or another one); an existing mutex is not taken even when initialOwner asks.
// The handle a second process gets stands for the name only: waiting on it does not wait for
// the other process. When no runtime folder can be used, the name is known in this process only.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
// FALSE with ERROR_NOT_OWNER (288) when the calling thread does not own it.
BOOL ReleaseMutex(HANDLE mutex);

// ---- waits ----
// WAIT_OBJECT_0, WAIT_ABANDONED (a mutex whose owner thread ended), WAIT_TIMEOUT, or WAIT_FAILED
// with last error 6 on a closed or unknown handle (87 for a bad count or null array).
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// waitAll FALSE: the lowest signalled index wins and only that object is taken.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// ---- critical sections ----
// Owned by the caller; recursive. Enter/Leave on a section that was never initialised (or was
// deleted) is a programming error and aborts with a message rather than corrupting memory.
// A thread that has to wait in EnterCriticalSection waits like a kernel wait, so on the virtual
// clock it counts as idle (clock.h) until the section is left; it does not run its
// blocking-wait pump meanwhile.
struct CRITICAL_SECTION {
    alignas(platform::RecursiveLock) unsigned char impl[sizeof(platform::RecursiveLock)];
    DWORD OwningThread;   // GetCurrentThreadId of the owner, 0 when free
    LONG RecursionCount;  // how many times the owner entered it
    LONG LockCount;       // threads waiting to enter
    DWORD initialised;    // a marker set by InitializeCriticalSection
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(CRITICAL_SECTION* section);
BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* section, DWORD spinCount);
void EnterCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
