// Layer composite loop: a layer (source) blended over a backdrop into a destination, pixel by
// pixel over a rectangular area, with optional alpha planes and a whole-layer opacity.
//
// Nothing in the programs composites with it yet: only the tests and the benchmark reach it.
#pragma once

#include <type_traits>

#include "compositing/blend_kernels.h"
#include "compositing/blend_types.h"

namespace compositing {

// Walks the area with the row kernels of operation mode opMode in the given form.
void LayerWalk(BlendMode opMode, RowForm form, const LayerBlendParams* params);

// The plain members: Masked16 (2 bytes per pixel) and the byte form (3 or 4 bytes per pixel,
// as params->bpp says).
template <BlendMode M, typename Layout>
void LayerBlend(const LayerBlendParams* params) {
    if constexpr (std::is_same_v<Layout, Masked16>) {
        LayerWalk(M, kFormMasked16, params);
    } else {
        LayerWalk(M, params->bpp == 4 ? kFormBytes4 : kFormBytes3, params);
    }
}

// The packed members of Normal, Add and SignedAdd: Bytes24 (3 bytes) or Bytes32 (4 bytes,
// byte 3 blended like the others).
template <BlendMode M, typename Layout>
void LayerBlendMmx(const LayerBlendParams* params) {
    LayerWalk(M, std::is_same_v<Layout, Bytes32> ? kFormPacked4 : kFormPacked3, params);
}

// Alpha case of an area from its planes and opacity.
inline BlendCase ChooseCase(const void* srcPlane, const void* backPlane, const void* dstPlane,
                            std::int32_t opacity) {
    if (srcPlane) return (backPlane && dstPlane) ? kCaseTwoPlanes : kCaseSourcePlane;
    return opacity != kOpaque ? kCaseOpacity : kCaseOpaque;
}

}  // namespace compositing
