/*
 * Runs jobs one after another on a single background thread. RegisterJob queues a record and posts
 * a wake message; Loop takes the first unfinished record, RunRecord runs its job, and Loop then
 * deletes the job, signals the record's event and posts the notification. The finished record
 * stays in queue_ until PollJob collects its result or a cancel, ClearQueue or Stop removes it.
 * lock_ guards the queue, current_ and the handle list while the worker runs. Start must have
 * succeeded before jobs are registered, and Stop joins the thread before the lock is destroyed.
 */
#include "core/worker_thread.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "core/frame_texts.h"
#include "core/report.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/time_api.h"
#include "platform/user/message.h"

namespace {
// Lies in the range that Windows leaves to applications (from 0x8000), so it cannot be mistaken
// for a system message.
constexpr UINT kWakeMessage = 0x8001;
// The worker runs at the lowest priority and is raised to normal while a caller waits for it, when
// a job takes too long, or at the stop.
constexpr int kPriorityLowest = -2;
constexpr int kPriorityNormal = 0;

DWORD Refuse(const SourcePos* at, DWORD code) {
    Report(at, REPORT_ERROR, kTextError);
    return code;
}
}  // namespace

HRESULT IThreadJob::Describe(char* buffer, DWORD size) {
    if (buffer == nullptr || size == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    static const char kNoData[] = "no data";
    // The text needs 8 bytes with its terminator. A smaller buffer gets a cut but terminated text
    // together with the error: size 4 gives "no ", size 1 an empty string.
    if (size < sizeof(kNoData)) {
        HRESULT hr = E_INSUFFICIENT_BUFFER;
        Report(SOURCE_POS, REPORT_ERROR, "error : hr=0x%08x", static_cast<UINT>(hr));
        std::memcpy(buffer, kNoData, size - 1);
        buffer[size - 1] = '\0';
        return hr;
    }
    std::memcpy(buffer, kNoData, sizeof(kNoData));
    return 0;
}

// ---- CHandleList ----

bool CHandleList::Setup(DWORD count) {
    // A handle keeps the entry's index in its low 12 bits, which limits the table.
    if (count < 1 || count > 4095) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    entries_.assign(count, Entry{0, 1});
    next_ = 0;
    return true;
}

DWORD CHandleList::Acquire(DWORD value) {
    DWORD count = static_cast<DWORD>(entries_.size());
    for (DWORD k = 0; k < count; ++k) {
        // The search starts at next_, which moves on by one for each handle given, not to the
        // entry after the one found. With next_ at 3 and entries 3 and 4 taken, entry 5 is used
        // and next_ becomes 4. An empty table skips the loop, so the remainder is never taken by
        // 0.
        DWORD i = (next_ + k) % count;
        Entry& e = entries_[i];
        if ((e.serialAndUse & 0x80000000u) != 0) continue;
        e.value = value;
        DWORD serial = (e.serialAndUse & 0x7FFFFFFFu) + 1;
        // Serials run from 1 to 0xFFFFE, so they fit the upper 20 bits and a handle is never 0 or
        // 0xFFFFFFFF, the two values that mean no job. An entry 5 with stored serial 1 gets serial
        // 2 and the handle 0x2005.
        if (serial >= 0xFFFFF) serial = 1;
        e.serialAndUse = serial | 0x80000000u;
        next_ = (next_ + 1) % count;
        return (serial << 12) | i;
    }
    Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return 0xFFFFFFFFu;
}

bool CHandleList::IsInUse(DWORD handle) const {
    if (handle == 0xFFFFFFFFu) return false;
    DWORD i = handle & 0xFFF;
    if (i >= entries_.size()) return false;
    // Compares the serial and the use bit at once. After handle 0x2005 is released and entry 5 is
    // taken again, the entry holds serial 3, so the old handle no longer matches.
    return entries_[i].serialAndUse == ((handle >> 12) | 0x80000000u);
}

bool CHandleList::Release(DWORD handle) {
    if (!IsInUse(handle)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // Only the use bit goes; the serial stays, so the next Acquire of this entry gives a different
    // handle.
    entries_[handle & 0xFFF].serialAndUse &= 0x7FFFFFFFu;
    return true;
}

void CHandleList::ReleaseAll() {
    for (Entry& e : entries_) e.serialAndUse &= 0x7FFFFFFFu;
}

void CHandleList::Clear() {
    entries_.clear();
    entries_.shrink_to_fit();
    next_ = 0;
}

// ---- job record ----

CThreadJobHandlerInterface::CThreadJobHandlerInterface(CThreadWorker* owner, DWORD id,
                                                       IThreadJob* job, DWORD boostAfterMs)
    : owner_(owner), boostAfterMs_(boostAfterMs), jobId_(id), job_(job) {
    try {
        std::snprintf(name_, sizeof(name_), "%s", job->GetName());
    } catch (const std::exception& e) {
        std::snprintf(name_, sizeof(name_), "<unknown>");
        Report(SOURCE_POS, REPORT_ERROR, "%s", e.what());
    }
    // A manual-reset event: once the job is finished it stays signalled, so a wait that begins
    // later returns at once.
    event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

CThreadJobHandlerInterface::~CThreadJobHandlerInterface() {
    if (event_ != nullptr) CloseHandle(event_);
    // The record owns the job until the worker deletes it after the run and sets job_ to null; a
    // job that never ran is deleted here.
    delete job_;
}

bool CThreadJobHandlerInterface::IsCancelRequested() {
    // A critical section may be entered again by the thread that holds it, so a job can ask this
    // between Lock and Unlock.
    EnterCriticalSection(&owner_->lock_);
    bool cancel = (flags_ & 1) != 0;
    LeaveCriticalSection(&owner_->lock_);
    return cancel;
}

DWORD CThreadJobHandlerInterface::Lock() {
    // Only the outermost Lock enters the critical section; nested calls just count. Lock and
    // Unlock are for the thread that runs the job, since the count is read before the lock is
    // held.
    if (lockCount_ == 0) EnterCriticalSection(&owner_->lock_);
    return ++lockCount_;
}

void CThreadJobHandlerInterface::Unlock() {
    if (lockCount_ == 0) return;
    if (--lockCount_ == 0) LeaveCriticalSection(&owner_->lock_);
}

void CThreadJobHandlerInterface::SetResult2(DWORD value) {
    Lock();
    result2_ = value;
    Unlock();
}

// ---- worker ----

CThreadWorker::~CThreadWorker() {
    Stop();
    ids_.Clear();
}

bool CThreadWorker::OnWorkerThread() const {
    return thread_ != nullptr && GetCurrentThreadId() == threadId_;
}

DWORD CThreadWorker::Start(HWND notifyWindow, UINT notifyMessage) {
    if (IsStarted()) return 0;
    if (OnWorkerThread()) return Refuse(SOURCE_POS, WORKER_ON_WORKER);
    InitializeCriticalSection(&lock_);
    lockMade_ = true;
    // Undoes whatever Start has made so far. Each handle is tested for null, so the same clean-up
    // serves the failures before and after the thread exists.
    auto fail = [this](DWORD code) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        if (thread_ != nullptr) CloseHandle(thread_);
        thread_ = nullptr;
        threadId_ = 0xFFFFFFFFu;
        if (readyEvent_ != nullptr) CloseHandle(readyEvent_);
        readyEvent_ = nullptr;
        DeleteCriticalSection(&lock_);
        lockMade_ = false;
        return code;
    };
    if (!ids_.Setup(4095)) return fail(WORKER_SYSTEM);
    // Without a notify window, finished jobs are announced to the thread that called Start, which
    // must read its message queue to see them.
    ownerThreadId_ = GetCurrentThreadId();
    notifyWindow_ = notifyWindow;
    notifyMessage_ = notifyMessage;
    readyEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (readyEvent_ == nullptr) return fail(WORKER_SYSTEM);
    unsigned id = 0;
    thread_ = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ThreadProc, this, 0, &id));
    if (thread_ == nullptr) return fail(WORKER_THREAD_FAILED);
    threadId_ = id;
    // Start returns only when the thread has its message queue and OnThreadStart has given its
    // result. A message posted to a thread without a queue would be lost, and with it the first
    // wake-up.
    if (WaitForSingleObject(readyEvent_, INFINITE) != WAIT_OBJECT_0) return fail(WORKER_SYSTEM);
    if (startResult_ != 0) {
        Report(SOURCE_POS, REPORT_ERROR, "error : param=0x%08X, (0n%d)", startResult_,
               static_cast<int>(startResult_));
        // The thread ends by itself after a failed OnThreadStart but still reads this object, so
        // it is awaited before the members are reset.
        WaitForSingleObject(thread_, INFINITE);
        return fail(startResult_);
    }
    SetThreadPriority(thread_, kPriorityLowest);
    flags_ |= kStarted;
    return 0;
}

unsigned CThreadWorker::ThreadProc(void* arg) {
    auto* self = static_cast<CThreadWorker*>(arg);
    Report(SOURCE_POS, REPORT_INFO, kTextWorkerStart, GetCurrentThreadId());
    MSG msg;
    // Looking for a message makes Windows create the thread's queue; nothing is removed. This must
    // come before the ready event is set.
    PeekMessageA(&msg, nullptr, 0x400, 0x400, PM_NOREMOVE);
    self->startResult_ = self->OnThreadStart();
    if (self->startResult_ != 0) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    // Set after startResult_ is written, because Start reads it as soon as the wait ends.
    SetEvent(self->readyEvent_);
    if (self->startResult_ == 0) {
        self->Loop();
        self->OnThreadEnd();
    } else {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
    }
    Report(SOURCE_POS, REPORT_INFO, kTextWorkerEnd, GetCurrentThreadId());
    return self->startResult_;
}

void CThreadWorker::Loop() {
    bool idle = false;
    for (;;) {
        MSG msg;
        // Messages are drained before the queue is looked at, so a posted WM_QUIT ends the loop
        // before another job starts.
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) break;
            if (msg.message == kWakeMessage) idle = false;
            continue;
        }
        EnterCriticalSection(&lock_);
        // idle is set when the queue holds nothing but finished records that nobody has collected.
        // Without it the loop would search them again and again instead of sleeping.
        if (queue_.empty() || (flags_ & (kClearing | kPaused)) != 0 || idle) {
            LeaveCriticalSection(&lock_);
            // A message posted since the last PeekMessageA still ends this wait, so a job
            // registered after the lock was left is not missed.
            WaitMessage();
            idle = false;
            continue;
        }
        CThreadJobHandlerInterface* record = nullptr;
        // Jobs start in the order of registration; finished records (state 2) are passed over.
        for (CThreadJobHandlerInterface* r : queue_) {
            if (r->state_ != 2) {
                record = r;
                break;
            }
        }
        if (record != nullptr) {
            // Chosen and marked as current under one lock, so CancelJobEx either deletes a record
            // before it is picked or sees that it is running and waits.
            current_ = record;
            record->worker_ = this;
        }
        LeaveCriticalSection(&lock_);
        if (record == nullptr) {
            idle = true;
        } else {
            // Filled before the run for the error line below, as the job may change while it runs.
            // If GetName throws, both defaults stay.
            char type[512] = "unknown";
            char info[512] = "no data";
            DWORD id = record->jobId_;
            IThreadJob* job = record->job_;
            DWORD start = timeGetTime();
            try {
                std::snprintf(type, sizeof(type), "%s", job->GetName());
                job->Describe(info, sizeof(info));
            } catch (const std::exception& e) {
                Report(SOURCE_POS, REPORT_ERROR, "bad cast : %s", e.what());
            }
            RunRecord(record);
            EnterCriticalSection(&lock_);
            if (record->result1_ != JOB_DONE && record->result1_ != JOB_CANCELLED) {
                Report(SOURCE_POS, REPORT_ERROR,
                       "job error. : id=0x%08x, r1=%u(%s), r2=0x%08x, time=%u, addr=0x%08x, "
                       "type=%s, info={ %s }\n",
                       id, record->result1_, "", record->result2_, timeGetTime() - start,
                       static_cast<UINT>(reinterpret_cast<std::uintptr_t>(job)), type, info);
            }
            record->state_ = 2;
            // A finished record may be deleted by PollJob as soon as the lock is left: it is no
            // longer the current one from here on.
            current_ = nullptr;
            // The job is deleted on the worker thread with the lock held, so its destructor must
            // not wait for a thread that needs this lock. The null keeps the record's destructor
            // from deleting it again.
            delete record->job_;
            record->job_ = nullptr;
            // Signalled after the state and results are stored, so a thread that wakes from
            // WaitJob finds them complete.
            SetEvent(record->event_);
            // Message 0 turns notification off. The job id travels in lParam, ready to be passed
            // to PollJob.
            if (notifyMessage_ != 0) {
                if (notifyWindow_ != nullptr)
                    PostMessageA(notifyWindow_, notifyMessage_, 0, static_cast<LPARAM>(id));
                else
                    PostThreadMessageA(ownerThreadId_, notifyMessage_, 0, static_cast<LPARAM>(id));
            }
            LeaveCriticalSection(&lock_);
        }
        EnterCriticalSection(&lock_);
        current_ = nullptr;
        LeaveCriticalSection(&lock_);
    }
}

void CThreadWorker::RunRecord(CThreadJobHandlerInterface* record) {
    record->lockCount_ = 0;
    if (record->job_ == nullptr || record->event_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    EnterCriticalSection(&lock_);
    if (record->state_ == 2) {
        LeaveCriticalSection(&lock_);
        Report(SOURCE_POS, REPORT_WARNING, kTextJobAlreadyCancelled, record->jobId_);
        return;
    }
    record->state_ = 1;
    LeaveCriticalSection(&lock_);
    DWORD result;
    try {
        // Runs without the lock, so other threads can register, poll and cancel meanwhile. The job
        // takes the lock through the record when it shares data.
        result = record->job_->Run(record);
    } catch (const std::exception& e) {
        // A job that throws fails like any other: reported, result 13, E_FAIL as second result.
        Report(SOURCE_POS, REPORT_ERROR, "job threw : %s", e.what());
        record->result2_ = static_cast<DWORD>(E_FAIL);
        result = JOB_FAILED;
    } catch (...) {
        Report(SOURCE_POS, REPORT_ERROR, "job threw");
        record->result2_ = static_cast<DWORD>(E_FAIL);
        result = JOB_FAILED;
    }
    // A job may return with its lock still held. One leave is enough for any count, even 3,
    // because Lock entered the section only once; without it the other threads would block for
    // good.
    if (record->lockCount_ != 0) {
        DWORD count = record->lockCount_;
        LeaveCriticalSection(&lock_);
        Report(SOURCE_POS, REPORT_WARNING, kTextJobLockLeft, count);
        record->lockCount_ = 0;
    }
    EnterCriticalSection(&lock_);
    record->result1_ = result;
    LeaveCriticalSection(&lock_);
}

// The caller must hold lock_, and the pointer may be used only while it does. Finished records are
// found too.
CThreadJobHandlerInterface* CThreadWorker::FindLocked(DWORD jobId) {
    for (CThreadJobHandlerInterface* r : queue_)
        if (r->jobId_ == jobId) return r;
    return nullptr;
}

// The caller must hold lock_, and the record must not be the running one, since its job is deleted
// with it.
void CThreadWorker::DeleteRecordLocked(CThreadJobHandlerInterface* record) {
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (*it == record) {
            queue_.erase(it);
            break;
        }
    }
    if (ids_.IsInUse(record->jobId_)) ids_.Release(record->jobId_);
    delete record;
}

DWORD CThreadWorker::RegisterJob(DWORD* outJobId, IThreadJob* job, DWORD boostAfterMs) {
    if (job == nullptr || outJobId == nullptr) return Refuse(SOURCE_POS, WORKER_NULL_JOB);
    if (!IsStarted()) return Refuse(SOURCE_POS, WORKER_NOT_STARTED);
    if (OnWorkerThread()) return Refuse(SOURCE_POS, WORKER_ON_WORKER);
    EnterCriticalSection(&lock_);
    DWORD id = ids_.Acquire(0);
    if (id == 0xFFFFFFFFu) {
        LeaveCriticalSection(&lock_);
        return Refuse(SOURCE_POS, WORKER_NO_ID);
    }
    // From here the record owns the job. After any refusal above, the job still belongs to the
    // caller.
    auto* record = new CThreadJobHandlerInterface(this, id, job, boostAfterMs);
    queue_.push_back(record);
    // The worker needs the lock to take the record, so the caller's id is stored before the job
    // can start.
    PostThreadMessageA(threadId_, kWakeMessage, 0, 0);
    *outJobId = id;
    LeaveCriticalSection(&lock_);
    return 0;
}

DWORD CThreadWorker::PollJob(DWORD jobId, DWORD* outState, DWORD* outResult2) {
    if (outState == nullptr) return Refuse(SOURCE_POS, WORKER_NULL_STATE);
    if (!IsStarted()) return Refuse(SOURCE_POS, WORKER_NOT_STARTED);
    EnterCriticalSection(&lock_);
    CThreadJobHandlerInterface* record = FindLocked(jobId);
    if (record == nullptr) {
        LeaveCriticalSection(&lock_);
        return WORKER_UNKNOWN_ID;
    }
    DWORD code = 0;
    switch (record->state_) {
        case 0:
        case 1:
            *outState = JOB_PENDING;
            break;
        // A finished result can be read once: the record and its id are released here, and a
        // second poll gives WORKER_UNKNOWN_ID. The second result is optional and is written only
        // in this case.
        case 2:
            *outState = record->result1_;
            if (outResult2 != nullptr) *outResult2 = record->result2_;
            DeleteRecordLocked(record);
            break;
        default:
            code = WORKER_SYSTEM;
            break;
    }
    LeaveCriticalSection(&lock_);
    if (code != 0) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return code;
}

DWORD CThreadWorker::WaitJob(DWORD jobId) {
    if (!IsStarted()) return Refuse(SOURCE_POS, WORKER_NOT_STARTED);
    if (OnWorkerThread()) return Refuse(SOURCE_POS, WORKER_ON_WORKER);
    std::vector<HANDLE> events;
    EnterCriticalSection(&lock_);
    // 0xFFFFFFFF waits for all records queued at this moment; jobs registered later are not
    // included. Waiting removes nothing, so the results must still be collected with PollJob.
    if (jobId == 0xFFFFFFFFu) {
        for (CThreadJobHandlerInterface* r : queue_) events.push_back(r->event_);
    } else if (CThreadJobHandlerInterface* r = FindLocked(jobId)) {
        events.push_back(r->event_);
    } else {
        LeaveCriticalSection(&lock_);
        return Refuse(SOURCE_POS, WORKER_UNKNOWN_ID);
    }
    // The handles were copied so that the wait can run without the lock, which the worker needs to
    // finish. The records must stay until the wait is over, because deleting one closes its event.
    int priority = GetThreadPriority(thread_);
    LeaveCriticalSection(&lock_);
    // This value is how GetThreadPriority reports failure.
    if (priority == 0x7FFFFFFF) return Refuse(SOURCE_POS, WORKER_SYSTEM);
    SetThreadPriority(thread_, kPriorityNormal);
    DWORD code = 0;
    for (HANDLE e : events) {
        if (WaitForSingleObject(e, INFINITE) != WAIT_OBJECT_0) {
            code = Refuse(SOURCE_POS, WORKER_SYSTEM);
            break;
        }
    }
    // Puts back the priority found before, which is normal rather than lowest when Tick had
    // already raised it.
    SetThreadPriority(thread_, priority);
    return code;
}

void CThreadWorker::CancelCurrentAndWait() {
    // A cancel therefore also lifts a pause.
    Resume();
    EnterCriticalSection(&lock_);
    CThreadJobHandlerInterface* record = current_;
    if (record == nullptr) {
        LeaveCriticalSection(&lock_);
        return;
    }
    DWORD id = record->jobId_;
    // The job is told in two ways: the flag answers its own IsCancelRequested, and Cancel is
    // called from this thread while Run may be active. Cancel runs with the lock held, so it must
    // not wait for the job.
    record->flags_ |= 1;
    if (record->job_ != nullptr) record->job_->Cancel();
    HANDLE event = record->event_;
    LeaveCriticalSection(&lock_);
    for (;;) {
        EnterCriticalSection(&lock_);
        // The record may be deleted once the lock is left, so its address is only compared. The id
        // tells it from a new record that was placed at the same address.
        bool done = current_ == nullptr || current_ != record || current_->jobId_ != id;
        LeaveCriticalSection(&lock_);
        if (done) return;
        if (WaitForSingleObject(event, INFINITE) != WAIT_OBJECT_0) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return;
        }
        Sleep(1);
    }
}

DWORD CThreadWorker::CancelJobEx(DWORD jobId, DWORD resultIfUnknown) {
    if (!IsStarted()) return Refuse(SOURCE_POS, WORKER_NOT_STARTED);
    // Neither value is ever given out as a handle, so cancelling a job that was never registered
    // succeeds.
    if (jobId == 0 || jobId == 0xFFFFFFFFu) return 0;
    if (OnWorkerThread()) return Refuse(SOURCE_POS, WORKER_ON_WORKER);
    EnterCriticalSection(&lock_);
    CThreadJobHandlerInterface* record = FindLocked(jobId);
    if (record != nullptr && record == current_) {
        LeaveCriticalSection(&lock_);
        CancelCurrentAndWait();
        EnterCriticalSection(&lock_);
        // Looked up again because the lock was left during the wait, and another thread may have
        // collected the record with PollJob.
        record = FindLocked(jobId);
    }
    if (record == nullptr) {
        LeaveCriticalSection(&lock_);
        // A caller that does not mind an unknown id passes 0, which also keeps the log quiet.
        if (resultIfUnknown != 0) Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return resultIfUnknown;
    }
    DeleteRecordLocked(record);
    LeaveCriticalSection(&lock_);
    return 0;
}

DWORD CThreadWorker::Pause() {
    if (!IsStarted()) return WORKER_NOT_STARTED;
    EnterCriticalSection(&lock_);
    // Only the start of further jobs is held back; one already running goes on to its end.
    flags_ |= kPaused;
    LeaveCriticalSection(&lock_);
    return 0;
}

DWORD CThreadWorker::Resume() {
    if (!IsStarted()) return Refuse(SOURCE_POS, WORKER_NOT_STARTED);
    EnterCriticalSection(&lock_);
    flags_ &= ~kPaused;
    LeaveCriticalSection(&lock_);
    // The worker may be asleep in WaitMessage and would not notice the cleared flag by itself.
    PostThreadMessageA(threadId_, kWakeMessage, 0, 0);
    return 0;
}

bool CThreadWorker::IsPaused() {
    return IsStarted() && (flags_ & kPaused) != 0;
}

bool CThreadWorker::IsBusy() {
    if (!IsStarted()) return false;
    EnterCriticalSection(&lock_);
    bool busy = current_ != nullptr;
    LeaveCriticalSection(&lock_);
    return busy;
}

DWORD CThreadWorker::Tick(DWORD elapsedMs) {
    if (!IsStarted()) return WORKER_NOT_STARTED;
    EnterCriticalSection(&lock_);
    if (current_ != nullptr) {
        DWORD sum = current_->elapsedMs_ + elapsedMs;
        // The sum is held at its maximum when it wraps: 0xFFFFFFF0 + 0x20 gives 0x10, which is
        // smaller than before, so 0xFFFFFFFF is stored.
        current_->elapsedMs_ = sum < current_->elapsedMs_ ? 0xFFFFFFFFu : sum;
        // With a limit of 1000 and ticks of 16 ms, the 63rd tick (1008) raises the priority. The
        // flag makes this happen once.
        if (current_->elapsedMs_ >= current_->boostAfterMs_ && (flags_ & kRaised) == 0) {
            flags_ |= kRaised;
            SetThreadPriority(thread_, kPriorityNormal);
        }
    } else if ((flags_ & kRaised) != 0) {
        // Lowered only by a tick that finds no job running, so a job that starts between two ticks
        // keeps the raised priority.
        flags_ &= ~kRaised;
        SetThreadPriority(thread_, kPriorityLowest);
    }
    LeaveCriticalSection(&lock_);
    return 0;
}

void CThreadWorker::ClearQueue() {
    if (!IsStarted()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    EnterCriticalSection(&lock_);
    // Keeps the worker from taking the next job while the lock is left to wait for the current
    // one. Once that has ended, every record can be deleted.
    flags_ |= kClearing;
    LeaveCriticalSection(&lock_);
    CancelCurrentAndWait();
    EnterCriticalSection(&lock_);
    for (CThreadJobHandlerInterface* r : queue_) delete r;
    queue_.clear();
    ids_.ReleaseAll();
    flags_ &= ~kClearing;
    LeaveCriticalSection(&lock_);
    // The worker may have gone to sleep on the clearing flag and must look at the queue again.
    PostThreadMessageA(threadId_, kWakeMessage, 0, 0);
}

void CThreadWorker::Stop() {
    if (IsStarted()) {
        // The worker cannot wait for its own end.
        if (OnWorkerThread()) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return;
        }
        if (thread_ != nullptr) {
            SetThreadPriority(thread_, kPriorityNormal);
            // Posted before the queue is cleared, so the worker leaves its loop as soon as the
            // cancelled job returns.
            PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
            ClearQueue();
            // The thread uses the lock and the events until it ends, so they are destroyed only
            // after this wait. kStarted is cleared last because ClearQueue refuses to work on a
            // stopped worker.
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
            thread_ = nullptr;
            threadId_ = 0xFFFFFFFFu;
        } else {
            ClearQueue();
        }
        if (readyEvent_ != nullptr) CloseHandle(readyEvent_);
        readyEvent_ = nullptr;
        DeleteCriticalSection(&lock_);
        lockMade_ = false;
        flags_ &= ~kStarted;
    }
    for (CThreadJobHandlerInterface* r : queue_) delete r;
    queue_.clear();
    ids_.Clear();
}
