// The projective row loop in 256-bit AVX2 form: eight pixels a step, the doubles in two halves
// of four. Built with -mavx2 (no FMA, so every product is rounded before its sum, as in the
// per-pixel loop) and called only when the processor has AVX2.
#include "platform/d3d9/raster/projective_row.h"

#include <cstring>
#include <initializer_list>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "platform/d3d9/raster/blend_lanes_avx2.h"
#define KQ_HAVE_AVX2_KERNELS 1
#endif

namespace platform::d3d9 {

#if KQ_HAVE_AVX2_KERNELS
namespace {

// Eight doubles as two halves: pixels 0-3 and 4-7.
struct D8 {
    __m256d lo, hi;
};

inline D8 Splat(double v) {
    return {_mm256_set1_pd(v), _mm256_set1_pd(v)};
}
inline D8 Add(D8 a, D8 b) {
    return {_mm256_add_pd(a.lo, b.lo), _mm256_add_pd(a.hi, b.hi)};
}
inline D8 Mul(D8 a, D8 b) {
    return {_mm256_mul_pd(a.lo, b.lo), _mm256_mul_pd(a.hi, b.hi)};
}
inline D8 Div(D8 a, D8 b) {
    return {_mm256_div_pd(a.lo, b.lo), _mm256_div_pd(a.hi, b.hi)};
}
// start + step * k, the product rounded first.
inline D8 PlaneAt(D8 start, double step, D8 k) {
    return Add(start, Mul(Splat(step), k));
}
inline D8 PlaneAt(double start, double step, D8 k) {
    return PlaneAt(Splat(start), step, k);
}
// floor(x + 0.5): the rounding of the per-pixel loop for |x| < 2^63.
inline D8 RoundHalfUp(D8 x) {
    const __m256d half = _mm256_set1_pd(0.5);
    return {_mm256_floor_pd(_mm256_add_pd(x.lo, half)), _mm256_floor_pd(_mm256_add_pd(x.hi, half))};
}
// Whole numbers in the int32 range to eight int32.
inline __m256i ToInt(D8 v) {
    return _mm256_set_m128i(_mm256_cvttpd_epi32(v.hi), _mm256_cvttpd_epi32(v.lo));
}
// Depth quantised as the per-pixel loop does: 0 for z <= 0 (and NaN), the maximum for z >= 1,
// else floor(z * max + 0.5).
inline D8 Quantise(D8 z, __m256d max) {
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    auto half = [&](__m256d v) {
        __m256d q = _mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(v, max), _mm256_set1_pd(0.5)));
        q = _mm256_blendv_pd(q, max, _mm256_cmp_pd(v, one, _CMP_GE_OQ));
        return _mm256_and_pd(q, _mm256_cmp_pd(v, zero, _CMP_GT_OQ));
    };
    return {half(z.lo), half(z.hi)};
}

inline __m256i DepthPass(std::uint32_t func, __m256i z, __m256i stored) {
    const __m256i all = _mm256_set1_epi32(-1);
    switch (func) {
        case 1:
            return _mm256_setzero_si256();  // never
        case 2:
            return _mm256_cmpgt_epi32(stored, z);  // less
        case 3:
            return _mm256_cmpeq_epi32(z, stored);  // equal
        case 4:
            return _mm256_xor_si256(_mm256_cmpgt_epi32(z, stored), all);  // lessequal
        case 5:
            return _mm256_cmpgt_epi32(z, stored);  // greater
        case 6:
            return _mm256_xor_si256(_mm256_cmpeq_epi32(z, stored), all);  // notequal
        case 7:
            return _mm256_xor_si256(_mm256_cmpgt_epi32(stored, z), all);  // greaterequal
        default:
            return all;
    }
}

// An 8-bit channel value: floor(x + 0.5) clamped to 0..255, and 0 where the per-pixel loop's
// conversion to a 64-bit integer fails (NaN, 2^63 and beyond).
inline __m256i Channel(D8 x) {
    D8 f = RoundHalfUp(x);
    const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(255.0),
                  limit = _mm256_set1_pd(9223372036854775808.0);
    auto half = [&](__m256d v) {
        __m256d c = _mm256_min_pd(_mm256_max_pd(v, zero), top);
        return _mm256_and_pd(c, _mm256_cmp_pd(v, limit, _CMP_LT_OQ));
    };
    return ToInt({half(f.lo), half(f.hi)});
}

using avx2::AlphaLanes;
using avx2::BlendLanes;
using avx2::Mul255x16;
using avx2::Spread;

// (a (256 - w) + b w + 128) >> 8 per 16-bit lane, for a, b and w in 0..255, with the weight
// given as w << 7 (at most 32640, a positive 16-bit lane): that is a + (((b - a) w + 128) >> 8),
// and the rounding product of (b - a) and w << 7, (128 (b - a) w + 2^14) >> 15, gives the
// second term in one instruction.
inline __m256i WeighShifted(__m256i a, __m256i b, __m256i w7) {
    return _mm256_add_epi16(a, _mm256_mulhrs_epi16(_mm256_sub_epi16(b, a), w7));
}

// Eight texels at byte offsets: loads one by one, which beat the gather instruction on the
// processors measured.
inline __m256i Gather(const std::uint8_t* base, __m256i offset) {
    alignas(32) std::int32_t o[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(o), offset);
    auto at = [&](int i) {
        std::int32_t v;
        std::memcpy(&v, base + o[i], 4);
        return v;
    };
    return _mm256_setr_epi32(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7));
}

// The texels at eight offsets and the ones right after them, as two registers.
inline void GatherPairs(const std::uint8_t* base, __m256i offset, __m256i* first, __m256i* second) {
    alignas(32) std::int32_t o[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(o), offset);
    auto pair = [&](int i) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + o[i]));
    };
    const __m128i p01 = _mm_unpacklo_epi64(pair(0), pair(1)),
                  p23 = _mm_unpacklo_epi64(pair(2), pair(3));
    const __m128i p45 = _mm_unpacklo_epi64(pair(4), pair(5)),
                  p67 = _mm_unpacklo_epi64(pair(6), pair(7));
    const __m256 x = _mm256_castsi256_ps(_mm256_set_m128i(p45, p01));
    const __m256 y = _mm256_castsi256_ps(_mm256_set_m128i(p67, p23));
    *first = _mm256_castps_si256(_mm256_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0)));
    *second = _mm256_castps_si256(_mm256_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1)));
}

// The least of eight int32 lanes, in every lane.
inline __m256i LeastLane(__m256i v) {
    v = _mm256_min_epi32(v, _mm256_permute2x128_si256(v, v, 1));
    v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0x4E));
    return _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0xB1));
}

inline __m256i Fold(__m256i i, int size, bool wrap) {
    if (wrap) return _mm256_and_si256(i, _mm256_set1_epi32(size - 1));
    return _mm256_min_epi32(_mm256_max_epi32(i, _mm256_setzero_si256()),
                            _mm256_set1_epi32(size - 1));
}

// The texels of one stage at positions in 1/256 texel.
__attribute__((always_inline)) inline __m256i Fetch(const ProjectiveTexture& t, __m256i ufix,
                                                    __m256i vfix) {
    const __m256i texOr = _mm256_set1_epi32(static_cast<int>(t.texelOr));
    const __m256i pitch = _mm256_set1_epi32(t.pitch);
    const std::uint8_t* texels = t.texels;
    __m256i result;
    __m256i* out = &result;
    if (!t.linear) {
        __m256i x = Fold(_mm256_srai_epi32(ufix, 8), t.width, t.wrapU);
        __m256i y = Fold(_mm256_srai_epi32(vfix, 8), t.height, t.wrapV);
        // All on one texel row, among sixteen texels that end within it: loaded sixteen at a
        // time and picked.
        const __m256i yAll = _mm256_broadcastd_epi32(_mm256_castsi256_si128(y));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(y, yAll)) == -1) {
            const __m256i first = LeastLane(x);
            const __m256i index = _mm256_sub_epi32(x, first);
            const int left = _mm_cvtsi128_si32(_mm256_castsi256_si128(first));
            if (left + 16 <= t.width &&
                _mm256_movemask_epi8(_mm256_cmpgt_epi32(index, _mm256_set1_epi32(15))) == 0) {
                const std::uint8_t* p =
                    texels +
                    static_cast<std::ptrdiff_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(y))) *
                        t.pitch +
                    left * 4;
                const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
                const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
                const __m256i upper = _mm256_cmpgt_epi32(index, _mm256_set1_epi32(7));
                *out = _mm256_or_si256(
                    _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lo, index),
                                       _mm256_permutevar8x32_epi32(hi, index), upper),
                    texOr);
                return result;
            }
        }
        __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(y, pitch), _mm256_slli_epi32(x, 2));
        *out = _mm256_or_si256(Gather(texels, offset), texOr);
    } else {
        const __m256i uu = _mm256_sub_epi32(ufix, _mm256_set1_epi32(128));
        const __m256i vv = _mm256_sub_epi32(vfix, _mm256_set1_epi32(128));
        const __m256i one = _mm256_set1_epi32(1), byte = _mm256_set1_epi32(255),
                      four = _mm256_set1_epi32(4);
        const __m256i x0 = _mm256_srai_epi32(uu, 8), y0 = _mm256_srai_epi32(vv, 8);
        const __m256i xa = _mm256_slli_epi32(Fold(x0, t.width, t.wrapU), 2);
        const __m256i xb = _mm256_slli_epi32(Fold(_mm256_add_epi32(x0, one), t.width, t.wrapU), 2);
        const __m256i ya = _mm256_mullo_epi32(Fold(y0, t.height, t.wrapV), pitch);
        const __m256i yb =
            _mm256_mullo_epi32(Fold(_mm256_add_epi32(y0, one), t.height, t.wrapV), pitch);
        // The rows below, which the next screen rows of a turned picture read: fetched into the
        // cache ahead, since a row of such reads crosses many texel rows a few texels each.
        // Textures of up to 256 KiB stay in the cache without it.
        if (t.height * t.pitch > (1 << 18)) {
            alignas(32) std::int32_t yo[8], xo[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(yo), yb);
            _mm256_store_si256(reinterpret_cast<__m256i*>(xo), xa);
            const std::int32_t last = (t.height - 1) * t.pitch;
            for (int i : {0, 7}) {
                const std::int32_t r1 = yo[i] + t.pitch <= last ? yo[i] + t.pitch : last;
                const std::int32_t r2 = r1 + t.pitch <= last ? r1 + t.pitch : last;
                _mm_prefetch(reinterpret_cast<const char*>(texels + r1 + xo[i]), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(texels + r2 + xo[i]), _MM_HINT_T0);
            }
        }
        __m256i t00, t10, t01, t11;
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(xb, _mm256_add_epi32(xa, four))) == -1) {
            // Each right texel next to its left one (no wrap or clamp between them).
            const __m256i first = LeastLane(xa);
            const __m256i spread = _mm256_sub_epi32(xa, first);
            const int left = _mm_cvtsi128_si32(_mm256_castsi256_si128(first)) / 4;
            // Each lane's two rows the top two or the bottom two of three adjacent rows (all
            // on the top two when the group does not cross a texel row), and the left texels
            // among sixteen neighbours whose right neighbours end within the row: texels loaded
            // sixteen at a time from each row, picked, and chosen by row.
            const __m256i top = LeastLane(ya);
            const __m256i down = _mm256_cmpeq_epi32(ya, _mm256_add_epi32(top, pitch));
            const __m256i rowsOk =
                _mm256_and_si256(_mm256_or_si256(_mm256_cmpeq_epi32(ya, top), down),
                                 _mm256_cmpeq_epi32(yb, _mm256_add_epi32(ya, pitch)));
            const __m256i ok =
                _mm256_andnot_si256(_mm256_cmpgt_epi32(spread, _mm256_set1_epi32(60)), rowsOk);
            if (left + 16 < t.width && _mm256_movemask_epi8(ok) == -1) {
                const __m256i index = _mm256_srli_epi32(spread, 2);
                const __m256i upper = _mm256_cmpgt_epi32(index, _mm256_set1_epi32(7));
                // The texels at index of the sixteen from p (the permutation takes index mod 8).
                const bool narrow =
                    _mm256_movemask_epi8(_mm256_cmpgt_epi32(spread, _mm256_set1_epi32(28))) == 0;
                auto pick = [&](const std::uint8_t* p) {
                    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
                    if (narrow) return _mm256_permutevar8x32_epi32(lo, index);
                    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
                    return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lo, index),
                                              _mm256_permutevar8x32_epi32(hi, index), upper);
                };
                const std::uint8_t* row0 =
                    texels + _mm_cvtsi128_si32(_mm256_castsi256_si128(top)) + left * 4;
                const std::uint8_t* row1 = row0 + t.pitch;
                const __m256i a0 = pick(row0), a1 = pick(row0 + 4);
                const __m256i b0 = pick(row1), b1 = pick(row1 + 4);
                if (_mm256_testz_si256(down, down)) {
                    t00 = a0;
                    t10 = a1;
                    t01 = b0;
                    t11 = b1;
                } else {
                    // Some lane reads the third row as its lower one, so that row is in the
                    // texture.
                    const std::uint8_t* row2 = row1 + t.pitch;
                    const __m256i c0 = pick(row2), c1 = pick(row2 + 4);
                    t00 = _mm256_blendv_epi8(a0, b0, down);
                    t10 = _mm256_blendv_epi8(a1, b1, down);
                    t01 = _mm256_blendv_epi8(b0, c0, down);
                    t11 = _mm256_blendv_epi8(b1, c1, down);
                }
            } else {
                GatherPairs(texels, _mm256_add_epi32(ya, xa), &t00, &t10);
                GatherPairs(texels, _mm256_add_epi32(yb, xa), &t01, &t11);
            }
        } else {
            t00 = Gather(texels, _mm256_add_epi32(ya, xa));
            t10 = Gather(texels, _mm256_add_epi32(ya, xb));
            t01 = Gather(texels, _mm256_add_epi32(yb, xa));
            t11 = Gather(texels, _mm256_add_epi32(yb, xb));
        }
        t00 = _mm256_or_si256(t00, texOr);
        t10 = _mm256_or_si256(t10, texOr);
        t01 = _mm256_or_si256(t01, texOr);
        t11 = _mm256_or_si256(t11, texOr);
        // The channels in 16-bit lanes as blue and red, green and alpha (no shuffles), each
        // lane's weight in both halves of its pixel; every weighed value lies between its two
        // ends, so the halves go back together without saturation.
        const __m256i evenBytes = _mm256_set1_epi32(0x00FF00FF);
        auto even = [&](__m256i x) { return _mm256_and_si256(x, evenBytes); };
        auto odd = [&](__m256i x) { return _mm256_and_si256(_mm256_srli_epi32(x, 8), evenBytes); };
        auto weight = [&](__m256i w) {
            w = _mm256_slli_epi32(_mm256_and_si256(w, byte), 7);
            return _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
        };
        const __m256i fx = weight(uu), fy = weight(vv);
        // Down the columns first, then across.
        const __m256i leftEven = WeighShifted(even(t00), even(t01), fy);
        const __m256i leftOdd = WeighShifted(odd(t00), odd(t01), fy);
        const __m256i rightEven = WeighShifted(even(t10), even(t11), fy);
        const __m256i rightOdd = WeighShifted(odd(t10), odd(t11), fy);
        *out = _mm256_or_si256(WeighShifted(leftEven, rightEven, fx),
                               _mm256_slli_epi32(WeighShifted(leftOdd, rightOdd, fx), 8));
    }
    return result;
}

// The texture positions of one stage for eight pixels from the start values of its planes, in
// 1/256 texel; false when a pixel to be drawn lies outside the range the int32 steps allow.
__attribute__((always_inline)) inline bool Coords(const ProjectiveTexture& t, D8 u0, D8 v0, D8 kd,
                                                  D8 inv, __m256i pass, __m256i* uOut,
                                                  __m256i* vOut) {
    // Whole texture positions stay within kLimit = 2^30, so that the int32 steps of Fetch cannot
    // overflow.
    D8 u = Splat(0.0), v = Splat(0.0);
    if (t.haveCoords) {
        u = Mul(PlaneAt(u0, t.uStep, kd), inv);
        v = Mul(PlaneAt(v0, t.vStep, kd), inv);
    }
    const __m256i ui = ToInt(RoundHalfUp(Mul(u, Splat(t.uScale))));
    const __m256i vi = ToInt(RoundHalfUp(Mul(v, Splat(t.vScale))));
    // Out of range: |i| > kLimit, or beyond int32 and NaN, which convert to INT32_MIN. That is
    // i + kLimit above 2 kLimit as unsigned numbers, which the sign flip makes a signed test.
    const __m256i bias = _mm256_set1_epi32(1 << 30), flip = _mm256_set1_epi32(INT32_MIN);
    auto outside = [&](__m256i i) {
        return _mm256_cmpgt_epi32(_mm256_xor_si256(_mm256_add_epi32(i, bias), flip),
                                  _mm256_setzero_si256());
    };
    const __m256i bad = _mm256_and_si256(_mm256_or_si256(outside(ui), outside(vi)), pass);
    if (!_mm256_testz_si256(bad, bad)) return false;
    *uOut = ui;
    *vOut = vi;
    return true;
}

// A value stepped in 16.16 fixed point, eight pixels at a time: lane j holds pixel k + j as
// whole part and fraction (0..65535); the step of eight pixels likewise.
struct FixedLanes {
    __m256i whole, frac, stepWhole, stepFrac;
    void Init(std::int64_t v, std::int64_t step, int from) {
        // v + 32768 + (from + j) step in 64-bit lanes (the rounding of At); the whole parts
        // are the low 32 bits of t >> 16 whatever the sign, as they fit in 32 bits.
        const std::int64_t t0 = v + 32768 + static_cast<std::int64_t>(from) * step;
        const __m256i first = _mm256_add_epi64(_mm256_set1_epi64x(t0),
                                               _mm256_setr_epi64x(0, step, 2 * step, 3 * step));
        const __m256i second = _mm256_add_epi64(first, _mm256_set1_epi64x(4 * step));
        // The low 32 bits of each 64-bit lane, pixels 0-7 in order.
        const __m256i low = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
        auto pack = [&](__m256i a, __m256i b) {
            const __m256i pa = _mm256_permutevar8x32_epi32(a, low);
            const __m256i pb = _mm256_permutevar8x32_epi32(b, low);
            return _mm256_permute2x128_si256(pa, pb, 0x20);
        };
        whole = pack(_mm256_srli_epi64(first, 16), _mm256_srli_epi64(second, 16));
        frac = _mm256_and_si256(pack(first, second), _mm256_set1_epi32(65535));
        stepWhole = _mm256_set1_epi32(static_cast<std::int32_t>((step * 8) >> 16));
        stepFrac = _mm256_set1_epi32(static_cast<std::int32_t>((step * 8) & 65535));
    }
    // The current values, then a step to the next eight pixels.
    __m256i Next() {
        const __m256i now = whole;
        frac = _mm256_add_epi32(frac, stepFrac);
        whole = _mm256_add_epi32(_mm256_add_epi32(whole, stepWhole), _mm256_srli_epi32(frac, 16));
        frac = _mm256_and_si256(frac, _mm256_set1_epi32(65535));
        return now;
    }
};

// Stage 1's colour from its texel and the current colour (16-bit lanes); alpha stays current.
inline __m256i StageOne(std::uint32_t op, __m256i texel, __m256i current) {
    const __m256i full = _mm256_set1_epi16(255);
    __m256i out;
    switch (op) {
        case 2:
            out = texel;
            break;  // selectarg1
        case 3:
            out = current;
            break;  // selectarg2
        case 5:
            out = _mm256_min_epu16(_mm256_slli_epi16(Mul255x16(texel, current), 1), full);
            break;
        case 6:
            out = _mm256_min_epu16(_mm256_slli_epi16(Mul255x16(texel, current), 2), full);
            break;
        case 7:
            out = _mm256_min_epu16(_mm256_add_epi16(texel, current), full);
            break;  // add
        default:
            out = Mul255x16(texel, current);
            break;  // modulate
    }
    return _mm256_blend_epi16(out, current, 0x88);
}

// The start values of eight lanes, each its own row's.
struct Starts {
    D8 q, z, fog, diffuse[4], u[2], v[2];
    D8 inv;  // 1 / rhw when rhw is constant along the rows
    // Only the values the group reads: depth, fog, the diffuse colour and stage 1 where used.
    static Starts Of(const ProjectiveLanes& l, bool depth, bool fog, bool diffuse, bool stageOne,
                     double qStep) {
        auto load = [](const double* v) { return D8{_mm256_loadu_pd(v), _mm256_loadu_pd(v + 4)}; };
        Starts s;
        s.q = load(l.q0);
        if (depth) s.z = load(l.z0);
        if (fog) s.fog = load(l.fog0);
        if (diffuse)
            for (int c = 0; c < 4; ++c) s.diffuse[c] = load(l.diffuse0[c]);
        for (int i = 0; i < (stageOne ? 2 : 1); ++i) {
            s.u[i] = load(l.u0[i]);
            s.v[i] = load(l.v0[i]);
        }
        // q0 + 0 * k is the same number for every k.
        s.inv = Div(Splat(1.0), Add(s.q, Mul(Splat(qStep), Splat(0.0))));
        return s;
    }
};

// What a group of eight pixels takes from the doubles to its texels and colours.
struct Group {
    __m256i pass;  // the pixels to draw
    __m256i zq;    // their depth, quantised
    __m256i u[2], v[2];
    __m256i diffuse;  // when it varies
    __m256i fog;      // the fog weight, 0..255
};

// One group of the loop below for rows like r whose start values differ per lane (Shade keeps
// its own loop body: through these functions, its long rows measured up to a third slower).
// kFog, kDepth and kStageOne are r.fog, r.depth != null and r.stage1Op != 0.
template <int B, bool kFog, bool kDepth, bool kStageOne>
struct GroupShader {
    const ProjectiveRow& r;
    const __m256i zero = _mm256_setzero_si256();
    const __m256d maxD = _mm256_set1_pd(r.depthMax);
    const __m256i dOr = _mm256_set1_epi32(static_cast<int>(r.dstOr));
    const __m256i tm1 = _mm256_set1_epi32(static_cast<int>(r.threshold) - 1);
    const __m256i fogColor =
        _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(r.fogColor)), zero);
    const __m256i fogBase = _mm256_add_epi16(_mm256_mullo_epi16(fogColor, _mm256_set1_epi16(255)),
                                             _mm256_set1_epi16(127));
    const bool modulate = !(r.colorSource == 0 && r.alphaSource == 0);
    // rhw constant along the row (all 2D drawing).
    const bool constQ = r.qStep == 0.0;
    // The factor in 16-bit lanes when the diffuse colour is the same at every pixel.
    const __m256i constFactor = Factor(_mm256_set1_epi32(static_cast<int>(r.diffuse)));
    const __m256i constLo = _mm256_unpacklo_epi8(constFactor, zero);
    const __m256i constHi = _mm256_unpackhi_epi8(constFactor, zero);

    explicit GroupShader(const ProjectiveRow& row) : r(row) {}

    // Stage 0's factor from the diffuse colour of each pixel: colour and alpha from their sources.
    __m256i Factor(__m256i diffuse) const {
        auto value = [&](unsigned source) {
            return source == 1   ? diffuse
                   : source == 2 ? _mm256_set1_epi32(static_cast<int>(r.textureFactor))
                                 : _mm256_set1_epi32(-1);
        };
        return _mm256_blendv_epi8(value(r.colorSource), value(r.alphaSource),
                                  _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
    }

    // The doubles' part of a group of the planes at pixels kd from start values s, drawing the
    // lanes given (with the stored depth values there): false when some pixel to draw lies out
    // of range. A group with no pixel left to draw has pass zero and nothing else set.
    __attribute__((always_inline)) bool Values(const Starts& s, D8 kd, __m256i lanes, __m256 stored,
                                               Group* out) const {
        Group& g = *out;
        g.pass = lanes;
        if constexpr (kDepth) {
            const D8 zq = Quantise(PlaneAt(s.z, r.zStep, kd), maxD);
            D8 sd = Quantise({_mm256_cvtps_pd(_mm256_castps256_ps128(stored)),
                              _mm256_cvtps_pd(_mm256_extractf128_ps(stored, 1))},
                             maxD);
            g.zq = ToInt(zq);
            g.pass = _mm256_and_si256(g.pass, DepthPass(r.depthFunc, g.zq, ToInt(sd)));
            if (_mm256_testz_si256(g.pass, g.pass)) return true;
        }
        const D8 inv = constQ ? s.inv : Div(Splat(1.0), PlaneAt(s.q, r.qStep, kd));
        if (!Coords(r.stage[0], s.u[0], s.v[0], kd, inv, g.pass, &g.u[0], &g.v[0]) ||
            (kStageOne && !Coords(r.stage[1], s.u[1], s.v[1], kd, inv, g.pass, &g.u[1], &g.v[1])))
            return false;
        if (modulate && !r.constDiffuse) {
            __m256i ch[4];
            for (int c = 0; c < 4; ++c)
                ch[c] = Channel(Mul(PlaneAt(s.diffuse[c], r.diffuseStep[c], kd), inv));
            g.diffuse = _mm256_or_si256(
                _mm256_or_si256(ch[0], _mm256_slli_epi32(ch[1], 8)),
                _mm256_or_si256(_mm256_slli_epi32(ch[2], 16), _mm256_slli_epi32(ch[3], 24)));
        }
        if constexpr (kFog) {
            const __m256d zeroD = _mm256_setzero_pd(), oneD = _mm256_set1_pd(1.0);
            D8 f = Mul(PlaneAt(s.fog, r.fogStep, kd), inv);
            // Clamped to 0..1 with NaN to 0, as the per-pixel loop's weight becomes.
            f = {_mm256_min_pd(_mm256_max_pd(f.lo, zeroD), oneD),
                 _mm256_min_pd(_mm256_max_pd(f.hi, zeroD), oneD)};
            g.fog = ToInt(RoundHalfUp(Mul(f, Splat(255.0))));
        }
        return true;
    }

    // The group's colours as written (dstOr included), and the pixels to write; read(), called
    // only for a blend, gives the target's pixels of the group. False: no pixel to write.
    template <class Read>
    __attribute__((always_inline)) bool Colors(const Group& g, Read read, __m256i* outColor,
                                               __m256i* outPass) const {
        const __m256i texel = Fetch(r.stage[0], g.u[0], g.v[0]);
        // The texel is the colour when nothing changes it before a blend-free write.
        const bool asRead = B == 0 && !modulate && !kStageOne && !kFog;
        __m256i lo = zero, hi = zero;
        if (!asRead) {
            lo = _mm256_unpacklo_epi8(texel, zero);
            hi = _mm256_unpackhi_epi8(texel, zero);
        }
        if (modulate) {
            __m256i mLo = constLo, mHi = constHi;
            if (!r.constDiffuse) {
                const __m256i m = Factor(g.diffuse);
                mLo = _mm256_unpacklo_epi8(m, zero);
                mHi = _mm256_unpackhi_epi8(m, zero);
            }
            lo = Mul255x16(lo, mLo);
            hi = Mul255x16(hi, mHi);
        }
        if constexpr (kStageOne) {
            const __m256i texel1 = Fetch(r.stage[1], g.u[1], g.v[1]);
            lo = StageOne(r.stage1Op, _mm256_unpacklo_epi8(texel1, zero), lo);
            hi = StageOne(r.stage1Op, _mm256_unpackhi_epi8(texel1, zero), hi);
        }
        if constexpr (kFog) {
            __m256i wLo, wHi;
            Spread(g.fog, &wLo, &wHi);
            const __m256i div = _mm256_set1_epi16(static_cast<short>(0x8081));
            // As in Shade below.
            auto fogged = [&](__m256i c, __m256i weight) {
                __m256i sum = _mm256_add_epi16(
                    fogBase, _mm256_mullo_epi16(_mm256_sub_epi16(c, fogColor), weight));
                __m256i out = _mm256_srli_epi16(_mm256_mulhi_epu16(sum, div), 7);
                return _mm256_blend_epi16(out, c, 0x88);
            };
            lo = fogged(lo, wLo);
            hi = fogged(hi, wHi);
        }
        const __m256i color = asRead ? texel : _mm256_packus_epi16(lo, hi);
        const __m256i pass =
            _mm256_and_si256(g.pass, _mm256_cmpgt_epi32(_mm256_srli_epi32(color, 24), tm1));
        if (_mm256_testz_si256(pass, pass)) return false;
        __m256i out = color;
        if constexpr (B != 0) {
            const __m256i din = _mm256_or_si256(read(), dOr);
            out = _mm256_packus_epi16(BlendLanes<B>(lo, _mm256_unpacklo_epi8(din, zero)),
                                      BlendLanes<B>(hi, _mm256_unpackhi_epi8(din, zero)));
        }
        *outColor = _mm256_or_si256(out, dOr);
        *outPass = pass;
        return true;
    }

    // The depth values to write for a group's quantised depth.
    __m256 DepthOut(const Group& g) const {
        // zq / max rounded to double and then to float equals the float quotient: both are
        // integers below 2^24, and a double holds more than twice a float's precision.
        return _mm256_div_ps(_mm256_cvtepi32_ps(g.zq),
                             _mm256_set1_ps(static_cast<float>(r.depthMax)));
    }
};

// The lanes of ProjectiveLanes as one group.
template <int B, bool kFog, bool kDepth, bool kStageOne>
bool ShadeLanes(const ProjectiveRow& r, const ProjectiveLanes& l) {
    const GroupShader<B, kFog, kDepth, kStageOne> shader(r);
    const int count = l.count;
    const __m256i lanes =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    alignas(32) float stored[8] = {};
    if constexpr (kDepth)
        for (int j = 0; j < count; ++j) stored[j] = *l.depth[j];
    Group g{};
    const Starts starts =
        Starts::Of(l, kDepth, kFog, shader.modulate && !r.constDiffuse, kStageOne, r.qStep);
    const D8 kd = {_mm256_loadu_pd(l.k), _mm256_loadu_pd(l.k + 4)};
    if (!shader.Values(starts, kd, lanes, _mm256_load_ps(stored), &g)) return false;
    if (_mm256_testz_si256(g.pass, g.pass)) return true;
    auto read = [&] {
        alignas(32) std::uint32_t d[8] = {};
        for (int j = 0; j < count; ++j) d[j] = *l.dst[j];
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(d));
    };
    __m256i color, pass;
    if (!shader.Colors(g, read, &color, &pass)) return true;
    alignas(32) std::uint32_t out[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(out), color);
    const int written = _mm256_movemask_ps(_mm256_castsi256_ps(pass));
    for (int j = 0; j < count; ++j)
        if (written >> j & 1) *l.dst[j] = out[j];
    if (kDepth && r.depthWrite) {
        alignas(32) float z[8];
        _mm256_store_ps(z, shader.DepthOut(g));
        for (int j = 0; j < count; ++j)
            if (written >> j & 1) *l.depth[j] = z[j];
    }
    return true;
}

// kFog, kDepth and kStageOne are r.fog, r.depth != null and r.stage1Op != 0, fixed per
// instantiation so that each row runs only the steps it uses.
template <int B, bool kFixed, bool kFog, bool kDepth, bool kStageOne>
int Shade(const ProjectiveRow& r, int from, int n, std::uint32_t* dst) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256d maxD = _mm256_set1_pd(r.depthMax);
    const __m256i dOr = _mm256_set1_epi32(static_cast<int>(r.dstOr));
    const __m256i tm1 = _mm256_set1_epi32(static_cast<int>(r.threshold) - 1);
    const __m256i fogColor =
        _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(r.fogColor)), zero);
    const __m256i fogBase = _mm256_add_epi16(_mm256_mullo_epi16(fogColor, _mm256_set1_epi16(255)),
                                             _mm256_set1_epi16(127));
    const bool modulate = !(r.colorSource == 0 && r.alphaSource == 0);
    // rhw constant along the row (all 2D drawing): q0 + 0 * k is the same number for every k.
    const bool constQ = r.qStep == 0.0;
    const D8 invConst = Div(Splat(1.0), Splat(r.q0 + r.qStep * 0.0));
    const std::uint32_t factor = r.textureFactor;
    // Stage 0's factor from the diffuse colour of each pixel: colour and alpha from their sources.
    auto Factor = [&](__m256i diffuse) {
        auto value = [&](unsigned source) {
            return source == 1   ? diffuse
                   : source == 2 ? _mm256_set1_epi32(static_cast<int>(factor))
                                 : _mm256_set1_epi32(-1);
        };
        return _mm256_blendv_epi8(value(r.colorSource), value(r.alphaSource),
                                  _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
    };
    // The factor in 16-bit lanes when the diffuse colour is the same at every pixel.
    const __m256i constFactor = Factor(_mm256_set1_epi32(static_cast<int>(r.diffuse)));
    const __m256i constLo = _mm256_unpacklo_epi8(constFactor, zero);
    const __m256i constHi = _mm256_unpackhi_epi8(constFactor, zero);
    FixedLanes fixedU[2], fixedV[2], fixedDiffuse[4];
    if constexpr (kFixed) {
        // Only the values the row reads.
        for (int i = 0; i < (kStageOne ? 2 : 1); ++i) {
            fixedU[i].Init(r.stage[i].uFixed, r.stage[i].uFixedStep, from);
            fixedV[i].Init(r.stage[i].vFixed, r.stage[i].vFixedStep, from);
        }
        if (modulate && !r.constDiffuse)
            for (int c = 0; c < 4; ++c)
                fixedDiffuse[c].Init(r.diffuseFixed[c], r.diffuseFixedStep[c], from);
    }
    // A row goes in chunks of up to kGroups groups of eight pixels: first the depth test and the
    // values that need the doubles for every group of the chunk, then the texels, colours and
    // writes. The two halves each have many independent groups in flight, where one group's
    // chain from its division to its store would leave the processor waiting.
    constexpr int kGroups = 8;
    Group groups[kGroups];
    const __m256i laneIndex = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    int k = from;
    while (k < n) {
        int ready = 0;  // groups of the chunk whose values are in `groups`
        bool stop = false;
        for (; ready < kGroups && k + 8 * ready < n; ++ready) {
            Group& g = groups[ready];
            const int at = k + 8 * ready;
            const int count = n - at < 8 ? n - at : 8;
            const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(count), laneIndex);
            g.pass = lanes;
            if constexpr (kFixed) {
                // Affine rows: positions and colours stepped in integers.
                g.u[0] = fixedU[0].Next();
                g.v[0] = fixedV[0].Next();
                if constexpr (kStageOne) {
                    g.u[1] = fixedU[1].Next();
                    g.v[1] = fixedV[1].Next();
                }
                if (modulate && !r.constDiffuse) {
                    __m256i ch[4];
                    for (int c = 0; c < 4; ++c)
                        ch[c] = _mm256_min_epi32(_mm256_max_epi32(fixedDiffuse[c].Next(), zero),
                                                 _mm256_set1_epi32(255));
                    g.diffuse = _mm256_or_si256(_mm256_or_si256(ch[0], _mm256_slli_epi32(ch[1], 8)),
                                                _mm256_or_si256(_mm256_slli_epi32(ch[2], 16),
                                                                _mm256_slli_epi32(ch[3], 24)));
                }
                continue;
            } else {
                // Pixel positions in doubles for the planes.
                const D8 kd = {_mm256_add_pd(_mm256_set1_pd(at), _mm256_setr_pd(0, 1, 2, 3)),
                               _mm256_add_pd(_mm256_set1_pd(at), _mm256_setr_pd(4, 5, 6, 7))};
                if constexpr (kDepth) {
                    const D8 zq = Quantise(PlaneAt(r.z0, r.zStep, kd), maxD);
                    __m256 stored = count == 8 ? _mm256_loadu_ps(r.depth + at)
                                               : _mm256_maskload_ps(r.depth + at, lanes);
                    D8 sd = Quantise({_mm256_cvtps_pd(_mm256_castps256_ps128(stored)),
                                      _mm256_cvtps_pd(_mm256_extractf128_ps(stored, 1))},
                                     maxD);
                    g.zq = ToInt(zq);
                    g.pass = _mm256_and_si256(g.pass, DepthPass(r.depthFunc, g.zq, ToInt(sd)));
                    if (_mm256_testz_si256(g.pass, g.pass)) continue;
                }
                const D8 inv = constQ ? invConst : Div(Splat(1.0), PlaneAt(r.q0, r.qStep, kd));
                // Some pixel to draw out of range: the chunk ends before this group.
                if (!Coords(r.stage[0], Splat(r.stage[0].u0), Splat(r.stage[0].v0), kd, inv, g.pass,
                            &g.u[0], &g.v[0]) ||
                    (kStageOne && !Coords(r.stage[1], Splat(r.stage[1].u0), Splat(r.stage[1].v0),
                                          kd, inv, g.pass, &g.u[1], &g.v[1]))) {
                    stop = true;
                    break;
                }
                if (modulate && !r.constDiffuse) {
                    __m256i ch[4];
                    for (int c = 0; c < 4; ++c)
                        ch[c] = Channel(Mul(PlaneAt(r.diffuse0[c], r.diffuseStep[c], kd), inv));
                    g.diffuse = _mm256_or_si256(_mm256_or_si256(ch[0], _mm256_slli_epi32(ch[1], 8)),
                                                _mm256_or_si256(_mm256_slli_epi32(ch[2], 16),
                                                                _mm256_slli_epi32(ch[3], 24)));
                }
                if constexpr (kFog) {
                    const __m256d zeroD = _mm256_setzero_pd(), oneD = _mm256_set1_pd(1.0);
                    D8 f = Mul(PlaneAt(r.fog0, r.fogStep, kd), inv);
                    // Clamped to 0..1 with NaN to 0, as the per-pixel loop's weight becomes.
                    f = {_mm256_min_pd(_mm256_max_pd(f.lo, zeroD), oneD),
                         _mm256_min_pd(_mm256_max_pd(f.hi, zeroD), oneD)};
                    g.fog = ToInt(RoundHalfUp(Mul(f, Splat(255.0))));
                }
            }
        }
        for (int i = 0; i < ready; ++i) {
            const Group& g = groups[i];
            if (_mm256_testz_si256(g.pass, g.pass)) continue;
            const int at = k + 8 * i;
            const int count = n - at < 8 ? n - at : 8;
            const __m256i texel = Fetch(r.stage[0], g.u[0], g.v[0]);
            // The texel is the colour when nothing changes it before a blend-free write.
            const bool asRead = B == 0 && !modulate && !kStageOne && (kFixed || !kFog);
            __m256i lo = zero, hi = zero;
            if (!asRead) {
                lo = _mm256_unpacklo_epi8(texel, zero);
                hi = _mm256_unpackhi_epi8(texel, zero);
            }
            if (modulate) {
                __m256i mLo = constLo, mHi = constHi;
                if (!r.constDiffuse) {
                    const __m256i m = Factor(g.diffuse);
                    mLo = _mm256_unpacklo_epi8(m, zero);
                    mHi = _mm256_unpackhi_epi8(m, zero);
                }
                lo = Mul255x16(lo, mLo);
                hi = Mul255x16(hi, mHi);
            }
            if constexpr (kStageOne) {
                const __m256i texel1 = Fetch(r.stage[1], g.u[1], g.v[1]);
                lo = StageOne(r.stage1Op, _mm256_unpacklo_epi8(texel1, zero), lo);
                hi = StageOne(r.stage1Op, _mm256_unpackhi_epi8(texel1, zero), hi);
            }
            if constexpr (!kFixed && kFog) {
                __m256i wLo, wHi;
                Spread(g.fog, &wLo, &wHi);
                const __m256i div = _mm256_set1_epi16(static_cast<short>(0x8081));
                // (c w + fog (255 - w) + 127) / 255 on the colour channels; alpha as it is. The
                // sum is fog 255 + 127 + (c - fog) w, which lies in 0..65152, so the product may
                // wrap in its 16 bits: the sum modulo 2^16 is the sum.
                auto fogged = [&](__m256i c, __m256i weight) {
                    __m256i sum = _mm256_add_epi16(
                        fogBase, _mm256_mullo_epi16(_mm256_sub_epi16(c, fogColor), weight));
                    __m256i out = _mm256_srli_epi16(_mm256_mulhi_epu16(sum, div), 7);
                    return _mm256_blend_epi16(out, c, 0x88);
                };
                lo = fogged(lo, wLo);
                hi = fogged(hi, wHi);
            }
            const __m256i color = asRead ? texel : _mm256_packus_epi16(lo, hi);
            const __m256i pass =
                _mm256_and_si256(g.pass, _mm256_cmpgt_epi32(_mm256_srli_epi32(color, 24), tm1));
            if (_mm256_testz_si256(pass, pass)) continue;
            __m256i out = color;
            if constexpr (B != 0) {
                const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(count), laneIndex);
                const __m256i d =
                    count == 8
                        ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + at))
                        : _mm256_maskload_epi32(reinterpret_cast<const int*>(dst + at), lanes);
                const __m256i din = _mm256_or_si256(d, dOr);
                out = _mm256_packus_epi16(BlendLanes<B>(lo, _mm256_unpacklo_epi8(din, zero)),
                                          BlendLanes<B>(hi, _mm256_unpackhi_epi8(din, zero)));
            }
            _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + at), pass,
                                   _mm256_or_si256(out, dOr));
            if (!kFixed && kDepth && r.depthWrite) {
                // zq / max rounded to double and then to float equals the float quotient: both
                // are integers below 2^24, and a double holds more than twice a float's precision.
                const __m256 z = _mm256_div_ps(_mm256_cvtepi32_ps(g.zq),
                                               _mm256_set1_ps(static_cast<float>(r.depthMax)));
                _mm256_maskstore_ps(r.depth + at, pass, z);
            }
        }
        k += 8 * ready;
        if (stop) return k;  // the first pixel of the group that cannot be drawn here
    }
    return n;
}

using ShadeFn = ProjectiveRowFn;

template <bool kFixed, bool kFog, bool kDepth, bool kStageOne>
ShadeFn PickBlend(int blend) {
    switch (blend) {
        case 0:
            return Shade<0, kFixed, kFog, kDepth, kStageOne>;
        case 1:
            return Shade<1, kFixed, kFog, kDepth, kStageOne>;
        case 2:
            return Shade<2, kFixed, kFog, kDepth, kStageOne>;
        case 3:
            return Shade<3, kFixed, kFog, kDepth, kStageOne>;
        case 4:
            return Shade<4, kFixed, kFog, kDepth, kStageOne>;
        default:
            return nullptr;
    }
}

template <bool kFixed, bool kFog, bool kDepth>
ShadeFn PickStageOne(const ProjectiveRow& r) {
    return r.stage1Op ? PickBlend<kFixed, kFog, kDepth, true>(r.blend)
                      : PickBlend<kFixed, kFog, kDepth, false>(r.blend);
}

ShadeFn PickShade(const ProjectiveRow& r) {
    // Stepped rows have neither depth nor fog.
    if (r.fixedSteps && !r.depth && !r.fog) return PickStageOne<true, false, false>(r);
    if (r.fog)
        return r.depth ? PickStageOne<false, true, true>(r) : PickStageOne<false, true, false>(r);
    return r.depth ? PickStageOne<false, false, true>(r) : PickStageOne<false, false, false>(r);
}

template <bool kFog, bool kDepth, bool kStageOne>
ProjectiveLanesFn PickLanesBlend(int blend) {
    switch (blend) {
        case 0:
            return ShadeLanes<0, kFog, kDepth, kStageOne>;
        case 1:
            return ShadeLanes<1, kFog, kDepth, kStageOne>;
        case 2:
            return ShadeLanes<2, kFog, kDepth, kStageOne>;
        case 3:
            return ShadeLanes<3, kFog, kDepth, kStageOne>;
        case 4:
            return ShadeLanes<4, kFog, kDepth, kStageOne>;
        default:
            return nullptr;
    }
}

template <bool kFog, bool kDepth>
ProjectiveLanesFn PickLanesStageOne(const ProjectiveRow& r) {
    return r.stage1Op ? PickLanesBlend<kFog, kDepth, true>(r.blend)
                      : PickLanesBlend<kFog, kDepth, false>(r.blend);
}

}  // namespace

ProjectiveLanesFn PickProjectiveLanesAvx2(const ProjectiveRow& r) {
    if (r.fog)
        return r.depth ? PickLanesStageOne<true, true>(r) : PickLanesStageOne<true, false>(r);
    return r.depth ? PickLanesStageOne<false, true>(r) : PickLanesStageOne<false, false>(r);
}

int ShadeProjectiveRowAvx2(const ProjectiveRow& r, int from, int n, std::uint32_t* dst) {
    const ShadeFn shade = PickShade(r);
    return shade ? shade(r, from, n, dst) : from;
}

ProjectiveRowFn PickProjectiveRowAvx2(const ProjectiveRow& r) {
    const ShadeFn shade = PickShade(r);
    return shade ? shade : [](const ProjectiveRow&, int from, int, std::uint32_t*) { return from; };
}

#else
int ShadeProjectiveRowAvx2(const ProjectiveRow&, int from, int, std::uint32_t*) {
    return from;
}
ProjectiveLanesFn PickProjectiveLanesAvx2(const ProjectiveRow&) {
    return nullptr;
}
ProjectiveRowFn PickProjectiveRowAvx2(const ProjectiveRow&) {
    return ShadeProjectiveRowAvx2;
}
#endif

}  // namespace platform::d3d9
