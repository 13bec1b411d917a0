// The vibrate effect: every frame the screen as drawn so far is copied and drawn again shifted,
// scaled and turned about the screen centre along a fixed path of seven points, for a given time
// or number of path segments, then the movement dies away at given rates. Its parameter block is
// kept by the caller and saved in the "VIBB" chunk.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "platform/kernel/win_types.h"

class CVTexture;
class IRFile;
class IRWFile;

// The parameter block (16.16 = 32-bit fixed point with 16 fraction bits).
enum VibrateWord : DWORD {
    VIB_AMP_X = 0,    // horizontal amplitude, 16.16 pixels
    VIB_RATE_Y = 1,   // rate at which VIB_AMP_Y dies away, 16.16 per second
    VIB_AMP_Y = 2,    // vertical amplitude
    VIB_RATE_X = 3,   // rate at which VIB_AMP_X dies away
    VIB_SCALE_X = 4,  // horizontal scale amplitude (0x10000: grows by 100 %)
    VIB_RATE_SCALE_X = 5,
    VIB_SCALE_Y = 6,
    VIB_RATE_SCALE_Y = 7,
    VIB_ROTATION = 8,  // rotation amplitude, 16.16 radians
    VIB_RATE_ROTATION = 9,
    VIB_SPEED = 10,     // path segments per second, 16.16
    VIB_DURATION = 11,  // ms of shaking before the dying away (0 = endless), at most 0xFFFFF
    VIB_SEGMENTS = 12,  // path segments to run (0xFFFFFFFF = endless)
    VIB_WORDS = 13,
};

class CTaskWork_VibrateB : public ITaskWork {
public:
    const char* GetName() override { return "CTaskWork_VibrateB"; }

    void Motion(DWORD dt16);

    CVTexture* texture = nullptr;
    DWORD params[VIB_WORDS] = {};
    INT offsetX = 0, offsetY = 0;
    DWORD index = 0;
    DWORD elapsed = 0;
    INT phase = 0;
    INT prevX = 0, nextX = 0;
    INT prevY = 0, nextY = 0;
    INT scaleX = 0x10000, scaleY = 0x10000;
    INT rotation = 0;
    bool optional = false;
};

HRESULT CreateVibrateBTask(CTaskInfo** slot, CTaskInfo* parent, const DWORD params[VIB_WORDS],
                           DWORD movePriority, DWORD drawPriority, bool optional);
// The shaking ends after the current path segment and the effect dies away.
HRESULT StopVibrateB(CTaskInfo* task);
// The "VIBB" chunk, 58 bytes.
HRESULT SaveVibrateBParams(IRWFile* file, const DWORD params[VIB_WORDS]);
HRESULT LoadVibrateBParams(IRFile* file, DWORD params[VIB_WORDS]);
