/*
 * Fills a circle with one byte value in an 8-bit mask or in an alternative surface. FillCircleMask
 * clips the area and describes the destination, FillCircle turns the radius into a half width per
 * row and clips each row, and DrawMaskSpan writes the bytes. Horizontal and row positions are
 * carried as byte offsets once they reach the span writer.
 */
#include "effects/ellipse_mask.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "compositing/blend_helpers.h"
#include "core/report.h"
#include "graphics/alpha_surface.h"

// Integer midpoint circle: one octant is walked and mirrored across the diagonal. The array needs
// r + 1 entries cleared to 0, since a row can be met several times and the widest value is kept. A
// radius of 3 gives 3, 3, 2, 1.
void CircleHalfWidths(DWORD r, INT* halfWidth) {
    INT x = static_cast<INT>(r);
    INT y = 0;
    INT d = 3 - 2 * x;
    while (x >= y) {
        halfWidth[y] = std::max(halfWidth[y], x);
        halfWidth[x] = std::max(halfWidth[x], y);
        if (d >= 0) {
            x -= 1;
            d -= 4 * x;
        }
        y += 1;
        d += 4 * y + 2;
    }
}

void DrawMaskSpan(BYTE* bits, INT bytesPerPixel, const RECT* bounds, INT first, INT row, INT count,
                  BYTE value) {
    // Here row is a byte offset from bits, and bottom is inclusive, unlike in a usual RECT.
    // Columns are not checked, so the caller must have clipped them.
    if (row < bounds->top || row > bounds->bottom) return;
    BYTE* p = bits + static_cast<std::ptrdiff_t>(row) + first;
    // The count is inclusive: count + 1 pixels are written, one byte in each.
    for (INT i = 0; i <= count; ++i) p[static_cast<std::ptrdiff_t>(i) * bytesPerPixel] = value;
}

void FillCircle(const MaskTarget* target, INT cx, INT cy, INT radius, BYTE value, INT* scratch) {
    if (radius == 0 || target->width <= 0 || target->height <= 0) return;
    // A negative radius counts as its absolute value; widening first keeps the negation of the
    // smallest INT from overflowing.
    const std::int64_t r64 = radius < 0 ? -static_cast<std::int64_t>(radius) : radius;
    // The midpoint arithmetic (4y + 2 on 32 bits) holds up to 2^29; a larger radius is refused.
    if (r64 >= 0x20000000) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    const INT r = static_cast<INT>(r64);
    BYTE* bits = target->altBits != nullptr ? target->altBits : target->bits;
    const INT pitch = target->altBits != nullptr ? target->altPitch : target->pitch;
    std::vector<INT> own;
    // A caller's scratch array must hold at least the absolute radius plus one entries; its old
    // contents are overwritten.
    INT* halfWidth = scratch;
    if (halfWidth == nullptr) {
        try {
            own.resize(static_cast<size_t>(r) + 1);
        } catch (const std::bad_alloc&) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return;
        }
        halfWidth = own.data();
    }
    std::fill(halfWidth, halfWidth + r + 1, 0);
    CircleHalfWidths(static_cast<DWORD>(r), halfWidth);
    const INT bpp = target->bytesPerPixel;
    const INT maxColumn = (target->width - 1) * bpp;
    // Row bounds in bytes; a bottom-up plane's pitch is negative.
    const std::int64_t lastRow = std::int64_t{target->height - 1} * pitch;
    const RECT bounds{0, static_cast<LONG>(std::min<std::int64_t>(0, lastRow)), maxColumn,
                      static_cast<LONG>(std::max<std::int64_t>(0, lastRow))};
    // The centre lies between rows cy - 1 and cy, so entry 0 is unused. With cy = 10 and radius 3,
    // dy = 1 fills rows 10 and 9, and dy = 3 fills rows 12 and 7.
    for (INT dy = 1; dy <= r; ++dy) {
        const std::int64_t hw = halfWidth[dy];
        const std::int64_t left = std::max<std::int64_t>((cx - hw) * bpp, 0);
        const std::int64_t right = std::min<std::int64_t>((cx + hw) * bpp, maxColumn);
        if (left >= right) continue;
        // With 1 byte per pixel, width 8, cx = 2 and half width 3, left is clipped from -1 to 0
        // and right is 5, so count 5 writes columns 0 to 5.
        const INT count = static_cast<INT>((right - left) / bpp);
        for (const std::int64_t row : {std::int64_t{cy} + dy - 1, std::int64_t{cy} - dy}) {
            if (row < 0 || row >= target->height) continue;
            DrawMaskSpan(bits, bpp, &bounds, static_cast<INT>(left), static_cast<INT>(row * pitch),
                         count, value);
        }
    }
}

bool FillCircleMask(CAlphaSurface* alt, RECT* outArea, CAlphaSurface* mask, const RECT* area,
                    INT cx, INT cy, INT radius, BYTE value, INT* scratch) {
    if (mask == nullptr) return false;
    if (alt == mask) alt = nullptr;
    const RECT maskBounds{0, 0, static_cast<LONG>(mask->GetWidth()),
                          static_cast<LONG>(mask->GetHeight())};
    RECT a = area != nullptr ? *area : maskBounds;
    bool nonEmpty = compositing::ClipRectToBounds(nullptr, &maskBounds, &a);
    if (nonEmpty && alt != nullptr) {
        const RECT altBounds{0, 0, static_cast<LONG>(alt->GetWidth()),
                             static_cast<LONG>(alt->GetHeight())};
        nonEmpty = compositing::ClipRectToBounds(nullptr, &altBounds, &a);
    }
    // An empty area counts as success with nothing to draw, and outArea is left untouched.
    if (!nonEmpty) return true;
    if (outArea != nullptr) *outArea = a;
    MaskTarget target;
    target.width = a.right - a.left;
    target.height = a.bottom - a.top;
    if (alt != nullptr) {
        if (static_cast<INT>(alt->GetWidth()) < target.width ||
            static_cast<INT>(alt->GetHeight()) < target.height)
            return false;
        target.altBits = alt->GetFirstLine();
        target.altPitch = alt->GetPitch();
    }
    target.pitch = mask->GetPitch();
    // The target starts at the corner of the clipped area, so cx and cy count from there: with
    // a.left = 10, cx = 5 is mask column 15. An alternative surface is written from its own first
    // pixel instead.
    target.bits = mask->GetFirstLine() + a.left + static_cast<std::ptrdiff_t>(a.top) * target.pitch;
    target.bytesPerPixel = 1;
    FillCircle(&target, cx, cy, radius, value, scratch);
    return true;
}
