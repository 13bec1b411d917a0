#include "platform/d3d9/rasterizer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "platform/d3d9/affine_rows.h"
#include "platform/d3d9/fill_words.h"
#include "platform/d3d9/headless.h"
#include "platform/d3d9/projected_row.h"
#include "platform/d3d9/pixel_formats.h"
#include "platform/d3d9/shader_batch.h"
#include "platform/d3d9/span_kernels_avx2.h"

namespace platform::d3d9 {
namespace {

std::atomic<bool> g_fastPaths{true};
std::atomic<std::uint64_t> g_fastDraws{0};
std::atomic<std::uint64_t> g_generalDraws{0};

constexpr std::int64_t kSub = 256;  // subpixel steps of a snapped position

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {  // b > 0
    std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return -FloorDiv(-a, b); }

inline std::uint32_t Ch(std::uint32_t c, int i) { return (c >> (8 * i)) & 255; }
inline std::uint32_t Pack(const std::uint32_t v[4]) {
    return v[0] | (v[1] << 8) | (v[2] << 16) | (v[3] << 24);
}

// (a * w + b * (255 - w)) / 255, rounded.
inline std::uint32_t Lerp255(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    return (a * w + b * (255 - w) + 127) / 255;
}

struct Plane {
    double a = 0, b = 0, c = 0;
    double At(double x, double y) const { return a * x + b * y + c; }
};

// A value stepped along a span in 16.16 fixed point of its unit. Every row starts from the
// value at the triangle's anchor column, so all spans of a triangle (and every drawing path)
// step through the same values.
// floor(x + 0.5), inline (no library call) for |x| < 2^62.
inline std::int64_t RoundHalfUp(double x) {
    double f = x + 0.5;
    auto i = static_cast<std::int64_t>(f);
    return i - (f < static_cast<double>(i) ? 1 : 0);
}

struct Dda {
    std::int64_t v = 0, step = 0;
    void Init(const Plane& p, double scale, std::int64_t anchor, std::int64_t y,
              std::int64_t start) {
        step = RoundHalfUp(p.a * scale * 65536.0);
        v = RoundHalfUp(p.At(static_cast<double>(anchor), static_cast<double>(y)) * scale *
                        65536.0) +
            (start - anchor) * step;
    }
    std::int64_t At(std::int64_t k) const { return (v + k * step + 32768) >> 16; }
};

// One mip level as the sampler reads it.
struct Level {  // plain data: a triangle fills only the levels it uses
    const std::uint8_t* bits;
    INT pitch;
    int width, height;
    D3DFORMAT format;
    UINT bpp;
    std::uint32_t Texel(int x, int y) const {
        return DecodePixel(format, bits + static_cast<std::ptrdiff_t>(y) * pitch +
                                       static_cast<std::ptrdiff_t>(x) * bpp);
    }
};

int Address(std::int64_t i, int size, DWORD mode) {
    switch (mode) {
        case D3DTADDRESS_WRAP:
            if ((size & (size - 1)) == 0) return static_cast<int>(i & (size - 1));
            return static_cast<int>(((i % size) + size) % size);
        case D3DTADDRESS_MIRROR: {
            std::int64_t period = 2 * static_cast<std::int64_t>(size);
            std::int64_t m = ((i % period) + period) % period;
            return static_cast<int>(m < size ? m : period - 1 - m);
        }
        default:
            return static_cast<int>(std::clamp<std::int64_t>(i, 0, size - 1));
    }
}

// Samples a level at a position in 1/256 texel (the sample point, not the texel corner).
std::uint32_t SampleAt(const Level& l, std::int64_t ufix, std::int64_t vfix, bool linear,
                       DWORD addrU, DWORD addrV) {
    if (!linear) {
        return l.Texel(Address(ufix >> 8, l.width, addrU), Address(vfix >> 8, l.height, addrV));
    }
    std::int64_t u = ufix - 128, v = vfix - 128;
    std::int64_t x0 = u >> 8, y0 = v >> 8;
    auto fx = static_cast<std::uint32_t>(u & 255), fy = static_cast<std::uint32_t>(v & 255);
    int xa = Address(x0, l.width, addrU), xb = Address(x0 + 1, l.width, addrU);
    int ya = Address(y0, l.height, addrV), yb = Address(y0 + 1, l.height, addrV);
    return BilinearTexel(l.Texel(xa, ya), l.Texel(xb, ya), l.Texel(xa, yb), l.Texel(xb, yb), fx, fy);
}

bool AlphaPasses(DWORD func, std::uint32_t a, std::uint32_t ref) {
    switch (func) {
        case D3DCMP_NEVER: return false;
        case D3DCMP_LESS: return a < ref;
        case D3DCMP_EQUAL: return a == ref;
        case D3DCMP_LESSEQUAL: return a <= ref;
        case D3DCMP_GREATER: return a > ref;
        case D3DCMP_NOTEQUAL: return a != ref;
        case D3DCMP_GREATEREQUAL: return a >= ref;
        default: return true;
    }
}

// Blend factor of one channel (i: 0 blue .. 3 alpha).
std::uint32_t Factor(DWORD f, std::uint32_t s, std::uint32_t d, int i, bool isSource) {
    std::uint32_t sa = Ch(s, 3), da = Ch(d, 3);
    switch (f) {
        case D3DBLEND_ZERO: return 0;
        case D3DBLEND_ONE: return 255;
        case D3DBLEND_SRCCOLOR: return Ch(s, i);
        case D3DBLEND_INVSRCCOLOR: return 255 - Ch(s, i);
        case D3DBLEND_SRCALPHA: return sa;
        case D3DBLEND_INVSRCALPHA: return 255 - sa;
        case D3DBLEND_DESTALPHA: return da;
        case D3DBLEND_INVDESTALPHA: return 255 - da;
        case D3DBLEND_DESTCOLOR: return Ch(d, i);
        case D3DBLEND_INVDESTCOLOR: return 255 - Ch(d, i);
        case D3DBLEND_SRCALPHASAT: return i == 3 ? 255 : std::min(sa, 255 - da);
        case D3DBLEND_BOTHSRCALPHA: return isSource ? sa : 255 - sa;
        case D3DBLEND_BOTHINVSRCALPHA: return isSource ? 255 - sa : sa;
        default: return 255;
    }
}

std::uint32_t BlendGeneral(const DrawSetup& s, std::uint32_t src, std::uint32_t dst) {
    DWORD sf = s.srcBlend, df = s.dstBlend;
    if (sf == D3DBLEND_BOTHSRCALPHA || sf == D3DBLEND_BOTHINVSRCALPHA) df = sf;
    std::uint32_t out[4];
    for (int i = 0; i < 4; ++i) {
        std::uint32_t sc = Ch(src, i), dc = Ch(dst, i);
        std::uint32_t S = Mul255(sc, Factor(sf, src, dst, i, true));
        std::uint32_t D = Mul255(dc, Factor(df, src, dst, i, false));
        std::uint32_t v;
        switch (s.blendOp) {
            case D3DBLENDOP_SUBTRACT: v = S > D ? S - D : 0; break;
            case D3DBLENDOP_REVSUBTRACT: v = D > S ? D - S : 0; break;
            case D3DBLENDOP_MIN: v = std::min(sc, dc); break;
            case D3DBLENDOP_MAX: v = std::max(sc, dc); break;
            default: v = std::min(255u, S + D); break;
        }
        out[i] = v;
    }
    return Pack(out);
}

// ---- Fixed-function stages ----

std::uint32_t StageArg(DWORD arg, std::uint32_t diffuse, std::uint32_t current,
                       std::uint32_t texel, std::uint32_t tfactor) {
    std::uint32_t v;
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE: v = diffuse; break;
        case D3DTA_CURRENT: v = current; break;
        case D3DTA_TEXTURE: v = texel; break;
        case D3DTA_TFACTOR: v = tfactor; break;
        default: v = 0; break;  // specular, temp and constant registers are black
    }
    if (arg & D3DTA_COMPLEMENT) v = ~v;
    if (arg & D3DTA_ALPHAREPLICATE) {
        std::uint32_t a = v >> 24;
        v = (a << 24) | (a << 16) | (a << 8) | a;
    }
    return v;
}

std::uint32_t StageOp(DWORD op, std::uint32_t a1, std::uint32_t a2, std::uint32_t diffuseA,
                      std::uint32_t textureA, std::uint32_t currentA, std::uint32_t factorA) {
    switch (op) {
        case D3DTOP_SELECTARG1: return a1;
        case D3DTOP_SELECTARG2: return a2;
        case D3DTOP_MODULATE: return Mul255(a1, a2);
        case D3DTOP_MODULATE2X: return std::min(255u, 2 * Mul255(a1, a2));
        case D3DTOP_MODULATE4X: return std::min(255u, 4 * Mul255(a1, a2));
        case D3DTOP_ADD: return std::min(255u, a1 + a2);
        case D3DTOP_ADDSIGNED: {
            int v = static_cast<int>(a1 + a2) - 128;
            return static_cast<std::uint32_t>(std::clamp(v, 0, 255));
        }
        case D3DTOP_ADDSIGNED2X: {
            int v = 2 * (static_cast<int>(a1 + a2) - 128);
            return static_cast<std::uint32_t>(std::clamp(v, 0, 255));
        }
        case D3DTOP_SUBTRACT: return a1 > a2 ? a1 - a2 : 0;
        case D3DTOP_ADDSMOOTH: return std::min(255u, a1 + a2 - Mul255(a1, a2));
        case D3DTOP_BLENDDIFFUSEALPHA: return Lerp255(a1, a2, diffuseA);
        case D3DTOP_BLENDTEXTUREALPHA: return Lerp255(a1, a2, textureA);
        case D3DTOP_BLENDFACTORALPHA: return Lerp255(a1, a2, factorA);
        case D3DTOP_BLENDCURRENTALPHA: return Lerp255(a1, a2, currentA);
        default: return a1;
    }
}

bool ArgUsesTexture(DWORD arg) { return (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE; }
bool StageUsesTexture(const StageSetup& st) {
    if (st.colorOp == D3DTOP_DISABLE) return false;
    return ArgUsesTexture(st.colorArg1) || ArgUsesTexture(st.colorArg2) ||
           st.colorOp == D3DTOP_BLENDTEXTUREALPHA ||
           (st.alphaOp != D3DTOP_DISABLE &&
            (ArgUsesTexture(st.alphaArg1) || ArgUsesTexture(st.alphaArg2) ||
             st.alphaOp == D3DTOP_BLENDTEXTUREALPHA));
}

// Runs stages 0 and 1 on one pixel. `texel[i]` is stage i's sample.
std::uint32_t RunStages(const DrawSetup& s, std::uint32_t diffuse, const std::uint32_t texel[2]) {
    std::uint32_t current = diffuse;
    std::uint32_t fa = s.textureFactor >> 24;
    for (int i = 0; i < 2; ++i) {
        const StageSetup& st = s.stages[i];
        if (st.colorOp == D3DTOP_DISABLE) break;
        std::uint32_t t = texel[i];
        std::uint32_t c1 = StageArg(st.colorArg1, diffuse, current, t, s.textureFactor);
        std::uint32_t c2 = StageArg(st.colorArg2, diffuse, current, t, s.textureFactor);
        std::uint32_t out[4];
        for (int k = 0; k < 3; ++k)
            out[k] = StageOp(st.colorOp, Ch(c1, k), Ch(c2, k), diffuse >> 24, t >> 24,
                             current >> 24, fa);
        if (st.alphaOp == D3DTOP_DISABLE) {
            out[3] = current >> 24;
        } else {
            std::uint32_t a1 = StageArg(st.alphaArg1, diffuse, current, t, s.textureFactor) >> 24;
            std::uint32_t a2 = StageArg(st.alphaArg2, diffuse, current, t, s.textureFactor) >> 24;
            out[3] = StageOp(st.alphaOp, a1, a2, diffuse >> 24, t >> 24, current >> 24, fa);
        }
        current = Pack(out);
    }
    return current;
}

// ---- Specialised spans ----

enum class BlendKind { kNone, kNormal, kAdd, kSub, kMulti, kGeneral };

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

inline std::uint32_t Modulate(std::uint32_t t, std::uint32_t k) {
    return Mul255(t & 255, k & 255) | (Mul255((t >> 8) & 255, (k >> 8) & 255) << 8) |
           (Mul255((t >> 16) & 255, (k >> 16) & 255) << 16) | (Mul255(t >> 24, k >> 24) << 24);
}

#if defined(__SSE2__)
// Mul255 on eight 16-bit lanes.
// (t + (t >> 8)) >> 8 equals (t * 257) >> 16 for every 16-bit t.
inline __m128i Mul255x8(__m128i x, __m128i y) {
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, y), _mm_set1_epi16(128));
    return _mm_mulhi_epu16(t, _mm_set1_epi16(257));
}

// Each pixel's alpha (lane 3 and 7) in all four of its lanes.
inline __m128i AlphaLanes(__m128i v) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
}

// BlendFast on two pixels widened to 16-bit lanes.
template <BlendKind B>
inline __m128i BlendLanes(__m128i s, __m128i d) {
    const __m128i full = _mm_set1_epi16(255);
    if constexpr (B == BlendKind::kNone) {
        return s;
    } else if constexpr (B == BlendKind::kNormal) {
        __m128i a = AlphaLanes(s);
        return _mm_add_epi16(Mul255x8(s, a), Mul255x8(d, _mm_sub_epi16(full, a)));
    } else if constexpr (B == BlendKind::kAdd) {
        return _mm_add_epi16(Mul255x8(s, AlphaLanes(s)), d);
    } else if constexpr (B == BlendKind::kSub) {
        return _mm_subs_epu16(d, Mul255x8(s, AlphaLanes(s)));
    } else {
        return Mul255x8(s, d);
    }
}

// Four pixels: modulate, blend, alpha test; sums above 255 saturate in the pack.
template <BlendKind B, bool kModulate>
inline __m128i BlendFour(__m128i s, __m128i d, __m128i k16, __m128i dstOr, __m128i thresholdM1) {
    const __m128i zero = _mm_setzero_si128();
    __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
    if constexpr (kModulate) {
        slo = Mul255x8(slo, k16);
        shi = Mul255x8(shi, k16);
        s = _mm_packus_epi16(slo, shi);
    }
    __m128i din = _mm_or_si128(d, dstOr);
    __m128i lo = BlendLanes<B>(slo, _mm_unpacklo_epi8(din, zero));
    __m128i hi = BlendLanes<B>(shi, _mm_unpackhi_epi8(din, zero));
    __m128i o = _mm_or_si128(_mm_packus_epi16(lo, hi), dstOr);
    __m128i pass = _mm_cmpgt_epi32(_mm_srli_epi32(s, 24), thresholdM1);
    return _mm_or_si128(_mm_and_si128(pass, o), _mm_andnot_si128(pass, d));
}
#endif

// One row: source pixels `src` (modulated by `k` when asked), alpha-tested against `threshold`
// and blended into `dst`.
template <BlendKind B, bool kModulate>
void SpanFromRow(std::uint32_t* __restrict dst, const std::uint32_t* __restrict src, int n,
                 std::uint32_t k, std::uint32_t srcOr, std::uint32_t dstOr,
                 std::uint32_t threshold) {
    int i = 0;
    if (HaveAvx2())
        i = RowBlendAvx2(static_cast<int>(B), kModulate, dst, src, n, k, srcOr, dstOr, threshold);
#if defined(__SSE2__)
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
    for (; i < n; ++i) {
        std::uint32_t s = src[i] | srcOr;
        if constexpr (kModulate) s = Modulate(s, k);
        std::uint32_t d = dst[i];
        std::uint32_t o = BlendFast<B>(s, d | dstOr) | dstOr;
        dst[i] = (s >> 24) >= threshold ? o : d;
    }
}

template <BlendKind B>
void SpanSolid(std::uint32_t* __restrict dst, int n, std::uint32_t s, std::uint32_t dstOr) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i sv = _mm_set1_epi32(static_cast<int>(s));
    const __m128i k16 = _mm_setzero_si128();
    const __m128i dOr = _mm_set1_epi32(static_cast<int>(dstOr));
    const __m128i tm1 = _mm_set1_epi32(-1);
    for (; i + 4 <= n; i += 4) {
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         BlendFour<B, false>(sv, d, k16, dOr, tm1));
    }
#endif
    for (; i < n; ++i) dst[i] = BlendFast<B>(s, dst[i] | dstOr) | dstOr;
}

template <BlendKind B, bool kModulate>
int RunRowFn(std::uint32_t* dst, const std::uint32_t* src, int n, std::uint32_t k,
             std::uint32_t srcOr, std::uint32_t dstOr, std::uint32_t threshold) {
    SpanFromRow<B, kModulate>(dst, src, n, k, srcOr, dstOr, threshold);
    return n;
}

using RowFn = int (*)(std::uint32_t*, const std::uint32_t*, int, std::uint32_t, std::uint32_t,
                       std::uint32_t, std::uint32_t);
using SolidFn = void (*)(std::uint32_t*, int, std::uint32_t, std::uint32_t);

template <bool kModulate>
RowFn PickRow(BlendKind b) {
    // The AVX2 kernel straight, when there is one: it blends whole rows.
    if (b != BlendKind::kGeneral)
        if (RowFn avx2 = RowBlendAvx2Kernel(static_cast<int>(b), kModulate)) return avx2;
    switch (b) {
        case BlendKind::kNone: return RunRowFn<BlendKind::kNone, kModulate>;
        case BlendKind::kNormal: return RunRowFn<BlendKind::kNormal, kModulate>;
        case BlendKind::kAdd: return RunRowFn<BlendKind::kAdd, kModulate>;
        case BlendKind::kSub: return RunRowFn<BlendKind::kSub, kModulate>;
        case BlendKind::kMulti: return RunRowFn<BlendKind::kMulti, kModulate>;
        default: return nullptr;
    }
}

SolidFn PickSolid(BlendKind b) {
    switch (b) {
        case BlendKind::kNone: return SpanSolid<BlendKind::kNone>;
        case BlendKind::kNormal: return SpanSolid<BlendKind::kNormal>;
        case BlendKind::kAdd: return SpanSolid<BlendKind::kAdd>;
        case BlendKind::kSub: return SpanSolid<BlendKind::kSub>;
        case BlendKind::kMulti: return SpanSolid<BlendKind::kMulti>;
        default: return nullptr;
    }
}


// The texel columns of an axis-aligned bilinear span: for output column x (from x0), the left
// texel `column` (an index into the triangle's texel range) and the weight of the right one.
struct ScaleTable {
    bool valid = false;
    std::int64_t x0 = 0;
    std::int64_t firstTexel = 0;
    std::size_t texelCount = 0;
    std::vector<std::int32_t> texel;  // addressed texel of each range entry
    std::vector<std::uint32_t> column;
    std::vector<std::uint32_t> weight;  // w << 16 | (256 - w)

    void Build(const Dda& du, std::int64_t from, std::int64_t to, int width, DWORD addr) {
        x0 = from;
        std::size_t n = static_cast<std::size_t>(to - from + 1);
        std::int64_t lo = INT64_MAX, hi = INT64_MIN;
        std::vector<std::int64_t> left(n);
        weight.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            std::int64_t p = du.At(static_cast<std::int64_t>(i)) - 128;
            left[i] = p >> 8;
            auto w = static_cast<std::uint32_t>(p & 255);
            weight[i] = (w << 16) | (256 - w);
            lo = std::min(lo, left[i]);
            hi = std::max(hi, left[i] + 1);
        }
        if (hi - lo + 1 > (1 << 20)) return;
        firstTexel = lo;
        texelCount = static_cast<std::size_t>(hi - lo + 1);
        texel.resize(texelCount);
        for (std::size_t j = 0; j < texelCount; ++j)
            texel[j] = Address(lo + static_cast<std::int64_t>(j), width, addr);
        column.resize(n);
        for (std::size_t i = 0; i < n; ++i) column[i] = static_cast<std::uint32_t>(left[i] - lo);
        valid = true;
    }
};

inline void PrefetchBytes(const std::uint8_t* p, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; i += 64) __builtin_prefetch(p + i);
}

// out[j] = ((upper[j] (256 - fy) + lower[j] fy + 128) >> 8 per channel) | orMask.
void BlendRowsDown(const std::uint32_t* __restrict upper, const std::uint32_t* __restrict lower,
                   std::uint32_t fy, int n, std::uint32_t* __restrict out,
                   std::uint32_t orMask = 0) {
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

// out[k] = (columns[c] (256 - w) + columns[c + 1] w + 128) >> 8 with c = column[k]; `pair[k]`
// holds w << 16 | (256 - w).
void SampleAcross(const std::uint32_t* __restrict columns, const std::uint32_t* __restrict column,
                  const std::uint32_t* __restrict pair, int n, std::uint32_t* __restrict out) {
    int k = HaveAvx2() ? SampleAcrossAvx2(columns, column, pair, n, out) : 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(128);
    auto one = [&](int i) {
        __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(columns + column[i]));
        // Channels of the two texels side by side: b0 b1 g0 g1 r0 r1 a0 a1.
        __m128i x = _mm_unpacklo_epi8(_mm_unpacklo_epi8(v, _mm_srli_si128(v, 4)), zero);
        __m128i w = _mm_set1_epi32(static_cast<int>(pair[i]));
        return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(x, w), half), 8);
    };
    for (; k + 4 <= n; k += 4) {
        __m128i a = _mm_packs_epi32(one(k), one(k + 1));
        __m128i b = _mm_packs_epi32(one(k + 2), one(k + 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(a, b));
    }
#endif
    for (; k < n; ++k) {
        std::uint32_t a = columns[column[k]], b = columns[column[k] + 1], w = pair[k] >> 16,
                      v = 0;
        for (int s = 0; s < 32; s += 8)
            v |= ((((a >> s) & 255) * (256 - w) + ((b >> s) & 255) * w + 128) >> 8) << s;
        out[k] = v;
    }
}

}  // namespace

void SetFastPathsEnabledFlag(bool enabled) { g_fastPaths = enabled; }
bool FastPathsEnabled() { return g_fastPaths; }
void CountDrawPath(bool fast) { ++(fast ? g_fastDraws : g_generalDraws); }

void SetFastPathsEnabled(bool enabled) { SetFastPathsEnabledFlag(enabled); }
DrawPathCounts GetDrawPathCounts() { return {g_fastDraws.load(), g_generalDraws.load()}; }

// ---- Triangle ----

namespace {

// How a sampler reads during one triangle.
struct SamplerUse {
    bool active = false;
    std::array<Level, 16> levels;  // a 8192-texel chain has 14
    int level0 = 0, level1 = 0;   // levels to blend (equal when no mip blending)
    std::uint32_t mipWeight = 0;  // 0..256 weight of level1
    bool linear = false;
    DWORD addrU = D3DTADDRESS_WRAP, addrV = D3DTADDRESS_WRAP;
    int texSet = 0;
};

struct TriangleContext {
    const DrawSetup* s;
    Plane diffuse[4];
    bool flatDiffuse;
    std::uint32_t constDiffuse;
    Plane tex[2][2];  // set, u/v (normalised)
    SamplerUse samplers[8];
    bool stageUsesTexture[2];
};

// k / 255.0f for every 8-bit value: how a shader sees a channel.
const std::array<float, 256> kUnitChannel = [] {
    std::array<float, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) t[i] = static_cast<float>(i) / 255.0f;
    return t;
}();

// A shader's texture read: the position in texture units rounded to 1/256 texel, sampled from
// the first level as SampleAt does. 32-bit textures read the texels straight when the sample
// lies inside the texture (addressing leaves such positions as they are).
std::uint32_t ShaderTexel(const SamplerUse& use, float u, float v) {
    const Level& l = use.levels[use.level0];
    std::int64_t uf = std::llround(static_cast<double>(u) * l.width * 256.0);
    std::int64_t vf = std::llround(static_cast<double>(v) * l.height * 256.0);
    if (l.format == D3DFMT_A8R8G8B8 || l.format == D3DFMT_X8R8G8B8) {
        std::uint32_t orMask = l.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
        if (use.linear) {
            std::int64_t uu = uf - 128, vv = vf - 128;
            std::int64_t x0 = uu >> 8, y0 = vv >> 8;
            if (x0 >= 0 && x0 + 1 < l.width && y0 >= 0 && y0 + 1 < l.height) {
                const std::uint8_t* p0 = l.bits + y0 * l.pitch + x0 * 4;
                const std::uint8_t* p1 = p0 + l.pitch;
                return BilinearTexel(ReadLE32(p0) | orMask, ReadLE32(p0 + 4) | orMask,
                                     ReadLE32(p1) | orMask, ReadLE32(p1 + 4) | orMask,
                                     static_cast<std::uint32_t>(uu & 255),
                                     static_cast<std::uint32_t>(vv & 255));
            }
        } else {
            std::int64_t x = uf >> 8, y = vf >> 8;
            if (x >= 0 && x < l.width && y >= 0 && y < l.height)
                return ReadLE32(l.bits + y * l.pitch + x * 4) | orMask;
        }
    }
    return SampleAt(l, uf, vf, use.linear, use.addrU, use.addrV);
}

void SampleShaderBatch(void* context, UINT si, const float* u, const float* v, int lanes,
                       float (*out)[kShaderBatchLanes]) {
    const auto* tc = static_cast<const TriangleContext*>(context);
    if (si >= 8 || !tc->samplers[si].active) {  // no texture: opaque black
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < kShaderBatchLanes; ++i) out[c][i] = c == 3 ? 1.0f : 0.0f;
        return;
    }
    const SamplerUse& use = tc->samplers[si];
    const Level& l = use.levels[use.level0];
    if (l.format == D3DFMT_A8R8G8B8 || l.format == D3DFMT_X8R8G8B8) {
        ShaderTexture32 t{l.bits, l.pitch, l.width, l.height,
                          l.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u, use.linear};
        if (SampleTexture32Batch(t, u, v, lanes, out)) return;
    }
    for (int i = 0; i < lanes; ++i) {
        std::uint32_t texel = ShaderTexel(use, u[i], v[i]);
        out[0][i] = kUnitChannel[Ch(texel, 2)];
        out[1][i] = kUnitChannel[Ch(texel, 1)];
        out[2][i] = kUnitChannel[Ch(texel, 0)];
        out[3][i] = kUnitChannel[Ch(texel, 3)];
    }
    for (int i = lanes; i < kShaderBatchLanes; ++i)
        for (int c = 0; c < 4; ++c) out[c][i] = 0.0f;
}

void PrepareSampler(const DrawSetup& s, UINT index, int texSet, const Plane& pu, const Plane& pv,
                    SamplerUse* use) {
    const SamplerSetup& sm = s.samplers[index];
    use->active = sm.texture != nullptr;
    if (!use->active) return;
    Texture* t = sm.texture;
    UINT count = std::min<UINT>(t->sampleLevelCount(), static_cast<UINT>(use->levels.size()));
    for (UINT i = 0; i < count; ++i) {
        Surface* l = t->sampleLevel(i);
        use->levels[i] = {l->bits(), l->pitch(), static_cast<int>(l->width()),
                          static_cast<int>(l->height()), l->format(), l->bytesPerPixel()};
    }
    use->addrU = sm.addressU;
    use->addrV = sm.addressV;
    use->texSet = texSet;
    auto isLinear = [](DWORD f) { return f == D3DTEXF_LINEAR || f == D3DTEXF_ANISOTROPIC; };
    if (count == 1 && isLinear(sm.magFilter) == isLinear(sm.minFilter)) {
        // One level read the same way magnified or minified: the level of detail chooses nothing.
        use->linear = isLinear(sm.magFilter);
        use->level0 = use->level1 = 0;
        return;
    }
    double w = use->levels[0].width, h = use->levels[0].height;
    double dx = std::hypot(pu.a * w, pv.a * h), dy = std::hypot(pu.b * w, pv.b * h);
    double rho = std::max(dx, dy);
    double lod = (rho > 0 ? std::log2(rho) : -100.0) + sm.lodBias;
    int maxLevel = static_cast<int>(count) - 1;
    int minLevel = std::min<int>(static_cast<int>(sm.maxMipLevel), maxLevel);
    if (lod <= 0.0) {
        use->linear = isLinear(sm.magFilter);
        use->level0 = use->level1 = minLevel;
    } else {
        use->linear = isLinear(sm.minFilter);
        if (sm.mipFilter == D3DTEXF_NONE || count == 1) {
            use->level0 = use->level1 = minLevel;
        } else if (sm.mipFilter == D3DTEXF_POINT) {
            int l = static_cast<int>(std::floor(lod + 0.5));
            use->level0 = use->level1 = std::clamp(l, minLevel, maxLevel);
        } else {
            int l = static_cast<int>(std::floor(lod));
            auto weight = static_cast<std::uint32_t>(std::lround((lod - l) * 256.0));
            use->level0 = std::clamp(l, minLevel, maxLevel);
            use->level1 = std::clamp(l + 1, minLevel, maxLevel);
            use->mipWeight = use->level0 == use->level1 ? 0 : std::min(weight, 256u);
        }
    }
}

BlendKind ClassifyBlend(const DrawSetup& s) {
    if (!s.blend) return BlendKind::kNone;
    DWORD sf = s.srcBlend, df = s.dstBlend, op = s.blendOp;
    if (sf == D3DBLEND_ONE && df == D3DBLEND_ZERO && op == D3DBLENDOP_ADD) return BlendKind::kNone;
    if (sf == D3DBLEND_SRCALPHA && df == D3DBLEND_INVSRCALPHA && op == D3DBLENDOP_ADD)
        return BlendKind::kNormal;
    if (sf == D3DBLEND_SRCALPHA && df == D3DBLEND_ONE && op == D3DBLENDOP_ADD)
        return BlendKind::kAdd;
    if (sf == D3DBLEND_SRCALPHA && df == D3DBLEND_ONE && op == D3DBLENDOP_REVSUBTRACT)
        return BlendKind::kSub;
    // Source times target, from either side (Mul255 is symmetric; the alpha is sa times da too).
    if (((sf == D3DBLEND_DESTCOLOR && df == D3DBLEND_ZERO) ||
         (sf == D3DBLEND_ZERO && df == D3DBLEND_SRCCOLOR)) &&
        op == D3DBLENDOP_ADD)
        return BlendKind::kMulti;
    return BlendKind::kGeneral;
}

// Alpha test as "alpha >= threshold" (257 never passes); false when it cannot be put so.
bool AlphaThreshold(const DrawSetup& s, std::uint32_t* threshold) {
    if (!s.alphaTest) {
        *threshold = 0;
        return true;
    }
    switch (s.alphaFunc) {
        case D3DCMP_ALWAYS: *threshold = 0; return true;
        case D3DCMP_NEVER: *threshold = 257; return true;
        case D3DCMP_GREATEREQUAL: *threshold = s.alphaRef; return true;
        case D3DCMP_GREATER: *threshold = s.alphaRef + 1; return true;
        // "Not clear" (reference 0), the sprites' test, is "at least 1".
        case D3DCMP_NOTEQUAL:
            if (s.alphaRef != 0) return false;
            *threshold = 1;
            return true;
        default: return false;
    }
}

// The draw-wide part of the choice of inner loop, packed into one word when the rasteriser is
// made for a draw: bits 0-2 the blend kind, 3-11 the alpha-test threshold, 12-14 the stage form
// (general, solid colour, texture times a constant, the texture's colour with its alpha taken as
// 255 times a constant, a constant colour with the texture's alpha times a constant, the
// texture's colour blended toward a constant colour by its alpha with a constant alpha), 15-16
// and 17-18 where the colour and the alpha constant of the texture forms come from (white,
// diffuse, texture factor).
namespace drawkey {
constexpr unsigned kGeneral = 0, kSolid = 1, kTexture = 2, kOpaqueTexture = 3, kMaskTexture = 4,
                   kTintedTexture = 5;
constexpr unsigned kWhite = 0, kDiffuse = 1, kFactor = 2;
inline std::uint32_t Pack(BlendKind blend, std::uint32_t threshold, unsigned form,
                          unsigned colorSource, unsigned alphaSource) {
    return static_cast<std::uint32_t>(blend) | (threshold << 3) | (form << 12) |
           (colorSource << 15) | (alphaSource << 17);
}
inline BlendKind Blend(std::uint32_t k) { return static_cast<BlendKind>(k & 7); }
inline std::uint32_t Threshold(std::uint32_t k) { return (k >> 3) & 511; }
inline unsigned Form(std::uint32_t k) { return (k >> 12) & 7; }
inline unsigned ColorSource(std::uint32_t k) { return (k >> 15) & 3; }
inline unsigned AlphaSource(std::uint32_t k) { return (k >> 17) & 3; }
// Any texture form of the vector rows (the tinted one only takes the specialised spans); the
// opaque one ORs an opaque alpha into every texel read, the mask one white colour channels (the
// constant times white is the constant: 255 * c / 255 is c).
inline bool Textured(std::uint32_t k) {
    return Form(k) == kTexture || Form(k) == kOpaqueTexture || Form(k) == kMaskTexture;
}
inline std::uint32_t TexelOr(std::uint32_t k) {
    return Form(k) == kOpaqueTexture ? 0xFF000000u : Form(k) == kMaskTexture ? 0x00FFFFFFu : 0u;
}
}  // namespace drawkey

// A stage-0 operation of the form texture x constant (or the texture alone): where the constant
// comes from, or -1.
int TextureTimesConstantSource(DWORD op, DWORD a1, DWORD a2) {
    auto source = [](DWORD arg) {
        switch (arg) {
            case D3DTA_DIFFUSE:
            case D3DTA_CURRENT: return static_cast<int>(drawkey::kDiffuse);
            case D3DTA_TFACTOR: return static_cast<int>(drawkey::kFactor);
            default: return -1;
        }
    };
    if (op == D3DTOP_SELECTARG1 && a1 == D3DTA_TEXTURE) return drawkey::kWhite;
    if (op == D3DTOP_SELECTARG2 && a2 == D3DTA_TEXTURE) return drawkey::kWhite;
    if (op == D3DTOP_MODULATE) {
        if (a1 == D3DTA_TEXTURE) return source(a2);
        if (a2 == D3DTA_TEXTURE) return source(a1);
    }
    return -1;
}

// Lerp255 of each colour channel toward the tint's by the texel's alpha (the texel ORed with
// `texelOr` first), alpha 255: what the stage "blend texture alpha" of the texture and a constant
// gives.
// Two channels in the 16-bit halves of each pixel at a time (no sum exceeds 65152), x / 255 as
// (x + 1 + (x >> 8)) >> 8, equal over that range. The vector forms do whole groups of pixels and
// return how many.
#if defined(__SSE2__)
// (x w + c iw + 127) / 255 in each 16-bit lane.
__attribute__((target("avx2"))) inline __m256i TintLerpAvx2(__m256i x, __m256i w, __m256i iw,
                                                            __m256i c) {
    const __m256i v = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(x, w), _mm256_mullo_epi16(c, iw)),
        _mm256_set1_epi16(127));
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(v, _mm256_set1_epi16(1)), _mm256_srli_epi16(v, 8)), 8);
}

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

int TintTexelsSse2(const std::uint32_t* texels, int n, std::uint32_t texelOr, std::uint32_t tint,
                   std::uint32_t* out) {
    const __m128i orBits = _mm_set1_epi32(static_cast<int>(texelOr));
    const __m128i lowBytes = _mm_set1_epi32(0x00FF00FF), byte = _mm_set1_epi32(0xFF);
    const __m128i k255 = _mm_set1_epi16(255), k127 = _mm_set1_epi16(127), one = _mm_set1_epi16(1);
    const __m128i tintRB = _mm_set1_epi32(static_cast<int>(tint & 0x00FF00FFu));
    const __m128i tintG = _mm_set1_epi32(static_cast<int>((tint >> 8) & 0xFFu));
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    auto lerp = [&](__m128i x, __m128i w, __m128i iw, __m128i c) {
        __m128i v = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(x, w), _mm_mullo_epi16(c, iw)), k127);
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

void TintTexels(const std::uint32_t* texels, int n, std::uint32_t texelOr, std::uint32_t tint,
                std::uint32_t* out) {
    int i = 0;
#if defined(__SSE2__)
    i = HaveAvx2() ? TintTexelsAvx2(texels, n, texelOr, tint, out)
                   : TintTexelsSse2(texels, n, texelOr, tint, out);
#endif
    for (; i < n; ++i) {
        const std::uint32_t t = texels[i] | texelOr, a = t >> 24;
        std::uint32_t v = 0xFF000000u;
        for (int c = 0; c < 3; ++c) v |= Lerp255(Ch(t, c), Ch(tint, c), a) << (8 * c);
        out[i] = v;
    }
}

// A stage-0 colour operation that selects the diffuse colour or the texture factor as it
// stands: where that constant comes from, or -1.
int ConstantColorSource(DWORD op, DWORD a1, DWORD a2) {
    DWORD arg = op == D3DTOP_SELECTARG1 ? a1 : op == D3DTOP_SELECTARG2 ? a2 : D3DTA_TEXTURE;
    switch (arg) {
        case D3DTA_DIFFUSE:
        case D3DTA_CURRENT: return drawkey::kDiffuse;
        case D3DTA_TFACTOR: return drawkey::kFactor;
        default: return -1;
    }
}

// A stage-0 alpha operation that ignores the texture: where its constant comes from (alpha off
// keeps the current alpha, which on stage 0 is the diffuse one), or -1.
int ConstantAlphaSource(DWORD op, DWORD a1, DWORD a2) {
    if (op == D3DTOP_DISABLE) return drawkey::kDiffuse;
    DWORD arg = op == D3DTOP_SELECTARG1 ? a1 : op == D3DTOP_SELECTARG2 ? a2 : D3DTA_TEXTURE;
    switch (arg) {
        case D3DTA_DIFFUSE:
        case D3DTA_CURRENT: return drawkey::kDiffuse;
        case D3DTA_TFACTOR: return drawkey::kFactor;
        default: return -1;
    }
}

std::uint32_t MakeDrawKey(const DrawSetup& s) {
    BlendKind blend = ClassifyBlend(s);
    std::uint32_t threshold = 0;
    bool targetFast = s.target &&
                      (s.target->format() == D3DFMT_A8R8G8B8 ||
                       s.target->format() == D3DFMT_X8R8G8B8) &&
                      s.colorWriteMask == 0xF;
    if (s.shader || blend == BlendKind::kGeneral || !targetFast || !AlphaThreshold(s, &threshold) ||
        s.stages[1].colorOp != D3DTOP_DISABLE)
        return drawkey::Pack(blend, 0, drawkey::kGeneral, 0, 0);
    const StageSetup& st = s.stages[0];
    if (st.colorOp == D3DTOP_DISABLE || !StageUsesTexture(st))
        return drawkey::Pack(blend, threshold, drawkey::kSolid, 0, 0);
    int color = TextureTimesConstantSource(st.colorOp, st.colorArg1, st.colorArg2);
    int alpha = st.alphaOp == D3DTOP_DISABLE
                    ? -1
                    : TextureTimesConstantSource(st.alphaOp, st.alphaArg1, st.alphaArg2);
    unsigned form = drawkey::kTexture;
    if (color < 0 && alpha < 0 && st.colorOp == D3DTOP_BLENDTEXTUREALPHA &&
        st.colorArg1 == D3DTA_TEXTURE) {
        // The texture's colour toward a constant by its own alpha, under a constant alpha (the
        // sprites' dark mode: toward black): texels tinted, then taken as opaque.
        color = ConstantColorSource(D3DTOP_SELECTARG1, st.colorArg2, 0);
        alpha = ConstantAlphaSource(st.alphaOp, st.alphaArg1, st.alphaArg2);
        if (color < 0 || alpha < 0) return drawkey::Pack(blend, 0, drawkey::kGeneral, 0, 0);
        return drawkey::Pack(blend, threshold, drawkey::kTintedTexture,
                             static_cast<unsigned>(color), static_cast<unsigned>(alpha));
    }
    if (color < 0 && alpha >= 0) {
        // A constant colour (glyphs and labels tinted by the texture factor) over the texture's
        // alpha: the texture form on texels whose colour is white.
        color = ConstantColorSource(st.colorOp, st.colorArg1, st.colorArg2);
        form = drawkey::kMaskTexture;
    }
    if (alpha < 0) {
        // The alpha of a constant alone is that constant times an opaque texel.
        alpha = ConstantAlphaSource(st.alphaOp, st.alphaArg1, st.alphaArg2);
        form = drawkey::kOpaqueTexture;
    }
    if (color < 0 || alpha < 0) return drawkey::Pack(blend, 0, drawkey::kGeneral, 0, 0);
    return drawkey::Pack(blend, threshold, form, static_cast<unsigned>(color),
                         static_cast<unsigned>(alpha));
}

// Whether stage 0 gives the diffuse colour as it is: off, or selecting the diffuse colour and
// alpha (alpha off keeps the diffuse alpha).
bool StagePassesDiffuse(const DrawSetup& s) {
    const StageSetup& st = s.stages[0];
    if (st.colorOp == D3DTOP_DISABLE) return true;
    auto diffuse = [](DWORD op, DWORD a1, DWORD a2) {
        return (op == D3DTOP_SELECTARG1 && a1 == D3DTA_DIFFUSE) ||
               (op == D3DTOP_SELECTARG2 && a2 == D3DTA_DIFFUSE);
    };
    return diffuse(st.colorOp, st.colorArg1, st.colorArg2) &&
           (st.alphaOp == D3DTOP_DISABLE || diffuse(st.alphaOp, st.alphaArg1, st.alphaArg2));
}

// Whether the stepped colours of a triangle's rows stay inside 32 bits: the channels' planes
// below 2^14 in size at the corners of columns [x0, x1] and rows [y0, y1] and their steps below
// 2^11, with fewer than 2^16 columns. A row's value at column x is the plane's at (anchor, y),
// rounded, plus (x - anchor) rounded steps: within 2^15 of the plane's value times 65536, so
// every value, and the one before the rounding shift, stays below 2^31.
bool ColoursFitIn32Bits(const Plane (&p)[4], std::int64_t x0, std::int64_t x1, std::int64_t y0,
                        std::int64_t y1) {
    if (x1 - x0 >= (std::int64_t{1} << 16)) return false;
    for (const Plane& plane : p) {
        // Written as !(x < limit) so that NaN fails.
        if (!(std::fabs(plane.a) < 2048.0)) return false;
        for (std::int64_t x : {x0, x1})
            for (std::int64_t y : {y0, y1})
                if (!(std::fabs(plane.At(static_cast<double>(x), static_cast<double>(y))) <
                      16384.0))
                    return false;
    }
    return true;
}

// The colours of a row of n pixels from their stepped channels (0 blue .. 3 alpha), clamped as
// the general path clamps them; eight at a time in 32 bits when `fits` (ColoursFitIn32Bits of
// the triangle). `out` has room for n + 8 (the vector loop does whole groups).
void ShadeRow(const Dda (&d)[4], int n, bool fits, std::uint32_t* out) {
    int k = 0;
    if (fits) {
        std::int32_t start[4], step[4];
        for (int c = 0; c < 4; ++c) {
            start[c] = static_cast<std::int32_t>(d[c].v + 32768);
            step[c] = static_cast<std::int32_t>(d[c].step);
        }
        k = ShadeColoursAvx2(start, step, n + 7, out);
    }
    for (; k < n; ++k) {
        std::uint32_t ch[4];
        for (int c = 0; c < 4; ++c)
            ch[c] = static_cast<std::uint32_t>(std::clamp<std::int64_t>(d[c].At(k), 0, 255));
        out[k] = Pack(ch);
    }
}

}  // namespace

// Whether drawing the rectangle writes every pixel of the target with a value that does not
// depend on what was there, given that it covers the target (CoversTarget): nothing is blended,
// alpha-tested (unless the caller knows every pixel passes), masked or discarded by a shader.
bool CoversWithoutReading(const DrawSetup& s, bool alphaTestPasses) {
    if (ClassifyBlend(s) != BlendKind::kNone || s.colorWriteMask != 0xF || s.shader) return false;
    return !s.alphaTest || s.alphaFunc == D3DCMP_ALWAYS || alphaTestPasses;
}

// Whether the rectangle covers every pixel of the target (nothing clipped away) and the target
// is not one of the textures read.
bool CoversTarget(const DrawSetup& s, std::int64_t left, std::int64_t top, std::int64_t right,
                  std::int64_t bottom) {
    const Surface& t = *s.target;
    const auto w = static_cast<LONG>(t.width()), h = static_cast<LONG>(t.height());
    if (s.clip.left != 0 || s.clip.top != 0 || s.clip.right != w || s.clip.bottom != h)
        return false;
    if (CeilDiv(left, kSub) > 0 || CeilDiv(top, kSub) > 0 || CeilDiv(right, kSub) < w ||
        CeilDiv(bottom, kSub) < h)
        return false;
    for (const SamplerSetup& sm : s.samplers)
        if (sm.texture && t.container() == sm.texture) return false;
    return true;
}

namespace {

// Stage 1 as an operation on its texture (first) and the current colour (second), alpha kept;
// 0 when it is off or of another form.
DWORD StageOneOp(const DrawSetup& s) {
    const StageSetup& st = s.stages[1];
    if (s.shader || st.colorOp == D3DTOP_DISABLE || s.stages[0].colorOp == D3DTOP_DISABLE) return 0;
    const bool keepsAlpha = st.alphaOp == D3DTOP_DISABLE ||
                            (st.alphaOp == D3DTOP_SELECTARG1 && st.alphaArg1 == D3DTA_CURRENT) ||
                            (st.alphaOp == D3DTOP_SELECTARG2 && st.alphaArg2 == D3DTA_CURRENT);
    if (!keepsAlpha) return 0;
    DWORD op = st.colorOp;
    switch (op) {
        case D3DTOP_SELECTARG1: case D3DTOP_SELECTARG2: case D3DTOP_MODULATE:
        case D3DTOP_MODULATE2X: case D3DTOP_MODULATE4X: case D3DTOP_ADD: break;
        default: return 0;
    }
    if (st.colorArg1 == D3DTA_TEXTURE && st.colorArg2 == D3DTA_CURRENT) return op;
    if (st.colorArg1 == D3DTA_CURRENT && st.colorArg2 == D3DTA_TEXTURE) {
        if (op == D3DTOP_SELECTARG1) return D3DTOP_SELECTARG2;
        if (op == D3DTOP_SELECTARG2) return D3DTOP_SELECTARG1;
        return op;
    }
    return 0;
}

std::uint32_t StageZeroKey(const DrawSetup& s, DWORD stage1Op, std::uint32_t key) {
    if (!stage1Op) return key;
    DrawSetup first = s;
    first.stages[1].colorOp = D3DTOP_DISABLE;
    return MakeDrawKey(first);
}

}  // namespace

namespace {
// Defined with the perspective loop below.
bool ReadsStraight(const SamplerUse& use);
bool HaveVectorRows();
int ShadeVectorRow(const PerspectiveRow& r, int from, int n, std::uint32_t* dst);

// Whether a stepped value stays exact as a double over a row of n pixels (and the group after
// it): start, steps and their sums are integers below 2^52.
bool ExactOverRow(const Dda& d, int n) {
    constexpr std::int64_t kLimit = std::int64_t{1} << 50;
    const std::int64_t step = d.step < 0 ? -d.step : d.step;
    // step < floor(kLimit / m) is (step + 1) m <= kLimit, without the division.
    const auto m = static_cast<std::int64_t>(n) + 16;
    return d.v > -kLimit && d.v < kLimit && step < kLimit &&
           static_cast<unsigned __int128>(step + 1) * static_cast<unsigned __int128>(m) <=
               static_cast<unsigned __int128>(kLimit);
}

// Whether its rounded values stay within +-2^30 over such a row (given ExactOverRow): the vector
// rows then step them in 32-bit integers.
bool SmallOverRow(const Dda& d, int n) {
    constexpr std::int64_t kLimit = std::int64_t{1} << 30;
    const std::int64_t first = d.At(0), last = d.At(static_cast<std::int64_t>(n) + 8);
    return first > -kLimit && first < kLimit && last > -kLimit && last < kLimit;
}
}  // namespace

Rasterizer::Rasterizer(const DrawSetup& setup)
    : s_(setup), key_(MakeDrawKey(setup)), stage1Op_(StageOneOp(setup)) {
    stage0Key_ = StageZeroKey(setup, stage1Op_, key_);
}

void Rasterizer::DrawTriangle(const RasterVertex& a, const RasterVertex& b,
                              const RasterVertex& c) {
    Draw(a, b, c, nullptr);
}

namespace {

// llround (halves away from zero) for |x| < 2^52, inline: the fraction after truncation is
// exact there.
inline std::int64_t RoundHalfAway(double x) {
    const auto i = static_cast<std::int64_t>(x);
    const double frac = x - static_cast<double>(i);
    return i + (frac >= 0.5 ? 1 : 0) - (frac <= -0.5 ? 1 : 0);
}

bool SnapPosition(float x, float y, std::int64_t* X, std::int64_t* Y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    // Positions far outside any target are pinned (guard band of 2^20 pixels).
    *X = RoundHalfAway(std::clamp(static_cast<double>(x), -1048576.0, 1048576.0) * kSub);
    *Y = RoundHalfAway(std::clamp(static_cast<double>(y), -1048576.0, 1048576.0) * kSub);
    return true;
}

bool SameAttributesAcross(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                          const RasterVertex& d) {
    // The attributes are one plane over the quad: a + d = b + c for every one of them.
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 2; ++k)
            if (static_cast<double>(a.tex[t][k]) + d.tex[t][k] !=
                static_cast<double>(b.tex[t][k]) + c.tex[t][k])
                return false;
    for (int k = 0; k < 4; ++k)
        if (Ch(a.diffuse, k) + Ch(d.diffuse, k) != Ch(b.diffuse, k) + Ch(c.diffuse, k))
            return false;
    return true;
}

}  // namespace

bool Rasterizer::DrawRect(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                          const RasterVertex& d) {
    // An axis-aligned rectangle with a and d opposite: drawn in whole rows. The coverage is the
    // same as the two triangles' (the shared diagonal belongs to exactly one of them).
    std::int64_t X[4], Y[4];
    const RasterVertex* v[4] = {&a, &b, &c, &d};
    bool rect = s_.shadeMode != D3DSHADE_FLAT && !s_.wireframe &&
                !NeedsPerspectiveLoop(a, b, c) && !NeedsPerspectiveLoop(b, c, d);
    for (int i = 0; i < 4 && rect; ++i) rect = SnapPosition(v[i]->x, v[i]->y, &X[i], &Y[i]);
    if (rect) {
        rect = X[0] != X[3] && Y[0] != Y[3] &&
               ((X[1] == X[0] && Y[1] == Y[3] && X[2] == X[3] && Y[2] == Y[0]) ||
                (X[1] == X[3] && Y[1] == Y[0] && X[2] == X[0] && Y[2] == Y[3])) &&
               SameAttributesAcross(a, b, c, d);
    }
    if (!rect) return false;
    QuadBounds q{std::min(X[0], X[3]), std::min(Y[0], Y[3]), std::max(X[0], X[3]),
                 std::max(Y[0], Y[3])};
    Draw(a, b, c, &q);
    return true;
}

void Rasterizer::DrawQuad(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                          const RasterVertex& d) {
    if (DrawRect(a, b, c, d)) return;
    DrawTriangle(a, b, c);
    DrawTriangle(c, b, d);
}

namespace {

// A triangle edge from (ax, ay) along (dx, dy), snapped; bias -1 leaves pixel centres on it out.
struct ScreenEdge {
    std::int64_t dx, dy, ax, ay, bias;
};

// Each edge's K = dx (y kSub - ay) + dy ax + bias grows by dx kSub a row; its quotient by
// kSub |dy| (floor) is stepped with the remainder instead of divided on every row.
struct ScreenEdgeStep {
    std::int64_t K, Kstep, D, q, r, qs, rs;
    void Start(const ScreenEdge& e, std::int64_t y) {
        K = e.dx * (y * kSub - e.ay) + e.dy * e.ax + e.bias;
        Kstep = e.dx * kSub;
        D = kSub * (e.dy < 0 ? -e.dy : e.dy);
        if (D == 0) return;
        q = FloorDiv(K, D);
        r = K - q * D;
        qs = FloorDiv(Kstep, D);
        rs = Kstep - qs * D;
    }
    void Next() {
        K += Kstep;
        if (D == 0) return;
        q += qs;
        r += rs;
        if (r >= D) {
            r -= D;
            ++q;
        }
    }
};

// The general path's stepped values, started on each row. Those whose plane has no y term
// start from the same value on every row (moved to the row's first column): set up once.
struct RowDda {
    const Plane* plane = nullptr;
    double scale = 1.0;
    bool alongRows = false;
    Dda base;
    void Prepare(const Plane& p, double s, std::int64_t anchor) {
        plane = &p;
        scale = s;
        alongRows = p.b == 0.0;
        base.Init(p, s, anchor, 0, anchor);
    }
    // Dda::Init on row y from column xl, its step taken from the first row.
    void Start(std::int64_t anchor, std::int64_t y, std::int64_t xl, Dda* d) const {
        d->step = base.step;
        d->v = alongRows ? base.v + (xl - anchor) * base.step
                         : RoundHalfUp(plane->At(static_cast<double>(anchor),
                                                 static_cast<double>(y)) *
                                       scale * 65536.0) +
                               (xl - anchor) * base.step;
    }
};

// The rows of a screen-space triangle that the vector rows draw whole: set up once for the
// triangle, each row then only steps its edges, starts its stepped values and runs the row loop.
struct AffineRows {
    const ScreenEdge* edges;  // three, with their steps started on the first row
    ScreenEdgeStep* steps;
    std::int64_t anchor, clipLeft, clipRight;
    int stages;                       // stages whose coordinates are stepped (1 or 2)
    const RowDda* u[2];
    const RowDda* v[2];
    const RowDda* diffuse;            // four channels, or null for a constant colour
    Surface* target;
    PerspectiveRow* pr;
    int (*shade)(const PerspectiveRow&, int, int, std::uint32_t*);
};

// Draws rows y .. yEnd; returns the row it stopped in (yEnd + 1 when all are drawn), with the
// first pixel of that row left undrawn in *resume. The edge steps are left on that row.
std::int64_t DrawAffineRows(const AffineRows& job, std::int64_t y, std::int64_t yEnd,
                            int* resume) {
    PerspectiveRow& pr = *job.pr;
    constexpr double kUnit = 1.0 / 65536.0;
    for (; y <= yEnd; ++y) {
        std::int64_t xl = job.clipLeft, xr = job.clipRight - 1;
        bool empty = false;
        for (int i = 0; i < 3; ++i) {
            const std::int64_t dy = job.edges[i].dy;
            const ScreenEdgeStep& es = job.steps[i];
            if (dy > 0) {
                xr = std::min(xr, es.q);
            } else if (dy < 0) {
                xl = std::max(xl, -es.q);
            } else if (es.K < 0) {
                empty = true;
            }
        }
        if (!empty && xl <= xr) {
            const int n = static_cast<int>(xr - xl + 1);
            bool exact = true, small = true;
            Dda d;
            for (int i = 0; i < job.stages; ++i) {
                PerspectiveTexture& t = pr.stage[i];
                job.u[i]->Start(job.anchor, y, xl, &d);
                exact = exact && ExactOverRow(d, n);
                small = small && SmallOverRow(d, n);
                t.u0 = static_cast<double>(d.v) * kUnit;
                t.uStep = static_cast<double>(d.step) * kUnit;
                t.uFixed = d.v;
                t.uFixedStep = d.step;
                job.v[i]->Start(job.anchor, y, xl, &d);
                exact = exact && ExactOverRow(d, n);
                small = small && SmallOverRow(d, n);
                t.v0 = static_cast<double>(d.v) * kUnit;
                t.vStep = static_cast<double>(d.step) * kUnit;
                t.vFixed = d.v;
                t.vFixedStep = d.step;
            }
            if (job.diffuse) {
                for (int c = 0; c < 4; ++c) {
                    job.diffuse[c].Start(job.anchor, y, xl, &d);
                    exact = exact && ExactOverRow(d, n);
                    small = small && SmallOverRow(d, n);
                    pr.diffuse0[c] = static_cast<double>(d.v) * kUnit;
                    pr.diffuseStep[c] = static_cast<double>(d.step) * kUnit;
                    pr.diffuseFixed[c] = d.v;
                    pr.diffuseFixedStep[c] = d.step;
                }
            }
            if (!exact) {
                *resume = 0;
                return y;
            }
            pr.fixedSteps = small;
            auto* dst = reinterpret_cast<std::uint32_t*>(job.target->Row(static_cast<UINT>(y))) + xl;
            const int done = job.shade(pr, 0, n, dst);
            if (done < n) {
                *resume = done;
                return y;
            }
        }
        for (int i = 0; i < 3; ++i) job.steps[i].Next();
    }
    *resume = 0;
    return y;
}

// Whether the values of a plane (times scale, in 1/256 texel) over columns [x0, x1] and rows
// [y0, y1] stay so far inside +-2^30 that the rows of a triangle there (each started rounded from
// the plane, then stepped by the rounded step at most 2^15 times) keep their stepped values
// inside it: the plane is linear, so its extremes are at the corners; the terms' own sizes bound
// the rounding of their sum.
bool PlaneFitsRowLoop(const Plane& p, double scale, std::int64_t x0, std::int64_t x1,
                      std::int64_t y0, std::int64_t y1) {
    if (x1 - x0 >= (std::int64_t{1} << 15)) return false;
    // Written as !(x < limit) so that NaN fails.
    if (!(std::fabs(p.a * scale) < 65536.0) || !(std::fabs(p.b * scale) < 65536.0) ||
        !(std::fabs(p.c * scale) < 1099511627776.0))
        return false;
    for (std::int64_t x : {x0, x1})
        for (std::int64_t y : {y0, y1})
            if (!(std::fabs(p.At(static_cast<double>(x), static_cast<double>(y)) * scale) <
                  536870912.0))
                return false;
    return true;
}

}  // namespace

namespace {

// The draw-wide choice of inner loop, as the rasteriser made it for the draw.
struct DrawKeys {
    std::uint32_t key;        // the choice for the whole draw (see drawkey)
    std::uint32_t stage0Key;  // stage 0 alone when stage 1 is of the vector rows' form, else key
    DWORD stage1Op;           // that stage 1's operation (0: none)
};

// A triangle's vertices snapped to 1/256 pixel, in the order given.
struct SnappedTriangle {
    const RasterVertex* v[3];
    std::int64_t X[3], Y[3];
    std::int64_t area;  // twice the area; positive: clockwise on the screen (y grows downwards)

    // False when a position is not a number or the triangle has no area.
    bool Snap(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) {
        v[0] = &a;
        v[1] = &b;
        v[2] = &c;
        for (int i = 0; i < 3; ++i)
            if (!SnapPosition(v[i]->x, v[i]->y, &X[i], &Y[i])) return false;
        area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
        return area != 0;
    }
    bool Culled(DWORD cullMode) const {
        return (cullMode == D3DCULL_CCW && area < 0) || (cullMode == D3DCULL_CW && area > 0);
    }
    // Puts the vertices in clockwise order.
    void MakeClockwise() {
        if (area >= 0) return;
        std::swap(v[1], v[2]);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        area = -area;
    }
    std::int64_t MinX() const { return std::min({X[0], X[1], X[2]}); }
    std::int64_t MaxX() const { return std::max({X[0], X[1], X[2]}); }
    std::int64_t MinY() const { return std::min({Y[0], Y[1], Y[2]}); }
    std::int64_t MaxY() const { return std::max({Y[0], Y[1], Y[2]}); }
};

// Plane equations of attributes over a triangle's snapped positions, in pixels.
class TrianglePlanes {
public:
    explicit TrianglePlanes(const SnappedTriangle& t) {
        for (int i = 0; i < 3; ++i) {
            px_[i] = static_cast<double>(t.X[i]) / kSub;
            py_[i] = static_cast<double>(t.Y[i]) / kSub;
        }
        det_ = (px_[1] - px_[0]) * (py_[2] - py_[0]) - (px_[2] - px_[0]) * (py_[1] - py_[0]);
    }
    // The plane through the values f0, f1, f2 at the three vertices.
    Plane Fit(double f0, double f1, double f2) const {
        if (f0 == f1 && f1 == f2) return Plane{0.0, 0.0, f0};
        Plane p;
        p.a = ((f1 - f0) * (py_[2] - py_[0]) - (f2 - f0) * (py_[1] - py_[0])) / det_;
        p.b = ((f2 - f0) * (px_[1] - px_[0]) - (f1 - f0) * (px_[2] - px_[0])) / det_;
        p.c = f0 - p.a * px_[0] - p.b * py_[0];
        return p;
    }

private:
    double px_[3], py_[3], det_;
};

// The value of a constant source of the texture forms (drawkey::kWhite, kDiffuse, kFactor).
inline std::uint32_t SourceValue(unsigned source, std::uint32_t diffuse, std::uint32_t factor) {
    return source == drawkey::kDiffuse ? diffuse : source == drawkey::kFactor ? factor : 0xFFFFFFFFu;
}

// The shader's colour output in 8 bits a channel.
inline std::uint32_t ShaderColor(const float o[4]) {
    std::uint32_t ch[4];
    for (int c = 0; c < 4; ++c) {
        float f = std::clamp(o[c], 0.0f, 1.0f);  // NaN-free: the interpreter zeroes them
        ch[c] = static_cast<std::uint32_t>(f * 255.0f + 0.5f);
    }
    return (ch[3] << 24) | (ch[0] << 16) | (ch[1] << 8) | ch[2];
}

// A shader's texture read on the per-pixel path: the first level at the position rounded to
// 1/256 texel. `context` is the TriangleContext.
void SampleShaderPixel(void* context, UINT si, float u, float v, float out[4]) {
    const auto* tc = static_cast<const TriangleContext*>(context);
    if (si >= 8 || !tc->samplers[si].active) {  // no texture: opaque black
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    const SamplerUse& use = tc->samplers[si];
    const Level& l = use.levels[use.level0];
    std::int64_t uf = std::llround(static_cast<double>(u) * l.width * 256.0);
    std::int64_t vf = std::llround(static_cast<double>(v) * l.height * 256.0);
    std::uint32_t texel = SampleAt(l, uf, vf, use.linear, use.addrU, use.addrV);
    out[0] = Ch(texel, 2) / 255.0f;
    out[1] = Ch(texel, 1) / 255.0f;
    out[2] = Ch(texel, 0) / 255.0f;
    out[3] = Ch(texel, 3) / 255.0f;
}

// A triangle whose vertices share one rhw: its set-up, made once, then its rows, each through
// the first of the inner loops that takes it (solid fill, the specialised texture spans, the
// shaded rows, the vector rows, the general path).
class FlatTriangle {
public:
    FlatTriangle(const DrawSetup& s, const DrawKeys& keys, const Rasterizer::QuadBounds* quad)
        : s_(s), keys_(keys), quad_(quad), target_(s.target) {}
    void Draw(const SnappedTriangle& t, const RasterVertex& first);

private:
    enum class Fast { kNone, kSolid, kTexture };
    struct SamplerDda {
        Dda u[2], v[2];
    };
    struct SamplerRowDda {
        RowDda u[2], v[2];
    };
    // Stages 0 and 1 read samplers 0 and 1 through the stepped values; shaders read from the
    // planes.
    static constexpr int kSteppedSamplers = 2;
    struct GeneralRows {
        RowDda diffuseDda[4];
        SamplerRowDda samplerDda[kSteppedSamplers];
        Dda dd[4];
        SamplerDda sd[kSteppedSamplers];
        // The vector rows' description; only the stepped values change from row to row.
        PerspectiveRow pr{};
    };

    // Set-up.
    void SetUpPlanes(const RasterVertex& first);
    void CoordPlanes(UINT set, const Plane** pu, const Plane** pv) const;
    void SetUpTextures();
    void ChooseLoop();
    void ChooseSpecialisedSpan();
    unsigned EffectiveSource(unsigned source, std::uint32_t mask) const;
    BlendKind RowsBlend(std::uint32_t k) const;
    bool SetUpRows();
    void SetUpTextureSpans();
    void MakeTables();
    void SetUpShaderBatch();
    void PrepareGeneral();
    // The vector rows over the whole triangle, or its first rows.
    bool DrawAffineTriangle();
    void DrawFirstAffineRows();
    // The row step.
    bool RowSpan(std::int64_t* xl, std::int64_t* xr) const;
    void NextRow();
    void DrawRow(std::int64_t y);
    // The specialised texture spans.
    bool DrawTextureSpan(std::int64_t y, std::int64_t xl, int n, std::uint32_t* out);
    void TextureRow(std::uint32_t* out, const std::uint32_t* texels, int count);
    bool DrawRowsDownSpan(std::int64_t u0, std::int64_t vfix, int n, std::uint32_t* out);
    void DrawScaledSpan(std::int64_t y, std::int64_t xl, std::int64_t vfix, int n,
                        std::uint32_t* out);
    void DrawPointSpan(std::int64_t xl, std::int64_t vfix, int n, std::uint32_t* out);
    void DrawShadedSpan(std::int64_t y, std::int64_t xl, int n, std::uint8_t* dstRow);
    // The general path.
    void DrawGeneralSpan(std::int64_t y, std::int64_t xl, int n, std::uint8_t* dstRow);
    void StartGeneralRow(std::int64_t y, std::int64_t xl);
    int DrawVectorRow(int n, std::uint8_t* dstRow);
    void DrawShaderBatchSpan(std::int64_t xl, std::int64_t y, int n, std::uint8_t* dstRow);
    void DrawPixels(int from, std::int64_t xl, std::int64_t y, int n, std::uint8_t* dstRow);
    bool ShadePixel(double x, double y, std::uint32_t diffuse, std::uint32_t* color);
    std::uint32_t SampleStage(int i, std::int64_t k) const;
    std::uint32_t DiffuseAt(int k) const;
    void Emit(std::uint8_t* dstRow, int k, std::uint32_t color) const;

    const DrawSetup& s_;
    const DrawKeys keys_;
    const Rasterizer::QuadBounds* const quad_;  // a rectangle drawn in whole rows, or null
    Surface* const target_;
    const SnappedTriangle* t_ = nullptr;
    TriangleContext tc_;

    // The choice of inner loop: the draw's key, then this triangle's geometry.
    Fast fast_ = Fast::kNone;
    BlendKind blend_ = BlendKind::kNone;
    std::uint32_t threshold_ = 0;
    std::uint32_t modulate_ = 0xFFFFFFFF;
    std::uint32_t tint_ = 0;  // the tinted form's colour (alpha 255), else 0
    std::uint32_t solid_ = 0;
    bool stageOne_ = false;
    std::uint32_t rowKey_ = 0;
    bool affineRows_ = false;
    bool shadedRows_ = false;
    RowFn shadedFn_ = nullptr;
    bool shadedFits_ = false;
    BlendKind textureBlend_ = BlendKind::kNone;

    // The rows.
    std::int64_t yStart_ = 0, yEnd_ = -1;
    bool fillRows_ = false;
    std::uint32_t rowFill_ = 0;
    ScreenEdge edges_[3];
    ScreenEdgeStep edgeSteps_[3];
    D3DFORMAT tf_ = D3DFMT_UNKNOWN;
    UINT tbpp_ = 0;
    std::uint32_t dstOr_ = 0;
    std::vector<std::uint32_t> rowBuf_;
    // Column at which every row's interpolation starts (see Dda).
    std::int64_t anchor_ = 0;
    // A row the vector rows left unfinished, and its first pixel not drawn.
    std::int64_t resumeRow_ = -1;
    int resumeAt_ = 0;

    // For the specialised texture loops: the texture-coordinate planes and, when u follows x
    // alone, the table of texel columns and weights for every column of the triangle.
    const Plane* fastU_ = nullptr;
    const Plane* fastV_ = nullptr;
    ScaleTable scaleTable_;
    std::vector<std::uint32_t> columns_;
    // Point sampling with u following x alone: the addressed texel column of every column of
    // the triangle.
    std::vector<std::int32_t> pointColumn_;
    // A rectangle's groups of eight of those columns (see PickColumnGroupsAvx2).
    std::vector<std::int32_t> groupLeft_, groupIndex_;
    // The row loop, the bits ORed into each texel, and u's stepping when it does not change
    // down the rows (its plane has no y term).
    RowFn fastFn_ = nullptr;
    // Point-sampled rectangles: fastFn_'s picking and blending in one pass, when there is one.
    PickBlendFn pickBlend_ = nullptr;
    std::uint32_t fastSrcOr_ = 0;
    Dda fastDu_, fastDv_;
    // The column tables, made for the first span that needs one (1:1 spans do not).
    bool tablesMade_ = false;

    // Shaders 8 pixels at a time.
    bool shaderBatch_ = false;
    std::unique_ptr<ShaderBatchInput[]> batchIn_;
    std::unique_ptr<ShaderBatchRunner> batchRunner_;
    RowFn shaderRow_ = nullptr;
    std::uint32_t shaderThreshold_ = 0;

    // Made on the first span the specialised loops leave to the general path.
    std::optional<GeneralRows> general_;
};

void FlatTriangle::Draw(const SnappedTriangle& t, const RasterVertex& first) {
    t_ = &t;
    SetUpPlanes(first);
    SetUpTextures();
    ChooseLoop();
    if (!SetUpRows()) return;
    if (fast_ == Fast::kTexture) SetUpTextureSpans();
    SetUpShaderBatch();
    if (!quad_ && yStart_ <= yEnd_)
        for (int i = 0; i < 3; ++i) edgeSteps_[i].Start(edges_[i], yStart_);
    const bool affineTriangle =
        affineRows_ && !quad_ && yStart_ <= yEnd_ &&
        (fast_ == Fast::kNone || (fast_ == Fast::kTexture && fastDv_.step != 0));
    if (affineTriangle && !stageOne_ && HaveAvx2() && DrawAffineTriangle()) return;
    if (affineTriangle) DrawFirstAffineRows();
    for (std::int64_t y = yStart_; y <= yEnd_; ++y, NextRow()) DrawRow(y);
}

// ---- Set-up ----

// The colour and texture-coordinate planes. Flat shading takes the colour of the triangle's
// first vertex as given.
void FlatTriangle::SetUpPlanes(const RasterVertex& first) {
    const SnappedTriangle& t = *t_;
    const TrianglePlanes planes(t);
    tc_.s = &s_;
    tc_.flatDiffuse = s_.shadeMode == D3DSHADE_FLAT ||
                      (t.v[0]->diffuse == t.v[1]->diffuse && t.v[1]->diffuse == t.v[2]->diffuse);
    tc_.constDiffuse = s_.shadeMode == D3DSHADE_FLAT ? first.diffuse : t.v[0]->diffuse;
    for (int k = 0; k < 4; ++k)
        tc_.diffuse[k] =
            planes.Fit(Ch(t.v[0]->diffuse, k), Ch(t.v[1]->diffuse, k), Ch(t.v[2]->diffuse, k));
    for (int set = 0; set < 2; ++set)
        for (int k = 0; k < 2; ++k)
            tc_.tex[set][k] =
                planes.Fit(t.v[0]->tex[set][k], t.v[1]->tex[set][k], t.v[2]->tex[set][k]);
}

// The planes of a texture-coordinate set; zero planes for a set the vertices do not have.
void FlatTriangle::CoordPlanes(UINT set, const Plane** pu, const Plane** pv) const {
    static const Plane zero;
    if (set < 2 && set < s_.texCoordSets) {
        *pu = &tc_.tex[set][0];
        *pv = &tc_.tex[set][1];
    } else {
        *pu = *pv = &zero;
    }
}

// The samplers the shader or the stages read, with their levels for this triangle.
void FlatTriangle::SetUpTextures() {
    if (s_.shader) {
        for (UINT i = 0; i < 8; ++i) {
            if (!(s_.shader->samplerMask & (1u << i))) continue;
            const Plane *pu, *pv;
            CoordPlanes(i, &pu, &pv);
            PrepareSampler(s_, i, static_cast<int>(i), *pu, *pv, &tc_.samplers[i]);
        }
        tc_.stageUsesTexture[0] = tc_.stageUsesTexture[1] = false;
        return;
    }
    for (int i = 0; i < 2; ++i) {
        tc_.stageUsesTexture[i] = StageUsesTexture(s_.stages[i]) &&
                                  (i == 0 || s_.stages[0].colorOp != D3DTOP_DISABLE);
        if (!tc_.stageUsesTexture[i]) continue;
        const Plane *pu, *pv;
        CoordPlanes(s_.stages[i].texCoordIndex, &pu, &pv);
        PrepareSampler(s_, static_cast<UINT>(i), static_cast<int>(s_.stages[i].texCoordIndex),
                       *pu, *pv, &tc_.samplers[i]);
    }
}

void FlatTriangle::ChooseLoop() {
    const std::uint32_t key = keys_.key;
    blend_ = drawkey::Blend(key);
    threshold_ = drawkey::Threshold(key);
    const unsigned form = drawkey::Form(key);
    if (FastPathsEnabled() && form != drawkey::kGeneral) ChooseSpecialisedSpan();
    // Draws the specialised spans do not take (turned or scaled textures, colours or alpha that
    // vary across the triangle, point sampling) whose stage 0 is a 32-bit texture times a
    // colour, read straight, optionally with a second texture on stage 1: the vector rows of the
    // perspective loop. A fixed-point step v + k * step (16 fractional bits) divided by 65536 is
    // exact in a double, and floor(x + 0.5) of it is the step's rounding (At), so those rows
    // with rhw 1 give the same pixels as the general path.
    stageOne_ = keys_.stage1Op != 0 && drawkey::Textured(keys_.stage0Key) &&
                tc_.stageUsesTexture[1] && tc_.samplers[1].active &&
                tc_.samplers[1].mipWeight == 0 && ReadsStraight(tc_.samplers[1]);
    rowKey_ = stageOne_ ? keys_.stage0Key : key;
    affineRows_ = !s_.shader && FastPathsEnabled() && HaveVectorRows() &&
                  drawkey::Textured(rowKey_) && drawkey::Blend(rowKey_) != BlendKind::kGeneral &&
                  tc_.samplers[0].active && tc_.samplers[0].mipWeight == 0 &&
                  ReadsStraight(tc_.samplers[0]);
    // Untextured triangles whose colour or alpha varies across them, the stage passing the
    // diffuse colour on: each row's colours stepped as the general path steps them, then
    // alpha-tested and blended by the row loops.
    shadedRows_ = !s_.shader && FastPathsEnabled() && form == drawkey::kSolid &&
                  fast_ == Fast::kNone && StagePassesDiffuse(s_);
    CountDrawPath(fast_ != Fast::kNone || affineRows_ || shadedRows_);
    shadedFn_ = shadedRows_ ? PickRow<false>(blend_) : nullptr;
    const SnappedTriangle& t = *t_;
    shadedFits_ = shadedRows_ && HaveAvx2() &&
                  ColoursFitIn32Bits(tc_.diffuse, t.MinX() / kSub - 1, t.MaxX() / kSub + 9,
                                     t.MinY() / kSub - 1, t.MaxY() / kSub + 1);
    textureBlend_ = RowsBlend(key);
}

// A solid colour, or one 32-bit texture level times a constant colour: the specialised spans.
void FlatTriangle::ChooseSpecialisedSpan() {
    const std::uint32_t key = keys_.key;
    const unsigned form = drawkey::Form(key);
    const unsigned colorSource = drawkey::ColorSource(key);
    const unsigned alphaSource = drawkey::AlphaSource(key);
    const bool needsFlat = form == drawkey::kSolid || colorSource == drawkey::kDiffuse ||
                           alphaSource == drawkey::kDiffuse;
    if (needsFlat && !tc_.flatDiffuse) return;  // Gouraud colours: the general path
    if (form == drawkey::kSolid) {
        std::uint32_t texel[2] = {0xFF000000u, 0xFF000000u};
        solid_ = RunStages(s_, tc_.constDiffuse, texel);
        fast_ = Fast::kSolid;
        return;
    }
    const SamplerUse& use = tc_.samplers[0];
    if (!use.active || use.level0 != use.level1) return;
    const Level& l = use.levels[use.level0];
    if (l.format != D3DFMT_A8R8G8B8 && l.format != D3DFMT_X8R8G8B8) return;
    modulate_ = (SourceValue(colorSource, tc_.constDiffuse, s_.textureFactor) & 0x00FFFFFF) |
                (SourceValue(alphaSource, tc_.constDiffuse, s_.textureFactor) & 0xFF000000);
    if (form == drawkey::kTintedTexture) {
        tint_ = modulate_ | 0xFF000000u;
        modulate_ |= 0x00FFFFFF;
    }
    fast_ = Fast::kTexture;
}

// Where a constant of the texture form comes from, as the rows see it: a constant that is
// white in the channels it gives is no factor at all (x * 255 / 255 is x).
unsigned FlatTriangle::EffectiveSource(unsigned source, std::uint32_t mask) const {
    const std::uint32_t value = SourceValue(source, tc_.constDiffuse, s_.textureFactor);
    const bool constant = source != drawkey::kDiffuse || tc_.flatDiffuse;
    return constant && (value & mask) == mask ? drawkey::kWhite : source;
}

// A normal blend of a source opaque at every pixel (texels whose alpha is taken as 255, times
// an alpha constant of 255) leaves the source as it is: those rows copy.
BlendKind FlatTriangle::RowsBlend(std::uint32_t k) const {
    const BlendKind b = drawkey::Blend(k);
    if (b != BlendKind::kNormal || !drawkey::Textured(k) || !tc_.samplers[0].active) return b;
    const bool opaqueTexels =
        drawkey::Form(k) == drawkey::kOpaqueTexture ||
        tc_.samplers[0].levels[tc_.samplers[0].level0].format == D3DFMT_X8R8G8B8;
    const bool opaqueConstant =
        EffectiveSource(drawkey::AlphaSource(k), 0xFF000000u) == drawkey::kWhite;
    return opaqueTexels && opaqueConstant ? BlendKind::kNone : b;
}

// The rows to draw, the edges, and a pending fill of the target; false when the draw is done
// (a fill of the whole target noted for later).
bool FlatTriangle::SetUpRows() {
    const SnappedTriangle& t = *t_;
    const RECT& clip = s_.clip;
    yStart_ = std::max<std::int64_t>(CeilDiv(t.MinY(), kSub), clip.top);
    yEnd_ = std::min<std::int64_t>(FloorDiv(t.MaxY(), kSub), clip.bottom - 1);
    if (quad_) {  // top and left edges in, bottom and right out
        yStart_ = std::max<std::int64_t>(CeilDiv(quad_->top, kSub), clip.top);
        yEnd_ = std::min<std::int64_t>(CeilDiv(quad_->bottom, kSub) - 1, clip.bottom - 1);
        // One colour that passes the alpha test passes it at every pixel.
        const bool solidPasses = fast_ == Fast::kSolid && (solid_ >> 24) >= threshold_;
        if (CoversTarget(s_, quad_->left, quad_->top, quad_->right, quad_->bottom)) {
            if (CoversWithoutReading(s_, solidPasses)) {
                // One colour over the whole target is a fill: noted, and written only when
                // someone needs the pixels (a layer cleared every frame and left empty never is).
                const std::uint32_t opaqueOr =
                    target_->format() == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
                if (solidPasses && target_->DeferFill(solid_ | opaqueOr)) return false;
                target_->DropPendingFill();
            } else if (target_->bytesPerPixel() == 4) {
                // A draw that reads the cleared target (a background blended over the clear)
                // writes the clear a row at a time, each just before drawing over it.
                fillRows_ = target_->TakePendingFill(&rowFill_);
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        int j = (i + 1) % 3;
        ScreenEdge& e = edges_[i];
        e.dx = t.X[j] - t.X[i];
        e.dy = t.Y[j] - t.Y[i];
        e.ax = t.X[i];
        e.ay = t.Y[i];
        bool topLeft = e.dy < 0 || (e.dy == 0 && e.dx > 0);
        e.bias = topLeft ? 0 : -1;
    }
    tf_ = target_->format();
    tbpp_ = target_->bytesPerPixel();
    dstOr_ = tf_ == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
    anchor_ = std::max<std::int64_t>(CeilDiv(t.MinX(), kSub), clip.left);
    return true;
}

void FlatTriangle::SetUpTextureSpans() {
    CoordPlanes(s_.stages[0].texCoordIndex, &fastU_, &fastV_);
    const SamplerUse& use = tc_.samplers[0];
    const Level& l = use.levels[use.level0];
    fastFn_ = modulate_ == 0xFFFFFFFF ? PickRow<false>(textureBlend_) : PickRow<true>(textureBlend_);
    if (quad_ && tint_ == 0 && textureBlend_ != BlendKind::kGeneral)
        pickBlend_ = PickBlendAvx2Kernel(static_cast<int>(textureBlend_), modulate_ != 0xFFFFFFFF);
    fastSrcOr_ = (l.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u) | drawkey::TexelOr(keys_.key);
    fastDu_.Init(*fastU_, l.width * 256.0, anchor_, 0, anchor_);
    fastDv_.Init(*fastV_, l.height * 256.0, anchor_, 0, anchor_);
}

// The column tables of the specialised texture spans, when u follows x alone.
void FlatTriangle::MakeTables() {
    tablesMade_ = true;
    const SamplerUse& use = tc_.samplers[0];
    const Level& l = use.levels[use.level0];
    std::int64_t x1 = std::min<std::int64_t>(FloorDiv(t_->MaxX(), kSub), s_.clip.right - 1);
    if (quad_) x1 = std::min<std::int64_t>(CeilDiv(quad_->right, kSub) - 1, s_.clip.right - 1);
    if (fastU_->b != 0.0 || fastV_->a != 0.0 || x1 < anchor_ || x1 - anchor_ >= 65536) return;
    if (use.linear) {
        scaleTable_.Build(fastDu_, anchor_, x1, l.width, use.addrU);
        columns_.resize(scaleTable_.texelCount + 16);  // the AVX2 sampler reads ahead
    } else {
        pointColumn_.resize(static_cast<std::size_t>(x1 - anchor_ + 1));
        for (std::size_t i = 0; i < pointColumn_.size(); ++i)
            pointColumn_[i] =
                Address(fastDu_.At(static_cast<std::int64_t>(i)) >> 8, l.width, use.addrU);
    }
}

// Shaders run 8 pixels at a time unless the per-pixel reference is asked for, or the target
// is one of the textures read (a batch samples its pixels before any of them is written).
void FlatTriangle::SetUpShaderBatch() {
    shaderBatch_ =
        s_.shader && FastPathsEnabled() && GetShaderBatchForm() != ShaderBatchForm::kScalar;
    for (const SamplerSetup& sm : s_.samplers)
        if (sm.texture && target_->container() == sm.texture) shaderBatch_ = false;
    if (!shaderBatch_) return;
    batchIn_ = std::make_unique<ShaderBatchInput[]>(kShaderBatchGroups);
    for (int g = 0; g < kShaderBatchGroups; ++g) {
        ShaderBatchInput& in = batchIn_[g];
        std::memset(in.color, 0, sizeof(in.color));
        std::memset(in.texcoord, 0, sizeof(in.texcoord));
        for (int t = 0; t < 8; ++t) {
            if (!(s_.shader->texcoordMask & (1u << t))) continue;
            for (int l = 0; l < kShaderBatchLanes; ++l) in.texcoord[t][3][l] = 1.0f;
        }
        in.constants = reinterpret_cast<const float(*)[4]>(s_.psConstants->data());
        in.sample = SampleShaderBatch;
        in.sampleContext = &tc_;
        if (s_.shader->readsColor && tc_.flatDiffuse) {
            for (int c = 0; c < 4; ++c)
                for (int l = 0; l < kShaderBatchLanes; ++l)
                    in.color[0][c][l] = kUnitChannel[Ch(tc_.constDiffuse, c == 3 ? 3 : 2 - c)];
        }
    }
    batchRunner_ = std::make_unique<ShaderBatchRunner>(*s_.shader, batchIn_[0].constants);
    // 32-bit targets take the pixels through the row loops of the specialised paths.
    if ((tf_ == D3DFMT_A8R8G8B8 || tf_ == D3DFMT_X8R8G8B8) && s_.colorWriteMask == 0xF &&
        AlphaThreshold(s_, &shaderThreshold_))
        shaderRow_ = PickRow<false>(blend_);
}

// The general path's stepped values and the vector rows' description.
void FlatTriangle::PrepareGeneral() {
    general_.emplace();
    GeneralRows& g = *general_;
    for (int k = 0; k < 4; ++k) g.diffuseDda[k].Prepare(tc_.diffuse[k], 1.0, anchor_);
    for (int i = 0; i < kSteppedSamplers; ++i) {
        const SamplerUse& use = tc_.samplers[i];
        if (!use.active) continue;
        const Plane *pu, *pv;
        CoordPlanes(static_cast<UINT>(use.texSet), &pu, &pv);
        const Level& l0 = use.levels[use.level0];
        const Level& l1 = use.levels[use.level1];
        g.samplerDda[i].u[0].Prepare(*pu, l0.width * 256.0, anchor_);
        g.samplerDda[i].v[0].Prepare(*pv, l0.height * 256.0, anchor_);
        g.samplerDda[i].u[1].Prepare(*pu, l1.width * 256.0, anchor_);
        g.samplerDda[i].v[1].Prepare(*pv, l1.height * 256.0, anchor_);
    }
    if (!affineRows_) return;
    PerspectiveRow& pr = g.pr;
    pr.q0 = 1.0;
    pr.constDiffuse = tc_.flatDiffuse;
    pr.diffuse = tc_.constDiffuse;
    pr.colorSource = EffectiveSource(drawkey::ColorSource(rowKey_), 0x00FFFFFFu);
    pr.alphaSource = EffectiveSource(drawkey::AlphaSource(rowKey_), 0xFF000000u);
    pr.textureFactor = s_.textureFactor;
    pr.threshold = drawkey::Threshold(rowKey_);
    pr.dstOr = dstOr_;
    pr.blend = static_cast<int>(RowsBlend(rowKey_));
    for (int i = 0; i < (stageOne_ ? 2 : 1); ++i) {
        const SamplerUse& use = tc_.samplers[i];
        const Level& l = use.levels[use.level0];
        PerspectiveTexture& t = pr.stage[i];
        t.haveCoords = true;  // a missing set steps as zeros
        t.texels = l.bits;
        t.pitch = l.pitch;
        t.width = l.width;
        t.height = l.height;
        t.texelOr = l.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
        if (i == 0) t.texelOr |= drawkey::TexelOr(rowKey_);
        t.wrapU = use.addrU == D3DTADDRESS_WRAP;
        t.wrapV = use.addrV == D3DTADDRESS_WRAP;
        t.linear = use.linear;
        t.uScale = t.vScale = 1.0;  // the steps are in 1/256 texel already
    }
    if (stageOne_) pr.stage1Op = keys_.stage1Op;
}

// ---- The vector rows over the triangle ----

// One texture times one colour: the whole triangle through the row loop of affine_rows.h, when
// all its positions stay in the loop's range; false, with nothing drawn, otherwise.
bool FlatTriangle::DrawAffineTriangle() {
    const unsigned colorSource = EffectiveSource(drawkey::ColorSource(rowKey_), 0x00FFFFFFu);
    const unsigned alphaSource = EffectiveSource(drawkey::AlphaSource(rowKey_), 0xFF000000u);
    const SamplerUse& use = tc_.samplers[0];
    const Level& l = use.levels[use.level0];
    const Plane *pu, *pv;
    CoordPlanes(static_cast<UINT>(use.texSet), &pu, &pv);
    const double uScale = l.width * 256.0, vScale = l.height * 256.0;
    const std::int64_t xLast =
        std::min<std::int64_t>(FloorDiv(t_->MaxX(), kSub), s_.clip.right - 1);
    if (!(tc_.flatDiffuse ||
          (colorSource != drawkey::kDiffuse && alphaSource != drawkey::kDiffuse)) ||
        !PlaneFitsRowLoop(*pu, uScale, anchor_, xLast + 8, yStart_, yEnd_) ||
        !PlaneFitsRowLoop(*pv, vScale, anchor_, xLast + 8, yStart_, yEnd_))
        return false;
    AffineTriangle t;
    for (int i = 0; i < 3; ++i) {
        const ScreenEdgeStep& es = edgeSteps_[i];
        // A level edge (D = 0) has only K.
        t.edges[i] = es.D == 0 ? AffineEdge{edges_[i].dy, es.K, es.Kstep, 0, 0, 0, 0, 0}
                               : AffineEdge{edges_[i].dy, es.K, es.Kstep, es.D, es.q,
                                            es.r, es.qs, es.rs};
    }
    t.y = yStart_;
    t.yEnd = yEnd_;
    t.anchor = anchor_;
    t.clipLeft = s_.clip.left;
    t.clipRight = s_.clip.right;
    t.ua = pu->a;
    t.ub = pu->b;
    t.uc = pu->c;
    t.uScale = uScale;
    t.va = pv->a;
    t.vb = pv->b;
    t.vc = pv->c;
    t.vScale = vScale;
    t.uStep = RoundHalfUp(pu->a * uScale * 65536.0);
    t.vStep = RoundHalfUp(pv->a * vScale * 65536.0);
    t.texels = l.bits;
    t.pitch = l.pitch;
    t.width = l.width;
    t.height = l.height;
    t.texelOr = (l.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u) | drawkey::TexelOr(rowKey_);
    t.wrapU = use.addrU == D3DTADDRESS_WRAP;
    t.wrapV = use.addrV == D3DTADDRESS_WRAP;
    t.linear = use.linear;
    t.modulate = (SourceValue(colorSource, tc_.constDiffuse, s_.textureFactor) & 0x00FFFFFFu) |
                 (SourceValue(alphaSource, tc_.constDiffuse, s_.textureFactor) & 0xFF000000u);
    t.threshold = drawkey::Threshold(rowKey_);
    t.dstOr = dstOr_;
    t.blend = static_cast<int>(RowsBlend(rowKey_));
    t.target = target_->Row(0);
    t.targetPitch = target_->pitch();
    return DrawAffineTriangleAvx2(t);
}

// The rows from the first through the vector rows, up to the first they cannot finish; the
// row loop goes on from there.
void FlatTriangle::DrawFirstAffineRows() {
    PrepareGeneral();
    AffineRows job{};
    job.edges = edges_;
    job.steps = edgeSteps_;
    job.anchor = anchor_;
    job.clipLeft = s_.clip.left;
    job.clipRight = s_.clip.right;
    job.stages = stageOne_ ? 2 : 1;
    for (int i = 0; i < job.stages; ++i) {
        job.u[i] = &general_->samplerDda[i].u[0];
        job.v[i] = &general_->samplerDda[i].v[0];
    }
    job.diffuse = tc_.flatDiffuse ? nullptr : general_->diffuseDda;
    job.target = target_;
    job.pr = &general_->pr;
    job.shade = HaveAvx2() ? ShadePerspectiveRowAvx2 : ShadePerspectiveRowSse2;
    yStart_ = DrawAffineRows(job, yStart_, yEnd_, &resumeAt_);
    resumeRow_ = yStart_;
}

// ---- The row step ----

// The row's pixels [xl, xr] inside the edges (or the rectangle) and the clip; false when none.
bool FlatTriangle::RowSpan(std::int64_t* xl, std::int64_t* xr) const {
    *xl = s_.clip.left;
    *xr = s_.clip.right - 1;
    if (quad_) {
        *xl = std::max<std::int64_t>(*xl, CeilDiv(quad_->left, kSub));
        *xr = std::min<std::int64_t>(*xr, CeilDiv(quad_->right, kSub) - 1);
        return *xl <= *xr;
    }
    for (int i = 0; i < 3; ++i) {
        const std::int64_t dy = edges_[i].dy;
        const ScreenEdgeStep& es = edgeSteps_[i];
        if (dy > 0) {
            *xr = std::min(*xr, es.q);  // FloorDiv(K, kSub dy)
        } else if (dy < 0) {
            *xl = std::max(*xl, -es.q);  // CeilDiv(-K, -kSub dy)
        } else if (es.K < 0) {
            return false;
        }
    }
    return *xl <= *xr;
}

void FlatTriangle::NextRow() {
    if (!quad_)
        for (ScreenEdgeStep& es : edgeSteps_) es.Next();
}

void FlatTriangle::DrawRow(std::int64_t y) {
    std::int64_t xl, xr;
    if (!RowSpan(&xl, &xr)) return;
    const int n = static_cast<int>(xr - xl + 1);
    std::uint8_t* dstRow = target_->Row(static_cast<UINT>(y)) + xl * tbpp_;
    if (fillRows_)
        FillWords(reinterpret_cast<std::uint32_t*>(target_->Row(static_cast<UINT>(y))),
                  static_cast<std::size_t>(target_->pitch() / 4), rowFill_);
    if (fast_ == Fast::kSolid) {
        if ((solid_ >> 24) < threshold_) return;
        PickSolid(blend_)(reinterpret_cast<std::uint32_t*>(dstRow), n, solid_, dstOr_);
        return;
    }
    // Its spans are all of one row of texels (v constant along them), else none is.
    if (fast_ == Fast::kTexture && fastDv_.step == 0 &&
        DrawTextureSpan(y, xl, n, reinterpret_cast<std::uint32_t*>(dstRow)))
        return;
    // Anything else falls through to the general loop for this span.
    if (shadedRows_) {
        DrawShadedSpan(y, xl, n, dstRow);
        return;
    }
    DrawGeneralSpan(y, xl, n, dstRow);
}

// ---- The specialised texture spans ----

// A span of one row of texels through the specialised loops; false, with nothing drawn, when
// none of them takes it.
bool FlatTriangle::DrawTextureSpan(std::int64_t y, std::int64_t xl, int n, std::uint32_t* out) {
    const SamplerUse& use = tc_.samplers[0];
    const Level& l = use.levels[use.level0];
    Dda du, dv;
    if (fastU_->b == 0.0) {
        // The same values as Init on this row: the plane's value at the anchor does not
        // depend on y.
        du.step = fastDu_.step;
        du.v = fastDu_.v + (xl - anchor_) * fastDu_.step;
    } else {
        du.Init(*fastU_, l.width * 256.0, anchor_, y, xl);
    }
    // Dda::Init with the triangle's step.
    dv.step = fastDv_.step;
    dv.v = RoundHalfUp(fastV_->At(static_cast<double>(anchor_), static_cast<double>(y)) *
                       (l.height * 256.0) * 65536.0) +
           (xl - anchor_) * dv.step;
    const std::int64_t vfix = dv.At(0);
    const bool exactU = du.step == (std::int64_t{256} << 16);
    const std::int64_t u0 = du.At(0);
    if (exactU && (!use.linear || (((u0 - 128) & 255) == 0 && ((vfix - 128) & 255) == 0))) {
        // 1:1: consecutive texels of one row.
        std::int64_t tx = use.linear ? (u0 - 128) >> 8 : u0 >> 8;
        std::int64_t ty = use.linear ? (vfix - 128) >> 8 : vfix >> 8;
        if (tx >= 0 && tx + n <= l.width && ty >= 0 && ty < l.height) {
            TextureRow(out,
                       reinterpret_cast<const std::uint32_t*>(l.bits + ty * l.pitch + tx * 4), n);
            return true;
        }
    }
    if (use.linear && exactU && ((u0 - 128) & 255) == 0 && DrawRowsDownSpan(u0, vfix, n, out))
        return true;
    if (!tablesMade_) MakeTables();
    if (use.linear && scaleTable_.valid) {
        DrawScaledSpan(y, xl, vfix, n, out);
        return true;
    }
    if (!use.linear && !pointColumn_.empty()) {
        DrawPointSpan(xl, vfix, n, out);
        return true;
    }
    return false;
}

// The row loop on a span's texels; the tinted form tints them first, a chunk at a time, and
// takes them as opaque.
void FlatTriangle::TextureRow(std::uint32_t* out, const std::uint32_t* texels, int count) {
    if (tint_ == 0) {
        fastFn_(out, texels, count, modulate_, fastSrcOr_, dstOr_, threshold_);
        return;
    }
    std::uint32_t tinted[256];
    for (int i = 0; i < count; i += 256) {
        const int chunk = std::min(256, count - i);
        TintTexels(texels + i, chunk, fastSrcOr_, tint_, tinted);
        fastFn_(out + i, tinted, chunk, modulate_, 0, dstOr_, threshold_);
    }
}

// Texel centres on pixel centres across, so the right texel of each sample has weight 0: the
// span is the two texel rows blended down. False when the span leaves the texture.
bool FlatTriangle::DrawRowsDownSpan(std::int64_t u0, std::int64_t vfix, int n,
                                    std::uint32_t* out) {
    const SamplerUse& use = tc_.samplers[0];
    const Level& l = use.levels[use.level0];
    std::int64_t tx = (u0 - 128) >> 8;
    if (tx < 0 || tx + n > l.width) return false;
    std::int64_t vv = vfix - 128;
    int ya = Address(vv >> 8, l.height, use.addrV);
    int yb = Address((vv >> 8) + 1, l.height, use.addrV);
    auto fy = static_cast<std::uint32_t>(vv & 255);
    const auto* r0 = reinterpret_cast<const std::uint32_t*>(l.bits + ya * l.pitch) + tx;
    const auto* r1 = reinterpret_cast<const std::uint32_t*>(l.bits + yb * l.pitch) + tx;
    if (textureBlend_ == BlendKind::kNone && modulate_ == 0xFFFFFFFF && threshold_ == 0 &&
        tint_ == 0) {
        BlendRowsDown(r0, r1, fy, n, out, fastSrcOr_ | dstOr_);
    } else {
        rowBuf_.resize(n);
        BlendRowsDown(r0, r1, fy, n, rowBuf_.data());
        TextureRow(out, rowBuf_.data(), n);
    }
    return true;
}

// Axis-aligned bilinear scale: the two texel rows are blended down once over the texel range of
// the triangle, then sampled across from the column table.
void FlatTriangle::DrawScaledSpan(std::int64_t y, std::int64_t xl, std::int64_t vfix, int n,
                                  std::uint32_t* out) {
    const SamplerUse& use = tc_.samplers[0];
    const Level& l = use.levels[use.level0];
    const ScaleTable& table = scaleTable_;
    std::int64_t vv = vfix - 128;
    int ya = Address(vv >> 8, l.height, use.addrV);
    int yb = Address((vv >> 8) + 1, l.height, use.addrV);
    auto fy = static_cast<std::uint32_t>(vv & 255);
    const auto* r0 = reinterpret_cast<const std::uint32_t*>(l.bits + ya * l.pitch);
    const auto* r1 = reinterpret_cast<const std::uint32_t*>(l.bits + yb * l.pitch);
    // Only the texel columns this span reads.
    std::size_t off = static_cast<std::size_t>(xl - table.x0);
    std::uint32_t c0 = table.column[off], c1 = table.column[off + n - 1];
    std::size_t first = std::min(c0, c1);
    int count = static_cast<int>(std::max(c0, c1) + 2 - first);
    // Columns inside the texture straight from its rows; the few that wrap or clamp (at the
    // edges) through their addressed texels.
    std::int64_t ft = table.firstTexel;
    std::int64_t jA = std::clamp<std::int64_t>(-ft, static_cast<std::int64_t>(first),
                                               static_cast<std::int64_t>(first) + count);
    std::int64_t jB = std::clamp<std::int64_t>(l.width - ft, jA,
                                               static_cast<std::int64_t>(first) + count);
    if (jB > jA) {
        // The texel rows of the next span are fetched while this one is worked on (rows a page
        // apart defeat the processor's own prefetching).
        if (y < yEnd_ && count > 16) {
            Dda next;
            next.Init(*fastV_, l.height * 256.0, anchor_, y + 1, xl);
            std::int64_t nv = (next.At(0) - 128) >> 8;
            for (std::int64_t row : {nv, nv + 1}) {
                if (row <= (vv >> 8) || row >= l.height) continue;
                PrefetchBytes(l.bits + row * l.pitch + (ft + jA) * 4,
                              static_cast<std::size_t>(jB - jA) * 4);
            }
        }
        BlendRowsDown(r0 + ft + jA, r1 + ft + jA, fy, static_cast<int>(jB - jA),
                      columns_.data() + jA);
    }
    auto edge = [&](std::int64_t from, std::int64_t to) {
        for (std::int64_t j = from; j < to; ++j) {
            std::uint32_t a = r0[table.texel[j]], b = r1[table.texel[j]];
            BlendRowsDown(&a, &b, fy, 1, columns_.data() + j);
        }
    };
    edge(static_cast<std::int64_t>(first), jA);
    edge(jB, static_cast<std::int64_t>(first) + count);
    const std::uint32_t* column = table.column.data() + off;
    const std::uint32_t* weight = table.weight.data() + off;
    // A faded opaque layer: sampled and blended in one pass.
    const int fused = HaveAvx2() && tint_ == 0 && textureBlend_ == BlendKind::kNormal &&
                              modulate_ != 0xFFFFFFFF && (fastSrcOr_ >> 24) == 255 &&
                              (modulate_ >> 24) >= threshold_
                          ? SampleAcrossBlendNormalAvx2(columns_.data(), column, weight, n, out,
                                                        modulate_, dstOr_)
                          : 0;
    if (fused < n) {
        rowBuf_.resize(n);
        SampleAcross(columns_.data(), column + fused, weight + fused, n - fused, rowBuf_.data());
        TextureRow(out + fused, rowBuf_.data(), n - fused);
    }
}

// Axis-aligned point sampling: one texel row read through the column table.
void FlatTriangle::DrawPointSpan(std::int64_t xl, std::int64_t vfix, int n, std::uint32_t* out) {
    const SamplerUse& use = tc_.samplers[0];
    const Level& l = use.levels[use.level0];
    const auto* texRow = reinterpret_cast<const std::uint32_t*>(
        l.bits + Address(vfix >> 8, l.height, use.addrV) * l.pitch);
    const std::int32_t* col = pointColumn_.data() + (xl - anchor_);
    rowBuf_.resize(n);
    int k = 0, blended = 0;
    if (HaveAvx2() && quad_) {
        // Every row of a rectangle reads the same columns: their groups of eight are worked out
        // on the first.
        if (groupLeft_.empty()) {
            groupLeft_.resize(static_cast<std::size_t>(n / 8));
            groupIndex_.resize(static_cast<std::size_t>(n / 8) * 8);
            for (int g = 0; g < n / 8; ++g) {
                const std::int32_t* c = col + 8 * g;
                const std::int32_t lo = *std::min_element(c, c + 8);
                const std::int32_t hi = *std::max_element(c, c + 8);
                const bool near = hi - lo <= 15 && lo + 16 <= l.width;
                groupLeft_[g] = near ? lo : -1;
                for (int j = 0; j < 8; ++j) groupIndex_[8 * g + j] = c[j] - lo;
            }
        }
        if (pickBlend_) {
            blended = pickBlend_(texRow, col, groupLeft_.data(), groupIndex_.data(), n, out,
                                 modulate_, fastSrcOr_, dstOr_, threshold_);
            k = blended;
        } else {
            k = PickColumnGroupsAvx2(texRow, col, groupLeft_.data(), groupIndex_.data(), n,
                                     rowBuf_.data());
        }
    } else if (HaveAvx2()) {
        k = PickColumnsAvx2(texRow, l.width, col, n, rowBuf_.data());
    }
    for (; k < n; ++k) rowBuf_[k] = texRow[col[k]];
    if (blended < n) TextureRow(out + blended, rowBuf_.data() + blended, n - blended);
}

// Untextured rows of varying colour: the colours stepped as the general path steps them, then
// the row loop of the draw's blend.
void FlatTriangle::DrawShadedSpan(std::int64_t y, std::int64_t xl, int n, std::uint8_t* dstRow) {
    if (!general_) PrepareGeneral();
    for (int c = 0; c < 4; ++c) general_->diffuseDda[c].Start(anchor_, y, xl, &general_->dd[c]);
    if (rowBuf_.size() < static_cast<std::size_t>(n) + 8) rowBuf_.resize(n + 8);
    ShadeRow(general_->dd, n, shadedFits_, rowBuf_.data());
    shadedFn_(reinterpret_cast<std::uint32_t*>(dstRow), rowBuf_.data(), n, 0xFFFFFFFF, 0, dstOr_,
              threshold_);
}

// ---- The general path ----

void FlatTriangle::DrawGeneralSpan(std::int64_t y, std::int64_t xl, int n, std::uint8_t* dstRow) {
    if (!general_) PrepareGeneral();
    StartGeneralRow(y, xl);
    int first = 0;  // the pixels before it were drawn by the vector rows
    if (y == resumeRow_) {
        first = resumeAt_;
    } else if (affineRows_) {
        first = DrawVectorRow(n, dstRow);
        if (first >= n) return;
    }
    if (shaderBatch_) {
        DrawShaderBatchSpan(xl, y, n, dstRow);
        return;
    }
    DrawPixels(first, xl, y, n, dstRow);
}

// The stepped values of the row from column xl.
void FlatTriangle::StartGeneralRow(std::int64_t y, std::int64_t xl) {
    GeneralRows& g = *general_;
    if (!tc_.flatDiffuse)
        for (int k = 0; k < 4; ++k) g.diffuseDda[k].Start(anchor_, y, xl, &g.dd[k]);
    for (int i = 0; i < kSteppedSamplers; ++i) {
        if (!tc_.samplers[i].active) continue;
        const SamplerRowDda& rd = g.samplerDda[i];
        rd.u[0].Start(anchor_, y, xl, &g.sd[i].u[0]);
        rd.v[0].Start(anchor_, y, xl, &g.sd[i].v[0]);
        if (tc_.samplers[i].mipWeight == 0) continue;  // the second level is not read
        rd.u[1].Start(anchor_, y, xl, &g.sd[i].u[1]);
        rd.v[1].Start(anchor_, y, xl, &g.sd[i].v[1]);
    }
}

// The row through the vector rows when its stepped values are exact as doubles; returns the
// first pixel left undrawn (0 when the row is not theirs).
int FlatTriangle::DrawVectorRow(int n, std::uint8_t* dstRow) {
    GeneralRows& g = *general_;
    PerspectiveRow& pr = g.pr;
    // Colours are read from their steps only when they vary.
    const int channels = tc_.flatDiffuse ? 0 : 4;
    const int stages = stageOne_ ? 2 : 1;
    bool exact = true;
    for (int c = 0; c < channels; ++c) exact = exact && ExactOverRow(g.dd[c], n);
    for (int i = 0; i < stages; ++i)
        exact = exact && ExactOverRow(g.sd[i].u[0], n) && ExactOverRow(g.sd[i].v[0], n);
    if (!exact) return 0;
    constexpr double kUnit = 1.0 / 65536.0;
    bool small = true;
    for (int c = 0; c < channels; ++c) {
        pr.diffuse0[c] = static_cast<double>(g.dd[c].v) * kUnit;
        pr.diffuseStep[c] = static_cast<double>(g.dd[c].step) * kUnit;
        pr.diffuseFixed[c] = g.dd[c].v;
        pr.diffuseFixedStep[c] = g.dd[c].step;
        small = small && SmallOverRow(g.dd[c], n);
    }
    for (int i = 0; i < stages; ++i) {
        PerspectiveTexture& t = pr.stage[i];
        const Dda& u = g.sd[i].u[0];
        const Dda& v = g.sd[i].v[0];
        t.u0 = static_cast<double>(u.v) * kUnit;
        t.uStep = static_cast<double>(u.step) * kUnit;
        t.v0 = static_cast<double>(v.v) * kUnit;
        t.vStep = static_cast<double>(v.step) * kUnit;
        t.uFixed = u.v;
        t.uFixedStep = u.step;
        t.vFixed = v.v;
        t.vFixedStep = v.step;
        small = small && SmallOverRow(u, n) && SmallOverRow(v, n);
    }
    pr.fixedSteps = small;
    return ShadeVectorRow(pr, 0, n, reinterpret_cast<std::uint32_t*>(dstRow));
}

// Up to 8 batches of 8 pixels at a time through the batch interpreter.
void FlatTriangle::DrawShaderBatchSpan(std::int64_t xl, std::int64_t y, int n,
                                       std::uint8_t* dstRow) {
    const double fx = static_cast<double>(xl), fy = static_cast<double>(y);
    const UINT mask = s_.shader->texcoordMask;
    auto* dst32 = reinterpret_cast<std::uint32_t*>(dstRow);
    constexpr int kChunk = kShaderBatchLanes * kShaderBatchGroups;
    for (int c0 = 0; c0 < n; c0 += kChunk) {
        int groups =
            std::min(kShaderBatchGroups, (n - c0 + kShaderBatchLanes - 1) / kShaderBatchLanes);
        for (int g = 0; g < groups; ++g) {
            ShaderBatchInput& in = batchIn_[g];
            int k0 = c0 + g * kShaderBatchLanes;
            in.lanes = std::min(kShaderBatchLanes, n - k0);
            if (s_.shader->readsColor && !tc_.flatDiffuse) {
                for (int l = 0; l < in.lanes; ++l) {
                    std::uint32_t diffuse = DiffuseAt(k0 + l);
                    for (int c = 0; c < 4; ++c)
                        in.color[0][c][l] = kUnitChannel[Ch(diffuse, c == 3 ? 3 : 2 - c)];
                }
            }
        }
        for (int t = 0; t < 8; ++t) {
            if (!(mask & (1u << t))) continue;
            const Plane *pu, *pv;
            CoordPlanes(static_cast<UINT>(t), &pu, &pv);
            InterpolateShaderBatch(pu->a, pu->b, pu->c, fx + c0, fy, batchIn_[0].texcoord[t][0],
                                   groups, sizeof(ShaderBatchInput));
            InterpolateShaderBatch(pv->a, pv->b, pv->c, fx + c0, fy, batchIn_[0].texcoord[t][1],
                                   groups, sizeof(ShaderBatchInput));
        }
        alignas(32) float o[kShaderBatchGroups][4][kShaderBatchLanes];
        unsigned alives[kShaderBatchGroups];
        batchRunner_->Run(batchIn_.get(), groups, o, alives);
        // The chunk's colours, then its runs of live pixels through the row loop of the draw's
        // blend (or pixel by pixel).
        alignas(32) std::uint32_t colors[kChunk];
        std::uint64_t alive = 0;
        PackShaderColors(o[0], colors, groups);
        for (int g = 0; g < groups; ++g)
            alive |= static_cast<std::uint64_t>(alives[g]) << (g * kShaderBatchLanes);
        const int count = std::min(kChunk, n - c0);
        if (!shaderRow_) {
            for (int l = 0; l < count; ++l)
                if (alive >> l & 1) Emit(dstRow, c0 + l, colors[l]);
            continue;
        }
        int l = 0;
        while (l < count) {
            if (!(alive >> l & 1)) {
                ++l;
                continue;
            }
            int run = l;
            while (run < count && (alive >> run & 1)) ++run;
            shaderRow_(dst32 + c0 + l, colors + l, run - l, 0xFFFFFFFF, 0, dstOr_,
                       shaderThreshold_);
            l = run;
        }
    }
}

// Pixels [from, n) of the row one at a time: the stages (or the shader), then Emit.
void FlatTriangle::DrawPixels(int from, std::int64_t xl, std::int64_t y, int n,
                              std::uint8_t* dstRow) {
    const double fx = static_cast<double>(xl), fy = static_cast<double>(y);
    for (int k = from; k < n; ++k) {
        std::uint32_t diffuse = DiffuseAt(k);
        std::uint32_t color;
        if (s_.shader) {
            if (!ShadePixel(fx + k, fy, diffuse, &color)) continue;
        } else {
            std::uint32_t texel[2] = {0xFF000000u, 0xFF000000u};
            for (int i = 0; i < 2; ++i)
                if (tc_.stageUsesTexture[i]) texel[i] = SampleStage(i, k);
            color = RunStages(s_, diffuse, texel);
        }
        Emit(dstRow, k, color);
    }
}

// The per-pixel interpreter on one pixel; false when the shader discards it.
bool FlatTriangle::ShadePixel(double x, double y, std::uint32_t diffuse, std::uint32_t* color) {
    ShaderPixelInput in{};
    for (int c = 0; c < 4; ++c) in.color[0][c] = Ch(diffuse, c == 3 ? 3 : 2 - c) / 255.0f;
    in.color[1][0] = in.color[1][1] = in.color[1][2] = in.color[1][3] = 0.0f;
    for (int t = 0; t < 8; ++t) {
        if (!(s_.shader->texcoordMask & (1u << t))) continue;
        const Plane *pu, *pv;
        CoordPlanes(static_cast<UINT>(t), &pu, &pv);
        in.texcoord[t][0] = static_cast<float>(pu->At(x, y));
        in.texcoord[t][1] = static_cast<float>(pv->At(x, y));
        in.texcoord[t][2] = 0.0f;
        in.texcoord[t][3] = 1.0f;
    }
    in.constants = reinterpret_cast<const float(*)[4]>(s_.psConstants->data());
    in.sampleContext = &tc_;
    in.sample = SampleShaderPixel;
    float o[4];
    if (!RunPixelShader(*s_.shader, in, o)) return false;
    *color = ShaderColor(o);
    return true;
}

// Stage i's texel at pixel k of the row: its level, or its two levels blended.
inline std::uint32_t FlatTriangle::SampleStage(int i, std::int64_t k) const {
    const SamplerUse& use = tc_.samplers[i];
    if (!use.active) return 0xFF000000u;  // no texture: opaque black
    const SamplerDda& sd = general_->sd[i];
    std::uint32_t c0 = SampleAt(use.levels[use.level0], sd.u[0].At(k), sd.v[0].At(k), use.linear,
                                use.addrU, use.addrV);
    if (use.mipWeight == 0) return c0;
    std::uint32_t c1 = SampleAt(use.levels[use.level1], sd.u[1].At(k), sd.v[1].At(k), use.linear,
                                use.addrU, use.addrV);
    std::uint32_t out = 0, w = use.mipWeight;
    for (int sh = 0; sh < 32; sh += 8)
        out |= ((((c0 >> sh) & 255) * (256 - w) + ((c1 >> sh) & 255) * w + 128) >> 8) << sh;
    return out;
}

inline std::uint32_t FlatTriangle::DiffuseAt(int k) const {
    if (tc_.flatDiffuse) return tc_.constDiffuse;
    std::uint32_t ch[4];
    for (int c = 0; c < 4; ++c)
        ch[c] = static_cast<std::uint32_t>(std::clamp<std::int64_t>(general_->dd[c].At(k), 0, 255));
    return Pack(ch);
}

// Alpha test, blending and the write of one pixel's colour.
inline void FlatTriangle::Emit(std::uint8_t* dstRow, int k, std::uint32_t color) const {
    if (s_.alphaTest && !AlphaPasses(s_.alphaFunc, color >> 24, s_.alphaRef)) return;
    std::uint8_t* p = dstRow + static_cast<std::size_t>(k) * tbpp_;
    std::uint32_t dst = DecodePixel(tf_, p);
    std::uint32_t out;
    switch (blend_) {
        case BlendKind::kNone: out = color; break;
        case BlendKind::kNormal: out = BlendFast<BlendKind::kNormal>(color, dst); break;
        case BlendKind::kAdd: out = BlendFast<BlendKind::kAdd>(color, dst); break;
        case BlendKind::kSub: out = BlendFast<BlendKind::kSub>(color, dst); break;
        case BlendKind::kMulti: out = BlendFast<BlendKind::kMulti>(color, dst); break;
        default: out = BlendGeneral(s_, color, dst); break;
    }
    if (s_.colorWriteMask != 0xF) {
        std::uint32_t keep = 0;
        for (int c = 0; c < 4; ++c) {
            static const int bit[4] = {4, 2, 1, 8};  // blue, green, red, alpha
            if (!(s_.colorWriteMask & bit[c])) keep |= 0xFFu << (8 * c);
        }
        out = (out & ~keep) | (dst & keep);
    }
    EncodePixel(tf_, out, p);
}

}  // namespace

void Rasterizer::Draw(const RasterVertex& a0, const RasterVertex& b0, const RasterVertex& c0,
                      const QuadBounds* quad) {
    const DrawSetup& s = s_;
    if (!s.target || s.clip.left >= s.clip.right || s.clip.top >= s.clip.bottom) return;
    if (s.wireframe || NeedsPerspectiveLoop(a0, b0, c0)) {
        DrawPerspective(a0, b0, c0);
        return;
    }
    SnappedTriangle t;
    if (!t.Snap(a0, b0, c0) || t.Culled(s.cullMode)) return;
    t.MakeClockwise();
    FlatTriangle(s, {key_, stage0Key_, stage1Op_}, quad).Draw(t, a0);
}

// ---- The perspective loop and lines ----

namespace {

// Depth values are kept at the precision of the depth surface's format, as fractions of this.
std::uint32_t DepthMax(D3DFORMAT f) {
    return f == D3DFMT_D16 || f == D3DFMT_D16_LOCKABLE || f == D3DFMT_D15S1 ? 65535u
                                                                            : 16777215u;
}

std::uint32_t QuantiseDepth(double z, double max) {
    if (!(z > 0.0)) return 0;  // NaN too
    if (z >= 1.0) return static_cast<std::uint32_t>(max);
    return static_cast<std::uint32_t>(RoundHalfUp(z * max));
}

bool DepthPasses(DWORD func, std::uint32_t z, std::uint32_t stored) {
    switch (func) {
        case D3DCMP_NEVER: return false;
        case D3DCMP_LESS: return z < stored;
        case D3DCMP_EQUAL: return z == stored;
        case D3DCMP_LESSEQUAL: return z <= stored;
        case D3DCMP_GREATER: return z > stored;
        case D3DCMP_NOTEQUAL: return z != stored;
        case D3DCMP_GREATEREQUAL: return z >= stored;
        default: return true;
    }
}

// One pixel's interpolated values.
struct PixelInput {
    double z;
    std::uint32_t diffuse, specular;
    double fog;
    double tex[2][2];  // coordinate set, u/v
};

// A plane's value k pixels right of the row's first pixel, whose value is `start`.
inline double RowAt(const Plane& p, double start, int k) { return start + p.a * k; }

// SampleAt for one level (the first by default), reading the texels straight when the
// addressing is a mask (wrapping over a power of two) or a clamp.
class RowTexels {
public:
    explicit RowTexels(const SamplerUse& use, int level = -1)
        : use_(use), level_(level < 0 ? use.level0 : level) {
        if (!use.active) return;
        const Level& l = use.levels[level_];
        orMask_ = l.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
        direct_ = (l.format == D3DFMT_A8R8G8B8 || l.format == D3DFMT_X8R8G8B8) &&
                  Simple(use.addrU, l.width) && Simple(use.addrV, l.height);
    }
    std::uint32_t Sample(std::int64_t ufix, std::int64_t vfix) const {
        const Level& l = use_.levels[level_];
        if (!direct_) return SampleAt(l, ufix, vfix, use_.linear, use_.addrU, use_.addrV);
        if (!use_.linear) return Read(Fold(ufix >> 8, l.width, use_.addrU), Fold(vfix >> 8, l.height, use_.addrV));
        std::int64_t u = ufix - 128, v = vfix - 128;
        std::int64_t x0 = u >> 8, y0 = v >> 8;
        int xa = Fold(x0, l.width, use_.addrU), xb = Fold(x0 + 1, l.width, use_.addrU);
        int ya = Fold(y0, l.height, use_.addrV), yb = Fold(y0 + 1, l.height, use_.addrV);
        const auto fx = static_cast<std::uint32_t>(u & 255), fy = static_cast<std::uint32_t>(v & 255);
#if defined(__SSE2__)
        // BilinearTexel in 16-bit lanes: the two texel pairs down first, then across.
        const __m128i zero = _mm_setzero_si128();
        __m128i top = _mm_unpacklo_epi8(
            _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(Read(xa, ya))),
                               _mm_cvtsi32_si128(static_cast<int>(Read(xb, ya)))), zero);
        __m128i bottom = _mm_unpacklo_epi8(
            _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(Read(xa, yb))),
                               _mm_cvtsi32_si128(static_cast<int>(Read(xb, yb)))), zero);
        __m128i down = _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(top, _mm_set1_epi16(static_cast<short>(256 - fy))),
                                        _mm_mullo_epi16(bottom, _mm_set1_epi16(static_cast<short>(fy)))),
                          _mm_set1_epi16(128)),
            8);
        __m128i left = down, right = _mm_srli_si128(down, 8);
        __m128i across = _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(left, _mm_set1_epi16(static_cast<short>(256 - fx))),
                                        _mm_mullo_epi16(right, _mm_set1_epi16(static_cast<short>(fx)))),
                          _mm_set1_epi16(128)),
            8);
        return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(across, zero)));
#else
        return BilinearTexel(Read(xa, ya), Read(xb, ya), Read(xa, yb), Read(xb, yb), fx, fy);
#endif
    }

    // Whether the texels are read straight (32-bit, wrapped over a power of two or clamped).
    bool Direct() const { return direct_; }

private:
    static bool Simple(DWORD mode, int size) {
        return mode == D3DTADDRESS_CLAMP || (mode == D3DTADDRESS_WRAP && (size & (size - 1)) == 0);
    }
    static int Fold(std::int64_t i, int size, DWORD mode) {
        if (mode == D3DTADDRESS_WRAP) return static_cast<int>(i & (size - 1));
        return static_cast<int>(std::clamp<std::int64_t>(i, 0, size - 1));
    }
    std::uint32_t Read(int x, int y) const {
        const Level& l = use_.levels[level_];
        std::uint32_t texel;  // the device's pixels are little-endian words
        std::memcpy(&texel, l.bits + static_cast<std::ptrdiff_t>(y) * l.pitch + x * 4, 4);
        return texel | orMask_;
    }
    const SamplerUse& use_;
    int level_;
    std::uint32_t orMask_ = 0;
    bool direct_ = false;
};

// A sampler read at (u, v) in texture units, with the triangle's levels and filter.
std::uint32_t SampleUse(const SamplerUse& use, const RowTexels* texels, double u, double v) {
    if (!use.active) return 0xFF000000u;  // no texture: opaque black
    const Level& l0 = use.levels[use.level0];
    std::uint32_t c0 = texels[0].Sample(RoundHalfUp(u * l0.width * 256.0),
                                        RoundHalfUp(v * l0.height * 256.0));
    if (use.mipWeight == 0) return c0;
    const Level& l1 = use.levels[use.level1];
    std::uint32_t c1 = texels[1].Sample(RoundHalfUp(u * l1.width * 256.0),
                                        RoundHalfUp(v * l1.height * 256.0));
    std::uint32_t out = 0, w = use.mipWeight;
    for (int sh = 0; sh < 32; sh += 8)
        out |= ((((c0 >> sh) & 255) * (256 - w) + ((c1 >> sh) & 255) * w + 128) >> 8) << sh;
    return out;
}

// Samplers of a triangle or line; `lod[set][k]` are the screen-space planes of the coordinates
// from which the mip level is chosen.
void PrepareSamplers(const DrawSetup& s, const Plane (&lod)[2][2], TriangleContext* tc) {
    static const Plane kZero;
    auto planes = [&](UINT set, const Plane** pu, const Plane** pv) {
        bool have = set < 2 && set < s.texCoordSets;
        *pu = have ? &lod[set][0] : &kZero;
        *pv = have ? &lod[set][1] : &kZero;
    };
    tc->s = &s;
    if (s.shader) {
        for (UINT i = 0; i < 8; ++i) {
            if (!(s.shader->samplerMask & (1u << i))) continue;
            const Plane *pu, *pv;
            planes(i, &pu, &pv);
            PrepareSampler(s, i, static_cast<int>(i), *pu, *pv, &tc->samplers[i]);
        }
        tc->stageUsesTexture[0] = tc->stageUsesTexture[1] = false;
        return;
    }
    for (int i = 0; i < 2; ++i) {
        tc->stageUsesTexture[i] =
            StageUsesTexture(s.stages[i]) && (i == 0 || s.stages[0].colorOp != D3DTOP_DISABLE);
        if (!tc->stageUsesTexture[i]) continue;
        const Plane *pu, *pv;
        planes(s.stages[i].texCoordIndex, &pu, &pv);
        PrepareSampler(s, static_cast<UINT>(i), static_cast<int>(s.stages[i].texCoordIndex), *pu,
                       *pv, &tc->samplers[i]);
    }
}

// Depth test, texture reads, stages (or the pixel shader), specular, fog, alpha test, blending
// and the writes of one pixel.
class PixelPipeline {
public:
    PixelPipeline(const DrawSetup& s, const TriangleContext& tc)
        : s_(s), tc_(tc), blend_(ClassifyBlend(s)),
          texels_{{RowTexels(tc.samplers[0], tc.samplers[0].level0),
                   RowTexels(tc.samplers[0], tc.samplers[0].level1)},
                  {RowTexels(tc.samplers[1], tc.samplers[1].level0),
                   RowTexels(tc.samplers[1], tc.samplers[1].level1)}},
          target32_(s.target->format() == D3DFMT_A8R8G8B8 || s.target->format() == D3DFMT_X8R8G8B8) {
        if (s.depth) {
            depth_ = s.depth->depth();
            depthWidth_ = s.depth->width();
            depthMax_ = DepthMax(s.depth->format());
        }
    }

    void Shade(std::int64_t x, std::int64_t y, const PixelInput& in) const {
        Shade(x, y, in, nullptr);
    }

    // The same with the pixel shader's colour for this pixel given (run beforehand, batched).
    void Shade(std::int64_t x, std::int64_t y, const PixelInput& in, std::uint32_t shaded) const {
        Shade(x, y, in, &shaded);
    }

private:
    void Shade(std::int64_t x, std::int64_t y, const PixelInput& in,
               const std::uint32_t* shaded) const {
        const DrawSetup& s = s_;
        float* zp = nullptr;
        std::uint32_t zq = 0;
        if (depth_) {
            zp = depth_ + static_cast<std::size_t>(y) * depthWidth_ + static_cast<std::size_t>(x);
            zq = QuantiseDepth(in.z, depthMax_);
            if (!DepthPasses(s.depthFunc, zq, QuantiseDepth(*zp, depthMax_))) return;
        }
        std::uint32_t color;
        if (shaded) {
            color = *shaded;
        } else if (s.shader) {
            if (!ShaderColor(in, &color)) return;
        } else {
            std::uint32_t texel[2] = {0xFF000000u, 0xFF000000u};
            for (int i = 0; i < 2; ++i) {
                if (!tc_.stageUsesTexture[i]) continue;
                UINT set = s.stages[i].texCoordIndex;
                bool have = set < 2 && set < s.texCoordSets;
                texel[i] = SampleUse(tc_.samplers[i], texels_[i], have ? in.tex[set][0] : 0.0,
                                     have ? in.tex[set][1] : 0.0);
            }
            color = RunStages(s, in.diffuse, texel);
        }
        if (s.specular) {
            std::uint32_t out = color & 0xFF000000u;
            for (int c = 0; c < 3; ++c)
                out |= std::min(255u, Ch(color, c) + Ch(in.specular, c)) << (8 * c);
            color = out;
        }
        if (s.fog) {
            double f = std::clamp(in.fog, 0.0, 1.0);
            auto w = static_cast<std::uint32_t>(RoundHalfUp(f * 255.0));
            std::uint32_t out = color & 0xFF000000u;
            for (int c = 0; c < 3; ++c)
                out |= Lerp255(Ch(color, c), Ch(s.fogColor, c), w) << (8 * c);
            color = out;
        }
        if (s.alphaTest && !AlphaPasses(s.alphaFunc, color >> 24, s.alphaRef)) return;
        Surface* t = s.target;
        std::uint8_t* p = t->Row(static_cast<UINT>(y)) + static_cast<std::size_t>(x) * t->bytesPerPixel();
        std::uint32_t dst;
        if (target32_) {
            std::memcpy(&dst, p, 4);  // 32-bit targets: the pixel as it is (X8 alpha unused)
            if (t->format() == D3DFMT_X8R8G8B8) dst |= 0xFF000000u;
        } else {
            dst = DecodePixel(t->format(), p);
        }
        std::uint32_t out;
        switch (blend_) {
            case BlendKind::kNone: out = color; break;
            case BlendKind::kNormal: out = BlendFast<BlendKind::kNormal>(color, dst); break;
            case BlendKind::kAdd: out = BlendFast<BlendKind::kAdd>(color, dst); break;
            case BlendKind::kSub: out = BlendFast<BlendKind::kSub>(color, dst); break;
            case BlendKind::kMulti: out = BlendFast<BlendKind::kMulti>(color, dst); break;
            default: out = BlendGeneral(s, color, dst); break;
        }
        if (s.colorWriteMask != 0xF) {
            std::uint32_t keep = 0;
            static const int bit[4] = {4, 2, 1, 8};  // blue, green, red, alpha
            for (int c = 0; c < 4; ++c)
                if (!(s.colorWriteMask & bit[c])) keep |= 0xFFu << (8 * c);
            out = (out & ~keep) | (dst & keep);
        }
        if (target32_) {
            if (t->format() == D3DFMT_X8R8G8B8) out |= 0xFF000000u;
            std::memcpy(p, &out, 4);
        } else {
            EncodePixel(t->format(), out, p);
        }
        if (zp && s.depthWrite) *zp = static_cast<float>(zq / static_cast<double>(depthMax_));
    }

    bool ShaderColor(const PixelInput& pin, std::uint32_t* color) const {
        ShaderPixelInput in{};
        for (int c = 0; c < 4; ++c) {
            in.color[0][c] = kUnitChannel[Ch(pin.diffuse, c == 3 ? 3 : 2 - c)];
            in.color[1][c] = c == 3 ? 0.0f : kUnitChannel[Ch(pin.specular, 2 - c)];
        }
        for (int t = 0; t < 8; ++t) {
            bool have = t < 2 && static_cast<UINT>(t) < s_.texCoordSets;
            in.texcoord[t][0] = have ? static_cast<float>(pin.tex[t][0]) : 0.0f;
            in.texcoord[t][1] = have ? static_cast<float>(pin.tex[t][1]) : 0.0f;
            in.texcoord[t][2] = 0.0f;
            in.texcoord[t][3] = 1.0f;
        }
        in.constants = reinterpret_cast<const float(*)[4]>(s_.psConstants->data());
        in.sampleContext = const_cast<TriangleContext*>(&tc_);
        in.sample = [](void* context, UINT si, float u, float v, float out[4]) {
            const auto* tc = static_cast<const TriangleContext*>(context);
            if (si >= 8 || !tc->samplers[si].active) {
                out[0] = out[1] = out[2] = 0.0f;
                out[3] = 1.0f;
                return;
            }
            std::uint32_t texel = ShaderTexel(tc->samplers[si], u, v);
            out[0] = kUnitChannel[Ch(texel, 2)];
            out[1] = kUnitChannel[Ch(texel, 1)];
            out[2] = kUnitChannel[Ch(texel, 0)];
            out[3] = kUnitChannel[Ch(texel, 3)];
        };
        float o[4];
        if (!RunPixelShader(*s_.shader, in, o)) return false;
        std::uint32_t ch[4];
        for (int c = 0; c < 4; ++c) {
            float f = std::clamp(o[c], 0.0f, 1.0f);
            ch[c] = static_cast<std::uint32_t>(f * 255.0f + 0.5f);
        }
        *color = (ch[3] << 24) | (ch[0] << 16) | (ch[1] << 8) | ch[2];
        return true;
    }

    const DrawSetup& s_;
    const TriangleContext& tc_;
    BlendKind blend_;
    RowTexels texels_[2][2];  // sampler, level0/level1
    bool target32_;
    float* depth_ = nullptr;
    UINT depthWidth_ = 0;
    double depthMax_ = 0;
};

std::uint32_t ClampChannel(double v) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(RoundHalfUp(v), 0, 255));
}

// rhw as the weight of perspective interpolation; 1 when it cannot be one (2D drawing that
// leaves it 0), which interpolates linearly.
bool UsableRhw(float rhw) { return std::isfinite(rhw) && rhw > 0.0f; }

}  // namespace

namespace {

// One row of the perspective loop for draws of the texture-times-colour (or solid) form on a
// 32-bit target: depth test, stage 0, fog, alpha test and blending in one loop, giving the same
// pixels as PixelPipeline::Shade.
struct Row3D {
    const DrawSetup* s;
    unsigned form, colorSource, alphaSource;
    std::uint32_t texelOr;  // ORed into stage 0's texels (the opaque texture form)
    std::uint32_t threshold, dstOr;
    const Plane *pq, *pz, *pf, *pd, *pu, *pv;  // pd: four channels
    double q0, z0, f0, d0[4], u0, v0;
    bool haveSet;
    bool constDiffuse;
    std::uint32_t diffuse;
    const RowTexels* texels;
    double su, sv;
    float* depth;  // the row's depth values, or null
    double depthMax;
    // Stage 1 on its own texture and coordinate set, run with stage 0 by RunStages.
    bool stageOne;
    const RowTexels* texels1;
    const Plane *pu1, *pv1;
    double u10, v10, su1, sv1;
    bool haveSet1;
};

// Pixels [from, to) of the row.
template <BlendKind B>
void ShadeRow3D(const Row3D& r, int from, int to, std::uint32_t* dst) {
    const DrawSetup& s = *r.s;
    for (int k = from; k < to; ++k) {
        const double inv = 1.0 / RowAt(*r.pq, r.q0, k);
        std::uint32_t zq = 0;
        if (r.depth) {
            zq = QuantiseDepth(RowAt(*r.pz, r.z0, k), r.depthMax);
            if (!DepthPasses(s.depthFunc, zq, QuantiseDepth(r.depth[k], r.depthMax))) continue;
        }
        std::uint32_t diffuse = r.diffuse;
        if (!r.constDiffuse) {
            std::uint32_t ch[4];
            for (int c = 0; c < 4; ++c) ch[c] = ClampChannel(RowAt(r.pd[c], r.d0[c], k) * inv);
            diffuse = Pack(ch);
        }
        std::uint32_t color;
        if (r.form == drawkey::kTexture || r.form == drawkey::kOpaqueTexture ||
            r.form == drawkey::kMaskTexture) {
            const double u = r.haveSet ? RowAt(*r.pu, r.u0, k) * inv : 0.0;
            const double v = r.haveSet ? RowAt(*r.pv, r.v0, k) * inv : 0.0;
            const std::uint32_t texel = r.texels->Sample(RoundHalfUp(u * r.su), RoundHalfUp(v * r.sv));
            auto value = [&](unsigned source) {
                return source == drawkey::kDiffuse  ? diffuse
                       : source == drawkey::kFactor ? s.textureFactor
                                                    : 0xFFFFFFFFu;
            };
            const std::uint32_t m = (value(r.colorSource) & 0x00FFFFFF) | (value(r.alphaSource) & 0xFF000000);
            const std::uint32_t opaque = texel | r.texelOr;
            color = m == 0xFFFFFFFFu ? opaque : Modulate(opaque, m);
            if (r.stageOne) {
                const double u1 = r.haveSet1 ? RowAt(*r.pu1, r.u10, k) * inv : 0.0;
                const double v1 = r.haveSet1 ? RowAt(*r.pv1, r.v10, k) * inv : 0.0;
                const std::uint32_t both[2] = {
                    texel, r.texels1->Sample(RoundHalfUp(u1 * r.su1), RoundHalfUp(v1 * r.sv1))};
                color = RunStages(s, diffuse, both);
            }
        } else {
            const std::uint32_t texel[2] = {0xFF000000u, 0xFF000000u};
            color = RunStages(s, diffuse, texel);
        }
        if (s.fog) {
            const double f = std::clamp(RowAt(*r.pf, r.f0, k) * inv, 0.0, 1.0);
            const auto w = static_cast<std::uint32_t>(RoundHalfUp(f * 255.0));
            std::uint32_t out = color & 0xFF000000u;
            for (int c = 0; c < 3; ++c) out |= Lerp255(Ch(color, c), Ch(s.fogColor, c), w) << (8 * c);
            color = out;
        }
        if ((color >> 24) < r.threshold) continue;
        dst[k] = BlendFast<B>(color, dst[k] | r.dstOr) | r.dstOr;
        if (r.depth && s.depthWrite) r.depth[k] = static_cast<float>(zq / r.depthMax);
    }
}

using Row3DFn = void (*)(const Row3D&, int, int, std::uint32_t*);

Row3DFn PickRow3D(BlendKind b) {
    switch (b) {
        case BlendKind::kNone: return ShadeRow3D<BlendKind::kNone>;
        case BlendKind::kNormal: return ShadeRow3D<BlendKind::kNormal>;
        case BlendKind::kAdd: return ShadeRow3D<BlendKind::kAdd>;
        case BlendKind::kSub: return ShadeRow3D<BlendKind::kSub>;
        case BlendKind::kMulti: return ShadeRow3D<BlendKind::kMulti>;
        default: return nullptr;
    }
}

#if defined(__SSE2__)
bool HaveVectorRows() { return true; }
#else
bool HaveVectorRows() { return HaveAvx2(); }
#endif

int ShadeVectorRow(const PerspectiveRow& r, int from, int n, std::uint32_t* dst) {
    return HaveAvx2() ? ShadePerspectiveRowAvx2(r, from, n, dst)
                      : ShadePerspectiveRowSse2(r, from, n, dst);
}

bool ReadsStraight(const SamplerUse& use) { return RowTexels(use).Direct(); }

}  // namespace

namespace {

// Pixel shaders on the perspective loop, as on the 2D path: up to 8 batches of 8 pixels at a time
// take their inputs as the per-pixel interpreter does (PixelPipeline::ShaderColor) and run
// together. Their colours then take depth, specular, fog, alpha test and blending pixel by pixel,
// or, on a 32-bit target written whole with a blend of the row loops and no specular or fog, the
// depth and alpha tests and then the row loop of the draw's blend.
class ShadedRows {
public:
    static bool Usable(const DrawSetup& s) {
        if (!s.shader || !FastPathsEnabled() || GetShaderBatchForm() == ShaderBatchForm::kScalar)
            return false;
        // A batch samples its pixels before any of them is written.
        for (const SamplerSetup& sm : s.samplers)
            if (sm.texture && s.target->container() == sm.texture) return false;
        return true;
    }

    ShadedRows(const DrawSetup& s, const TriangleContext& tc)
        : s_(s), batchIn_(std::make_unique<ShaderBatchInput[]>(kShaderBatchGroups)) {
        for (int g = 0; g < kShaderBatchGroups; ++g) {
            ShaderBatchInput& in = batchIn_[g];
            std::memset(in.color, 0, sizeof(in.color));
            std::memset(in.texcoord, 0, sizeof(in.texcoord));
            for (int t = 0; t < 8; ++t)
                for (int l = 0; l < kShaderBatchLanes; ++l) in.texcoord[t][3][l] = 1.0f;
            in.constants = reinterpret_cast<const float(*)[4]>(s.psConstants->data());
            in.sample = SampleShaderBatch;
            in.sampleContext = const_cast<TriangleContext*>(&tc);
        }
        runner_ = std::make_unique<ShaderBatchRunner>(*s.shader, batchIn_[0].constants);
        const D3DFORMAT tf = s.target->format();
        dstOr_ = tf == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
        const BlendKind blend = ClassifyBlend(s);
        if ((tf == D3DFMT_A8R8G8B8 || tf == D3DFMT_X8R8G8B8) && s.colorWriteMask == 0xF &&
            !s.specular && !s.fog && blend != BlendKind::kGeneral &&
            AlphaThreshold(s, &threshold_))
            rowFn_ = PickRow<false>(blend);
        if (s.depth) {
            depth_ = s.depth->depth();
            depthWidth_ = s.depth->width();
            depthMax_ = DepthMax(s.depth->format());
        }
    }

    // The row's n pixels from column xl; inputAt(k) gives pixel k's interpolated values.
    template <class InputAt>
    void Row(std::int64_t xl, std::int64_t y, int n, const InputAt& inputAt,
             const PixelPipeline& pipeline) {
        auto* dstRow = reinterpret_cast<std::uint32_t*>(s_.target->Row(static_cast<UINT>(y))) + xl;
        float* const depthRow =
            depth_ ? depth_ + static_cast<std::size_t>(y) * depthWidth_ + static_cast<std::size_t>(xl)
                   : nullptr;
        for (int c0 = 0; c0 < n; c0 += kChunk) {
            const int count = std::min(kChunk, n - c0);
            for (int l = 0; l < count; ++l) Load(l, ins_[l] = inputAt(c0 + l));
            std::uint64_t pass = Run(count);
            if (!rowFn_) {
                for (int l = 0; l < count; ++l)
                    if (pass >> l & 1) pipeline.Shade(xl + c0 + l, y, ins_[l], colors_[l]);
                continue;
            }
            Blend(pass, count, dstRow + c0, depthRow ? depthRow + c0 : nullptr);
        }
    }

private:
    static constexpr int kChunk = kShaderBatchLanes * kShaderBatchGroups;

    // Pixel l of the chunk into its batch and lane.
    void Load(int l, const PixelInput& in) {
        ShaderBatchInput& b = batchIn_[l / kShaderBatchLanes];
        const int lane = l % kShaderBatchLanes;
        if (s_.shader->readsColor) {
            for (int c = 0; c < 4; ++c)
                b.color[0][c][lane] = kUnitChannel[Ch(in.diffuse, c == 3 ? 3 : 2 - c)];
            for (int c = 0; c < 3; ++c) b.color[1][c][lane] = kUnitChannel[Ch(in.specular, 2 - c)];
        }
        for (UINT t = 0; t < 2; ++t) {
            if (!(s_.shader->texcoordMask & (1u << t)) || t >= s_.texCoordSets) continue;
            b.texcoord[t][0][lane] = static_cast<float>(in.tex[t][0]);
            b.texcoord[t][1][lane] = static_cast<float>(in.tex[t][1]);
        }
    }

    // Runs the chunk's batches into colors_; the mask of the pixels not killed.
    std::uint64_t Run(int count) {
        const int groups = (count + kShaderBatchLanes - 1) / kShaderBatchLanes;
        for (int g = 0; g < groups; ++g)
            batchIn_[g].lanes = std::min(kShaderBatchLanes, count - g * kShaderBatchLanes);
        alignas(32) float o[kShaderBatchGroups][4][kShaderBatchLanes];
        unsigned alive[kShaderBatchGroups];
        runner_->Run(batchIn_.get(), groups, o, alive);
        PackShaderColors(o[0], colors_, groups);
        std::uint64_t pass = 0;
        for (int g = 0; g < groups; ++g)
            pass |= static_cast<std::uint64_t>(alive[g]) << (g * kShaderBatchLanes);
        return pass;
    }

    // The depth and alpha tests first (a depth value is written only where both pass), then
    // the runs of passing pixels through the row loop.
    void Blend(std::uint64_t pass, int count, std::uint32_t* dst, float* depth) {
        std::uint32_t zq[kChunk];
        for (int l = 0; l < count; ++l) {
            if (!(pass >> l & 1)) continue;
            bool passes = (colors_[l] >> 24) >= threshold_;
            if (passes && depth) {
                zq[l] = QuantiseDepth(ins_[l].z, depthMax_);
                passes = DepthPasses(s_.depthFunc, zq[l], QuantiseDepth(depth[l], depthMax_));
            }
            if (!passes) pass &= ~(std::uint64_t{1} << l);
        }
        for (int l = 0; l < count;) {
            if (!(pass >> l & 1)) {
                ++l;
                continue;
            }
            int run = l;
            while (run < count && (pass >> run & 1)) ++run;
            rowFn_(dst + l, colors_ + l, run - l, 0xFFFFFFFF, 0, dstOr_, threshold_);
            l = run;
        }
        if (depth && s_.depthWrite)
            for (int l = 0; l < count; ++l)
                if (pass >> l & 1) depth[l] = static_cast<float>(zq[l] / depthMax_);
    }

    const DrawSetup& s_;
    std::unique_ptr<ShaderBatchInput[]> batchIn_;
    std::unique_ptr<ShaderBatchRunner> runner_;
    RowFn rowFn_ = nullptr;
    std::uint32_t threshold_ = 0, dstOr_ = 0;
    float* depth_ = nullptr;
    std::size_t depthWidth_ = 0;
    double depthMax_ = 0;
    PixelInput ins_[kChunk];
    alignas(32) std::uint32_t colors_[kChunk];
};

}  // namespace

bool Rasterizer::NeedsPerspectiveLoop(const RasterVertex& a, const RasterVertex& b,
                                      const RasterVertex& c) const {
    if (s_.depth || s_.fog || s_.specular) return true;
    if (a.rhw == b.rhw && b.rhw == c.rhw) return false;
    return UsableRhw(a.rhw) && UsableRhw(b.rhw) && UsableRhw(c.rhw);
}

namespace {

// Each edge bounds a row at floor(K / D) (right edges) or -floor(K / D) (left edges), with
// K = dx (y kSub - ay) + dy ax + bias linear in y and D = kSub |dy|: walked down the rows as
// quotient and remainder, without a division per row.
struct PerspectiveEdge {
    std::int64_t dy, k;         // k: K itself, for horizontal edges
    std::int64_t d, q, r;       // K = q d + r, 0 <= r < d
    std::int64_t stepQ, stepR;  // the change of K from row to row, likewise
    void Start(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by,
               std::int64_t y) {
        const std::int64_t dx = bx - ax;
        dy = by - ay;
        const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
        k = dx * (y * kSub - ay) + dy * ax + (topLeft ? 0 : -1);
        d = dy != 0 ? kSub * (dy > 0 ? dy : -dy) : 1;
        q = FloorDiv(k, d);
        r = k - q * d;
        stepQ = FloorDiv(dx * kSub, d);
        stepR = dx * kSub - stepQ * d;
    }
    void Next() {
        k += stepQ * d + stepR;
        q += stepQ;
        r += stepR;
        if (r >= d) {
            r -= d;
            ++q;
        }
    }
};

// A triangle on the perspective loop: attributes times rhw, and rhw itself, interpolated
// linearly on the screen and divided at every pixel; depth is z. Its set-up, made once, then
// its rows through the first loop that takes them (the texel rows, the vector rows with the
// 3D row loop, the per-pixel pipeline).
class PerspectiveTriangle {
public:
    PerspectiveTriangle(const DrawSetup& s, const DrawKeys& keys) : s_(s), keys_(keys) {}
    void Draw(const SnappedTriangle& t, const RasterVertex& first);

private:
    // The planes' values at a row's first pixel, and its rhw when constant along the row.
    struct RowStart {
        double q0, z0, f0, d0[4], s0[3], t0[2][2];
        bool rhwConstant;
        double inv;
    };

    void SetUpPlanes(const SnappedTriangle& t, const RasterVertex& first);
    void ChooseLoop();
    void SetUpRows(const SnappedTriangle& t);
    void SetUpRow3D();
    void SetUpVectorRow();
    bool RowSpan(std::int64_t* xl, std::int64_t* xr);
    void DrawTexelRow(std::int64_t y, std::int64_t xl, int n);
    void DrawRow3D(std::int64_t y, std::int64_t xl, int n);
    void DrawPixelRow(std::int64_t y, std::int64_t xl, int n);
    PixelInput InputAt(const RowStart& r, int k) const;

    const DrawSetup& s_;
    const DrawKeys keys_;
    TriangleContext tc_;  // SetUpPlanes fills what the loops read (levels in use only)

    // The planes: colour and fog only where a pixel reads them (zero planes otherwise).
    Plane pq_, pz_, pd_[4], ps_[3], pf_, pt_[2][2];
    bool constDiffuse_ = false, constSpecular_ = false;
    std::uint32_t constSpec_ = 0;
    bool fogged_ = false;  // not every corner's fog factor is 1

    // The choice of loop.
    RowFn rowFn_ = nullptr;
    std::uint32_t modulate_ = 0xFFFFFFFF;
    bool stageOne_ = false;
    std::uint32_t rowKey_ = 0;
    bool vectorRows_ = false;
    Row3DFn row3D_ = nullptr;

    // The rows.
    std::int64_t yStart_ = 0, yEnd_ = -1;
    PerspectiveEdge edges_[3];
    bool haveSet0_ = false, haveSet1_ = false;
    const Plane* pu0_ = nullptr;
    const Plane* pv0_ = nullptr;
    const Plane* pu1_ = nullptr;
    const Plane* pv1_ = nullptr;
    std::optional<RowTexels> texels_, texels1_;
    std::vector<std::uint32_t> rowBuf_;
    std::uint32_t dstOr_ = 0;
    std::uint32_t threshold_ = 0;
    bool useStageOne_ = false;
    // The row loops' triangle-wide values; each row sets its start values.
    float* depthBase_ = nullptr;
    std::size_t depthWidth_ = 0;
    Row3D r_{};
    PerspectiveRow pr_{};
    // The instruction set's row loop, chosen once for the triangle (once its row is set).
    PerspectiveRowFn shadeVectorRow_ = ShadePerspectiveRowSse2;
    std::optional<PixelPipeline> pipeline_;  // made for the first row of the per-pixel loop
    // Pixel shaders 8 pixels at a time (unless the per-pixel reference is asked for, or the
    // target is one of the textures read).
    std::optional<ShadedRows> shadedRows_;
};

void PerspectiveTriangle::Draw(const SnappedTriangle& t, const RasterVertex& first) {
    SetUpPlanes(t, first);
    ChooseLoop();
    SetUpRows(t);
    if (row3D_) SetUpRow3D();
    if (vectorRows_) SetUpVectorRow();
    if (ShadedRows::Usable(s_)) shadedRows_.emplace(s_, tc_);
    for (std::int64_t y = yStart_; y <= yEnd_; ++y) {
        std::int64_t xl, xr;
        if (!RowSpan(&xl, &xr)) continue;
        const int n = static_cast<int>(xr - xl + 1);
        if (rowFn_) {
            DrawTexelRow(y, xl, n);
        } else if (row3D_) {
            DrawRow3D(y, xl, n);
        } else {
            DrawPixelRow(y, xl, n);
        }
    }
}

// ---- Set-up ----

// The planes of rhw, depth, the colours, fog and the texture coordinates, and the samplers.
void PerspectiveTriangle::SetUpPlanes(const SnappedTriangle& t, const RasterVertex& first) {
    const TrianglePlanes planes(t);
    const RasterVertex* const* v = t.v;
    const bool perspective = UsableRhw(v[0]->rhw) && UsableRhw(v[1]->rhw) && UsableRhw(v[2]->rhw);
    double q[3];
    for (int i = 0; i < 3; ++i) q[i] = perspective ? v[i]->rhw : 1.0;
    // Attributes times rhw, and rhw itself: both linear on the screen.
    auto wplane = [&](auto value) {
        return planes.Fit(value(*v[0]) * q[0], value(*v[1]) * q[1], value(*v[2]) * q[2]);
    };
    pq_ = planes.Fit(q[0], q[1], q[2]);
    pz_ = planes.Fit(v[0]->z, v[1]->z, v[2]->z);
    const bool flat = s_.shadeMode == D3DSHADE_FLAT;
    constDiffuse_ = flat || (v[0]->diffuse == v[1]->diffuse && v[1]->diffuse == v[2]->diffuse);
    constSpecular_ =
        flat || (v[0]->specular == v[1]->specular && v[1]->specular == v[2]->specular);
    if (!constDiffuse_)
        for (int k = 0; k < 4; ++k)
            pd_[k] = wplane(
                [k](const RasterVertex& r) { return static_cast<double>(Ch(r.diffuse, k)); });
    if ((s_.specular || s_.shader) && !constSpecular_)
        for (int k = 0; k < 3; ++k)
            ps_[k] = wplane(
                [k](const RasterVertex& r) { return static_cast<double>(Ch(r.specular, k)); });
    if (s_.fog) pf_ = wplane([](const RasterVertex& r) { return static_cast<double>(r.fog); });
    Plane lod[2][2];
    for (int set = 0; set < 2; ++set) {
        for (int k = 0; k < 2; ++k) {
            pt_[set][k] = wplane(
                [set, k](const RasterVertex& r) { return static_cast<double>(r.tex[set][k]); });
            lod[set][k] = planes.Fit(v[0]->tex[set][k], v[1]->tex[set][k], v[2]->tex[set][k]);
        }
    }
    // Fog factors of 1 at every corner give 1 / rhw times rhw, within an ulp of 1, at every
    // pixel: a weight of 255, which leaves the colour as it is.
    fogged_ = s_.fog && !(v[0]->fog >= 1.0f && v[1]->fog >= 1.0f && v[2]->fog >= 1.0f);
    PrepareSamplers(s_, lod, &tc_);
    tc_.flatDiffuse = constDiffuse_;
    tc_.constDiffuse = flat ? first.diffuse : v[0]->diffuse;
    constSpec_ = flat ? first.specular : v[0]->specular;
}

void PerspectiveTriangle::ChooseLoop() {
    const std::uint32_t key = keys_.key;
    const SamplerUse& use0 = tc_.samplers[0];
    // Textured rows without depth, specular or fog: the texels of a row are fetched first and
    // go through the row loops of the 2D paths.
    const unsigned form = drawkey::Form(key);
    if (FastPathsEnabled() && form == drawkey::kTexture && !s_.depth && !s_.specular &&
        !s_.fog && use0.active && use0.mipWeight == 0) {
        const unsigned colorSource = drawkey::ColorSource(key);
        const unsigned alphaSource = drawkey::AlphaSource(key);
        const bool needsFlat =
            colorSource == drawkey::kDiffuse || alphaSource == drawkey::kDiffuse;
        const Level& l = use0.levels[use0.level0];
        if ((!needsFlat || constDiffuse_) &&
            (l.format == D3DFMT_A8R8G8B8 || l.format == D3DFMT_X8R8G8B8)) {
            modulate_ =
                (SourceValue(colorSource, tc_.constDiffuse, s_.textureFactor) & 0x00FFFFFF) |
                (SourceValue(alphaSource, tc_.constDiffuse, s_.textureFactor) & 0xFF000000);
            rowFn_ = modulate_ == 0xFFFFFFFF ? PickRow<false>(drawkey::Blend(key))
                                             : PickRow<true>(drawkey::Blend(key));
        }
    }
    // Stage 1 on a second texture over stage 0 of the texture form (the vector rows only).
    stageOne_ = keys_.stage1Op != 0 && drawkey::Textured(keys_.stage0Key) &&
                tc_.stageUsesTexture[1] && tc_.samplers[1].active &&
                tc_.samplers[1].mipWeight == 0 && RowTexels(tc_.samplers[1]).Direct();
    rowKey_ = stageOne_ ? keys_.stage0Key : key;
    // The texture-times-colour form on a 32-bit texture read straight: the vector row loop,
    // with the per-pixel row loop for the pixels it leaves.
    vectorRows_ = FastPathsEnabled() && HaveVectorRows() && drawkey::Textured(rowKey_) &&
                  !s_.specular && use0.active && use0.mipWeight == 0 &&
                  drawkey::Blend(rowKey_) != BlendKind::kGeneral && RowTexels(use0).Direct();
    if (vectorRows_) rowFn_ = nullptr;
    // Otherwise, depth, fog and colours that vary across the triangle in one loop for the
    // texture-times-colour and solid forms.
    if (vectorRows_) {
        row3D_ = PickRow3D(drawkey::Blend(rowKey_));
    } else if (!rowFn_ && FastPathsEnabled() && !s_.specular &&
               (form == drawkey::kSolid ||
                (drawkey::Textured(key) && use0.active && use0.mipWeight == 0))) {
        row3D_ = PickRow3D(drawkey::Blend(key));
    }
    CountDrawPath(rowFn_ != nullptr || row3D_ != nullptr);
}

// The rows, the edges, and the coordinate sets and texels of stages 0 and 1.
void PerspectiveTriangle::SetUpRows(const SnappedTriangle& t) {
    yStart_ = std::max<std::int64_t>(CeilDiv(t.MinY(), kSub), s_.clip.top);
    yEnd_ = std::min<std::int64_t>(FloorDiv(t.MaxY(), kSub), s_.clip.bottom - 1);
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        edges_[i].Start(t.X[i], t.Y[i], t.X[j], t.Y[j], yStart_);
    }
    const UINT set0 = s_.stages[0].texCoordIndex;
    haveSet0_ = set0 < 2 && set0 < s_.texCoordSets;
    pu0_ = &pt_[haveSet0_ ? set0 : 0][0];
    pv0_ = &pt_[haveSet0_ ? set0 : 0][1];
    const UINT set1 = s_.stages[1].texCoordIndex;
    haveSet1_ = set1 < 2 && set1 < s_.texCoordSets;
    pu1_ = &pt_[haveSet1_ ? set1 : 0][0];
    pv1_ = &pt_[haveSet1_ ? set1 : 0][1];
    texels_.emplace(tc_.samplers[0]);
    texels1_.emplace(tc_.samplers[1]);
    dstOr_ = s_.target->format() == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
    threshold_ = drawkey::Threshold(rowKey_);
    useStageOne_ = vectorRows_ && stageOne_;
    depthBase_ = s_.depth && row3D_ ? s_.depth->depth() : nullptr;
    depthWidth_ = s_.depth ? s_.depth->width() : 0;
}

// The 3D row loop's triangle-wide values.
void PerspectiveTriangle::SetUpRow3D() {
    Row3D& r = r_;
    r.s = &s_;
    r.form = drawkey::Form(rowKey_);
    r.colorSource = drawkey::ColorSource(rowKey_);
    r.alphaSource = drawkey::AlphaSource(rowKey_);
    r.texelOr = drawkey::TexelOr(rowKey_);
    r.stageOne = useStageOne_;
    if (useStageOne_) {
        const Level& l1 = tc_.samplers[1].levels[tc_.samplers[1].level0];
        r.texels1 = &*texels1_;
        r.pu1 = pu1_;
        r.pv1 = pv1_;
        r.haveSet1 = haveSet1_;
        r.su1 = l1.width * 256.0;
        r.sv1 = l1.height * 256.0;
    }
    r.threshold = threshold_;
    r.dstOr = dstOr_;
    r.pq = &pq_;
    r.pz = &pz_;
    r.pf = &pf_;
    r.pd = pd_;
    r.pu = pu0_;
    r.pv = pv0_;
    r.haveSet = haveSet0_;
    r.constDiffuse = constDiffuse_;
    r.diffuse = tc_.constDiffuse;
    r.texels = &*texels_;
    if (tc_.samplers[0].active) {
        const Level& l = tc_.samplers[0].levels[tc_.samplers[0].level0];
        r.su = l.width * 256.0;
        r.sv = l.height * 256.0;
    }
    if (s_.depth) r.depthMax = DepthMax(s_.depth->format());
}

// The vector rows' triangle-wide values (after SetUpRow3D, whose choices they share).
void PerspectiveTriangle::SetUpVectorRow() {
    PerspectiveRow& pr = pr_;
    pr.qStep = pq_.a;
    pr.zStep = pz_.a;
    pr.fogStep = pf_.a;
    for (int c = 0; c < 4; ++c) pr.diffuseStep[c] = pd_[c].a;
    auto texture = [&](const SamplerUse& use, PerspectiveTexture* tex) {
        const Level& l = use.levels[use.level0];
        tex->texels = l.bits;
        tex->pitch = l.pitch;
        tex->width = l.width;
        tex->height = l.height;
        tex->texelOr = l.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
        tex->wrapU = use.addrU == D3DTADDRESS_WRAP;
        tex->wrapV = use.addrV == D3DTADDRESS_WRAP;
        tex->linear = use.linear;
        tex->uScale = l.width * 256.0;
        tex->vScale = l.height * 256.0;
    };
    texture(tc_.samplers[0], &pr.stage[0]);
    pr.stage[0].texelOr |= r_.texelOr;
    pr.stage[0].uStep = pu0_->a;
    pr.stage[0].vStep = pv0_->a;
    pr.stage[0].haveCoords = haveSet0_;
    if (useStageOne_) {
        texture(tc_.samplers[1], &pr.stage[1]);
        pr.stage[1].uStep = pu1_->a;
        pr.stage[1].vStep = pv1_->a;
        pr.stage[1].haveCoords = haveSet1_;
        pr.stage1Op = keys_.stage1Op;
    }
    pr.constDiffuse = constDiffuse_;
    pr.diffuse = tc_.constDiffuse;
    pr.colorSource = r_.colorSource;
    pr.alphaSource = r_.alphaSource;
    // A constant white factor leaves the texel as it is (Mul255(x, 255) is x).
    auto value = [&](unsigned source) {
        return SourceValue(source, tc_.constDiffuse, s_.textureFactor);
    };
    const bool varies = !constDiffuse_ && (r_.colorSource == drawkey::kDiffuse ||
                                           r_.alphaSource == drawkey::kDiffuse);
    if (!varies &&
        ((value(r_.colorSource) & 0x00FFFFFF) | (value(r_.alphaSource) & 0xFF000000)) ==
            0xFFFFFFFFu)
        pr.colorSource = pr.alphaSource = drawkey::kWhite;
    pr.textureFactor = s_.textureFactor;
    pr.fog = fogged_;
    pr.fogColor = s_.fogColor;
    pr.threshold = threshold_;
    pr.dstOr = dstOr_;
    pr.blend = static_cast<int>(drawkey::Blend(rowKey_));
    // A normal blend of a source opaque at every pixel (texels without alpha times an alpha
    // constant of 255; stage 1 and fog keep the alpha) leaves the source as it is: a copy.
    const bool opaqueTexels =
        tc_.samplers[0].levels[tc_.samplers[0].level0].format == D3DFMT_X8R8G8B8 ||
        drawkey::Form(rowKey_) == drawkey::kOpaqueTexture;
    const bool opaqueConstant = (pr.alphaSource != drawkey::kDiffuse || constDiffuse_) &&
                                (value(pr.alphaSource) & 0xFF000000u) == 0xFF000000u;
    if (drawkey::Blend(rowKey_) == BlendKind::kNormal && opaqueTexels && opaqueConstant)
        pr.blend = static_cast<int>(BlendKind::kNone);
    pr.depthMax = r_.depthMax;
    pr.depthFunc = s_.depthFunc;
    pr.depthWrite = s_.depthWrite;
    if (HaveAvx2()) {
        pr.depth = depthBase_;  // each row sets its own
        shadeVectorRow_ = PickPerspectiveRowAvx2(pr);
    }
}

// ---- The row step ----

// The row's pixels [xl, xr] inside the edges and the clip (false when none); the edges step on
// to the next row.
bool PerspectiveTriangle::RowSpan(std::int64_t* xl, std::int64_t* xr) {
    *xl = s_.clip.left;
    *xr = s_.clip.right - 1;
    bool empty = false;
    for (PerspectiveEdge& e : edges_) {
        if (e.dy > 0) {
            *xr = std::min(*xr, e.q);
        } else if (e.dy < 0) {
            *xl = std::max(*xl, -e.q);
        } else if (e.k < 0) {
            empty = true;
        }
        e.Next();
    }
    return !empty && *xl <= *xr;
}

// The row's texels fetched first, then the row loop of the 2D paths.
void PerspectiveTriangle::DrawTexelRow(std::int64_t y, std::int64_t xl, int n) {
    const SamplerUse& use = tc_.samplers[0];
    const Level& l = use.levels[use.level0];
    const RowTexels& texels = *texels_;
    const Plane& pu0 = *pu0_;
    const Plane& pv0 = *pv0_;
    const double su = l.width * 256.0, sv = l.height * 256.0;
    const double fx = static_cast<double>(xl), fy = static_cast<double>(y);
    rowBuf_.resize(static_cast<std::size_t>(n));
    const double q0 = pq_.At(fx, fy);
    const double u0 = pu0.At(fx, fy);
    const double v0 = pv0.At(fx, fy);
    for (int k = 0; k < n; ++k) {
        const double inv = 1.0 / RowAt(pq_, q0, k);
        const double u = haveSet0_ ? RowAt(pu0, u0, k) * inv : 0.0;
        const double vv = haveSet0_ ? RowAt(pv0, v0, k) * inv : 0.0;
        rowBuf_[static_cast<std::size_t>(k)] =
            texels.Sample(RoundHalfUp(u * su), RoundHalfUp(vv * sv));
    }
    auto* dstRow = reinterpret_cast<std::uint32_t*>(s_.target->Row(static_cast<UINT>(y))) + xl;
    rowFn_(dstRow, rowBuf_.data(), n, modulate_, 0, dstOr_, threshold_);
}

// The 3D row loop, after the vector rows where they run (the groups they leave go through the
// 3D loop).
void PerspectiveTriangle::DrawRow3D(std::int64_t y, std::int64_t xl, int n) {
    Row3D& r = r_;
    const double fxl = static_cast<double>(xl), fy = static_cast<double>(y);
    // The planes the row reads: depth, fog and colours only where they are used.
    r.q0 = pq_.At(fxl, fy);
    if (depthBase_) r.z0 = pz_.At(fxl, fy);
    if (s_.fog) r.f0 = pf_.At(fxl, fy);
    if (!constDiffuse_)
        for (int c = 0; c < 4; ++c) r.d0[c] = pd_[c].At(fxl, fy);
    r.u0 = pu0_->At(fxl, fy);
    r.v0 = pv0_->At(fxl, fy);
    if (useStageOne_) {
        r.u10 = pu1_->At(fxl, fy);
        r.v10 = pv1_->At(fxl, fy);
    }
    if (depthBase_)
        r.depth = depthBase_ + static_cast<std::size_t>(y) * depthWidth_ +
                  static_cast<std::size_t>(xl);
    auto* dstRow = reinterpret_cast<std::uint32_t*>(s_.target->Row(static_cast<UINT>(y))) + xl;
    if (!vectorRows_) {
        row3D_(r, 0, n, dstRow);
        return;
    }
    PerspectiveRow& pr = pr_;
    pr.q0 = r.q0;
    pr.z0 = r.z0;
    pr.fog0 = r.f0;
    for (int c = 0; c < 4; ++c) pr.diffuse0[c] = r.d0[c];
    pr.stage[0].u0 = r.u0;
    pr.stage[0].v0 = r.v0;
    pr.stage[1].u0 = r.u10;
    pr.stage[1].v0 = r.v10;
    pr.depth = r.depth;
    for (int k = 0; k < n;) {
        k = shadeVectorRow_(pr, k, n, dstRow);
        if (k >= n) break;
        const int end = std::min(n, k + 8);  // a group the vector loop cannot take
        row3D_(r, k, end, dstRow);
        k = end;
    }
}

// The per-pixel pipeline (the shaders' batches where they run).
void PerspectiveTriangle::DrawPixelRow(std::int64_t y, std::int64_t xl, int n) {
    if (!pipeline_) pipeline_.emplace(s_, tc_);
    // Each plane from its value at the row's first pixel (RowAt), as the row loops.
    const double fxl = static_cast<double>(xl), fy = static_cast<double>(y);
    RowStart start;
    start.q0 = pq_.At(fxl, fy);
    start.z0 = pz_.At(fxl, fy);
    start.f0 = pf_.At(fxl, fy);
    for (int c = 0; c < 4; ++c) start.d0[c] = pd_[c].At(fxl, fy);
    for (int c = 0; c < 3; ++c) start.s0[c] = ps_[c].At(fxl, fy);
    for (int set = 0; set < 2; ++set)
        for (int c = 0; c < 2; ++c) start.t0[set][c] = pt_[set][c].At(fxl, fy);
    // rhw constant along the row (RowAt gives q0 itself): one division for the row.
    start.rhwConstant = pq_.a == 0.0;
    start.inv = 1.0 / start.q0;
    auto inputAt = [&](int k) { return InputAt(start, k); };
    if (shadedRows_) {
        shadedRows_->Row(xl, y, n, inputAt, *pipeline_);
        return;
    }
    for (int k = 0; k < n; ++k) pipeline_->Shade(xl + k, y, inputAt(k));
}

// The interpolated values of pixel k of the row.
inline PixelInput PerspectiveTriangle::InputAt(const RowStart& r, int k) const {
    const double inv = r.rhwConstant ? r.inv : 1.0 / RowAt(pq_, r.q0, k);
    PixelInput in;
    in.z = RowAt(pz_, r.z0, k);
    if (constDiffuse_) {
        in.diffuse = tc_.constDiffuse;
    } else {
        std::uint32_t ch[4];
        for (int c = 0; c < 4; ++c) ch[c] = ClampChannel(RowAt(pd_[c], r.d0[c], k) * inv);
        in.diffuse = Pack(ch);
    }
    if (!s_.specular && !s_.shader) {
        in.specular = 0;
    } else if (constSpecular_) {
        in.specular = constSpec_;
    } else {
        std::uint32_t ch[4] = {0, 0, 0, 0};
        for (int c = 0; c < 3; ++c) ch[c] = ClampChannel(RowAt(ps_[c], r.s0[c], k) * inv);
        in.specular = Pack(ch);
    }
    in.fog = s_.fog ? RowAt(pf_, r.f0, k) * inv : 1.0;
    for (int set = 0; set < 2; ++set)
        for (int c = 0; c < 2; ++c) in.tex[set][c] = RowAt(pt_[set][c], r.t0[set][c], k) * inv;
    return in;
}

}  // namespace

void Rasterizer::DrawPerspective(const RasterVertex& a0, const RasterVertex& b0,
                                 const RasterVertex& c0) {
    SnappedTriangle t;
    if (!t.Snap(a0, b0, c0) || t.Culled(s_.cullMode)) return;
    if (s_.wireframe) {
        DrawLine(a0, b0);
        DrawLine(b0, c0);
        DrawLine(c0, a0);
        return;
    }
    t.MakeClockwise();
    PerspectiveTriangle(s_, {key_, stage0Key_, stage1Op_}).Draw(t, a0);
    Surface* target = s_.target;
    if (target->container()) target->container()->MarkContentChanged();
}

void Rasterizer::DrawLine(const RasterVertex& a, const RasterVertex& b) {
    const DrawSetup& s = s_;
    if (!s.target || s.clip.left >= s.clip.right || s.clip.top >= s.clip.bottom) return;
    std::int64_t X0, Y0, X1, Y1;
    if (!SnapPosition(a.x, a.y, &X0, &Y0) || !SnapPosition(b.x, b.y, &X1, &Y1)) return;
    const std::int64_t dx = X1 - X0, dy = Y1 - Y0;
    if (dx == 0 && dy == 0) return;
    // Along the major axis the segment covers the cells whose diamond it leaves: going up from
    // M0 to M1, cells c with M0 < c + 1/2 <= M1; going down, M1 <= c - 1/2 < M0.
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    const std::int64_t M0 = xMajor ? X0 : Y0, M1 = xMajor ? X1 : Y1;
    const std::int64_t m0 = xMajor ? Y0 : X0, m1 = xMajor ? Y1 : X1;
    const std::int64_t half = kSub / 2;
    std::int64_t first, last;
    if (M1 > M0) {
        first = FloorDiv(M0 - half, kSub) + 1;
        last = FloorDiv(M1 - half, kSub);
    } else {
        first = CeilDiv(M1 + half, kSub);
        last = CeilDiv(M0 + half, kSub) - 1;
    }
    const bool perspective = UsableRhw(a.rhw) && UsableRhw(b.rhw);
    const double q0 = perspective ? a.rhw : 1.0, q1 = perspective ? b.rhw : 1.0;
    static const Plane kZero[2][2];
    TriangleContext tc{};
    PrepareSamplers(s, kZero, &tc);
    PixelPipeline pipeline(s, tc);
    const bool flat = s.shadeMode == D3DSHADE_FLAT;
    // A line of one colour without depth, specular or fog on a 32-bit target: its runs along
    // a row go through the solid-colour loops.
    SolidFn solidFn = nullptr;
    std::uint32_t solid = 0;
    if (FastPathsEnabled() && drawkey::Form(key_) == drawkey::kSolid && !s.depth && !s.specular &&
        !s.fog && (flat || a.diffuse == b.diffuse)) {
        const std::uint32_t texel[2] = {0xFF000000u, 0xFF000000u};
        solid = RunStages(s, a.diffuse, texel);
        solidFn = PickSolid(drawkey::Blend(key_));
        if ((solid >> 24) < drawkey::Threshold(key_)) return;  // no pixel passes the alpha test
    }
    CountDrawPath(solidFn != nullptr);
    if (solidFn && m0 == m1) {
        // Along a row or a column the minor coordinate is that of both ends.
        const std::int64_t r = RoundHalfUp(static_cast<double>(m0) * (1.0 / kSub));
        const std::int64_t lo = std::max<std::int64_t>(first, xMajor ? s.clip.left : s.clip.top);
        const std::int64_t hi = std::min<std::int64_t>(last, (xMajor ? s.clip.right : s.clip.bottom) - 1);
        const bool inside = xMajor ? r >= s.clip.top && r < s.clip.bottom
                                   : r >= s.clip.left && r < s.clip.right;
        const std::uint32_t dstOr = s.target->format() == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
        if (inside && lo <= hi) {
            if (xMajor) {
                auto* row = reinterpret_cast<std::uint32_t*>(s.target->Row(static_cast<UINT>(r)));
                solidFn(row + lo, static_cast<int>(hi - lo + 1), solid, dstOr);
            } else {
                for (std::int64_t y = lo; y <= hi; ++y)
                    solidFn(reinterpret_cast<std::uint32_t*>(s.target->Row(static_cast<UINT>(y))) + r,
                            1, solid, dstOr);
            }
        }
        if (s.target->container()) s.target->container()->MarkContentChanged();
        return;
    }
    std::int64_t runY = 0, runLo = 0, runHi = -1;
    const std::uint32_t dstOr = s.target->format() == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
    auto flush = [&] {
        if (runHi < runLo) return;
        auto* row = reinterpret_cast<std::uint32_t*>(s.target->Row(static_cast<UINT>(runY)));
        solidFn(row + runLo, static_cast<int>(runHi - runLo + 1), solid, dstOr);
        runHi = runLo - 1;
    };
    for (std::int64_t c = first; c <= last; ++c) {
        double t = std::clamp(static_cast<double>(c * kSub - M0) / static_cast<double>(M1 - M0), 0.0, 1.0);
        double minor = static_cast<double>(m0) + t * static_cast<double>(m1 - m0);
        std::int64_t r = RoundHalfUp(minor * (1.0 / kSub));
        std::int64_t x = xMajor ? c : r, y = xMajor ? r : c;
        if (x < s.clip.left || x >= s.clip.right || y < s.clip.top || y >= s.clip.bottom) continue;
        if (solidFn) {
            if (y == runY && x == runHi + 1) {
                runHi = x;
            } else if (y == runY && x == runLo - 1) {
                runLo = x;
            } else {
                flush();
                runY = y;
                runLo = runHi = x;
            }
            continue;
        }
        // Perspective weight of b at this pixel.
        double tp = t * q1 / ((1.0 - t) * q0 + t * q1);
        auto lerp = [tp](double f0, double f1) { return f0 + tp * (f1 - f0); };
        PixelInput in;
        in.z = a.z + t * (static_cast<double>(b.z) - a.z);
        std::uint32_t dch[4], sch[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
            dch[k] = flat ? Ch(a.diffuse, k) : ClampChannel(lerp(Ch(a.diffuse, k), Ch(b.diffuse, k)));
            if (k < 3)
                sch[k] = flat ? Ch(a.specular, k)
                              : ClampChannel(lerp(Ch(a.specular, k), Ch(b.specular, k)));
        }
        in.diffuse = Pack(dch);
        in.specular = Pack(sch);
        in.fog = lerp(a.fog, b.fog);
        for (int set = 0; set < 2; ++set)
            for (int k = 0; k < 2; ++k) in.tex[set][k] = lerp(a.tex[set][k], b.tex[set][k]);
        pipeline.Shade(x, y, in);
    }
    if (solidFn) flush();
    if (s.target->container()) s.target->container()->MarkContentChanged();
}

}  // namespace platform::d3d9
