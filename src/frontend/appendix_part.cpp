/*
 * Runs the extras from the part task as a chain of steps. A boot step passes its mode through Boot
 * to AppendixPartEntry, which attaches the work, starts the extras and installs the wait step. The
 * wait step checks the extras task on each run, and the leave step then releases the work and
 * installs the title's entry step on the same task. The active part id is set on entry and goes
 * back to 0 on leaving.
 */
#include "frontend/appendix_part.h"

#include "core/frame_texts.h"
#include "core/report.h"
#include "core/system_info.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "frontend/extras/extra_common.h"
#include "frontend/title_part.h"

namespace {

CTaskWorkAlloc<CTWork_AppendixPart> g_appendixPartAlloc;

constexpr int kAppendixPartId = 3;

TaskResult* Boot(TaskResult* out, CTaskInfo* task, DWORD mode) {
    const HRESULT hr = AppendixPartEntry(task, mode);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

// Deleting the work also ends extras that are still running, so they do not outlive the part.
CTWork_AppendixPart::~CTWork_AppendixPart() {
    EndTask(extraTask);
}

HRESULT AppendixPartEntry(CTaskInfo* task, DWORD mode) {
    SetActivePartId(kAppendixPartId);
    // Work left on the task is refused, not replaced, so nothing attached earlier is lost without
    // a message.
    if (task->GetWork() != nullptr) {
        LogMsgBox(SOURCE_POS, nullptr, 16, nullptr, "%s", kTextWorkStillSet);
        return E_FAIL;
    }
    PartEntryHook();
    if (AttachTaskWork(task, &DeleteWorkRelease, &g_appendixPartAlloc, "CTWork_AppendixPart") ==
        nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_OUTOFMEMORY;
    }
    task->SetMessageProc(&AppendixPartMessageProc);
    CTWork_AppendixPart* work = nullptr;
    HRESULT hr = CastTaskWork(task, &work);
    // ExtraEntry gets the mode plus one: mode 0 passes 1, mode 3 passes 4.
    if (SUCCEEDED(hr)) hr = ExtraEntry(&work->extraTask, task, mode + 1);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    task->SetStep(&AppendixPartWait, nullptr);
    return S_OK;
}

TaskResult* AppendixPartBootCg(TaskResult* out, CTaskInfo* task) {
    return Boot(out, task, 0);
}
TaskResult* AppendixPartBootMemory(TaskResult* out, CTaskInfo* task) {
    return Boot(out, task, 1);
}
TaskResult* AppendixPartBootBgm(TaskResult* out, CTaskInfo* task) {
    return Boot(out, task, 2);
}
TaskResult* AppendixPartBootMovie(TaskResult* out, CTaskInfo* task) {
    return Boot(out, task, 3);
}
TaskResult* AppendixPartIdleBoot(TaskResult* out, CTaskInfo*) {
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* AppendixPartWait(TaskResult* out, CTaskInfo* task) {
    CTWork_AppendixPart* work = nullptr;
    const HRESULT hr = CastTaskWork(task, &work);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    // A null pointer counts as ended too, so the part cannot wait for a task that is not there.
    if (work->extraTask == nullptr || !work->extraTask->IsAlive())
        task->SetStep(&AppendixPartLeave, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* AppendixPartLeave(TaskResult* out, CTaskInfo* task) {
    task->CallRelease();
    task->SetReleaseProc(&DeleteWorkRelease);
    SetActivePartId(0);
    task->SetStep(&TitlePartEntry, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskMsgResult AppendixPartMessageProc(CTaskInfo*, UINT, TaskMsgParam) {
    return 0;
}
