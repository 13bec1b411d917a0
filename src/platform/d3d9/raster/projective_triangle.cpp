// Triangles on the projective path: the set-up a draw's triangles share, made once; each
// triangle's own (planes of the attributes times rhw, the samplers where its size chooses their
// levels, the choice of row loop, the edges); and its rows, through the texel rows, the vector
// rows with the 3D row loop, or the per-pixel row loop.
#include <algorithm>
#include <optional>
#include <vector>

#include "platform/d3d9/raster/pixel_loop.h"
#include "platform/d3d9/raster/row_loops_avx2.h"
#include "platform/d3d9/raster/shaded_rows.h"

namespace platform::d3d9::raster {
namespace {

// Each edge bounds a row at floor(K / D) (right edges) or -floor(K / D) (left edges), with
// K = dx (y kSub - ay) + dy ax + bias linear in y and D = kSub |dy|: walked down the rows as
// quotient and remainder, without a division per row. A horizontal edge has D = 1: its q is K.
// (q and r are kept apart: side by side, the compiler steps them as one vector whose load waits
// on the two stores of the step before.)
struct ProjectiveEdge {
    std::int64_t q, d, r;  // K = q d + r, 0 <= r < d
    std::int64_t dy;
    std::int64_t stepQ, stepR;  // the change of K from row to row, likewise
    void Start(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by, std::int64_t y) {
        const std::int64_t dx = bx - ax;
        dy = by - ay;
        const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
        const std::int64_t k = dx * (y * kSub - ay) + dy * ax + (topLeft ? 0 : -1);
        d = dy != 0 ? kSub * (dy > 0 ? dy : -dy) : 1;
        q = FloorDiv(k, d);
        r = k - q * d;
        stepQ = FloorDiv(dx * kSub, d);
        stepR = dx * kSub - stepQ * d;
    }
    void Next() {
        q += stepQ;
        r += stepR;
        if (r >= d) {
            r -= d;
            ++q;
        }
    }
};

// Triangles on the projective path: attributes times rhw, and rhw itself, interpolated
// linearly on the screen and divided at every pixel; depth is z. Made for a draw's first
// triangle with what every triangle of the draw shares; each triangle's set-up, then its rows
// through the first loop that takes them (the texel rows, the vector rows with the 3D row
// loop, the per-pixel row loop). (Local to this file, so that its stages are inlined.)
class ProjectiveTriangles {
public:
    ProjectiveTriangles(const DrawSetup& s, const DrawKeys& keys);
    void Draw(const SnappedTriangle& t, const RasterVertex& first);

private:
    // The planes' values at a row's first pixel, and its rhw when constant along the row.
    struct RowStart {
        double q0, z0, f0, d0[4], s0[3], t0[2][2];
        bool rhwConstant;
        double inv;
    };

    void Prefetch(const SnappedTriangle& t) const;
    void SetUpPlanes(const SnappedTriangle& t, const RasterVertex& first);
    void ChooseLoop();
    void SetUpRows(const SnappedTriangle& t);
    void SetUpRow3D();
    void SetUpVectorRow();
    bool RowRange(std::int64_t* xl, std::int64_t* xr);
    void DrawTexelRow(std::int64_t y, std::int64_t xl, int n);
    void DrawRow3D(std::int64_t y, std::int64_t xl, int n);
    void DrawRowPacked(std::int64_t y, std::int64_t xl, int n);
    void DrawLanes();
    float* DepthRow(std::int64_t y, std::int64_t xl) const;
    void StartVectorRow(ProjectiveRow* pr, double fxl, double fy, float* depth) const;
    void StartRow3D(double fxl, double fy, float* depth);
    void DrawPixelRow(std::int64_t y, std::int64_t xl, int n);
    PixelInput InputAt(const RowStart& r, int k) const;

    const DrawSetup& s_;
    const DrawKeys keys_;
    // The samplers are prepared once for the draw (true), else for each triangle by
    // SetUpPlanes, which then also makes the texel readers and drops the per-pixel row loop.
    const bool samplersFixed_;
    TriangleContext tc_;  // what the loops read (levels in use only)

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
    ProjectiveEdge edges_[3];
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
    float* depthSurface_ = nullptr;  // the draw's depth values (null: no depth test)
    bool target32_ = false;          // a target of 32-bit pixels
    float* depthBase_ = nullptr;     // those the 3D row loop reads
    std::size_t depthWidth_ = 0;
    Row3D r_{};
    ProjectiveRow pr_{};
    // The instruction set's row loop, chosen once for the triangle (once its row is set).
    ProjectiveRowFn shadeVectorRow_ = ShadeProjectiveRowSse2;
    // Where the AVX2 loop runs, the pixels of rows shorter than eight packed into groups of eight
    // whatever rows they lie on; each lane's row and that row's first column.
    ProjectiveLanesFn shadeLanes_ = nullptr;
    ProjectiveLanes lanes_{};
    std::int64_t laneY_[8] = {}, laneXl_[8] = {};
    // Made for the first row of the per-pixel loop; kept while the samplers' levels stay.
    std::optional<PixelLoop> pixelLoop_;
    // Pixel shaders 8 pixels at a time (unless the per-pixel reference is asked for, or the
    // target is one of the textures read).
    std::optional<ShadedRows> shadedRows_;
};

ProjectiveTriangles::ProjectiveTriangles(const DrawSetup& s, const DrawKeys& keys)
    : s_(s), keys_(keys), samplersFixed_(SamplersIgnoreTriangle(s)) {
    if (samplersFixed_) {
        static const Plane kNoPlanes[2][2];  // read by no sampler whose levels are fixed
        PrepareSamplers(s_, kNoPlanes, &tc_);
        texels_.emplace(tc_.samplers[0]);
        texels1_.emplace(tc_.samplers[1]);
    }
    if (ShadedRows::Usable(s_)) shadedRows_.emplace(s_, tc_);
    dstOr_ = s_.target->format() == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
    target32_ = s_.target->format() == D3DFMT_X8R8G8B8 || s_.target->format() == D3DFMT_A8R8G8B8;
    if (s_.depth) {
        depthSurface_ = s_.depth->depth();
        depthWidth_ = s_.depth->width();
    }
}

void ProjectiveTriangles::Draw(const SnappedTriangle& t, const RasterVertex& first) {
    Prefetch(t);
    SetUpPlanes(t, first);
    ChooseLoop();
    SetUpRows(t);
    if (row3D_) SetUpRow3D();
    if (vectorRows_) SetUpVectorRow();
    for (std::int64_t y = yStart_; y <= yEnd_; ++y) {
        std::int64_t xl, xr;
        if (!RowRange(&xl, &xr)) continue;
        const int n = static_cast<int>(xr - xl + 1);
        if (rowFn_) {
            DrawTexelRow(y, xl, n);
        } else if (shadeLanes_) {
            DrawRowPacked(y, xl, n);
        } else if (row3D_) {
            DrawRow3D(y, xl, n);
        } else {
            DrawPixelRow(y, xl, n);
        }
    }
    if (lanes_.count != 0) DrawLanes();
}

// ---- Set-up ----

// A small triangle's pixels and depth values, fetched into the cache while it is set up: the
// rows of triangles strewn over a large target are seldom there, and each row's first read of
// them would wait.
void ProjectiveTriangles::Prefetch(const SnappedTriangle& t) const {
    constexpr std::int64_t kRows = 32, kColumns = 64;
    const std::int64_t y0 = std::max<std::int64_t>(CeilDiv(t.MinY(), kSub), s_.clip.top);
    const std::int64_t y1 = std::min<std::int64_t>(FloorDiv(t.MaxY(), kSub), s_.clip.bottom - 1);
    const std::int64_t x0 = std::max<std::int64_t>(FloorDiv(t.MinX(), kSub), s_.clip.left);
    const std::int64_t x1 = std::min<std::int64_t>(FloorDiv(t.MaxX(), kSub), s_.clip.right - 1);
    if (y1 < y0 || y1 - y0 >= kRows || x1 < x0 || x1 - x0 >= kColumns || !target32_) return;
    for (std::int64_t y = y0; y <= y1; ++y) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(s_.target->Row(static_cast<UINT>(y)));
        const float* depth =
            depthSurface_ ? depthSurface_ + static_cast<std::size_t>(y) * depthWidth_ : nullptr;
        // Every cache line of the row's pixels (16 a line), its last one included.
        for (std::int64_t x = x0;; x = std::min(x + 16, x1)) {
            __builtin_prefetch(row + x, 1);
            if (depth) __builtin_prefetch(depth + x, 1);
            if (x == x1) break;
        }
    }
}

// The planes of rhw, depth, the colours, fog and the texture coordinates, and the samplers.
void ProjectiveTriangles::SetUpPlanes(const SnappedTriangle& t, const RasterVertex& first) {
    const TrianglePlanes planes(t);
    const RasterVertex* const* v = t.v;
    const bool projective = UsableRhw(v[0]->rhw) && UsableRhw(v[1]->rhw) && UsableRhw(v[2]->rhw);
    double q[3];
    for (int i = 0; i < 3; ++i) q[i] = projective ? v[i]->rhw : 1.0;
    // Attributes times rhw, and rhw itself: both linear on the screen.
    auto wplane = [&](auto value) {
        return planes.Fit(value(*v[0]) * q[0], value(*v[1]) * q[1], value(*v[2]) * q[2]);
    };
    pq_ = planes.Fit(q[0], q[1], q[2]);
    // Depth, and the coordinates of sets the vertices have, only where a pixel reads them.
    pz_ = s_.depth ? planes.Fit(v[0]->z, v[1]->z, v[2]->z) : Plane{};
    const bool flat = s_.shadeMode == D3DSHADE_FLAT;
    constDiffuse_ = flat || (v[0]->diffuse == v[1]->diffuse && v[1]->diffuse == v[2]->diffuse);
    constSpecular_ = flat || (v[0]->specular == v[1]->specular && v[1]->specular == v[2]->specular);
    // Planes no pixel reads are zero, as a fresh triangle's.
    for (int k = 0; k < 4; ++k)
        pd_[k] = constDiffuse_ ? Plane{} : wplane([k](const RasterVertex& r) {
            return static_cast<double>(Ch(r.diffuse, k));
        });
    const bool specularPlanes = (s_.specular || s_.shader) && !constSpecular_;
    for (int k = 0; k < 3; ++k)
        ps_[k] = !specularPlanes ? Plane{} : wplane([k](const RasterVertex& r) {
            return static_cast<double>(Ch(r.specular, k));
        });
    if (s_.fog) pf_ = wplane([](const RasterVertex& r) { return static_cast<double>(r.fog); });
    for (int set = 0; set < 2; ++set)
        for (int k = 0; k < 2; ++k)
            pt_[set][k] = static_cast<UINT>(set) >= s_.texCoordSets
                              ? Plane{}
                              : wplane([set, k](const RasterVertex& r) {
                                    return static_cast<double>(r.tex[set][k]);
                                });
    // Fog factors of 1 at every corner give 1 / rhw times rhw, within an ulp of 1, at every
    // pixel: a weight of 255, which leaves the colour as it is.
    fogged_ = s_.fog && !(v[0]->fog >= 1.0f && v[1]->fog >= 1.0f && v[2]->fog >= 1.0f);
    if (!samplersFixed_) {
        // The levels follow the coordinates' planes on the screen.
        Plane lod[2][2];
        for (int set = 0; set < 2; ++set)
            for (int k = 0; k < 2; ++k)
                lod[set][k] = planes.Fit(v[0]->tex[set][k], v[1]->tex[set][k], v[2]->tex[set][k]);
        PrepareSamplers(s_, lod, &tc_);
        texels_.emplace(tc_.samplers[0]);
        texels1_.emplace(tc_.samplers[1]);
        pixelLoop_.reset();
    }
    tc_.flatDiffuse = constDiffuse_;
    tc_.constDiffuse = flat ? first.diffuse : v[0]->diffuse;
    constSpec_ = flat ? first.specular : v[0]->specular;
}

void ProjectiveTriangles::ChooseLoop() {
    const std::uint32_t key = keys_.key;
    const SamplerUse& use0 = tc_.samplers[0];
    rowFn_ = nullptr;
    modulate_ = 0xFFFFFFFF;
    row3D_ = nullptr;
    shadeLanes_ = nullptr;  // SetUpVectorRow's choice
    // Textured rows without depth, specular or fog: the texels of a row are fetched first and
    // go through the row loops of the affine path.
    const unsigned form = drawkey::Form(key);
    if (FastPathsEnabled() && form == drawkey::kTexture && !s_.depth && !s_.specular && !s_.fog &&
        use0.active && use0.mipWeight == 0) {
        const unsigned colorSource = drawkey::ColorSource(key);
        const unsigned alphaSource = drawkey::AlphaSource(key);
        const bool needsConstDiffuse =
            colorSource == drawkey::kDiffuse || alphaSource == drawkey::kDiffuse;
        const Level& l = use0.levels[use0.level0];
        if ((!needsConstDiffuse || constDiffuse_) &&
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
void ProjectiveTriangles::SetUpRows(const SnappedTriangle& t) {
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
    threshold_ = drawkey::Threshold(rowKey_);
    useStageOne_ = vectorRows_ && stageOne_;
    depthBase_ = row3D_ ? depthSurface_ : nullptr;
}

// The 3D row loop's triangle-wide values.
void ProjectiveTriangles::SetUpRow3D() {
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
void ProjectiveTriangles::SetUpVectorRow() {
    ProjectiveRow& pr = pr_;
    pr.qStep = pq_.a;
    pr.zStep = pz_.a;
    pr.fogStep = pf_.a;
    for (int c = 0; c < 4; ++c) pr.diffuseStep[c] = pd_[c].a;
    auto texture = [&](const SamplerUse& use, ProjectiveTexture* tex) {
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
    pr.stage1Op = 0;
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
    if (!varies && ((value(r_.colorSource) & 0x00FFFFFF) | (value(r_.alphaSource) & 0xFF000000)) ==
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
        shadeVectorRow_ = PickProjectiveRowAvx2(pr);
        shadeLanes_ = PickProjectiveLanesAvx2(pr);
    }
}

// ---- The row step ----

// The row's pixels [xl, xr] inside the edges and the clip (false when none); the edges step on
// to the next row.
bool ProjectiveTriangles::RowRange(std::int64_t* xl, std::int64_t* xr) {
    *xl = s_.clip.left;
    *xr = s_.clip.right - 1;
    bool empty = false;
    for (ProjectiveEdge& e : edges_) {
        if (e.dy > 0) {
            *xr = std::min(*xr, e.q);
        } else if (e.dy < 0) {
            *xl = std::max(*xl, -e.q);
        } else if (e.q < 0) {  // K < 0: a horizontal edge with the row outside
            empty = true;
        }
        e.Next();
    }
    return !empty && *xl <= *xr;
}

// The row's texels fetched first, then the row loop of the affine path.
void ProjectiveTriangles::DrawTexelRow(std::int64_t y, std::int64_t xl, int n) {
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

// The 3D row loop's start values of a row: the planes it reads (depth, fog and colours only
// where they are used) at the row's first pixel.
void ProjectiveTriangles::StartRow3D(double fxl, double fy, float* depth) {
    Row3D& r = r_;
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
    r.depth = depth;
}

// The 3D row loop, after the vector rows where they run (the groups they leave go through the
// 3D loop, from the same start values).
void ProjectiveTriangles::DrawRow3D(std::int64_t y, std::int64_t xl, int n) {
    const double fxl = static_cast<double>(xl), fy = static_cast<double>(y);
    float* const depth = DepthRow(y, xl);
    auto* dstRow = reinterpret_cast<std::uint32_t*>(s_.target->Row(static_cast<UINT>(y))) + xl;
    // A row of one pixel costs the 3D loop less than a group of eight costs the vector rows
    // (the two give the same pixels).
    if (!vectorRows_ || n == 1) {
        StartRow3D(fxl, fy, depth);
        row3D_(r_, 0, n, dstRow);
        return;
    }
    ProjectiveRow& pr = pr_;
    StartVectorRow(&pr, fxl, fy, depth);
    bool started = false;
    for (int k = 0; k < n;) {
        k = shadeVectorRow_(pr, k, n, dstRow);
        if (k >= n) break;
        if (!started) StartRow3D(fxl, fy, depth);
        started = true;
        const int end = std::min(n, k + 8);  // a group the vector loop cannot take
        row3D_(r_, k, end, dstRow);
        k = end;
    }
}

// A row of eight pixels or more through DrawRow3D; a shorter one's pixels into the lanes (drawn
// as each group of eight fills).
void ProjectiveTriangles::DrawRowPacked(std::int64_t y, std::int64_t xl, int n) {
    if (n >= 8) {
        DrawRow3D(y, xl, n);
        return;
    }
    const double fxl = static_cast<double>(xl), fy = static_cast<double>(y);
    // The planes at the row's first pixel, as StartVectorRow gives them.
    const double q0 = pq_.At(fxl, fy);
    const double z0 = depthBase_ ? pz_.At(fxl, fy) : 0.0;
    const double fog0 = s_.fog ? pf_.At(fxl, fy) : 0.0;
    double d0[4] = {};
    if (!constDiffuse_)
        for (int c = 0; c < 4; ++c) d0[c] = pd_[c].At(fxl, fy);
    const double u0 = pu0_->At(fxl, fy), v0 = pv0_->At(fxl, fy);
    const double u1 = useStageOne_ ? pu1_->At(fxl, fy) : 0.0;
    const double v1 = useStageOne_ ? pv1_->At(fxl, fy) : 0.0;
    float* const depth = DepthRow(y, xl);
    auto* const dstRow =
        reinterpret_cast<std::uint32_t*>(s_.target->Row(static_cast<UINT>(y))) + xl;
    ProjectiveLanes& l = lanes_;
    for (int k = 0; k < n; ++k) {
        const int j = l.count++;
        l.q0[j] = q0;
        l.z0[j] = z0;
        l.fog0[j] = fog0;
        for (int c = 0; c < 4; ++c) l.diffuse0[c][j] = d0[c];
        l.u0[0][j] = u0;
        l.v0[0][j] = v0;
        l.u0[1][j] = u1;
        l.v0[1][j] = v1;
        l.k[j] = k;
        l.dst[j] = dstRow + k;
        l.depth[j] = depth ? depth + k : nullptr;
        laneY_[j] = y;
        laneXl_[j] = xl;
        if (l.count == 8) DrawLanes();
    }
}

// The lanes as one group, or, where that group cannot be drawn, each pixel through the 3D row
// loop from its row's start values.
void ProjectiveTriangles::DrawLanes() {
    ProjectiveLanes& l = lanes_;
    if (!shadeLanes_(pr_, l)) {
        for (int j = 0; j < l.count; ++j) {
            const auto k = static_cast<int>(l.k[j]);
            StartRow3D(static_cast<double>(laneXl_[j]), static_cast<double>(laneY_[j]),
                       DepthRow(laneY_[j], laneXl_[j]));
            row3D_(r_, k, k + 1, l.dst[j] - k);
        }
    }
    l.count = 0;
}

// The depth values of a row from pixel xl, where the 3D row loop reads them (else null).
float* ProjectiveTriangles::DepthRow(std::int64_t y, std::int64_t xl) const {
    return depthBase_ ? depthBase_ + static_cast<std::size_t>(y) * depthWidth_ +
                            static_cast<std::size_t>(xl)
                      : nullptr;
}

// The vector rows' start values of a row: the planes they read at the row's first pixel.
void ProjectiveTriangles::StartVectorRow(ProjectiveRow* pr, double fxl, double fy,
                                         float* depth) const {
    pr->q0 = pq_.At(fxl, fy);
    if (depthBase_) pr->z0 = pz_.At(fxl, fy);
    if (s_.fog) pr->fog0 = pf_.At(fxl, fy);
    if (!constDiffuse_)
        for (int c = 0; c < 4; ++c) pr->diffuse0[c] = pd_[c].At(fxl, fy);
    pr->stage[0].u0 = pu0_->At(fxl, fy);
    pr->stage[0].v0 = pv0_->At(fxl, fy);
    if (useStageOne_) {
        pr->stage[1].u0 = pu1_->At(fxl, fy);
        pr->stage[1].v0 = pv1_->At(fxl, fy);
    }
    pr->depth = depth;
}

// The per-pixel row loop (the shaders' batches where they run).
void ProjectiveTriangles::DrawPixelRow(std::int64_t y, std::int64_t xl, int n) {
    if (!pixelLoop_) pixelLoop_.emplace(s_, tc_);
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
        shadedRows_->Row(xl, y, n, inputAt, *pixelLoop_);
        return;
    }
    for (int k = 0; k < n; ++k) pixelLoop_->Shade(xl + k, y, inputAt(k));
}

// The interpolated values of pixel k of the row.
inline PixelInput ProjectiveTriangles::InputAt(const RowStart& r, int k) const {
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

class ProjectivePath : public ProjectiveTriangles {
public:
    using ProjectiveTriangles::ProjectiveTriangles;
};

std::unique_ptr<ProjectivePath, ProjectivePathDeleter> MakeProjectivePath(const DrawSetup& s,
                                                                          const DrawKeys& keys) {
    return std::unique_ptr<ProjectivePath, ProjectivePathDeleter>(new ProjectivePath(s, keys));
}

void ProjectivePathDeleter::operator()(ProjectivePath* loop) const {
    delete loop;
}

void DrawProjectiveTriangle(ProjectivePath& loop, const SnappedTriangle& t,
                            const RasterVertex& first) {
    loop.Draw(t, first);
}

}  // namespace platform::d3d9::raster
