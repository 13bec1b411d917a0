/*
 * Turns an interpreter task into the three pointers a command handler works with, checking each
 * one on the way.
 */
#include "data/handler_context.h"

#include "core/report.h"
#include "core/task_utility.h"
#include "data/scenario_task.h"

HRESULT GetHandlerContext(CTaskInfo* task, SAdvCommandContext* out) {
    if (out == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    *out = {};
    CTWork_Scenario* work = nullptr;
    HRESULT hr = CastTaskWork(task, &work);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    CParamAccess3* params = work->GetParamAccess();
    ITaskWork* adventure = work->GetCallbackContext();
    // Both are tested before out is filled, so the caller gets three usable pointers or three
    // nulls.
    if (params == nullptr || adventure == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    *out = {work, params, adventure};
    return S_OK;
}
