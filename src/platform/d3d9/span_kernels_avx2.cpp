/*
 * Blends a row of 32-bit pixels into a destination with AVX2, eight at a time. RowBlendAvx2 picks
 * one of ten instances of Row from a table, by blend kind and by whether the source is first
 * multiplied by a constant colour. Row widens the bytes to 16-bit lanes, blends them, packs them
 * again and stores the pixels whose alpha reaches the threshold. It returns how many pixels it
 * went through, and the remaining ones are the caller's. On other processors the same functions
 * report no AVX2 and no pixels done.
 */
#include "platform/d3d9/span_kernels_avx2.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KQ_HAVE_AVX2_KERNELS 1
#endif

namespace platform::d3d9 {

#if KQ_HAVE_AVX2_KERNELS
namespace {

// Rounded x * y / 255 in each lane, without a division, for x and y in 0..255. The largest sum,
// 65025 + 128, still fits an unsigned lane. For 128 * 255: 32640 + 128 = 32768, times 257 is
// 8421376, and its high half is 128.
inline __m256i Mul255x16(__m256i x, __m256i y) {
    __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(x, y), _mm256_set1_epi16(128));
    return _mm256_mulhi_epu16(t, _mm256_set1_epi16(257));
}

// Copies the fourth lane of each pixel, its alpha, over all four lanes of that pixel.
inline __m256i AlphaLanes(__m256i v) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0xFF), 0xFF);
}

template <int B>
inline __m256i BlendLanes(__m256i s, __m256i d) {
    const __m256i full = _mm256_set1_epi16(255);
    if constexpr (B == 0) {
        return s;
    } else if constexpr (B == 1) {
        __m256i a = AlphaLanes(s);
        return _mm256_add_epi16(Mul255x16(s, a), Mul255x16(d, _mm256_sub_epi16(full, a)));
    } else if constexpr (B == 2) {
        // The sum can reach 510; the saturating pack in Row brings it down to 255.
        return _mm256_add_epi16(Mul255x16(s, AlphaLanes(s)), d);
    } else if constexpr (B == 3) {
        // Unsigned saturation stops at 0 where the source exceeds the destination.
        return _mm256_subs_epu16(d, Mul255x16(s, AlphaLanes(s)));
    } else {
        return Mul255x16(s, d);
    }
}

template <int B, bool kModulate>
int Row(std::uint32_t* dst, const std::uint32_t* src, int n, std::uint32_t k, std::uint32_t srcOr,
        std::uint32_t dstOr, std::uint32_t threshold) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i k16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(k)), zero);
    const __m256i so = _mm256_set1_epi32(static_cast<int>(srcOr));
    const __m256i dOr = _mm256_set1_epi32(static_cast<int>(dstOr));
    // AVX2 has only a signed "greater than", so alpha >= threshold is tested as alpha > threshold
    // - 1. With 128, alpha 127 fails and 128 passes; with 0, every pixel passes.
    const __m256i tm1 = _mm256_set1_epi32(static_cast<int>(threshold) - 1);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        // srcOr goes in before the multiplication, so an alpha forced to 255 here ends as the
        // alpha of k when modulating.
        __m256i s = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)), so);
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        // Unpacking and packing both work within 128-bit halves, so the pixels come back in their
        // own order.
        __m256i slo = _mm256_unpacklo_epi8(s, zero), shi = _mm256_unpackhi_epi8(s, zero);
        if constexpr (kModulate) {
            slo = Mul255x16(slo, k16);
            shi = Mul255x16(shi, k16);
            s = _mm256_packus_epi16(slo, shi);
        }
        __m256i din = _mm256_or_si256(d, dOr);
        __m256i lo = BlendLanes<B>(slo, _mm256_unpacklo_epi8(din, zero));
        __m256i hi = BlendLanes<B>(shi, _mm256_unpackhi_epi8(din, zero));
        __m256i o = _mm256_or_si256(_mm256_packus_epi16(lo, hi), dOr);
        __m256i pass = _mm256_cmpgt_epi32(_mm256_srli_epi32(s, 24), tm1);
        // A pixel that fails keeps d as it was loaded, without the dstOr bits.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_blendv_epi8(d, o, pass));
    }
    return i;
}

using Fn = int (*)(std::uint32_t*, const std::uint32_t*, int, std::uint32_t, std::uint32_t,
                   std::uint32_t, std::uint32_t);
const Fn kTable[5][2] = {{Row<0, false>, Row<0, true>}, {Row<1, false>, Row<1, true>},
                         {Row<2, false>, Row<2, true>}, {Row<3, false>, Row<3, true>},
                         {Row<4, false>, Row<4, true>}};

}  // namespace

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

// Runs AVX2 instructions without asking the processor, so HaveAvx2 must have returned true. An
// unknown kind gives 0 and leaves dst untouched.
int RowBlendAvx2(int kind, bool modulate, std::uint32_t* dst, const std::uint32_t* src, int n,
                 std::uint32_t k, std::uint32_t srcOr, std::uint32_t dstOr,
                 std::uint32_t threshold) {
    if (kind < 0 || kind > 4) return 0;
    return kTable[kind][modulate ? 1 : 0](dst, src, n, k, srcOr, dstOr, threshold);
}

#else
bool HaveAvx2() { return false; }
int RowBlendAvx2(int, bool, std::uint32_t*, const std::uint32_t*, int, std::uint32_t,
                 std::uint32_t, std::uint32_t, std::uint32_t) {
    return 0;
}
#endif

}  // namespace platform::d3d9
