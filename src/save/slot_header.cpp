/*
 * Keeps one process-wide header record that the functions here read and change in place. Text goes
 * in through a cut that respects double-byte characters. Play time and the script value are
 * clamped on the way in.
 */
#include "save/slot_header.h"

#include <cstring>

#include "platform/kernel/cp932.h"

namespace {
CSlotHeader g_slotHeader;

void CopyCut(char* out, DWORD capacity, const char* text) {
    std::memset(out, 0, capacity + 1);
    if (text == nullptr) return;
    // Looking one byte past capacity tells a text of exactly capacity bytes, kept whole, from a
    // longer one.
    DWORD length = static_cast<DWORD>(strnlen(text, capacity + 1));
    if (length > capacity) length = CutAtCharBoundary(text, capacity);
    std::memcpy(out, text, length);
}
}  // namespace

// Walks from the start, since a trail byte can look like a lead byte: a pair beginning at 35 with
// length 36 gives 35.
DWORD CutAtCharBoundary(const char* text, DWORD length) {
    DWORD i = 0;
    while (i < length) {
        const DWORD step = IsDBCSLeadByte(static_cast<BYTE>(text[i])) ? 2 : 1;
        if (i + step > length) break;
        i += step;
    }
    return i;
}

void CSlotHeader::Reset() {
    *this = CSlotHeader{};
}

void CSlotHeader::SetCaption(const char* text) {
    CopyCut(caption, SLOT_CAPTION_BYTES, text);
}

void CSlotHeader::SetComment(const char* text) {
    CopyCut(comment, SLOT_COMMENT_BYTES, text);
}

CSlotHeader* GetSlotHeader() {
    return &g_slotHeader;
}

void AddPlayTime(DWORD ms) {
    ULONGLONG& t = g_slotHeader.playTime;
    t = t + ms > SLOT_PLAY_TIME_LIMIT ? SLOT_PLAY_TIME_LIMIT : t + ms;
}

ULONGLONG GetPlayTime() {
    return g_slotHeader.playTime;
}

BYTE GetSlotScriptValue() {
    return g_slotHeader.scriptValue;
}

void SetSlotScriptValue(DWORD value) {
    // Compared before narrowing, or 256 would be stored as 0.
    g_slotHeader.scriptValue = static_cast<BYTE>(value >= 3 ? 2 : value);
}

DWORD GetSlotColor() {
    return g_slotHeader.color;
}

void SetSlotColor(DWORD color) {
    g_slotHeader.color = color;
}
