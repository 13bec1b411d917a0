#include "compositing/colour_blend.h"

#include <cstddef>
#include <cstring>

#include "compositing/layer_blend.h"

namespace compositing {

namespace {
constexpr std::int32_t kChunkPixels = 256;
}

void ColourWalk(BlendMode opMode, RowForm form, const ColourBlendParams* p) {
    if (p->width < 1 || p->height < 1) return;
    // The member's own copy of the colour: its low 16 bits as a word, or its four bytes in
    // memory order (low byte first).
    const BYTE colour[4] = {static_cast<BYTE>(p->colour), static_cast<BYTE>(p->colour >> 8),
                            static_cast<BYTE>(p->colour >> 16), static_cast<BYTE>(p->colour >> 24)};
    RowArgs a{};
    if (form == kFormMasked16) SetMasks(a, p->maskR, p->maskG, p->maskB);
    const BlendCase c = ChooseCase(p->coverage, p->backAlpha, p->dstAlpha, p->opacity);
    a.opacity = p->opacity;
    a.step = form == kFormMasked16 ? 2 : p->bpp;
    a.srcStep = a.step;
    const RowFn row = SelectRow(opMode, form, c, a);
    const bool plane = c == kCaseTwoPlanes || c == kCaseSourcePlane;

    // The vector kernels walk a source row: give them a row of the colour. The reference
    // kernel reads the one colour pixel at every step.
    BYTE pattern[kChunkPixels * 4];
    const bool useRow = row != ReferenceKernels().rows[opMode][form][c];
    if (useRow) {
        for (std::int32_t i = 0; i < kChunkPixels; ++i) {
            std::memcpy(pattern + i * a.step, colour, a.step);
        }
        a.src = pattern;
    } else {
        a.srcStep = 0;
        a.src = colour;
    }
    const std::int32_t chunk = useRow ? kChunkPixels : p->width;
    for (std::int32_t y = 0; y < p->height; ++y) {
        BYTE* dst = p->dst + static_cast<std::ptrdiff_t>(y) * p->dstPitch;
        const BYTE* back = p->back + static_cast<std::ptrdiff_t>(y) * p->backPitch;
        const BYTE* cov =
            plane ? p->coverage + static_cast<std::ptrdiff_t>(y) * p->coveragePitch : nullptr;
        BYTE* dstAlpha = nullptr;
        const BYTE* backAlpha = nullptr;
        if (c == kCaseTwoPlanes) {
            dstAlpha = p->dstAlpha + static_cast<std::ptrdiff_t>(y) * p->dstAlphaPitch;
            backAlpha = p->backAlpha + static_cast<std::ptrdiff_t>(y) * p->backAlphaPitch;
        }
        for (std::int32_t x = 0; x < p->width; x += chunk) {
            a.width = p->width - x < chunk ? p->width - x : chunk;
            a.dst = dst + static_cast<std::ptrdiff_t>(x) * a.step;
            a.back = back + static_cast<std::ptrdiff_t>(x) * a.step;
            if (plane) a.srcAlpha = cov + x;
            if (c == kCaseTwoPlanes) {
                a.dstAlpha = dstAlpha + x;
                a.backAlpha = backAlpha + x;
            }
            row(a);
        }
    }
}

}  // namespace compositing
