// Writer of the extras gallery's CG information ("ExtraCG.CGInfo.cd3"): the thirteen layout
// words at the start of the data block, then per category an opener record (id 1000 x c, no
// data) and its entry records (id 1000 x c + i): {u32 0, i32 voice, i32 sheet, i32 cell} and
// packed 5-byte variations {u8 kind, u32 picture}.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/win_types.h"

namespace kqtools {

struct CgVariationDesc {
    BYTE kind = 0;      // 0 plain, 1 and 2 scrolled halves
    DWORD picture = 1;  // 1-based background number
};

struct CgEntryDesc {
    LONG voice = 0;   // 0: none
    LONG sheet = -1;  // negative: the previous entry's
    LONG cell = -1;   // negative: the previous entry's + 1
    std::vector<CgVariationDesc> variations;
    // Damage: the record's data cut or padded with zeros to this many bytes.
    std::optional<DWORD> dataSize;
};

struct CgCategoryDesc {
    std::vector<CgEntryDesc> entries;
};

struct CgInfoDesc {
    // sheetCount, thumbWidth, thumbHeight, sheetX, sheetY, sheetColumns, sheetRows, gridX, gridY,
    // gapX, gapY, columns, rows.
    std::array<DWORD, 13> layout{1, 128, 72, 1, 1, 4, 3, 300, 80, 8, 16, 4, 3};
    std::vector<CgCategoryDesc> categories;
    // Damage: entry records before the first opener (ids 1 .. n).
    std::vector<CgEntryDesc> leadingEntries;
    // Damage: the data block cut to this many bytes of the layout.
    std::optional<DWORD> layoutBytes;
};

std::vector<BYTE> BuildCgInfo(const CgInfoDesc& desc);
bool WriteCgInfo(const std::string& linuxPath, const CgInfoDesc& desc, std::string* error);

// The text form of the command-line tool: one item per line, '#' starts a comment.
//   layout SHEETS TW TH SX SY SCOLS SROWS GX GY GAPX GAPY COLS ROWS
//   category
//   entry VOICE SHEET CELL KIND:PICTURE ...
// Numbers take C notation (0x for hex); an entry belongs to the category opened last.
bool ParseCgInfoText(const std::string& text, CgInfoDesc* out, std::string* error);
extern const char kCgInfoSyntax[];

}  // namespace kqtools
