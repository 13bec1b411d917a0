// The row loops of the specialised paths: a row of source pixels (or one colour) modulated,
// alpha-tested and blended into the target in four-pixel groups, and the helpers that make such
// rows from texels (blending two texel rows down, sampling across, tinting) or from stepped
// colours. Built with -O3 so that the plain loops vectorise.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "platform/d3d9/raster/row_loops_avx2.h"
#include "platform/d3d9/raster/setup.h"

namespace platform::d3d9::raster {

namespace {

#if defined(__SSE2__)
// Mul255 on eight 16-bit lanes.
// (t + (t >> 8)) >> 8 equals (t * 257) >> 16 for every 16-bit t.
inline __m128i Mul255x8(__m128i x, __m128i y) {
    // The largest product plus rounding is 255 * 255 + 128 = 65153, which still fits an unsigned
    // 16-bit lane, so the low half of the multiply is enough. For example 255 * 128 + 128 = 32768,
    // and 32768 * 257 >> 16 is 128.
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, y), _mm_set1_epi16(128));
    return _mm_mulhi_epu16(t, _mm_set1_epi16(257));
}

// Each pixel's alpha (lane 3 and 7) in all four of its lanes.
inline __m128i AlphaLanes(__m128i v) {
    // The selector 0xFF names lane 3 four times. SSE2 shuffles 16-bit lanes only within one half
    // of the register, hence one shuffle for each of the two pixels.
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
}

// BlendFast on two pixels widened to 16-bit lanes.
template <BlendKind B>
inline __m128i BlendLanes(__m128i s, __m128i d) {
    // The alpha lane goes through the same formula as the colour lanes in each branch, so a caller
    // that wants fixed alpha bits in the target has to force them afterwards, as BlendFour does
    // with dstOr.
    const __m128i full = _mm_set1_epi16(255);
    if constexpr (B == BlendKind::kNone) {
        return s;
    } else if constexpr (B == BlendKind::kNormal) {
        __m128i a = AlphaLanes(s);
        return _mm_add_epi16(Mul255x8(s, a), Mul255x8(d, _mm_sub_epi16(full, a)));
    } else if constexpr (B == BlendKind::kAdd) {
        // The sum can reach 510 and is left that way in its 16-bit lane; the clamp to 255 comes
        // from the unsigned pack in BlendFour.
        return _mm_add_epi16(Mul255x8(s, AlphaLanes(s)), d);
    } else if constexpr (B == BlendKind::kSub) {
        // The saturating subtract stops at 0, so a target of 40 less a source term of 100 gives 0.
        return _mm_subs_epu16(d, Mul255x8(s, AlphaLanes(s)));
    } else {
        return Mul255x8(s, d);
    }
}

// Four pixels: modulate, blend, alpha test; sums above 255 saturate in the pack.
template <BlendKind B, bool kModulate>
inline __m128i BlendFour(__m128i s, __m128i d, __m128i k16, __m128i dstOr, __m128i thresholdM1) {
    const __m128i zero = _mm_setzero_si128();
    // Bytes are widened to 16 bits by interleaving with zero: slo holds pixels 0 and 1, shi pixels
    // 2 and 3. The pack at the end restores that order.
    __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
    if constexpr (kModulate) {
        // The modulated lanes go on to the blend, and s is packed again from them because the
        // alpha test below must see the modulated alpha, not the texel's own.
        slo = Mul255x8(slo, k16);
        shi = Mul255x8(shi, k16);
        s = _mm_packus_epi16(slo, shi);
    }
    // dstOr is set twice: here so that the blend reads the target with those bits on, and again on
    // the result because the blend may have cleared them.
    __m128i din = _mm_or_si128(d, dstOr);
    __m128i lo = BlendLanes<B>(slo, _mm_unpacklo_epi8(din, zero));
    __m128i hi = BlendLanes<B>(shi, _mm_unpackhi_epi8(din, zero));
    __m128i o = _mm_or_si128(_mm_packus_epi16(lo, hi), dstOr);
    // SSE2 has a signed greater-than but no greater-or-equal, so alpha >= threshold is asked as
    // alpha > threshold - 1. The shifted alpha is 0 to 255 and never negative. A threshold of 0
    // compares with -1 and lets every pixel pass.
    __m128i pass = _mm_cmpgt_epi32(_mm_srli_epi32(s, 24), thresholdM1);
    // A failing pixel gets back d as it was loaded, not din, so the dstOr bits are not written
    // into it.
    return _mm_or_si128(_mm_and_si128(pass, o), _mm_andnot_si128(pass, d));
}
#endif

// One row: source pixels `src` (modulated by `k` when asked), alpha-tested against `threshold`
// and blended into `dst`.
template <BlendKind B, bool kModulate>
void BlendRow(std::uint32_t* __restrict dst, const std::uint32_t* __restrict src, int n,
              std::uint32_t k, std::uint32_t srcOr, std::uint32_t dstOr, std::uint32_t threshold) {
    // i counts the pixels already finished, and each later loop carries on from there. The kind is
    // passed as a plain int that indexes the AVX2 table, so the values of BlendKind and the order
    // of that table must stay in step.
    int i = 0;
    if (HaveAvx2())
        i = RowBlendAvx2(static_cast<int>(B), kModulate, dst, src, n, k, srcOr, dstOr, threshold);
#if defined(__SSE2__)
    // k is unpacked once for the whole row: its four channels as 16-bit lanes, repeated for both
    // pixels of a half register.
    const __m128i k16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(k)), _mm_setzero_si128());
    const __m128i so = _mm_set1_epi32(static_cast<int>(srcOr));
    const __m128i dOr = _mm_set1_epi32(static_cast<int>(dstOr));
    const __m128i tm1 = _mm_set1_epi32(static_cast<int>(threshold) - 1);
    for (; i + 4 <= n; i += 4) {
        __m128i s = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), so);
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         BlendFour<B, kModulate>(s, d, k16, dOr, tm1));
    }
#endif
    // Finishes the pixels that do not fill a group, or the whole row when no vector loop ran. It
    // has to give the same results as BlendFour, or the last pixels of a row would differ visibly
    // from the rest.
    for (; i < n; ++i) {
        std::uint32_t s = src[i] | srcOr;
        if constexpr (kModulate) s = Modulate(s, k);
        std::uint32_t d = dst[i];
        std::uint32_t o = BlendFast<B>(s, d | dstOr) | dstOr;
        // The test uses the modulated alpha, and a failing pixel is written back unchanged.
        dst[i] = (s >> 24) >= threshold ? o : d;
    }
}

// Blends one colour along a row. s is used as given: modulation and the alpha test have to be
// settled before the call, since nothing here applies a threshold.
template <BlendKind B>
void SolidRow(std::uint32_t* __restrict dst, int n, std::uint32_t s, std::uint32_t dstOr) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i sv = _mm_set1_epi32(static_cast<int>(s));
    const __m128i k16 = _mm_setzero_si128();
    const __m128i dOr = _mm_set1_epi32(static_cast<int>(dstOr));
    // An alpha is always greater than -1, so the test inside BlendFour passes for every pixel and
    // the result is the plain blend.
    const __m128i tm1 = _mm_set1_epi32(-1);
    for (; i + 4 <= n; i += 4) {
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         BlendFour<B, false>(sv, d, k16, dOr, tm1));
    }
#endif
    for (; i < n; ++i) dst[i] = BlendFast<B>(s, dst[i] | dstOr) | dstOr;
}

// Gives BlendRow the signature of the AVX2 row functions, which return how many pixels they did.
// BlendRow always completes the row, so the answer is n.
template <BlendKind B, bool kModulate>
int RunRowFn(std::uint32_t* dst, const std::uint32_t* src, int n, std::uint32_t k,
             std::uint32_t srcOr, std::uint32_t dstOr, std::uint32_t threshold) {
    BlendRow<B, kModulate>(dst, src, n, k, srcOr, dstOr, threshold);
    return n;
}

}  // namespace

// Chooses the row function once so that callers need not branch on the blend kind for each row.
// The result is null for kGeneral and any kind without a specialised loop, so callers must check
// it. AVX2 is looked up at this moment: a function already picked does not notice a later
// SetAvx2RowLoopsEnabled.
template <bool kModulate>
RowFn PickRow(BlendKind b) {
    // The AVX2 row loop straight, when there is one: it blends whole rows.
    if (b != BlendKind::kGeneral)
        if (RowFn avx2 = RowBlendAvx2Loop(static_cast<int>(b), kModulate)) return avx2;
    // Reached when no AVX2 loop is offered. These fallbacks ask HaveAvx2 again on each row through
    // BlendRow.
    switch (b) {
        case BlendKind::kNone:
            return RunRowFn<BlendKind::kNone, kModulate>;
        case BlendKind::kNormal:
            return RunRowFn<BlendKind::kNormal, kModulate>;
        case BlendKind::kAdd:
            return RunRowFn<BlendKind::kAdd, kModulate>;
        case BlendKind::kSub:
            return RunRowFn<BlendKind::kSub, kModulate>;
        case BlendKind::kMulti:
            return RunRowFn<BlendKind::kMulti, kModulate>;
        default:
            return nullptr;
    }
}

// The single-colour counterpart of PickRow, with the same null result for kinds that have no
// specialised loop.
SolidFn PickSolid(BlendKind b) {
    switch (b) {
        case BlendKind::kNone:
            return SolidRow<BlendKind::kNone>;
        case BlendKind::kNormal:
            return SolidRow<BlendKind::kNormal>;
        case BlendKind::kAdd:
            return SolidRow<BlendKind::kAdd>;
        case BlendKind::kSub:
            return SolidRow<BlendKind::kSub>;
        case BlendKind::kMulti:
            return SolidRow<BlendKind::kMulti>;
        default:
            return nullptr;
    }
}

// The template's body lives in this source file, so both forms are instantiated here for other
// translation units to link against.
template RowFn PickRow<false>(BlendKind b);
template RowFn PickRow<true>(BlendKind b);

// Mixes two texel rows with weights 256 - fy and fy out of 256, rounded to nearest; fy runs from 0
// to 255. With 100 above, 200 below and fy = 64 a channel becomes (100 * 192 + 200 * 64 + 128) >>
// 8 = 125. The orMask bits are set in each output. out must not overlap either input.
void BlendRowsDown(const std::uint32_t* __restrict upper, const std::uint32_t* __restrict lower,
                   std::uint32_t fy, int n, std::uint32_t* __restrict out, std::uint32_t orMask) {
    int i = HaveAvx2() ? BlendRowsDownAvx2(upper, lower, fy, n, out, orMask) : 0;
#if defined(__SSE2__)
    const __m128i om = _mm_set1_epi32(static_cast<int>(orMask));
    const __m128i zero = _mm_setzero_si128();
    const __m128i w0 = _mm_set1_epi16(static_cast<short>(256 - fy));
    const __m128i w1 = _mm_set1_epi16(static_cast<short>(fy));
    const __m128i half = _mm_set1_epi16(128);
    for (; i + 4 <= n; i += 4) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + i));
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), w0),
                                   _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), w1));
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), w0),
                                   _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), w1));
        // The sum reaches at most 255 * 256 + 128 = 65408, which fits 16 bits only as an unsigned
        // number. The shift must therefore be the logical one; an arithmetic shift would turn
        // bright channels negative and the pack would make them 0.
        lo = _mm_srli_epi16(_mm_add_epi16(lo, half), 8);
        hi = _mm_srli_epi16(_mm_add_epi16(hi, half), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_or_si128(_mm_packus_epi16(lo, hi), om));
    }
#endif
    for (; i < n; ++i) {
        std::uint32_t v = orMask;
        for (int s = 0; s < 32; s += 8)
            v |= ((((upper[i] >> s) & 255) * (256 - fy) + ((lower[i] >> s) & 255) * fy + 128) >> 8)
                 << s;
        out[i] = v;
    }
}

// Output i mixes columns[column[i]] with the entry after it, so that next entry must exist even
// where its weight is 0. Each pair holds both weights, 256 - w in the low 16 bits and w in the
// high 16: w = 64 is stored as 0x004000C0. The AVX2 form loads whole registers and needs columns
// readable 16 entries past any column used.
void SampleAcross(const std::uint32_t* __restrict columns, const std::uint32_t* __restrict column,
                  const std::uint32_t* __restrict pair, int n, std::uint32_t* __restrict out) {
    int k = HaveAvx2() ? SampleAcrossAvx2(columns, column, pair, n, out) : 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(128);
    auto one = [&](int i) {
        // One 8-byte load fetches the texel and its right neighbour together.
        __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(columns + column[i]));
        // Channels of the two texels side by side: b0 b1 g0 g1 r0 r1 a0 a1.
        __m128i x = _mm_unpacklo_epi8(_mm_unpacklo_epi8(v, _mm_srli_si128(v, 4)), zero);
        __m128i w = _mm_set1_epi32(static_cast<int>(pair[i]));
        // The multiply-add takes each channel's left value times the low half of the pair plus its
        // right value times the high half, giving one 32-bit sum per channel. This is why the
        // weights are packed in that order.
        return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(x, w), half), 8);
    };
    for (; k + 4 <= n; k += 4) {
        __m128i a = _mm_packs_epi32(one(k), one(k + 1));
        __m128i b = _mm_packs_epi32(one(k + 2), one(k + 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(a, b));
    }
#endif
    // Only w is read from the pair here; the left weight is worked out as 256 - w, so both forms
    // agree only while the two halves add up to 256.
    for (; k < n; ++k) {
        std::uint32_t a = columns[column[k]], b = columns[column[k] + 1], w = pair[k] >> 16, v = 0;
        for (int s = 0; s < 32; s += 8)
            v |= ((((a >> s) & 255) * (256 - w) + ((b >> s) & 255) * w + 128) >> 8) << s;
        out[k] = v;
    }
}

namespace {

// Two channels in the 16-bit halves of each pixel at a time (no sum exceeds 65152), x / 255 as
// (x + 1 + (x >> 8)) >> 8, equal over that range. The vector forms do whole groups of pixels and
// return how many.
#if defined(__SSE2__)
// (x w + c iw + 127) / 255 in each 16-bit lane.
__attribute__((target("avx2"))) inline __m256i TintLerpAvx2(__m256i x, __m256i w, __m256i iw,
                                                            __m256i c) {
    // Since w + iw is 255, the two products never add up to more than 255 * 255. A lane whose x
    // and c are both 0 ends as (127 + 1) >> 8 = 0, so the empty upper halves of the green pass
    // leave no stray bits.
    const __m256i v =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(x, w), _mm256_mullo_epi16(c, iw)),
                         _mm256_set1_epi16(127));
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(v, _mm256_set1_epi16(1)), _mm256_srli_epi16(v, 8)), 8);
}

// Lays texels over the tint colour, weighted by each texel's alpha, and writes opaque pixels. The
// target attribute lets this one function use AVX2 in a file built without it, so it may run only
// after HaveAvx2 has said yes.
__attribute__((target("avx2"))) int TintTexelsAvx2(const std::uint32_t* texels, int n,
                                                   std::uint32_t texelOr, std::uint32_t tint,
                                                   std::uint32_t* out) {
    const __m256i orBits = _mm256_set1_epi32(static_cast<int>(texelOr));
    const __m256i lowBytes = _mm256_set1_epi32(0x00FF00FF), byte = _mm256_set1_epi32(0xFF);
    const __m256i k255 = _mm256_set1_epi16(255);
    const __m256i tintRB = _mm256_set1_epi32(static_cast<int>(tint & 0x00FF00FFu));
    const __m256i tintG = _mm256_set1_epi32(static_cast<int>((tint >> 8) & 0xFFu));
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i t = _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels + i)), orBits);
        const __m256i a = _mm256_srli_epi32(t, 24);
        // Blue and red sit in the low and high 16-bit halves of a pixel, so the alpha is copied
        // into both to weight them in one multiply. Green is done separately in the low half and
        // shifted back into place.
        const __m256i a16 = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
        const __m256i ia16 = _mm256_sub_epi16(k255, a16);
        const __m256i rb = TintLerpAvx2(_mm256_and_si256(t, lowBytes), a16, ia16, tintRB);
        const __m256i g =
            TintLerpAvx2(_mm256_and_si256(_mm256_srli_epi32(t, 8), byte), a16, ia16, tintG);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_or_si256(_mm256_or_si256(rb, _mm256_slli_epi32(g, 8)), opaque));
    }
    return i;
}

// The same steps as TintTexelsAvx2 on four pixels at a time, for processors without AVX2 or when
// it is switched off.
int TintTexelsSse2(const std::uint32_t* texels, int n, std::uint32_t texelOr, std::uint32_t tint,
                   std::uint32_t* out) {
    const __m128i orBits = _mm_set1_epi32(static_cast<int>(texelOr));
    const __m128i lowBytes = _mm_set1_epi32(0x00FF00FF), byte = _mm_set1_epi32(0xFF);
    const __m128i k255 = _mm_set1_epi16(255), k127 = _mm_set1_epi16(127), one = _mm_set1_epi16(1);
    const __m128i tintRB = _mm_set1_epi32(static_cast<int>(tint & 0x00FF00FFu));
    const __m128i tintG = _mm_set1_epi32(static_cast<int>((tint >> 8) & 0xFFu));
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    auto lerp = [&](__m128i x, __m128i w, __m128i iw, __m128i c) {
        __m128i v =
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(x, w), _mm_mullo_epi16(c, iw)), k127);
        // Divides by 255 without a division. For x = 200, c = 100 and w = 128, v is 25600 + 12700
        // + 127 = 38427, and (38427 + 1 + 150) >> 8 is 150.
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, one), _mm_srli_epi16(v, 8)), 8);
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i t =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + i)), orBits);
        const __m128i a = _mm_srli_epi32(t, 24);
        const __m128i a16 = _mm_or_si128(a, _mm_slli_epi32(a, 16));
        const __m128i ia16 = _mm_sub_epi16(k255, a16);
        const __m128i rb = lerp(_mm_and_si128(t, lowBytes), a16, ia16, tintRB);
        const __m128i g = lerp(_mm_and_si128(_mm_srli_epi32(t, 8), byte), a16, ia16, tintG);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_or_si128(_mm_or_si128(rb, _mm_slli_epi32(g, 8)), opaque));
    }
    return i;
}
#endif

}  // namespace

// texelOr is applied before the alpha is read, so setting its top byte makes each texel count as
// opaque and the tint drops out. The alpha of the tint is ignored. out may be the same array as
// texels, because each group is read before it is written.
void TintTexels(const std::uint32_t* texels, int n, std::uint32_t texelOr, std::uint32_t tint,
                std::uint32_t* out) {
    int i = 0;
#if defined(__SSE2__)
    i = HaveAvx2() ? TintTexelsAvx2(texels, n, texelOr, tint, out)
                   : TintTexelsSse2(texels, n, texelOr, tint, out);
#endif
    // Takes what the vector form left over: up to seven pixels after AVX2, up to three after SSE2,
    // or all of them without either.
    for (; i < n; ++i) {
        const std::uint32_t t = texels[i] | texelOr, a = t >> 24;
        std::uint32_t v = 0xFF000000u;
        for (int c = 0; c < 3; ++c) v |= Lerp255(Ch(t, c), Ch(tint, c), a) << (8 * c);
        out[i] = v;
    }
}

// Tells whether the channels of a triangle can be stepped as signed 32-bit 16.16 numbers over the
// given rectangle. A value of 16384 is 2^30 in that form, half the range, which leaves room for
// the vector loop to step a few pixels past the end of a row.
bool ColoursFitIn32Bits(const Plane (&p)[4], std::int64_t x0, std::int64_t x1, std::int64_t y0,
                        std::int64_t y1) {
    if (x1 - x0 >= (std::int64_t{1} << 16)) return false;
    for (const Plane& plane : p) {
        // Written as !(x < limit) so that NaN fails.
        if (!(std::fabs(plane.a) < 2048.0)) return false;
        // A plane takes its extreme values over a rectangle at the corners, so testing the four of
        // them bounds each pixel between.
        for (std::int64_t x : {x0, x1})
            for (std::int64_t y : {y0, y1})
                if (!(std::fabs(plane.At(static_cast<double>(x), static_cast<double>(y))) <
                      16384.0))
                    return false;
    }
    return true;
}

// The colours of a row of n pixels from their stepped channels (0 blue .. 3 alpha), clamped as
// the per-pixel row loop clamps them; eight at a time in 32 bits when `fits` (ColoursFitIn32Bits of
// the triangle). `out` has room for n + 8 (the vector loop does whole groups).
void ShadeRow(const Dda (&d)[4], int n, bool fits, std::uint32_t* out) {
    int k = 0;
    if (fits) {
        std::int32_t start[4], step[4];
        for (int c = 0; c < 4; ++c) {
            // 32768 is one half in 16.16, so the shift by 16 in ShadeColoursAvx2 rounds to nearest
            // instead of down.
            start[c] = static_cast<std::int32_t>(d[c].v + 32768);
            step[c] = static_cast<std::int32_t>(d[c].step);
        }
        // Passing n + 7 rounds the work up to whole groups: for n = 5 the loop sees 12 and writes
        // 8 pixels, for n = 9 it sees 16 and writes 16. The extra pixels land in the spare room of
        // out.
        k = ShadeColoursAvx2(start, step, n + 7, out);
    }
    // Does the row when `fits` is false or the vector loop returned 0. Otherwise k is already at
    // or past n and nothing is left.
    for (; k < n; ++k) {
        std::uint32_t ch[4];
        for (int c = 0; c < 4; ++c)
            ch[c] = static_cast<std::uint32_t>(std::clamp<std::int64_t>(d[c].At(k), 0, 255));
        out[k] = Pack(ch);
    }
}

}  // namespace platform::d3d9::raster
