// The projective row loop in SSE2 form, for processors without AVX2: four pixels a step, the
// doubles in two halves of two, texture addresses worked out per pixel. Only whole groups of four
// are drawn; the caller finishes the row.
#include <cstring>

#include "platform/d3d9/raster/projective_row.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::d3d9 {

#if defined(__SSE2__)
namespace {

// Four doubles as two halves: pixels 0-1 and 2-3.
struct D4 {
    __m128d lo, hi;
};

inline D4 Splat(double v) {
    return {_mm_set1_pd(v), _mm_set1_pd(v)};
}
inline D4 Add(D4 a, D4 b) {
    return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)};
}
inline D4 Mul(D4 a, D4 b) {
    return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)};
}
inline D4 Div(D4 a, D4 b) {
    return {_mm_div_pd(a.lo, b.lo), _mm_div_pd(a.hi, b.hi)};
}
// Evaluates start + step * k afresh for each pixel instead of adding step repeatedly, so rounding
// errors do not build up along the row and a pixel's value does not depend on where the loop
// began.
inline D4 PlaneAt(double start, double step, D4 k) {
    return Add(Splat(start), Mul(Splat(step), k));
}
inline D4 Min(D4 a, double b) {
    return {_mm_min_pd(a.lo, _mm_set1_pd(b)), _mm_min_pd(a.hi, _mm_set1_pd(b))};
}
// The variable comes first and the bound second on purpose: the SSE2 min and max return their
// second operand when either one is NaN, so a NaN lane turns into the bound. Channel and the fog
// weight rely on this, and swapping the operands would let NaN through.
inline D4 Max(D4 a, double b) {
    return {_mm_max_pd(a.lo, _mm_set1_pd(b)), _mm_max_pd(a.hi, _mm_set1_pd(b))};
}

// Four int32 lanes from whole-number-or-not doubles truncated (in range only).
inline __m128i Truncate(D4 v) {
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(v.lo), _mm_cvttpd_epi32(v.hi));
}
// Lanes where the compare holds, as four 32-bit masks.
inline __m128i Mask(__m128d lo, __m128d hi) {
    return _mm_castps_si128(
        _mm_shuffle_ps(_mm_castpd_ps(lo), _mm_castpd_ps(hi), _MM_SHUFFLE(2, 0, 2, 0)));
}
// floor(x + 0.5) as int32, for lanes whose x + 0.5 lies within the int32 range.
inline __m128i RoundHalfUp(D4 x) {
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d flo = _mm_add_pd(x.lo, half), fhi = _mm_add_pd(x.hi, half);
    const __m128i t = Truncate({flo, fhi});
    // Truncation went up for negative fractions: one less there.
    const __m128d tlo = _mm_cvtepi32_pd(t), thi = _mm_cvtepi32_pd(_mm_unpackhi_epi64(t, t));
    return _mm_add_epi32(t, Mask(_mm_cmplt_pd(flo, tlo), _mm_cmplt_pd(fhi, thi)));
}
// Both ends are inclusive. A NaN lane fails both compares and so counts as out of range.
inline __m128i InRange(D4 v, double lo, double hi) {
    const __m128d l = _mm_set1_pd(lo), h = _mm_set1_pd(hi);
    return Mask(_mm_and_pd(_mm_cmpge_pd(v.lo, l), _mm_cmple_pd(v.lo, h)),
                _mm_and_pd(_mm_cmpge_pd(v.hi, l), _mm_cmple_pd(v.hi, h)));
}
// Works bit by bit, so the mask may be per pixel, per 16-bit lane or per byte; callers use all of
// these.
inline __m128i Select(__m128i mask, __m128i a, __m128i b) {  // mask ? a : b
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
inline bool None(__m128i mask) {
    return _mm_movemask_epi8(mask) == 0;
}

// Depth quantised as the per-pixel loop does (see the AVX2 form).
inline __m128i Quantise(D4 z, double max) {
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
    const __m128i q = RoundHalfUp(Mul(z, Splat(max)));
    const __m128i top = _mm_set1_epi32(static_cast<int>(max));
    const __m128i atTop = Mask(_mm_cmpge_pd(z.lo, one), _mm_cmpge_pd(z.hi, one));
    const __m128i above = Mask(_mm_cmpgt_pd(z.lo, zero), _mm_cmpgt_pd(z.hi, zero));
    return _mm_and_si128(Select(atTop, top, q), above);
}

// Compares the new depth with the stored one as integers. The signed compares are valid because
// Quantise yields no negative values. SSE2 has only "greater" and "equal" here, so "less or
// equal", "not equal" and "greater or equal" are made by inverting the opposite test. An unlisted
// function passes every pixel.
inline __m128i DepthPass(std::uint32_t func, __m128i z, __m128i stored) {
    const __m128i all = _mm_set1_epi32(-1);
    switch (func) {
        case 1:
            return _mm_setzero_si128();
        case 2:
            return _mm_cmpgt_epi32(stored, z);
        case 3:
            return _mm_cmpeq_epi32(z, stored);
        case 4:
            return _mm_xor_si128(_mm_cmpgt_epi32(z, stored), all);
        case 5:
            return _mm_cmpgt_epi32(z, stored);
        case 6:
            return _mm_xor_si128(_mm_cmpeq_epi32(z, stored), all);
        case 7:
            return _mm_xor_si128(_mm_cmpgt_epi32(stored, z), all);
        default:
            return all;
    }
}

// An 8-bit channel value: floor(x + 0.5) clamped to 0..255, and 0 where the per-pixel loop's
// conversion to a 64-bit integer fails (NaN, 2^63 and beyond).
inline __m128i Channel(D4 x) {
    const __m128d half = _mm_set1_pd(0.5), limit = _mm_set1_pd(9223372036854775808.0);
    const __m128i valid = Mask(_mm_cmplt_pd(_mm_add_pd(x.lo, half), limit),
                               _mm_cmplt_pd(_mm_add_pd(x.hi, half), limit));
    // Clamped first (NaN to -1) so that the rounding stays in range; the clamp after is exact.
    const __m128i v = RoundHalfUp(Min(Max(x, -1.0), 256.0));
    const __m128i clamped = _mm_and_si128(v, _mm_cmpgt_epi32(v, _mm_setzero_si128()));
    const __m128i top = _mm_set1_epi32(255);
    return _mm_and_si128(Select(_mm_cmpgt_epi32(clamped, top), top, clamped), valid);
}

// Computes x * y / 255 rounded to nearest, without a division; both inputs must lie in 0..255. The
// largest sum, 65025 + 128, still fits an unsigned 16-bit lane, which is why the high multiply is
// the unsigned one. For 100 * 100: 10128 * 257 >> 16 = 39.
inline __m128i Mul255x8(__m128i x, __m128i y) {
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, y), _mm_set1_epi16(128));
    return _mm_mulhi_epu16(t, _mm_set1_epi16(257));
}
// Copies the fourth 16-bit lane of each pixel, its alpha, over all four lanes of that pixel.
inline __m128i AlphaLanes(__m128i v) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
}
inline __m128i KeepAlpha(__m128i colour, __m128i from) {
    const __m128i alpha = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
    return Select(alpha, from, colour);
}

// Combines source and destination in 16-bit lanes, alpha included. Form 2 can reach 510 and
// depends on the saturating pack in Shade to bring it to 255; form 3 stops at 0 by its own
// saturating subtract. In form 1, s = 200, alpha = 128 and d = 100 give 100 + 50 = 150.
template <int B>
inline __m128i BlendLanes(__m128i s, __m128i d) {
    const __m128i full = _mm_set1_epi16(255);
    if constexpr (B == 0) {
        return s;
    } else if constexpr (B == 1) {
        __m128i a = AlphaLanes(s);
        return _mm_add_epi16(Mul255x8(s, a), Mul255x8(d, _mm_sub_epi16(full, a)));
    } else if constexpr (B == 2) {
        return _mm_add_epi16(Mul255x8(s, AlphaLanes(s)), d);
    } else if constexpr (B == 3) {
        return _mm_subs_epu16(d, Mul255x8(s, AlphaLanes(s)));
    } else {
        return Mul255x8(s, d);
    }
}

// Brings a texel index into 0..size-1. Wrapping by mask requires size to be a power of two: with
// size 64, -1 becomes 63. Without wrap, the index sticks to the nearest edge.
inline int Fold(int i, int size, bool wrap) {
    if (wrap) return i & (size - 1);
    return i < 0 ? 0 : i >= size ? size - 1 : i;
}

inline std::uint32_t Load(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// (a (256 - w) + b w + 128) >> 8 per channel of one texel pair, as the bilinear read rounds.
inline __m128i Weigh(__m128i a, __m128i b, __m128i w) {
    const __m128i inv = _mm_sub_epi16(_mm_set1_epi16(256), w);
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, inv), _mm_mullo_epi16(b, w)),
                      _mm_set1_epi16(128)),
        8);
}

// The texels of one stage for four pixels; false when a pixel to be drawn lies outside the range
// the int32 steps allow.
inline bool Sample(const ProjectiveTexture& t, D4 kd, D4 inv, __m128i pass, __m128i* out) {
    constexpr double kLimit = 1073741824.0;
    D4 u = Splat(0.0), v = Splat(0.0);
    if (t.haveCoords) {
        u = Mul(PlaneAt(t.u0, t.uStep, kd), inv);
        v = Mul(PlaneAt(t.v0, t.vStep, kd), inv);
    }
    const D4 us = Mul(u, Splat(t.uScale)), vs = Mul(v, Splat(t.vScale));
    const __m128i inRange =
        _mm_and_si128(InRange(us, -kLimit, kLimit), InRange(vs, -kLimit, kLimit));
    // Only pixels still to be drawn can fail the group; a lane already rejected by depth may hold
    // any coordinate. On failure *out is left unwritten.
    if (!None(_mm_andnot_si128(inRange, pass))) return false;
    alignas(16) std::int32_t uf[4], vf[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(uf), RoundHalfUp(us));
    _mm_store_si128(reinterpret_cast<__m128i*>(vf), RoundHalfUp(vs));
    alignas(16) std::uint32_t texel[4];
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
        if (!t.linear) {
            const int x = Fold(uf[i] >> 8, t.width, t.wrapU),
                      y = Fold(vf[i] >> 8, t.height, t.wrapV);
            texel[i] =
                Load(t.texels + static_cast<std::ptrdiff_t>(y) * t.pitch + x * 4) | t.texelOr;
            continue;
        }
        // Coordinates carry eight fraction bits, so 128 is half a texel and moves the sample point
        // onto texel centres. A value of 384 becomes 256: texel 1 with weight 0. A value of 100
        // becomes -28: the shift floors it to texel -1 and the low bits give weight 228 towards
        // texel 0.
        const int uu = uf[i] - 128, vv = vf[i] - 128;
        const int x0 = uu >> 8, y0 = vv >> 8;
        const int xa = Fold(x0, t.width, t.wrapU) * 4, xb = Fold(x0 + 1, t.width, t.wrapU) * 4;
        const std::uint8_t* ra =
            t.texels + static_cast<std::ptrdiff_t>(Fold(y0, t.height, t.wrapV)) * t.pitch;
        const std::uint8_t* rb =
            t.texels + static_cast<std::ptrdiff_t>(Fold(y0 + 1, t.height, t.wrapV)) * t.pitch;
        // Left and right texels side by side: down the columns first, then across.
        const __m128i top = _mm_unpacklo_epi8(
            _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(Load(ra + xa) | t.texelOr)),
                               _mm_cvtsi32_si128(static_cast<int>(Load(ra + xb) | t.texelOr))),
            zero);
        const __m128i bottom = _mm_unpacklo_epi8(
            _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(Load(rb + xa) | t.texelOr)),
                               _mm_cvtsi32_si128(static_cast<int>(Load(rb + xb) | t.texelOr))),
            zero);
        const __m128i down = Weigh(top, bottom, _mm_set1_epi16(static_cast<short>(vv & 255)));
        // Shifting by eight bytes moves the right-hand column into the low four lanes, which are
        // the only ones kept afterwards. Each pass rounds, so swapping the two directions could
        // change results.
        const __m128i across =
            Weigh(down, _mm_srli_si128(down, 8), _mm_set1_epi16(static_cast<short>(uu & 255)));
        texel[i] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(across, zero)));
    }
    *out = _mm_load_si128(reinterpret_cast<const __m128i*>(texel));
    return true;
}

// A per-pixel value in the four 16-bit lanes of its pixel, for the low (pixels 0, 1) and high
// (2, 3) halves of unpacked pixels.
inline void Spread(__m128i w, __m128i* lo, __m128i* hi) {
    w = _mm_or_si128(w, _mm_slli_epi32(w, 16));
    *lo = _mm_unpacklo_epi32(w, w);
    *hi = _mm_unpackhi_epi32(w, w);
}

// Combines the second texel with the colour so far; an unlisted op is a plain product. Ops 5 and 6
// scale after the product has been rounded and then cap at 255: 200 * 200 gives 157, doubled 314,
// stored 255. Alpha stays that of current, so this stage does not affect the alpha test.
inline __m128i StageOne(std::uint32_t op, __m128i texel, __m128i current) {
    const __m128i full = _mm_set1_epi16(255);
    __m128i out;
    switch (op) {
        case 2:
            out = texel;
            break;
        case 3:
            out = current;
            break;
        case 5:
            out = _mm_min_epi16(_mm_slli_epi16(Mul255x8(texel, current), 1), full);
            break;
        case 6:
            out = _mm_min_epi16(_mm_slli_epi16(Mul255x8(texel, current), 2), full);
            break;
        case 7:
            out = _mm_min_epi16(_mm_add_epi16(texel, current), full);
            break;
        default:
            out = Mul255x8(texel, current);
            break;
    }
    return KeepAlpha(out, current);
}

// Returns the index of the first pixel not handled. A group whose pixels are all rejected is
// finished and skipped with continue; a group that Sample refuses ends the loop with break before
// anything of it is written, so the caller can resume exactly at k.
template <int B>
int Shade(const ProjectiveRow& r, int from, int n, std::uint32_t* dst) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i dOr = _mm_set1_epi32(static_cast<int>(r.dstOr));
    // The test wanted is alpha >= threshold, but only a signed "greater" exists, so one is
    // subtracted: 128 becomes alpha > 127, and 0 becomes alpha > -1, which passes everything.
    const __m128i tm1 = _mm_set1_epi32(static_cast<int>(r.threshold) - 1);
    const __m128i fogColor = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(r.fogColor)), zero);
    const bool modulate = !(r.colorSource == 0 && r.alphaSource == 0);
    // rhw constant along the row (all 2D drawing): q0 + 0 * k is the same number for every k.
    const bool constQ = r.qStep == 0.0;
    const D4 invConst = Div(Splat(1.0), Splat(r.q0 + r.qStep * 0.0));
    int k = from;
    for (; k + 4 <= n; k += 4) {
        const D4 kd = {_mm_add_pd(_mm_set1_pd(k), _mm_setr_pd(0, 1)),
                       _mm_add_pd(_mm_set1_pd(k), _mm_setr_pd(2, 3))};
        __m128i pass = _mm_set1_epi32(-1);
        __m128i zq = zero;
        if (r.depth) {
            zq = Quantise(PlaneAt(r.z0, r.zStep, kd), r.depthMax);
            const __m128 stored = _mm_loadu_ps(r.depth + k);
            const __m128i sq = Quantise(
                {_mm_cvtps_pd(stored), _mm_cvtps_pd(_mm_movehl_ps(stored, stored))}, r.depthMax);
            pass = DepthPass(r.depthFunc, zq, sq);
            // Testing depth before texturing spares hidden groups the sampling work.
            if (None(pass)) continue;
        }
        const D4 inv = constQ ? invConst : Div(Splat(1.0), PlaneAt(r.q0, r.qStep, kd));
        __m128i texel, texel1 = zero;
        if (!Sample(r.stage[0], kd, inv, pass, &texel)) break;
        if (r.stage1Op && !Sample(r.stage[1], kd, inv, pass, &texel1)) break;
        __m128i lo = _mm_unpacklo_epi8(texel, zero), hi = _mm_unpackhi_epi8(texel, zero);
        if (modulate) {
            __m128i diffuse;
            if (r.constDiffuse) {
                diffuse = _mm_set1_epi32(static_cast<int>(r.diffuse));
            } else {
                __m128i ch[4];
                for (int c = 0; c < 4; ++c)
                    ch[c] = Channel(Mul(PlaneAt(r.diffuse0[c], r.diffuseStep[c], kd), inv));
                diffuse = _mm_or_si128(
                    _mm_or_si128(ch[0], _mm_slli_epi32(ch[1], 8)),
                    _mm_or_si128(_mm_slli_epi32(ch[2], 16), _mm_slli_epi32(ch[3], 24)));
            }
            auto value = [&](unsigned source) {
                return source == 1   ? diffuse
                       : source == 2 ? _mm_set1_epi32(static_cast<int>(r.textureFactor))
                                     : _mm_set1_epi32(-1);
            };
            // The top byte of each pixel comes from the alpha source and the other three from the
            // colour source. A source other than 1 or 2 is all ones, and multiplying by 255 leaves
            // the texel unchanged.
            const __m128i m = Select(_mm_set1_epi32(static_cast<int>(0xFF000000u)),
                                     value(r.alphaSource), value(r.colorSource));
            lo = Mul255x8(lo, _mm_unpacklo_epi8(m, zero));
            hi = Mul255x8(hi, _mm_unpackhi_epi8(m, zero));
        }
        if (r.stage1Op) {
            lo = StageOne(r.stage1Op, _mm_unpacklo_epi8(texel1, zero), lo);
            hi = StageOne(r.stage1Op, _mm_unpackhi_epi8(texel1, zero), hi);
        }
        if (r.fog) {
            // Clamped to 0..1 with NaN to 0, as the per-pixel loop's weight becomes.
            const D4 f = Min(Max(Mul(PlaneAt(r.fog0, r.fogStep, kd), inv), 0.0), 1.0);
            __m128i wLo, wHi;
            Spread(RoundHalfUp(Mul(f, Splat(255.0))), &wLo, &wHi);
            const __m128i full = _mm_set1_epi16(255), bias = _mm_set1_epi16(127);
            // Multiplying by 0x8081 and shifting right by 16 + 7 divides an unsigned 16-bit sum by
            // 255. The bias of 127 makes it round to nearest: c = 200, weight 64 and fog 100 give
            // 31900 + 127, and then 125. Weight 255 keeps the surface colour, 0 gives pure fog.
            const __m128i div = _mm_set1_epi16(static_cast<short>(0x8081));
            auto fogged = [&](__m128i c, __m128i weight) {
                const __m128i sum = _mm_add_epi16(
                    _mm_add_epi16(_mm_mullo_epi16(c, weight),
                                  _mm_mullo_epi16(fogColor, _mm_sub_epi16(full, weight))),
                    bias);
                return KeepAlpha(_mm_srli_epi16(_mm_mulhi_epu16(sum, div), 7), c);
            };
            lo = fogged(lo, wLo);
            hi = fogged(hi, wHi);
        }
        const __m128i color = _mm_packus_epi16(lo, hi);
        // Fog and the second stage have preserved alpha, so this tests the first stage's alpha. It
        // narrows the depth mask, so a pixel failing here writes neither colour nor depth.
        pass = _mm_and_si128(pass, _mm_cmpgt_epi32(_mm_srli_epi32(color, 24), tm1));
        if (None(pass)) continue;
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + k));
        const __m128i din = _mm_or_si128(d, dOr);
        const __m128i out =
            _mm_or_si128(_mm_packus_epi16(BlendLanes<B>(lo, _mm_unpacklo_epi8(din, zero)),
                                          BlendLanes<B>(hi, _mm_unpackhi_epi8(din, zero))),
                         dOr);
        // All four pixels are stored, the rejected ones with the untouched value d, not din, so
        // dstOr does not leak into them.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), Select(pass, out, d));
        if (r.depth && r.depthWrite) {
            // The float quotient: equal to the double one rounded to float (see the AVX2 form).
            const __m128 z =
                _mm_div_ps(_mm_cvtepi32_ps(zq), _mm_set1_ps(static_cast<float>(r.depthMax)));
            const __m128 old = _mm_loadu_ps(r.depth + k);
            const __m128 m = _mm_castsi128_ps(pass);
            _mm_storeu_ps(r.depth + k, _mm_or_ps(_mm_and_ps(m, z), _mm_andnot_ps(m, old)));
        }
    }
    return k;
}

}  // namespace

// Choosing the blend here, once per call, keeps that branch out of the pixel loop. An unknown
// blend returns from, meaning nothing was drawn and the whole row is left to the caller.
int ShadeProjectiveRowSse2(const ProjectiveRow& r, int from, int n, std::uint32_t* dst) {
    switch (r.blend) {
        case 0:
            return Shade<0>(r, from, n, dst);
        case 1:
            return Shade<1>(r, from, n, dst);
        case 2:
            return Shade<2>(r, from, n, dst);
        case 3:
            return Shade<3>(r, from, n, dst);
        case 4:
            return Shade<4>(r, from, n, dst);
        default:
            return from;
    }
}

#else
// Without SSE2 no pixel is drawn, and returning from tells the caller to do the entire row.
int ShadeProjectiveRowSse2(const ProjectiveRow&, int from, int, std::uint32_t*) {
    return from;
}
#endif

}  // namespace platform::d3d9
