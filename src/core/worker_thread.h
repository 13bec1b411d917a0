// The worker thread: background jobs run one at a time, in registration order. The main thread
// registers a job, receives an id, and polls, waits for or cancels it.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "platform/kernel/sync.h"
#include "platform/kernel/win_types.h"

class IThreadJobHandlerInterface;

// Result codes of a job's Run.
constexpr DWORD JOB_DONE = 0;
constexpr DWORD JOB_PENDING = 1;  // poll only
constexpr DWORD JOB_CANCELLED = 2;
constexpr DWORD JOB_FAILED = 13;

class IThreadJob {
public:
    IThreadJob() = default;
    IThreadJob(const IThreadJob&) = delete;
    IThreadJob& operator=(const IThreadJob&) = delete;
    virtual ~IThreadJob() = default;
    virtual const char* GetName() = 0;
    virtual DWORD Run(IThreadJobHandlerInterface* handler) = 0;
    // The default does nothing, so a job that does not override it can learn of a cancellation
    // only by asking IsCancelRequested on the handler given to Run.
    virtual void Cancel() {}
    virtual HRESULT Describe(char* buffer, DWORD size);
};

class IThreadJobHandlerInterface {
public:
    virtual ~IThreadJobHandlerInterface() = default;
    virtual bool IsCancelRequested() = 0;
    virtual DWORD Lock() = 0;
    virtual void Unlock() = 0;
    virtual void SetResult2(DWORD value) = 0;
};

// Hands out job ids: (serial << 12) | slot.
class CHandleList {
public:
    ~CHandleList() { Clear(); }
    bool Setup(DWORD count);
    DWORD Acquire(DWORD value);
    bool Release(DWORD handle);
    void ReleaseAll();
    void Clear();
    bool IsInUse(DWORD handle) const;

private:
    // The low 12 bits of an id hold the slot, so at most 4096 slots can be told apart and 20 bits
    // remain for the serial: serial 3 in slot 5 gives 0x3005.
    struct Entry {
        DWORD value;
        DWORD serialAndUse;
    };
    std::vector<Entry> entries_;
    DWORD next_ = 0;
};

class CThreadWorker;

// Worker codes.
constexpr DWORD WORKER_OK = 0;
// The nonzero worker codes avoid the nonzero job codes (1, 2 and 13), so the two sets share only
// 0. Keep new values distinct too.
constexpr DWORD WORKER_SYSTEM = 3;
constexpr DWORD WORKER_NULL_JOB = 5;
constexpr DWORD WORKER_NULL_STATE = 6;
constexpr DWORD WORKER_UNKNOWN_ID = 7;
constexpr DWORD WORKER_THREAD_FAILED = 8;
constexpr DWORD WORKER_NOT_STARTED = 11;
constexpr DWORD WORKER_NO_ID = 12;
constexpr DWORD WORKER_ON_WORKER = 14;

class CThreadJobHandlerInterface final : public IThreadJobHandlerInterface {
public:
    CThreadJobHandlerInterface(CThreadWorker* owner, DWORD id, IThreadJob* job, DWORD boostAfterMs);
    ~CThreadJobHandlerInterface() override;
    bool IsCancelRequested() override;
    DWORD Lock() override;
    void Unlock() override;
    void SetResult2(DWORD value) override;

private:
    // The interface has no getters for state, results or event, so the worker reaches these
    // private fields directly.
    friend class CThreadWorker;
    CThreadWorker* owner_;
    DWORD lockCount_ = 0;
    DWORD elapsedMs_ = 0;
    DWORD boostAfterMs_;
    CThreadWorker* worker_ = nullptr;
    DWORD jobId_;
    IThreadJob* job_;
    DWORD state_ = 0;  // 0 queued, 1 running, 2 finished
    DWORD flags_ = 0;
    DWORD result1_ = 0;
    DWORD result2_ = 0;
    HANDLE event_ = nullptr;
    char name_[260] = {};
};

class CThreadWorker {
public:
    CThreadWorker() = default;
    virtual ~CThreadWorker();
    CThreadWorker(const CThreadWorker&) = delete;
    CThreadWorker& operator=(const CThreadWorker&) = delete;

    DWORD Start(HWND notifyWindow, UINT notifyMessage);
    DWORD RegisterJob(DWORD* outJobId, IThreadJob* job, DWORD boostAfterMs);
    DWORD PollJob(DWORD jobId, DWORD* outState, DWORD* outResult2);
    DWORD WaitJob(DWORD jobId);
    // An unknown id is reported as an error here; CancelJobEx lets the caller choose another
    // result for that case.
    DWORD CancelJob(DWORD jobId) { return CancelJobEx(jobId, WORKER_UNKNOWN_ID); }
    DWORD CancelJobEx(DWORD jobId, DWORD resultIfUnknown);
    DWORD Pause();
    DWORD Resume();
    bool IsPaused();
    bool IsBusy();
    DWORD Tick(DWORD elapsedMs);
    void ClearQueue();
    void Stop();
    bool IsStarted() const { return (flags_ & kStarted) != 0; }

protected:
    // Hooks for derived workers. Once a derived destructor has finished, virtual calls resolve to
    // these empty versions, so a class that overrides them must have its thread ended before then.
    virtual DWORD OnThreadStart() { return 0; }
    virtual void OnThreadEnd() {}

private:
    friend class CThreadJobHandlerInterface;
    // Separate bits of flags_ that can be set together: 5 means started and paused, so test with a
    // mask, not by equality.
    static constexpr DWORD kStarted = 1, kClearing = 2, kPaused = 4, kRaised = 8;
    static unsigned ThreadProc(void* arg);
    void Loop();
    void RunRecord(CThreadJobHandlerInterface* record);
    void CancelCurrentAndWait();
    CThreadJobHandlerInterface* FindLocked(DWORD jobId);
    void DeleteRecordLocked(CThreadJobHandlerInterface* record);
    bool OnWorkerThread() const;

    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0xFFFFFFFFu;
    CHandleList ids_;
    // The queue holds plain pointers: popping an element or clearing the deque frees no record, so
    // each one needs its own delete.
    std::deque<CThreadJobHandlerInterface*> queue_;
    // Zeroed storage is not yet a usable critical section. It must be initialised before the first
    // enter and deleted only after that, and it cannot itself tell whether this was done, hence
    // the flag beside it.
    CRITICAL_SECTION lock_{};
    bool lockMade_ = false;
    HANDLE readyEvent_ = nullptr;
    DWORD flags_ = 0;
    CThreadJobHandlerInterface* current_ = nullptr;
    DWORD ownerThreadId_ = 0;
    HWND notifyWindow_ = nullptr;
    UINT notifyMessage_ = 0;
    DWORD startResult_ = 0;
};

extern CThreadWorker g_ThreadWorker;
