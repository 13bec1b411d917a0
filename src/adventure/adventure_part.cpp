/*
 * Runs the adventure as one part of the program, on a task whose steps enter, idle and leave.
 * Entry attaches the work, optionally opens a save, and creates the adventure task as a child that
 * does the playing while this task idles. Requests come back through the message procedure, which
 * picks the next part's step and switches to the leave step. SetAdventureLeaveSteps has to be
 * called before such a request, since the steps it stores are where leaving goes.
 */
#include "adventure/adventure_part.h"

#include "adventure/adventure_task.h"
#include "adventure/game_globals.h"
#include "core/part_boot.h"
#include "core/report.h"
#include "core/system_info.h"
#include "core/task_utility.h"
#include "data/application_title.h"
#include "data/file.h"
#include "data/save_container.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/user/msgbox.h"
#include "save/back_log.h"
#include "save/slot_operations.h"
#include "sound/lower_vv_task.h"

BYTE g_AdventureRunning = 0;

namespace {

const char* const kTextBadTitleId =
    KQ_CP932("アプリケーション・タイトル ID の指定が不正です。\n※　プログラムの修正が必要です。");
const char* const kTextPartWorkLeft = KQ_CP932("タスクのワークが設定されたままです。");

TaskStepFn g_restartStep = nullptr;
TaskStepFn g_titleStep = nullptr;
CTaskWorkAlloc<CTWork_AdvPart> g_advPartAlloc;

}  // namespace

// The work owns the adventure task, so destroying the work also ends the play; the leave step has
// no EndTask of its own.
CTWork_AdvPart::~CTWork_AdvPart() {
    // However the part ends, its play is no longer timed.
    PlayTimeSwitch = 0;
    // The back log's shared picture is loaded again when the back log next opens.
    ReleaseBackLogImage();
    if (adventureTask != nullptr) EndTask(adventureTask);
    adventureTask = nullptr;
}

void SetAdventureLeaveSteps(TaskStepFn restart, TaskStepFn title) {
    g_restartStep = restart;
    g_titleStep = title;
}

TaskResult* AdvPartEntryStep(TaskResult* out, CTaskInfo* task) {
    SetActivePartId(4);
    const int title = GetApplicationTitleId();
    if (title != 1 && title != 2) {
        SendMsgBox(SOURCE_POS, nullptr, MB_ICONERROR, nullptr, "%s", kTextBadTitleId);
        return SetTaskResult(out, TASK_ERROR);
    }
    if (task->GetWork() != nullptr) {
        SendMsgBox(SOURCE_POS, nullptr, MB_ICONERROR, nullptr, "%s", kTextPartWorkLeft);
        return SetTaskResult(out, TASK_ERROR);
    }
    PartEntryHook();
    ITaskWork* attached =
        AttachTaskWork(task, &DeleteWorkRelease, &g_advPartAlloc, "CTWork_AdvPart");
    CTWork_AdvPart* work = nullptr;
    if (attached == nullptr || FAILED(CastTaskWork(task, &work))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    // Set only once the work is attached, because the procedure casts the task's work to handle
    // requests.
    task->SetMessageProc(&AdvPartMessageProc);
    CRWFile save;
    // Slot 0 means a start without a save: nothing is opened and the adventure task gets a null
    // handle.
    if (AdvStartSlot != 0) {
        const HRESULT hr = OpenSlot(AdvStartSlot, &save);
        if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    }
    // The play's background-voice lowering task, in the slot the sound code reads.
    if (FAILED(EnsureLowerVVTask())) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    const HRESULT hr = AdvPart::CreateAdventureTask(
        &work->adventureTask, task, 100, AdvStartSlot != 0 ? save.GetHandle() : nullptr, nullptr);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    // Closed only now, since creating the adventure task takes the open handle.
    save.Close();
    g_AdventureRunning = 1;
    // From here every frame adds its time to the play time (the title's and the extras' frames do
    // not; the frames stop while the window is minimised or paused).
    PlayTimeSwitch = 1;
    task->SetStep(&AdvPartIdleStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* AdvPartIdleStep(TaskResult* out, CTaskInfo*) {
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* AdvPartLeaveStep(TaskResult* out, CTaskInfo* task) {
    CTWork_AdvPart* work = nullptr;
    // A null next step means no leave step was registered when the request came; it ends in an
    // error instead of a task without a step.
    if (FAILED(CastTaskWork(task, &work)) || work->nextPartStep == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    g_AdventureRunning = 0;
    PlayTimeSwitch = 0;
    // Read out of the work before ReleaseTaskWork below, as is the message procedure removed, so
    // no late message looks for a work that is gone.
    task->SetStep(work->nextPartStep, nullptr);
    task->SetMessageProc(nullptr);
    if (!ReleaseTaskWork(task)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    SetActivePartId(0);
    return SetTaskResult(out, TASK_DONE);
}

TaskMsgResult AdvPartMessageProc(CTaskInfo* task, UINT message, TaskMsgParam param) {
    if (message == TASKMSG_SAVELOAD || message == TASKMSG_MODAL) {
        task->SendMessageToChildren(message, param);
        return 0;
    }
    // The parameter is used as a pointer to a request record, so zero is turned away first.
    if (message != TASKMSG_REQUEST || param == 0) return 0;
    CTWork_AdvPart* work = nullptr;
    const HRESULT cast = CastTaskWork(task, &work);
    if (FAILED(cast)) {
        ReportHResult(cast, SOURCE_POS, REPORT_ERROR, kTextError);
        return 0;
    }
    const auto* request = reinterpret_cast<const TaskRequestRecord*>(param);
    // A request without a sender asks for a save: its value is the file handle to write to, and
    // the HRESULT becomes the message's answer.
    if (request->sender == nullptr) {
        if (request->kind != 0) return 0;
        const HRESULT hr =
            AdvPart::SaveAdventure(work->adventureTask, reinterpret_cast<HANDLE>(request->value));
        if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return hr;
    }
    if (request->sender != work->adventureTask) return 0;
    if (request->kind == 0) {
        // The value is the slot for the next entry: 12 makes AdvPartEntryStep open slot 12, 0
        // makes it start without a save.
        AdvStartSlot = static_cast<DWORD>(request->value);
        work->nextPartStep = g_restartStep;
    } else if (request->kind == 1) {
        work->nextPartStep = g_titleStep;
    } else {
        return 0;
    }
    // Only the step changes here, because the sender is the adventure task itself and must not be
    // ended while its message is being handled.
    task->SetStep(&AdvPartLeaveStep, nullptr);
    return 0;
}
