// The recursive per-object lock of textures and surfaces: an auto-reset event, a depth and an
// owner thread, whose fields change only inside one critical section shared by every object of
// the family. While the object has no event the lock does nothing.
//
// The event only wakes threads that found the lock held, so it is signalled on release only when
// such a thread is counted, and reset on taking only when it may still be signalled. A thread
// that wakes to a signal meant for another finds the lock held and waits again.
#pragma once

#include <atomic>

#include "platform/kernel/biased_lock.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/win_types.h"

class CResourceLockFamily {
public:
    // The critical section of the lock fields lives for the whole program, so objects may be
    // made and destroyed on any thread at any time. It is biased towards the thread that first
    // takes it (the one that makes the device), which then takes it with no atomic operation.
    platform::BiasedLock& Section();
};

struct CResourceLockState {
    HANDLE event = nullptr;
    UINT depth = 0;
    DWORD owner = 0xFFFFFFFFu;
    UINT waiters = 0;        // threads between finding the lock held and looking again
    bool signalled = false;  // false only while the event is known not to be signalled
};

// Takes the lock for a scope. `taken` is false when the object had no event or the wait failed.
class CResourceAutoLock {
public:
    CResourceAutoLock(CResourceLockFamily* family, CResourceLockState* state);
    ~CResourceAutoLock();
    CResourceAutoLock(const CResourceAutoLock&) = delete;
    CResourceAutoLock& operator=(const CResourceAutoLock&) = delete;

private:
    CResourceLockFamily* family_;
    CResourceLockState* state_;
    bool taken_ = false;
};

// Creates the event of a lock (auto-reset, signalled) and marks the calling thread as owner at
// depth 1, as done inside the guard that the creating operation holds. False when the event
// could not be made (the last error tells why).
bool CreateResourceLockEvent(CResourceLockFamily* family, CResourceLockState* state);
void CloseResourceLockEvent(CResourceLockFamily* family, CResourceLockState* state);
