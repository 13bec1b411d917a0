// Colour composite loop: one constant colour, weighted by an optional coverage plane and a
// whole-layer opacity, blended over a backdrop into a destination.
//
// Nothing in the programs composites with it yet: only the tests and the benchmark reach it.
#pragma once

#include <type_traits>

#include "compositing/blend_kernels.h"
#include "compositing/blend_types.h"

namespace compositing {

void ColourWalk(BlendMode opMode, RowForm form, const ColourBlendParams* params);

template <BlendMode M, typename Layout>
void ColourBlend(const ColourBlendParams* params) {
    if constexpr (std::is_same_v<Layout, Masked16>) {
        ColourWalk(M, kFormMasked16, params);
    } else {
        ColourWalk(M, params->bpp == 4 ? kFormBytes4 : kFormBytes3, params);
    }
}

}  // namespace compositing
