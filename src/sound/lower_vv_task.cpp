/*
 * Fades one factor between 1000 and 0 and scales volumes by it. LowerVV and RestoreVV choose the
 * phase, aim the lerp and call StartTween, which puts TweenStep in place; TweenStep updates the
 * factor until the lerp ends and then parks the task on IdleStep. The phase and the lowered flag
 * together decide whether a request starts, shortens, turns round or ignores a fade.
 */
#include "sound/lower_vv_task.h"

#include <algorithm>
#include <new>

#include "core/frame_timer.h"
#include "core/report.h"
#include "core/task_utility.h"

CTaskInfo* g_LowerVVTask = nullptr;

DWORD LowerVVClock() {
    return g_FrameTimer.GetTotalTime();
}

CLowerVVTask* CLowerVVTask::Instance() {
    // dynamic_cast gives null for an empty slot and also for a task of another class; the
    // functions below accept null.
    return dynamic_cast<CLowerVVTask*>(g_LowerVVTask);
}

TaskResult* CLowerVVTask::FirstStep(TaskResult* out, CTaskInfo* task) {
    auto* self = static_cast<CLowerVVTask*>(task);
    self->phase = kPhaseIdle;
    self->SetStep(IdleStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* CLowerVVTask::IdleStep(TaskResult* out, CTaskInfo*) {
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* CLowerVVTask::TweenStep(TaskResult* out, CTaskInfo* task) {
    auto* self = static_cast<CLowerVVTask*>(task);
    if (self->lerp.Update(&self->factor, LowerVVClock())) {
        // The phase has to be read before it is set to idle: it alone tells which way the finished
        // fade went.
        self->lowered = self->phase == kPhaseLowering ? 1 : 0;
        self->phase = kPhaseIdle;
        self->SetStep(IdleStep, nullptr);
    }
    return SetTaskResult(out, TASK_DONE);
}

void CLowerVVTask::StartTween() {
    lerp.Start(LowerVVClock());
    SetStep(TweenStep, nullptr);
    TaskResult result;
    // Running the step here brings the factor up to date at once instead of at the task's next
    // turn.
    TweenStep(&result, this);
}

HRESULT CreateLowerVVTask(CTaskInfo** slot) {
    if (!IsMainThread()) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    auto* task = new (std::nothrow) CLowerVVTask;
    if (task == nullptr) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    if (slot != nullptr) {
        *slot = task;
        task->SetSlot(slot, 0);
    }
    task->SetName("");
    task->SetResident();
    task->SetPriority(0);
    task->SetStep(CLowerVVTask::FirstStep, nullptr);
    LinkTask(nullptr, task, 1);
    return S_OK;
}

HRESULT EnsureLowerVVTask() {
    if (g_LowerVVTask != nullptr) return S_OK;
    return CreateLowerVVTask(&g_LowerVVTask);
}

void LowerVV(CLowerVVTask* task, DWORD d) {
    if (task == nullptr) return;
    const DWORD now = LowerVVClock();
    switch (task->phase) {
        case CLowerVVTask::kPhaseLowering: {
            const DWORD remaining = task->lerp.GetRemaining(now);
            // A fade already under way is only ever shortened: with 400 ms left, a request for 500
            // changes nothing, while one for 200 restarts from the current factor.
            if (remaining == 0 || d >= remaining) return;
            task->lerp.Set(task->factor, 0, d);
            task->StartTween();
            return;
        }
        case CLowerVVTask::kPhaseRaising:
            task->lowered = 0;
            task->phase = CLowerVVTask::kPhaseLowering;
            // Turning round takes no longer than the way so far: 300 ms into a raise, a request
            // for 1000 lowers again in 300.
            task->lerp.Set(task->factor, 0, std::min(d, task->lerp.GetElapsed(now)));
            task->StartTween();
            return;
        default:
            if (task->lowered != 0) return;
            task->phase = CLowerVVTask::kPhaseLowering;
            task->lerp.Set(1000, 0, d);
            task->StartTween();
            return;
    }
}

void RestoreVV(CLowerVVTask* task, DWORD d) {
    if (task == nullptr) return;
    const DWORD now = LowerVVClock();
    switch (task->phase) {
        case CLowerVVTask::kPhaseRaising: {
            const DWORD remaining = task->lerp.GetRemaining(now);
            if (remaining == 0 || d >= remaining) return;
            task->lerp.Set(task->factor, 1000, d);
            task->StartTween();
            return;
        }
        case CLowerVVTask::kPhaseLowering:
            task->lowered = 1;
            task->phase = CLowerVVTask::kPhaseRaising;
            task->lerp.Set(task->factor, 1000, std::min(d, task->lerp.GetElapsed(now)));
            task->StartTween();
            return;
        default:
            if (task->lowered == 0) return;
            task->phase = CLowerVVTask::kPhaseRaising;
            task->lerp.Set(0, 1000, d);
            task->StartTween();
            return;
    }
}

void ResetVV(CLowerVVTask* task) {
    if (task == nullptr || task->phase <= CLowerVVTask::kPhaseIdle) return;
    task->factor = 1000;
    task->phase = CLowerVVTask::kPhaseIdle;
    task->SetStep(CLowerVVTask::IdleStep, nullptr);
}

bool IsVVBusy(const CLowerVVTask* task) {
    // A task whose first step has not run yet counts as busy too.
    return task != nullptr && task->phase != CLowerVVTask::kPhaseIdle;
}

void ApplyVV(const CLowerVVTask* task, LONG* volume) {
    // Multiplying first keeps the fraction: volume 80 at factor 500 gives 40, while 500 / 1000
    // alone would be 0.
    if (task != nullptr && volume != nullptr) *volume = *volume * task->factor / 1000;
}
