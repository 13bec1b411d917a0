#include "compositing/affine_blend.h"

#include <cstddef>
#include <cstring>

#include "compositing/layer_blend.h"

namespace compositing {

namespace {

constexpr std::int32_t kGatherPixels = 256;

inline std::int32_t Floor16(std::int64_t v) { return static_cast<std::int32_t>(v >> 16); }

inline void CopyPixel(BYTE* d, const BYTE* s, std::uint32_t n) {
    switch (n) {
        case 2: std::memcpy(d, s, 2); break;
        case 3: std::memcpy(d, s, 3); break;
        case 4: std::memcpy(d, s, 4); break;
        default: std::memcpy(d, s, n); break;
    }
}

// Walks the rectangle row by row from the start position; calls pixel(x, y, sx, sy) for every
// destination pixel whose sample lies inside the source, and endRow(y) after each row.
template <typename Pixel, typename EndRow>
void Walk(const AffineBlendParams* p, const RECT* r, std::int64_t startX, std::int64_t startY,
          const AffineSteps* st, Pixel pixel, EndRow endRow) {
    if (r->right <= r->left || r->bottom <= r->top) return;
    std::int64_t rowX = startX;
    std::int64_t rowY = startY;
    for (std::int32_t y = r->top; y < r->bottom; ++y) {
        std::int64_t px = rowX;
        std::int64_t py = rowY;
        for (std::int32_t x = r->left; x < r->right; ++x) {
            const std::int32_t sx = Floor16(px);
            const std::int32_t sy = Floor16(py);
            if (sx >= 0 && sx < p->srcWidth && sy >= 0 && sy < p->srcHeight) pixel(x, y, sx, sy);
            px += st->xPerColumn;
            py += st->yPerColumn;
        }
        endRow(y);
        rowX += st->xPerRow;
        rowY += st->yPerRow;
    }
}

void CopyWalk(const AffineBlendParams* p, const RECT* r, std::int64_t startX, std::int64_t startY,
              const AffineSteps* st, std::uint32_t bytes) {
    const std::ptrdiff_t bpp = p->bpp;
    Walk(
        p, r, startX, startY, st,
        [&](std::int32_t x, std::int32_t y, std::int32_t sx, std::int32_t sy) {
            const BYTE* s = p->src + static_cast<std::ptrdiff_t>(sy) * p->srcPitch + sx * bpp;
            BYTE* d = p->dst + static_cast<std::ptrdiff_t>(y) * p->dstPitch + x * bpp;
            CopyPixel(d, s, bytes);
        },
        [](std::int32_t) {});
}

}  // namespace

void AffineWalk(BlendMode opMode, RowForm form, const AffineBlendParams* p, const RECT* r,
                std::int64_t startX, std::int64_t startY, const AffineSteps* st) {
    RowArgs a{};
    if (form == kFormMasked16) SetMasks(a, p->maskR, p->maskG, p->maskB);
    const BlendCase c = p->srcAlpha ? kCaseSourcePlane
                                    : (p->opacity != kOpaque ? kCaseOpacity : kCaseOpaque);
    a.opacity = p->opacity;
    a.step = p->bpp;
    a.srcStep = a.step;
    const RowFn row = SelectRow(opMode, form, c, a);
    const std::ptrdiff_t bpp = p->bpp;
    const bool plane = c == kCaseSourcePlane;

    if (row == ReferenceKernels().rows[opMode][form][c]) {
        // One operation call per sampled pixel, straight from the source.
        a.width = 1;
        Walk(
            p, r, startX, startY, st,
            [&](std::int32_t x, std::int32_t y, std::int32_t sx, std::int32_t sy) {
                a.src = p->src + static_cast<std::ptrdiff_t>(sy) * p->srcPitch + sx * bpp;
                if (plane) {
                    a.srcAlpha = p->srcAlpha + static_cast<std::ptrdiff_t>(sy) * p->srcAlphaPitch + sx;
                }
                a.back = p->back + static_cast<std::ptrdiff_t>(y) * p->backPitch + x * bpp;
                a.dst = p->dst + static_cast<std::ptrdiff_t>(y) * p->dstPitch + x * bpp;
                row(a);
            },
            [](std::int32_t) {});
        return;
    }

    // Vector kernels: gather each run of sampled pixels into a row, then blend the run.
    BYTE pixels[kGatherPixels * 4];
    BYTE alphas[kGatherPixels];
    std::int32_t runStart = 0;
    std::int32_t runLength = 0;
    std::int32_t runRow = 0;
    auto flush = [&] {
        if (runLength == 0) return;
        a.width = runLength;
        a.src = pixels;
        a.srcAlpha = plane ? alphas : nullptr;
        a.back = p->back + static_cast<std::ptrdiff_t>(runRow) * p->backPitch + runStart * bpp;
        a.dst = p->dst + static_cast<std::ptrdiff_t>(runRow) * p->dstPitch + runStart * bpp;
        row(a);
        runLength = 0;
    };
    Walk(
        p, r, startX, startY, st,
        [&](std::int32_t x, std::int32_t y, std::int32_t sx, std::int32_t sy) {
            if (runLength != 0 && (x != runStart + runLength || runLength == kGatherPixels)) {
                flush();
            }
            if (runLength == 0) {
                runStart = x;
                runRow = y;
            }
            CopyPixel(pixels + runLength * bpp,
                      p->src + static_cast<std::ptrdiff_t>(sy) * p->srcPitch + sx * bpp, a.step);
            if (plane) {
                alphas[runLength] =
                    p->srcAlpha[static_cast<std::ptrdiff_t>(sy) * p->srcAlphaPitch + sx];
            }
            ++runLength;
        },
        [&](std::int32_t) { flush(); });
}

void AffineCopyWalk8(const AffineBlendParams* params, const RECT* rect, std::int64_t startX,
                     std::int64_t startY, const AffineSteps* steps) {
    CopyWalk(params, rect, startX, startY, steps, 1);
}
void AffineCopyWalk16(const AffineBlendParams* params, const RECT* rect, std::int64_t startX,
                      std::int64_t startY, const AffineSteps* steps) {
    CopyWalk(params, rect, startX, startY, steps, 2);
}
void AffineCopyWalk24(const AffineBlendParams* params, const RECT* rect, std::int64_t startX,
                      std::int64_t startY, const AffineSteps* steps) {
    CopyWalk(params, rect, startX, startY, steps, 3);
}

}  // namespace compositing
