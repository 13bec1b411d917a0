// The "Button" item's form: focus, press, click, decide and cancel of one button, told to the
// parent item as notifications.
#pragma once

#include "platform/kernel/win_types.h"
#include "ui/ui_item.h"

namespace DuVUR {

// Creation parameter of a "Button" item (null: both 0).
struct SButtonParam {
    BYTE pressOnHold;  // pressed when the pointer arrives with the button already held
    BYTE rightButton;  // the right button presses too
};

class CButtonForm {
public:
    enum State : DWORD { kIdle = 0, kFocused = 1, kPressed = 2, kPressedOff = 3 };

    CButtonForm(CItem* item, const SButtonParam* param);
    virtual ~CButtonForm() = default;

    DWORD GetState() const { return state_; }
    // The procedure of the "Button" kind.
    static DWORD Proc(CItem* item, DWORD message, void* param, void* form);

private:
    using InputHandler = bool (CButtonForm::*)(const SInputParam& in);

    bool OnInput(const SInputParam& in) { return (this->*input_)(in); }

    void SetState(DWORD state);
    DWORD PressMask() const { return rightButton_ != 0 ? 0x3u : 0x1u; }
    void Notify(DWORD code);
    bool InputIgnored(const SInputParam& in);
    bool InputFocused(const SInputParam& in);
    bool InputPressed(const SInputParam& in);
    bool InputPressedOff(const SInputParam& in);

    CItem* item_;
    BYTE pressOnHold_ = 0;
    BYTE rightButton_ = 0;
    DWORD state_ = kIdle;
    InputHandler input_ = &CButtonForm::InputIgnored;
};

}  // namespace DuVUR
