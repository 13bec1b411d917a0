#include "graphics/resource_lock.h"

#include "core/report.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/win_error.h"

platform::BiasedLock& CResourceLockFamily::Section() {
    // Made on first use, kept until the process ends.
    static platform::BiasedLock* section = new platform::BiasedLock;
    return *section;
}

CResourceAutoLock::CResourceAutoLock(CResourceLockFamily* family, CResourceLockState* state)
    : family_(family), state_(state) {
    platform::BiasedLock& cs = family_->Section();
    cs.lock();
    if (state_->event == nullptr) {
        cs.unlock();
        return;
    }
    DWORD self = GetCurrentThreadId();
    for (;;) {
        if (state_->owner == 0xFFFFFFFFu || state_->owner == self) {
            state_->owner = self;
            break;
        }
        HANDLE event = state_->event;
        ++state_->waiters;
        cs.unlock();
        DWORD wait = WaitForSingleObject(event, INFINITE);
        cs.lock();
        if (state_->event == event && state_->waiters > 0) --state_->waiters;
        if (wait != WAIT_OBJECT_0) {
            cs.unlock();
            Report(SOURCE_POS, REPORT_ERROR, "WaitForSingleObject:%u", wait);
            return;
        }
        if (state_->event == nullptr) {  // the object was released meanwhile
            cs.unlock();
            return;
        }
    }
    if (state_->depth == 0 && state_->signalled) {
        ResetEvent(state_->event);
        state_->signalled = false;
    }
    ++state_->depth;
    taken_ = true;
    cs.unlock();
}

CResourceAutoLock::~CResourceAutoLock() {
    if (!taken_) return;
    platform::BiasedLock& cs = family_->Section();
    cs.lock();
    if (state_->event != nullptr && state_->depth > 0) {
        if (--state_->depth == 0) {
            state_->owner = 0xFFFFFFFFu;
            if (state_->waiters > 0) {
                SetEvent(state_->event);
                state_->signalled = true;
            }
        }
    }
    cs.unlock();
}

bool CreateResourceLockEvent(CResourceLockFamily* family, CResourceLockState* state) {
    HANDLE event = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    if (event == nullptr) return false;
    family->Section().lock();
    state->event = event;
    state->depth = 0;
    state->owner = 0xFFFFFFFFu;
    state->waiters = 0;
    state->signalled = true;
    family->Section().unlock();
    return true;
}

void CloseResourceLockEvent(CResourceLockFamily* family, CResourceLockState* state) {
    family->Section().lock();
    HANDLE event = state->event;
    state->event = nullptr;
    state->depth = 0;
    state->owner = 0xFFFFFFFFu;
    state->waiters = 0;
    state->signalled = false;
    family->Section().unlock();
    if (event != nullptr) {
        SetEvent(event);  // wakes a waiter, which then finds no event
        CloseHandle(event);
    }
}

CLockedResource::CAutoLock::CAutoLock(CLockedResource* resource)
    : lock_(resource->family_, &resource->lock_) {}

HRESULT CLockedResource::OpenLock() {
    if (!CreateResourceLockEvent(family_, &lock_))
        return ReportDXError(SOURCE_POS, HRESULT_FROM_WIN32(GetLastError()));
    return S_OK;
}
