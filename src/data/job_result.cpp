/*
 * Translates the states and codes of jobs on g_ThreadWorker into HRESULTs for callers that poll or
 * wait.
 */
#include "data/job_result.h"

#include "core/report.h"
#include "core/worker_thread.h"
#include "data/file_utils.h"

HRESULT PollJobHResult(DWORD jobId) {
    DWORD state = 0, result2 = 0;
    if (g_ThreadWorker.PollJob(jobId, &state, &result2) != WORKER_OK)
        return ReportDXError(SOURCE_POS, E_FAIL);
    switch (state) {
        case JOB_DONE: {
            const HRESULT hr = static_cast<HRESULT>(result2);
            if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
            // A success code such as S_FALSE (1) is reported but returned as S_OK, because S_FALSE
            // from this function tells the caller that the job is still queued or running.
            if (hr != S_OK) Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return S_OK;
        }
        case JOB_PENDING:
            return S_FALSE;
        case JOB_CANCELLED:
            Report(SOURCE_POS, REPORT_CANCEL, kTextCancel);
            return E_CANCELLED;
        default:  // the job failed
            return ReportDXError(SOURCE_POS, E_FAIL);
    }
}

HRESULT WaitJobHResult(DWORD jobId) {
    const DWORD code = g_ThreadWorker.WaitJob(jobId);
    if (code != WORKER_OK) Report(SOURCE_POS, REPORT_ERROR, "error : twr=%u", code);
    return NonzeroToHResult(code);
}
