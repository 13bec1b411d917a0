/*
 * Moves a float from start to end by evaluating one quadratic formula in the elapsed time. Start
 * picks the coefficients for the mode, and Update advances the clock and evaluates, or snaps to
 * the end value when time is up.
 */
#include "ui/ease_value.h"

#include <cmath>

#include "core/input.h"
#include "data/game_system_inf.h"

namespace {

// The smallest duration and distance that still move (the single-precision 1e-6).
constexpr float kEaseEpsilon = 0.000001f;

}  // namespace

void CEaseValue::Start(float durationSec, float fromValue, float toValue, INT mode) {
    const float d = toValue - fromValue;
    elapsed = 0;
    duration = durationSec;
    from = fromValue;
    to = toValue;
    offset = 0;
    current = previous = fromValue;
    if (durationSec <= kEaseEpsilon) {
        velocity = 0;
        current = previous = toValue;
    } else if (mode != 0) {
        // Constant acceleration covers d in time T when it is 2d/T²: 100 in 2 s gives 50, and the
        // value after 1 s is 25.
        acceleration = 2.0f * d / (durationSec * durationSec);
        velocity = 0;
        // Slowing down is the same curve run backwards, with time going from -T to 0. In that
        // example, 1 s in means elapsed -1, giving -25 + 100 = 75.
        if (mode < 0) {
            offset = d;
            acceleration = -acceleration;
            elapsed = -durationSec;
            duration = 0;
        }
    } else {
        acceleration = 0;
        velocity = d / durationSec;
    }
    if (std::fabs(d) < kEaseEpsilon) Finish();
}

void CEaseValue::StartMs(INT durationMs, float fromValue, float toValue, INT mode) {
    Start(static_cast<float>(durationMs / 1000.0), fromValue, toValue, mode);
}

BOOL CEaseValue::Update(float dtSec) {
    previous = current;
    elapsed += dtSec;
    if (duration <= elapsed) {
        Finish();
        return FALSE;
    }
    current = (acceleration * elapsed / 2.0f + velocity) * elapsed + from + offset;
    return TRUE;
}

BOOL CEaseValue::UpdateOrSkip(float dtSec) {
    const CGameSystemInf* settings = GetGameSystemInf();
    const bool animate = settings == nullptr || settings->IsInterfaceAnimation();
    // Finish moves elapsed to the end, so the Update below returns FALSE.
    if (g_Input.IsHold(EASE_SKIP_BUTTON) != 0 || !animate) Finish();
    return Update(dtSec);
}

BOOL CEaseValue::UpdateMs(DWORD elapsedMs) {
    return UpdateOrSkip(static_cast<float>(elapsedMs / 1000.0));
}

void CEaseValue::Finish() {
    if (elapsed < duration) elapsed = duration;
    current = to;
}
