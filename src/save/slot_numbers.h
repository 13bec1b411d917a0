// Slot numbers: what each number is for, the companions a player's slot travels with, and the
// path of slot n in the save folder.
//
//   1-100 the player's slots, 101-103 the auto saves, 700 a temporary save (only deleted),
//   2000 a slot of the current play, 3000 its progress save, 4000 the progress save of 2000,
//   2000 + n, 3000 + n, 4000 + n (n 1-103) slot n's copies of 2000, 3000 and 4000.
//
// The three working files and how a slot's copies of them are numbered are in SLOT_COMPANIONS
// and CompanionSlot alone: the record of companions, the copies after a save and back after a
// load, the deletion of a slot and the search for a companion's held name all go through them.
#pragma once

#include "platform/kernel/win_types.h"

constexpr DWORD SLOT_PLAY = 2000;
constexpr DWORD SLOT_PROGRESS = 3000;
constexpr DWORD SLOT_PLAY_PROGRESS = 4000;
constexpr DWORD SLOT_LAST_COMPANION_OWNER = 103;

// The working files of the play that a player's slot (1-103) keeps a copy of, its companions, in
// the order the record of companions names them.
constexpr DWORD SLOT_COMPANION_COUNT = 3;
constexpr DWORD SLOT_COMPANIONS[SLOT_COMPANION_COUNT] = {SLOT_PROGRESS, SLOT_PLAY,
                                                         SLOT_PLAY_PROGRESS};

// Slot n's copy of the working file `working` (one of SLOT_COMPANIONS): working + n, for n in
// 1..103; anything else is reported and gives -1.
LONG CompanionSlot(DWORD n, DWORD working);

// The save folder and the running title's slot pattern with n (MAX_PATH bytes). Null buffer or a
// path too long: reported, false. Allocates nothing.
bool GetSlotPath(char* buffer, DWORD n);

// The companion of slot n whose name is held by what a copy cannot replace: a folder of that name
// or a read-only file. False when none is; otherwise its path (MAX_PATH bytes) and whether it is
// a folder.
bool FindBlockedCompanion(DWORD n, char* path, bool* isFolder);
// The working file whose restore point slot n does not keep: the first of SLOT_COMPANIONS that
// is there while slot n's copy of it is not (a working file that could not be read when slot n
// was written). False when none is; otherwise its path (MAX_PATH bytes).
bool FindWorkingFileNotKept(DWORD n, char* path);
