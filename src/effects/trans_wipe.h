// Transitions in the plane of the screen: the wipe (a straight soft edge at any angle sweeps
// across the old screen and uncovers the new scene), the slide (the old screen pushed out, or the
// new one brought in, in one of eight directions) and the scroll (old and new screen moved
// together like a strip in one of four directions).
#pragma once

#include "effects/trans_manager.h"

class CTWork_Trans_Wipe : public CTWork_TransitionBase {
public:
    // Geometry of an edge at angle a (radians, 0 = towards +x, positive turns downwards) with
    // a soft edge of width w pixels.
    void SetUp(float a, float w);

    float position = 0.0f;
    float angle = 0.0f;
    float start[2] = {};
    float direction[2] = {};
    float edge[2] = {};
    float travel = 0.0f;
    float edgeLength = 0.0f;
    float width = 0.0f;
    DWORD duration = 1;
    DWORD elapsed = 0;
};

class CTWork_Trans_Slide : public CTWork_TransitionBase {
public:
    DWORD duration = 1;
    DWORD elapsed = 0;
    INT targetX = 0, targetY = 0;
    INT offsetX = 0, offsetY = 0;
};

class CTWork_Trans_Scroll : public CTWork_TransitionBase {
public:
    DWORD direction = 0;
    DWORD distance = 0;
    DWORD duration = 1;
    DWORD elapsed = 0;
};

HRESULT CreateTransWipeTask(CTaskInfo** slot, CTaskInfo* parent, DWORD durationMs, float angle,
                            DWORD width, DWORD drawPriority);
// Directions (index & 7, y down): 0 up, 1 up-right, 2 right, 3 down-right, 4 down, 5 down-left,
// 6 left, 7 up-left.
HRESULT CreateTransSlideOutTask(CTaskInfo** slot, CTaskInfo* parent, DWORD durationMs,
                                INT direction, DWORD drawPriority);
HRESULT CreateTransSlideInTask(CTaskInfo** slot, CTaskInfo* parent, DWORD durationMs, INT direction,
                               DWORD drawPriority);
// Directions (& 3): 0 up, 1 right, 2 down, 3 left; the distance is limited to the screen's size
// along the direction (0xFFFFFFFF: a whole screen).
HRESULT CreateTransScrollTask(CTaskInfo** slot, CTaskInfo* parent, DWORD durationMs, INT direction,
                              DWORD distance, DWORD drawPriority);
