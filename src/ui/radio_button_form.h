// The "Radio" item's form: a group of choice rectangles inside one item, highlighted by pointer,
// keys or wheel and selected by click or decide; told to the parent item as notifications.
#pragma once

#include <vector>

#include "platform/kernel/win_types.h"
#include "ui/ui_item.h"

namespace DuVUR {

// One choice of a "Radio" creation parameter, relative to the item.
struct SRadioChoiceDesc {
    DWORD flags;  // bit 0: disabled
    SHORT x;
    SHORT y;
    SHORT w;
    SHORT h;
};
// Creation parameter of a "Radio" item.
struct SRadioParam {
    DWORD style;  // CRadioButtonForm::kStyle*
    DWORD count;  // low 16 bits, at least 2
    const SRadioChoiceDesc* choices;
};

class CRadioButtonForm {
public:
    static constexpr DWORD kStyleUpDown = 0x1;
    static constexpr DWORD kStyleLeftRight = 0x2;
    static constexpr DWORD kStyleWheel = 0x4;
    static constexpr DWORD kStyleHitChoicesOnly = 0x10;
    static constexpr DWORD kNone = 0xFFFFFFFFu;

    enum State : DWORD {
        kCreated = 0,
        kNoHighlight = 1,
        kHighlighted = 2,
        kPressed = 3,
        kPressedOff = 4
    };

    struct Choice {
        DWORD flags;
        RECT rect;  // absolute, virtual-screen pixels
    };

    // A form for item from a valid parameter (checked by the procedure).
    CRadioButtonForm(CItem* item, const SRadioParam& param);
    virtual ~CRadioButtonForm() = default;

    bool SetSelected(DWORD index);
    DWORD GetSelected() const { return selected_; }
    DWORD GetHighlighted() const { return highlighted_; }
    DWORD GetState() const { return state_; }
    DWORD GetCount() const { return static_cast<DWORD>(choices_.size()); }
    const Choice* GetChoice(DWORD index) const {
        return index < choices_.size() ? &choices_[index] : nullptr;
    }

    static DWORD Proc(CItem* item, DWORD message, void* param, void* form);

private:
    using PointerHandler = bool (CRadioButtonForm::*)();
    using WheelHandler = bool (CRadioButtonForm::*)(const SWheelParam& wheel);
    using InputHandler = bool (CRadioButtonForm::*)(const SInputParam& in);

    bool OnInput(const SInputParam& in) { return (this->*input_)(in); }
    bool OnPointer() { return (this->*pointer_)(); }
    bool OnWheel(const SWheelParam& wheel) { return (this->*wheel_)(wheel); }

    bool IsReal(DWORD index) const { return index < choices_.size(); }
    void SetState(DWORD state);
    void Notify(DWORD code, DWORD choice, bool byPointer);
    void SetHighlight(DWORD index, bool again, bool byKey);
    bool MoveHighlight(bool forward);
    bool KeyMove(const SInputParam& in);
    DWORD ChoiceAt(LONG x, LONG y) const;
    bool HitTest(LONG x, LONG y) const;
    void FocusGot(bool byMouse);
    void FocusLost();

    bool PointerIgnored();
    bool PointerHighlight();
    bool PointerPressed();
    bool PointerPressedOff();
    bool WheelNone(const SWheelParam& wheel);
    bool WheelMove(const SWheelParam& wheel);
    bool InputIgnored(const SInputParam& in);
    bool InputNoHighlight(const SInputParam& in);
    bool InputHighlighted(const SInputParam& in);
    bool InputPressed(const SInputParam& in);
    bool InputPressedOff(const SInputParam& in);

    CItem* item_;
    DWORD style_ = 0;
    DWORD pointerChoice_ = kNone;
    DWORD highlighted_ = kNone;
    DWORD selected_ = kNone;
    DWORD state_ = kCreated;
    PointerHandler pointer_ = &CRadioButtonForm::PointerIgnored;
    WheelHandler wheel_ = &CRadioButtonForm::WheelNone;
    InputHandler input_ = &CRadioButtonForm::InputIgnored;
    std::vector<Choice> choices_;
    LONG lastX_ = 0;
    LONG lastY_ = 0;
};

}  // namespace DuVUR
