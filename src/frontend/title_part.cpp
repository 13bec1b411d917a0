/*
 * Runs the title as one stage of the part task and hands that task on to the stage the player
 * picks. TitlePartEntry attaches the work and starts the screen as a child, and TitlePartWait then
 * watches for the screen's end. The screen's request arrives in TitlePartMessageProc, which stores
 * the next entry in the work and switches to TitlePartLeave. That step puts the entry on the task
 * and releases the work, whose destructor ends the screen. SetGameStartStep has to be called
 * before a new or continued game is chosen.
 */
#include "frontend/title_part.h"

#include "core/frame_texts.h"
#include "core/part_boot.h"
#include "core/report.h"
#include "core/system_info.h"
#include "core/task_controller.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "frontend/appendix_part.h"
#include "frontend/logo_part.h"
#include "frontend/title_screen.h"
#include "ui/ui_control.h"
#include "ui/ui_item.h"

namespace {

CTaskWorkAlloc<CTWork_TitlePart> g_titlePartAlloc;
// While this is null, codes 0 and 1 give no entry, and TitlePartLeave ends with TASK_ERROR.
TaskStepFn g_gameStartStep = nullptr;

// The entry each code installs (codes 0 and 1 the game start step).
TaskStepFn TitleNextEntry(DWORD code) {
    switch (code) {
        case TITLE_CHOICE_NEW_GAME:
        case TITLE_CHOICE_CONTINUE:
            return g_gameStartStep;
        case TITLE_CHOICE_LOGO:
            return &LogoPartEntry;
        case TITLE_CHOICE_MUSIC:
            return &AppendixPartBootBgm;
        case TITLE_CHOICE_CG:
            return &AppendixPartBootCg;
        case TITLE_CHOICE_RECOLLECTION:
            return &AppendixPartBootMemory;
        case TITLE_CHOICE_IDLE:
            return &AppendixPartIdleBoot;
        case TITLE_CHOICE_MOVIES:
            return &AppendixPartBootMovie;
        default:
            return nullptr;
    }
}

}  // namespace

void SetGameStartStep(TaskStepFn step) {
    g_gameStartStep = step;
}

CTWork_TitlePart::~CTWork_TitlePart() {
    EndTask(screenTask);
}

TaskResult* TitlePartEntry(TaskResult* out, CTaskInfo* task) {
    SetActivePartId(2);
    // A part task carries one work at a time, so the part before must have released its own, as
    // TitlePartLeave does before the next entry runs.
    if (task->GetWork() != nullptr) {
        LogMsgBox(SOURCE_POS, nullptr, 16, nullptr, "%s", kTextWorkStillSet);
        return SetTaskResult(out, TASK_ERROR);
    }
    PartEntryHook();
    if (DuVUR::CItem* root = g_UiControl.GetRootItem(); root != nullptr) root->Enable(true);
    if (AttachTaskWork(task, &DeleteWorkRelease, &g_titlePartAlloc, "CTWork_TitlePart") ==
        nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    task->SetMessageProc(&TitlePartMessageProc);
    CTWork_TitlePart* work = nullptr;
    HRESULT hr = CastTaskWork(task, &work);
    if (hr >= 0) hr = CreateTitleScreenTask(&work->screenTask, task);
    if (hr < 0) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(&TitlePartWait, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TitlePartWait(TaskResult* out, CTaskInfo* task) {
    CTWork_TitlePart* work = nullptr;
    const HRESULT hr = CastTaskWork(task, &work);
    if (hr < 0) return FailTaskStep(out, SOURCE_POS, hr);
    // A reported choice replaces this step, so a screen found gone here ended without one;
    // TitlePartLeave then meets a null nextEntry and reports the error.
    if (work->screenTask == nullptr || !work->screenTask->IsAlive())
        task->SetStep(&TitlePartLeave, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TitlePartLeave(TaskResult* out, CTaskInfo* task) {
    CTWork_TitlePart* work = nullptr;
    const HRESULT hr = CastTaskWork(task, &work);
    if (hr < 0) return FailTaskStep(out, SOURCE_POS, hr);
    if (work->nextEntry == nullptr) {
        // The screen ended without a choice.
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    // nextEntry lives in the work, so it is read before the work is released.
    task->SetStep(work->nextEntry, nullptr);
    if (!ReleaseTaskWork(task)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    SetActivePartId(0);
    return SetTaskResult(out, TASK_DONE);
}

TaskMsgResult TitlePartMessageProc(CTaskInfo* task, UINT message, TaskMsgParam param) {
    if (message != TASKMSG_REQUEST) return 0;
    CTWork_TitlePart* work = nullptr;
    const HRESULT hr = CastTaskWork(task, &work);
    if (hr < 0) {
        ReportDXError(SOURCE_POS, hr);
        return 0;
    }
    const auto* record = reinterpret_cast<const TaskRequestRecord*>(param);
    // The null test on the sender matters while screenTask is null, as two null pointers would
    // compare equal.
    if (record == nullptr || record->sender != work->screenTask || record->sender == nullptr ||
        record->kind >= TITLE_CHOICE_COUNT)
        return 0;
    // Slot 0 stands for a new game; choices other than these two leave AdvStartSlot as it was.
    if (record->kind == TITLE_CHOICE_NEW_GAME) AdvStartSlot = 0;
    if (record->kind == TITLE_CHOICE_CONTINUE) AdvStartSlot = static_cast<DWORD>(record->value);
    work->nextEntry = TitleNextEntry(record->kind);
    // Only the step changes here. The screen sends this message from inside its own step and still
    // uses its task afterwards, so releasing the work now would end the sender while it runs.
    task->SetStep(&TitlePartLeave, nullptr);
    return 0;
}
