/*
 * Runs one button as a small state machine driven by item messages. Proc creates the form,
 * attaches it to the item and routes later messages to it; focus and pointer messages change the
 * state, and the state selects the handler that reads the input. A handler returning true has used
 * the input, and Proc then answers 0 instead of passing it to the default procedure. The parent
 * learns of events through notifications sent from inside these steps.
 */
#include "ui/button_form.h"

#include <new>

#include "core/report.h"

namespace DuVUR {

CButtonForm::CButtonForm(CItem* item, const SButtonParam* param) : item_(item) {
    if (param != nullptr) {
        pressOnHold_ = param->pressOnHold;
        rightButton_ = param->rightButton;
    }
    SetState(kIdle);
}

void CButtonForm::SetState(DWORD state) {
    // Indexed by state, so the order must match the State enum. Changing state_ without input_
    // would leave the old handler in charge, hence both are set here.
    static constexpr InputHandler kHandlers[] = {
        &CButtonForm::InputIgnored, &CButtonForm::InputFocused, &CButtonForm::InputPressed,
        &CButtonForm::InputPressedOff};
    if (state >= 4) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    state_ = state;
    input_ = kHandlers[state];
}

void CButtonForm::Notify(DWORD code) {
    // The note lives on the stack, so the receiver must not keep its address.
    SNotify note{code, item_};
    item_->SendToParent(UIM_NOTIFY, &note);
}

bool CButtonForm::InputIgnored(const SInputParam&) {
    return false;
}

// Decide is tested before cancel and cancel before a press, so one input carrying several bits
// causes one action.
bool CButtonForm::InputFocused(const SInputParam& in) {
    if ((in.push & kUiDecide) != 0) {
        if (item_->IsDisabled()) return false;
        Notify(UIN_DECIDED);
        return true;
    }
    if ((in.push & kUiCancel) != 0) {
        SNotify note{UIN_CANCEL, item_};
        // The parent has a say: focus is dropped when it answers the cancel with a non-zero value.
        if (item_->SendToParent(UIM_NOTIFY, &note) != 0) item_->KillFocus();
        return true;
    }
    if ((in.push & PressMask()) != 0 && pressOnHold_ == 0) {
        if (item_->IsDisabled()) return false;
        Notify(UIN_PRESSED);
        SetState(kPressed);
        item_->SetCapture();
        return true;
    }
    // With pressOnHold_ set, a button already down counts as a press, without a fresh push.
    if ((in.hold & PressMask()) != 0 && pressOnHold_ != 0 && !item_->IsDisabled()) {
        Notify(UIN_PRESSED);
        SetState(kPressed);
        return true;
    }
    return false;
}

bool CButtonForm::InputPressed(const SInputParam& in) {
    // With rightButton_ set the mask is 0x3, so the press lasts while either bit is held.
    if ((in.hold & PressMask()) != 0) return true;
    Notify(UIN_CLICKED);
    SetState(kFocused);
    item_->ReleaseCapture();
    item_->RequestHitRecheck();
    return true;
}

// Letting go outside the button gives up focus and sends no click.
bool CButtonForm::InputPressedOff(const SInputParam& in) {
    if ((in.hold & PressMask()) != 0) return true;
    item_->KillFocus();
    item_->RequestHitRecheck();
    return true;
}

DWORD CButtonForm::Proc(CItem* item, DWORD message, void* param, void* formPtr) {
    auto* form = static_cast<CButtonForm*>(formPtr);
    switch (message) {
        case UIM_CREATE: {
            if (item == nullptr) {
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                return 0;
            }
            auto* created =
                new (std::nothrow) CButtonForm(item, static_cast<const SButtonParam*>(param));
            if (created == nullptr) {
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                return 0;
            }
            item->SetForm(created);
            return CItem::DefaultProc(item, message, param, created);
        }
        case UIM_DESTROY:
            delete form;
            if (item != nullptr) item->SetForm(nullptr);
            // The form is gone by now, so null is passed on in place of its old address.
            return CItem::DefaultProc(item, message, param, nullptr);
        case UIM_QUERY:
            return 1;
        default:
            break;
    }
    if (form == nullptr) return CItem::DefaultProc(item, message, param, formPtr);
    switch (message) {
        case UIM_INPUT:
            if (param != nullptr && form->OnInput(*static_cast<const SInputParam*>(param)))
                return 0;
            break;
        case UIM_POINTER: {
            auto* p = static_cast<const SPointerParam*>(param);
            if (p == nullptr) break;
            // During a press the pointer switches between kPressed and kPressedOff, which decides
            // whether a release will click. Repeated messages on the same side change nothing.
            if (form->state_ == kPressed) {
                if (p->inside == 0) {
                    form->SetState(kPressedOff);
                    form->Notify(UIN_PRESS_LEFT);
                }
                return 0;
            }
            if (form->state_ == kPressedOff) {
                if (p->inside != 0) {
                    form->SetState(kPressed);
                    form->Notify(UIN_PRESSED);
                }
                return 0;
            }
            break;
        }
        case UIM_KILLFOCUS:
            // The state changes before the parent is told, so a parent that asks for it sees
            // kIdle.
            form->SetState(kIdle);
            form->Notify(UIN_FOCUS_LOST);
            return 0;
        case UIM_SETFOCUS: {
            auto* p = static_cast<const SFocusParam*>(param);
            form->SetState(kFocused);
            form->Notify(p != nullptr && p->byMouse != 0 ? UIN_FOCUS_BY_MOUSE : UIN_FOCUS_BY_KEY);
            return 0;
        }
        default:
            break;
    }
    return CItem::DefaultProc(item, message, param, formPtr);
}

}  // namespace DuVUR
