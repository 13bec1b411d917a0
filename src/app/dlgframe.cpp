/*
 * Ties Win32 callbacks to C++ objects through the window's GWLP_USERDATA slot. For a dialog,
 * WM_INITDIALOG stores the object there, and later messages read it back to pick the virtual
 * method to call. A list box gets the same treatment by having its window procedure replaced, so
 * the previous procedure must be kept for forwarding and put back when the control is destroyed.
 */
#include "app/dlgframe.h"

#include "core/list_prop_sheet.h"
#include "platform/user/msgbox.h"

// Runs on each move and size; skipping the minimised and maximised states leaves windowRect at the
// last normal placement.
void CDlgframe::KeepRect(HWND window) {
    LONG style = GetWindowLongA(window, GWL_STYLE);
    if ((style & (WS_MINIMIZE | WS_MAXIMIZE)) == 0) GetWindowRect(window, &windowRect);
}

INT_PTR CDlgframe::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CDlgframe*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, lParam);
        if (self != nullptr) {
            GetWindowRect(window, &self->initialRect);
            self->OnInitDialog(window);
        }
        return TRUE;
    }
    // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG; the slot is still 0
    // then, and returning 0 leaves them to the default dialog handling.
    auto* self = reinterpret_cast<CDlgframe*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self == nullptr) return 0;
    switch (message) {
        case WM_DESTROY:
            self->OnDestroy(window);
            return 0;
        case WM_MOVE:
            self->KeepRect(window);
            return 0;
        case WM_SIZE:
            self->KeepRect(window);
            self->OnSize(window, static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_CLOSE:
            self->OnClose(window);
            return TRUE;
        case WM_GETMINMAXINFO:
            self->OnGetMinMaxInfo(window, reinterpret_cast<MINMAXINFO*>(lParam));
            return 0;
        case WM_WINDOWPOSCHANGED:
            self->OnWindowPosChanged(window, reinterpret_cast<WINDOWPOS*>(lParam));
            return 0;
        case WM_DROPFILES:
            self->OnDropFiles(reinterpret_cast<HDROP>(wParam));
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                self->OnOK(window);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                // A zero from OnCancel keeps the dialog open. IDOK has no such check here: OnOK
                // itself has to end the dialog.
                if (self->OnCancel(window)) EndDialog(window, 0);
                return TRUE;
            }
            return self->OnCommand(window, reinterpret_cast<HWND>(lParam), LOWORD(wParam),
                                   HIWORD(wParam));
        case WM_SYSCOMMAND:
            self->OnSysCommand(window, wParam, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            return 0;
        default:
            return self->DefaultProc(window, message, wParam, lParam);
    }
}

LRESULT ListBoxSubclass::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Both members are copied first because Unsubclass nulls them, and WM_DESTROY must still reach
    // the previous procedure.
    HWND listBox = listBox_;
    WNDPROC previous = previous_;
    if (message == WM_DESTROY) Unsubclass();
    return CallPrevWindowProc(previous, listBox, message, wParam, lParam);
}

bool ListBoxSubclass::Subclass(HWND listBox) {
    if (listBox == nullptr || listBox_ != nullptr) return false;
    listBox_ = listBox;
    // The object goes in before the procedure is swapped, since ForwardProc finds it only through
    // this slot.
    SetWindowLongPtrA(listBox, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    previous_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        listBox, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ListBoxSubclass::ForwardProc)));
    return previous_ != nullptr;
}

void ListBoxSubclass::Unsubclass() {
    if (listBox_ == nullptr) return;
    // Sent while ForwardProc is still installed, so OnMessage also sees the reset. The procedure
    // is then restored before the slot is cleared.
    SendMessageA(listBox_, LB_RESETCONTENT, 0, 0);
    SetWindowLongPtrA(listBox_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
    SetWindowLongPtrA(listBox_, GWLP_USERDATA, 0);
    listBox_ = nullptr;
    previous_ = nullptr;
}

LRESULT ListBoxSubclass::ForwardProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<ListBoxSubclass*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    return self->OnMessage(message, wParam, lParam);
}
