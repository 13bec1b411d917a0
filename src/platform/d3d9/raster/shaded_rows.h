// Pixel shaders on the projective path, batched.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/d3d9/raster/pixel_loop.h"
#include "platform/d3d9/shader_batch.h"

namespace platform::d3d9::raster {

// Pixel shaders on the projective path, as on the affine path: up to 8 batches of 8 pixels at a
// time take their inputs as the per-pixel interpreter does (PixelLoop::ShaderColor) and run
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
            !s.specular && !s.fog && blend != BlendKind::kGeneral && AlphaThreshold(s, &threshold_))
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
             const PixelLoop& pixelLoop) {
        auto* dstRow = reinterpret_cast<std::uint32_t*>(s_.target->Row(static_cast<UINT>(y))) + xl;
        float* const depthRow = depth_ ? depth_ + static_cast<std::size_t>(y) * depthWidth_ +
                                             static_cast<std::size_t>(xl)
                                       : nullptr;
        for (int c0 = 0; c0 < n; c0 += kChunk) {
            const int count = std::min(kChunk, n - c0);
            for (int l = 0; l < count; ++l) Load(l, ins_[l] = inputAt(c0 + l));
            std::uint64_t pass = Run(count);
            if (!rowFn_) {
                for (int l = 0; l < count; ++l)
                    if (pass >> l & 1) pixelLoop.Shade(xl + c0 + l, y, ins_[l], colors_[l]);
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

}  // namespace platform::d3d9::raster
