#include "graphics/resource_lock.h"

#include "core/report.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/thread.h"

CRITICAL_SECTION* CResourceLockFamily::Section() {
    // Made on first use, kept until the process ends.
    static CRITICAL_SECTION* section = [] {
        auto* cs = new CRITICAL_SECTION;
        InitializeCriticalSection(cs);
        return cs;
    }();
    return section;
}

CResourceAutoLock::CResourceAutoLock(CResourceLockFamily* family, CResourceLockState* state)
    : family_(family), state_(state) {
    CRITICAL_SECTION* cs = family_->Section();
    EnterCriticalSection(cs);
    if (state_->event == nullptr) {
        LeaveCriticalSection(cs);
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
        LeaveCriticalSection(cs);
        DWORD wait = WaitForSingleObject(event, INFINITE);
        EnterCriticalSection(cs);
        if (state_->event == event && state_->waiters > 0) --state_->waiters;
        if (wait != WAIT_OBJECT_0) {
            Report(SOURCE_POS, REPORT_ERROR, "WaitForSingleObject:%u", wait);
            LeaveCriticalSection(cs);
            return;
        }
        if (state_->event == nullptr) {  // the object was released meanwhile
            LeaveCriticalSection(cs);
            return;
        }
    }
    if (state_->depth == 0 && state_->signalled) {
        ResetEvent(state_->event);
        state_->signalled = false;
    }
    ++state_->depth;
    taken_ = true;
    LeaveCriticalSection(cs);
}

CResourceAutoLock::~CResourceAutoLock() {
    if (!taken_) return;
    CRITICAL_SECTION* cs = family_->Section();
    EnterCriticalSection(cs);
    if (state_->event != nullptr && state_->depth > 0) {
        if (--state_->depth == 0) {
            state_->owner = 0xFFFFFFFFu;
            if (state_->waiters > 0) {
                SetEvent(state_->event);
                state_->signalled = true;
            }
        }
    }
    LeaveCriticalSection(cs);
}

bool CreateResourceLockEvent(CResourceLockFamily* family, CResourceLockState* state) {
    HANDLE event = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    if (event == nullptr) return false;
    EnterCriticalSection(family->Section());
    state->event = event;
    state->depth = 0;
    state->owner = 0xFFFFFFFFu;
    state->waiters = 0;
    state->signalled = true;
    LeaveCriticalSection(family->Section());
    return true;
}

void CloseResourceLockEvent(CResourceLockFamily* family, CResourceLockState* state) {
    EnterCriticalSection(family->Section());
    HANDLE event = state->event;
    state->event = nullptr;
    state->depth = 0;
    state->owner = 0xFFFFFFFFu;
    state->waiters = 0;
    state->signalled = false;
    LeaveCriticalSection(family->Section());
    if (event != nullptr) {
        SetEvent(event);  // wakes a waiter, which then finds no event
        CloseHandle(event);
    }
}
