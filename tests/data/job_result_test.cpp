// A worker job's result as an HRESULT: one table over the ways a job ends, a job still running,
// and the failed poll and wait of an id the worker does not know.
#include <gtest/gtest.h>

#include <string>

#include "../support/report_recorder.h"
#include "core/report.h"
#include "core/worker_thread.h"
#include "data/job_result.h"
#include "platform/kernel/sync.h"

namespace {

class ResultJob final : public IThreadJob {
public:
    ResultJob(DWORD result, DWORD result2, HANDLE gate = nullptr)
        : result_(result), result2_(result2), gate_(gate) {}
    const char* GetName() override { return "ResultJob"; }
    DWORD Run(IThreadJobHandlerInterface* handler) override {
        if (gate_ != nullptr) WaitForSingleObject(gate_, INFINITE);
        if (result2_ != 0) handler->SetResult2(result2_);
        return result_;
    }

private:
    DWORD result_, result2_;
    HANDLE gate_;
};

class JobResult : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), WORKER_OK); }
    void TearDown() override { g_ThreadWorker.Stop(); }
    DWORD Register(IThreadJob* job) {
        DWORD id = 0;
        EXPECT_EQ(g_ThreadWorker.RegisterJob(&id, job, 1000), WORKER_OK);
        return id;
    }
};

TEST_F(JobResult, EachWayAJobEndsGivesItsHResultAndReport) {
    struct Case {
        DWORD result, result2;
        HRESULT expected;
        const char* report;  // a text the report line holds, or null for no report
    };
    const Case cases[] = {
        {JOB_DONE, 0, S_OK, nullptr},
        {JOB_DONE, 0x80070002u, E_FILE_NOT_FOUND, "hr=0x80070002"},
        {JOB_DONE, 5, S_OK, "error"},  // a result that is not a failure
        {JOB_CANCELLED, 0, E_CANCELLED, "cancel"},
        {JOB_FAILED, 0x80070002u, E_FAIL, "hr=0x80004005"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.result << " / 0x" << std::hex << c.result2);
        const DWORD id = Register(new ResultJob(c.result, c.result2));
        ASSERT_EQ(WaitJobHResult(id), S_OK);
        ReportRecorder reports;
        EXPECT_EQ(PollJobHResult(id), c.expected);
        if (c.report == nullptr) {
            EXPECT_TRUE(reports.lines.empty());
        } else {
            ASSERT_EQ(reports.lines.size(), 1u);
            EXPECT_NE(reports.lines[0].find(c.report), std::string::npos) << reports.lines[0];
        }
        // The job was collected: a second poll fails.
        EXPECT_EQ(PollJobHResult(id), E_FAIL);
    }
}

TEST_F(JobResult, ARunningJobIsPendingUntilItEnds) {
    HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const DWORD id = Register(new ResultJob(JOB_DONE, 0, gate));
    EXPECT_EQ(PollJobHResult(id), S_FALSE);
    EXPECT_EQ(PollJobHResult(id), S_FALSE);
    SetEvent(gate);
    EXPECT_EQ(WaitJobHResult(id), S_OK);
    EXPECT_EQ(PollJobHResult(id), S_OK);
    CloseHandle(gate);
}

TEST_F(JobResult, AnUnknownIdFailsTheWaitAndThePoll) {
    ReportRecorder reports;
    EXPECT_EQ(WaitJobHResult(0x5000), E_FAIL);
    EXPECT_TRUE(reports.Contains("error : twr=7"));
    EXPECT_EQ(PollJobHResult(0x5000), E_FAIL);
    g_ThreadWorker.Stop();
    EXPECT_EQ(WaitJobHResult(0x2000), E_FAIL);
    EXPECT_TRUE(reports.Contains("error : twr=11"));
}

}  // namespace
