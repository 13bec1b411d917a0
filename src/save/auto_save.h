// The auto save: slots 101, 102 and 103 in turn, and a ring in memory that remembers which of
// them is newest and at which kind of moment (situation) each was made: 0 the start position of
// a play, 1 a choice, 2 a mission. Each entry's number counts the saves of its situation from
// the newest (1). The ring is not saved; device start, shut-down and a new play clear it.
#pragma once

#include "platform/kernel/win_types.h"

constexpr DWORD AUTO_SAVE_FIRST_SLOT = 101;
constexpr DWORD AUTO_SAVE_SLOTS = 3;
constexpr DWORD AUTO_SAVE_SITUATIONS = 3;

struct AutoSaveEntry {
    DWORD slot;       // 101..103, 0 unused
    DWORD situation;  // 0..2
    DWORD number;     // 1 for the newest of its situation
};

// WriteAutoSave; a failure is reported and shown to the player. Always 0: a failed auto save
// never stops the script.
HRESULT AutoSave(DWORD situation);
// Saves to the next auto-save slot with its companions and records it in the ring. A situation
// of 3 or more: logged, E_INVALIDARG.
HRESULT WriteAutoSave(DWORD situation);
// The i-th newest entry (0 newest); i >= 3 or a null out: E_INVALIDARG.
HRESULT GetAutoSaveEntry(DWORD i, AutoSaveEntry* out);
// The used entries counted from the newest up to the first unused one.
DWORD GetAutoSaveCount();
void ClearAutoSaveRing();
// The ring position of the i-th newest entry.
DWORD RingPosition(DWORD i);
// "開始位置", "選択", "ミッション"; "<invalid>" for 3 and more.
const char* GetAutoSaveSituationName(DWORD situation);
