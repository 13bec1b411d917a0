// The system settings object, as far as the script input reads it: the wheel and the switches that
// end the automatic and skip modes on a click or at a choice.
#pragma once

class CGameSystemInf {
public:
    bool IsWheelAdvanceText() const { return wheelAdvanceText_; }
    bool IsAutoReleaseOnClick() const { return autoReleaseOnClick_; }
    bool IsSkipReleaseOnClick() const { return skipReleaseOnClick_; }
    bool IsAutoReleaseOnChoice() const { return autoReleaseOnChoice_; }
    bool IsSkipReleaseOnChoice() const { return skipReleaseOnChoice_; }

    void SetWheelAdvanceText(bool on) { wheelAdvanceText_ = on; }
    void SetAutoReleaseOnClick(bool on) { autoReleaseOnClick_ = on; }
    void SetSkipReleaseOnClick(bool on) { skipReleaseOnClick_ = on; }
    void SetAutoReleaseOnChoice(bool on) { autoReleaseOnChoice_ = on; }
    void SetSkipReleaseOnChoice(bool on) { skipReleaseOnChoice_ = on; }

private:
    bool wheelAdvanceText_ = true;
    bool autoReleaseOnClick_ = true;
    bool skipReleaseOnClick_ = true;
    bool autoReleaseOnChoice_ = false;
    bool skipReleaseOnChoice_ = true;
};

// The program's one settings object.
CGameSystemInf* GetGameSystemInf();
