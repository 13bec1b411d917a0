/*
 * Runs a small part of its own between two script commands. The command hands SuspendBoot to
 * RunPartBootCommand; SuspendBoot puts a CX in the adventure's boot object and requests the sub
 * part, and CX::CreatePartTask builds the task. That task goes through fade in, key wait, fade out
 * and end, with both fades passing through SuspendWaitFadeStep. The steps share only the fade task
 * kept in the work.
 */
#include "adventure/commands_suspend.h"

#include <new>

#include "adventure/adventure_task.h"
#include "adventure/game_command_runner.h"
#include "core/input.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "core/task_utility.h"
#include "effects/fade.h"

namespace AdvPart {

namespace {

constexpr UINT kKeyLeftButton = 1;
constexpr UINT kKeyEnter = 13;

CTaskWorkAlloc<TWork_CSuspendAdventure> g_suspendAlloc;

// Gives null when the task carries no work of this type; the callers turn that into E_BAD_CAST.
TWork_CSuspendAdventure* SuspendWork(CTaskInfo* task) {
    TWork_CSuspendAdventure* work = nullptr;
    if (FAILED(CastTaskWork(task, &work))) return nullptr;
    return work;
}

TaskResult* SuspendEndStep(TaskResult* out, CTaskInfo* task) {
    task->Stop();
    return SetTaskResult(out, TASK_DONE);
}

// While the fade runs: done for the frame; then the fade ends and the queued step follows.
TaskResult* SuspendWaitFadeStep(TaskResult* out, CTaskInfo* task) {
    TWork_CSuspendAdventure* work = SuspendWork(task);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, E_BAD_CAST);
    if (IsFadeRunning(work->fadeTask)) return SetTaskResult(out, TASK_DONE);
    EndTask(work->fadeTask);
    // Two nulls give up this step without queuing another, so the step named second in the fade's
    // own SetStep comes up: SuspendWaitKeyStep after the fade in, SuspendEndStep after the fade
    // out.
    task->SetStep(nullptr, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

HRESULT StartSuspendFade(CTaskInfo* task, TWork_CSuspendAdventure* work, bool fromBlack) {
    // The former fade is ended before its handle is overwritten by the new one.
    EndTask(work->fadeTask);
    const HRESULT hr = CreateFadeTask(&work->fadeTask, task, kSuspendFadeMs, 0, fromBlack, 0, 0,
                                      ADVENTURE_FADE_DRAW_PRIORITY);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

TaskResult* SuspendFadeOutStep(TaskResult* out, CTaskInfo* task) {
    TWork_CSuspendAdventure* work = SuspendWork(task);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, E_BAD_CAST);
    const HRESULT hr = StartSuspendFade(task, work, false);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(&SuspendWaitFadeStep, &SuspendEndStep);
    return SetTaskResult(out, TASK_DONE);
}

HRESULT SuspendBoot(CTaskInfo* /*task*/, CParamCtrl3* /*params*/, DWORD /*entryValue*/,
                    CTWork_Adventure* adv) {
    // The new object is made before the old one is deleted, so a failed allocation leaves the
    // adventure's boot object as it was.
    auto* boot = new (std::nothrow) CX;
    if (boot == nullptr) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    delete adv->bootObject;
    adv->bootObject = boot;
    RequestSubPartBoot(adv);
    return S_OK;
}

}  // namespace

TaskResult* SuspendFadeInStep(TaskResult* out, CTaskInfo* task) {
    TWork_CSuspendAdventure* work = SuspendWork(task);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, E_BAD_CAST);
    const HRESULT hr = StartSuspendFade(task, work, true);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(&SuspendWaitFadeStep, &SuspendWaitKeyStep);
    return SetTaskResult(out, TASK_DONE);
}

// Stays the current step until a click or Enter. The fade out step is called directly, so the
// closing fade starts in the same frame as the key.
TaskResult* SuspendWaitKeyStep(TaskResult* out, CTaskInfo* task) {
    if (!g_Input.IsKeyTriggered(kKeyLeftButton) && !g_Input.IsKeyTriggered(kKeyEnter))
        return SetTaskResult(out, TASK_DONE);
    return SuspendFadeOutStep(out, task);
}

HRESULT CX::CreatePartTask(CTaskInfo** out) {
    if (out == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    *out = nullptr;
    CTaskInfo* task = CreateTask(SOURCE_POS, nullptr, "");
    if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (AttachTaskWork(task, DeleteWorkRelease, &g_suspendAlloc, "TWork_CSuspendAdventure") ==
        nullptr) {
        // On failure the caller gets no handle, so the task has to be released here.
        ReleaseTask(task, __FILE__, __LINE__);
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    task->SetPriority(0);
    task->SetDrawPriority(0);
    // Nothing is queued behind the first step, because it names its own successor.
    task->SetStep(&SuspendFadeInStep, nullptr);
    *out = task;
    return S_OK;
}

HRESULT SuspendAdventureExample(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunPartBootCommand(task, work, continueNow, &SuspendBoot);
}

}  // namespace AdvPart
