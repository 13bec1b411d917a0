// Helpers for the Win32 dialogs of the program: tooltips, check boxes, window placement and a
// rectangle outline for owner-drawn controls.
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

// The placement helpers and the outline below are services of the application frame that none of
// the game's own steps calls: only the program's own boot-setting dialog (which the game does
// not show; it shows the boot library's) centres itself with CenterWindowInParent.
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
