/*
 * Subclasses an edit control so that key presses and game-pad buttons become a captured key
 * instead of typed text. Attach installs Proc, which finds the object through the window's user
 * data and offers messages to Handle; what Handle declines goes on to the control's former
 * procedure. Key presses and the pad timer both end in Show, which stores the key and displays its
 * name. Detach puts the window back as it was.
 */
#include "save/key_edit_box.h"

#include "core/list_prop_sheet.h"
#include "core/report.h"
#include "platform/dialogs/dialogs.h"
#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/user/window.h"

bool CKeyEditBox::Attach(HWND edit, DWORD modifierMask, IJoyStick* const* pads) {
    Detach();
    prevProc_ = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(edit, GWLP_WNDPROC));
    prevUser_ = GetWindowLongPtrA(edit, GWLP_USERDATA);
    SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CKeyEditBox::Proc));
    SetWindowLongPtrA(edit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    edit_ = edit;
    mask_ = modifierMask;
    if (pads != nullptr) {
        // Only the pointer is kept, so the array of 16 pads must outlive the attachment.
        pads_ = pads;
        SetTimer(edit, KEYEDIT_POLL_TIMER, KEYEDIT_POLL_MS, nullptr);
    }
    return true;
}

bool CKeyEditBox::Detach() {
    // Attach, the destructor and WM_DESTROY all come here, so a second call must do nothing. key_
    // is not reset, so Key() still works afterwards.
    if (edit_ == nullptr) return true;
    if (pads_ != nullptr) KillTimer(edit_, KEYEDIT_POLL_TIMER);
    pads_ = nullptr;
    SetWindowLongPtrA(edit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(prevProc_));
    SetWindowLongPtrA(edit_, GWLP_USERDATA, prevUser_);
    edit_ = nullptr;
    prevProc_ = nullptr;
    prevUser_ = 0;
    mask_ = 0;
    return true;
}

void CKeyEditBox::Show(const KeyAssignKey& key) {
    char text[100];
    // A key without a display name changes neither the captured key nor the text.
    if (!CKeyAssignInfo::GetKeyText(text, sizeof text, &key)) return;
    key_ = key;
    SetWindowTextA(edit_, text);
}

void CKeyEditBox::Poll() {
    for (DWORD d = 0; d < 16; ++d) {
        IJoyStick* pad = pads_[d];
        BYTE buttons[64] = {}, analog[64] = {};
        if (pad == nullptr || !pad->Poll(buttons, analog)) continue;
        for (BYTE code = 0; code < 64; ++code) {
            if (buttons[code] == 0) continue;
            KeyAssignKey key;
            key.key = MakeKeyWord(static_cast<BYTE>(d + 1), code);
            // A button held down is seen again every 50 ms; the text is rewritten only when the
            // key differs or modifiers must go. The lowest active pad and code win.
            if (key.key != key_.key || key_.shift || key_.ctrl || key_.alt) Show(key);
            return;
        }
    }
}

bool CKeyEditBox::Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *result = 0;
    switch (message) {
        case WM_KEYDOWN: {
            // Bit 30 is set when the key was already down.
            if (lParam & (1 << 30)) return true;  // auto-repeat
            const BYTE vk = static_cast<BYTE>(wParam & 0xFF);
            KeyAssignKey key;
            key.key = MakeKeyWord(0, vk);
            if (vk == VK_SHIFT) {
                if (mask_ & KEYEDIT_ALLOW_SHIFT) heldShift_ = true;
            } else if (vk == VK_CONTROL) {
                if (mask_ & KEYEDIT_ALLOW_CTRL) heldCtrl_ = true;
            } else if (vk == VK_MENU) {
                if (mask_ & KEYEDIT_ALLOW_ALT) heldAlt_ = true;
            } else {
                // A modifier pressed alone is captured as a key itself; with Ctrl allowed, holding
                // it and pressing A first shows Ctrl, then A with ctrl set.
                key.ctrl = heldCtrl_;
                key.shift = heldShift_;
                key.alt = heldAlt_;
            }
            Show(key);
            return true;
        }
        case WM_KEYUP:
            if (wParam == VK_SHIFT) heldShift_ = false;
            if (wParam == VK_CONTROL) heldCtrl_ = false;
            if (wParam == VK_MENU) heldAlt_ = false;
            return false;
        case WM_SYSKEYDOWN:
            // Windows sends these two as system keys, so they are posted again as ordinary key
            // presses to reach the capture above.
            if (wParam == VK_MENU || wParam == VK_F10)
                PostMessageA(edit_, WM_KEYDOWN, wParam, lParam);
            return true;
        // The character message comes separately from its key press, so it must be swallowed too
        // or the control would insert the letter.
        case WM_CHAR:
        case WM_CONTEXTMENU:
        case EM_UNDO:
        case KEYEDIT_RESERVED:
            return true;
        // Without this a dialog would keep Tab, Enter and the arrows for its own navigation.
        case WM_GETDLGCODE:
            *result = DLGC_WANTALLKEYS;
            return true;
        case WM_SETFOCUS:
            focused_ = true;
            return false;
        case WM_KILLFOCUS:
            focused_ = false;
            return false;
        case WM_TIMER:
            if (wParam != KEYEDIT_POLL_TIMER || pads_ == nullptr || !focused_) return false;
            Poll();
            return true;
        case KEYEDIT_SETKEY: {
            const auto* key = reinterpret_cast<const KeyAssignKey*>(lParam);
            if (key == nullptr) {
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                return true;
            }
            char text[32];
            // Unlike in Show, the result is not checked: a key set by the program is taken even
            // without a name.
            CKeyAssignInfo::GetKeyText(text, sizeof text, key);  // "[@xx]" for an unknown key
            SetWindowTextA(edit_, text);
            key_ = *key;
            *result = 1;
            return true;
        }
    }
    return false;
}

LRESULT CALLBACK CKeyEditBox::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CKeyEditBox*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self == nullptr) return 0;
    // Read before Detach, which clears prevProc_, because WM_DESTROY must still reach the former
    // procedure.
    WNDPROC prev = self->prevProc_;
    if (message == WM_DESTROY) {
        self->Detach();
        return CallPrevWindowProc(prev, window, message, wParam, lParam);
    }
    LRESULT result = 0;
    if (self->Handle(message, wParam, lParam, &result)) return result;
    return CallPrevWindowProc(prev, window, message, wParam, lParam);
}
