/*
 * Resolves the operation, pixel form and alpha case into one row kernel before the loop, then runs
 * that kernel once per row on pointers stepped by each plane's own pitch.
 */
#include "compositing/layer_blend.h"

#include <cstddef>

namespace compositing {

void LayerWalk(BlendMode opMode, RowForm form, const LayerBlendParams* p) {
    if (p->width < 1 || p->height < 1) return;
    RowArgs a{};
    if (form == kFormMasked16) SetMasks(a, p->maskR, p->maskG, p->maskB);
    // A given srcAlpha decides the case whatever the opacity is, so the opacity still travels to
    // the kernel in a.opacity.
    const BlendCase c = ChooseCase(p->srcAlpha, p->backAlpha, p->dstAlpha, p->opacity);
    a.width = p->width;
    a.opacity = p->opacity;
    a.step = form == kFormMasked16 ? 2 : p->bpp;
    a.srcStep = a.step;
    const RowFn row = SelectRow(opMode, form, c, a);
    const bool plane = c == kCaseTwoPlanes || c == kCaseSourcePlane;
    for (std::int32_t y = 0; y < p->height; ++y) {
        a.src = p->src + static_cast<std::ptrdiff_t>(y) * p->srcPitch;
        a.back = p->back + static_cast<std::ptrdiff_t>(y) * p->backPitch;
        a.dst = p->dst + static_cast<std::ptrdiff_t>(y) * p->dstPitch;
        if (plane) a.srcAlpha = p->srcAlpha + static_cast<std::ptrdiff_t>(y) * p->srcAlphaPitch;
        // With just one of backAlpha and dstAlpha present, ChooseCase falls back to
        // kCaseSourcePlane, so neither pointer is stepped here.
        if (c == kCaseTwoPlanes) {
            a.backAlpha = p->backAlpha + static_cast<std::ptrdiff_t>(y) * p->backAlphaPitch;
            a.dstAlpha = p->dstAlpha + static_cast<std::ptrdiff_t>(y) * p->dstAlphaPitch;
        }
        row(a);
    }
}

}  // namespace compositing
