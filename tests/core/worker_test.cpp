// The worker thread: order, polling, cancelling, pausing, the lock a job leaves held, a job that
// throws, and stopping with jobs queued.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/worker_thread.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/time_api.h"

namespace {

// Runs real jobs on a CThreadWorker and judges it by the trail they leave. TestJob notes its run,
// cancel and deletion in a shared Log, which takes a lock because the worker thread and the test
// thread both use it. The Worker fixture starts the thread before each test and stops it
// afterwards; tests register jobs, then poll, cancel, pause or stop, and compare ids, states and
// the order of events. The handle list that gives out ids of the same form is tested alone at the
// end.
struct Log {
    CRITICAL_SECTION lock;
    std::vector<std::string> events;
    Log() { InitializeCriticalSection(&lock); }
    ~Log() { DeleteCriticalSection(&lock); }
    void Add(const std::string& e) {
        EnterCriticalSection(&lock);
        events.push_back(e);
        LeaveCriticalSection(&lock);
    }
    // Use this while jobs may still be running. The tests read events directly only when no job
    // can be adding to it.
    bool Has(const std::string& e) {
        EnterCriticalSection(&lock);
        bool found = std::find(events.begin(), events.end(), e) != events.end();
        LeaveCriticalSection(&lock);
        return found;
    }
};

// A job that notes its run, optionally waits for an event, and returns its result.
class TestJob final : public IThreadJob {
public:
    TestJob(Log* log, std::string name, DWORD result = JOB_DONE, HANDLE gate = nullptr)
        : log_(log), name_(std::move(name)), result_(result), gate_(gate) {}
    // Noting the deletion makes the worker's ownership visible, so the Log must outlive every job
    // that points to it.
    ~TestJob() override { log_->Add("delete " + name_); }
    const char* GetName() override { return name_.c_str(); }
    // The name selects special behaviour: "throws" leaves by an exception, and "locks" returns
    // with the handler's lock still held once, after two Lock calls and one Unlock.
    DWORD Run(IThreadJobHandlerInterface* handler) override {
        log_->Add("run " + name_);
        if (gate_ != nullptr) {
            // Waits in steps of 1 ms so that a cancel request is noticed between them. No test
            // signals its gate, so a gated job ends through cancellation.
            while (WaitForSingleObject(gate_, 1) != WAIT_OBJECT_0)
                if (handler->IsCancelRequested()) return JOB_CANCELLED;
        }
        if (name_ == "throws") throw std::runtime_error("broken");
        if (name_ == "locks") {
            handler->Lock();
            handler->Lock();
            handler->Unlock();
        }
        // The second result travels with the failure and comes back through the last argument of
        // PollJob.
        if (result_ == JOB_FAILED) handler->SetResult2(0x80070002u);
        return result_;
    }
    void Cancel() override { log_->Add("cancel " + name_); }

private:
    Log* log_;
    std::string name_;
    DWORD result_;
    HANDLE gate_;
};

// Returns the job's final state, 1000 plus the worker's code if the poll itself is refused, or 999
// if the job is still pending after 10000 tries about 1 ms apart. The limit keeps a stuck worker
// from hanging the test run.
DWORD PollUntilDone(CThreadWorker& worker, DWORD id, DWORD* r2 = nullptr) {
    for (int i = 0; i < 10000; ++i) {
        DWORD state = 0;
        DWORD code = worker.PollJob(id, &state, r2);
        if (code != 0) return 1000 + code;
        if (state != JOB_PENDING) return state;
        Sleep(1);
    }
    return 999;
}

class Worker : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(worker.Start(nullptr, 0), 0u); }
    void TearDown() override { worker.Stop(); }
    // Declared before the worker, so it is destroyed after it.
    Log log;
    CThreadWorker worker;
};

TEST_F(Worker, RunsJobsInOrderAndPollsEachResultOnce) {
    DWORD a = 0, b = 0, c = 0;
    ASSERT_EQ(worker.RegisterJob(&a, new TestJob(&log, "a"), 1000), 0u);
    ASSERT_EQ(worker.RegisterJob(&b, new TestJob(&log, "b", JOB_FAILED), 1000), 0u);
    ASSERT_EQ(worker.RegisterJob(&c, new TestJob(&log, "c"), 1000), 0u);
    EXPECT_EQ(a, 0x2000u);
    EXPECT_EQ(b, 0x2001u);
    ASSERT_EQ(worker.WaitJob(0xFFFFFFFFu), 0u);
    DWORD r2 = 0;
    EXPECT_EQ(PollUntilDone(worker, a), JOB_DONE);
    EXPECT_EQ(PollUntilDone(worker, b, &r2), JOB_FAILED);
    EXPECT_EQ(r2, 0x80070002u);
    EXPECT_EQ(PollUntilDone(worker, c), JOB_DONE);
    DWORD state = 0;
    EXPECT_EQ(worker.PollJob(a, &state, nullptr), WORKER_UNKNOWN_ID);  // collected already
    std::vector<std::string> expected = {"run a",    "delete a", "run b",
                                         "delete b", "run c",    "delete c"};
    // Each job is deleted straight after its run and before the next one starts, including the one
    // that failed.
    EXPECT_EQ(log.events, expected);
}

TEST_F(Worker, RefusesBadArguments) {
    DWORD id = 0;
    DWORD state = 0;
    EXPECT_EQ(worker.RegisterJob(&id, nullptr, 1000), WORKER_NULL_JOB);
    EXPECT_EQ(worker.PollJob(0x2000, nullptr, nullptr), WORKER_NULL_STATE);
    EXPECT_EQ(worker.CancelJob(0x12345), WORKER_UNKNOWN_ID);
    EXPECT_EQ(worker.CancelJob(0), 0u);
    CThreadWorker stopped;
    TestJob* job = new TestJob(&log, "x");
    EXPECT_EQ(stopped.RegisterJob(&id, job, 1000), WORKER_NOT_STARTED);
    // A refused job still belongs to the caller; an accepted one is deleted by the worker.
    delete job;
    EXPECT_EQ(stopped.PollJob(1, &state, nullptr), WORKER_NOT_STARTED);
}

TEST_F(Worker, CancelsQueuedAndRunningJobs) {
    HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD running = 0, queued = 0;
    ASSERT_EQ(worker.RegisterJob(&running, new TestJob(&log, "slow", JOB_DONE, gate), 1000), 0u);
    ASSERT_EQ(worker.RegisterJob(&queued, new TestJob(&log, "queued"), 1000), 0u);
    // Busy is set before the job's Run notes itself: wait for the note, not for the flag.
    while (!log.Has("run slow")) Sleep(1);
    EXPECT_EQ(worker.CancelJob(queued), 0u);   // never runs
    EXPECT_EQ(worker.CancelJob(running), 0u);  // asked to stop, waited for, deleted
    EXPECT_FALSE(worker.IsBusy());
    // The gate may be closed only now, when the slow job has ended and no longer waits on it.
    CloseHandle(gate);
    std::vector<std::string> expected = {"run slow", "delete queued", "cancel slow", "delete slow"};
    EXPECT_EQ(log.events, expected);
}

TEST_F(Worker, PauseHoldsNewJobsUntilResume) {
    ASSERT_EQ(worker.Pause(), 0u);
    EXPECT_TRUE(worker.IsPaused());
    DWORD id = 0;
    ASSERT_EQ(worker.RegisterJob(&id, new TestJob(&log, "held"), 1000), 0u);
    // Gives a worker that ignored the pause time to start the job and leave a note.
    Sleep(20);
    DWORD state = 0;
    ASSERT_EQ(worker.PollJob(id, &state, nullptr), 0u);
    EXPECT_EQ(state, JOB_PENDING);
    EXPECT_TRUE(log.events.empty());
    ASSERT_EQ(worker.Resume(), 0u);
    EXPECT_EQ(PollUntilDone(worker, id), JOB_DONE);
}

TEST_F(Worker, AJobThatThrowsFailsAndALeftLockIsFreed) {
    DWORD thrower = 0, locker = 0, after = 0;
    ASSERT_EQ(worker.RegisterJob(&thrower, new TestJob(&log, "throws"), 1000), 0u);
    ASSERT_EQ(worker.RegisterJob(&locker, new TestJob(&log, "locks"), 1000), 0u);
    ASSERT_EQ(worker.RegisterJob(&after, new TestJob(&log, "after"), 1000), 0u);
    DWORD r2 = 0;
    EXPECT_EQ(PollUntilDone(worker, thrower, &r2), JOB_FAILED);
    // This is E_FAIL, which the worker supplies as the second result, since the job threw before
    // setting one.
    EXPECT_EQ(r2, 0x80004005u);
    EXPECT_EQ(PollUntilDone(worker, locker), JOB_DONE);
    EXPECT_EQ(PollUntilDone(worker, after), JOB_DONE);  // the worker's lock is free again
}

TEST_F(Worker, StopDeletesQueuedJobs) {
    HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD a = 0, b = 0;
    ASSERT_EQ(worker.RegisterJob(&a, new TestJob(&log, "slow", JOB_DONE, gate), 1000), 0u);
    ASSERT_EQ(worker.RegisterJob(&b, new TestJob(&log, "queued"), 1000), 0u);
    while (!worker.IsBusy()) Sleep(1);
    // The slow job must be asked to cancel for this to finish. TearDown calls Stop again, so a
    // second call has to be harmless.
    worker.Stop();
    CloseHandle(gate);
    EXPECT_FALSE(worker.IsStarted());
    // Only the queued job's entries are checked: the busy flag can be set before the slow job
    // notes its run, so the full list is not compared.
    EXPECT_NE(std::find(log.events.begin(), log.events.end(), "delete queued"), log.events.end());
    EXPECT_EQ(std::find(log.events.begin(), log.events.end(), "run queued"), log.events.end());
}

// An id is a serial times 0x1000 plus a slot: 0x2001 is serial 2, slot 1. That leaves 12 bits for
// the slot, and a setup with 4096 entries is refused, as is one with none.
TEST(HandleList, HandsOutSerialAndSlotAndFindsOnlyLiveHandles) {
    CHandleList ids;
    ASSERT_TRUE(ids.Setup(2));
    DWORD a = ids.Acquire(0);
    DWORD b = ids.Acquire(0);
    EXPECT_EQ(a, 0x2000u);
    EXPECT_EQ(b, 0x2001u);
    EXPECT_EQ(ids.Acquire(0), 0xFFFFFFFFu);  // full
    EXPECT_TRUE(ids.Release(a));
    EXPECT_FALSE(ids.Release(a));
    DWORD c = ids.Acquire(0);
    EXPECT_EQ(c, 0x3000u);  // slot 0 again with the next serial
    // Slot 0 is taken again, but the old id carries the earlier serial, so a stale handle does not
    // match the new owner.
    EXPECT_FALSE(ids.IsInUse(a));
    EXPECT_FALSE(ids.Setup(0));
    EXPECT_FALSE(ids.Setup(4096));
}

}  // namespace
