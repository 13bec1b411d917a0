// Cursors: the system arrow and wait cursors, the program's own cursor resource, and showing or
// hiding the cursor over the program's windows.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/kernel/win_types.h"
#include "platform/user/window.h"

#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_CROSS MAKEINTRESOURCEA(32515)
#define IDC_SIZEALL MAKEINTRESOURCEA(32646)
#define IDC_NO MAKEINTRESOURCEA(32648)
#define IDC_HAND MAKEINTRESOURCEA(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEA(32650)

#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x00000000
#define LR_MONOCHROME 0x00000001
#define LR_LOADFROMFILE 0x00000010
#define LR_DEFAULTSIZE 0x00000040
#define LR_SHARED 0x00008000

// Standard cursors (instance null, one of the IDC_ ids). The same id gives the same handle.
// FALSE-like null with ERROR_RESOURCE_NAME_NOT_FOUND (1814) for anything else.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
// IMAGE_CURSOR of a resource id the program registered with RegisterCursorResource; other kinds
// and unknown ids give null with 1814.
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);
// Null hides the cursor over the program's windows. Returns the previous cursor.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// The display counter: the cursor shows while it is 0 or more. Returns the new count.
int ShowCursor(BOOL show);
BOOL DestroyCursor(HCURSOR cursor);

constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

namespace platform::user {

// The program's own cursor resources: a 32-bit ARGB picture (rows top-down) and its hot spot.
// LoadImageA(IMAGE_CURSOR) of that id then succeeds.
void RegisterCursorResource(int id, const std::uint32_t* argb, int width, int height, int hotX,
                            int hotY);

// What the program's windows show now: the cursor set last (null = hidden) and whether the
// display counter lets it show. For tests.
HCURSOR CurrentCursor();
bool IsCursorShown();
// The ARGB picture (rows top-down) of a cursor or icon handle (the standard arrow has a drawn
// one); false for an unknown handle or another system cursor.
bool CursorPicture(HANDLE cursorOrIcon, std::vector<std::uint32_t>* argb, int* width, int* height);
// 0 = none/hidden, else the IDC_ number of a system cursor or the resource id of our own.
int CursorId(HCURSOR cursor);

}  // namespace platform::user
