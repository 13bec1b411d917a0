// Slot numbers and the operations on slot files: paths, saving with or without the retry box,
// verifying and opening for a load, deleting, copying between slots with the companions that
// travel with a slot, and the reset of the play state for a new game.
//
//   1-100 the player's slots, 101-103 the auto saves, 700 a temporary save (only deleted),
//   2000 a slot of the current play, 3000 its progress save, 4000 the progress save of 2000,
//   2000 + n, 3000 + n, 4000 + n (n 1-103) slot n's copies of 2000, 3000 and 4000.
#pragma once

#include "platform/kernel/win_types.h"

class CRWFile;

constexpr DWORD SLOT_PLAY = 2000;
constexpr DWORD SLOT_PROGRESS = 3000;
constexpr DWORD SLOT_PLAY_PROGRESS = 4000;
constexpr DWORD SLOT_LAST_COMPANION_OWNER = 103;
// How often a copy or deletion that meets a sharing violation is tried, and the pause between.
constexpr int SLOT_COPY_ATTEMPTS = 3;
constexpr DWORD SLOT_COPY_RETRY_MS = 100;

// 2000 + n for n in 1..103; anything else is reported and gives -1.
LONG CompanionOf2000(DWORD n);
// 3000 + n for n in 1..103, n + 2000 for n in 2001..2103, 4000 for 2000; else reported, -1.
LONG CompanionOf3000(DWORD n);

// The save folder and the running title's slot pattern with n (MAX_PATH bytes). Null buffer:
// reported, false.
bool GetSlotPath(char* buffer, DWORD n);
// The scene caption becomes the slot header's caption.
void SetHeaderCaptionFromScene();
// Slot n with blank thumbnails. n = 0: logged, E_INVALIDARG, nothing written.
HRESULT SaveToSlot(DWORD n);
// SaveToSlot until it succeeds or the player answers no to the retry box.
HRESULT SaveToSlotWithRetry(DWORD n);
HRESULT VerifySlot(DWORD n);
HRESULT OpenSlot(DWORD n, CRWFile* file);
// Deletes slot n; when it was the last saved slot the setting becomes -1. True when deleted.
bool DeleteSlot(DWORD n);
DWORD GetSlotAttributes(DWORD n);
// Copies slot from over slot to, or deletes slot to when from does not exist. A sharing
// violation is tried again (three attempts, 100 ms apart); a missing destination counts as
// deleted. A copy that fails deletes slot to, which never keeps an older file than from's.
HRESULT CopySlotFile(DWORD from, DWORD to);
// After slot n was saved: 3000, 2000 and 4000 copied to n's companions (failures reported; a
// companion that could not be copied is deleted, so that slot n never comes with an older one).
HRESULT SaveCompanions(DWORD n);
// The companion of slot n whose name is held by what a copy cannot replace: a folder of that name
// or a read-only file. False when none is; otherwise its path (MAX_PATH bytes) and whether it is
// a folder.
bool FindBlockedCompanion(DWORD n, char* path, bool* isFolder);
// After slot n was loaded: n's companions copied back (failed copies reported and their
// destination deleted; the load goes on). A companion is taken only when it is the file slot n
// names in its record of companions (save/companion_record.h); one that is not (left from a save
// slot n replaced), or any when the record cannot be read, is not copied, and its destination is
// deleted as for a missing one, so that nothing carries it on. A slot without a record (one of an
// earlier build, and slot 2000) has its companions judged by their times: one made before the
// slot's last write is not taken.
HRESULT RestoreCompanions(DWORD n);
// A new game: slot 2000 goes.
void DeleteSlot2000();
// A new game or a replay: scene parameters, scene variables, the text pack and the slot header
// back to their starting state.
void ResetPlayState();
