// The system settings object, as far as the script input reads it: the wheel and the switches that
// end the automatic and skip modes on a click or at a choice; where the shortcut menu opens.
#pragma once

#include "platform/kernel/win_types.h"

class CGameSystemInf {
public:
    bool IsWheelAdvanceText() const { return wheelAdvanceText_; }
    bool IsAutoReleaseOnClick() const { return autoReleaseOnClick_; }
    bool IsSkipReleaseOnClick() const { return skipReleaseOnClick_; }
    bool IsAutoReleaseOnChoice() const { return autoReleaseOnChoice_; }
    bool IsSkipReleaseOnChoice() const { return skipReleaseOnChoice_; }
    // Where the shortcut menu opens: 0 bottom right, 1 top left, 2 at the mouse.
    BYTE GetPopupMenuPos() const { return popupMenuPos_; }
    // The screen-effects and heavy-screen-effects setting words: the word when its bit 0 is set
    // or force is given, else 0 (effects off).
    DWORD GetScreenEffectFlags(bool force) const {
        return (force || (screenEffects_ & 1) != 0) ? screenEffects_ : 0;
    }
    DWORD GetHeavyEffectFlags(bool force) const {
        return (force || (heavyEffects_ & 1) != 0) ? heavyEffects_ : 0;
    }

    void SetWheelAdvanceText(bool on) { wheelAdvanceText_ = on; }
    void SetAutoReleaseOnClick(bool on) { autoReleaseOnClick_ = on; }
    void SetSkipReleaseOnClick(bool on) { skipReleaseOnClick_ = on; }
    void SetAutoReleaseOnChoice(bool on) { autoReleaseOnChoice_ = on; }
    void SetSkipReleaseOnChoice(bool on) { skipReleaseOnChoice_ = on; }
    void SetPopupMenuPos(BYTE position) { popupMenuPos_ = position; }
    void SetScreenEffectFlags(DWORD flags) { screenEffects_ = flags; }
    void SetHeavyEffectFlags(DWORD flags) { heavyEffects_ = flags; }

private:
    bool wheelAdvanceText_ = true;
    bool autoReleaseOnClick_ = true;
    bool skipReleaseOnClick_ = true;
    bool autoReleaseOnChoice_ = false;
    bool skipReleaseOnChoice_ = true;
    BYTE popupMenuPos_ = 0;
    DWORD screenEffects_ = 1;
    DWORD heavyEffects_ = 1;
};

// The program's one settings object.
CGameSystemInf* GetGameSystemInf();
