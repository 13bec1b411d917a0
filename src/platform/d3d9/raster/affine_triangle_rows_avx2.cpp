// The affine row loop of affine_triangle_rows.h in 256-bit AVX2 form, eight pixels a step. Built
// with -mavx2 and called only when the processor has AVX2.
#include "platform/d3d9/raster/affine_triangle_rows.h"

#include <cmath>

#include "platform/d3d9/raster/row_loops_avx2.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "platform/d3d9/raster/blend_lanes_avx2.h"
#define KQ_HAVE_AVX2_KERNELS 1
#endif

namespace platform::d3d9 {

#if KQ_HAVE_AVX2_KERNELS
namespace affine_rows {

using avx2::AlphaLanes;
using avx2::BlendLanes;
using avx2::Mul255x16;
using avx2::Spread;

// (a (256 - w) + b w + 128) >> 8 per 16-bit lane.
inline __m256i Weigh(__m256i a, __m256i b, __m256i w) {
    __m256i inv = _mm256_sub_epi16(_mm256_set1_epi16(256), w);
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, inv), _mm256_mullo_epi16(b, w)),
                         _mm256_set1_epi16(128)),
        8);
}

struct Texture {
    const std::uint8_t* texels;
    __m256i texOr, pitchV, widthM1, heightM1;
    bool wrapU, wrapV;

    __m256i FoldU(__m256i i) const {
        if (wrapU) return _mm256_and_si256(i, widthM1);
        return _mm256_min_epi32(_mm256_max_epi32(i, _mm256_setzero_si256()), widthM1);
    }
    __m256i FoldV(__m256i i) const {
        if (wrapV) return _mm256_and_si256(i, heightM1);
        return _mm256_min_epi32(_mm256_max_epi32(i, _mm256_setzero_si256()), heightM1);
    }
    // The texels at addressed columns x and rows y, by the processor's gather: on the processors
    // measured it beat picking them out of texel rows loaded sixteen at a time, for turned and
    // distorted rows whose groups cross rows irregularly.
    __m256i Gather(__m256i x, __m256i y) const {
        const __m256i offset =
            _mm256_add_epi32(_mm256_mullo_epi32(y, pitchV), _mm256_slli_epi32(x, 2));
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(texels), offset, 1);
    }

    // Point sampling at positions in 1/256 texel.
    __m256i Point(__m256i ufix, __m256i vfix) const {
        return _mm256_or_si256(
            Gather(FoldU(_mm256_srai_epi32(ufix, 8)), FoldV(_mm256_srai_epi32(vfix, 8))), texOr);
    }

    // The texel pairs (x, y) and (x + 1, y) of pixels 0, 1, 4, 5 (*p0145) and 2, 3, 6, 7 (*p2367)
    // as 64-bit lanes, x and y already addressed: half the elements of gathering each texel.
    [[gnu::always_inline]] void GatherPairs(__m256i x, __m256i y, __m256i* p0145,
                                            __m256i* p2367) const {
        const __m256i offset =
            _mm256_add_epi32(_mm256_mullo_epi32(y, pitchV), _mm256_slli_epi32(x, 2));
        const auto* base = reinterpret_cast<const long long*>(texels);
        *p0145 = _mm256_i32gather_epi64(base,
                                        _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
                                            offset, _mm256_setr_epi32(0, 1, 4, 5, 0, 0, 0, 0))),
                                        1);
        *p2367 = _mm256_i32gather_epi64(base,
                                        _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
                                            offset, _mm256_setr_epi32(2, 3, 6, 7, 0, 0, 0, 0))),
                                        1);
    }

    // Bilinear sampling: down the columns first, then across, each step rounded. uu and vv are
    // the positions less half a texel (the top left texel's corner, in 1/256 texel).
    [[gnu::always_inline]] __m256i Linear(__m256i uu, __m256i vv) const {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i one = _mm256_set1_epi32(1), byte = _mm256_set1_epi32(255);
        const __m256i x0 = _mm256_srai_epi32(uu, 8), y0 = _mm256_srai_epi32(vv, 8);
        const __m256i ya = FoldV(y0), yb = FoldV(_mm256_add_epi32(y0, one));
        // Every left column inside the texture with its right neighbour: each pixel's two texels
        // of a row are one 64-bit read.
        const __m256i inner = _mm256_and_si256(_mm256_cmpgt_epi32(x0, _mm256_set1_epi32(-1)),
                                               _mm256_cmpgt_epi32(widthM1, x0));
        if (_mm256_movemask_epi8(inner) == -1) {
            __m256i a0145, a2367, b0145, b2367;
            GatherPairs(x0, ya, &a0145, &a2367);
            GatherPairs(x0, yb, &b0145, &b2367);
            a0145 = _mm256_or_si256(a0145, texOr);
            a2367 = _mm256_or_si256(a2367, texOr);
            b0145 = _mm256_or_si256(b0145, texOr);
            b2367 = _mm256_or_si256(b2367, texOr);
            // Per 128-bit lane, unpacking bytes gives one pixel's left and right texels: pixels
            // 0 | 4 and 1 | 5 from the first pair register, 2 | 6 and 3 | 7 from the second.
            const __m256i fx = _mm256_and_si256(uu, byte);
            __m256i fy = _mm256_and_si256(vv, byte);
            fy = _mm256_or_si256(fy, _mm256_slli_epi32(fy, 16));  // in both halves of its lane
            auto both = [](__m256i w, __m256i pick) {  // a pixel's weight in all eight lanes
                return _mm256_permutevar8x32_epi32(w, pick);
            };
            auto down = [&](__m256i a, __m256i b, __m256i pickLo, __m256i pickHi, __m256i* lo,
                            __m256i* hi) {
                *lo = Weigh(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero),
                            both(fy, pickLo));
                *hi = Weigh(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero),
                            both(fy, pickHi));
            };
            __m256i p0, p1, p2, p3;  // left | right texels of pixels 0|4, 1|5, 2|6, 3|7
            down(a0145, b0145, _mm256_setr_epi32(0, 0, 0, 0, 4, 4, 4, 4),
                 _mm256_setr_epi32(1, 1, 1, 1, 5, 5, 5, 5), &p0, &p1);
            down(a2367, b2367, _mm256_setr_epi32(2, 2, 2, 2, 6, 6, 6, 6),
                 _mm256_setr_epi32(3, 3, 3, 3, 7, 7, 7, 7), &p2, &p3);
            __m256i fxLo, fxHi;
            Spread(fx, &fxLo, &fxHi);
            // Lefts and rights of pixels 0, 1 | 4, 5 and 2, 3 | 6, 7, as the unpacked halves.
            const __m256i lo =
                Weigh(_mm256_unpacklo_epi64(p0, p1), _mm256_unpackhi_epi64(p0, p1), fxLo);
            const __m256i hi =
                Weigh(_mm256_unpacklo_epi64(p2, p3), _mm256_unpackhi_epi64(p2, p3), fxHi);
            return _mm256_packus_epi16(lo, hi);
        }
        const __m256i xa = FoldU(x0), xb = FoldU(_mm256_add_epi32(x0, one));
        __m256i t00 = Gather(xa, ya), t10 = Gather(xb, ya), t01 = Gather(xa, yb),
                t11 = Gather(xb, yb);
        t00 = _mm256_or_si256(t00, texOr);
        t10 = _mm256_or_si256(t10, texOr);
        t01 = _mm256_or_si256(t01, texOr);
        t11 = _mm256_or_si256(t11, texOr);
        __m256i fxLo, fxHi, fyLo, fyHi;
        Spread(_mm256_and_si256(uu, byte), &fxLo, &fxHi);
        Spread(_mm256_and_si256(vv, byte), &fyLo, &fyHi);
        const __m256i leftLo =
            Weigh(_mm256_unpacklo_epi8(t00, zero), _mm256_unpacklo_epi8(t01, zero), fyLo);
        const __m256i leftHi =
            Weigh(_mm256_unpackhi_epi8(t00, zero), _mm256_unpackhi_epi8(t01, zero), fyHi);
        const __m256i rightLo =
            Weigh(_mm256_unpacklo_epi8(t10, zero), _mm256_unpacklo_epi8(t11, zero), fyLo);
        const __m256i rightHi =
            Weigh(_mm256_unpackhi_epi8(t10, zero), _mm256_unpackhi_epi8(t11, zero), fyHi);
        return _mm256_packus_epi16(Weigh(leftLo, rightLo, fxLo), Weigh(leftHi, rightHi, fxHi));
    }
};

// floor(P(anchor, y) scale 65536 + 0.5) of rows y0 .. y0 + count - 1, P(x, y) = a x + b y + c:
// the start of each row's stepped value before it moves to the row's first column, rounded as
// Dda::Init rounds it. Four rows a step, every product and sum rounded as the scalar form rounds
// them (no FMA); |values| < 2^51, which the caller's range check keeps far inside.
void RowStarts(double a, double b, double c, double scale, double anchor, std::int64_t y0,
               int count, std::int64_t* out) {
    const __m256d aTerm = _mm256_set1_pd(a * anchor), bv = _mm256_set1_pd(b),
                  cv = _mm256_set1_pd(c);
    const __m256d sv = _mm256_set1_pd(scale), unit = _mm256_set1_pd(65536.0),
                  half = _mm256_set1_pd(0.5);
    // 2^52 + 2^51: added to a whole number below 2^51 it leaves that number in the low bits.
    const __m256d magic = _mm256_set1_pd(6755399441055744.0);
    __m256d fy =
        _mm256_add_pd(_mm256_set1_pd(static_cast<double>(y0)), _mm256_setr_pd(0.0, 1.0, 2.0, 3.0));
    for (int i = 0; i < count; i += 4) {
        __m256d x = _mm256_add_pd(_mm256_add_pd(aTerm, _mm256_mul_pd(bv, fy)), cv);
        x = _mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(x, sv), unit), half));
        const __m256i bits = _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(x, magic)),
                                              _mm256_castpd_si256(magic));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bits);
        fy = _mm256_add_pd(fy, _mm256_set1_pd(4.0));
    }
}

// The 16.16 values v + j step of lanes j = 0..7 and the step of eight pixels, from the
// triangle's split of j step.
struct Lanes {
    __m256i whole, frac, stepWhole, stepFrac;
    void Start(std::int64_t t, __m256i laneWhole, __m256i laneFrac) {
        // (t + j step) >> 16 = (t >> 16) + (j step >> 16) + carry of the fractions.
        const __m256i f =
            _mm256_add_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(t & 65535)), laneFrac);
        whole = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(t >> 16)), laneWhole),
            _mm256_srli_epi32(f, 16));
        frac = _mm256_and_si256(f, _mm256_set1_epi32(65535));
    }
    __m256i Next() {
        const __m256i now = whole;
        frac = _mm256_add_epi32(frac, stepFrac);
        whole = _mm256_add_epi32(_mm256_add_epi32(whole, stepWhole), _mm256_srli_epi32(frac, 16));
        frac = _mm256_and_si256(frac, _mm256_set1_epi32(65535));
        return now;
    }
};

// Lane j's share j step split into whole parts and fractions of 65536; the same for 8 steps.
void SplitSteps(std::int64_t step, __m256i* whole, __m256i* frac, __m256i* whole8, __m256i* frac8) {
    alignas(32) std::int32_t w[8], f[8];
    for (int j = 0; j < 8; ++j) {
        w[j] = static_cast<std::int32_t>((step * j) >> 16);
        f[j] = static_cast<std::int32_t>((step * j) & 65535);
    }
    *whole = _mm256_load_si256(reinterpret_cast<const __m256i*>(w));
    *frac = _mm256_load_si256(reinterpret_cast<const __m256i*>(f));
    *whole8 = _mm256_set1_epi32(static_cast<std::int32_t>((step * 8) >> 16));
    *frac8 = _mm256_set1_epi32(static_cast<std::int32_t>((step * 8) & 65535));
}

constexpr int kRun = 64;  // rows whose starts are computed at a time

// The starts of up to four stepped values on each row of a run. Kept by the row loop, outside
// the sources, so that a source's registers are not tied to memory.
struct RunStarts {
    alignas(32) std::int64_t at[4][kRun];
};

// The source colours of the textured form, eight pixels a step: the texels (point or bilinear)
// at the stepped positions, times the constant colour.
template <bool kLinear>
class TexelSource {
public:
    // Whether the loop fetches the target a few rows down (see Rows): the texture rows' own
    // fetching ahead serves grids better without it.
    static constexpr bool kRowsAhead = false;
    explicit TexelSource(const AffineTriangleRows& tri) : tri_(tri) {
        t_.texels = tri.texels;
        t_.texOr = _mm256_set1_epi32(static_cast<int>(tri.texelOr));
        t_.pitchV = _mm256_set1_epi32(tri.pitch);
        t_.widthM1 = _mm256_set1_epi32(tri.width - 1);
        t_.heightM1 = _mm256_set1_epi32(tri.height - 1);
        t_.wrapU = tri.wrapU;
        t_.wrapV = tri.wrapV;
        modulate_ = tri.modulate != 0xFFFFFFFFu;
        m16_ = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(tri.modulate)),
                                    _mm256_setzero_si256());
        SplitSteps(tri.uStep, &uLaneWhole_, &uLaneFrac_, &lu_.stepWhole, &lu_.stepFrac);
        SplitSteps(tri.vStep, &vLaneWhole_, &vLaneFrac_, &lv_.stepWhole, &lv_.stepFrac);
    }
    void StartRun(std::int64_t y, int count, RunStarts* starts) const {
        const double anchor = static_cast<double>(tri_.anchor);
        RowStarts(tri_.ua, tri_.ub, tri_.uc, tri_.uScale, anchor, y, count, starts->at[0]);
        RowStarts(tri_.va, tri_.vb, tri_.vc, tri_.vScale, anchor, y, count, starts->at[1]);
    }
    // Row `run` of the current run, from column anchor + shift, n pixels at dst.
    void StartRow(const RunStarts& starts, int run, std::int64_t shift, int n,
                  const std::uint32_t* dst) {
        const std::int64_t tu = starts.at[0][run] + shift * tri_.uStep + 32768;
        const std::int64_t tv = starts.at[1][run] + shift * tri_.vStep + 32768;
        // The bilinear form steps the positions less half a texel (128 in the whole part).
        constexpr std::int64_t kBack = kLinear ? std::int64_t{128} << 16 : 0;
        lu_.Start(tu - kBack, uLaneWhole_, uLaneFrac_);
        lv_.Start(tv - kBack, vLaneWhole_, vLaneFrac_);
        // Rows are met again by the triangles to their right (grids and strips): the texels
        // and target pixels a row further on are fetched while this row is drawn.
        const std::int64_t ahead = n + 64;
        const std::int64_t px = (tu + ahead * tri_.uStep) >> 24,
                           py = (tv + ahead * tri_.vStep) >> 24;
        if (px >= 0 && px < tri_.width && py >= 0 && py < tri_.height)
            _mm_prefetch(reinterpret_cast<const char*>(tri_.texels + py * tri_.pitch + px * 4),
                         _MM_HINT_T0);
        if (tri_.anchor + shift + (n - 1) + 64 < tri_.clipRight)
            _mm_prefetch(reinterpret_cast<const char*>(dst + n + 64), _MM_HINT_T0);
    }
    // The next eight colours, and the same unpacked to 16-bit lanes (pixels 0, 1, 4, 5 and
    // 2, 3, 6, 7).
    __m256i Next(__m256i* lo, __m256i* hi) {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i ufix = lu_.Next(), vfix = lv_.Next();
        const __m256i texel = kLinear ? t_.Linear(ufix, vfix) : t_.Point(ufix, vfix);
        *lo = _mm256_unpacklo_epi8(texel, zero);
        *hi = _mm256_unpackhi_epi8(texel, zero);
        if (!modulate_) return texel;
        *lo = Mul255x16(*lo, m16_);
        *hi = Mul255x16(*hi, m16_);
        return _mm256_packus_epi16(*lo, *hi);
    }

private:
    const AffineTriangleRows& tri_;
    Texture t_;
    bool modulate_;
    __m256i m16_;
    __m256i uLaneWhole_, uLaneFrac_, vLaneWhole_, vLaneFrac_;
    Lanes lu_, lv_;
};

// The source colours of the untextured form: the channels stepped in 32 bits, clamped. kAlphaOnly:
// the colour channels are the same over the whole triangle (a line or glow of one colour fading
// out), only the alpha is stepped.
template <bool kAlphaOnly>
class ColourSource {
public:
    static constexpr int kFirst = kAlphaOnly ? 3 : 0;
    static constexpr bool kRowsAhead = true;

    explicit ColourSource(const AffineTriangleRows& tri) : tri_(tri) {
        const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        for (int c = kFirst; c < 4; ++c) {
            const __m256i step = _mm256_set1_epi32(static_cast<std::int32_t>(tri.cStep[c]));
            laneSteps_[c] = _mm256_mullo_epi32(lane, step);
            advance_[c] = _mm256_slli_epi32(step, 3);
        }
        std::uint32_t fixed = 0;
        for (int c = 0; c < kFirst; ++c) {
            // A plane with no slope: its value at the anchor, rounded and clamped as the stepped
            // channels are.
            const double v = std::floor(tri.cc[c] * 65536.0 + 0.5);
            const std::int64_t at = (static_cast<std::int64_t>(v) + 32768) >> 16;
            fixed |= static_cast<std::uint32_t>(at < 0 ? 0 : at > 255 ? 255 : at) << (8 * c);
        }
        fixed_ = _mm256_set1_epi32(static_cast<int>(fixed));
    }
    // Whether the form takes the triangle.
    static bool Takes(const AffineTriangleRows& tri) {
        for (int c = 0; c < kFirst; ++c)
            if (tri.ca[c] != 0.0 || tri.cb[c] != 0.0) return false;
        return true;
    }
    void StartRun(std::int64_t y, int count, RunStarts* starts) const {
        const double anchor = static_cast<double>(tri_.anchor);
        for (int c = kFirst; c < 4; ++c)
            RowStarts(tri_.ca[c], tri_.cb[c], tri_.cc[c], 1.0, anchor, y, count, starts->at[c]);
    }
    void StartRow(const RunStarts& starts, int run, std::int64_t shift, int, const std::uint32_t*) {
        for (int c = kFirst; c < 4; ++c) {
            const auto v =
                static_cast<std::int32_t>(starts.at[c][run] + shift * tri_.cStep[c] + 32768);
            value_[c] = _mm256_add_epi32(_mm256_set1_epi32(v), laneSteps_[c]);
        }
    }
    __m256i Next(__m256i* lo, __m256i* hi) {
        const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi32(255);
        __m256i colour = fixed_;
        for (int c = kFirst; c < 4; ++c) {
            const __m256i ch =
                _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(value_[c], 16), zero), full);
            value_[c] = _mm256_add_epi32(value_[c], advance_[c]);
            colour = _mm256_or_si256(colour, c == 0 ? ch : _mm256_slli_epi32(ch, 8 * c));
        }
        *lo = _mm256_unpacklo_epi8(colour, zero);
        *hi = _mm256_unpackhi_epi8(colour, zero);
        return colour;
    }

private:
    const AffineTriangleRows& tri_;
    __m256i fixed_;
    __m256i laneSteps_[4], advance_[4], value_[4];
};

// A side to the next row. The carry of the remainder without a branch: where a slanted edge
// steps one column more is too irregular to predict.
inline void Step(AffineRowSide* side) {
    side->r += side->rs;
    const std::int64_t carry = side->r >= side->D ? 1 : 0;
    side->q += side->qs + carry;
    side->r -= side->D & -carry;
}

template <int B, class Source>
void Rows(const AffineTriangleRows& tri) {
    Source source(tri);
    RunStarts starts;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i dOr = _mm256_set1_epi32(static_cast<int>(tri.dstOr));
    const __m256i tm1 = _mm256_set1_epi32(static_cast<int>(tri.threshold) - 1);
    const __m256i laneIndex = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i all = _mm256_set1_epi32(-1);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const bool alphaTest = tri.threshold > 0;  // alpha >= 0 always passes
    const bool targetOr = tri.dstOr != 0;
    AffineRowSide left = tri.left, right = tri.right;
    // The rows' starts, computed for a run of rows at a time.
    std::int64_t runEnd = tri.y;
    for (std::int64_t y = tri.y; y <= tri.yEnd; ++y) {
        if (y == runEnd) {
            const int count = static_cast<int>(tri.yEnd - y + 1 < kRun ? tri.yEnd - y + 1 : kRun);
            source.StartRun(y, count, &starts);
            runEnd = y + kRun;
        }
        if (y == tri.ySwitch) (tri.switchLeft ? left : right) = tri.lower;
        const std::int64_t xl = -left.q > tri.clipLeft ? -left.q : tri.clipLeft;
        const std::int64_t xr = right.q < tri.clipRight - 1 ? right.q : tri.clipRight - 1;
        if (xl <= xr) {
            auto* dst = reinterpret_cast<std::uint32_t*>(tri.target + y * tri.targetPitch) + xl;
            const int n = static_cast<int>(xr - xl + 1);
            source.StartRow(starts, static_cast<int>(y - (runEnd - kRun)), xl - tri.anchor, n, dst);
            if (Source::kRowsAhead && y + 4 <= tri.yEnd) {
                // The target pixels a few rows down: a narrow triangle's rows each touch new
                // lines of the target, which its rows before did not bring in.
                const auto* below = reinterpret_cast<const char*>(dst) + 4 * tri.targetPitch;
                _mm_prefetch(below, _MM_HINT_T0);
                _mm_prefetch(below + 4 * (n - 1), _MM_HINT_T0);
            }
            for (int k = 0; k < n; k += 8) {
                __m256i lo, hi;
                const __m256i color = source.Next(&lo, &hi);
                const int count = n - k;
                const __m256i lanes =
                    count >= 8 ? all : _mm256_cmpgt_epi32(_mm256_set1_epi32(count), laneIndex);
                __m256i pass = lanes;
                if (alphaTest) {
                    pass = _mm256_and_si256(pass,
                                            _mm256_cmpgt_epi32(_mm256_srli_epi32(color, 24), tm1));
                    if (_mm256_testz_si256(pass, pass)) continue;
                }
                __m256i out;
                if constexpr (B == 0) {
                    out = _mm256_or_si256(color, dOr);
                } else {
                    const __m256i d =
                        count >= 8
                            ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + k))
                            : _mm256_maskload_epi32(reinterpret_cast<const int*>(dst + k), lanes);
                    const __m256i din = _mm256_or_si256(d, dOr);
                    if (B != 4 && _mm256_testz_si256(color, alpha)) {
                        // Transparent: the normal, add and subtract blends keep the target.
                        if (!targetOr) continue;
                        out = din;
                    } else {
                        out = _mm256_or_si256(
                            _mm256_packus_epi16(BlendLanes<B>(lo, _mm256_unpacklo_epi8(din, zero)),
                                                BlendLanes<B>(hi, _mm256_unpackhi_epi8(din, zero))),
                            dOr);
                    }
                }
                if (count >= 8 && (!alphaTest || _mm256_movemask_epi8(pass) == -1))
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k), out);
                else
                    _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + k), pass, out);
            }
        }
        Step(&left);
        Step(&right);
    }
}

template <int B>
void RowsOf(const AffineTriangleRows& t) {
    if (t.texels == nullptr) {
        if (ColourSource<true>::Takes(t))
            Rows<B, ColourSource<true>>(t);
        else
            Rows<B, ColourSource<false>>(t);
    } else if (t.linear) {
        Rows<B, TexelSource<true>>(t);
    } else {
        Rows<B, TexelSource<false>>(t);
    }
}

}  // namespace affine_rows

bool DrawAffineTriangleRowsAvx2(const AffineTriangleRows& t) {
    if (!HaveAvx2()) return false;
    switch (t.blend) {
        case 0:
            affine_rows::RowsOf<0>(t);
            return true;
        case 1:
            affine_rows::RowsOf<1>(t);
            return true;
        case 2:
            affine_rows::RowsOf<2>(t);
            return true;
        case 3:
            affine_rows::RowsOf<3>(t);
            return true;
        case 4:
            affine_rows::RowsOf<4>(t);
            return true;
        default:
            return false;
    }
}

#else
bool DrawAffineTriangleRowsAvx2(const AffineTriangleRows&) {
    return false;
}
#endif

}  // namespace platform::d3d9
