// The header of the play in progress: reserved bytes, save time, play time, a script value, the
// progress count, the caption and comment shown in the slot list, the colour, and the two format
// versions of the slot last read. One process-wide record; a slot file stores it in its "HDR_"
// chunk.
#pragma once

#include "platform/kernel/win_types.h"

constexpr DWORD SLOT_CAPTION_BYTES = 36;
constexpr DWORD SLOT_COMMENT_BYTES = 64;
// Play time stops at 999 hours.
constexpr ULONGLONG SLOT_PLAY_TIME_LIMIT = 3596400000ull;
constexpr DWORD SLOT_DEFAULT_COLOR = 0x00FFFFFF;

struct CSlotHeader {
    BYTE reserved[8] = {};
    FILETIME saveTime{};
    ULONGLONG playTime = 0;
    BYTE scriptValue = 0;
    DWORD progress = 0;
    char caption[SLOT_CAPTION_BYTES + 1] = {};
    char comment[SLOT_COMMENT_BYTES + 1] = {};
    DWORD formatVersion = 0;
    DWORD dataVersion = 0;
    DWORD color = SLOT_DEFAULT_COLOR;

    // Zeroes everything; the colour becomes white.
    void Reset();
    // Copies at most 36 (caption) or 64 (comment) bytes of text, cut so that no double-byte
    // character is split; always terminated.
    void SetCaption(const char* text);
    void SetComment(const char* text);
};

// The record of the play in progress.
CSlotHeader* GetSlotHeader();

// Adds one frame's time to the play time, stopping at 999 hours.
void AddPlayTime(DWORD ms);
ULONGLONG GetPlayTime();
// The script value 0..2 (values of 3 and more are stored as 2).
BYTE GetSlotScriptValue();
void SetSlotScriptValue(DWORD value);
DWORD GetSlotColor();
void SetSlotColor(DWORD color);

// length bytes of text cut back so that it does not end inside a double-byte character.
DWORD CutAtCharBoundary(const char* text, DWORD length);
