// Lane arithmetic on unpacked pixels (four 16-bit lanes a pixel, eight pixels a 256-bit register)
// shared by the AVX2 row loops: blending and spreading per-pixel weights. Include only from
// sources built with -mavx2.
#pragma once

#include <immintrin.h>

namespace platform::d3d9::avx2 {

// x y / 255 rounded, per 16-bit lane, for x and y in 0..255.
inline __m256i Mul255x16(__m256i x, __m256i y) {
    __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(x, y), _mm256_set1_epi16(128));
    return _mm256_mulhi_epu16(t, _mm256_set1_epi16(257));
}

// Each pixel's alpha in all four of its lanes.
inline __m256i AlphaLanes(__m256i v) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0xFF), 0xFF);
}

// Source s over destination d by blend mode B: 0 copy, 1 normal, 2 add, 3 subtract, else multiply.
template <int B>
inline __m256i BlendLanes(__m256i s, __m256i d) {
    const __m256i full = _mm256_set1_epi16(255);
    if constexpr (B == 0) {
        return s;
    } else if constexpr (B == 1) {
        __m256i a = AlphaLanes(s);
        return _mm256_add_epi16(Mul255x16(s, a), Mul255x16(d, _mm256_sub_epi16(full, a)));
    } else if constexpr (B == 2) {
        return _mm256_add_epi16(Mul255x16(s, AlphaLanes(s)), d);
    } else if constexpr (B == 3) {
        return _mm256_subs_epu16(d, Mul255x16(s, AlphaLanes(s)));
    } else {
        return Mul255x16(s, d);
    }
}

// A per-pixel 16-bit value (a weight, 0..256) in the four 16-bit lanes of its pixel, for the low
// (pixels 0, 1, 4, 5) and high (2, 3, 6, 7) halves of unpacked pixels.
inline void Spread(__m256i w, __m256i* lo, __m256i* hi) {
    w = _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
    *lo = _mm256_unpacklo_epi32(w, w);
    *hi = _mm256_unpackhi_epi32(w, w);
}

}  // namespace platform::d3d9::avx2
