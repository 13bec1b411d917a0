// What the start and the end of the program set up for the extras and the staff roll, and the
// frame-time override the staff roll sets while it runs.
#pragma once

#include "platform/kernel/win_types.h"

HRESULT InitExtraCG();
void ReleaseExtraCG();
HRESULT InitStaffRole();
void ReleaseStaffRole();

// Set by the staff roll while it runs (milliseconds, 0 = none).
extern DWORD FrameTimeOverride;
