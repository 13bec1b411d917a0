/*
 * Copies or blends an affinely transformed source into a rectangle of the destination. Walk finds,
 * for each row, the run of columns whose sample position falls inside the source, and hands it to
 * a callback that does the pixel work. Positions are 16.16 fixed point: startX and startY belong
 * to the rectangle's top left pixel, and the steps move them per column and per row. The copy
 * functions write samples directly, while AffineWalk picks a row kernel and feeds it single pixels
 * or gathered rows.
 */
#include "compositing/affine_blend.h"

#include <cstddef>
#include <cstring>

#include "compositing/layer_blend.h"

namespace compositing {

namespace {

// Samples gathered per kernel call; it bounds the stack buffers in GatherWalk, and longer runs are
// split.
constexpr std::int32_t kGatherPixels = 256;

inline std::int32_t Floor16(std::int64_t v) {
    // The shift rounds down, so -1 gives -1 and lies outside the source; a division would give 0
    // and wrongly hit the first column.
    return static_cast<std::int32_t>(v >> 16);
}

inline void CopyPixel(BYTE* d, const BYTE* s, std::uint32_t n) {
    // Constant sizes let the compiler turn each memcpy into plain loads and stores.
    switch (n) {
        case 1:
            *d = *s;
            break;
        case 2:
            std::memcpy(d, s, 2);
            break;
        case 3:
            std::memcpy(d, s, 3);
            break;
        case 4:
            std::memcpy(d, s, 4);
            break;
        default:
            std::memcpy(d, s, n);
            break;
    }
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // C++ division rounds toward zero, so an inexact negative quotient is one too high: -7 / 2
    // gives -3 and is lowered to -4.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
    return -FloorDiv(-a, b);
}

// Narrows [lo, hi) to the columns i where lo <= i < hi and min <= start + i * step <= max.
void NarrowRun(std::int64_t start, std::int64_t step, std::int64_t min, std::int64_t max,
               std::int64_t& lo, std::int64_t& hi) {
    // Without a step the whole row shares one coordinate, so either all columns stay or none; this
    // also avoids dividing by zero.
    if (step == 0) {
        if (start < min || start > max) hi = lo;
        return;
    }
    std::int64_t first, last;
    if (step > 0) {
        // Example with a source 4 wide (max 262143), start -65536 and step 32768: first is 65536 /
        // 32768 = 2, last is 327679 / 32768 rounded down to 9, so the run is [2, 10).
        first = CeilDiv(min - start, step);
        last = FloorDiv(max - start, step);
    } else {
        // Dividing by a negative step turns the inequalities round, so max now gives the first
        // column and min the last.
        first = CeilDiv(max - start, step);
        last = FloorDiv(min - start, step);
    }
    if (first > lo) lo = first;
    if (last + 1 < hi) hi = last + 1;
    if (hi < lo) hi = lo;
}

// Walks the rectangle row by row from the start position. In each row the columns whose sample
// lies inside the source form one run (the position moves along a straight line); run(y, x0,
// x1, X, Y) receives it with the position of column x0. Every column of the run is checked
// against the source as the walk would check it pixel by pixel, so the run is exact.
template <typename Run>
void Walk(const AffineBlendParams* p, const RECT* r, std::int64_t startX, std::int64_t startY,
          const AffineSteps* st, Run run) {
    if (r->right <= r->left || r->bottom <= r->top) return;
    if (p->srcWidth <= 0 || p->srcHeight <= 0) return;
    const std::int64_t n = static_cast<std::int64_t>(r->right) - r->left;
    // The largest position that still rounds down to the last column: for width 4, 262143 >> 16 is
    // 3, while 262144 would be column 4.
    const std::int64_t maxX = static_cast<std::int64_t>(p->srcWidth) * 65536 - 1;
    const std::int64_t maxY = static_cast<std::int64_t>(p->srcHeight) * 65536 - 1;
    auto inside = [&](std::int64_t X, std::int64_t Y) {
        const std::int32_t sx = Floor16(X);
        const std::int32_t sy = Floor16(Y);
        return sx >= 0 && sx < p->srcWidth && sy >= 0 && sy < p->srcHeight;
    };
    std::int64_t rowX = startX;
    std::int64_t rowY = startY;
    for (std::int32_t y = r->top; y < r->bottom; ++y) {
        // Columns count from the rectangle's left edge here; r->left is added only when the run is
        // passed on. Narrowing by X and then by Y leaves the columns that satisfy both.
        std::int64_t lo = 0, hi = n;
        NarrowRun(rowX, st->xPerColumn, 0, maxX, lo, hi);
        NarrowRun(rowY, st->yPerColumn, 0, maxY, lo, hi);
        auto at = [&](std::int64_t i) {
            return inside(rowX + i * st->xPerColumn, rowY + i * st->yPerColumn);
        };
        if (lo < hi) {
            while (lo < hi && !at(lo)) ++lo;
            while (hi > lo && !at(hi - 1)) --hi;
            while (lo > 0 && at(lo - 1)) --lo;
            while (hi < n && at(hi)) ++hi;
            if (lo < hi) {
                run(y, static_cast<std::int32_t>(r->left + lo),
                    static_cast<std::int32_t>(r->left + hi), rowX + lo * st->xPerColumn,
                    rowY + lo * st->yPerColumn);
            }
        }
        // Integer steps add up without rounding error, so each row starts exactly at its start
        // position plus the row count times the row step.
        rowX += st->xPerRow;
        rowY += st->yPerRow;
    }
}

template <std::uint32_t kBytes>
void CopyWalk(const AffineBlendParams* p, const RECT* r, std::int64_t startX, std::int64_t startY,
              const AffineSteps* st) {
    // Pixel spacing comes from bpp, the bytes written from kBytes; the two differ when only the
    // colour of 4-byte pixels is copied.
    const std::ptrdiff_t bpp = p->bpp;
    Walk(p, r, startX, startY, st,
         [&](std::int32_t y, std::int32_t x0, std::int32_t x1, std::int64_t X, std::int64_t Y) {
             BYTE* d = p->dst + static_cast<std::ptrdiff_t>(y) * p->dstPitch + x0 * bpp;
             for (std::int32_t x = x0; x < x1; ++x, d += bpp) {
                 const BYTE* s = p->src + static_cast<std::ptrdiff_t>(Floor16(Y)) * p->srcPitch +
                                 Floor16(X) * bpp;
                 if (kBytes == 3 && bpp == 4) {
                     // Bytes 0..2 of a 4-byte pixel, byte 3 kept: one load and store each.
                     std::uint32_t sv, dv;
                     std::memcpy(&sv, s, 4);
                     std::memcpy(&dv, d, 4);
                     // A source of 0x11223344 over 0xAA000000 gives 0xAA223344.
                     dv = (dv & 0xFF000000u) | (sv & 0x00FFFFFFu);
                     std::memcpy(d, &dv, 4);
                 } else {
                     CopyPixel(d, s, kBytes);
                 }
                 X += st->xPerColumn;
                 Y += st->yPerColumn;
             }
         });
}

// The row arguments come by value, so pointing them at the local buffers does not change the
// caller's copy. kBpp has to equal the pixel step the kernel was selected for.
template <std::uint32_t kBpp>
void GatherWalk(const AffineBlendParams* p, const RECT* r, std::int64_t startX, std::int64_t startY,
                const AffineSteps* st, RowArgs a, RowFn row, bool plane) {
    BYTE pixels[kGatherPixels * kBpp];
    BYTE alphas[kGatherPixels];
    a.src = pixels;
    a.srcAlpha = plane ? alphas : nullptr;
    const std::int64_t dx = st->xPerColumn, dy = st->yPerColumn;
    const std::ptrdiff_t srcPitch = p->srcPitch, alphaPitch = p->srcAlphaPitch;
    Walk(p, r, startX, startY, st,
         [&](std::int32_t y, std::int32_t x0, std::int32_t x1, std::int64_t X, std::int64_t Y) {
             // A run of 600 is blended as 256, 256 and 88 pixels. X and Y are not reset between
             // the parts, so sampling goes on where it stopped.
             for (std::int32_t x = x0; x < x1; x += kGatherPixels) {
                 const std::int32_t count = x1 - x < kGatherPixels ? x1 - x : kGatherPixels;
                 if (plane) {
                     for (std::int32_t i = 0; i < count; ++i, X += dx, Y += dy) {
                         const std::ptrdiff_t sx = Floor16(X), sy = Floor16(Y);
                         std::memcpy(pixels + i * kBpp, p->src + sy * srcPitch + sx * kBpp, kBpp);
                         alphas[i] = p->srcAlpha[sy * alphaPitch + sx];
                     }
                 } else {
                     for (std::int32_t i = 0; i < count; ++i, X += dx, Y += dy) {
                         const std::ptrdiff_t sx = Floor16(X), sy = Floor16(Y);
                         std::memcpy(pixels + i * kBpp, p->src + sy * srcPitch + sx * kBpp, kBpp);
                     }
                 }
                 a.width = count;
                 // Only source and alpha are gathered; background and destination already lie in
                 // row order and are addressed in place.
                 a.back = p->back + static_cast<std::ptrdiff_t>(y) * p->backPitch + x * kBpp;
                 a.dst = p->dst + static_cast<std::ptrdiff_t>(y) * p->dstPitch + x * kBpp;
                 row(a);
             }
         });
}

}  // namespace

void AffineWalk(BlendMode opMode, RowForm form, const AffineBlendParams* p, const RECT* r,
                std::int64_t startX, std::int64_t startY, const AffineSteps* st) {
    RowArgs a{};
    // Masks, opacity and steps are filled in before SelectRow, which receives them along with the
    // mode, form and case.
    if (form == kFormMasked16) SetMasks(a, p->maskR, p->maskG, p->maskB);
    // A source alpha plane takes precedence; opacity decides the case only without one.
    const BlendCase c =
        p->srcAlpha ? kCaseSourcePlane : (p->opacity != kOpaque ? kCaseOpacity : kCaseOpaque);
    a.opacity = p->opacity;
    a.step = p->bpp;
    a.srcStep = a.step;
    const RowFn row = SelectRow(opMode, form, c, a);
    const std::ptrdiff_t bpp = p->bpp;
    const bool plane = c == kCaseSourcePlane;

    // The reference rows gain nothing from gathering, so they are called with a width of 1 and
    // pointed at each sample in turn, which saves the copy.
    if (row == ReferenceKernels().rows[opMode][form][c]) {
        // One operation call per sampled pixel, straight from the source.
        a.width = 1;
        Walk(p, r, startX, startY, st,
             [&](std::int32_t y, std::int32_t x0, std::int32_t x1, std::int64_t X, std::int64_t Y) {
                 for (std::int32_t x = x0; x < x1; ++x) {
                     const std::int32_t sx = Floor16(X), sy = Floor16(Y);
                     a.src = p->src + static_cast<std::ptrdiff_t>(sy) * p->srcPitch + sx * bpp;
                     if (plane) {
                         a.srcAlpha =
                             p->srcAlpha + static_cast<std::ptrdiff_t>(sy) * p->srcAlphaPitch + sx;
                     }
                     a.back = p->back + static_cast<std::ptrdiff_t>(y) * p->backPitch + x * bpp;
                     a.dst = p->dst + static_cast<std::ptrdiff_t>(y) * p->dstPitch + x * bpp;
                     row(a);
                     X += st->xPerColumn;
                     Y += st->yPerColumn;
                 }
             });
        return;
    }

    // Vector kernels: gather the run's samples into a row, then blend the run.
    switch (a.step) {
        case 2:
            GatherWalk<2>(p, r, startX, startY, st, a, row, plane);
            break;
        case 3:
            GatherWalk<3>(p, r, startX, startY, st, a, row, plane);
            break;
        default:
            GatherWalk<4>(p, r, startX, startY, st, a, row, plane);
            break;
    }
}

void AffineCopyWalk8(const AffineBlendParams* params, const RECT* rect, std::int64_t startX,
                     std::int64_t startY, const AffineSteps* steps) {
    CopyWalk<1>(params, rect, startX, startY, steps);
}
void AffineCopyWalk16(const AffineBlendParams* params, const RECT* rect, std::int64_t startX,
                      std::int64_t startY, const AffineSteps* steps) {
    CopyWalk<2>(params, rect, startX, startY, steps);
}
void AffineCopyWalk24(const AffineBlendParams* params, const RECT* rect, std::int64_t startX,
                      std::int64_t startY, const AffineSteps* steps) {
    // Serves 3-byte and 4-byte pixels alike; with the latter the destination's fourth byte is
    // kept.
    CopyWalk<3>(params, rect, startX, startY, steps);
}

}  // namespace compositing
