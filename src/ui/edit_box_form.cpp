/*
 * Gives an item an editing mode with a caret and the input method, driven by messages to Proc.
 * Focus messages move the form between unfocused and focused, and a click or decide while focused
 * starts editing. Input that the form uses is answered with 0; the rest goes on to the default
 * procedure. The caret and the input method belong to the main window, not to the item, so losing
 * focus must give both back.
 */
#include "ui/edit_box_form.h"

#include <new>

#include "core/report.h"
#include "platform/user/caret.h"
#include "platform/user/input.h"

namespace DuVUR {

namespace {
constexpr int kCaretWidth = 2;
}  // namespace

// Editing shows a caret as high as the item at its top-left and turns the main window's input
// method on; the item holds the capture meanwhile.
bool CEditBoxForm::Input(const SInputParam& in) {
    switch (state_) {
        // Until the first focus message arrives, input is swallowed here and does not reach the
        // default procedure.
        case kCreated:
            return true;
        case kUnfocused:
            return false;
        case kFocused:
            if ((in.push & (kUiLeftClick | kUiDecide)) == 0) return false;
            state_ = kEditing;
            BeginEditing();
            return true;
        case kEditing:
            // While editing, other input is swallowed as well, so keys do not act on the item's
            // surroundings.
            if ((in.push & (kUiLeftClick | kUiDecide | kUiCancel)) != 0) EndEditing();
            return true;
        default:
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return true;
    }
}

void CEditBoxForm::BeginEditing() {
    HWND window = GetReportMainWindow();
    WINNLSEnableIME(window, TRUE);
    // A new caret starts hidden, so it is placed first and then shown. If it can't be created,
    // editing still goes on and the capture is still taken.
    if (CreateCaret(window, nullptr, kCaretWidth, static_cast<int>(item_->GetHeight()))) {
        SetCaretPos(static_cast<int>(item_->GetX()), static_cast<int>(item_->GetY()));
        ShowCaret(window);
    }
    item_->SetCapture();
}

void CEditBoxForm::DropCaret() {
    // Also reached on a focus loss without editing; DestroyCaret then just fails and its result is
    // ignored.
    DestroyCaret();
    WINNLSEnableIME(GetReportMainWindow(), FALSE);
}

// Ending an edit keeps the state: a later click or decide only repeats the ending.
void CEditBoxForm::EndEditing() {
    DropCaret();
    item_->ReleaseCapture();
}

DWORD CEditBoxForm::Proc(CItem* item, DWORD message, void* param, void* formPtr) {
    auto* form = static_cast<CEditBoxForm*>(formPtr);
    switch (message) {
        case UIM_CREATE: {
            if (item == nullptr) {
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                return 0;
            }
            auto* created = new (std::nothrow) CEditBoxForm(item);
            if (created == nullptr) {
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                return 0;
            }
            item->SetForm(created);
            return 1;
        }
        case UIM_DESTROY:
            // Deleting a null form does nothing, so a failed creation can be destroyed too.
            delete form;
            if (item != nullptr) item->SetForm(nullptr);
            return 0;
        default:
            break;
    }
    if (form == nullptr) return CItem::DefaultProc(item, message, param, formPtr);
    switch (message) {
        case UIM_INPUT:
            if (param != nullptr && form->Input(*static_cast<const SInputParam*>(param))) return 0;
            break;
        case UIM_POINTER:
            if (auto* p = static_cast<const SPointerParam*>(param)) {
                form->lastX_ = p->x;
                form->lastY_ = p->y;
            }
            // The position is recorded even in this state, but the default procedure does not see
            // the message yet.
            if (form->state_ == kCreated) return 0;
            break;
        case UIM_KILLFOCUS: {
            form->DropCaret();
            form->state_ = kUnfocused;
            SNotify note{UIN_FOCUS_LOST, item};
            item->SendToParent(UIM_NOTIFY, &note);
            break;
        }
        case UIM_SETFOCUS: {
            auto* p = static_cast<const SFocusParam*>(param);
            // Gaining focus does not start editing by itself; that takes a further click or decide
            // in Input.
            form->state_ = kFocused;
            SNotify note{p != nullptr && p->byMouse != 0 ? UIN_FOCUS_BY_MOUSE : UIN_FOCUS_BY_KEY,
                         item};
            item->SendToParent(UIM_NOTIFY, &note);
            break;
        }
        default:
            break;
    }
    return CItem::DefaultProc(item, message, param, formPtr);
}

}  // namespace DuVUR
