// Helpers of the application's dialogs: the start folder of the folder chooser (the point where
// the shortcut pop-up menu opens is the menu's own; the general dialog helpers are in
// core/dialog_helpers.h).
//
// Nothing in the programs calls it yet: only its own tests reach it.
#pragma once

#include "core/dialog_helpers.h"
#include "dialogs/popup_menu.h"  // GetPopupMenuPosition
#include "platform/kernel/win_types.h"
#include "platform/user/window.h"

// The folder chooser's callback: data is a path (at most 259 bytes are used); when the chooser
// starts, it is shortened by whole components to the nearest existing folder and made the
// chooser's selection. Returns 0.
int BrowseFolderCallback(HWND chooser, UINT message, LPARAM parameter, LPARAM data);
