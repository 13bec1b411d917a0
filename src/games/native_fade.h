// A white full-screen fade as a task: idle until started, then the overlay's alpha runs from a
// base over a span for a duration; the task may stop itself at the end.
//
// Nothing in the programs starts it yet: only its own tests reach it.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "platform/kernel/win_types.h"

class TWork_CNativeFade : public ITaskWork {
public:
    const char* GetName() override { return "TWork_CNativeFade"; }
    // base + span * elapsed / duration; a fade of no time is at its end.
    DWORD Alpha() const;

    DWORD active = 0;
    DWORD stopWhenDone = 0;
    DWORD duration = 0;  // ms
    DWORD start = 0;
    DWORD elapsed = 0;
    DWORD baseAlpha = 0;
    DWORD alphaSpan = 0;
};

HRESULT CreateNativeFadeTask(CTaskInfo** slot, CTaskInfo* parent, DWORD drawPriority);
// Sets the fade up and marks it active: the task's idle step starts it in its next move.
HRESULT StartNativeFade(CTaskInfo* task, DWORD durationMs, DWORD baseAlpha, DWORD alphaSpan,
                        bool stopWhenDone);
