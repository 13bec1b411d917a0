// The operations on slot files: saving with or without the retry box, verifying and opening for a
// load, deleting, copying between slots with the companions that travel with a slot, and the
// reset of the play state for a new game. The slot numbers, a slot's companions and its path are
// save/slot_numbers.h's.
#pragma once

#include "platform/kernel/win_types.h"
#include "save/slot_numbers.h"

class CRWFile;

// How often a copy or deletion that meets a sharing violation is tried, and the pause between.
constexpr int SLOT_COPY_ATTEMPTS = 3;
constexpr DWORD SLOT_COPY_RETRY_MS = 100;

// The scene caption becomes the slot header's caption.
void SetHeaderCaptionFromScene();
// Slot n with blank thumbnails. n = 0: logged, E_INVALIDARG, nothing written. Memory that runs
// out fails the save with E_OUTOFMEMORY (or the system's error 8) and leaves slot n as it was.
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
// After slot n was saved: the working files copied to n's companions as slot n's record of
// companions names them. A file the record names as not there is not copied, and its companion is
// deleted; when it is there all the same (it could not be read while the slot was written), its
// restore point is not saved with slot n, which fails with E_NOT_READ_AT_SAVE. A record that
// cannot be read keeps no companion (its read's failure). A companion that
// could not be copied is deleted, so that slot n never comes with an older one. Failures are
// reported; the first is returned for the player's box (TellSavedWithFailures). A slot without a
// record (one written without it) has its companions copied as they are.
HRESULT SaveCompanions(DWORD n);
// Deletes the companions of slot n (1-103) that are files, as with DeleteSlot.
void DeleteCompanions(DWORD n);
// After slot n was loaded: n's companions copied back (failed copies reported and their
// destination deleted; the load goes on). A companion is taken only when it is the file slot n
// names in its record of companions (save/companion_record.h); one that is not (left from a save
// slot n replaced), one that cannot be read, or any when the record cannot be read, is not
// copied, and its destination is deleted as for a missing one, so that nothing carries it on. A
// slot without a record (one of an earlier build, and slot 2000) has its companions judged by
// their times: one made before the slot's last write is not taken.
HRESULT RestoreCompanions(DWORD n);
// A new game: slot 2000 goes.
void DeleteSlot2000();
// A new game or a replay: scene parameters, scene variables, the text pack and the slot header
// back to their starting state.
void ResetPlayState();
