// Readers of what every ".rcinfo" layout record is built from: the 41-value UI item form (a
// nine-part window frame) and the layout cells of three x, y pairs.
#pragma once

#include "platform/kernel/win_types.h"

class CCdReader31;

// One part of a nine-part frame: its cell in the image and its sizing word.
struct SRcFramePart {
    LONG srcX;
    LONG srcY;
    DWORD sizing;
};

// The 41-value UI item form, in file order.
struct SRcInfoItemForm {
    static constexpr DWORD kValueCount = 41;
    LONG left, right, top, bottom;  // border widths
    LONG hCenter, vCenter;          // centre column width and centre row height of the image
    SRcFramePart parts[9];     // top-left, top-right, bottom-left, bottom-right, top, bottom, left,
                               // right, centre
    LONG minWidth, minHeight;  // negative: the frame's own minimum
    LONG maxWidth, maxHeight;  // negative: the default maximum
    LONG insetLeft, insetTop, insetRight, insetBottom;
};

// A layout cell: three x, y pairs and a word the reader clears.
struct SRcCell {
    static constexpr DWORD kValueCount = 6;
    LONG x0, y0, x1, y1, x2, y2;
    DWORD extra;
};

// Each reader takes its values from the cursor's read pointer and advances it. When the file's
// data ends before the values do, the rest read as 0, the shortage is reported and the reader
// gives false.
bool ReadRcInfoItemForm(CCdReader31* cursor, SRcInfoItemForm* out);
bool ReadRcCells(CCdReader31* cursor, SRcCell* cells, DWORD count);
