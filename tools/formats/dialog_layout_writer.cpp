#include "formats/dialog_layout_writer.h"

#include "formats/cd3_writer.h"

namespace kqtools {

namespace {

void AddDialogLong(Cd3Builder* b, LONG v) {
    b->AddU32(static_cast<DWORD>(v));
}

void FillDialogLayout(const DialogLayoutDesc& d, Cd3Builder* b) {
    const DWORD at = b->AddU32(static_cast<DWORD>(d.sideMargin));
    AddDialogLong(b, d.textTop);
    AddDialogLong(b, d.lineSpace);
    AddDialogLong(b, d.textGap);
    AddDialogLong(b, d.bottomMargin);
    b->AddU32(d.fontHeight);
    b->AddU32(d.fontFace);
    b->AddU32(0);
    b->AddU32(0);
    b->AddU32(d.textWordA);
    b->AddU32(d.textWordB);
    b->AddU32(d.appearTime);
    b->AddU32(d.closeTime);
    for (DWORD v : d.kept) b->AddU32(v);
    for (const SRcInfoItemForm& f : d.window) AddRcInfoItemForm(b, f);
    for (POINT p : d.checkOffsets) {
        AddDialogLong(b, p.x);
        AddDialogLong(b, p.y);
    }
    b->AddEntry(0, 0, at);
}

}  // namespace

void AddRcInfoItemForm(Cd3Builder* b, const SRcInfoItemForm& f) {
    for (LONG v : {f.left, f.right, f.top, f.bottom, f.hCenter, f.vCenter}) AddDialogLong(b, v);
    for (const SRcFramePart& p : f.parts) {
        AddDialogLong(b, p.srcX);
        AddDialogLong(b, p.srcY);
        b->AddU32(p.sizing);
    }
    for (LONG v : {f.minWidth, f.minHeight, f.maxWidth, f.maxHeight, f.insetLeft, f.insetTop,
                   f.insetRight, f.insetBottom})
        AddDialogLong(b, v);
}

SRcInfoItemForm MakeBlockFrameForm(LONG x, LONG y, LONG border, LONG centre) {
    SRcInfoItemForm f{};
    f.left = f.right = f.top = f.bottom = border;
    f.hCenter = f.vCenter = centre;
    const LONG far = border + centre;
    // Top-left, top-right, bottom-left, bottom-right, top, bottom, left, right, centre.
    const POINT at[9] = {{0, 0},      {far, 0},      {0, far},      {far, far},   {border, 0},
                         {border, far}, {0, border}, {far, border}, {border, border}};
    for (int i = 0; i < 9; ++i) f.parts[i] = SRcFramePart{x + at[i].x, y + at[i].y, 0x11};
    f.minWidth = f.minHeight = -1;
    f.maxWidth = f.maxHeight = -1;
    return f;
}

std::vector<BYTE> BuildDialogLayout(const DialogLayoutDesc& desc) {
    Cd3Builder b;
    FillDialogLayout(desc, &b);
    std::vector<BYTE> bytes;
    std::string error;
    b.Build(&bytes, &error);
    return bytes;
}

bool WriteDialogLayout(const std::string& linuxPath, const DialogLayoutDesc& desc,
                       std::string* error) {
    Cd3Builder b;
    FillDialogLayout(desc, &b);
    return b.WriteFile(linuxPath, error);
}

}  // namespace kqtools
