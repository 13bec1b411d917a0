/*
 * Turns the compiled layout file into the geometry used to place and draw the save/load screen. A
 * small stream reader takes the values in file order and remembers the first shortfall, so the
 * parser can run through the whole file and check once. The sizes are then tested, the tab sprites
 * are derived from their template, and only a complete result replaces the layout that the getter
 * hands out.
 */
#include "save/save_load_layout.h"

#include <memory>
#include <new>

#include "core/report.h"
#include "data/cd3_archive.h"
#include "data/cd3_reader.h"

namespace {

SSaveLoadLayout g_saveLoadLayout{};

// The layout's value stream; `complete` turns false once a read runs past the file's data or a
// list is longer than its room.
class SaveLoadStream {
public:
    explicit SaveLoadStream(CCdReader31* cursor) : cursor_(cursor) {}
    bool complete = true;

    DWORD Value() {
        const BYTE* before = cursor_->GetReadPointer();
        const DWORD v = cursor_->ReadU32();
        // A full read moves the pointer by exactly 4 bytes; any other distance means the data
        // ended. The flag is not set back, so later reads cannot hide the failure.
        if (cursor_->GetReadPointer() - before != 4) complete = false;
        return v;
    }
    void Sprite(SSaveLoadSprite* s) {
        s->x = static_cast<LONG>(Value());
        s->y = static_cast<LONG>(Value());
        s->width = static_cast<LONG>(Value());
        s->height = static_cast<LONG>(Value());
        s->srcX = static_cast<LONG>(Value());
        s->srcY = static_cast<LONG>(Value());
    }
    // A counted list of at most `room` sprites; missing ones stay empty.
    void Sprites(SSaveLoadSprite* out, DWORD room) {
        const DWORD n = Value();
        // The count is checked before anything is stored, so a list longer than its array writes
        // nothing.
        if (!complete || n > room) {
            complete = false;
            return;
        }
        for (DWORD i = 0; i < n && complete; ++i) Sprite(&out[i]);
    }
    void Values(DWORD* out, DWORD room) {
        const DWORD n = Value();
        if (!complete || n > room) {
            complete = false;
            return;
        }
        for (DWORD i = 0; i < n && complete; ++i) out[i] = Value();
    }
    // A counted list of which only the first sprite is kept.
    void FirstSprite(SSaveLoadSprite* out) {
        const DWORD n = Value();
        // The later sprites are read as well, because the next list starts only after them. With a
        // huge count the loop still ends at the first short read.
        for (DWORD i = 0; i < n && complete; ++i) {
            SSaveLoadSprite s{};
            Sprite(&s);
            if (i == 0) *out = s;
        }
    }
    // A counted list of values nobody uses.
    void SkipValues() {
        const DWORD n = Value();
        for (DWORD i = 0; i < n && complete; ++i) Value();
    }
    void Form(SRcInfoItemForm* form) {
        if (complete && !ReadRcInfoItemForm(cursor_, form)) complete = false;
    }

private:
    CCdReader31* cursor_;
};

// Fills the tab sprites from the template; the image grid runs down first, then across. Tab 13 is
// column 1, row 3: with cells of 40 x 20 its source moves by 42 and 66.
void MakeTabSprites(SSaveLoadLayout* layout) {
    const LONG cellW = layout->v[SLV_TAB_CELL_W] + 2;
    const LONG cellH = layout->v[SLV_TAB_CELL_H] + 2;
    for (int k = 0; k < SSaveLoadLayout::kPages; ++k) {
        for (int s = 0; s < SSaveLoadLayout::kTabStates; ++s) {
            SSaveLoadSprite t = layout->tabTemplate[s];
            t.srcX += cellW * (k / 10);
            t.srcY += cellH * (k % 10);
            layout->tabs[k][s] = t;
        }
    }
}

}  // namespace

HRESULT ParseSaveLoadLayout(const CCdReader3Factor& file, SSaveLoadLayout* out) {
    if (out == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // Parsing goes into a separate object, so a failure halfway leaves *out untouched.
    auto layout = std::unique_ptr<SSaveLoadLayout>(new (std::nothrow) SSaveLoadLayout{});
    if (layout == nullptr)
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    CCdReader31 cursor;
    cursor.Attach(&file);
    if (!cursor.SeekRecordData())
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    SaveLoadStream in(&cursor);
    // The order of these reads is the file's format; moving one shifts the meaning of all that
    // follow.
    in.Sprites(layout->cancel, 4);
    in.Sprites(layout->del, 4);
    in.Sprites(layout->decide, 4);
    in.Sprites(layout->slot, 4);
    in.Values(layout->saveColors, 4);
    in.Values(layout->loadColors, 4);
    in.Sprites(layout->selection, 2);
    in.Sprites(layout->tabTemplate, 8);
    // Read only to step over it.
    in.Value();
    in.Form(&layout->frame);
    in.Sprites(layout->background2, 2);
    in.Sprites(layout->decorations, 7);
    in.Sprites(layout->background, 7);
    in.SkipValues();
    for (LONG& v : layout->v) v = static_cast<LONG>(in.Value());
    in.FirstSprite(&layout->title);
    if (!in.complete) return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    const LONG* v = layout->v;
    // Sizes that make textures or divide the fade must be usable.
    if (v[SLV_FADE_MS] < 0 || v[SLV_SMALL_W] <= 0 || v[SLV_SMALL_H] <= 0 || v[SLV_PREVIEW_W] <= 0 ||
        v[SLV_PREVIEW_H] <= 0 || v[SLV_SMALL_W] > 4096 || v[SLV_SMALL_H] > 4096 ||
        v[SLV_PREVIEW_W] > 4096 || v[SLV_PREVIEW_H] > 4096 || v[SLV_GLYPH_PAGE] <= 0 ||
        v[SLV_GLYPH_PAGE] > 4096 || v[SLV_CAPTION_W] <= 0 || v[SLV_CAPTION_H] <= 0)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    // Needs both the template and the cell sizes, so it comes after the whole stream.
    MakeTabSprites(layout.get());
    *out = *layout;
    return S_OK;
}

HRESULT LoadSaveLoadLayout() {
    CCdReader3Factor file;
    HRESULT hr = LoadCd3FromArchive(&file, "SaveMode.rcinfo.cd3", "wnd.arc");
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return ParseSaveLoadLayout(file, &g_saveLoadLayout);
}

const SSaveLoadLayout& GetSaveLoadLayout() {
    return g_saveLoadLayout;
}
