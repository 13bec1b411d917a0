// A triangle of one rhw: its set-up (attribute planes, samplers, the choice of inner loop, the
// rows and edges, the tables of the loops) and the row step that hands each row to its loop.
#include <algorithm>
#include <cstring>

#include "platform/d3d9/fill_words.h"
#include "platform/d3d9/raster/affine_triangle.h"
#include "platform/d3d9/raster/row_loops_avx2.h"

namespace platform::d3d9::raster {

void DrawAffineTriangle(const DrawSetup& s, const DrawKeys& keys,
                        const Rasterizer::QuadBounds* quad, const SnappedTriangle& t,
                        const RasterVertex& first) {
    AffineTriangle(s, keys, quad).Draw(t, first);
}

void AffineTriangle::Draw(const SnappedTriangle& t, const RasterVertex& first) {
    t_ = &t;
    SetUpPlanes(first);
    SetUpTextures();
    ChooseLoop();
    if (!SetUpRows()) return;
    if (fast_ == Fast::kTexture) SetUpTextureRows();
    SetUpShaderBatch();
    if (!quad_ && yStart_ <= yEnd_)
        for (int i = 0; i < 3; ++i) edgeSteps_[i].Start(edges_[i], yStart_);
    const bool wholeRows = vectorRows_ && !quad_ && yStart_ <= yEnd_ &&
                           (fast_ == Fast::kNone || (fast_ == Fast::kTexture && fastDv_.step != 0));
    if (wholeRows && !stageOne_ && HaveAvx2() && DrawWholeRows()) return;
    if (shadedFits_ && !quad_ && yStart_ <= yEnd_ && DrawShadedTriangle()) return;
    if (wholeRows) DrawFirstVectorRows();
    // A rectangle whose rows each read one row of texels, the same columns on every row.
    if (quad_ && fast_ == Fast::kTexture && fastDv_.step == 0 && fastU_->b == 0.0) {
        DrawTextureRect();
        return;
    }
    for (std::int64_t y = yStart_; y <= yEnd_; ++y, NextRow()) DrawRow(y);
}

// ---- Set-up ----

// The colour and texture-coordinate planes. Flat shading takes the colour of the triangle's
// first vertex as given.
void AffineTriangle::SetUpPlanes(const RasterVertex& first) {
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
void AffineTriangle::CoordPlanes(UINT set, const Plane** pu, const Plane** pv) const {
    static const Plane zero;
    if (set < 2 && set < s_.texCoordSets) {
        *pu = &tc_.tex[set][0];
        *pv = &tc_.tex[set][1];
    } else {
        *pu = *pv = &zero;
    }
}

// The samplers the shader or the stages read, with their levels for this triangle.
void AffineTriangle::SetUpTextures() {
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
        tc_.stageUsesTexture[i] =
            StageUsesTexture(s_.stages[i]) && (i == 0 || s_.stages[0].colorOp != D3DTOP_DISABLE);
        if (!tc_.stageUsesTexture[i]) continue;
        const Plane *pu, *pv;
        CoordPlanes(s_.stages[i].texCoordIndex, &pu, &pv);
        PrepareSampler(s_, static_cast<UINT>(i), static_cast<int>(s_.stages[i].texCoordIndex), *pu,
                       *pv, &tc_.samplers[i]);
    }
}

void AffineTriangle::ChooseLoop() {
    const std::uint32_t key = keys_.key;
    blend_ = drawkey::Blend(key);
    threshold_ = drawkey::Threshold(key);
    const unsigned form = drawkey::Form(key);
    if (FastPathsEnabled() && form != drawkey::kGeneral) ChooseSpecialisedRow();
    // Draws the specialised row loops do not take (turned or scaled textures, colours or alpha that
    // vary across the triangle, point sampling) whose stage 0 is a 32-bit texture times a
    // colour, read straight, optionally with a second texture on stage 1: the vector rows of the
    // projective path. A fixed-point step v + k * step (16 fractional bits) divided by 65536 is
    // exact in a double, and floor(x + 0.5) of it is the step's rounding (At), so those rows
    // with rhw 1 give the same pixels as the per-pixel row loop.
    stageOne_ = keys_.stage1Op != 0 && drawkey::Textured(keys_.stage0Key) &&
                tc_.stageUsesTexture[1] && tc_.samplers[1].active &&
                tc_.samplers[1].mipWeight == 0 && ReadsStraight(tc_.samplers[1]);
    rowKey_ = stageOne_ ? keys_.stage0Key : key;
    vectorRows_ = !s_.shader && FastPathsEnabled() && HaveVectorRows() &&
                  drawkey::Textured(rowKey_) && drawkey::Blend(rowKey_) != BlendKind::kGeneral &&
                  tc_.samplers[0].active && tc_.samplers[0].mipWeight == 0 &&
                  ReadsStraight(tc_.samplers[0]);
    // Untextured triangles whose colour or alpha varies across them, the stage passing the
    // diffuse colour on: each row's colours stepped as the per-pixel row loop steps them, then
    // alpha-tested and blended by the row loops.
    shadedRows_ = !s_.shader && FastPathsEnabled() && form == drawkey::kSolid &&
                  fast_ == Fast::kNone && StagePassesDiffuse(s_);
    CountDrawPath(fast_ != Fast::kNone || vectorRows_ || shadedRows_);
    shadedFn_ = shadedRows_ ? PickRow<false>(blend_) : nullptr;
    const SnappedTriangle& t = *t_;
    shadedFits_ = shadedRows_ && HaveAvx2() &&
                  ColoursFitIn32Bits(tc_.diffuse, t.MinX() / kSub - 1, t.MaxX() / kSub + 9,
                                     t.MinY() / kSub - 1, t.MaxY() / kSub + 1);
    textureBlend_ = RowsBlend(key);
}

// A solid colour, or one 32-bit texture level times a constant colour: the specialised row loops.
void AffineTriangle::ChooseSpecialisedRow() {
    const std::uint32_t key = keys_.key;
    const unsigned form = drawkey::Form(key);
    const unsigned colorSource = drawkey::ColorSource(key);
    const unsigned alphaSource = drawkey::AlphaSource(key);
    const bool needsConstDiffuse = form == drawkey::kSolid || colorSource == drawkey::kDiffuse ||
                                   alphaSource == drawkey::kDiffuse;
    if (needsConstDiffuse && !tc_.flatDiffuse) return;  // Gouraud colours: the per-pixel row loop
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
unsigned AffineTriangle::EffectiveSource(unsigned source, std::uint32_t mask) const {
    const std::uint32_t value = SourceValue(source, tc_.constDiffuse, s_.textureFactor);
    const bool constant = source != drawkey::kDiffuse || tc_.flatDiffuse;
    return constant && (value & mask) == mask ? drawkey::kWhite : source;
}

// A normal blend of a source opaque at every pixel (texels whose alpha is taken as 255, times
// an alpha constant of 255) leaves the source as it is: those rows copy.
BlendKind AffineTriangle::RowsBlend(std::uint32_t k) const {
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
bool AffineTriangle::SetUpRows() {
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
        AffineEdge& e = edges_[i];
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

void AffineTriangle::SetUpTextureRows() {
    CoordPlanes(s_.stages[0].texCoordIndex, &fastU_, &fastV_);
    const SamplerUse& use = tc_.samplers[0];
    const Level& l = use.levels[use.level0];
    fastFn_ =
        modulate_ == 0xFFFFFFFF ? PickRow<false>(textureBlend_) : PickRow<true>(textureBlend_);
    if (quad_ && tint_ == 0 && textureBlend_ != BlendKind::kGeneral)
        pickBlend_ = PickBlendAvx2Loop(static_cast<int>(textureBlend_), modulate_ != 0xFFFFFFFF);
    fastSrcOr_ = (l.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u) | drawkey::TexelOr(keys_.key);
    // Glyph pages: white texels of varying alpha, normally blended in one colour.
    if (textureBlend_ == BlendKind::kNormal && tint_ == 0 && fastSrcOr_ == 0 &&
        l.format == D3DFMT_A8R8G8B8 && use.level0 == 0 && s_.samplers[0].texture != nullptr &&
        HaveAvx2())
        alphaPlane_ = s_.samplers[0].texture->UpToDateAlphaPlane();
    fastDu_.Init(*fastU_, l.width * 256.0, anchor_, 0, anchor_);
    fastDv_.Init(*fastV_, l.height * 256.0, anchor_, 0, anchor_);
}

// The column tables of the specialised texture row loops, when u follows x alone.
void AffineTriangle::MakeTables() {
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
void AffineTriangle::SetUpShaderBatch() {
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
    // 32-bit targets take the pixels through the specialised row loops.
    if ((tf_ == D3DFMT_A8R8G8B8 || tf_ == D3DFMT_X8R8G8B8) && s_.colorWriteMask == 0xF &&
        AlphaThreshold(s_, &shaderThreshold_))
        shaderRow_ = PickRow<false>(blend_);
}

// The per-pixel row loop's stepped values and the vector rows' description.
void AffineTriangle::PrepareGeneral() {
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
    if (!vectorRows_) return;
    ProjectiveRow& pr = g.pr;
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
        ProjectiveTexture& t = pr.stage[i];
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

// ---- The row step ----

// The row's pixels [xl, xr] inside the edges (or the rectangle) and the clip; false when none.
bool AffineTriangle::RowRange(std::int64_t* xl, std::int64_t* xr) const {
    *xl = s_.clip.left;
    *xr = s_.clip.right - 1;
    if (quad_) {
        *xl = std::max<std::int64_t>(*xl, CeilDiv(quad_->left, kSub));
        *xr = std::min<std::int64_t>(*xr, CeilDiv(quad_->right, kSub) - 1);
        return *xl <= *xr;
    }
    for (int i = 0; i < 3; ++i) {
        const std::int64_t dy = edges_[i].dy;
        const AffineEdgeStep& es = edgeSteps_[i];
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

void AffineTriangle::NextRow() {
    if (!quad_)
        for (AffineEdgeStep& es : edgeSteps_) es.Next();
}

void AffineTriangle::DrawRow(std::int64_t y) {
    std::int64_t xl, xr;
    if (!RowRange(&xl, &xr)) return;
    const int n = static_cast<int>(xr - xl + 1);
    std::uint8_t* dstRow = BeginRow(y, xl);
    if (fast_ == Fast::kSolid) {
        if ((solid_ >> 24) < threshold_) return;
        PickSolid(blend_)(reinterpret_cast<std::uint32_t*>(dstRow), n, solid_, dstOr_);
        return;
    }
    // Its rows are all of one row of texels (v constant along them), else none is.
    if (fast_ == Fast::kTexture && fastDv_.step == 0 &&
        DrawTextureRow(y, xl, n, reinterpret_cast<std::uint32_t*>(dstRow)))
        return;
    DrawSlowRow(y, xl, n, dstRow);
}

std::uint8_t* AffineTriangle::BeginRow(std::int64_t y, std::int64_t xl) {
    std::uint8_t* row = target_->Row(static_cast<UINT>(y));
    if (fillRows_)
        FillWords(reinterpret_cast<std::uint32_t*>(row),
                  static_cast<std::size_t>(target_->pitch() / 4), rowFill_);
    return row + xl * tbpp_;
}

void AffineTriangle::DrawSlowRow(std::int64_t y, std::int64_t xl, int n, std::uint8_t* dstRow) {
    if (shadedRows_)
        DrawShadedRow(y, xl, n, dstRow);
    else
        DrawPixelRow(y, xl, n, dstRow);
}

}  // namespace platform::d3d9::raster
