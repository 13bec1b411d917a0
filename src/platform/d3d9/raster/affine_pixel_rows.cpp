// The per-pixel row loop of a triangle of one rhw: the stepped values of each row, the vector rows
// where they are exact, and then every pixel through the stages (or the pixel shader, batched or
// one at a time), the alpha test and blending.
#include <algorithm>
#include <cmath>

#include "platform/d3d9/raster/affine_triangle.h"
#include "platform/d3d9/shader_interpreter.h"

namespace platform::d3d9::raster {
namespace {

// The shader's colour output in 8 bits a channel.
inline std::uint32_t ShaderColor(const float o[4]) {
    std::uint32_t ch[4];
    for (int c = 0; c < 4; ++c) {
        float f = std::clamp(o[c], 0.0f, 1.0f);  // NaN-free: the interpreter zeroes them
        ch[c] = static_cast<std::uint32_t>(f * 255.0f + 0.5f);
    }
    return (ch[3] << 24) | (ch[0] << 16) | (ch[1] << 8) | ch[2];
}

// A shader's texture read in the per-pixel row loop: the first level at the position rounded to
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

}  // namespace

void AffineTriangle::DrawPixelRow(std::int64_t y, std::int64_t xl, int n, std::uint8_t* dstRow) {
    if (!general_) PrepareGeneral();
    StartGeneralRow(y, xl);
    int first = 0;  // the pixels before it were drawn by the vector rows
    if (y == resumeRow_) {
        first = resumeAt_;
    } else if (vectorRows_) {
        first = DrawVectorRow(n, dstRow);
        if (first >= n) return;
    }
    if (shaderBatch_) {
        DrawShaderBatchRow(xl, y, n, dstRow);
        return;
    }
    DrawPixels(first, xl, y, n, dstRow);
}

// The stepped values of the row from column xl.
void AffineTriangle::StartGeneralRow(std::int64_t y, std::int64_t xl) {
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
int AffineTriangle::DrawVectorRow(int n, std::uint8_t* dstRow) {
    GeneralRows& g = *general_;
    ProjectiveRow& pr = g.pr;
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
        ProjectiveTexture& t = pr.stage[i];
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
void AffineTriangle::DrawShaderBatchRow(std::int64_t xl, std::int64_t y, int n,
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
void AffineTriangle::DrawPixels(int from, std::int64_t xl, std::int64_t y, int n,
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
bool AffineTriangle::ShadePixel(double x, double y, std::uint32_t diffuse, std::uint32_t* color) {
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
inline std::uint32_t AffineTriangle::SampleStage(int i, std::int64_t k) const {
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

inline std::uint32_t AffineTriangle::DiffuseAt(int k) const {
    if (tc_.flatDiffuse) return tc_.constDiffuse;
    std::uint32_t ch[4];
    for (int c = 0; c < 4; ++c)
        ch[c] = static_cast<std::uint32_t>(std::clamp<std::int64_t>(general_->dd[c].At(k), 0, 255));
    return Pack(ch);
}

// Alpha test, blending and the write of one pixel's colour.
inline void AffineTriangle::Emit(std::uint8_t* dstRow, int k, std::uint32_t color) const {
    if (s_.alphaTest && !AlphaPasses(s_.alphaFunc, color >> 24, s_.alphaRef)) return;
    std::uint8_t* p = dstRow + static_cast<std::size_t>(k) * tbpp_;
    std::uint32_t dst = DecodePixel(tf_, p);
    const std::uint32_t out = BlendPixel(s_, blend_, color, dst);
    EncodePixel(tf_, out, p);
}

}  // namespace platform::d3d9::raster
