// The rasteriser's arithmetic on one pixel: fixed-point steps, texel addressing and sampling,
// the fixed-function stages, the alpha test and blending. Inline: the per-pixel loops of every
// drawing path are built on these.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/d3d9/pixel_formats.h"
#include "platform/d3d9/raster/rasterizer.h"

namespace platform::d3d9::raster {

// Does integer arithmetic on single pixels, holding a colour as 32 bits with blue in the low byte
// and alpha in the high one. Texture positions in 1/256 texel become texel indices, folded by the
// address mode before memory is read. The samples and the diffuse colour then pass through up to
// two stages, and the result is merged with the destination under the blend and write mask. The
// alpha test stands apart: the caller makes it between the stages and the blend. Only a Dda
// carries state from pixel to pixel, so it needs Init before At.
inline constexpr std::int64_t kSub = 256;  // subpixel steps of a snapped position

inline std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {  // b > 0
    std::int64_t q = a / b;
    // Integer division truncates toward zero, so a negative dividend with a remainder is moved one
    // down: -1 / 256 gives q = 0 and returns -1.
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
inline std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
    // Rounds up by flooring the negated value, so b must be positive here too: 257 over 256 is
    // -FloorDiv(-257, 256) = 2.
    return -FloorDiv(-a, b);
}

inline std::uint32_t Ch(std::uint32_t c, int i) {
    return (c >> (8 * i)) & 255;
}
inline std::uint32_t Pack(const std::uint32_t v[4]) {
    // Nothing is masked, so a value above 255 would spill into the next channel; callers clamp
    // first.
    return v[0] | (v[1] << 8) | (v[2] << 16) | (v[3] << 24);
}

// (a * w + b * (255 - w)) / 255, rounded.
inline std::uint32_t Lerp255(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    // Adding 127 rounds to nearest. The ends are exact: w = 255 returns a and w = 0 returns b.
    return (a * w + b * (255 - w) + 127) / 255;
}

// A value that varies linearly over the target: a is its change per column, b per row, c its value
// at the origin. A default Plane is zero everywhere.
struct Plane {
    double a = 0, b = 0, c = 0;
    double At(double x, double y) const { return a * x + b * y + c; }
};

// A value stepped along a row in 16.16 fixed point of its unit. Every row starts from the
// value at the triangle's anchor column, so all rows of a triangle (and every drawing path)
// step through the same values.
// floor(x + 0.5), inline (no library call) for |x| < 2^62.
inline std::int64_t RoundHalfUp(double x) {
    double f = x + 0.5;
    auto i = static_cast<std::int64_t>(f);
    // The cast truncates toward zero, which lands one too high for negative fractions: x = -1.75
    // gives f = -1.25 and i = -1, corrected to -2.
    return i - (f < static_cast<double>(i) ? 1 : 0);
}

struct Dda {
    std::int64_t v = 0, step = 0;
    void Init(const Plane& p, double scale, std::int64_t anchor, std::int64_t y,
              std::int64_t start) {
        step = RoundHalfUp(p.a * scale * 65536.0);
        // The plane is evaluated at the anchor and the rest is covered in whole steps, so a
        // pixel's value does not depend on where clipping starts the row: start 10 with k = 0
        // equals start 4 with k = 6. Evaluating at start instead would round differently.
        v = RoundHalfUp(p.At(static_cast<double>(anchor), static_cast<double>(y)) * scale *
                        65536.0) +
            (start - anchor) * step;
    }
    // 32768 is one half in 16.16, so the shift rounds to nearest: 98304 (1.5) gives 2 and -98304
    // gives -1. k counts pixels from the start given to Init.
    std::int64_t At(std::int64_t k) const { return (v + k * step + 32768) >> 16; }
};

// One mip level as the sampler reads it.
struct Level {  // plain data: a triangle fills only the levels it uses
    // Borrowed memory: Level neither copies nor frees it, so it must outlive the sampling.
    const std::uint8_t* bits;
    INT pitch;
    int width, height;
    D3DFORMAT format;
    UINT bpp;
    std::uint32_t Texel(int x, int y) const {
        // There is no bounds check, so x and y must already have been through Address. Widening
        // before the multiplication keeps large offsets out of int range trouble.
        return DecodePixel(format, bits + static_cast<std::ptrdiff_t>(y) * pitch +
                                       static_cast<std::ptrdiff_t>(x) * bpp);
    }
};

inline int Address(std::int64_t i, int size, DWORD mode) {
    switch (mode) {
        case D3DTADDRESS_WRAP:
            // For a power of two the mask also wraps negative indices: -1 & 7 is 7.
            if ((size & (size - 1)) == 0) return static_cast<int>(i & (size - 1));
            // The remainder takes the sign of i, hence the added size: i = -1 with size 6 gives 5.
            return static_cast<int>(((i % size) + size) % size);
        case D3DTADDRESS_MIRROR: {
            std::int64_t period = 2 * static_cast<std::int64_t>(size);
            std::int64_t m = ((i % period) + period) % period;
            // The second half of the period runs backwards and the edge texel appears twice: with
            // size 4, i = 3 and 4 both give 3, 5 gives 2, and -1 gives 0.
            return static_cast<int>(m < size ? m : period - 1 - m);
        }
        // Every mode other than wrap and mirror clamps to the edge texel, border addressing
        // included.
        default:
            return static_cast<int>(std::clamp<std::int64_t>(i, 0, size - 1));
    }
}

// Samples a level at a position in 1/256 texel (the sample point, not the texel corner).
inline std::uint32_t SampleAt(const Level& l, std::int64_t ufix, std::int64_t vfix, bool linear,
                              DWORD addrU, DWORD addrV) {
    if (!linear) {
        return l.Texel(Address(ufix >> 8, l.width, addrU), Address(vfix >> 8, l.height, addrV));
    }
    // Texel centres lie at half texels, so 128 is taken off to measure from a centre. ufix = 384
    // gives x0 = 1, fx = 0, texel 1 alone; ufix = 0 gives x0 = -1, fx = 128, halfway between
    // texels -1 and 0.
    std::int64_t u = ufix - 128, v = vfix - 128;
    std::int64_t x0 = u >> 8, y0 = v >> 8;
    auto fx = static_cast<std::uint32_t>(u & 255), fy = static_cast<std::uint32_t>(v & 255);
    // Each neighbour is folded separately, so past the last column wrapping pairs it with column 0
    // and clamping pairs it with itself.
    int xa = Address(x0, l.width, addrU), xb = Address(x0 + 1, l.width, addrU);
    int ya = Address(y0, l.height, addrV), yb = Address(y0 + 1, l.height, addrV);
    return BilinearTexel(l.Texel(xa, ya), l.Texel(xb, ya), l.Texel(xa, yb), l.Texel(xb, yb), fx,
                         fy);
}

inline bool AlphaPasses(DWORD func, std::uint32_t a, std::uint32_t ref) {
    switch (func) {
        case D3DCMP_NEVER:
            return false;
        case D3DCMP_LESS:
            return a < ref;
        case D3DCMP_EQUAL:
            return a == ref;
        case D3DCMP_LESSEQUAL:
            return a <= ref;
        case D3DCMP_GREATER:
            return a > ref;
        case D3DCMP_NOTEQUAL:
            return a != ref;
        case D3DCMP_GREATEREQUAL:
            return a >= ref;
        // Any value not listed passes, which covers D3DCMP_ALWAYS.
        default:
            return true;
    }
}

// Blend factor of one channel (i: 0 blue .. 3 alpha).
inline std::uint32_t Factor(DWORD f, std::uint32_t s, std::uint32_t d, int i, bool isSource) {
    std::uint32_t sa = Ch(s, 3), da = Ch(d, 3);
    switch (f) {
        case D3DBLEND_ZERO:
            return 0;
        case D3DBLEND_ONE:
            return 255;
        case D3DBLEND_SRCCOLOR:
            return Ch(s, i);
        case D3DBLEND_INVSRCCOLOR:
            return 255 - Ch(s, i);
        case D3DBLEND_SRCALPHA:
            return sa;
        case D3DBLEND_INVSRCALPHA:
            return 255 - sa;
        case D3DBLEND_DESTALPHA:
            return da;
        case D3DBLEND_INVDESTALPHA:
            return 255 - da;
        case D3DBLEND_DESTCOLOR:
            return Ch(d, i);
        case D3DBLEND_INVDESTCOLOR:
            return 255 - Ch(d, i);
        case D3DBLEND_SRCALPHASAT:
            // Colour is limited by the room left in destination alpha: sa = 200 and da = 100 give
            // 155. Alpha itself keeps full weight.
            return i == 3 ? 255 : std::min(sa, 255 - da);
        case D3DBLEND_BOTHSRCALPHA:
            return isSource ? sa : 255 - sa;
        case D3DBLEND_BOTHINVSRCALPHA:
            return isSource ? 255 - sa : sa;
        default:
            return 255;
    }
}

inline std::uint32_t BlendGeneral(const DrawSetup& s, std::uint32_t src, std::uint32_t dst) {
    DWORD sf = s.srcBlend, df = s.dstBlend;
    // These two modes set both factors from the source setting, so the destination setting is
    // ignored; isSource then tells Factor which side it serves.
    if (sf == D3DBLEND_BOTHSRCALPHA || sf == D3DBLEND_BOTHINVSRCALPHA) df = sf;
    std::uint32_t out[4];
    for (int i = 0; i < 4; ++i) {
        std::uint32_t sc = Ch(src, i), dc = Ch(dst, i);
        std::uint32_t S = Mul255(sc, Factor(sf, src, dst, i, true));
        std::uint32_t D = Mul255(dc, Factor(df, src, dst, i, false));
        std::uint32_t v;
        switch (s.blendOp) {
            case D3DBLENDOP_SUBTRACT:
                // The values are unsigned, so the comparison stops a negative difference from
                // wrapping to a huge number.
                v = S > D ? S - D : 0;
                break;
            case D3DBLENDOP_REVSUBTRACT:
                v = D > S ? D - S : 0;
                break;
            case D3DBLENDOP_MIN:
                // Minimum and maximum compare the plain channels; the blend factors have no
                // effect.
                v = std::min(sc, dc);
                break;
            case D3DBLENDOP_MAX:
                v = std::max(sc, dc);
                break;
            default:
                v = std::min(255u, S + D);
                break;
        }
        out[i] = v;
    }
    return Pack(out);
}

// ---- Fixed-function stages ----

inline std::uint32_t StageArg(DWORD arg, std::uint32_t diffuse, std::uint32_t current,
                              std::uint32_t texel, std::uint32_t tfactor) {
    std::uint32_t v;
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE:
            v = diffuse;
            break;
        case D3DTA_CURRENT:
            v = current;
            break;
        case D3DTA_TEXTURE:
            v = texel;
            break;
        case D3DTA_TFACTOR:
            v = tfactor;
            break;
        default:
            v = 0;
            break;  // specular, temp and constant registers are black
    }
    // Inverting the bits turns each channel c into 255 - c.
    if (arg & D3DTA_COMPLEMENT) v = ~v;
    if (arg & D3DTA_ALPHAREPLICATE) {
        // Alpha is spread over the four channels so that a colour operation can use it: 0x80402010
        // becomes 0x80808080.
        std::uint32_t a = v >> 24;
        v = (a << 24) | (a << 16) | (a << 8) | a;
    }
    return v;
}

// Works on one channel, with arguments in 0..255. The four alphas serve only as weights for the
// blend operations, where a1 gets the weight and a2 the remainder.
inline std::uint32_t StageOp(DWORD op, std::uint32_t a1, std::uint32_t a2, std::uint32_t diffuseA,
                             std::uint32_t textureA, std::uint32_t currentA,
                             std::uint32_t factorA) {
    switch (op) {
        case D3DTOP_SELECTARG1:
            return a1;
        case D3DTOP_SELECTARG2:
            return a2;
        case D3DTOP_MODULATE:
            return Mul255(a1, a2);
        case D3DTOP_MODULATE2X:
            return std::min(255u, 2 * Mul255(a1, a2));
        case D3DTOP_MODULATE4X:
            return std::min(255u, 4 * Mul255(a1, a2));
        case D3DTOP_ADD:
            return std::min(255u, a1 + a2);
        case D3DTOP_ADDSIGNED: {
            // Signed arithmetic is needed because the bias can take the sum below zero: 50 + 50 -
            // 128 is -28, clamped to 0.
            int v = static_cast<int>(a1 + a2) - 128;
            return static_cast<std::uint32_t>(std::clamp(v, 0, 255));
        }
        case D3DTOP_ADDSIGNED2X: {
            // Doubling comes before the clamp: 100 and 100 give 2 * 72 = 144.
            int v = 2 * (static_cast<int>(a1 + a2) - 128);
            return static_cast<std::uint32_t>(std::clamp(v, 0, 255));
        }
        case D3DTOP_SUBTRACT:
            return a1 > a2 ? a1 - a2 : 0;
        case D3DTOP_ADDSMOOTH:
            return std::min(255u, a1 + a2 - Mul255(a1, a2));
        case D3DTOP_BLENDDIFFUSEALPHA:
            return Lerp255(a1, a2, diffuseA);
        case D3DTOP_BLENDTEXTUREALPHA:
            return Lerp255(a1, a2, textureA);
        case D3DTOP_BLENDFACTORALPHA:
            return Lerp255(a1, a2, factorA);
        case D3DTOP_BLENDCURRENTALPHA:
            return Lerp255(a1, a2, currentA);
        default:
            return a1;
    }
}

inline bool ArgUsesTexture(DWORD arg) {
    return (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE;
}
inline bool StageUsesTexture(const StageSetup& st) {
    // A disabled colour operation switches off the stage's alpha too, matching the break in
    // RunStages.
    if (st.colorOp == D3DTOP_DISABLE) return false;
    // Arguments count even when the operation ignores them, so SELECTARG1 with a texture in
    // argument 2 still reports true. The answer may cause a needless sample but does not miss a
    // needed one.
    return ArgUsesTexture(st.colorArg1) || ArgUsesTexture(st.colorArg2) ||
           st.colorOp == D3DTOP_BLENDTEXTUREALPHA ||
           (st.alphaOp != D3DTOP_DISABLE &&
            (ArgUsesTexture(st.alphaArg1) || ArgUsesTexture(st.alphaArg2) ||
             st.alphaOp == D3DTOP_BLENDTEXTUREALPHA));
}

// Runs stages 0 and 1 on one pixel. `texel[i]` is stage i's sample.
inline std::uint32_t RunStages(const DrawSetup& s, std::uint32_t diffuse,
                               const std::uint32_t texel[2]) {
    // Starting from diffuse makes D3DTA_CURRENT in stage 0 mean the diffuse colour, which is also
    // the result if stage 0 is disabled.
    std::uint32_t current = diffuse;
    std::uint32_t fa = s.textureFactor >> 24;
    for (int i = 0; i < 2; ++i) {
        const StageSetup& st = s.stages[i];
        // The first disabled stage ends the chain, so stage 1 cannot run without stage 0.
        if (st.colorOp == D3DTOP_DISABLE) break;
        std::uint32_t t = texel[i];
        std::uint32_t c1 = StageArg(st.colorArg1, diffuse, current, t, s.textureFactor);
        std::uint32_t c2 = StageArg(st.colorArg2, diffuse, current, t, s.textureFactor);
        std::uint32_t out[4];
        for (int k = 0; k < 3; ++k)
            out[k] = StageOp(st.colorOp, Ch(c1, k), Ch(c2, k), diffuse >> 24, t >> 24,
                             current >> 24, fa);
        if (st.alphaOp == D3DTOP_DISABLE) {
            // With no alpha operation the incoming alpha passes through unchanged.
            out[3] = current >> 24;
        } else {
            std::uint32_t a1 = StageArg(st.alphaArg1, diffuse, current, t, s.textureFactor) >> 24;
            std::uint32_t a2 = StageArg(st.alphaArg2, diffuse, current, t, s.textureFactor) >> 24;
            out[3] = StageOp(st.alphaOp, a1, a2, diffuse >> 24, t >> 24, current >> 24, fa);
        }
        // Replaced only once the four channels are done, so the alpha arguments still read the
        // previous stage's result.
        current = Pack(out);
    }
    return current;
}

enum class BlendKind { kNone, kNormal, kAdd, kSub, kMulti, kGeneral };

// The final branch multiplies, so kGeneral must not be used here; BlendPixel sends it to
// BlendGeneral. Alpha goes through the same formula as the colours.
template <BlendKind B>
inline std::uint32_t BlendFast(std::uint32_t s, std::uint32_t d) {
    std::uint32_t sa = s >> 24;
    std::uint32_t out = 0;
    for (int i = 0; i < 32; i += 8) {
        std::uint32_t sc = (s >> i) & 255, dc = (d >> i) & 255, v;
        if constexpr (B == BlendKind::kNone) {
            v = sc;
        } else if constexpr (B == BlendKind::kNormal) {
            v = Mul255(sc, sa) + Mul255(dc, 255 - sa);
            // The two products are rounded separately, so the sum is capped to keep it from
            // carrying into the next channel.
            v = v > 255 ? 255 : v;
        } else if constexpr (B == BlendKind::kAdd) {
            v = Mul255(sc, sa) + dc;
            v = v > 255 ? 255 : v;
        } else if constexpr (B == BlendKind::kSub) {
            std::uint32_t S = Mul255(sc, sa);
            v = dc > S ? dc - S : 0;
        } else {
            v = Mul255(sc, dc);
        }
        out |= v << i;
    }
    return out;
}

// One pixel's colour blended over the destination's, with the channels the write mask leaves
// out kept from the destination: the value to store.
inline std::uint32_t BlendPixel(const DrawSetup& s, BlendKind blend, std::uint32_t color,
                                std::uint32_t dst) {
    std::uint32_t out;
    switch (blend) {
        case BlendKind::kNone:
            out = color;
            break;
        case BlendKind::kNormal:
            out = BlendFast<BlendKind::kNormal>(color, dst);
            break;
        case BlendKind::kAdd:
            out = BlendFast<BlendKind::kAdd>(color, dst);
            break;
        case BlendKind::kSub:
            out = BlendFast<BlendKind::kSub>(color, dst);
            break;
        case BlendKind::kMulti:
            out = BlendFast<BlendKind::kMulti>(color, dst);
            break;
        default:
            out = BlendGeneral(s, color, dst);
            break;
    }
    if (s.colorWriteMask != 0xF) {
        std::uint32_t keep = 0;
        // The table maps channel order, blue first, to the mask's bits, where red is 1. A mask of
        // 7 gives keep = 0xFF000000, so the destination's alpha survives.
        static const int bit[4] = {4, 2, 1, 8};  // blue, green, red, alpha
        for (int c = 0; c < 4; ++c)
            if (!(s.colorWriteMask & bit[c])) keep |= 0xFFu << (8 * c);
        out = (out & ~keep) | (dst & keep);
    }
    return out;
}

// Multiplies the four channels, alpha included, giving the same result as BlendFast with kMulti.
inline std::uint32_t Modulate(std::uint32_t t, std::uint32_t k) {
    return Mul255(t & 255, k & 255) | (Mul255((t >> 8) & 255, (k >> 8) & 255) << 8) |
           (Mul255((t >> 16) & 255, (k >> 16) & 255) << 16) | (Mul255(t >> 24, k >> 24) << 24);
}

}  // namespace platform::d3d9::raster
