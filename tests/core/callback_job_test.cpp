// A job that wraps a function, run by a worker: the function's HRESULT as the job's result code
// and second result, and a job without a function.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/report_recorder.h"
#include "core/callback_job.h"
#include "core/worker_thread.h"

namespace {

// The argument handed to the wrapped function: result is what it should return, and handler
// records what it was called with.
struct Call {
    HRESULT result = S_OK;
    IThreadJobHandlerInterface* handler = nullptr;
};

HRESULT Answer(IThreadJobHandlerInterface* handler, void* argument) {
    auto* call = static_cast<Call*>(argument);
    call->handler = handler;
    return call->result;
}

// The smallest job around a callback. It keeps its own copy of the callback and leaves the work,
// including turning the HRESULT into a job state, to RunCallbackJob.
class CallbackJob final : public IThreadJob {
public:
    explicit CallbackJob(ThreadJobCallback callback) : callback_(callback) {}
    const char* GetName() override { return "CallbackJob"; }
    DWORD Run(IThreadJobHandlerInterface* handler) override {
        return RunCallbackJob(&callback_, handler);
    }

private:
    ThreadJobCallback callback_;
};

TEST(CallbackJobTest, TheFunctionsHResultBecomesTheJobsResult) {
    CThreadWorker worker;
    ASSERT_EQ(worker.Start(nullptr, 0), WORKER_OK);
    struct Case {
        bool withFunction;
        HRESULT returned;
        DWORD state, result2;
        const char* report;  // null: none
    };
    // S_FALSE is a success code and ends as done. Cancelling is neither a failure nor reported,
    // and its second result is 0. A failure carries its HRESULT through as the second result.
    // Without a function the job fails with 0x80070057, the invalid-argument code.
    const Case cases[] = {
        {true, S_OK, JOB_DONE, 0, nullptr},
        {true, S_FALSE, JOB_DONE, 0, nullptr},
        {true, E_CANCELLED, JOB_CANCELLED, 0, nullptr},
        {true, E_FILE_NOT_FOUND, JOB_FAILED, 0x80070002u, "error : hr=0x80070002"},
        {false, S_OK, JOB_FAILED, 0x80070057u, "error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.returned << " " << c.withFunction);
        // Lives on this loop pass's stack while the worker thread writes to it, so the wait below
        // must finish before the pass ends.
        Call call{c.returned};
        ThreadJobCallback callback;
        // Otherwise the callback stays as default-constructed, which is the case of a job without
        // a function.
        if (c.withFunction) callback = {&Answer, &call};
        DWORD id = 0;
        // Created before the job is registered so that it catches lines from the run, and new for
        // each case so that earlier lines do not count.
        ReportRecorder reports;
        ASSERT_EQ(worker.RegisterJob(&id, new CallbackJob(callback), 1000), WORKER_OK);
        ASSERT_EQ(worker.WaitJob(id), WORKER_OK);
        // Preset to pending, a state no case expects, so a poll that left it alone would be
        // noticed.
        DWORD state = JOB_PENDING, result2 = 0;
        ASSERT_EQ(worker.PollJob(id, &state, &result2), WORKER_OK);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(result2, c.result2);
        if (c.withFunction) {
            EXPECT_NE(call.handler, nullptr);  // the running job's own record
        }
        // What the wrapper itself reported (the worker adds its job-error line for a failure).
        std::vector<std::string> own;
        for (const std::string& line : reports.lines)
            if (line.find("core/callback_job.cpp") != std::string::npos) own.push_back(line);
        if (c.report == nullptr) {
            EXPECT_TRUE(own.empty());
        } else {
            ASSERT_EQ(own.size(), 1u);
            EXPECT_NE(own[0].find(c.report), std::string::npos) << own[0];
        }
    }
    worker.Stop();
}

}  // namespace
