/*
 * Runs a staff roll under a parent task of its own. StaffRoleStart pushes that parent as the root
 * task; its first step creates the roll as a child and its second waits until the child is no
 * longer alive, then stops the parent. The rollTask slot links the two: creation fills it, the
 * wait step watches it and the destructor ends whatever it still holds.
 */
#include "games/staffroll/staff_role_inter.h"

#include "core/frame_timer.h"
#include "core/result_codes.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "games/staffroll/staff_resources.h"
#include "games/staffroll/staff_role.h"

namespace {

CTaskWorkAlloc<CTWork_StaffRoleInter> g_staffInterAlloc;
CTaskWorkAlloc<CTWork_StaffRole> g_staffRoleAlloc;

}  // namespace

CTWork_StaffRoleInter::CTWork_StaffRoleInter() {
    // The frame time override lasts as long as this object; the destructor takes it back with 0.
    SetFrameTimeOverride(16);
}

CTWork_StaffRoleInter::~CTWork_StaffRoleInter() {
    // Covers a parent that is destroyed while its roll is still running.
    EndTask(rollTask);
    SetFrameTimeOverride(0);
}

// S_OK means the parent was queued, not that the roll exists: the number is first checked in
// StaffInterCreateStep. A root task already pending is refused with E_STILL_PENDING.
HRESULT StaffRoleStart(DWORD rollNumber) {
    CTaskController* controller = GetTaskController();
    if (controller == nullptr || controller->GetPendingRoot() != nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_STILL_PENDING;
    }
    CTaskInfo* task = CreateTask(SOURCE_POS, nullptr, "");
    ITaskWork* attached =
        task != nullptr
            ? AttachTaskWork(task, DeleteWorkRelease, &g_staffInterAlloc, "CTWork_StaffRoleInter")
            : nullptr;
    CTWork_StaffRoleInter* work = nullptr;
    if (attached == nullptr || FAILED(CastTaskWork<CTWork_StaffRoleInter>(task, &work))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        if (task != nullptr) ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    // Step and number are set before the push, so the task is complete when the controller gets
    // it.
    task->SetStep(StaffInterCreateStep, nullptr);
    work->rollNumber = rollNumber;
    PushRootTask(task);
    return S_OK;
}

// Links the roll to its parent as the last act, so each failure before that has a single unlinked
// task to release. The caller's slot is cleared first, so that it does not keep pointing at the
// released task.
HRESULT CreateStaffRoleTask(CTaskInfo** slot, CTaskInfo* parent, DWORD rollNumber) {
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    ITaskWork* attached = task != nullptr ? AttachTaskWork(task, DeleteWorkRelease,
                                                           &g_staffRoleAlloc, "CTWork_StaffRole")
                                          : nullptr;
    CTWork_StaffRole* work = nullptr;
    if (attached == nullptr || FAILED(CastTaskWork<CTWork_StaffRole>(task, &work))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        if (task != nullptr) {
            task->ClearSlot();
            ReleaseTask(task, __FILE__, __LINE__);
        }
        return E_FAIL;
    }
    StaffRollParams params;
    // Goes in as the 1-based number and comes back 0-based: roll 1 becomes index 0. rollNumber
    // itself is kept for the error report.
    DWORD index = rollNumber;
    if (FAILED(GetStaffRollParams(&index, &params))) {
        task->ClearSlot();
        ReleaseTask(task, __FILE__, __LINE__);
        Report(SOURCE_POS, REPORT_ERROR, "error : param=0x%08X, (0n%d)", rollNumber,
               static_cast<int>(rollNumber));
        return E_INVALIDARG;
    }
    HRESULT hr = work->Init(task, index, params);
    if (FAILED(hr)) {
        task->ClearSlot();
        ReleaseTask(task, __FILE__, __LINE__);
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    LinkTask(parent, task, 1);
    return S_OK;
}

TaskResult* StaffInterCreateStep(TaskResult* out, CTaskInfo* task) {
    CTWork_StaffRoleInter* work = nullptr;
    HRESULT hr = CastTaskWork<CTWork_StaffRoleInter>(task, &work);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    hr = CreateStaffRoleTask(&work->rollTask, task, work->rollNumber);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    // Replacing the step makes creation happen once.
    task->SetStep(StaffInterWaitStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* StaffInterWaitStep(TaskResult* out, CTaskInfo* task) {
    CTWork_StaffRoleInter* work = nullptr;
    HRESULT hr = CastTaskWork<CTWork_StaffRoleInter>(task, &work);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    // StaffStepFade stops the roll when its fade is over, which ends the wait here.
    if (work->rollTask == nullptr || !work->rollTask->IsAlive()) task->Stop();
    return SetTaskResult(out, TASK_DONE);
}
