// The CG information of the extras gallery ("ExtraCG.CGInfo.cd3" in "kq7710.bin"), read once at
// start-up: the layout of thumbnails and grid, and categories of entries, each entry with its
// voice, its thumbnail's place in a sheet and its pictures (variations).
//
// The file's data block starts with thirteen u32 layout values. Then come the records in index
// order: an id that is a multiple of 1000 opens a category; every other record is an entry of the
// category opened last: {u32 (ignored), i32 voice, i32 sheet, i32 cell} and packed 5-byte
// variations {u8 kind, u32 picture}. A negative sheet repeats the previous entry's sheet, a
// negative cell takes the previous entry's cell + 1 (both run on across categories).
#pragma once

#include <vector>

#include "platform/kernel/win_types.h"

class CCdReader3Factor;

const char* const CG_INFO_FILE = "ExtraCG.CGInfo.cd3";
const char* const CG_INFO_ARCHIVE = "kq7710.bin";
constexpr DWORD CG_INFO_MAX_SHEETS = 4;
constexpr DWORD CG_INFO_MAX_KIND = 2;

struct CgInfoLayout {
    DWORD sheetCount;
    DWORD thumbWidth;
    DWORD thumbHeight;
    DWORD sheetX;
    DWORD sheetY;
    DWORD sheetColumns;
    DWORD sheetRows;
    DWORD gridX;
    DWORD gridY;
    DWORD gapX;
    DWORD gapY;
    DWORD columns;
    DWORD rows;
};

// One picture of an entry: kind 0 plain, 1 and 2 two stacked halves scrolled up or down;
// picture is the 1-based background number.
struct CgVariation {
    BYTE kind = 0;
    DWORD picture = 0;
};

struct CgEntry {
    DWORD variationCount = 0;
    LONG voiceId = 0;
    LONG sheet = 0;
    LONG cell = 0;
    const BYTE* variations = nullptr;  // in the loaded file, 5 bytes each

    CgVariation Variation(DWORD i) const;
};

struct CgCategory {
    LONG count = 0;
    const CgEntry* const* entries = nullptr;
};

class CgInfoTable {
public:
    CgInfoTable() = default;
    CgInfoTable(const CgInfoTable&) = delete;
    CgInfoTable& operator=(const CgInfoTable&) = delete;

    // Builds the table from a loaded file; 0x8007049C (reported) for a file that breaks a rule
    // above or whose values the gallery cannot lay out; the table is then empty.
    HRESULT Build(const CCdReader3Factor* reader);
    void Clear();

    const CgInfoLayout& Layout() const { return layout_; }
    DWORD CategoryCount() const { return static_cast<DWORD>(categories_.size()); }
    // Category c (1-based), or null.
    const CgCategory* Category(DWORD c) const;

private:
    CgInfoLayout layout_{};
    std::vector<CgEntry> entries_;
    std::vector<const CgEntry*> entryPointers_;
    std::vector<CgCategory> categories_;
};

// Start-up (seventh initialisation function) and shut-down (second exit function).
HRESULT LoadCgInfo();
void ReleaseCgInfo();
// The same from bytes in memory (tests, fuzzing).
HRESULT LoadCgInfoFromMemory(const BYTE* data, DWORD size);
const CgInfoTable& GetCgInfo();

// Is the picture's flag set in the global save (picture 0 and numbers past the set are reported
// and count as locked)?
bool IsCgVariationUnlocked(const CgVariation& v);
bool IsCgEntryUnlocked(const CgEntry& e);

// Pages of a category with cellsPerPage cells a page (at least 1).
DWORD CgPageCount(const CgCategory& c, DWORD cellsPerPage);
