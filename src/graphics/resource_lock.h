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

// What a texture and a surface share: one device object under the recursive lock of its family
// (one family for all textures, one for all surfaces). Creation makes the lock anew, after the
// previous object is released; release drops the object under the lock, then closes the lock.
class CLockedResource {
public:
    CLockedResource(const CLockedResource&) = delete;
    CLockedResource& operator=(const CLockedResource&) = delete;

    class CAutoLock {
    public:
        explicit CAutoLock(CLockedResource* resource);

    private:
        CResourceAutoLock lock_;
    };

protected:
    explicit CLockedResource(CResourceLockFamily* family) : family_(family) {}
    ~CLockedResource() = default;

    // Makes the lock for a new object (the previous one released already); S_OK, or the error
    // (reported) when its event could not be made.
    HRESULT OpenLock();
    // Runs drop (releasing the object and clearing its description) under the lock, then closes
    // the lock: a thread waiting for it finds no object.
    template <class Drop>
    void ReleaseLocked(Drop&& drop) {
        {
            CAutoLock guard(this);
            drop();
        }
        CloseResourceLockEvent(family_, &lock_);
    }
    // Releases a device object and forgets it.
    template <class Object>
    static void ReleaseObject(Object*& object) {
        if (object != nullptr) {
            object->Release();
            object = nullptr;
        }
    }

private:
    CResourceLockFamily* family_;
    CResourceLockState lock_;
};
