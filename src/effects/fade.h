// The screen fade: one colour over the whole screen whose opacity runs linearly from transparent
// to opaque (out to the colour) or back (in from the colour). It never stops by itself: when its
// time is up it keeps drawing the final opacity until its owner ends it or starts the next fade
// in the same slot.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "platform/kernel/win_types.h"

class CTWrok_Fade : public ITaskWork {
public:
    const char* GetName() override { return "CTWork_Fade"; }

    HRESULT Init(CTaskInfo* task, DWORD durationMs, DWORD rgb, bool fromColour, DWORD blend,
                 DWORD movePriority, DWORD drawPriority);
    void Update(DWORD dt);

    CTaskInfo* task = nullptr;
    DWORD duration = 1;
    DWORD rgb = 0;
    INT startAlpha = 0;
    INT alphaDelta = 0;
    DWORD blend = 0;
    DWORD elapsed = 0;
    BYTE alpha = 0;
    bool paused = false;
};

HRESULT CreateFadeTask(CTaskInfo** slot, CTaskInfo* parent, DWORD durationMs, DWORD rgb,
                       bool fromColour, DWORD blend, DWORD movePriority, DWORD drawPriority);
// True while the fade's time runs (also while paused); false for a null task.
bool IsFadeRunning(CTaskInfo* task);
// S_FALSE for a null task.
HRESULT SetFadePaused(CTaskInfo* task, bool paused);
