/*
 * Composites a layer over a backdrop with a weight per pixel: the source alpha byte goes through a
 * lookup map and is scaled by the layer opacity to give a, and w = 256 - a is the backdrop's
 * share. AlphaMapBlend walks the rows and passes channels to ByteResult for byte pixels or to
 * FieldResult for 16-bit words. The source alpha plane must exist, as it is read for every pixel,
 * while the destination plane is not written. The template bodies live here, so other files can
 * link only the instantiations listed at the end.
 */
#include "compositing/alpha_map_blend.h"

#include <cstddef>
#include <type_traits>

#include "compositing/blend_helpers.h"
#include "compositing/blend_ops.h"

namespace compositing {

namespace {

using u32 = std::uint32_t;
using i32 = std::int32_t;

using blend_detail::MulShift8;

// Mixes from the blended value towards the backdrop by w. Normal with s 200, b 100, a 128 gives
// 200 + ((-100 * 128) >> 8) = 150. The last branch takes whatever mode is not named above it, so a
// newly instantiated mode would come out as Screen.
template <BlendMode M>
inline i32 ByteResult(i32 s, i32 b, i32 a, i32 w) {
    if constexpr (M == kBlendNormal) {
        return s + MulShift8(b - s, w);
    } else if constexpr (M == kBlendAdd) {
        const i32 v = b + MulShift8(s, a);
        return v > 255 ? 255 : v;
    } else if constexpr (M == kBlendMultiply) {
        const i32 prod = (b * s) >> 8;
        return prod + MulShift8(b - prod, w);
    } else {
        const i32 scr = 255 - (((255 - b) * (255 - s)) >> 8);
        return scr + MulShift8(b - scr, w);
    }
}

// Works on a channel without moving it down to bit 0; t is shift + bits, so shifting a product of
// two fields by t puts it back in place.
template <BlendMode M>
inline u32 FieldResult(u32 s, u32 b, u32 m, unsigned t, i32 a, i32 w, u32 srcWord) {
    const u32 sf = s & m;
    const u32 bf = b & m;
    if constexpr (M == kBlendNormal) {
        // The whole source word is added, so bits below the field can carry into it. With m
        // 0x07E0, source 0x001F, backdrop 0x07E0 and w 254, 0x7D0 + 0x1F = 0x7EF gives 0x7E0,
        // where the field alone would give 0x7C0.
        return static_cast<u32>(MulShift8(static_cast<i32>(bf) - static_cast<i32>(sf), w) +
                                static_cast<i32>(srcWord)) &
               m;
    } else if constexpr (M == kBlendAdd) {
        const u32 v = bf + (static_cast<u32>(MulShift8(static_cast<i32>(sf), a)) & m);
        return v > m ? m : v;
    } else {
        u32 r;
        if constexpr (M == kBlendMultiply) {
            r = ((bf * sf) >> (t & 31)) & m;
        } else {
            // XOR with m inverts a value inside its field, so this is Multiply on inverted inputs,
            // inverted back.
            r = m ^ ((((bf ^ m) * (sf ^ m)) >> (t & 31)) & m);
        }
        return static_cast<u32>(MulShift8(static_cast<i32>(bf) - static_cast<i32>(r), w) +
                                static_cast<i32>(r)) &
               m;
    }
}

}  // namespace

// KQ_ROW(n) yields n to n + 7, and 32 rows starting at multiples of eight fill the table. The
// extern declaration in the header gives this const array external linkage.
const BYTE kIdentityAlphaMap[256] = {
#define KQ_ROW(n) n, n + 1, n + 2, n + 3, n + 4, n + 5, n + 6, n + 7
    KQ_ROW(0),   KQ_ROW(8),   KQ_ROW(16),  KQ_ROW(24),  KQ_ROW(32),  KQ_ROW(40),  KQ_ROW(48),
    KQ_ROW(56),  KQ_ROW(64),  KQ_ROW(72),  KQ_ROW(80),  KQ_ROW(88),  KQ_ROW(96),  KQ_ROW(104),
    KQ_ROW(112), KQ_ROW(120), KQ_ROW(128), KQ_ROW(136), KQ_ROW(144), KQ_ROW(152), KQ_ROW(160),
    KQ_ROW(168), KQ_ROW(176), KQ_ROW(184), KQ_ROW(192), KQ_ROW(200), KQ_ROW(208), KQ_ROW(216),
    KQ_ROW(224), KQ_ROW(232), KQ_ROW(240), KQ_ROW(248),
#undef KQ_ROW
};

template <BlendMode M, typename Layout>
void AlphaMapBlend(const LayerBlendParams* p, const BYTE* alphaMap) {
    if (p->width < 1 || p->height < 1) return;
    constexpr bool k16 = std::is_same_v<Layout, Masked16>;
    const std::ptrdiff_t step = k16 ? 2 : p->bpp;
    ChannelTops tops{};
    // Normal and Add ignore t, so their tops stay zero.
    if constexpr (k16 && (M == kBlendMultiply || M == kBlendScreen)) {
        tops = GetChannelTops(p->maskR, p->maskG, p->maskB);
    }
    // Normal reads the low 16 bits of the masks; the other modes use the whole fields.
    const u32 mR = M == kBlendNormal ? (p->maskR & 0xFFFF) : p->maskR;
    const u32 mG = M == kBlendNormal ? (p->maskG & 0xFFFF) : p->maskG;
    const u32 mB = M == kBlendNormal ? (p->maskB & 0xFFFF) : p->maskB;
    for (std::int32_t y = 0; y < p->height; ++y) {
        const BYTE* s = p->src + static_cast<std::ptrdiff_t>(y) * p->srcPitch;
        const BYTE* b = p->back + static_cast<std::ptrdiff_t>(y) * p->backPitch;
        BYTE* d = p->dst + static_cast<std::ptrdiff_t>(y) * p->dstPitch;
        const BYTE* plane = p->srcAlpha + static_cast<std::ptrdiff_t>(y) * p->srcAlphaPitch;
        for (std::int32_t x = 0; x < p->width; ++x, s += step, b += step, d += step, ++plane) {
            // With a mapped value of 255, opacity 256 gives a = 255 and opacity 128 gives 127, so
            // w does not drop below 1 for opacities up to 256.
            const i32 a = static_cast<i32>(
                (static_cast<u32>(alphaMap[*plane]) * static_cast<u32>(p->opacity)) >> 8);
            const i32 w = 256 - a;
            if constexpr (k16) {
                const u32 sw = static_cast<u32>(s[0] | (s[1] << 8));
                const u32 bw = static_cast<u32>(b[0] | (b[1] << 8));
                u32 out;
                // w is 1 at the highest alpha, and mixing there would turn source 255 over
                // backdrop 0 into 254; the copy keeps it exact. Both copies also keep the bits
                // outside the masks, which the field path clears.
                if (M == kBlendNormal && w < 2) {
                    out = sw;
                } else if (M == kBlendNormal && w == 256) {
                    out = bw;
                } else {
                    out = FieldResult<M>(sw, bw, mR, tops.r, a, w, sw) |
                          FieldResult<M>(sw, bw, mG, tops.g, a, w, sw) |
                          FieldResult<M>(sw, bw, mB, tops.b, a, w, sw);
                }
                d[0] = static_cast<BYTE>(out);
                d[1] = static_cast<BYTE>(out >> 8);
            } else {
                i32 out[3];
                for (int i = 0; i < 3; ++i) {
                    if (M == kBlendNormal && w < 2) {
                        out[i] = s[i];
                    } else if (M == kBlendNormal && w == 256) {
                        out[i] = b[i];
                    } else {
                        out[i] = ByteResult<M>(s[i], b[i], a, w);
                    }
                }
                // Stored after all three channels are computed, so dst may be back; byte 3 of a
                // 4-byte pixel is left alone.
                for (int i = 0; i < 3; ++i) d[i] = static_cast<BYTE>(out[i]);
            }
        }
    }
}

template void AlphaMapBlend<kBlendNormal, Masked16>(const LayerBlendParams*, const BYTE*);
template void AlphaMapBlend<kBlendNormal, Bytes24>(const LayerBlendParams*, const BYTE*);
template void AlphaMapBlend<kBlendAdd, Masked16>(const LayerBlendParams*, const BYTE*);
template void AlphaMapBlend<kBlendAdd, Bytes24>(const LayerBlendParams*, const BYTE*);
template void AlphaMapBlend<kBlendMultiply, Masked16>(const LayerBlendParams*, const BYTE*);
template void AlphaMapBlend<kBlendMultiply, Bytes24>(const LayerBlendParams*, const BYTE*);
template void AlphaMapBlend<kBlendScreen, Masked16>(const LayerBlendParams*, const BYTE*);
template void AlphaMapBlend<kBlendScreen, Bytes24>(const LayerBlendParams*, const BYTE*);

}  // namespace compositing
