// A triangle whose vertices share one rhw (all 2D drawing): the set-up shared by its stages
// (affine_triangle.cpp: set-up and the row step; affine_vector_rows.cpp: the vector row loops over
// the whole triangle; affine_texture_rows.cpp: the specialised texture row loops;
// affine_pixel_rows.cpp: the per-pixel row loop).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/d3d9/alpha_plane.h"
#include "platform/d3d9/raster/row_loops_avx2.h"
#include "platform/d3d9/raster/setup.h"

namespace platform::d3d9 {
struct AffineTriangleRows;
}

namespace platform::d3d9::raster {

// A triangle edge from (ax, ay) along (dx, dy), snapped; bias -1 leaves pixel centres on it out.
struct AffineEdge {
    std::int64_t dx, dy, ax, ay, bias;
};

// Each edge's K = dx (y kSub - ay) + dy ax + bias grows by dx kSub a row; its quotient by
// kSub |dy| (floor) is stepped with the remainder instead of divided on every row.
struct AffineEdgeStep {
    std::int64_t K, Kstep, D, q, r, qs, rs;
    void Start(const AffineEdge& e, std::int64_t y) {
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

// The per-pixel row loop's stepped values, started on each row. Those whose plane has no y term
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
        d->v = alongRows
                   ? base.v + (xl - anchor) * base.step
                   : RoundHalfUp(plane->At(static_cast<double>(anchor), static_cast<double>(y)) *
                                 scale * 65536.0) +
                         (xl - anchor) * base.step;
    }
};

// The texel columns of an axis-aligned bilinear row: for output column x (from x0), the left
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

// Whether a stepped value stays exact as a double over a row of n pixels (and the group after
// it): start, steps and their sums are integers below 2^52.
inline bool ExactOverRow(const Dda& d, int n) {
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
inline bool SmallOverRow(const Dda& d, int n) {
    constexpr std::int64_t kLimit = std::int64_t{1} << 30;
    const std::int64_t first = d.At(0), last = d.At(static_cast<std::int64_t>(n) + 8);
    return first > -kLimit && first < kLimit && last > -kLimit && last < kLimit;
}

// The per-pixel row loop's stepped values of an affine triangle. Stages 0 and 1 read samplers 0 and
// 1 through the stepped values; shaders read from the planes. (At namespace scope: a nested type
// with member initialisers is not yet default-constructible inside its enclosing class for
// std::optional under every compiler.)
inline constexpr int kSteppedSamplers = 2;
struct SamplerDda {
    Dda u[2], v[2];
};
struct SamplerRowDda {
    RowDda u[2], v[2];
};
struct GeneralRows {
    RowDda diffuseDda[4];
    SamplerRowDda samplerDda[kSteppedSamplers];
    Dda dd[4];
    SamplerDda sd[kSteppedSamplers];
    // The vector rows' description; only the stepped values change from row to row.
    ProjectiveRow pr{};
};

// A triangle whose vertices share one rhw: its set-up, made once, then its rows, each through
// the first of the inner loops that takes it (solid fill, the specialised texture row loops, the
// shaded rows, the vector rows, the per-pixel row loop).
class AffineTriangle {
public:
    AffineTriangle(const DrawSetup& s, const DrawKeys& keys, const Rasterizer::QuadBounds* quad)
        : s_(s), keys_(keys), quad_(quad), target_(s.target) {}
    void Draw(const SnappedTriangle& t, const RasterVertex& first);

private:
    enum class Fast { kNone, kSolid, kTexture };

    // Set-up.
    void SetUpPlanes(const RasterVertex& first);
    void CoordPlanes(UINT set, const Plane** pu, const Plane** pv) const;
    void SetUpTextures();
    void ChooseLoop();
    void ChooseSpecialisedRow();
    unsigned EffectiveSource(unsigned source, std::uint32_t mask) const;
    BlendKind RowsBlend(std::uint32_t k) const;
    bool SetUpRows();
    void SetUpTextureRows();
    void MakeTables();
    void SetUpShaderBatch();
    void PrepareGeneral();
    // The vector rows over the whole triangle, or its first rows.
    bool DrawWholeRows();
    bool DrawShadedTriangle();
    void StartTriangleRows(AffineTriangleRows* t) const;
    void DrawFirstVectorRows();
    // The row step.
    bool RowRange(std::int64_t* xl, std::int64_t* xr) const;
    void NextRow();
    void DrawRow(std::int64_t y);
    // Row y's start: the whole row filled first when the draw fills rows; the pixel at column xl.
    std::uint8_t* BeginRow(std::int64_t y, std::int64_t xl);
    // A row no specialised loop took: the shaded or the per-pixel row loop.
    void DrawSlowRow(std::int64_t y, std::int64_t xl, int n, std::uint8_t* dstRow);
    // The specialised texture row loops.
    bool DrawTextureRow(std::int64_t y, std::int64_t xl, int n, std::uint32_t* out);
    void DrawTextureRect();
    std::int64_t RowV(std::int64_t y, const Level& l) const;
    bool DrawTexelRow(std::int64_t y, std::int64_t xl, std::int64_t u0, bool exactU,
                      std::int64_t vfix, int n, std::uint32_t* out);
    void TextureRow(std::uint32_t* out, const std::uint32_t* texels, int count);
    bool DrawBlendedDownRow(std::int64_t u0, std::int64_t vfix, int n, std::uint32_t* out);
    void DrawScaledRow(std::int64_t y, std::int64_t xl, std::int64_t vfix, int n,
                       std::uint32_t* out);
    void DrawPointRow(std::int64_t xl, std::int64_t vfix, int n, std::uint32_t* out);
    void DrawShadedRow(std::int64_t y, std::int64_t xl, int n, std::uint8_t* dstRow);
    // The per-pixel row loop.
    void DrawPixelRow(std::int64_t y, std::int64_t xl, int n, std::uint8_t* dstRow);
    void StartGeneralRow(std::int64_t y, std::int64_t xl);
    int DrawVectorRow(int n, std::uint8_t* dstRow);
    void DrawShaderBatchRow(std::int64_t xl, std::int64_t y, int n, std::uint8_t* dstRow);
    void DrawPixels(int from, std::int64_t xl, std::int64_t y, int n, std::uint8_t* dstRow);
    bool ShadePixel(double x, double y, std::uint32_t diffuse, std::uint32_t* color);
    std::uint32_t SampleStage(int i, std::int64_t k) const;
    std::uint32_t DiffuseAt(int k) const;
    // Per pixel: inlined into the per-pixel row loop.
    __attribute__((always_inline)) inline void Emit(std::uint8_t* dstRow, int k,
                                                    std::uint32_t color) const;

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
    bool vectorRows_ = false;
    bool shadedRows_ = false;
    RowFn shadedFn_ = nullptr;
    bool shadedFits_ = false;
    BlendKind textureBlend_ = BlendKind::kNone;

    // The rows.
    std::int64_t yStart_ = 0, yEnd_ = -1;
    bool fillRows_ = false;
    std::uint32_t rowFill_ = 0;
    AffineEdge edges_[3];
    AffineEdgeStep edgeSteps_[3];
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
    // The texel columns all of a rectangle's rows read, when they are few (else last < first).
    std::int32_t plainFirst_ = 0, plainLast_ = -1;
    // The row loop, the bits ORed into each texel, and u's stepping when it does not change
    // down the rows (its plane has no y term).
    RowFn fastFn_ = nullptr;
    // Point-sampled rectangles: fastFn_'s picking and blending in one pass, when there is one.
    PickBlendFn pickBlend_ = nullptr;
    // The alpha plane of a white-or-transparent texture blended normally (text), read by the
    // 1:1 rows in place of its texels; null when there is none.
    const AlphaPlane* alphaPlane_ = nullptr;
    std::uint32_t fastSrcOr_ = 0;
    Dda fastDu_, fastDv_;
    // The column tables, made for the first row that needs one (1:1 rows do not).
    bool tablesMade_ = false;

    // Shaders 8 pixels at a time.
    bool shaderBatch_ = false;
    std::unique_ptr<ShaderBatchInput[]> batchIn_;
    std::unique_ptr<ShaderBatchRunner> batchRunner_;
    RowFn shaderRow_ = nullptr;
    std::uint32_t shaderThreshold_ = 0;

    // Made on the first row the specialised loops leave to the per-pixel row loop.
    std::optional<GeneralRows> general_;
};

}  // namespace platform::d3d9::raster
