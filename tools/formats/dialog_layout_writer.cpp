/*
 * Turns three kinds of layout description into record data, each as a single record. A Fill
 * function per kind fixes the order of the fields, and the matching Build and Write functions both
 * go through it, so bytes in memory and bytes on disk come from the same sequence.
 * MakeBlockFrameForm stands apart and prepares nine-part frames for such descriptions.
 */
#include "formats/dialog_layout_writer.h"

namespace kqtools {

namespace {

void FillDialogLayout(const DialogLayoutDesc& d, RcInfoWriter* writer) {
    RcRecord& r = writer->AddRecord(0);
    for (LONG v : {d.sideMargin, d.textTop, d.lineSpace, d.textGap, d.bottomMargin}) r.I32(v);
    // The two zero words hold places between the font fields and the text words; dropping them
    // would shift what follows. They are spelled DWORD{0} because the elements of a braced list in
    // a range-for must share one type.
    for (DWORD v : {d.fontHeight, d.fontFace, DWORD{0}, DWORD{0}, d.textWordA, d.textWordB,
                    d.appearTime, d.closeTime})
        r.U32(v);
    for (DWORD v : d.kept) r.U32(v);
    for (const RcItemForm& f : d.window) r.Form(f);
    for (POINT p : d.checkOffsets) {
        r.I32(p.x);
        r.I32(p.y);
    }
}

void FillChoiceLayout(const ChoiceLayoutDesc& d, RcInfoWriter* writer) {
    RcRecord& r = writer->AddRecord(0);
    r.I32(d.choiceWidth);
    r.I32(d.choiceHeight);
    // This zero and the one after the gap are fixed places in the record, not values from the
    // description.
    r.U32(0);
    r.I32(d.gap);
    r.U32(0);
    r.I32(d.textOffsetX);
    r.I32(d.textOffsetY);
    // Offsets and frame alternate by layer: layer 0 is written completely before layer 1 begins.
    for (int layer = 0; layer < 2; ++layer) {
        for (POINT p : d.statusOffsets[layer]) {
            r.I32(p.x);
            r.I32(p.y);
        }
        r.Form(d.frames[layer]);
    }
}

void AddTrayRect(RcRecord* r, const RECT& rect) {
    // Stores the edges as they are, right and bottom included, not a width and height.
    for (LONG v : {rect.left, rect.top, rect.right, rect.bottom}) r->I32(v);
}

void FillTrayLayout(const TrayLayoutDesc& d, RcInfoWriter* writer) {
    RcRecord& r = writer->AddRecord(0);
    // A count of zero or more replaces the real number, while the pairs are still written in full.
    // With two pairs, -1 writes 2 and 5 writes 5 followed by two pairs. The value is narrowed to
    // 16 bits.
    r.I16(static_cast<SHORT>(d.count >= 0 ? d.count : static_cast<LONG>(d.pairs.size())));
    for (const TrayLayoutDesc::Pair& p : d.pairs) {
        r.U32(p.function);
        r.U32(p.enableBit);
    }
    // Closes the list of pairs, and is written even when the list is empty.
    r.U32(0xFFFFFFFF);
    for (LONG v : {d.position.x, d.position.y, d.backgroundInset.x, d.backgroundInset.y}) r.I32(v);
    AddTrayRect(&r, d.frame);
    AddTrayRect(&r, d.hover);
    r.Form(d.frameForm);
    r.Form(d.backgroundForm);
    for (const TrayFunctionDesc& f : d.functions) {
        AddTrayRect(&r, f.item);
        AddTrayRect(&r, f.sprite);
        for (POINT p : f.cells) {
            r.I32(p.x);
            r.I32(p.y);
        }
        // The word announces whether checked cells follow, so the length of a function's entry
        // depends on it.
        r.U32(f.hasChecked ? 1 : 0);
        if (f.hasChecked)
            for (POINT p : f.checkedCells) {
                r.I32(p.x);
                r.I32(p.y);
            }
    }
}

}  // namespace

std::vector<BYTE> BuildTrayLayout(const TrayLayoutDesc& desc) {
    RcInfoWriter writer;
    FillTrayLayout(desc, &writer);
    std::vector<BYTE> bytes;
    std::string error;
    writer.Build(&bytes, &error);
    return bytes;
}

bool WriteTrayLayout(const std::string& linuxPath, const TrayLayoutDesc& desc, std::string* error) {
    RcInfoWriter writer;
    FillTrayLayout(desc, &writer);
    return writer.WriteFile(linuxPath, error);
}

std::vector<BYTE> BuildChoiceLayout(const ChoiceLayoutDesc& desc) {
    RcInfoWriter writer;
    FillChoiceLayout(desc, &writer);
    std::vector<BYTE> bytes;
    std::string error;
    writer.Build(&bytes, &error);
    return bytes;
}

bool WriteChoiceLayout(const std::string& linuxPath, const ChoiceLayoutDesc& desc,
                       std::string* error) {
    RcInfoWriter writer;
    FillChoiceLayout(desc, &writer);
    return writer.WriteFile(linuxPath, error);
}

// Describes a square block at (x, y) with sides of 2 * border + centre pixels. With border 8 and
// centre 16 the block is 32 wide, the far edge starts at 24, and the bottom-right corner is read
// from (x + 24, y + 24).
RcItemForm MakeBlockFrameForm(LONG x, LONG y, LONG border, LONG centre) {
    RcItemForm f;
    f.left = f.right = f.top = f.bottom = border;
    f.hCenter = f.vCenter = centre;
    const LONG far = border + centre;
    // Top-left, top-right, bottom-left, bottom-right, top, bottom, left, right, centre.
    const POINT at[9] = {{0, 0},        {far, 0},    {0, far},      {far, far},      {border, 0},
                         {border, far}, {0, border}, {far, border}, {border, border}};
    // The positions in the table are relative to the block, so the block's corner is added here.
    // The nine parts all get the same last value, 0x11.
    for (int i = 0; i < 9; ++i) f.parts[i] = RcFramePart{x + at[i].x, y + at[i].y, 0x11};
    return f;
}

std::vector<BYTE> BuildDialogLayout(const DialogLayoutDesc& desc) {
    RcInfoWriter writer;
    FillDialogLayout(desc, &writer);
    std::vector<BYTE> bytes;
    std::string error;
    writer.Build(&bytes, &error);
    return bytes;
}

bool WriteDialogLayout(const std::string& linuxPath, const DialogLayoutDesc& desc,
                       std::string* error) {
    RcInfoWriter writer;
    FillDialogLayout(desc, &writer);
    return writer.WriteFile(linuxPath, error);
}

}  // namespace kqtools
