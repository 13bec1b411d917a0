// The logo part's entry, and the extras the start of the program sets up.
#pragma once

#include "core/task_info.h"
#include "platform/kernel/win_types.h"

// The logo part's first step. Until the logo screen exists, the task shows background 0 and
// runs until the player closes the window.
TaskResult* LogoPartStart(TaskResult* out, CTaskInfo* task);
bool HasLogoPartStarted();
// Drops the logo stand-in's background picture once the device is gone (cancels its load when it
// is still queued).
void ReleaseLogoBackground();

HRESULT InitExtraCG();
void ReleaseExtraCG();
HRESULT InitStaffRole();
void ReleaseStaffRole();

// Set by the staff roll while it runs (milliseconds, 0 = none).
extern DWORD FrameTimeOverride;
