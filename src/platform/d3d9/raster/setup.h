// What the rasteriser's drawing paths share: a draw's key and its samplers as a triangle reads
// them, a triangle snapped and its attribute planes, and the row loops and set-up functions each
// stage file provides.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

#include "platform/d3d9/raster/pixel.h"
#include "platform/d3d9/raster/projective_row.h"
#include "platform/d3d9/raster/rasterizer.h"
#include "platform/d3d9/shader_batch.h"

namespace platform::d3d9::raster {

// ---- Row loops (row_loops.cpp) ----

using RowFn = int (*)(std::uint32_t*, const std::uint32_t*, int, std::uint32_t, std::uint32_t,
                      std::uint32_t, std::uint32_t);
using SolidFn = void (*)(std::uint32_t*, int, std::uint32_t, std::uint32_t);

// The row loop of a blend: source pixels (modulated by a constant when kModulate),
// alpha-tested and blended into the target row; returns the pixels done (all).
template <bool kModulate>
RowFn PickRow(BlendKind b);
extern template RowFn PickRow<false>(BlendKind b);
extern template RowFn PickRow<true>(BlendKind b);
SolidFn PickSolid(BlendKind b);

// out[j] = ((upper[j] (256 - fy) + lower[j] fy + 128) >> 8 per channel) | orMask.
void BlendRowsDown(const std::uint32_t* __restrict upper, const std::uint32_t* __restrict lower,
                   std::uint32_t fy, int n, std::uint32_t* __restrict out,
                   std::uint32_t orMask = 0);
// out[k] = (columns[c] (256 - w) + columns[c + 1] w + 128) >> 8 with c = column[k]; `pair[k]`
// holds w << 16 | (256 - w).
void SampleAcross(const std::uint32_t* __restrict columns, const std::uint32_t* __restrict column,
                  const std::uint32_t* __restrict pair, int n, std::uint32_t* __restrict out);
// Lerp255 of each colour channel toward the tint's by the texel's alpha (the texel ORed with
// `texelOr` first), alpha 255: what the stage "blend texture alpha" of the texture and a constant
// gives.
void TintTexels(const std::uint32_t* texels, int n, std::uint32_t texelOr, std::uint32_t tint,
                std::uint32_t* out);
// Whether the stepped colours of a triangle's rows stay inside 32 bits: the channels' planes
// below 2^14 in size at the corners of columns [x0, x1] and rows [y0, y1] and their steps below
// 2^11, with fewer than 2^16 columns. A row's value at column x is the plane's at (anchor, y),
// rounded, plus (x - anchor) rounded steps: within 2^15 of the plane's value times 65536, so
// every value, and the one before the rounding shift, stays below 2^31.
bool ColoursFitIn32Bits(const Plane (&p)[4], std::int64_t x0, std::int64_t x1, std::int64_t y0,
                        std::int64_t y1);
// The colours of a row of n pixels from their stepped channels (0 blue .. 3 alpha), clamped as
// the per-pixel row loop clamps them; eight at a time in 32 bits when `fits` (ColoursFitIn32Bits of
// the triangle). `out` has room for n + 8 (the vector loop does whole groups).
void ShadeRow(const Dda (&d)[4], int n, bool fits, std::uint32_t* out);

// ---- Samplers (samplers.cpp) ----

// How a sampler reads during one triangle.
struct SamplerUse {
    bool active = false;
    std::array<Level, 16> levels;  // a 8192-texel chain has 14
    int level0 = 0, level1 = 0;    // levels to blend (equal when no mip blending)
    std::uint32_t mipWeight = 0;   // 0..256 weight of level1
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
extern const std::array<float, 256> kUnitChannel;

// A shader's texture read: the position in texture units rounded to 1/256 texel, sampled from
// the first level as SampleAt does. 32-bit textures read the texels straight when the sample
// lies inside the texture (addressing leaves such positions as they are).
std::uint32_t ShaderTexel(const SamplerUse& use, float u, float v);
void SampleShaderBatch(void* context, UINT si, const float* u, const float* v, int lanes,
                       float (*out)[kShaderBatchLanes]);
// The levels, filter and addressing of sampler `index` for a triangle whose coordinates (of set
// texSet) have the planes on the screen pu and pv.
void PrepareSampler(const DrawSetup& s, UINT index, int texSet, const Plane& pu, const Plane& pv,
                    SamplerUse* use);
// Samplers of a triangle or line; `lod[set][k]` are the planes on the screen of the coordinates
// from which the mip level is chosen.
void PrepareSamplers(const DrawSetup& s, const Plane (&lod)[2][2], TriangleContext* tc);
// Whether PrepareSamplers gives the same for every triangle of the draw: each sampler it
// prepares has no texture, or one level read the same way magnified and minified.
bool SamplersIgnoreTriangle(const DrawSetup& s);

// ---- The draw's key (draw_key.cpp) ----

BlendKind ClassifyBlend(const DrawSetup& s);
// Alpha test as "alpha >= threshold" (257 never passes); false when it cannot be put so.
bool AlphaThreshold(const DrawSetup& s, std::uint32_t* threshold);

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
inline BlendKind Blend(std::uint32_t k) {
    return static_cast<BlendKind>(k & 7);
}
inline std::uint32_t Threshold(std::uint32_t k) {
    return (k >> 3) & 511;
}
inline unsigned Form(std::uint32_t k) {
    return (k >> 12) & 7;
}
inline unsigned ColorSource(std::uint32_t k) {
    return (k >> 15) & 3;
}
inline unsigned AlphaSource(std::uint32_t k) {
    return (k >> 17) & 3;
}
// Any texture form of the vector rows (the tinted one only takes the specialised row loops); the
// opaque one ORs an opaque alpha into every texel read, the mask one white colour channels (the
// constant times white is the constant: 255 * c / 255 is c).
inline bool Textured(std::uint32_t k) {
    return Form(k) == kTexture || Form(k) == kOpaqueTexture || Form(k) == kMaskTexture;
}
inline std::uint32_t TexelOr(std::uint32_t k) {
    return Form(k) == kOpaqueTexture ? 0xFF000000u : Form(k) == kMaskTexture ? 0x00FFFFFFu : 0u;
}
}  // namespace drawkey

std::uint32_t MakeDrawKey(const DrawSetup& s);
// Whether stage 0 gives the diffuse colour as it is: off, or selecting the diffuse colour and
// alpha (alpha off keeps the diffuse alpha).
bool StagePassesDiffuse(const DrawSetup& s);
// Whether drawing the rectangle writes every pixel of the target with a value that does not
// depend on what was there, given that it covers the target (CoversTarget): nothing is blended,
// alpha-tested (unless the caller knows every pixel passes), masked or discarded by a shader.
bool CoversWithoutReading(const DrawSetup& s, bool alphaTestPasses);
// Whether the rectangle covers every pixel of the target (nothing clipped away) and the target
// is not one of the textures read.
bool CoversTarget(const DrawSetup& s, std::int64_t left, std::int64_t top, std::int64_t right,
                  std::int64_t bottom);
// Stage 1 as an operation on its texture (first) and the current colour (second), alpha kept;
// 0 when it is off or of another form.
DWORD StageOneOp(const DrawSetup& s);
// The key of stage 0 alone when there is such a stage 1, else `key`.
std::uint32_t StageZeroKey(const DrawSetup& s, DWORD stage1Op, std::uint32_t key);

// The value of a constant source of the texture forms (drawkey::kWhite, kDiffuse, kFactor).
inline std::uint32_t SourceValue(unsigned source, std::uint32_t diffuse, std::uint32_t factor) {
    return source == drawkey::kDiffuse  ? diffuse
           : source == drawkey::kFactor ? factor
                                        : 0xFFFFFFFFu;
}

// ---- The vector rows (projective_rows.cpp) ----

// Whether the sampler's first level is read straight (RowTexels::Direct).
bool ReadsStraight(const SamplerUse& use);
// Whether the vector rows of projective_row.h run on this processor.
bool HaveVectorRows();
// Those rows with the instruction set's loop; returns the first pixel left undrawn.
int ShadeVectorRow(const ProjectiveRow& r, int from, int n, std::uint32_t* dst);

// ---- Triangles ----

// llround (halves away from zero) for |x| < 2^52, inline: the fraction after truncation is
// exact there.
inline std::int64_t RoundHalfAway(double x) {
    const auto i = static_cast<std::int64_t>(x);
    const double frac = x - static_cast<double>(i);
    return i + (frac >= 0.5 ? 1 : 0) - (frac <= -0.5 ? 1 : 0);
}

inline bool SnapPosition(float x, float y, std::int64_t* X, std::int64_t* Y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    // Positions far outside any target are pinned (guard band of 2^20 pixels).
    *X = RoundHalfAway(std::clamp(static_cast<double>(x), -1048576.0, 1048576.0) * kSub);
    *Y = RoundHalfAway(std::clamp(static_cast<double>(y), -1048576.0, 1048576.0) * kSub);
    return true;
}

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

// rhw as the weight of projective interpolation; 1 when it cannot be one (2D drawing that
// leaves it 0), which interpolates linearly.
inline bool UsableRhw(float rhw) {
    return std::isfinite(rhw) && rhw > 0.0f;
}

// A triangle of one rhw (affine_triangle.cpp) and one on the projective path
// (projective_triangle.cpp), snapped, clockwise and not culled; `first` is the vertex whose
// colours flat shading takes.
void DrawAffineTriangle(const DrawSetup& s, const DrawKeys& keys,
                        const Rasterizer::QuadBounds* quad, const SnappedTriangle& t,
                        const RasterVertex& first);
// The projective path's state of a draw is made once, with its first triangle: the samplers
// when no triangle's size chooses among their levels, the shaders' batches, the per-pixel
// row loop while the levels stay.
std::unique_ptr<ProjectivePath, ProjectivePathDeleter> MakeProjectivePath(const DrawSetup& s,
                                                                          const DrawKeys& keys);
void DrawProjectiveTriangle(ProjectivePath& loop, const SnappedTriangle& t,
                            const RasterVertex& first);

}  // namespace platform::d3d9::raster
