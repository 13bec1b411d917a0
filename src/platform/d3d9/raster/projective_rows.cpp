// The row loops of the projective path: the 3D row loop of the texture-times-colour and solid
// forms, and the instruction set's vector rows.
#include "platform/d3d9/raster/pixel_loop.h"
#include "platform/d3d9/raster/row_loops_avx2.h"

namespace platform::d3d9::raster {
namespace {

// Shades pixels from up to but not including to. k counts from the row's first pixel, as do the
// start values, dst and r.depth, so DrawRow3D can hand over just the groups its vector loop left.
template <BlendKind B>
void ShadeRow3D(const Row3D& r, int from, int to, std::uint32_t* dst) {
    const DrawSetup& s = *r.s;
    for (int k = from; k < to; ++k) {
        // The planes hold attributes times rhw, so each is multiplied by 1 / rhw: with rhw 0.5 and
        // a u plane at 0.25, inv is 2 and u is 0.5. Depth is linear on the screen and does without
        // it.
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
            // su and sv are the level's size times 256: u = 0.5 on a width of 64 gives 8192, which
            // is texel 32 in 256ths.
            const std::uint32_t texel =
                r.texels->Sample(RoundHalfUp(u * r.su), RoundHalfUp(v * r.sv));
            auto value = [&](unsigned source) {
                return SourceValue(source, diffuse, s.textureFactor);
            };
            const std::uint32_t m =
                (value(r.colorSource) & 0x00FFFFFF) | (value(r.alphaSource) & 0xFF000000);
            const std::uint32_t opaque = texel | r.texelOr;
            color = m == 0xFFFFFFFFu ? opaque : Modulate(opaque, m);
            if (r.stageOne) {
                const double u1 = r.haveSet1 ? RowAt(*r.pu1, r.u10, k) * inv : 0.0;
                const double v1 = r.haveSet1 ? RowAt(*r.pv1, r.v10, k) * inv : 0.0;
                // The stages take the texel without texelOr, and their result replaces the
                // modulated colour.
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
            // Fog leaves alpha alone, so the threshold below tests the alpha from before it.
            std::uint32_t out = color & 0xFF000000u;
            for (int c = 0; c < 3; ++c)
                out |= Lerp255(Ch(color, c), Ch(s.fogColor, c), w) << (8 * c);
            color = out;
        }
        // Comes before both writes: a rejected pixel keeps its old colour and depth. A threshold
        // of 0 rejects nothing.
        if ((color >> 24) < r.threshold) continue;
        dst[k] = BlendFast<B>(color, dst[k] | r.dstOr) | r.dstOr;
        if (r.depth && s.depthWrite) r.depth[k] = static_cast<float>(zq / r.depthMax);
    }
}

}  // namespace

Row3DFn PickRow3D(BlendKind b) {
    switch (b) {
        case BlendKind::kNone:
            return ShadeRow3D<BlendKind::kNone>;
        case BlendKind::kNormal:
            return ShadeRow3D<BlendKind::kNormal>;
        case BlendKind::kAdd:
            return ShadeRow3D<BlendKind::kAdd>;
        case BlendKind::kSub:
            return ShadeRow3D<BlendKind::kSub>;
        case BlendKind::kMulti:
            return ShadeRow3D<BlendKind::kMulti>;
        // kGeneral ends here; without vector rows, ChooseLoop's null row3D_ then sends the rows to
        // DrawPixelRow.
        default:
            return nullptr;
    }
}

#if defined(__SSE2__)
bool HaveVectorRows() {
    return true;
}
#else
bool HaveVectorRows() {
    return HaveAvx2();
}
#endif

// Returns the index where the loop stopped; below n, the group there is left to the 3D row loop.
int ShadeVectorRow(const ProjectiveRow& r, int from, int n, std::uint32_t* dst) {
    return HaveAvx2() ? ShadeProjectiveRowAvx2(r, from, n, dst)
                      : ShadeProjectiveRowSse2(r, from, n, dst);
}

bool ReadsStraight(const SamplerUse& use) {
    return RowTexels(use).Direct();
}

}  // namespace platform::d3d9::raster
