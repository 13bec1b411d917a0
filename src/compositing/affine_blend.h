// Affine composite loop: a layer drawn into a destination rectangle through an affine map
// (nearest-neighbour sampling, 16.16 fixed-point source positions), blended over the backdrop.
// Destination pixels whose position falls outside the source keep their value.
//
// Nothing in the programs composites with it yet: only the tests and the benchmark reach it.
#pragma once

#include <cstdint>
#include <type_traits>

#include "compositing/blend_kernels.h"
#include "compositing/blend_types.h"

namespace compositing {

void AffineWalk(BlendMode opMode, RowForm form, const AffineBlendParams* params, const RECT* rect,
                std::int64_t startX, std::int64_t startY, const AffineSteps* steps);

// Instances: Masked16, the byte form (Bytes24, serving 3 and 4 bytes per pixel) and the packed
// forms of Normal, Add and SignedAdd (PackedBytes24, PackedBytes32).
struct PackedBytes24 {};
struct PackedBytes32 {};

template <BlendMode M, typename Form>
void AffineBlendLoop(const AffineBlendParams* params, const RECT* rect, std::int64_t startX,
                     std::int64_t startY, const AffineSteps* steps) {
    RowForm form = kFormBytes3;
    if constexpr (std::is_same_v<Form, Masked16>) {
        form = kFormMasked16;
    } else if constexpr (std::is_same_v<Form, PackedBytes24>) {
        form = kFormPacked3;
    } else if constexpr (std::is_same_v<Form, PackedBytes32>) {
        form = kFormPacked4;
    } else {
        form = params->bpp == 4 ? kFormBytes4 : kFormBytes3;
    }
    AffineWalk(M, form, params, rect, startX, startY, steps);
}

// Copy walks: the same walk, copying 1, 2 or 3 bytes of each sampled pixel.
void AffineCopyWalk8(const AffineBlendParams* params, const RECT* rect, std::int64_t startX,
                     std::int64_t startY, const AffineSteps* steps);
void AffineCopyWalk16(const AffineBlendParams* params, const RECT* rect, std::int64_t startX,
                      std::int64_t startY, const AffineSteps* steps);
void AffineCopyWalk24(const AffineBlendParams* params, const RECT* rect, std::int64_t startX,
                      std::int64_t startY, const AffineSteps* steps);

}  // namespace compositing
