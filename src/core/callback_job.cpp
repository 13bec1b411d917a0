/*
 * Runs a wrapped function for a worker job and sorts its HRESULT into done, cancelled or failed.
 */
#include "core/callback_job.h"

#include "core/report.h"

DWORD RunCallbackJob(const ThreadJobCallback* callback, IThreadJobHandlerInterface* handler) {
    if (callback == nullptr || callback->function == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        if (handler != nullptr) handler->SetResult2(static_cast<DWORD>(E_INVALIDARG));
        return JOB_FAILED;
    }
    const HRESULT hr = callback->function(handler, callback->argument);
    // Tested before FAILED because the cancel code is itself a failure HRESULT and would otherwise
    // be reported as an error.
    if (hr == E_CANCELLED) return JOB_CANCELLED;
    if (FAILED(hr)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextErrorHr, hr);
        if (handler != nullptr) handler->SetResult2(static_cast<DWORD>(hr));
        return JOB_FAILED;
    }
    return JOB_DONE;
}
