/*
 * Turns the 32-bit values at a cursor into the item form and the layout cells. Both readers fill a
 * local array through one helper and then copy it out, so with valid arguments the output is
 * written even when the data runs short, and only the result and the report tell the difference.
 */
#include "ui/rc_info_form.h"

#include "core/report.h"
#include "data/cd3_reader.h"

namespace {

// Reads n 32-bit values; false when the data ended before them.
bool ReadValues(CCdReader31* cursor, LONG* out, DWORD n) {
    // Shortage shows in how far the read pointer moved: 41 values must advance it by 164 bytes.
    const BYTE* start = cursor->GetReadPointer();
    for (DWORD i = 0; i < n; ++i) out[i] = static_cast<LONG>(cursor->ReadU32());
    return cursor->GetReadPointer() - start == static_cast<std::ptrdiff_t>(n) * 4;
}

}  // namespace

bool ReadRcInfoItemForm(CCdReader31* cursor, SRcInfoItemForm* out) {
    if (cursor == nullptr || out == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    LONG v[SRcInfoItemForm::kValueCount];
    const bool complete = ReadValues(cursor, v, SRcInfoItemForm::kValueCount);
    if (!complete) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    // The assignments follow file order and must use every value: 6 + 9 * 3 + 8 = 41.
    const LONG* at = v;
    out->left = *at++;
    out->right = *at++;
    out->top = *at++;
    out->bottom = *at++;
    out->hCenter = *at++;
    out->vCenter = *at++;
    for (SRcFramePart& part : out->parts) {
        part.srcX = *at++;
        part.srcY = *at++;
        part.sizing = static_cast<DWORD>(*at++);
    }
    out->minWidth = *at++;
    out->minHeight = *at++;
    out->maxWidth = *at++;
    out->maxHeight = *at++;
    out->insetLeft = *at++;
    out->insetTop = *at++;
    out->insetRight = *at++;
    out->insetBottom = *at++;
    return complete;
}

bool ReadRcCells(CCdReader31* cursor, SRcCell* cells, DWORD count) {
    if (cursor == nullptr || (cells == nullptr && count != 0)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    bool complete = true;
    for (DWORD i = 0; i < count; ++i) {
        LONG v[SRcCell::kValueCount];
        // A short read does not end the loop, so every cell is written and one report covers them
        // all.
        if (!ReadValues(cursor, v, SRcCell::kValueCount)) complete = false;
        cells[i] = SRcCell{v[0], v[1], v[2], v[3], v[4], v[5], 0};
    }
    if (!complete) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return complete;
}
