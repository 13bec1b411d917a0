/*
 * Turns the back log's layout file into two sprite lists and one block of settings, and loads the
 * screen's picture. Each parser first walks the record table to check its ids and order, then
 * reads into a local object and hands it over only when complete. The results live in globals of
 * this file, which the getters expose. The picture depends on the layout, whose first value gives
 * the texture's side, so the layout is read before it.
 */
#include "save/back_log_layout.h"

#include <memory>
#include <new>

#include "core/report.h"
#include "data/cd3_archive.h"
#include "data/cd3_format.h"
#include "data/cd3_reader.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "graphics/gaf4_texture.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "image/gaf4_format.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/file_api.h"
#include "platform/user/msgbox.h"
#include "save/back_log.h"
#include "save/text_record.h"

namespace {

constexpr DWORD kBackLogRecords = 3;
constexpr WORD kBackLogRecordIds[kBackLogRecords] = {101, 102, 900};
constexpr DWORD kSpriteBytes = 24;
const char* const kBackLogFile = "BackLog.rcinfo.cd3";
const char* const kBackLogImageFile = "Log.4ag";
const char* const kBackLogFormatError =
    KQ_CP932("「BackLog.rcinfo.cd3」ファイルの書式が不正です。");

SBackLogLists g_backLogLists;
SBackLogLayout g_backLogLayout{};
std::unique_ptr<CSTexture> g_backLogImage;
bool g_backLogImageLoaded = false;

// Shows the message and returns the code in one step, so that a caller can leave with a single
// return.
HRESULT BackLogFormatError() {
    LogAppMsgBox(SOURCE_POS, MB_ICONERROR, "%s", kBackLogFormatError);
    return E_BAD_RECORD;
}

// The data offsets of the three records, checked for their ids and order.
HRESULT WalkBackLogRecords(const CCdReader3Factor& file, DWORD offsets[kBackLogRecords]) {
    // A table smaller than one entry has no record for the cursor to stand on.
    if (file.GetEntryTableSize() < CD3_ENTRY_SIZE) return BackLogFormatError();
    CCdReader31 cursor;
    cursor.Attach(&file);
    DWORD count = 0;
    do {
        // Tested before the store below, so a fourth record is refused instead of being written
        // past the end of offsets.
        if (count == kBackLogRecords) return BackLogFormatError();
        const DWORD id = cursor.GetRecordId();
        // The order matters as well as the ids: ReadSpriteList takes the next record's offset as
        // the end of a list, and ParseBackLogLayout reaches the main block by stepping twice.
        if (id != kBackLogRecordIds[count]) {
            Report(SOURCE_POS, REPORT_ERROR, "error : param=0x%08X, (0n%d)", id,
                   static_cast<int>(id));
            return E_BAD_RECORD;
        }
        offsets[count++] = cursor.GetIndexWord(1);
    } while (cursor.Next() == 0);
    if (count != kBackLogRecords) return BackLogFormatError();
    return S_OK;
}

// Reads the sprites of record `index`, whose data runs up to the next record's.
bool ReadSpriteList(const CCdReader3Factor& file, const DWORD offsets[kBackLogRecords], DWORD index,
                    std::vector<SRcCell>* out) {
    // Reads offsets[index + 1], so index may only be 0 or 1; the last record has no successor to
    // mark its end.
    const DWORD begin = offsets[index], end = offsets[index + 1];
    if (begin > end || end > file.GetDataPoolSize()) return false;
    // Only whole sprites count: a span of 60 bytes gives 2, and the last 12 bytes are ignored.
    // Equal offsets give an empty list, which is valid.
    const DWORD count = (end - begin) / kSpriteBytes;
    std::vector<SRcCell> cells;
    if (count > 0) {
        try {
            // The count comes from the file, so running out of memory here is returned as a failed
            // read instead of leaving as an exception.
            cells.resize(count);
        } catch (const std::bad_alloc&) {
            return false;
        }
        CCdReader31 cursor;
        cursor.Attach(&file);
        for (DWORD i = 0; i < index; ++i) cursor.Next();
        if (!cursor.SeekRecordData() || !ReadRcCells(&cursor, cells.data(), count)) return false;
    }
    // Reached only after a full read, so a failure leaves the caller's list as it was.
    out->swap(cells);
    return true;
}

// The main block's stream; `complete` turns false once a read runs past the file's data.
class BackLogStream {
public:
    explicit BackLogStream(CCdReader31* cursor) : cursor_(cursor) {}
    bool complete = true;

    // Detects a short read by how far the read pointer moved: anything but 4 bytes clears
    // complete. Nothing sets the flag again, so a caller can read a whole run of fields and test
    // it once at the end.
    LONG Value() {
        const BYTE* before = cursor_->GetReadPointer();
        const LONG v = static_cast<LONG>(cursor_->ReadU32());
        if (cursor_->GetReadPointer() - before != 4) complete = false;
        return v;
    }
    void Cells(SRcCell* cells, DWORD n) {
        if (!ReadRcCells(cursor_, cells, n)) complete = false;
    }
    void Form(SRcInfoItemForm* form) {
        if (!ReadRcInfoItemForm(cursor_, form)) complete = false;
    }

private:
    CCdReader31* cursor_;
};

}  // namespace

HRESULT ParseBackLogLists(const CCdReader3Factor& file, SBackLogLists* out) {
    if (out == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    DWORD offsets[kBackLogRecords] = {};
    HRESULT hr = WalkBackLogRecords(file, offsets);
    if (FAILED(hr)) return hr;
    SBackLogLists lists;
    // Both lists must be read before either reaches *out, so the caller never gets one new list
    // beside an old one.
    if (!ReadSpriteList(file, offsets, 0, &lists.a) || !ReadSpriteList(file, offsets, 1, &lists.b))
        return BackLogFormatError();
    *out = std::move(lists);
    return S_OK;
}

HRESULT ParseBackLogLayout(const CCdReader3Factor& file, SBackLogLayout* out) {
    if (out == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    DWORD offsets[kBackLogRecords] = {};
    HRESULT hr = WalkBackLogRecords(file, offsets);
    if (FAILED(hr)) return hr;
    CCdReader31 cursor;
    cursor.Attach(&file);
    // Two steps lead from record 101 past 102 to 900; the walk above has proved that all three
    // exist.
    cursor.Next();
    cursor.Next();
    if (!cursor.SeekRecordData()) return BackLogFormatError();
    BackLogStream in(&cursor);
    // Built apart from *out, and copied there only once the whole block has been read.
    auto l = std::unique_ptr<SBackLogLayout>(new (std::nothrow) SBackLogLayout{});
    if (l == nullptr) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    // From here on the order of the reads is the file's format: fields have no tags, so moving one
    // read shifts everything after it. The icons alone take 3 x 10 values of 4 bytes, 120 bytes.
    for (SBackLogIcon& icon : l->icons) {
        icon.x = in.Value();
        icon.y = in.Value();
        icon.width = in.Value();
        icon.height = in.Value();
        icon.srcX = in.Value();
        icon.srcY = in.Value();
        icon.stepX = in.Value();
        icon.stepY = in.Value();
        icon.frames = static_cast<DWORD>(in.Value());
        icon.frameMs = static_cast<DWORD>(in.Value());
    }
    in.Form(&l->inner);
    in.Form(&l->outer);
    in.Cells(l->upArrow, 4);
    in.Cells(l->downArrow, 4);
    in.Form(&l->thumb);
    for (POINT& p : l->thumbOffsets) {
        p.x = in.Value();
        p.y = in.Value();
    }
    in.Cells(l->close, 4);
    for (DWORD& c : l->highlight) c = static_cast<DWORD>(in.Value());
    // Filled in file order, so the BackLogValue names are positions in this run, and
    // BL_VALUE_COUNT fixes how many are read.
    for (DWORD& v : l->values) v = static_cast<DWORD>(in.Value());
    // Catches a block cut short at whichever field above it ended.
    if (!in.complete) return BackLogFormatError();
    *out = *l;
    return S_OK;
}

HRESULT LoadBackLogLists() {
    CCdReader3Factor file;
    HRESULT hr = LoadCd3FromArchive(&file, kBackLogFile, "wnd.arc");
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // The old lists go only once the new file is in memory. If the parse then fails, the lists
    // stay empty. This call also releases the text history.
    FreeBackLogLists();
    hr = ParseBackLogLists(file, &g_backLogLists);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

void FreeBackLogLists() {
    ReleaseTextHistory();
    // Swapping with an empty temporary gives the memory back, where clear() would keep the
    // capacity.
    std::vector<SRcCell>().swap(g_backLogLists.a);
    std::vector<SRcCell>().swap(g_backLogLists.b);
}

const SBackLogLists& GetBackLogLists() {
    return g_backLogLists;
}

HRESULT LoadBackLogLayout() {
    CCdReader3Factor file;
    HRESULT hr = LoadCd3FromArchive(&file, kBackLogFile, "wnd.arc");
    // When loading or parsing fails, the layout of the last successful load stays in place.
    if (SUCCEEDED(hr)) hr = ParseBackLogLayout(file, &g_backLogLayout);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

const SBackLogLayout& GetBackLogLayout() {
    return g_backLogLayout;
}

// Reads the layout again on every call, even when the picture is kept, and fails if that read
// fails.
HRESULT LoadBackLogImage() {
    HRESULT hr = LoadBackLogLayout();
    if (FAILED(hr)) return hr;
    if (g_backLogImageLoaded) return S_OK;
    // Held locally until the pixels are in, so an early return frees the texture and leaves the
    // globals unset for another try.
    auto image = std::make_unique<CSTexture>();
    hr = image->Create(&g_Graphics, g_backLogLayout.values[BL_IMAGE_SIDE], D3DFMT_UNKNOWN);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    CArchiveReader member;
    hr = OpenArchiveMember(&member, "wnd.arc", kBackLogImageFile, nullptr);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    BYTE key[kGaf4KeyBufferSize];
    const UINT keyLength = Make4agKeyFromPath(kBackLogImageFile, key);
    SIZE size{};
    hr = Load4agToSTexture(image.get(), &size, member.GetHandle(), 0, false, 0, 0, D3DFMT_UNKNOWN,
                           kBackLogImageFile, key, keyLength);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    g_backLogImage = std::move(image);
    g_backLogImageLoaded = true;
    return S_OK;
}

// Null until a load has succeeded. The texture stays owned here, so the pointer must not be used
// after ReleaseBackLogImage.
CSTexture* GetBackLogImage() {
    return g_backLogImageLoaded ? g_backLogImage.get() : nullptr;
}

// May be called with no picture loaded. Clearing the flag makes the next LoadBackLogImage build
// the texture anew.
void ReleaseBackLogImage() {
    g_backLogImageLoaded = false;
    if (g_backLogImage != nullptr) g_backLogImage->Release();
    g_backLogImage.reset();
}
