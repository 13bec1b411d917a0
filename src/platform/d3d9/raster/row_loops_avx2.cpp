#include "platform/d3d9/raster/row_loops_avx2.h"

#include <atomic>
#include <cstring>

#include "platform/d3d9/raster/row_loops_avx512.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "platform/d3d9/raster/blend_lanes_avx2.h"
#define KQ_HAVE_AVX2_KERNELS 1
#endif

namespace platform::d3d9 {

namespace {
std::atomic<bool> g_avx2Enabled{true};
}  // namespace

void SetAvx2RowLoopsEnabled(bool enabled) {
    g_avx2Enabled = enabled;
}

#if KQ_HAVE_AVX2_KERNELS
namespace {

using avx2::AlphaLanes;
using avx2::BlendLanes;
using avx2::Mul255x16;

// Where a row's source texels come from, eight at a time: a run of them (the last one to seven
// read through a lane mask), or picked out of a row of texels by column groups (see
// PickColumnGroupsAvx2), whole groups only.
struct TexelRun {
    static constexpr bool kPartial = true;
    const std::uint32_t* src;
    __m256i Eight(int i) const {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    }
    __m256i Some(int i, __m256i lanes) const {
        return _mm256_maskload_epi32(reinterpret_cast<const int*>(src + i), lanes);
    }
};

struct PickedTexels {
    static constexpr bool kPartial = false;
    const std::uint32_t* row;
    const std::int32_t* column;
    const std::int32_t* left;
    const std::int32_t* index;
    __m256i Eight(int i) const {
        const std::int32_t first = left[static_cast<unsigned>(i) / 8];
        if (first < 0) {
            return _mm256_i32gather_epi32(
                reinterpret_cast<const int*>(row),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column + i)), 4);
        }
        const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + i));
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + first));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + first + 8));
        return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lo, at),
                                  _mm256_permutevar8x32_epi32(hi, at),
                                  _mm256_cmpgt_epi32(at, _mm256_set1_epi32(7)));
    }
    __m256i Some(int, __m256i) const { return _mm256_setzero_si256(); }
};

// Unpacked opaque texels (alpha 255) modulated by k, alpha lanes ka = k's alpha in every lane.
// kWhite: k's colour is white, so modulating leaves the colour channels as they are
// (Mul255(x, 255) is x) and makes every alpha k's.
template <bool kWhite>
inline __m256i ModulateOpaque(__m256i texels16, __m256i k16, __m256i ka) {
    if constexpr (kWhite) {
        return _mm256_blend_epi16(texels16, ka, 0x88);
    } else {
        return Mul255x16(texels16, k16);
    }
}

// A normal blend of texels whose alpha is taken as 255, modulated by k: every pixel's alpha is
// k's (Mul255(255, a) is a), so the blend weights are the same for the whole row and the alpha
// test passes for all pixels or for none. The rows of BlendFast<kNormal>, with fewer steps.
template <bool kWhite, class Texels>
int RowNormalConstantAlpha(std::uint32_t* dst, const Texels& src, int n, std::uint32_t k,
                           std::uint32_t srcOr, std::uint32_t dstOr) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i k16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(k)), zero);
    const __m256i so = _mm256_set1_epi32(static_cast<int>(srcOr));
    const __m256i dOr = _mm256_set1_epi32(static_cast<int>(dstOr));
    const __m256i a = _mm256_set1_epi16(static_cast<short>(k >> 24));
    const __m256i inv = _mm256_set1_epi16(static_cast<short>(255 - (k >> 24)));
    auto blend = [&](__m256i s, __m256i d) {
        const __m256i slo = ModulateOpaque<kWhite>(_mm256_unpacklo_epi8(s, zero), k16, a);
        const __m256i shi = ModulateOpaque<kWhite>(_mm256_unpackhi_epi8(s, zero), k16, a);
        const __m256i din = _mm256_or_si256(d, dOr);
        const __m256i lo =
            _mm256_add_epi16(Mul255x16(slo, a), Mul255x16(_mm256_unpacklo_epi8(din, zero), inv));
        const __m256i hi =
            _mm256_add_epi16(Mul255x16(shi, a), Mul255x16(_mm256_unpackhi_epi8(din, zero), inv));
        return _mm256_or_si256(_mm256_packus_epi16(lo, hi), dOr);
    };
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i s = _mm256_or_si256(src.Eight(i), so);
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), blend(s, d));
    }
    if constexpr (Texels::kPartial) {
        if (i < n) {
            const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i),
                                                     _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
            const __m256i s = _mm256_or_si256(src.Some(i, lanes), so);
            const __m256i d = _mm256_maskload_epi32(reinterpret_cast<const int*>(dst + i), lanes);
            _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + i), lanes, blend(s, d));
            i = n;
        }
    }
    return i;
}

// The source side of the normal, add and subtract blends of eight texels (modulated, alpha
// spread, times their alpha), for rows that blend the same texels again and again.
struct SourceTerms {
    bool opaque = false, transparent = false;  // all eight after modulation (opaque: and pass)
    __m256i colour;                            // the modulated texels
    __m256i pass;                              // the lanes that pass the alpha test
    __m256i term[2], inverse[2];               // s a and 255 - a, unpacked low and high

    template <int B>
    [[gnu::always_inline]] void Make(__m256i s, bool modulate, __m256i k16, __m256i tm1,
                                     std::uint32_t threshold) {
        const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(255);
        const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
        __m256i half[2];
        if (modulate) {
            half[0] = Mul255x16(_mm256_unpacklo_epi8(s, zero), k16);
            half[1] = Mul255x16(_mm256_unpackhi_epi8(s, zero), k16);
            s = _mm256_packus_epi16(half[0], half[1]);
        }
        colour = s;
        if constexpr (B == 1) {
            // Eight opaque pixels replace the target; eight transparent ones keep it (with its
            // unused alpha bits set): no terms needed.
            const __m256i a = _mm256_and_si256(s, alpha);
            opaque = _mm256_movemask_epi8(_mm256_cmpeq_epi32(a, alpha)) == -1 && threshold <= 255;
            transparent = !opaque && _mm256_movemask_epi8(_mm256_cmpeq_epi32(a, zero)) == -1;
            if (opaque || transparent) return;
        }
        if (!modulate) {
            half[0] = _mm256_unpacklo_epi8(s, zero);
            half[1] = _mm256_unpackhi_epi8(s, zero);
        }
        pass = _mm256_cmpgt_epi32(_mm256_srli_epi32(s, 24), tm1);
        for (int h = 0; h < 2; ++h) {
            const __m256i lanes = AlphaLanes(half[h]);
            term[h] = Mul255x16(half[h], lanes);
            inverse[h] = _mm256_sub_epi16(full, lanes);
        }
    }
    // BlendLanes<B> of these texels' half h over the unpacked target d.
    template <int B>
    __m256i Blend(__m256i d, int h) const {
        if constexpr (B == 1) {
            return _mm256_add_epi16(term[h], Mul255x16(d, inverse[h]));
        } else if constexpr (B == 2) {
            return _mm256_add_epi16(term[h], d);
        } else {
            return _mm256_subs_epu16(d, term[h]);
        }
    }
};

// The normal blend of white texels (glyph pages) modulated by k: every pixel's colour is k's
// (Mul255(255, c) is c; a transparent texel's colour weighs nothing in the blend), so only the
// alpha is worked per pixel. kFullAlpha: k's alpha is 255 (Mul255(a, 255) is a). kTest: the alpha
// test can fail. The arithmetic of RowFrom's normal blend, with fewer steps.
struct WhiteTexels {
    __m256i kc16;      // k unpacked: its colour lanes, taken as the modulated texels' colour
    __m256i ka16;      // k's alpha in every 16-bit lane
    __m256i tm1, dOr;  // threshold - 1, dstOr

    // The blend of eight white texels whose alpha is a, one in each 32-bit lane, over d.
    template <bool kFullAlpha, bool kTest>
    [[gnu::always_inline]] __m256i BlendAlpha(__m256i a, __m256i d) const {
        const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(255);
        if constexpr (!kFullAlpha) a = Mul255x16(a, ka16);  // the high half of each lane stays 0
        __m256i alo, ahi;
        avx2::Spread(a, &alo, &ahi);
        const __m256i din = _mm256_or_si256(d, dOr);
        const __m256i lo = _mm256_add_epi16(
            Mul255x16(_mm256_blend_epi16(kc16, alo, 0x88), alo),
            Mul255x16(_mm256_unpacklo_epi8(din, zero), _mm256_sub_epi16(full, alo)));
        const __m256i hi = _mm256_add_epi16(
            Mul255x16(_mm256_blend_epi16(kc16, ahi, 0x88), ahi),
            Mul255x16(_mm256_unpackhi_epi8(din, zero), _mm256_sub_epi16(full, ahi)));
        const __m256i o = _mm256_or_si256(_mm256_packus_epi16(lo, hi), dOr);
        if constexpr (kTest) return _mm256_blendv_epi8(d, o, _mm256_cmpgt_epi32(a, tm1));
        return o;
    }
};

// The same blend from an alpha plane (white texels of that alpha, see AlphaPlane): a group of
// eight is transparent when its eight bytes are 0. Whole rows; the last one to seven pixels
// through a lane mask.
template <bool kFullAlpha, bool kTest>
int AlphaRows(std::uint32_t* dst, const std::uint8_t* alpha, int n, const WhiteTexels& white,
              std::uint32_t dstOr, std::uint32_t threshold) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, alpha + i, 8);
        auto* p = reinterpret_cast<__m256i*>(dst + i);
        if (eight == 0) {
            // Transparent: the target stays (with its unused alpha bits set).
            if (threshold > 0 || dstOr == 0) continue;
            _mm256_storeu_si256(p, _mm256_or_si256(_mm256_loadu_si256(p), white.dOr));
            continue;
        }
        const __m256i a = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(eight)));
        _mm256_storeu_si256(p, white.BlendAlpha<kFullAlpha, kTest>(a, _mm256_loadu_si256(p)));
    }
    if (i < n) {
        // The loose bytes gathered in a register: a copy through memory would stall the load
        // of the eight that follows it.
        const int rest = n - i;
        std::uint64_t eight = 0;
        if (n >= 8) {
            std::memcpy(&eight, alpha + n - 8, 8);
            eight >>= 8 * (8 - rest);
        } else {
            for (int j = 0; j < rest; ++j) eight |= std::uint64_t{alpha[i + j]} << (8 * j);
        }
        const __m256i lanes =
            _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        auto* p = reinterpret_cast<int*>(dst + i);
        const __m256i a = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(eight)));
        _mm256_maskstore_epi32(
            p, lanes, white.BlendAlpha<kFullAlpha, true>(a, _mm256_maskload_epi32(p, lanes)));
    }
    return n;
}

template <int B, bool kModulate, bool kWhite, class Texels>
int RowFrom(std::uint32_t* dst, const Texels& src, int n, std::uint32_t k, std::uint32_t srcOr,
            std::uint32_t dstOr, std::uint32_t threshold) {
    if constexpr (B == 1 && kModulate) {
        if ((srcOr >> 24) == 255) {
            // No pixel passes the alpha test: nothing drawn (the picked form leaves the loose
            // pixels at the end to its caller as always).
            if ((k >> 24) < threshold) return Texels::kPartial ? n : n & ~7;
            return RowNormalConstantAlpha<kWhite>(dst, src, n, k, srcOr, dstOr);
        }
    }
    const __m256i zero = _mm256_setzero_si256();
    const __m256i k16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(k)), zero);
    const __m256i so = _mm256_set1_epi32(static_cast<int>(srcOr));
    const __m256i dOr = _mm256_set1_epi32(static_cast<int>(dstOr));
    const __m256i tm1 = _mm256_set1_epi32(static_cast<int>(threshold) - 1);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    // Eight opaque texels modulated by k all have k's alpha: the blend weights are constants,
    // and the alpha test passes for all eight or for none.
    const __m256i ka = _mm256_set1_epi16(static_cast<short>(k >> 24));
    const __m256i kInv = _mm256_set1_epi16(static_cast<short>(255 - (k >> 24)));
    const bool kPasses = (k >> 24) >= threshold;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i s = _mm256_or_si256(src.Eight(i), so);
        if constexpr (kModulate && B >= 1 && B <= 3) {
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(s, alpha), alpha)) == -1) {
                if (!kPasses) continue;
                const __m256i slo = ModulateOpaque<kWhite>(_mm256_unpacklo_epi8(s, zero), k16, ka);
                const __m256i shi = ModulateOpaque<kWhite>(_mm256_unpackhi_epi8(s, zero), k16, ka);
                const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
                const __m256i din = _mm256_or_si256(d, dOr);
                const __m256i dlo = _mm256_unpacklo_epi8(din, zero);
                const __m256i dhi = _mm256_unpackhi_epi8(din, zero);
                __m256i lo, hi;
                if constexpr (B == 1) {
                    lo = _mm256_add_epi16(Mul255x16(slo, ka), Mul255x16(dlo, kInv));
                    hi = _mm256_add_epi16(Mul255x16(shi, ka), Mul255x16(dhi, kInv));
                } else if constexpr (B == 2) {
                    lo = _mm256_add_epi16(Mul255x16(slo, ka), dlo);
                    hi = _mm256_add_epi16(Mul255x16(shi, ka), dhi);
                } else {
                    lo = _mm256_subs_epu16(dlo, Mul255x16(slo, ka));
                    hi = _mm256_subs_epu16(dhi, Mul255x16(shi, ka));
                }
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                                    _mm256_or_si256(_mm256_packus_epi16(lo, hi), dOr));
                continue;
            }
        }
        if constexpr (B == 1 && kModulate) {
            // Eight transparent texels stay transparent whatever they are modulated by (asked
            // after the opaque eight above, the common case).
            if (_mm256_testz_si256(s, alpha)) {
                if (threshold > 0 || dstOr == 0) continue;
                __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_or_si256(d, dOr));
                continue;
            }
        }
        __m256i slo = _mm256_unpacklo_epi8(s, zero), shi = _mm256_unpackhi_epi8(s, zero);
        if constexpr (kModulate) {
            slo = Mul255x16(slo, k16);
            shi = Mul255x16(shi, k16);
            s = _mm256_packus_epi16(slo, shi);
        }
        if constexpr (B == 1) {
            // Eight opaque pixels replace the target; eight transparent ones keep it (with its
            // unused alpha bits set).
            __m256i a = _mm256_and_si256(s, alpha);
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, alpha)) == -1 && threshold <= 255) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_or_si256(s, dOr));
                continue;
            }
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, zero)) == -1) {
                if (threshold > 0 || dstOr == 0) continue;
                __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_or_si256(d, dOr));
                continue;
            }
        }
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        __m256i din = _mm256_or_si256(d, dOr);
        __m256i lo = BlendLanes<B>(slo, _mm256_unpacklo_epi8(din, zero));
        __m256i hi = BlendLanes<B>(shi, _mm256_unpackhi_epi8(din, zero));
        __m256i o = _mm256_or_si256(_mm256_packus_epi16(lo, hi), dOr);
        __m256i pass = _mm256_cmpgt_epi32(_mm256_srli_epi32(s, 24), tm1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_blendv_epi8(d, o, pass));
    }
    if constexpr (Texels::kPartial) {
        if (i < n) {
            // The last one to seven pixels, read and written through a lane mask.
            const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i),
                                                     _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
            __m256i s = _mm256_or_si256(src.Some(i, lanes), so);
            __m256i slo = _mm256_unpacklo_epi8(s, zero), shi = _mm256_unpackhi_epi8(s, zero);
            if constexpr (kModulate) {
                slo = Mul255x16(slo, k16);
                shi = Mul255x16(shi, k16);
                s = _mm256_packus_epi16(slo, shi);
            }
            __m256i din = _mm256_or_si256(
                _mm256_maskload_epi32(reinterpret_cast<const int*>(dst + i), lanes), dOr);
            __m256i lo = BlendLanes<B>(slo, _mm256_unpacklo_epi8(din, zero));
            __m256i hi = BlendLanes<B>(shi, _mm256_unpackhi_epi8(din, zero));
            __m256i o = _mm256_or_si256(_mm256_packus_epi16(lo, hi), dOr);
            __m256i pass =
                _mm256_and_si256(lanes, _mm256_cmpgt_epi32(_mm256_srli_epi32(s, 24), tm1));
            _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + i), pass, o);
            i = n;
        }
    }
    return i;
}

// The rows of one blend kind, with the modulation by a white-coloured k taken apart.
template <int B, bool kModulate, class Texels>
int RowOf(std::uint32_t* dst, const Texels& src, int n, std::uint32_t k, std::uint32_t srcOr,
          std::uint32_t dstOr, std::uint32_t threshold) {
    if constexpr (kModulate) {
        if ((k & 0x00FFFFFFu) == 0x00FFFFFFu)
            return RowFrom<B, true, true>(dst, src, n, k, srcOr, dstOr, threshold);
    }
    return RowFrom<B, kModulate, false>(dst, src, n, k, srcOr, dstOr, threshold);
}

template <int B, bool kModulate>
int Row(std::uint32_t* dst, const std::uint32_t* src, int n, std::uint32_t k, std::uint32_t srcOr,
        std::uint32_t dstOr, std::uint32_t threshold) {
    return RowOf<B, kModulate>(dst, TexelRun{src}, n, k, srcOr, dstOr, threshold);
}

template <int B, bool kModulate>
int PickedRow(const std::uint32_t* row, const std::int32_t* column, const std::int32_t* left,
              const std::int32_t* index, int n, std::uint32_t* dst, std::uint32_t k,
              std::uint32_t srcOr, std::uint32_t dstOr, std::uint32_t threshold) {
    return RowOf<B, kModulate>(dst, PickedTexels{row, column, left, index}, n, k, srcOr, dstOr,
                               threshold);
}

// n copies of one texel blended along a row: the source side worked out once.
template <int B>
int OneTexelRow(std::uint32_t* dst, std::uint32_t texel, int n, bool modulate, std::uint32_t k,
                std::uint32_t srcOr, std::uint32_t dstOr, std::uint32_t threshold) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i dOr = _mm256_set1_epi32(static_cast<int>(dstOr));
    SourceTerms terms;
    terms.template Make<B>(_mm256_set1_epi32(static_cast<int>(texel | srcOr)), modulate,
                           _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(k)), zero),
                           _mm256_set1_epi32(static_cast<int>(threshold) - 1), threshold);
    const __m256i tail =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(n & 7), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const int whole = n & ~7;
    if (B == 1 && terms.opaque) {
        const __m256i c = _mm256_or_si256(terms.colour, dOr);
        for (int i = 0; i < whole; i += 8)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), c);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + whole), tail, c);
        return n;
    }
    if (B == 1 && terms.transparent) {
        if (threshold > 0 || dstOr == 0) return n;
        for (int i = 0; i < whole; i += 8) {
            auto* p = reinterpret_cast<__m256i*>(dst + i);
            _mm256_storeu_si256(p, _mm256_or_si256(_mm256_loadu_si256(p), dOr));
        }
        auto* p = reinterpret_cast<int*>(dst + whole);
        _mm256_maskstore_epi32(p, tail, _mm256_or_si256(_mm256_maskload_epi32(p, tail), dOr));
        return n;
    }
    // Every lane holds the same texel: the alpha test passes for all or for none.
    if (_mm256_testz_si256(terms.pass, terms.pass)) return n;
    auto blend = [&](__m256i d) {
        const __m256i din = _mm256_or_si256(d, dOr);
        return _mm256_or_si256(
            _mm256_packus_epi16(terms.Blend<B>(_mm256_unpacklo_epi8(din, zero), 0),
                                terms.Blend<B>(_mm256_unpackhi_epi8(din, zero), 1)),
            dOr);
    };
    for (int i = 0; i < whole; i += 8) {
        auto* p = reinterpret_cast<__m256i*>(dst + i);
        _mm256_storeu_si256(p, blend(_mm256_loadu_si256(p)));
    }
    auto* p = reinterpret_cast<int*>(dst + whole);
    _mm256_maskstore_epi32(p, tail, blend(_mm256_maskload_epi32(p, tail)));
    return n;
}

using Fn = int (*)(std::uint32_t*, const std::uint32_t*, int, std::uint32_t, std::uint32_t,
                   std::uint32_t, std::uint32_t);
const Fn kTable[5][2] = {{Row<0, false>, Row<0, true>},
                         {Row<1, false>, Row<1, true>},
                         {Row<2, false>, Row<2, true>},
                         {Row<3, false>, Row<3, true>},
                         {Row<4, false>, Row<4, true>}};

}  // namespace

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have && g_avx2Enabled.load(std::memory_order_relaxed);
}

int RowBlendAvx2(int kind, bool modulate, std::uint32_t* dst, const std::uint32_t* src, int n,
                 std::uint32_t k, std::uint32_t srcOr, std::uint32_t dstOr,
                 std::uint32_t threshold) {
    if (kind < 0 || kind > 4) return 0;
    return kTable[kind][modulate ? 1 : 0](dst, src, n, k, srcOr, dstOr, threshold);
}

RowBlendFn RowBlendAvx2Loop(int kind, bool modulate) {
    if (kind < 0 || kind > 4 || !HaveAvx2()) return nullptr;
    return kTable[kind][modulate ? 1 : 0];
}

int OneTexelBlendAvx2(int kind, bool modulate, std::uint32_t* dst, std::uint32_t texel, int n,
                      std::uint32_t k, std::uint32_t srcOr, std::uint32_t dstOr,
                      std::uint32_t threshold) {
    if (!HaveAvx2() || n <= 0) return 0;
    switch (kind) {
        case 1:
            if (OneTexelNormalAvx512(dst, texel, n, modulate, k, srcOr, dstOr, threshold) == n)
                return n;
            return OneTexelRow<1>(dst, texel, n, modulate, k, srcOr, dstOr, threshold);
        case 2:
            return OneTexelRow<2>(dst, texel, n, modulate, k, srcOr, dstOr, threshold);
        case 3:
            return OneTexelRow<3>(dst, texel, n, modulate, k, srcOr, dstOr, threshold);
        default:
            return 0;
    }
}

int AlphaRowBlendAvx2(std::uint32_t* dst, const std::uint8_t* alpha, int n, std::uint32_t k,
                      std::uint32_t dstOr, std::uint32_t threshold) {
    if (!HaveAvx2() || n <= 0) return 0;
    if (AlphaRowBlendAvx512(dst, alpha, n, k, dstOr, threshold) == n) return n;
    const __m256i k16 =
        _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(k)), _mm256_setzero_si256());
    const WhiteTexels white{k16, _mm256_set1_epi16(static_cast<short>(k >> 24)),
                            _mm256_set1_epi32(static_cast<int>(threshold) - 1),
                            _mm256_set1_epi32(static_cast<int>(dstOr))};
    if ((k >> 24) == 255 && threshold == 0)
        return AlphaRows<true, false>(dst, alpha, n, white, dstOr, threshold);
    if ((k >> 24) == 255) return AlphaRows<true, true>(dst, alpha, n, white, dstOr, threshold);
    return AlphaRows<false, true>(dst, alpha, n, white, dstOr, threshold);
}

int AlphaOfWhiteAvx2(const std::uint32_t* texels, int n, std::uint8_t* alpha, bool* misfit) {
    if (!HaveAvx2()) return 0;
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i clear = _mm256_set1_epi32(0x00FFFFFF);  // texels above it are not transparent
    // packus works within 128-bit halves: this puts the 32 bytes back in texel order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    __m256i bad = _mm256_setzero_si256();
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i t[4], a[4];
        for (int j = 0; j < 4; ++j) {
            t[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels + i + 8 * j));
            // Not white (some colour bit clear) and not transparent. Signed compare: texels with
            // alpha 128 and up are negative, so the test is on the value plus 0x80000000.
            const __m256i opaqueish = _mm256_cmpgt_epi32(
                _mm256_xor_si256(t[j], _mm256_set1_epi32(static_cast<int>(0x80000000u))),
                _mm256_xor_si256(clear, _mm256_set1_epi32(static_cast<int>(0x80000000u))));
            bad = _mm256_or_si256(bad,
                                  _mm256_and_si256(opaqueish, _mm256_andnot_si256(t[j], colour)));
            a[j] = _mm256_srli_epi32(t[j], 24);
        }
        const __m256i lo = _mm256_packus_epi32(a[0], a[1]), hi = _mm256_packus_epi32(a[2], a[3]);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lo, hi), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(alpha + i), bytes);
    }
    *misfit = !_mm256_testz_si256(bad, bad);
    return i;
}

PickBlendFn PickBlendAvx2Loop(int kind, bool modulate) {
    static const PickBlendFn kPicked[5][2] = {{PickedRow<0, false>, PickedRow<0, true>},
                                              {PickedRow<1, false>, PickedRow<1, true>},
                                              {PickedRow<2, false>, PickedRow<2, true>},
                                              {PickedRow<3, false>, PickedRow<3, true>},
                                              {PickedRow<4, false>, PickedRow<4, true>}};
    if (kind < 0 || kind > 4 || !HaveAvx2()) return nullptr;
    return kPicked[kind][modulate ? 1 : 0];
}

namespace {

// (a (256 - w) + b w + 128) >> 8 equals a + (((b - a) w + 128) >> 8), an arithmetic shift, and
// _mm256_mulhrs_epi16(d, w << 7) is exactly ((d w + 128) >> 8) for |d| <= 255, w <= 255.
inline __m256i Lerp16(__m256i a, __m256i b, __m256i w7) {
    return _mm256_add_epi16(a, _mm256_mulhrs_epi16(_mm256_sub_epi16(b, a), w7));
}

// Eight outputs whose texel pairs lie within 16 consecutive columns: the pairs are picked out of
// two registers instead of loaded one by one. `columns` is readable 16 entries past any column.
// The outputs as unpacked pixels: *lo16 pixels 0, 1, 4, 5 and *hi16 pixels 2, 3, 6, 7.
inline bool SampleEightLanes(const std::uint32_t* columns, const std::uint32_t* column,
                             const std::uint32_t* pair, __m256i* lo16, __m256i* hi16) {
    std::uint32_t first = column[0], last = column[7];
    std::uint32_t lo = first < last ? first : last, hi = first < last ? last : first;
    if (hi - lo >= 15) return false;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i eight = _mm256_set1_epi32(8);
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + lo));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + lo + 8));
    __m256i rel = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(column)),
                                   _mm256_set1_epi32(static_cast<int>(lo)));
    __m256i relR = _mm256_add_epi32(rel, _mm256_set1_epi32(1));
    __m256i left =
        _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(b, rel), _mm256_permutevar8x32_epi32(a, rel),
                           _mm256_cmpgt_epi32(eight, rel));
    __m256i right =
        _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(b, relR),
                           _mm256_permutevar8x32_epi32(a, relR), _mm256_cmpgt_epi32(eight, relR));
    // Each output's weight w << 7 in the four 16-bit lanes of its channels.
    __m256i w = _mm256_slli_epi32(
        _mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pair)), 16), 7);
    w = _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
    *lo16 = Lerp16(_mm256_unpacklo_epi8(left, zero), _mm256_unpacklo_epi8(right, zero),
                   _mm256_unpacklo_epi32(w, w));
    *hi16 = Lerp16(_mm256_unpackhi_epi8(left, zero), _mm256_unpackhi_epi8(right, zero),
                   _mm256_unpackhi_epi32(w, w));
    return true;
}

inline bool SampleEight(const std::uint32_t* columns, const std::uint32_t* column,
                        const std::uint32_t* pair, std::uint32_t* out) {
    __m256i lo16, hi16;
    if (!SampleEightLanes(columns, column, pair, &lo16, &hi16)) return false;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packus_epi16(lo16, hi16));
    return true;
}

// Four outputs, each texel pair loaded on its own.
inline void SampleFour(const std::uint32_t* columns, const std::uint32_t* column,
                       const std::uint32_t* pair, std::uint32_t* out) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i half = _mm256_set1_epi32(128);
    // Bytes of a texel and the next one side by side, in each 128-bit lane.
    const __m256i interleave =
        _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3,
                         7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i evenPixels = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2);
    const __m256i oddPixels = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3);
    auto pairOf = [&](int i) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(columns + column[i]));
    };
    __m128i a = _mm_unpacklo_epi64(pairOf(0), pairOf(1));
    __m128i b = _mm_unpacklo_epi64(pairOf(2), pairOf(3));
    __m256i v = _mm256_shuffle_epi8(_mm256_set_m128i(b, a), interleave);
    __m256i w = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pair)));
    // Lanes: pixels 0 | 2 and 1 | 3.
    __m256i even = _mm256_madd_epi16(_mm256_unpacklo_epi8(v, zero),
                                     _mm256_permutevar8x32_epi32(w, evenPixels));
    __m256i odd =
        _mm256_madd_epi16(_mm256_unpackhi_epi8(v, zero), _mm256_permutevar8x32_epi32(w, oddPixels));
    even = _mm256_srli_epi32(_mm256_add_epi32(even, half), 8);
    odd = _mm256_srli_epi32(_mm256_add_epi32(odd, half), 8);
    __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(even, odd), zero);
    packed = _mm256_permute4x64_epi64(packed, 0x08);  // qwords 0 and 2
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
}

}  // namespace

int BlendRowsDownAvx2(const std::uint32_t* upper, const std::uint32_t* lower, std::uint32_t fy,
                      int n, std::uint32_t* out, std::uint32_t orMask) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i w7 = _mm256_set1_epi16(static_cast<short>(fy << 7));
    const __m256i om = _mm256_set1_epi32(static_cast<int>(orMask));
    auto lerp = [&](__m256i a, __m256i b) {
        __m256i lo = Lerp16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), w7);
        __m256i hi = Lerp16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), w7);
        return _mm256_or_si256(_mm256_packus_epi16(lo, hi), om);
    };
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper + i));
        __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower + i));
        __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper + i + 8));
        __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower + i + 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), lerp(a0, b0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 8), lerp(a1, b1));
    }
    for (; i + 8 <= n; i += 8) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), lerp(a, b));
    }
    return i;
}

int SampleAcrossAvx2(const std::uint32_t* columns, const std::uint32_t* column,
                     const std::uint32_t* pair, int n, std::uint32_t* out) {
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        if (SampleEight(columns, column + k, pair + k, out + k)) continue;
        SampleFour(columns, column + k, pair + k, out + k);
        SampleFour(columns, column + k + 4, pair + k + 4, out + k + 4);
    }
    for (; k + 4 <= n; k += 4) SampleFour(columns, column + k, pair + k, out + k);
    return k;
}

namespace {

// The bilinear samples of eight outputs (as SampleEightLanes gives them) whose left texels lie
// within eight consecutive columns, with fewer steps: each texel of a pair picked from one
// register, and the weights spread by byte shuffles. `columns` is readable 16 entries past any
// column.
inline bool SampleNearEightLanes(const std::uint32_t* columns, const std::uint32_t* column,
                                 const std::uint32_t* pair, __m256i* lo16, __m256i* hi16) {
    const std::uint32_t first = column[0], last = column[7];
    if (last < first || last - first > 7) return false;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i rel =
        _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(column)),
                         _mm256_set1_epi32(static_cast<int>(first)));
    const __m256i left = _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + first)), rel);
    const __m256i right = _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + first + 1)), rel);
    // pair >> 9 is w << 7 (256 - w is below 512); its low 16 bits copied into the four lanes of
    // the pixel.
    const __m256i w7 =
        _mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pair)), 9);
    const __m256i spreadLo = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5, 0, 1,
                                              0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5);
    const __m256i spreadHi =
        _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13, 8, 9, 8, 9, 8, 9,
                         8, 9, 12, 13, 12, 13, 12, 13, 12, 13);
    *lo16 = Lerp16(_mm256_unpacklo_epi8(left, zero), _mm256_unpacklo_epi8(right, zero),
                   _mm256_shuffle_epi8(w7, spreadLo));
    *hi16 = Lerp16(_mm256_unpackhi_epi8(left, zero), _mm256_unpackhi_epi8(right, zero),
                   _mm256_shuffle_epi8(w7, spreadHi));
    return true;
}

// kWhite: k's colour is white, so modulating leaves the colour channels as they are
// (Mul255(x, 255) is x) and makes every alpha k's.
template <bool kWhite>
int SampleAcrossBlendNormal(const std::uint32_t* columns, const std::uint32_t* column,
                            const std::uint32_t* pair, int n, std::uint32_t* dst, std::uint32_t k,
                            std::uint32_t dstOr) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i k16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(k)), zero);
    const __m256i opaque16 = _mm256_set1_epi64x(0x00FF000000000000);
    const __m256i dOr = _mm256_set1_epi32(static_cast<int>(dstOr));
    const __m256i a = _mm256_set1_epi16(static_cast<short>(k >> 24));
    const __m256i inv = _mm256_set1_epi16(static_cast<short>(255 - (k >> 24)));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i slo, shi;
        if (!SampleNearEightLanes(columns, column + i, pair + i, &slo, &shi) &&
            !SampleEightLanes(columns, column + i, pair + i, &slo, &shi)) {
            alignas(32) std::uint32_t picked[8];
            SampleFour(columns, column + i, pair + i, picked);
            SampleFour(columns, column + i + 4, pair + i + 4, picked + 4);
            const __m256i s = _mm256_load_si256(reinterpret_cast<const __m256i*>(picked));
            slo = _mm256_unpacklo_epi8(s, zero);
            shi = _mm256_unpackhi_epi8(s, zero);
        }
        if constexpr (kWhite) {
            slo = _mm256_blend_epi16(slo, a, 0x88);
            shi = _mm256_blend_epi16(shi, a, 0x88);
        } else {
            slo = Mul255x16(_mm256_or_si256(slo, opaque16), k16);
            shi = Mul255x16(_mm256_or_si256(shi, opaque16), k16);
        }
        const __m256i din =
            _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i)), dOr);
        const __m256i lo =
            _mm256_add_epi16(Mul255x16(slo, a), Mul255x16(_mm256_unpacklo_epi8(din, zero), inv));
        const __m256i hi =
            _mm256_add_epi16(Mul255x16(shi, a), Mul255x16(_mm256_unpackhi_epi8(din, zero), inv));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                            _mm256_or_si256(_mm256_packus_epi16(lo, hi), dOr));
    }
    return i;
}

}  // namespace

int SampleAcrossBlendNormalAvx2(const std::uint32_t* columns, const std::uint32_t* column,
                                const std::uint32_t* pair, int n, std::uint32_t* dst,
                                std::uint32_t k, std::uint32_t dstOr) {
    return (k & 0x00FFFFFFu) == 0x00FFFFFFu
               ? SampleAcrossBlendNormal<true>(columns, column, pair, n, dst, k, dstOr)
               : SampleAcrossBlendNormal<false>(columns, column, pair, n, dst, k, dstOr);
}

int ShadeColoursAvx2(const std::int32_t start[4], const std::int32_t step[4], int n,
                     std::uint32_t* out) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi32(255);
    __m256i value[4], advance[4];
    for (int c = 0; c < 4; ++c) {
        const __m256i st = _mm256_set1_epi32(step[c]);
        value[c] = _mm256_add_epi32(_mm256_set1_epi32(start[c]), _mm256_mullo_epi32(lane, st));
        advance[c] = _mm256_slli_epi32(st, 3);
    }
    auto channel = [&](int c) {
        const __m256i v = _mm256_srai_epi32(value[c], 16);
        value[c] = _mm256_add_epi32(value[c], advance[c]);
        return _mm256_min_epi32(_mm256_max_epi32(v, zero), full);
    };
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i b = channel(0), g = channel(1), r = channel(2), a = channel(3);
        const __m256i colour =
            _mm256_or_si256(_mm256_or_si256(b, _mm256_slli_epi32(g, 8)),
                            _mm256_or_si256(_mm256_slli_epi32(r, 16), _mm256_slli_epi32(a, 24)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), colour);
    }
    return i;
}

int SameTexelGroupsAvx2(const std::uint32_t* texels, int n) {
    if (!HaveAvx2() || n <= 0) return 0;
    const __m256i first = _mm256_set1_epi32(static_cast<int>(texels[0]));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i eight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels + i));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(eight, first)) != -1) break;
    }
    return i;
}

int PickColumnsAvx2(const std::uint32_t* row, int width, const std::int32_t* column, int n,
                    std::uint32_t* out) {
    const __m256i fifteen = _mm256_set1_epi32(15), seven = _mm256_set1_epi32(7);
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column + k));
        // The least column of the eight in every lane.
        __m256i first = _mm256_min_epi32(c, _mm256_permute2x128_si256(c, c, 1));
        first = _mm256_min_epi32(first, _mm256_shuffle_epi32(first, 0x4E));
        first = _mm256_min_epi32(first, _mm256_shuffle_epi32(first, 0xB1));
        const __m256i index = _mm256_sub_epi32(c, first);
        const int left = _mm_cvtsi128_si32(_mm256_castsi256_si128(first));
        if (left + 16 <= width && _mm256_movemask_epi8(_mm256_cmpgt_epi32(index, fifteen)) == 0) {
            // Within sixteen texels that end inside the row: loaded at once and picked.
            const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + left));
            const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + left + 8));
            const __m256i picked = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lo, index),
                                                      _mm256_permutevar8x32_epi32(hi, index),
                                                      _mm256_cmpgt_epi32(index, seven));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), picked);
            continue;
        }
        for (int j = k; j < k + 8; ++j) out[j] = row[column[j]];
    }
    return k;
}

int PickColumnGroupsAvx2(const std::uint32_t* row, const std::int32_t* column,
                         const std::int32_t* left, const std::int32_t* index, int n,
                         std::uint32_t* out) {
    const __m256i seven = _mm256_set1_epi32(7);
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const std::int32_t first = left[k / 8];
        if (first < 0) {
            for (int j = k; j < k + 8; ++j) out[j] = row[column[j]];
            continue;
        }
        const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + k));
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + first));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + first + 8));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + k),
            _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lo, at),
                               _mm256_permutevar8x32_epi32(hi, at), _mm256_cmpgt_epi32(at, seven)));
    }
    return k;
}

#else
int PickColumnGroupsAvx2(const std::uint32_t*, const std::int32_t*, const std::int32_t*,
                         const std::int32_t*, int, std::uint32_t*) {
    return 0;
}
int ShadeColoursAvx2(const std::int32_t*, const std::int32_t*, int, std::uint32_t*) {
    return 0;
}
int PickColumnsAvx2(const std::uint32_t*, int, const std::int32_t*, int, std::uint32_t*) {
    return 0;
}
int SameTexelGroupsAvx2(const std::uint32_t*, int) {
    return 0;
}
int BlendRowsDownAvx2(const std::uint32_t*, const std::uint32_t*, std::uint32_t, int,
                      std::uint32_t*, std::uint32_t) {
    return 0;
}
int SampleAcrossAvx2(const std::uint32_t*, const std::uint32_t*, const std::uint32_t*, int,
                     std::uint32_t*) {
    return 0;
}
int SampleAcrossBlendNormalAvx2(const std::uint32_t*, const std::uint32_t*, const std::uint32_t*,
                                int, std::uint32_t*, std::uint32_t, std::uint32_t) {
    return 0;
}
int AlphaRowBlendAvx2(std::uint32_t*, const std::uint8_t*, int, std::uint32_t, std::uint32_t,
                      std::uint32_t) {
    return 0;
}
int AlphaOfWhiteAvx2(const std::uint32_t*, int, std::uint8_t*, bool* misfit) {
    *misfit = false;
    return 0;
}
bool HaveAvx2() {
    return false;
}
RowBlendFn RowBlendAvx2Loop(int, bool) {
    return nullptr;
}
PickBlendFn PickBlendAvx2Loop(int, bool) {
    return nullptr;
}
int OneTexelBlendAvx2(int, bool, std::uint32_t*, std::uint32_t, int, std::uint32_t, std::uint32_t,
                      std::uint32_t, std::uint32_t) {
    return 0;
}
int RowBlendAvx2(int, bool, std::uint32_t*, const std::uint32_t*, int, std::uint32_t, std::uint32_t,
                 std::uint32_t, std::uint32_t) {
    return 0;
}
#endif

}  // namespace platform::d3d9
