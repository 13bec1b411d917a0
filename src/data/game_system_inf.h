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

    void SetWheelAdvanceText(bool on) { wheelAdvanceText_ = on; }
    void SetAutoReleaseOnClick(bool on) { autoReleaseOnClick_ = on; }
    void SetSkipReleaseOnClick(bool on) { skipReleaseOnClick_ = on; }
    void SetAutoReleaseOnChoice(bool on) { autoReleaseOnChoice_ = on; }
    void SetSkipReleaseOnChoice(bool on) { skipReleaseOnChoice_ = on; }
    void SetPopupMenuPos(BYTE position) { popupMenuPos_ = position; }

private:
    bool wheelAdvanceText_ = true;
    bool autoReleaseOnClick_ = true;
    bool skipReleaseOnClick_ = true;
    bool autoReleaseOnChoice_ = false;
    bool skipReleaseOnChoice_ = true;
    BYTE popupMenuPos_ = 0;
};

// The program's one settings object.
CGameSystemInf* GetGameSystemInf();
