// Helpers for the Win32 dialogs of the program: tooltips, check boxes, window placement, a
// rectangle outline for owner-drawn controls, the start folder of the folder chooser, and the
// point where the shortcut pop-up menu opens.
#pragma once

#include "platform/kernel/win_types.h"
#include "platform/user/window.h"

// A tooltip window owned by owner that always shows (pops up after 200 ms, stays 30 s, lines up
// to 1024 pixels wide); null when it cannot be created.
HWND CreateTooltipWindow(HINSTANCE instance, HWND owner);
// Shows text over the whole client area of control; false for a null argument or when the
// tooltip refuses the tool.
bool AddTooltipTool(HWND tooltip, HWND control, const char* text);

void SetDlgCheck(HWND dialog, int id, bool checked);
bool IsDlgItemChecked(HWND dialog, int id);

// Centres window over its parent's window rectangle (over the screen without a parent), then
// moves it back into the work area axis by axis: a left or top edge before the area moves to the
// area's edge, else a right or bottom edge past it moves back inside. The size stays.
void CenterWindowInParent(HWND window);
// Centres window over reference's window rectangle (size and Z order stay).
void CenterWindowOver(HWND reference, HWND window);
// Centres window on the largest area a window can be tracked to.
void CenterWindowOnScreen(HWND window, BOOL repaint);
// The client rectangle in screen coordinates.
void GetClientRectOnScreen(HWND window, RECT* out);

// Outlines rect with the DC's current pen: the outermost pixels of left..right-1 by
// top..bottom-1. False (nothing drawn) without a rectangle.
bool DrawRectOutline(const RECT* rect, HDC dc);

// The folder chooser's callback: data is a path (at most 259 bytes are used); when the chooser
// starts, it is shortened by whole components to the nearest existing folder and made the
// chooser's selection. Returns 0.
int BrowseFolderCallback(HWND chooser, UINT message, LPARAM parameter, LPARAM data);

// Where the shortcut pop-up menu opens, by the system setting: 0 the bottom right corner
// (1024, 576), 1 the top left corner (0, 0), anything else the mouse position on the 1024 x 576
// screen (unconverted client pixels when the mouse is outside the shown picture).
void GetPopupMenuPosition(POINT* out);
