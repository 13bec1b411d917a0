// Vocabulary of the software compositor: pixel layouts, blend modes and parameter blocks.
#pragma once

#include <cstdint>

#include "platform/kernel/win_types.h"

namespace compositing {

// Pixel layouts. The layout follows from the bytes per pixel: 2 is a 16-bit word whose channels
// are given by three masks, 3 and 4 are byte channels (byte 3 of a 4-byte pixel is no channel).
struct Masked16 {};
struct Bytes24 {};
struct Bytes32 {};

// Blend modes, indexes of the name table and of the mode tables (which have one more slot, 20).
enum BlendMode : std::uint32_t {
    kBlendNormal = 0,
    kBlendAdd = 1,
    kBlendMultiply = 2,
    kBlendScreen = 3,
    kBlendSignedAdd = 4,
    kBlendCopy = 5,
    kBlendDissolve = 6,
    kBlendSubtract = 7,
    kBlendOverlay = 8,
    kBlendHardLight = 9,
    kBlendSoftLight = 10,
    kBlendVividLight = 11,
    kBlendLinearLight = 12,
    kBlendPinLight = 13,
    kBlendColorDodge = 14,
    kBlendColorBurn = 15,
    kBlendDarken = 16,
    kBlendLighten = 17,
    kBlendDifference = 18,
    kBlendExclusion = 19,
};
constexpr std::uint32_t kBlendModeNameCount = 20;
constexpr std::uint32_t kBlendSlotCount = 21;

// Whole-layer opacity: 256 is fully opaque.
constexpr std::int32_t kOpaque = 256;

// Parameter block of the layer composite, the alpha-mapped composite and CopyLayerRect.
// Addresses point at the top-left pixel (or plane byte) of the area; pitches are signed.
struct LayerBlendParams {
    std::int32_t width;
    std::int32_t height;
    std::uint32_t bpp;
    const BYTE* src;
    std::int32_t srcPitch;
    const BYTE* srcAlpha;
    std::int32_t srcAlphaPitch;
    const BYTE* back;
    std::int32_t backPitch;
    const BYTE* backAlpha;
    std::int32_t backAlphaPitch;
    BYTE* dst;
    std::int32_t dstPitch;
    BYTE* dstAlpha;
    std::int32_t dstAlphaPitch;
    std::int32_t opacity;
    std::uint32_t maskR;
    std::uint32_t maskG;
    std::uint32_t maskB;
};

// Parameter block of the colour composite: one constant colour over a backdrop.
struct ColourBlendParams {
    std::int32_t width;
    std::int32_t height;
    std::uint32_t bpp;
    BYTE* dst;
    std::int32_t dstPitch;
    BYTE* dstAlpha;
    std::int32_t dstAlphaPitch;
    const BYTE* back;
    std::int32_t backPitch;
    const BYTE* backAlpha;
    std::int32_t backAlphaPitch;
    std::uint32_t colour;
    const BYTE* coverage;
    std::int32_t coveragePitch;
    std::int32_t opacity;
    std::uint32_t maskR;
    std::uint32_t maskG;
    std::uint32_t maskB;
};

// Parameter block of the affine composite. Unlike the other blocks, src, back and dst address
// pixel (0, 0) of their images.
struct AffineBlendParams {
    std::uint32_t bpp;
    std::int32_t srcWidth;
    std::int32_t srcHeight;
    const BYTE* src;
    std::int32_t srcPitch;
    const BYTE* srcAlpha;
    std::int32_t srcAlphaPitch;
    const BYTE* back;
    std::int32_t backPitch;
    BYTE* dst;
    std::int32_t dstPitch;
    std::int32_t opacity;
    std::uint32_t maskR;
    std::uint32_t maskG;
    std::uint32_t maskB;
};

// Source steps of the affine map, 16.16 fixed point.
struct AffineSteps {
    std::int32_t xPerColumn;
    std::int32_t xPerRow;
    std::int32_t yPerColumn;
    std::int32_t yPerRow;
};

}  // namespace compositing
