/*
 * Turns the compiled layout file into the tables that the configuration pages read through
 * GetConfigLayout. ParseConfigLayout goes over the file twice: first along the index, whose
 * offsets give the sizes of the four cell groups, then through the data, field by field in file
 * order, with ConfigStream. A read past the end does not stop the second pass; it clears
 * ConfigStream::complete, which is tested before the result is handed over. Until LoadConfigLayout
 * has succeeded the global tables are all zero.
 */
#include "save/config_layout.h"

#include <memory>
#include <new>

#include "core/report.h"
#include "data/cd3_archive.h"
#include "data/cd3_reader.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/user/msgbox.h"

namespace {

constexpr DWORD kConfigRecords = 6;
// One cell in the file is six values of four bytes.
constexpr DWORD kPartBytes = 24;
const char* const kConfigFormatError = KQ_CP932("「Config1.rcinfo」ファイルの書式が不正です。%s");

SConfigLayout g_configLayout{};

// The stream of one layout file; `complete` turns false once a read runs past the file's data.
class ConfigStream {
public:
    explicit ConfigStream(CCdReader31* cursor) : cursor_(cursor) {}
    bool complete = true;

    LONG Value() {
        const BYTE* before = cursor_->GetReadPointer();
        const LONG v = static_cast<LONG>(cursor_->ReadU32());
        // The reader's own return value cannot show a short read, so the distance the read pointer
        // moved is compared with the four bytes expected.
        if (cursor_->GetReadPointer() - before != 4) complete = false;
        return v;
    }
    BYTE Byte() {
        const BYTE* before = cursor_->GetReadPointer();
        const BYTE v = cursor_->ReadU8();
        if (cursor_->GetReadPointer() == before) complete = false;
        return v;
    }
    void Rect(SConfigRect* r) {
        r->x = Value();
        r->y = Value();
        r->width = Value();
        r->height = Value();
    }
    void Parts(SRcCell* parts, DWORD n) {
        // An empty group is valid and must not count as a failed read.
        if (n != 0 && !ReadRcCells(cursor_, parts, n)) complete = false;
    }
    void Form(SRcInfoItemForm* form) {
        if (!ReadRcInfoItemForm(cursor_, form)) complete = false;
    }
    void Text(char (&out)[kConfigHelpSize]) {
        // The length is one byte, so at most 255 characters arrive and the 256-byte buffer keeps
        // room for the terminator.
        const BYTE n = Byte();
        const BYTE* before = cursor_->GetReadPointer();
        cursor_->ReadMaskedString(out, n, 0);
        if (cursor_->GetReadPointer() - before != n) complete = false;
    }
    void Area(SConfigArea* a) {
        Rect(&a->rect);
        Parts(a->parts, 4);
    }

private:
    CCdReader31* cursor_;
};

HRESULT FormatError() {
    LogAppMsgBox(SOURCE_POS, MB_ICONERROR, kConfigFormatError, KQ_CP932("Ａ"));
    return E_BAD_RECORD;
}

}  // namespace

HRESULT ParseConfigLayout(const CCdReader3Factor& file, SConfigLayout* out) {
    if (out == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CCdReader31 cursor;
    cursor.Attach(&file);
    DWORD offsets[kConfigRecords] = {};
    DWORD records = 0;
    do {
        if (records < kConfigRecords) offsets[records] = cursor.GetIndexWord(1);
        // Stops once a seventh record is counted: that is enough to refuse the file, and offsets
        // is never written beyond its six entries.
        ++records;
    } while (cursor.Next() == 0 && records <= kConfigRecords);
    if (records != kConfigRecords) return FormatError();

    // Built apart from *out, so that a file refused halfway changes nothing there.
    auto layout = std::unique_ptr<SConfigLayout>(new (std::nothrow) SConfigLayout{});
    if (layout == nullptr)
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    for (int k = 0; k < 4; ++k) {
        // Group k is record k + 1 and ends where the next record starts: offsets 120 and 264 give
        // 144 / 24 = 6 cells. Offsets in falling order wrap to a huge unsigned count, which the
        // next check refuses.
        const DWORD count = (offsets[k + 2] - offsets[k + 1]) / kPartBytes;
        // A count the file cannot hold is refused before anything is allocated.
        if (count > file.GetDataPoolSize() / kPartBytes) return FormatError();
        try {
            layout->groups[k].resize(count);
        } catch (const std::bad_alloc&) {
            return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
        }
    }

    // The index walk left the cursor at the end, so it is attached again to start from the first
    // record.
    cursor.Attach(&file);
    if (!cursor.SeekRecordData()) return FormatError();
    ConfigStream in(&cursor);
    in.Form(&layout->frameA);
    // The groups must already have their sizes here, because the size decides how many cells are
    // taken from the stream.
    for (auto& group : layout->groups) in.Parts(group.data(), static_cast<DWORD>(group.size()));
    in.Form(&layout->frameB);
    in.Form(&layout->frameC);
    for (SConfigButton& b : layout->buttons) {
        in.Rect(&b.rect);
        for (SRcCell& p : b.parts) {
            p.x0 = in.Value();
            p.y0 = in.Value();
            p.x1 = in.Value();
            p.y1 = in.Value();
            in.Value();  // the part's own size is not used: the button's is
            in.Value();
            // Width and height come from the button's rectangle, so it has to be read before the
            // parts.
            p.x2 = b.rect.width;
            p.y2 = b.rect.height;
            p.extra = 0;
        }
        in.Text(b.help);
    }
    layout->tabX = in.Value();
    layout->tabY = in.Value();
    layout->tabHeight = in.Value();
    layout->tabSpacing = in.Value();
    for (SConfigPage& page : layout->pages) {
        in.Parts(page.tab, 4);
        in.Text(page.help);
        page.tabWidth = page.tab[0].x2;
    }
    in.Parts(layout->sliderTrack, 4);
    in.Parts(layout->sliderThumb, 4);
    for (SConfigSlider& s : layout->sliders) {
        in.Area(&s.first);
        in.Area(&s.second);
        in.Rect(&s.track);
    }
    layout->checkBox.hasBase = in.Byte() != 0 ? TRUE : FALSE;
    // Read even when hasBase is false; skipping these cells would shift every field after them.
    in.Parts(layout->checkBox.base, 4);
    in.Parts(layout->checkBox.mark, 4);
    for (SConfigRadio& radio : layout->radios) {
        const BYTE count = in.Byte();
        // Checked at once and not left to the final test, since the loop below would write past
        // options[3].
        if (count > 3) return FormatError();
        radio.count = count;
        // The file holds only the options counted; the remaining entries stay zero.
        for (BYTE i = 0; i < count; ++i) {
            in.Rect(&radio.options[i].rect);
            in.Parts(radio.options[i].parts, 8);
        }
    }
    for (SConfigControl& c : layout->basicControls) {
        in.Rect(&c.rect);
        in.Text(c.help);
    }
    layout->voiceListX = in.Value();
    layout->voiceListY = in.Value();
    layout->voiceRowPitch = in.Value();
    for (SConfigControl& c : layout->voiceControls) {
        in.Rect(&c.rect);
        in.Text(c.help);
    }
    in.Rect(&layout->helpRect);
    if (!in.complete) return FormatError();
    *out = std::move(*layout);
    return S_OK;
}

HRESULT LoadConfigLayout() {
    CCdReader3Factor file;
    HRESULT hr = LoadCd3FromArchive(&file, "Config1.rcinfo.cd3", "wnd.arc");
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return ParseConfigLayout(file, &g_configLayout);
}

void FreeConfigLayout() {
    // Swapping with an empty vector gives the memory back, which clear() would not do. The
    // fixed-size tables keep their values.
    for (auto& group : g_configLayout.groups) std::vector<SRcCell>().swap(group);
}

const SConfigLayout& GetConfigLayout() {
    return g_configLayout;
}
