// The background-voice lowering task: one factor 0..1000 that scales the background-voice
// volume, lowered to 0 while lines are spoken and raised back to 1000 afterwards, each over a
// given time on the frame clock. One task per play lives in the global slot the sound kinds read;
// it is linked beside the root and moves along when the root changes.
#pragma once

#include "core/task_info.h"
#include "sound/timed_lerp.h"

class CLowerVVTask : public CTaskInfo {
public:
    enum : DWORD { kPhaseNew = 0, kPhaseIdle = 1, kPhaseLowering = 2, kPhaseRaising = 3 };

    // The task in the global slot; null when there is none.
    static CLowerVVTask* Instance();

    DWORD lowered = 0;
    DWORD phase = kPhaseNew;
    CTimedLerp lerp;
    LONG factor = 1000;

    // Starts the tween at now and runs it once.
    void StartTween();
    static TaskResult* FirstStep(TaskResult* out, CTaskInfo* task);
    static TaskResult* IdleStep(TaskResult* out, CTaskInfo* task);
    static TaskResult* TweenStep(TaskResult* out, CTaskInfo* task);
};

// The slot of the play's lowering task.
extern CTaskInfo* g_LowerVVTask;
// The frame clock the tween runs on (ms).
DWORD LowerVVClock();

HRESULT CreateLowerVVTask(CTaskInfo** slot);
// Makes the play's lowering task in g_LowerVVTask when the slot is empty; one that is there stays.
HRESULT EnsureLowerVVTask();
void LowerVV(CLowerVVTask* task, DWORD durationMs);
void RestoreVV(CLowerVVTask* task, DWORD durationMs);
void ResetVV(CLowerVVTask* task);
bool IsVVBusy(const CLowerVVTask* task);
void ApplyVV(const CLowerVVTask* task, LONG* volume);
