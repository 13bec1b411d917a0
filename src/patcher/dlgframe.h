// A reusable frame for a modal dialog: one dialog procedure for all frames, which finds the
// frame object through the window's user data and calls its virtual operations; plus the
// window-placement helpers of the frame (kept under a registry key of the current user).
#pragma once

#include "platform/dialogs/dialogs.h"
#include "platform/kernel/win32.h"

namespace patcher {

class CDlgframe {
public:
    CDlgframe() = default;
    virtual ~CDlgframe() = default;
    CDlgframe(const CDlgframe&) = delete;
    CDlgframe& operator=(const CDlgframe&) = delete;

    virtual void OnInitDialog(HWND) {}
    virtual void OnDestroy(HWND) {}
    virtual void OnGetMinMaxInfo(HWND, MINMAXINFO*) {}
    virtual void OnWindowPosChanged(HWND, LPARAM /*WINDOWPOS* */) {}
    virtual void OnSize(HWND, UINT /*sizeType*/, UINT /*width*/, UINT /*height*/) {}
    virtual void OnDropFiles(HANDLE /*drop*/) {}
    virtual void OnOK(HWND hwnd) { EndDialog(hwnd, 0); }
    // Nonzero allows closing (IDCANCEL, Escape, WM_CLOSE).
    virtual BOOL OnCancel(HWND) { return TRUE; }
    virtual INT_PTR OnCommand(HWND, HWND /*control*/, int /*id*/, int /*notifyCode*/) { return 0; }
    virtual INT_PTR OnSysCommand(HWND, UINT /*command*/, int /*x*/, int /*y*/) { return 0; }
    virtual INT_PTR OnMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }

    // Runs the dialog of templateName (registered with RegisterDialogTemplate) modally.
    INT_PTR DoModal(HINSTANCE instance, LPCSTR templateName, HWND parent);

    // Window placement under HKEY_CURRENT_USER\subKey ("WindowStyle", "WindowPosition").
    static int LoadPlacement(HWND hwnd, const char* subKey);
    int SavePlacement(HWND hwnd, const char* subKey);

    // The window rectangle (screen), refreshed while neither minimised nor maximised.
    RECT rect{};

private:
    static INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void RefreshRect(HWND hwnd);
};

}  // namespace patcher
