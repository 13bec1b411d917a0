// The glyph-page and one-texel normal blends in 512-bit form; see row_loops_avx512.h.
#include "platform/d3d9/raster/row_loops_avx512.h"

#include <atomic>
#include <cstring>

#include "platform/d3d9/raster/row_loops_avx2.h"

#if defined(__x86_64__) || defined(__i386__)
// GCC 12's AVX-512 intrinsics start some results from a value that is never read, which its
// -Wmaybe-uninitialized takes for a read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define KQ_HAVE_AVX512_KERNELS 1
#endif

namespace platform::d3d9 {
namespace {
std::atomic<bool> g_avx512Enabled{true};
}  // namespace

void SetAvx512RowLoopsEnabled(bool enabled) {
    g_avx512Enabled = enabled;
}

#if KQ_HAVE_AVX512_KERNELS
namespace {

// x y / 255 rounded, per 16-bit lane, for x and y in 0..255 (as Mul255x16).
inline __m512i Mul255x32(__m512i x, __m512i y) {
    const __m512i t = _mm512_add_epi16(_mm512_mullo_epi16(x, y), _mm512_set1_epi16(128));
    return _mm512_mulhi_epu16(t, _mm512_set1_epi16(257));
}

// x y / 255 rounded, for x and y in 0..255: Mul255x32 on one value.
constexpr std::uint32_t Mul255(std::uint32_t x, std::uint32_t y) {
    return ((x * y + 128) * 257) >> 16;
}

// Four 16-bit channels of a pixel (blue first) in every pixel's lanes of unpacked pixels.
inline __m512i PixelLanes(std::uint32_t b, std::uint32_t g, std::uint32_t r, std::uint32_t a) {
    return _mm512_set1_epi64(static_cast<long long>(std::uint64_t{b} | std::uint64_t{g} << 16 |
                                                    std::uint64_t{r} << 32 |
                                                    std::uint64_t{a} << 48));
}

inline std::uint32_t Channel(std::uint32_t c, int i) {
    return (c >> (8 * i)) & 255;
}

// The lanes of the pixels i .. i + 15 of a row of n that are inside it.
inline __mmask16 Lanes(int rest) {
    return rest >= 16 ? __mmask16(0xFFFF) : static_cast<__mmask16>((1u << rest) - 1);
}

// The normal blend of white texels modulated by k (WhiteTexels of the AVX2 row loops): every
// pixel's colour is k's, its alpha the texel's (times k's when not kFullAlpha).
struct WhiteTexels512 {
    __m512i kc16, ka16, tm1, dOr;

    template <bool kFullAlpha, bool kTest>
    [[gnu::always_inline]] __m512i BlendAlpha(__m512i a, __m512i d) const {
        const __m512i zero = _mm512_setzero_si512(), full = _mm512_set1_epi16(255);
        if constexpr (!kFullAlpha) a = Mul255x32(a, ka16);  // the high half of each lane stays 0
        // Each pixel's alpha in the four 16-bit lanes of its unpacked channels.
        const __m512i w = _mm512_or_si512(a, _mm512_slli_epi32(a, 16));
        const __m512i alo = _mm512_unpacklo_epi32(w, w), ahi = _mm512_unpackhi_epi32(w, w);
        const __m512i din = _mm512_or_si512(d, dOr);
        // k's colour lanes and the pixel's alpha in the alpha lane (3 of every 4).
        constexpr __mmask32 kAlphaLane = 0x88888888u;
        const __m512i lo = _mm512_add_epi16(
            Mul255x32(_mm512_mask_blend_epi16(kAlphaLane, kc16, alo), alo),
            Mul255x32(_mm512_unpacklo_epi8(din, zero), _mm512_sub_epi16(full, alo)));
        const __m512i hi = _mm512_add_epi16(
            Mul255x32(_mm512_mask_blend_epi16(kAlphaLane, kc16, ahi), ahi),
            Mul255x32(_mm512_unpackhi_epi8(din, zero), _mm512_sub_epi16(full, ahi)));
        const __m512i o = _mm512_or_si512(_mm512_packus_epi16(lo, hi), dOr);
        if constexpr (kTest) return _mm512_mask_blend_epi32(_mm512_cmpgt_epi32_mask(a, tm1), d, o);
        return o;
    }
};

template <bool kFullAlpha, bool kTest>
int AlphaRows512(std::uint32_t* dst, const std::uint8_t* alpha, int n, const WhiteTexels512& white,
                 bool skipClear) {
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + i));
        if (_mm_testz_si128(sixteen, sixteen)) {
            // Transparent: the target stays (with its unused alpha bits set).
            if (skipClear) continue;
            const __m512i d = _mm512_loadu_si512(dst + i);
            _mm512_storeu_si512(dst + i, _mm512_or_si512(d, white.dOr));
            continue;
        }
        const __m512i a = _mm512_cvtepu8_epi32(sixteen);
        _mm512_storeu_si512(dst + i,
                            white.BlendAlpha<kFullAlpha, kTest>(a, _mm512_loadu_si512(dst + i)));
    }
    if (i < n) {
        const __mmask16 lanes = Lanes(n - i);
        const __m512i a = _mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(lanes, alpha + i));
        const __m512i d = _mm512_maskz_loadu_epi32(lanes, dst + i);
        _mm512_mask_storeu_epi32(dst + i, lanes, white.BlendAlpha<kFullAlpha, true>(a, d));
    }
    return n;
}

}  // namespace

namespace {

// HaveAvx512 less the AVX2 check, which the row loops' callers have made.
bool Avx512Ready() {
    static const bool have = __builtin_cpu_supports("avx512f") &&
                             __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vl");
    return have && g_avx512Enabled.load(std::memory_order_relaxed);
}

}  // namespace

bool HaveAvx512() {
    return Avx512Ready() && HaveAvx2();
}

int AlphaRowBlendAvx512(std::uint32_t* dst, const std::uint8_t* alpha, int n, std::uint32_t k,
                        std::uint32_t dstOr, std::uint32_t threshold) {
    if (!Avx512Ready() || n <= 0) return 0;
    const WhiteTexels512 white{
        PixelLanes(Channel(k, 0), Channel(k, 1), Channel(k, 2), Channel(k, 3)),
        _mm512_set1_epi16(static_cast<short>(k >> 24)),
        _mm512_set1_epi32(static_cast<int>(threshold) - 1),
        _mm512_set1_epi32(static_cast<int>(dstOr))};
    // A clear texel fails the alpha test, or blends to the target's own value.
    const bool skipClear = threshold > 0 || dstOr == 0;
    if ((k >> 24) == 255 && threshold == 0)
        return AlphaRows512<true, false>(dst, alpha, n, white, skipClear);
    if ((k >> 24) == 255) return AlphaRows512<true, true>(dst, alpha, n, white, skipClear);
    return AlphaRows512<false, true>(dst, alpha, n, white, skipClear);
}

int OneTexelNormalAvx512(std::uint32_t* dst, std::uint32_t texel, int n, bool modulate,
                         std::uint32_t k, std::uint32_t srcOr, std::uint32_t dstOr,
                         std::uint32_t threshold) {
    if (!Avx512Ready() || n <= 0) return 0;
    // The source side once: the texel modulated, its alpha, its channels times that alpha.
    std::uint32_t s[4];
    for (int c = 0; c < 4; ++c) {
        s[c] = Channel(texel | srcOr, c);
        if (modulate) s[c] = Mul255(s[c], Channel(k, c));
    }
    const std::uint32_t a = s[3];
    const __m512i dOr = _mm512_set1_epi32(static_cast<int>(dstOr));
    if (a == 255 && threshold <= 255) {
        // Opaque: the texel replaces the target.
        const __m512i c = _mm512_set1_epi32(
            static_cast<int>((s[0] | s[1] << 8 | s[2] << 16 | s[3] << 24) | dstOr));
        for (int i = 0; i < n; i += 16) _mm512_mask_storeu_epi32(dst + i, Lanes(n - i), c);
        return n;
    }
    if (a == 0) {
        // Transparent: the target stays (with its unused alpha bits set).
        if (threshold > 0 || dstOr == 0) return n;
        for (int i = 0; i < n; i += 16) {
            const __mmask16 lanes = Lanes(n - i);
            _mm512_mask_storeu_epi32(
                dst + i, lanes, _mm512_or_si512(_mm512_maskz_loadu_epi32(lanes, dst + i), dOr));
        }
        return n;
    }
    if (a + 1 <= threshold) return n;  // every pixel fails the alpha test
    const __m512i zero = _mm512_setzero_si512();
    const __m512i term =
        PixelLanes(Mul255(s[0], a), Mul255(s[1], a), Mul255(s[2], a), Mul255(a, a));
    const __m512i inverse = _mm512_set1_epi16(static_cast<short>(255 - a));
    auto blend = [&](__m512i d) {
        const __m512i din = _mm512_or_si512(d, dOr);
        const __m512i lo =
            _mm512_add_epi16(term, Mul255x32(_mm512_unpacklo_epi8(din, zero), inverse));
        const __m512i hi =
            _mm512_add_epi16(term, Mul255x32(_mm512_unpackhi_epi8(din, zero), inverse));
        return _mm512_or_si512(_mm512_packus_epi16(lo, hi), dOr);
    };
    int i = 0;
    for (; i + 16 <= n; i += 16) _mm512_storeu_si512(dst + i, blend(_mm512_loadu_si512(dst + i)));
    if (i < n) {
        const __mmask16 lanes = Lanes(n - i);
        _mm512_mask_storeu_epi32(dst + i, lanes, blend(_mm512_maskz_loadu_epi32(lanes, dst + i)));
    }
    return n;
}

#else
bool HaveAvx512() {
    return false;
}
int AlphaRowBlendAvx512(std::uint32_t*, const std::uint8_t*, int, std::uint32_t, std::uint32_t,
                        std::uint32_t) {
    return 0;
}
int OneTexelNormalAvx512(std::uint32_t*, std::uint32_t, int, bool, std::uint32_t, std::uint32_t,
                         std::uint32_t, std::uint32_t) {
    return 0;
}
#endif

}  // namespace platform::d3d9
