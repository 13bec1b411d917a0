/*
 * Boots a part by having CreatePartTask build a task and pushing it as root, refused while another
 * root is pending.
 */
#include "core/part_boot.h"

#include "core/report.h"
#include "core/result_codes.h"
#include "core/task_controller.h"
#include "core/task_utility.h"

DWORD AdvStartSlot = 0;

HRESULT IBootInter::Boot() {
    CTaskController* controller = GetTaskController();
    if (controller == nullptr || controller->GetPendingRoot() != nullptr)
        return ReportHResult(E_STILL_PENDING, SOURCE_POS, REPORT_ERROR, kTextError);
    CTaskInfo* task = nullptr;
    HRESULT hr = CreatePartTask(&task);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // A success code does not prove that a task was made.
    if (task == nullptr) return ReportHResult(E_NULL_OBJECT, SOURCE_POS, REPORT_ERROR, kTextError);
    PushRootTask(task);
    return S_OK;
}
