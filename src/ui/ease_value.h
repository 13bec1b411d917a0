// Eased values of the selection screens. `CEaseValue` moves one float from a start value to an end
// value over a time, at constant speed, accelerating from rest or decelerating to rest; screens
// use it for slides and fades and let the player skip it.
#pragma once

#include "platform/kernel/win_types.h"

class CEaseValue {
public:
    // mode 0 constant speed, > 0 accelerating from rest, < 0 decelerating to rest.
    void Start(float durationSec, float from, float to, INT mode);
    void StartMs(INT durationMs, float from, float to, INT mode);
    // TRUE while the movement goes on; FALSE when this call reached (or was already at) the end.
    BOOL Update(float dtSec);
    // Finishes first while the skip key is held or the interface animation setting is off.
    BOOL UpdateOrSkip(float dtSec);
    BOOL UpdateMs(DWORD elapsedMs);
    void Finish();
    float GetValue() const { return current; }
    BOOL IsMoving() const { return duration > elapsed ? TRUE : FALSE; }

    float duration = 0;
    float elapsed = 0;
    float velocity = 0;
    float acceleration = 0;
    float current = 0;
    float previous = 0;
    float from = 0;
    float to = 0;
    float offset = 0;
};

// Input bit of the key that skips eased movements (fast forward through any text).
constexpr DWORD EASE_SKIP_BUTTON = 0x1000;
