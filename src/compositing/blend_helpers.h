// Small stateless helpers of the compositor, also used by surface-format, glyph, effect and
// text-layout code.
#pragma once

#include <cstdint>

#include "compositing/blend_types.h"

namespace compositing {

// Name of a blend mode; "unknown" for any index outside the twenty named modes. Never null.
const char* GetBlendModeName(std::uint32_t index);

// Describes a channel mask of a pixel of bytesPerPixel bytes: shift = lowest set bit,
// bits = span from the lowest to the highest set bit, loss = 8 - bits. A mask wider than
// 8 bits (or an empty one) gives loss 0 and shift 0. Null outputs are not stored.
void GetChannelMaskInfo(std::uint32_t mask, std::uint32_t bytesPerPixel, BYTE* loss, BYTE* shift,
                        BYTE* bits);

// Clips rect to bounds in place; the amounts moved per edge go to cut (left, top, right,
// bottom) when it is not null. True when the clipped rectangle is not empty.
bool ClipRectToBounds(LONG* cut, const RECT* bounds, RECT* rect);

// The smallest rectangle holding the corners of a and b; out may be a or b.
void UnionRects(RECT* out, const RECT* a, const RECT* b);

// Copy mode of the layer composite: copies the source rows (and the source plane when both
// source and destination planes exist) into the destination.
void CopyLayerRect(const LayerBlendParams* params);

// The empty entry of the mode tables.
template <typename... Args>
void BlendNop(Args...) {}

// Channel tops (shift + bits) of the three masks of a 16-bit layout.
struct ChannelTops {
    BYTE r;
    BYTE g;
    BYTE b;
};
ChannelTops GetChannelTops(std::uint32_t maskR, std::uint32_t maskG, std::uint32_t maskB);

}  // namespace compositing
