// The logo part's entry, and the extras the start of the program sets up.
#pragma once

#include "core/task_info.h"
#include "platform/kernel/win_types.h"

// The logo part's first step. Until the logo screen exists, the task stays an empty root that
// runs until the player closes the window.
TaskResult* LogoPartStart(TaskResult* out, CTaskInfo* task);
bool HasLogoPartStarted();

HRESULT InitExtraCG();
void ReleaseExtraCG();
HRESULT InitStaffRole();
void ReleaseStaffRole();

// Set by the staff roll while it runs (milliseconds, 0 = none).
extern DWORD FrameTimeOverride;
