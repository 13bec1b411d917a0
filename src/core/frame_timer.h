// The frame timer: the program's animation clock. Each frame measures the whole previous frame
// (from one Update to the end-of-frame mark after the pause), clamps it to 100 ms and sums it.
#pragma once

#include "platform/kernel/win_types.h"

class CFrameTimer {
public:
    void Update();
    void ResetDelta() { resetPending_ = 1; }
    DWORD GetElapsedSinceUpdate() const;
    void MarkFrameEnd();
    DWORD GetFrameTime() const { return frameTime_; }
    DWORD GetRawFrameTime() const { return rawFrameTime_; }
    DWORD GetTotalTime() const { return total_; }
    DWORD GetRawTotal() const { return rawTotal_; }
    bool IsResetPending() const { return resetPending_ != 0; }

private:
    DWORD first_ = 1;
    DWORD resetPending_ = 0;
    DWORD lastUpdate_ = 0;
    DWORD rawFrameTime_ = 0;
    DWORD frameTime_ = 0;
    DWORD frameEndMark_ = 0;
    DWORD rawTotal_ = 0;
    DWORD total_ = 0;
};

extern CFrameTimer g_FrameTimer;

// A frame time the main loop paces frames at whatever the settings say (milliseconds, 0 = none);
// set by a part that needs a steady frame while it runs.
extern DWORD FrameTimeOverride;
void SetFrameTimeOverride(DWORD ms);
