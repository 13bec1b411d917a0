/*
 * Holds stateless helpers for compositing: mode names, channel mask geometry, rectangle clipping
 * and joining, and the plain layer copy. Mask decoding is layered: GetChannelTops calls ChannelTop
 * for each mask, which takes shift and bits from GetChannelMaskInfo. The rectangle helpers work on
 * edges and treat right and bottom as exclusive when testing for emptiness.
 */
#include "compositing/blend_helpers.h"

#include <cstring>

namespace compositing {

namespace {

// A name's position is its mode index, so reordering renames modes. A list shorter than the count
// would leave null entries that GetBlendModeName returns.
constexpr const char* kBlendModeNames[kBlendModeNameCount] = {
    "Normal",     "Add",       "Multiply",  "Screen",    "SignedAdd",  "Copy",        "dissolve",
    "Subtract",   "Overlay",   "HardLight", "SoftLight", "VividLight", "LinearLight", "PinLight",
    "ColorDodge", "ColorBurn", "Darken",    "Lighten",   "Difference", "Exclusion",
};

// Scans the low 16 bits only. Mask 0x07E0 has shift 5 and 6 bits, so its top is 11.
BYTE ChannelTop(std::uint32_t mask) {
    BYTE shift = 0;
    BYTE bits = 0;
    GetChannelMaskInfo(mask, 2, nullptr, &shift, &bits);
    return static_cast<BYTE>(shift + bits);
}

}  // namespace

const char* GetBlendModeName(std::uint32_t index) {
    return index < kBlendModeNameCount ? kBlendModeNames[index] : "unknown";
}

void GetChannelMaskInfo(std::uint32_t mask, std::uint32_t bytesPerPixel, BYTE* loss, BYTE* shift,
                        BYTE* bits) {
    const std::uint32_t n = 8 * bytesPerPixel;
    std::uint32_t hi = 0;
    // Bit 0 is not tested because hi already starts there; the scan for lo likewise leaves out bit
    // n - 1, its starting value. The bound of 32 keeps the shift defined.
    for (std::uint32_t bit = n - 1; bit >= 1 && bit < 32; --bit) {
        if (mask & (1u << bit)) {
            hi = bit;
            break;
        }
    }
    std::uint32_t lo = n - 1;
    for (std::uint32_t bit = 0; bit + 1 < n && bit < 32; ++bit) {
        if (mask & (1u << bit)) {
            lo = bit;
            break;
        }
    }
    // An empty mask leaves hi 0 and lo n - 1, so the unsigned count wraps to a huge value and
    // skips the branch below. Gaps inside a mask count as part of its span.
    const std::uint32_t count = hi - lo + 1;
    BYTE outLoss = 0;
    BYTE outShift = 0;
    if (count <= 8) {
        outLoss = static_cast<BYTE>(8 - count);
        outShift = static_cast<BYTE>(lo);
    }
    if (loss) *loss = outLoss;
    if (shift) *shift = outShift;
    if (bits) *bits = static_cast<BYTE>(count);
}

ChannelTops GetChannelTops(std::uint32_t maskR, std::uint32_t maskG, std::uint32_t maskB) {
    return {ChannelTop(maskR), ChannelTop(maskG), ChannelTop(maskB)};
}

// Cuts are signed amounts to add: left and top are zero or positive, right and bottom zero or
// negative. A rect from 110 to 120 against bounds 0 to 100 gets right cut -20 and ends with width
// -10, so the result is false although rect has been changed.
bool ClipRectToBounds(LONG* cut, const RECT* bounds, RECT* rect) {
    const LONG cutLeft = rect->left < bounds->left ? bounds->left - rect->left : 0;
    const LONG cutTop = rect->top < bounds->top ? bounds->top - rect->top : 0;
    const LONG cutRight = rect->right > bounds->right ? bounds->right - rect->right : 0;
    const LONG cutBottom = rect->bottom > bounds->bottom ? bounds->bottom - rect->bottom : 0;
    if (cut) {
        cut[0] = cutLeft;
        cut[1] = cutTop;
        cut[2] = cutRight;
        cut[3] = cutBottom;
    }
    rect->left += cutLeft;
    rect->top += cutTop;
    rect->right += cutRight;
    rect->bottom += cutBottom;
    return rect->right - rect->left >= 1 && rect->bottom - rect->top >= 1;
}

void UnionRects(RECT* out, const RECT* a, const RECT* b) {
    // Each edge is read just before it is written, so out may be a or b.
    out->left = a->left < b->left ? a->left : b->left;
    out->right = a->right > b->right ? a->right : b->right;
    out->top = a->top < b->top ? a->top : b->top;
    out->bottom = a->bottom > b->bottom ? a->bottom : b->bottom;
}

// Mode, opacity and backdrop play no part. Rows go through memcpy, so source and destination rows
// must not overlap.
void CopyLayerRect(const LayerBlendParams* p) {
    if (p->width <= 0) return;  // a negative width would turn into a huge row length
    const std::size_t rowBytes = static_cast<std::size_t>(p->width) * p->bpp;
    for (std::int32_t y = 0; y < p->height; ++y) {
        std::memcpy(p->dst + static_cast<std::ptrdiff_t>(y) * p->dstPitch,
                    p->src + static_cast<std::ptrdiff_t>(y) * p->srcPitch, rowBytes);
    }
    if (p->srcAlpha && p->dstAlpha) {
        for (std::int32_t y = 0; y < p->height; ++y) {
            std::memcpy(p->dstAlpha + static_cast<std::ptrdiff_t>(y) * p->dstAlphaPitch,
                        p->srcAlpha + static_cast<std::ptrdiff_t>(y) * p->srcAlphaPitch,
                        static_cast<std::size_t>(p->width));
        }
    }
}

}  // namespace compositing
