// Alpha-mapped layer composite: Normal, Add, Multiply and Screen with each alpha-plane byte
// passed through a 256-entry map first. Its arithmetic is its own (it rounds differently from
// the per-pixel operations of the layer composite).
//
// Nothing in the programs composites with it yet: only the tests and the benchmark reach it.
#pragma once

#include "compositing/blend_types.h"

namespace compositing {

// Entry i holds i.
extern const BYTE kIdentityAlphaMap[256];

template <BlendMode M, typename Layout>
void AlphaMapBlend(const LayerBlendParams* params, const BYTE* alphaMap);

}  // namespace compositing
