// Helpers of the application's dialogs: the start folder of the folder chooser and the point where
// the shortcut pop-up menu opens (the general dialog helpers are in core/dialog_helpers.h).
#pragma once

#include "core/dialog_helpers.h"
#include "platform/kernel/win_types.h"
#include "platform/user/window.h"

// The folder chooser's callback: data is a path (at most 259 bytes are used); when the chooser
// starts, it is shortened by whole components to the nearest existing folder and made the
// chooser's selection. Returns 0.
int BrowseFolderCallback(HWND chooser, UINT message, LPARAM parameter, LPARAM data);

// Where the shortcut pop-up menu opens, by the system setting: 0 the bottom right corner
// (1024, 576), 1 the top left corner (0, 0), anything else the mouse position on the 1024 x 576
// screen (unconverted client pixels when the mouse is outside the shown picture).
void GetPopupMenuPosition(POINT* out);
