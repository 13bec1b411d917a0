// A base class for dialogs: its dialog procedure keeps the object in the dialog's user data and
// routes the common messages to virtual operations, and it keeps the dialog's window rectangle.
// Pass CDlgframe::DialogProc to DialogBoxParamA / CreateDialogParamA with the object as the
// creation parameter.
//
// ListBoxSubclass subclasses a list box: it hands every message to its first virtual operation,
// and undoes itself when the list box is destroyed.
//
// Nothing in the programs derives a dialog from it yet: only its own tests reach it.
#pragma once

#include "platform/dialogs/dialogs.h"
#include "platform/kernel/win_types.h"

struct WINDOWPOS;
using HDROP = struct HDROP__*;

class CDlgframe {
public:
    virtual ~CDlgframe() = default;

    virtual void OnInitDialog(HWND) {}
    virtual void OnDestroy(HWND) {}
    virtual void OnGetMinMaxInfo(HWND, MINMAXINFO*) {}
    virtual void OnWindowPosChanged(HWND, WINDOWPOS*) {}
    virtual void OnSize(HWND, UINT, int, int) {}
    virtual void OnDropFiles(HDROP) {}
    virtual void OnOK(HWND window) { EndDialog(window, 0); }
    // Nonzero: the dialog may close.
    virtual BOOL OnCancel(HWND) { return TRUE; }
    virtual void OnClose(HWND window) {
        if (OnCancel(window)) EndDialog(window, 0);
    }
    virtual INT_PTR OnCommand(HWND, HWND, UINT, UINT) { return 0; }
    virtual INT_PTR OnSysCommand(HWND, WPARAM, int, int) { return 0; }
    virtual INT_PTR DefaultProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

    static INT_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // The last window rectangle while neither minimised nor maximised; the one at WM_INITDIALOG.
    RECT windowRect = {};
    RECT initialRect = {};

private:
    void KeepRect(HWND window);
};

class ListBoxSubclass {
public:
    virtual ~ListBoxSubclass() = default;
    // Every message of the list box. On WM_DESTROY the subclass is undone first; the message
    // then always goes to the previous procedure.
    virtual LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // Takes over the list box's procedure (its GWLP_USERDATA holds the object).
    bool Subclass(HWND listBox);
    // Empties the list box, gives back its procedure and clears its user data.
    void Unsubclass();
    HWND GetListBox() const { return listBox_; }

    static LRESULT ForwardProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    // A word of the object's layout that the subclass leaves alone: kept, never read.
    [[maybe_unused]] DWORD reserved_ = 0;
    HWND listBox_ = nullptr;
    WNDPROC previous_ = nullptr;
};
