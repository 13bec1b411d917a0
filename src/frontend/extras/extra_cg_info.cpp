/*
 * Turns the loaded CG information file into categories of entries and answers which pictures are
 * unlocked. Both load functions release the old data, fill the one shared reader and let
 * CgInfoTable::Build check the records and link them. Entries point into the reader's bytes and
 * categories point into the table's own vectors, so table and reader live and die together. The
 * unlock questions are put to the global save each time and nothing is cached here.
 */
#include "frontend/extras/extra_cg_info.h"

#include "core/report.h"
#include "data/cd3_archive.h"
#include "data/cd3_reader.h"
#include "data/global_save.h"

namespace {

constexpr DWORD kLayoutBytes = 13 * 4;
constexpr DWORD kEntryHeadBytes = 16;
constexpr DWORD kVariationBytes = 5;
constexpr DWORD kOpenerStep = 1000;

// Owns the bytes that the variations pointers of g_cgInfo's entries refer to, so it must stay
// loaded as long as the table is in use.
CCdReader3Factor g_cgInfoReader;
CgInfoTable g_cgInfo;

HRESULT BadCgInfo(const char* what, DWORD value) {
    return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, "error : %s : %s (%u)",
                         CG_INFO_FILE, what, value);
}

}  // namespace

CgVariation CgEntry::Variation(DWORD i) const {
    CgVariation v;
    // An index out of range gives the default variation, kind 0 and picture 0, instead of reading
    // past the record.
    if (variations == nullptr || i >= variationCount) return v;
    // Variations are packed without padding: number 2 starts at byte 10, with its kind there and
    // its picture in bytes 11 to 14.
    const BYTE* p = variations + static_cast<size_t>(i) * kVariationBytes;
    v.kind = p[0];
    v.picture = ReadLE32(p + 1);
    return v;
}

const CgCategory* CgInfoTable::Category(DWORD c) const {
    return c >= 1 && c <= categories_.size() ? &categories_[c - 1] : nullptr;
}

void CgInfoTable::Clear() {
    layout_ = CgInfoLayout{};
    entries_.clear();
    entryPointers_.clear();
    categories_.clear();
}

// Works on local copies and fills the members after the last check, so an early return leaves the
// table as empty as Clear() made it.
HRESULT CgInfoTable::Build(const CCdReader3Factor* reader) {
    Clear();
    const BYTE* pool = reader->GetDataPool();
    const DWORD poolSize = reader->GetDataPoolSize();
    if (pool == nullptr || poolSize < kLayoutBytes) return BadCgInfo("layout", poolSize);
    DWORD v[13];
    for (DWORD i = 0; i < 13; ++i) v[i] = ReadLE32(pool + 4 * i);
    const CgInfoLayout layout{v[0], v[1], v[2], v[3],  v[4],  v[5], v[6],
                              v[7], v[8], v[9], v[10], v[11], v[12]};
    // The gallery stores its sheets in an array of CG_INFO_MAX_SHEETS entries, so a larger count
    // would run past it.
    if (layout.sheetCount == 0 || layout.sheetCount > CG_INFO_MAX_SHEETS)
        return BadCgInfo("sheetCount", layout.sheetCount);
    // These four values become divisors or page sizes in the gallery and must not be 0.
    if (layout.sheetColumns == 0 || layout.sheetRows == 0 || layout.columns == 0 ||
        layout.rows == 0)
        return BadCgInfo("grid", 0);

    const DWORD records = reader->GetEntryTableSize() / CD3_ENTRY_SIZE;
    std::vector<DWORD> offsets(records);
    std::vector<DWORD> ids(records);
    CCdReader31 cursor;
    cursor.Attach(reader);
    for (DWORD r = 0; r < records; ++r) {
        ids[r] = cursor.GetRecordId();
        offsets[r] = cursor.GetIndexWord(1);
        cursor.Next();
    }

    // First pass: count and check every record.
    DWORD openers = 0;
    DWORD entryCount = 0;
    for (DWORD r = 0; r < records; ++r) {
        const bool opener = ids[r] % kOpenerStep == 0;
        if (opener) {
            ++openers;
            continue;
        }
        if (openers == 0) return BadCgInfo("entry before the first category", ids[r]);
        // A record has no length of its own: it ends where the next one starts, and the last one
        // ends with the data.
        const DWORD end = r + 1 < records ? offsets[r + 1] : poolSize;
        // Offsets must not run backwards, or the unsigned subtraction below would wrap to a huge
        // size.
        if (offsets[r] > poolSize || end > poolSize || end < offsets[r])
            return BadCgInfo("record outside the data", ids[r]);
        const DWORD size = end - offsets[r];
        // What follows the 16-byte head must be whole variations: 31 bytes hold (31 - 16) / 5 = 3,
        // while 30 bytes are refused.
        if (size < kEntryHeadBytes || (size - kEntryHeadBytes) % kVariationBytes != 0)
            return BadCgInfo("entry size", size);
        ++entryCount;
    }

    // Second pass: the entries with their fix-ups, then the categories over them.
    std::vector<CgEntry> entries;
    entries.reserve(entryCount);
    std::vector<size_t> categoryFirst;
    LONG previousSheet = 0;
    // Starting at -1 makes a negative cell in the very first entry come out as cell 0.
    LONG previousCell = -1;
    for (DWORD r = 0; r < records; ++r) {
        if (ids[r] % kOpenerStep == 0) {
            categoryFirst.push_back(entries.size());
            continue;
        }
        const DWORD end = r + 1 < records ? offsets[r + 1] : poolSize;
        const BYTE* data = pool + offsets[r];
        CgEntry e;
        e.variationCount = (end - offsets[r] - kEntryHeadBytes) / kVariationBytes;
        e.voiceId = static_cast<LONG>(ReadLE32(data + 4));
        e.sheet = static_cast<LONG>(ReadLE32(data + 8));
        e.cell = static_cast<LONG>(ReadLE32(data + 12));
        e.variations = data + kEntryHeadBytes;
        if (e.sheet < 0) e.sheet = previousSheet;
        if (e.cell < 0) e.cell = previousCell + 1;
        // Checked after the fix-up, because the drawing code indexes its sheet array with this
        // value.
        if (static_cast<DWORD>(e.sheet) >= layout.sheetCount)
            return BadCgInfo("sheet", static_cast<DWORD>(e.sheet));
        for (DWORD v = 0; v < e.variationCount; ++v)
            if (e.Variation(v).kind > CG_INFO_MAX_KIND)
                return BadCgInfo("variation kind", e.Variation(v).kind);
        previousSheet = e.sheet;
        previousCell = e.cell;
        entries.push_back(e);
    }

    layout_ = layout;
    entries_ = std::move(entries);
    // Pointers are taken once entries_ has its final contents; adding an entry later could move
    // the storage and leave them dangling.
    entryPointers_.reserve(entries_.size());
    for (const CgEntry& e : entries_) entryPointers_.push_back(&e);
    categories_.resize(categoryFirst.size());
    for (size_t c = 0; c < categoryFirst.size(); ++c) {
        // A category ends where the next begins: starts 0, 10 and 25 with 30 entries give counts
        // of 10, 15 and 5. Two openers in a row give an empty category.
        const size_t last = c + 1 < categoryFirst.size() ? categoryFirst[c + 1] : entries_.size();
        categories_[c].count = static_cast<LONG>(last - categoryFirst[c]);
        categories_[c].entries = entryPointers_.data() + categoryFirst[c];
    }
    return S_OK;
}

HRESULT LoadCgInfo() {
    ReleaseCgInfo();
    HRESULT hr = LoadCd3FromArchive(&g_cgInfoReader, CG_INFO_FILE, CG_INFO_ARCHIVE);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = g_cgInfo.Build(&g_cgInfoReader);
    // A refused file is dropped from the reader too, so no bytes stay behind without a table.
    if (FAILED(hr)) ReleaseCgInfo();
    return hr;
}

HRESULT LoadCgInfoFromMemory(const BYTE* data, DWORD size) {
    ReleaseCgInfo();
    HRESULT hr = g_cgInfoReader.LoadFromMemory(data, size);
    if (FAILED(hr)) return hr;
    hr = g_cgInfo.Build(&g_cgInfoReader);
    if (FAILED(hr)) ReleaseCgInfo();
    return hr;
}

void ReleaseCgInfo() {
    // The table goes first, since its entries point into the bytes the reader is about to give up.
    g_cgInfo.Clear();
    g_cgInfoReader.Release();
}

const CgInfoTable& GetCgInfo() {
    return g_cgInfo;
}

bool IsCgVariationUnlocked(const CgVariation& v) {
    const CGlobalSaveData* save = GetGlobalSaveData();
    // Picture numbers count from 1 and the save's flags from 0. Without a save the picture counts
    // as locked.
    return save != nullptr && save->IsCgUnlocked(v.picture - 1);
}

// One unlocked variation is enough to open the entry; an entry without variations stays locked.
bool IsCgEntryUnlocked(const CgEntry& e) {
    for (DWORD v = 0; v < e.variationCount; ++v)
        if (IsCgVariationUnlocked(e.Variation(v))) return true;
    return false;
}

// Rounds up, so 30 entries at 12 a page give 3 pages. An empty category has 0 pages, and so does a
// page size of 0, which would otherwise be a division by zero.
DWORD CgPageCount(const CgCategory& c, DWORD cellsPerPage) {
    if (cellsPerPage == 0 || c.count <= 0) return 0;
    const DWORD count = static_cast<DWORD>(c.count);
    return count / cellsPerPage + (count % cellsPerPage != 0 ? 1 : 0);
}
