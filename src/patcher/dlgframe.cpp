/*
 * Connects a modal dialog to a C++ object and keeps its window placement in the registry. DoModal
 * passes the object to DialogProc, which stores it in the window's user data and forwards later
 * messages to the handler methods. Moves and sizes keep rect at the last normal position, which
 * SavePlacement writes and LoadPlacement reads back.
 */
#include "patcher/dlgframe.h"

#include "patcher/utility_app.h"

namespace patcher {

// The object must outlive the call, because the window holds a plain pointer to it.
INT_PTR CDlgframe::DoModal(HINSTANCE instance, LPCSTR templateName, HWND parent) {
    return DialogBoxParamA(instance, templateName, parent, &CDlgframe::DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

// Skips minimized and maximized states, so rect still holds the normal rectangle when a maximized
// window is saved.
void CDlgframe::RefreshRect(HWND hwnd) {
    const LONG style = GetWindowLongA(hwnd, GWL_STYLE);
    if ((style & (WS_MINIMIZE | WS_MAXIMIZE)) == 0) GetWindowRect(hwnd, &rect);
}

INT_PTR CDlgframe::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CDlgframe* self = reinterpret_cast<CDlgframe*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    // The object arrives as lParam here. It is stored before OnInitDialog runs, so messages caused
    // by that handler already find it.
    if (msg == WM_INITDIALOG) {
        self = reinterpret_cast<CDlgframe*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, lParam);
        GetWindowRect(hwnd, &self->rect);
        self->OnInitDialog(hwnd);
        return TRUE;
    }
    // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG, when no object is
    // attached yet.
    if (self == nullptr) return 0;
    switch (msg) {
        case WM_DESTROY:
            self->OnDestroy(hwnd);
            return 0;
        case WM_MOVE:
            self->RefreshRect(hwnd);
            TraceF("WM_MOVE\n");
            return 0;
        case WM_SIZE:
            self->RefreshRect(hwnd);
            TraceF("WM_MOVE\n");
            self->OnSize(hwnd, static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_CLOSE:
            TraceF("WM_CLOSE  %d   %d\n", static_cast<int>(wParam), static_cast<int>(lParam));
            // OnCancel can keep the dialog open by returning false. The IDCANCEL command follows
            // the same rule.
            if (self->OnCancel(hwnd)) EndDialog(hwnd, 0);
            return TRUE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            // Nothing here ends the dialog on IDOK; that is left to OnOK.
            if (id == IDOK) {
                self->OnOK(hwnd);
                return TRUE;
            }
            if (id == IDCANCEL) {
                TraceF("IDCANCEL  %d   %d\n", static_cast<int>(wParam), static_cast<int>(lParam));
                if (self->OnCancel(hwnd)) EndDialog(hwnd, 0);
                return TRUE;
            }
            return self->OnCommand(hwnd, reinterpret_cast<HWND>(lParam), id, HIWORD(wParam));
        }
        case WM_GETMINMAXINFO:
            self->OnGetMinMaxInfo(hwnd, reinterpret_cast<MINMAXINFO*>(lParam));
            return 0;
        // Returning 0 leaves the default handling in place, which sends the WM_MOVE and WM_SIZE
        // that refresh rect.
        case WM_WINDOWPOSCHANGED:
            self->OnWindowPosChanged(hwnd, lParam);
            return 0;
        case WM_DROPFILES:
            self->OnDropFiles(reinterpret_cast<HANDLE>(wParam));
            return 0;
        case WM_SYSCOMMAND:
            return self->OnSysCommand(hwnd, static_cast<UINT>(wParam), GET_X_LPARAM(lParam),
                                      GET_Y_LPARAM(lParam));
        default:
            return self->OnMessage(hwnd, msg, wParam, lParam);
    }
}

// Starts from the current window rectangle, so without a stored position the window keeps its
// place, subject to the limits below.
int CDlgframe::LoadPlacement(HWND hwnd, const char* subKey) {
    RECT window{};
    GetWindowRect(hwnd, &window);
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    DWORD maximised = 0;
    CRegistryKey key;
    if (key.Open(subKey, HKEY_CURRENT_USER, KEY_QUERY_VALUE) == ERROR_SUCCESS) {
        key.QueryDword("WindowStyle", &maximised);
        BYTE bytes[16];
        if (key.QueryBinary("WindowPosition", bytes, sizeof bytes) == ERROR_SUCCESS) {
            window.left = static_cast<LONG>(ReadLE32(bytes));
            window.top = static_cast<LONG>(ReadLE32(bytes + 4));
            window.right = static_cast<LONG>(ReadLE32(bytes + 8));
            window.bottom = static_cast<LONG>(ReadLE32(bytes + 12));
        }
        key.Close();
    }
    int left = window.left, top = window.top;
    // With a work area from 0 to 1920 and a width of 400, left is held between -336 and 1856. The
    // top may not go above 0, which keeps the title bar reachable.
    const int width = window.right - window.left, height = window.bottom - window.top;
    // At least 64 pixels stay on the work area.
    if (left < work.left - width + 64) {
        left = work.left - width + 64;
    } else if (left > work.right - 64) {
        left = work.right - 64;
    }
    if (top < 0) {
        top = 0;
    } else if (top >= work.bottom - 64) {
        top = work.bottom - 64;
    }
    SetWindowPos(hwnd, nullptr, left, top, width, height, SWP_NOZORDER | SWP_FRAMECHANGED);
    // The normal rectangle is set first and the maximized style added after it. SWP_FRAMECHANGED
    // makes the window take up the changed style.
    if (maximised == 1) {
        SetWindowLongA(hwnd, GWL_STYLE, GetWindowLongA(hwnd, GWL_STYLE) | WS_MAXIMIZE);
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    }
    return 0;
}

// Stores rect, not the current window rectangle, with the maximized state as a separate value. The
// four edges are written in the order LoadPlacement reads them: left, top, right, bottom.
int CDlgframe::SavePlacement(HWND hwnd, const char* subKey) {
    CRegistryKey key;
    if (key.Create(subKey, HKEY_CURRENT_USER) == ERROR_SUCCESS) {
        key.SetDword("WindowStyle", (GetWindowLongA(hwnd, GWL_STYLE) & WS_MAXIMIZE) ? 1 : 0);
        BYTE bytes[16];
        WriteLE32(bytes, static_cast<DWORD>(rect.left));
        WriteLE32(bytes + 4, static_cast<DWORD>(rect.top));
        WriteLE32(bytes + 8, static_cast<DWORD>(rect.right));
        WriteLE32(bytes + 12, static_cast<DWORD>(rect.bottom));
        key.SetBinary("WindowPosition", bytes, sizeof bytes);
    }
    return 0;
}

}  // namespace patcher
