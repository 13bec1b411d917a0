/*
 * Runs the appendix as a chain of steps on one task. The start step creates the selected screen as
 * a child and moves on to the idle step. A running screen asks for another one by message, which
 * stores the selection and sets the switch step; that step aborts the old screen and goes back to
 * the start step. When the selection is to leave, the menu hides and stops once its cross-fade has
 * ended. Selection, child tasks and common image live in the task's work, which steps and message
 * procedure share.
 */
#include "frontend/appendix/appendix_menu.h"

#include "core/frame_timer.h"
#include "core/report.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "effects/trans_mosaic.h"

namespace {

constexpr DWORD kApxCrossFadeMs = 500;
constexpr DWORD kApxCrossFadeDrawPriority = 0xF7002710u;

CTaskWorkAlloc<CTWork_Appendix> g_appendixMenuAlloc;

// Indexed by screen number, so the order must stay that of APPENDIX_SCREEN_CG, RECOLLECTION and
// MUSIC.
const AppendixScreenEntry kApxScreenEntries[3] = {AppendixCgStart, AppendixRecollectionStart,
                                                  AppendixMusicRoomStart};

// Accepts 0, 1, 2 and 5. Numbers 3 and 4 have no entry in kApxScreenEntries, while 5 is handled by
// the start step as leaving.
bool IsStartableScreen(DWORD screen) {
    return screen <= APPENDIX_SCREEN_MUSIC || screen == APPENDIX_SCREEN_BACK;
}

}  // namespace

CTWork_Appendix::~CTWork_Appendix() {
    // The screen was given a pointer to res, so it has to go before the common image is released.
    AbortTask(screenTask);
    AbortTask(fadeTask);
    res.Release();
}

TaskResult* AppendixMenuStart(TaskResult* out, CTaskInfo* task) {
    CTWork_Appendix* w = nullptr;
    const HRESULT cast = CastTaskWork<CTWork_Appendix>(task, &w);
    if (FAILED(cast)) return FailTaskStep(out, SOURCE_POS, cast);
    g_FrameTimer.ResetDelta();
    if (w->selection == APPENDIX_SCREEN_BACK) {
        task->SetStep(AppendixMenuLeave, nullptr);
        task->Hide();
        return SetTaskResult(out, TASK_DONE);
    }
    // Keeps the index below inside the three-entry table.
    if (w->selection > APPENDIX_SCREEN_MUSIC) return FailTaskStep(out, SOURCE_POS, E_INVALIDARG);
    const HRESULT hr = kApxScreenEntries[w->selection](&w->screenTask, task, &w->res);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(AppendixMenuIdle, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* AppendixMenuIdle(TaskResult* out, CTaskInfo* task) {
    CTWork_Appendix* w = nullptr;
    const HRESULT cast = CastTaskWork<CTWork_Appendix>(task, &w);
    if (FAILED(cast)) return FailTaskStep(out, SOURCE_POS, cast);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* AppendixMenuSwitch(TaskResult* out, CTaskInfo* task) {
    CTWork_Appendix* w = nullptr;
    const HRESULT cast = CastTaskWork<CTWork_Appendix>(task, &w);
    if (FAILED(cast)) return FailTaskStep(out, SOURCE_POS, cast);
    g_FrameTimer.ResetDelta();
    AbortTask(w->screenTask);
    // With the slot cleared, the sender check in the message procedure can't match the aborted
    // screen, and the destructor has no stale pointer to abort.
    w->screenTask = nullptr;
    task->SetStep(AppendixMenuStart, nullptr);
    return SetTaskResult(out, TASK_AGAIN);
}

TaskResult* AppendixMenuLeave(TaskResult* out, CTaskInfo* task) {
    CTWork_Appendix* w = nullptr;
    const HRESULT cast = CastTaskWork<CTWork_Appendix>(task, &w);
    if (FAILED(cast)) return FailTaskStep(out, SOURCE_POS, cast);
    // Leaving is repeated until the cross-fade is over; stopping earlier would cut it off.
    if (!IsTaskAlive(w->fadeTask)) task->Stop();
    return SetTaskResult(out, TASK_DONE);
}

TaskMsgResult AppendixMenuMessageProc(CTaskInfo* task, UINT message, TaskMsgParam param) {
    if (message != TASKMSG_REQUEST || param == 0) return 0;
    CTWork_Appendix* w = nullptr;
    if (FAILED(CastTaskWork<CTWork_Appendix>(task, &w))) return 0;
    const auto* request = reinterpret_cast<const SAppendixRequest*>(param);
    // Requests are taken from the current screen alone, so a late message from a replaced one is
    // ignored.
    if (request->sender == nullptr || request->sender != w->screenTask) return 0;
    switch (request->code) {
        case 0:
            // Only screens that exist or leaving: anything else would end the program.
            if (!IsStartableScreen(request->value))
                return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
            // A request outside the idle step is reported but still taken, so the last selection
            // wins.
            if (task->GetStep() != &AppendixMenuIdle) Report(SOURCE_POS, REPORT_ERROR, kTextError);
            w->selection = request->value;
            // The sender is the screen itself, so it is aborted later, in a step, and not while
            // its own request is being handled.
            task->SetStep(AppendixMenuSwitch, nullptr);
            return 0;
        case 1:
            // With interface animation off no fade task is made and 0 is still returned; code 2
            // then has no new fade to report, so the screen need not wait.
            if (GetGameSystemInf()->IsInterfaceAnimation()) {
                const HRESULT hr = CreateTransCrossFadeTask(&w->fadeTask, task, kApxCrossFadeMs,
                                                            kApxCrossFadeDrawPriority);
                if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            }
            g_FrameTimer.ResetDelta();
            return 0;
        case 2:
            return IsTaskAlive(w->fadeTask) ? 1 : 0;
        default:
            return 0;
    }
}

HRESULT CreateAppendixMenuTask(CTaskInfo** slot, CTaskInfo* parent, DWORD firstScreen) {
    if (firstScreen > APPENDIX_SCREEN_MUSIC)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "AppendixMenu");
    if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (AttachTaskWork(task, DeleteWorkRelease, &g_appendixMenuAlloc, "CTWork_Appendix") ==
        nullptr) {
        ReleaseTask(task, __FILE__, __LINE__);
        // The slot was handed to CreateTask, so it is cleared to keep the caller from holding the
        // released task.
        if (slot != nullptr) *slot = nullptr;
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    CTWork_Appendix* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_Appendix>(task, &w);
    if (SUCCEEDED(hr)) hr = w->res.Load();
    if (FAILED(hr)) {
        ReleaseTask(task, __FILE__, __LINE__);
        if (slot != nullptr) *slot = nullptr;
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    w->selection = firstScreen;
    task->SetMessageProc(AppendixMenuMessageProc);
    task->SetStep(AppendixMenuStart, nullptr);
    task->SetDrawStep(IdleStep, nullptr);
    if (parent != nullptr) LinkTask(parent, task, 1);
    task->Show();
    return S_OK;
}
