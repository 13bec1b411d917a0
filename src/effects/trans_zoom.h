// Transitions in depth: the zoom (old and new screen enlarged or shrunk about the screen centre
// while one fades or replaces the other) and the roll-flip (a picture turned like a card about
// the screen's vertical or horizontal centre line, in perspective).
#pragma once

#include "effects/trans_manager.h"

// Zoom easing, the high four bits of the type: anything but these two is linear.
constexpr DWORD ZOOM_EASE_POW5 = 0x1000;
constexpr DWORD ZOOM_EASE_POW02 = 0x2000;

class CTWork_Trans_Zoom : public CTWork_TransitionBase {
public:
    void Update(CTaskInfo* task, DWORD dt);

    DWORD duration = 10;
    DWORD elapsed = 0;
    float strength = 0.0f;
    float scale = 0.0f;
    INT alpha = 0;  // old screen's opacity; variant 2: 255 first half, 0 second half
    float scale2 = 0.0f;
    DWORD easing = 0;
    DWORD variant = 0;
};

class CTWork_Trans_RollFlip : public CTWork_TransitionBase {
public:
    void Update(CTaskInfo* task, DWORD dt);

    DWORD duration = 1;
    DWORD elapsed = 0;
    bool aroundY = true;
    bool newTurnsIn = true;
    float angle = 0.0f;
};

HRESULT CreateTransZoomTask(CTaskInfo** slot, CTaskInfo* parent, DWORD durationMs, DWORD type,
                            float strength, DWORD drawPriority);
HRESULT CreateTransRollFlipTask(CTaskInfo** slot, CTaskInfo* parent, DWORD durationMs,
                                DWORD variant, DWORD drawPriority);

// The source rectangle of a full-screen picture drawn at scale s about the screen centre.
RECT CenteredRect(float s);
