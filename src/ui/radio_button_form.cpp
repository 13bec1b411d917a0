/*
 * Runs a group of choices inside one item, of which one can be highlighted and one selected. Proc
 * turns pointer positions into a choice index and passes messages to the handlers of the current
 * state, which SetState swaps as a set. The highlight follows pointer, wheel and keys, while the
 * selection changes on a completed click or a decide and through SetSelected. While a choice is
 * pressed, highlighted_ stays on it and pointerChoice_ tells where the pointer is. A handler that
 * returns true ends the message; otherwise the default procedure gets it.
 */
#include "ui/radio_button_form.h"

#include <new>

#include "core/report.h"
#include "graphics/vfs.h"

namespace DuVUR {

namespace {
const char kTextNoImp[] = "no imp.";
}  // namespace

// Reads param.choices unchecked; Proc refuses a null array and a count below 2 before it gets
// here.
CRadioButtonForm::CRadioButtonForm(CItem* item, const SRadioParam& param)
    : item_(item), style_(param.style) {
    // The low 16 bits hold the count, so 0x10003 means three choices. Proc masks it the same way.
    const DWORD count = param.count & 0xFFFF;
    choices_.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        const SRadioChoiceDesc& d = param.choices[i];
        // Choices are given relative to the item: with the item at (100, 50), a choice at (10, 20)
        // sized 30 by 40 becomes (110, 70, 140, 110).
        LONG left = item->GetX() + d.x;
        LONG top = item->GetY() + d.y;
        choices_.push_back({d.flags, RECT{left, top, left + d.w, top + d.h}});
    }
    SetState(kCreated);
}

// Sets the selection without notifying the parent or moving the highlight. An index out of range
// leaves the old selection.
bool CRadioButtonForm::SetSelected(DWORD index) {
    if (index >= choices_.size()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    selected_ = index;
    return true;
}

void CRadioButtonForm::SetState(DWORD state) {
    struct Handlers {
        PointerHandler pointer;
        WheelHandler wheel;
        InputHandler input;
    };
    // Row n serves state value n, so the rows must keep the order of the states. Both highlight
    // states share pointer and wheel handlers and differ in how they treat input.
    static constexpr Handlers kHandlers[] = {
        {&CRadioButtonForm::PointerIgnored, &CRadioButtonForm::WheelNone,
         &CRadioButtonForm::InputIgnored},
        {&CRadioButtonForm::PointerHighlight, &CRadioButtonForm::WheelMove,
         &CRadioButtonForm::InputNoHighlight},
        {&CRadioButtonForm::PointerHighlight, &CRadioButtonForm::WheelMove,
         &CRadioButtonForm::InputHighlighted},
        {&CRadioButtonForm::PointerPressed, &CRadioButtonForm::WheelNone,
         &CRadioButtonForm::InputPressed},
        {&CRadioButtonForm::PointerPressedOff, &CRadioButtonForm::WheelNone,
         &CRadioButtonForm::InputPressedOff},
    };
    if (state >= 5) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    state_ = state;
    pointer_ = kHandlers[state].pointer;
    wheel_ = kHandlers[state].wheel;
    input_ = kHandlers[state].input;
}

void CRadioButtonForm::Notify(DWORD code, DWORD choice, bool byPointer) {
    SNotifyChoice note{code, item_, choice, static_cast<BYTE>(byPointer ? 1 : 0)};
    item_->SendToParent(UIM_NOTIFY, &note);
}

// Moves the highlight and tells the parent: first the choice that loses it, then the one that
// gains it. again repeats the notice for an unchanged choice, and byKey leaves the state as it is
// and marks the notices as not from the pointer.
void CRadioButtonForm::SetHighlight(DWORD index, bool again, bool byKey) {
    if (index == highlighted_) {
        // Needed after a click: the choice is unchanged, yet the form has to leave kPressed for
        // kHighlighted.
        if (IsReal(index) && again && !byKey) {
            Notify(UIN_CHOICE_HIGHLIGHT, index, !byKey);
            SetState(kHighlighted);
        }
        return;
    }
    if (IsReal(highlighted_)) Notify(UIN_CHOICE_UNHIGHLIGHT, highlighted_, !byKey);
    if (IsReal(index)) {
        Notify(UIN_CHOICE_HIGHLIGHT, index, !byKey);
        highlighted_ = index;
    } else {
        highlighted_ = kNone;
    }
    if (!byKey) SetState(IsReal(index) ? kHighlighted : kNoHighlight);
}

bool CRadioButtonForm::MoveHighlight(bool forward) {
    const LONG n = static_cast<LONG>(choices_.size());
    // Without a highlight the search starts just outside the list. For four choices, forward goes
    // from -1 to 0, and backward from 4 to (4 + 3) % 4 = 3.
    LONG at = IsReal(highlighted_) ? static_cast<LONG>(highlighted_) : (forward ? -1 : n);
    for (LONG step = 0; step < n; ++step) {
        // Adding n before subtracting keeps the remainder from going negative: from 0 of four,
        // backward gives 3.
        at = forward ? (at + 1) % n : (at + n - 1) % n;
        // Choices with flag bit 0 are stepped over. The loop takes n steps at most, so it ends
        // with false when every choice has the bit.
        if ((choices_[at].flags & 1) != 0) continue;
        SetHighlight(static_cast<DWORD>(at), true, true);
        Notify(UIN_CHOICE_HIGHLIGHT, static_cast<DWORD>(at), false);
        return true;
    }
    return false;
}

// Up and left go back, down and right go forward, each pair subject to its style bit. Reading
// repeat rather than push lets a held key keep moving.
bool CRadioButtonForm::KeyMove(const SInputParam& in) {
    if ((style_ & kStyleUpDown) != 0) {
        if ((in.repeat & kUiUp) != 0) return MoveHighlight(false);
        if ((in.repeat & kUiDown) != 0) return MoveHighlight(true);
    }
    if ((style_ & kStyleLeftRight) != 0) {
        if ((in.repeat & kUiLeft) != 0) return MoveHighlight(false);
        if ((in.repeat & kUiRight) != 0) return MoveHighlight(true);
    }
    return false;
}

// Returns the first hit in list order, so an earlier choice wins where two overlap. Choices with
// flag bit 0 can't be hit.
DWORD CRadioButtonForm::ChoiceAt(LONG x, LONG y) const {
    for (DWORD i = 0; i < choices_.size(); ++i) {
        const Choice& c = choices_[i];
        if ((c.flags & 1) != 0) continue;
        if (HitTestScreenRect(&g_ScreenMapping, x, y, c.rect.left, c.rect.top,
                              c.rect.right - c.rect.left, c.rect.bottom - c.rect.top))
            return i;
    }
    return kNone;
}

bool CRadioButtonForm::HitTest(LONG x, LONG y) const {
    if ((style_ & kStyleHitChoicesOnly) == 0) return item_->DefaultHitTest(x, y);
    // Unlike ChoiceAt, this counts choices with flag bit 0 as well: the pointer is on the item
    // there, though on no choice that can be highlighted.
    for (const Choice& c : choices_)
        if (HitTestScreenRect(&g_ScreenMapping, x, y, c.rect.left, c.rect.top,
                              c.rect.right - c.rect.left, c.rect.bottom - c.rect.top))
            return true;
    return false;
}

void CRadioButtonForm::FocusGot(bool byMouse) {
    pointerChoice_ = kNone;
    highlighted_ = kNone;
    SetState(kNoHighlight);
    // Mouse focus starts without a highlight, since the next pointer message will supply one. Key
    // focus has no position to go by and starts at the selected choice, or at 0 if there is none.
    if (byMouse) {
        SNotify note{UIN_FOCUS_BY_MOUSE, item_};
        item_->SendToParent(UIM_NOTIFY, &note);
        return;
    }
    SNotify note{UIN_FOCUS_BY_KEY, item_};
    item_->SendToParent(UIM_NOTIFY, &note);
    highlighted_ = IsReal(selected_) ? selected_ : 0;
    SetState(kHighlighted);
}

void CRadioButtonForm::FocusLost() {
    // Must run before highlighted_ is cleared, or the parent would not hear that the choice lost
    // its highlight.
    SetHighlight(kNone, false, false);
    pointerChoice_ = kNone;
    highlighted_ = kNone;
    SetState(kNoHighlight);
    SNotify note{UIN_FOCUS_LOST, item_};
    item_->SendToParent(UIM_NOTIFY, &note);
}

// ---- handlers ----

bool CRadioButtonForm::PointerIgnored() {
    return true;
}

bool CRadioButtonForm::PointerHighlight() {
    // Passing false for again keeps movement within one choice silent.
    SetHighlight(pointerChoice_, false, false);
    return true;
}

bool CRadioButtonForm::PointerPressed() {
    // Leaving the pressed choice does not cancel the press. It waits in kPressedOff, and coming
    // back to the same choice restores it.
    if (pointerChoice_ != highlighted_) {
        Notify(UIN_CHOICE_LEAVE, highlighted_, true);
        SetState(kPressedOff);
    }
    return true;
}

bool CRadioButtonForm::PointerPressedOff() {
    if (pointerChoice_ == highlighted_) {
        Notify(UIN_CHOICE_PRESS, highlighted_, true);
        SetState(kPressed);
    }
    return true;
}

bool CRadioButtonForm::WheelNone(const SWheelParam&) {
    return false;
}

bool CRadioButtonForm::WheelMove(const SWheelParam& wheel) {
    if ((style_ & kStyleWheel) == 0) return false;
    bool moved = false;
    // Positive notches go back and negative ones forward, so one of the two loops runs: 2 steps
    // back twice, -3 steps forward three times.
    for (LONG i = 0; i < wheel.notches; ++i) moved |= MoveHighlight(false);
    for (LONG i = 0; i < -wheel.notches; ++i) moved |= MoveHighlight(true);
    return moved;
}

bool CRadioButtonForm::InputIgnored(const SInputParam&) {
    return true;
}

bool CRadioButtonForm::InputNoHighlight(const SInputParam& in) {
    return KeyMove(in);
}

bool CRadioButtonForm::InputHighlighted(const SInputParam& in) {
    // Movement comes first, so an input that both moves and decides just moves.
    if (KeyMove(in)) return true;
    if (!IsReal(highlighted_)) return false;
    if ((in.push & kUiLeftClick) != 0) {
        Notify(UIN_CHOICE_PRESS, highlighted_, true);
        item_->SetCapture();
        SetState(kPressed);
        return true;
    }
    // Deciding on the choice already selected sends nothing. The false below lets the default
    // procedure see the decide key in either case.
    if ((in.push & kUiDecide) != 0 && highlighted_ != selected_) {
        selected_ = highlighted_;
        Notify(UIN_CHOICE_DECIDED, selected_, false);
    }
    return false;
}

bool CRadioButtonForm::InputPressed(const SInputParam& in) {
    if ((in.release & kUiLeftClick) == 0) return true;
    // Clicking the selected choice again ends the press without a click notice.
    if (highlighted_ != selected_) {
        selected_ = highlighted_;
        Notify(UIN_CHOICE_CLICKED, selected_, true);
    }
    item_->ReleaseCapture();
    item_->RequestHitRecheck();
    // pointerChoice_ may have changed since the press, so the highlight is settled from it and not
    // from the choice just clicked.
    SetHighlight(pointerChoice_, true, false);
    return true;
}

// A release away from the pressed choice leaves the selection as it was; the highlight then goes
// to whatever lies under the pointer.
bool CRadioButtonForm::InputPressedOff(const SInputParam& in) {
    if ((in.release & kUiLeftClick) == 0) return true;
    Notify(UIN_CHOICE_UNHIGHLIGHT, highlighted_, true);
    item_->ReleaseCapture();
    item_->RequestHitRecheck();
    SetHighlight(pointerChoice_, false, false);
    return true;
}

// ---- procedure ----

DWORD CRadioButtonForm::Proc(CItem* item, DWORD message, void* param, void* formPtr) {
    auto* form = static_cast<CRadioButtonForm*>(formPtr);
    switch (message) {
        case UIM_CREATE: {
            auto* p = static_cast<const SRadioParam*>(param);
            // A group needs at least two choices, and the parameter is required here because the
            // constructor reads it by reference.
            if (item == nullptr || p == nullptr || (p->count & 0xFFFF) < 2) {
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                return 0;
            }
            if (p->choices == nullptr) {
                Report(SOURCE_POS, REPORT_ERROR, kTextNoImp);
                return 0;
            }
            auto* created = new (std::nothrow) CRadioButtonForm(item, *p);
            if (created == nullptr) {
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                return 0;
            }
            item->SetForm(created);
            return 1;
        }
        case UIM_DESTROY:
            delete form;
            if (item != nullptr) item->SetForm(nullptr);
            return 0;
        default:
            break;
    }
    if (form == nullptr) return CItem::DefaultProc(item, message, param, formPtr);
    switch (message) {
        case UIM_HITTEST:
            if (auto* p = static_cast<const SHitTestParam*>(param))
                return form->HitTest(p->x, p->y) ? 1 : 0;
            return 0;
        case UIM_POINTER:
            if (auto* p = static_cast<const SPointerParam*>(param)) {
                form->lastX_ = p->x;
                form->lastY_ = p->y;
                // Stored before OnPointer, because the pointer handlers take no arguments and read
                // the choice from this field.
                form->pointerChoice_ = form->ChoiceAt(p->x, p->y);
                if (form->OnPointer()) return 0;
            }
            break;
        case UIM_WHEEL:
            if (param != nullptr && form->OnWheel(*static_cast<const SWheelParam*>(param)))
                return 0;
            break;
        case UIM_INPUT:
            if (param != nullptr && form->OnInput(*static_cast<const SInputParam*>(param)))
                return 0;
            break;
        case UIM_SETFOCUS: {
            auto* p = static_cast<const SFocusParam*>(param);
            // A focus message without a parameter counts as key focus. The default procedure runs
            // afterwards for both focus messages.
            form->FocusGot(p != nullptr && p->byMouse != 0);
            break;
        }
        case UIM_KILLFOCUS:
            form->FocusLost();
            break;
        default:
            break;
    }
    return CItem::DefaultProc(item, message, param, formPtr);
}

}  // namespace DuVUR
