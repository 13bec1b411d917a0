// Marker files: empty files whose presence switches a behaviour on, looked up in a given folder
// or, without one, in the game's folder below the user's documents folder.
#pragma once

#include "platform/kernel/win_types.h"

// Where the game's folder lies below the documents folder ("Maker\\Product\\"); the program sets
// it at start-up. Until then marker files are looked up in the documents folder itself.
using FlagFileSubFolderFn = const char* (*)();
void SetFlagFileSubFolder(FlagFileSubFolderFn fn);

// 1 when the path's attributes masked equal value, 0 when not, -1 when there is no such path.
int TestFileAttributes(const char* path, DWORD mask, DWORD value);
// TRUE unless a plain file `name` exists in folder (a path ending in a separator), or, with a
// null folder, in the game's folder below the documents folder.
int IsFlagFileAbsent(DWORD reserved, const char* name, const char* folder);
HRESULT CreateMarkerFile(DWORD reserved, const char* name, const char* folder);
