/*
 * Answers what the player asks for in the current frame, and ends automatic or skip mode when the
 * player steps in. Masks and wheel notches are fetched anew through g_source for each question,
 * then weighed with the settings record and the skip flag. The polling and latching functions act
 * only when IsAdvanceInput says yes. Nothing here sets the skip flag back to 0, so a latched flag
 * outlasts the call.
 */
#include "data/script_input.h"

#include "core/system_info.h"
#include "data/game_system_inf.h"

namespace {

ScriptInputSource g_source;

DWORD Held() {
    return g_source.held != nullptr ? g_source.held() : 0;
}
DWORD Pushed() {
    return g_source.pushed != nullptr ? g_source.pushed() : 0;
}
int Wheel() {
    return g_source.wheel != nullptr ? g_source.wheel() : 0;
}

constexpr int kAutoMode = 0;
constexpr int kSkipMode = 1;

// A toggle is cleared only when its mode is on and its setting allows it. With both modes on but
// only autoSetting true, automatic mode ends, skip mode runs on and the result is TRUE.
BOOL ReleaseModes(bool autoSetting, bool skipSetting) {
    BOOL released = FALSE;
    if (GetTrayModeToggle(kAutoMode) && autoSetting) {
        SetTrayModeToggle(kAutoMode, 0);
        released = TRUE;
    }
    if (GetTrayModeToggle(kSkipMode) && skipSetting) {
        SetTrayModeToggle(kSkipMode, 0);
        released = TRUE;
    }
    return released;
}

}  // namespace

void SetScriptInputSource(const ScriptInputSource& source) {
    g_source = source;
}

bool IsAdvanceInput() {
    if (GetGameSystemInf()->IsWheelAdvanceText() && Wheel() != 0) return true;
    // The skip key counts for as long as it is held. INPUT_MASK_ADVANCE lacks its bit 0x1000, and
    // its buttons count only when newly pressed.
    return (Held() & INPUT_SKIP_KEY) != 0 || (Pushed() & INPUT_MASK_ADVANCE) != 0;
}

bool IsFastForwardRequested() {
    return (GetGameSystemInf()->IsWheelAdvanceText() && Wheel() < 0) ||
           (Held() & INPUT_SKIP_KEY) != 0 || (Pushed() & INPUT_MASK_DECIDE) != 0 ||
           GetTrayModeToggle(kSkipMode) != 0 || GetSkipFlag() != 0;
}

bool IsAnyKeyInput() {
    if (GetGameSystemInf()->IsWheelAdvanceText() && Wheel() != 0) return true;
    return (Pushed() & (INPUT_MASK_ANY | 0x80000 | 0x4000 | 0x2000)) != 0 ||
           (Held() & INPUT_SKIP_KEY) != 0;
}

bool IsInputPushed(DWORD mask) {
    return (Pushed() & mask) != 0;
}

bool IsInputHeld(DWORD mask) {
    return (Held() & mask) != 0;
}

BOOL ReleaseModesOnClick() {
    const CGameSystemInf* s = GetGameSystemInf();
    return ReleaseModes(s->IsAutoReleaseOnClick(), s->IsSkipReleaseOnClick());
}

BOOL ReleaseModesAtChoice() {
    const CGameSystemInf* s = GetGameSystemInf();
    return ReleaseModes(s->IsAutoReleaseOnChoice(), s->IsSkipReleaseOnChoice());
}

BOOL ReleaseAutoSkipIfAdvance() {
    return IsAdvanceInput() ? ReleaseModesOnClick() : FALSE;
}

BYTE LatchAdvanceInput() {
    if (IsAdvanceInput()) SetSkipFlag(1);
    return GetSkipFlag();
}

BYTE PollScriptInput() {
    // ReleaseAutoSkipIfAdvance, then LatchAdvanceInput, asking the input once: ending a mode does
    // not change what the frame's input says.
    if (IsAdvanceInput()) {
        ReleaseModesOnClick();
        SetSkipFlag(1);
    }
    return GetSkipFlag();
}

// Unlike in PollScriptInput, an input that ended a mode is used up by that and does not latch the
// skip flag as well.
void ReleaseModesOrLatchSkip(bool latch) {
    if (IsAdvanceInput()) {
        if (!ReleaseModesOnClick() && latch) SetSkipFlag(1);
    }
}
