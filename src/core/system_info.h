// The system side of the shared utility library: version numbers from version records, the
// display devices as the DirectX diagnostics report them, the search for a disc by its volume
// label, cursor movement in a grid of items, and the play-state flags (skip, and the two tray-mode
// toggles).
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/win_types.h"

// The program's own version from its fixed version record: the major number (high word of the
// file version's first double word) in bits 16-31, the low byte of its minor number in bits 8-15,
// the low byte of the third number in bits 0-7. False when there is no record (not reported).
bool GetExeVersion(DWORD* out);
// The FileVersion text of a file's version record ("1, 1, 0, 0") packed as a.b.c.d, one byte
// each; 0xFFFFFFFF when unknown (null path and malformed text are reported).
constexpr DWORD VERSION_UNKNOWN = 0xFFFFFFFF;
DWORD GetFileVersionNumber(const char* path);

// The display devices of the DirectX diagnostics, each "description\tdisplay memory" (CP932, each
// half at most 255 bytes). As far as the provider answered: empty when it is missing; nothing is
// reported.
void GetDisplayDevices(std::vector<std::string>* out);
// The devices one per line (at most 1023 bytes in all), or "could not be obtained" without any.
void GetDisplayDeviceText(std::string* out);
extern const char* const kTextDisplayDevicesUnknown;

// The first CD-ROM drive whose volume name equals label (exactly): its root "X:\" into root.
bool FindDiscDrive(char root[4], const char* label);

// The text, then a line feed, to the debugger output. (Nothing in the program calls it.)
void DebugPrintLine(DWORD reserved, const char* text);

// Set by the start when the desktop has fewer than 16 colour bits: the game then runs full screen
// only and offers no switch to a window.
extern BYTE g_FullScreenOnly;

// Called first by the parts' entry steps; does nothing.
void PartEntryHook();

// Cursor moves in a grid of count items laid out row by row, columns per row (the last row may
// be shorter). *wrapped (optional) tells whether the move went round. A grid without items or
// columns leaves the index as it is. Only the appendix's own screens link their items with them,
// and no menu opens those screens yet.
DWORD GridMoveDown(DWORD count, DWORD columns, DWORD rows, DWORD index, bool* wrapped);
DWORD GridMoveUp(DWORD count, DWORD columns, DWORD rows, DWORD index, bool* wrapped);
DWORD GridMoveRight(DWORD count, DWORD columns, DWORD rows, DWORD index, bool* wrapped);
DWORD GridMoveLeft(DWORD count, DWORD columns, DWORD rows, DWORD index, bool* wrapped);

// The skip flag; SetSkipFlag returns what it stored.
BYTE SetSkipFlag(BYTE on);
BYTE GetSkipFlag();
// The tray-mode toggles (automatic advance, skip mode), switched by the in-game tray.
BYTE GetTrayModeToggle(int which);
void SetTrayModeToggle(int which, BYTE on);
void ClearTrayModeToggles();
// The history flag: the checked state of the tray's history button. Nothing sets it yet.
BYTE GetHistoryFlag();
