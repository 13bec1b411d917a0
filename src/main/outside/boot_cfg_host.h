// What the boot-configuration library borrows from the program that loads it: the program's own
// windows, dialogs, message boxes and Direct3D. The library carries no copy of them (a copy
// would have windows, dialogs and a toolkit of its own that the program and its tests never
// see); it binds to the program's, which a program offers by exporting its symbols with the
// whole dialog layer linked in (see CMakeLists.txt). Each is bound weakly, so the library also
// loads into a program that offers none of them; it then keeps the values it is given.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/dialogs/dialogs.h"
#include "platform/user/msgbox.h"
#include "platform/user/window.h"

#define KQ_BOOTCFG_WEAK __attribute__((weak))

namespace platform::dialogs {
KQ_BOOTCFG_WEAK INT_PTR DialogBoxTemplate(HINSTANCE instance, const DialogTemplate& dialogTemplate,
                                          HWND owner, DLGPROC proc, LPARAM param);
KQ_BOOTCFG_WEAK bool ToolkitShown();
}  // namespace platform::dialogs

KQ_BOOTCFG_WEAK BOOL EndDialog(HWND dialog, INT_PTR result);
KQ_BOOTCFG_WEAK HWND GetDlgItem(HWND dialog, int id);
KQ_BOOTCFG_WEAK LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam,
                                            LPARAM lParam);
KQ_BOOTCFG_WEAK BOOL CheckDlgButton(HWND dialog, int id, UINT check);
KQ_BOOTCFG_WEAK UINT IsDlgButtonChecked(HWND dialog, int id);
KQ_BOOTCFG_WEAK BOOL EnableWindow(HWND window, BOOL enable);
KQ_BOOTCFG_WEAK LONG_PTR GetWindowLongPtrA(HWND window, int index);
KQ_BOOTCFG_WEAK LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
KQ_BOOTCFG_WEAK int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
KQ_BOOTCFG_WEAK IDirect3D9* Direct3DCreate9(UINT sdkVersion);

namespace bootcfg {

// True when the program offers everything the dialog needs.
inline bool HostHasDialogLayer() {
    return &platform::dialogs::DialogBoxTemplate != nullptr &&
           &platform::dialogs::ToolkitShown != nullptr && &EndDialog != nullptr &&
           &GetDlgItem != nullptr && &SendDlgItemMessageA != nullptr &&
           &CheckDlgButton != nullptr && &IsDlgButtonChecked != nullptr &&
           &EnableWindow != nullptr && &GetWindowLongPtrA != nullptr &&
           &SetWindowLongPtrA != nullptr && &MessageBoxA != nullptr && &Direct3DCreate9 != nullptr;
}

}  // namespace bootcfg
