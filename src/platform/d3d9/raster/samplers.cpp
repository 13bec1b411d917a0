// The samplers as a triangle reads them: the levels, filter and mip weight chosen from the
// coordinates' planes on the screen, and the texture reads of pixel shaders.
#include <algorithm>
#include <cmath>

#include "platform/d3d9/raster/setup.h"

namespace platform::d3d9::raster {

// Dividing by 255 makes entry 0 exactly 0.0 and entry 255 exactly 1.0, so the ends of the channel
// range reach a shader unrounded.
const std::array<float, 256> kUnitChannel = [] {
    std::array<float, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) t[i] = static_cast<float>(i) / 255.0f;
    return t;
}();

std::uint32_t ShaderTexel(const SamplerUse& use, float u, float v) {
    const Level& l = use.levels[use.level0];
    // Positions become texels times 256: u = 0.5 on a 64-texel level gives 8192, which is texel 32
    // with fraction 0.
    std::int64_t uf = std::llround(static_cast<double>(u) * l.width * 256.0);
    std::int64_t vf = std::llround(static_cast<double>(v) * l.height * 256.0);
    if (l.format == D3DFMT_A8R8G8B8 || l.format == D3DFMT_X8R8G8B8) {
        std::uint32_t orMask = l.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
        if (use.linear) {
            // Texel centres lie half a texel in, hence the 128: 8192 becomes 8064, so x0 is 31
            // with fraction 128, an even mix of texels 31 and 32.
            std::int64_t uu = uf - 128, vv = vf - 128;
            std::int64_t x0 = uu >> 8, y0 = vv >> 8;
            // All four texels must lie inside the level. Left of the first centre x0 is -1, and
            // such edge positions fall through to SampleAt, which is given the addressing modes.
            if (x0 >= 0 && x0 + 1 < l.width && y0 >= 0 && y0 + 1 < l.height) {
                const std::uint8_t* p0 = l.bits + y0 * l.pitch + x0 * 4;
                const std::uint8_t* p1 = p0 + l.pitch;
                return BilinearTexel(ReadLE32(p0) | orMask, ReadLE32(p0 + 4) | orMask,
                                     ReadLE32(p1) | orMask, ReadLE32(p1 + 4) | orMask,
                                     static_cast<std::uint32_t>(uu & 255),
                                     static_cast<std::uint32_t>(vv & 255));
            }
        } else {
            // Point sampling takes the texel containing the position, so there is no half-texel
            // shift: 8191 gives texel 31 and 8192 gives texel 32.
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
    // The index is tested first, so samplers[si] is not read past its eight entries.
    if (si >= 8 || !tc->samplers[si].active) {  // no texture: opaque black
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < kShaderBatchLanes; ++i) out[c][i] = c == 3 ? 1.0f : 0.0f;
        return;
    }
    const SamplerUse& use = tc->samplers[si];
    const Level& l = use.levels[use.level0];
    if (l.format == D3DFMT_A8R8G8B8 || l.format == D3DFMT_X8R8G8B8) {
        ShaderTexture32 t{
            l.bits,    l.pitch, l.width, l.height, l.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u,
            use.linear};
        // A false return sends the whole batch through the scalar loop below, which writes the
        // first `lanes` entries of all four channels itself.
        if (SampleTexture32Batch(t, u, v, lanes, out)) return;
    }
    for (int i = 0; i < lanes; ++i) {
        std::uint32_t texel = ShaderTexel(use, u[i], v[i]);
        // The output order is red, green, blue, alpha, while a texel holds blue in its lowest
        // byte, hence channels 2, 1, 0, 3.
        out[0][i] = kUnitChannel[Ch(texel, 2)];
        out[1][i] = kUnitChannel[Ch(texel, 1)];
        out[2][i] = kUnitChannel[Ch(texel, 0)];
        out[3][i] = kUnitChannel[Ch(texel, 3)];
    }
    for (int i = lanes; i < kShaderBatchLanes; ++i)
        for (int c = 0; c < 4; ++c) out[c][i] = 0.0f;
}

namespace {

bool LinearFilter(DWORD f) {
    return f == D3DTEXF_LINEAR || f == D3DTEXF_ANISOTROPIC;
}

// Whether the sampler's level and filter are the same for every triangle: no texture, or one
// level read the same way magnified or minified (the level of detail chooses nothing).
bool SamplerIgnoresTriangle(const SamplerSetup& sm) {
    if (!sm.texture) return true;
    // The cap of 16 matches the size of SamplerUse::levels, which PrepareSampler fills.
    return std::min<UINT>(sm.texture->sampleLevelCount(), 16u) == 1 &&
           LinearFilter(sm.magFilter) == LinearFilter(sm.minFilter);
}

}  // namespace

// This must pick the same samplers as PrepareSamplers, by shader mask or by stage; otherwise a use
// kept from one triangle could be wrong for the next.
bool SamplersIgnoreTriangle(const DrawSetup& s) {
    if (s.shader) {
        for (UINT i = 0; i < 8; ++i)
            if ((s.shader->samplerMask & (1u << i)) && !SamplerIgnoresTriangle(s.samplers[i]))
                return false;
        return true;
    }
    for (int i = 0; i < 2; ++i) {
        const bool used =
            StageUsesTexture(s.stages[i]) && (i == 0 || s.stages[0].colorOp != D3DTOP_DISABLE);
        if (used && !SamplerIgnoresTriangle(s.samplers[i])) return false;
    }
    return true;
}

void PrepareSampler(const DrawSetup& s, UINT index, int texSet, const Plane& pu, const Plane& pv,
                    SamplerUse* use) {
    const SamplerSetup& sm = s.samplers[index];
    // When there is no texture, the other fields keep their earlier values, so readers must check
    // `active` first.
    use->active = sm.texture != nullptr;
    use->mipWeight = 0;  // the use may be the previous triangle's
    if (!use->active) return;
    Texture* t = sm.texture;
    UINT count = std::min<UINT>(t->sampleLevelCount(), static_cast<UINT>(use->levels.size()));
    for (UINT i = 0; i < count; ++i) {
        Surface* l = t->sampleLevel(i);
        use->levels[i] = {l->bits(),
                          l->pitch(),
                          static_cast<int>(l->width()),
                          static_cast<int>(l->height()),
                          l->format(),
                          l->bytesPerPixel()};
    }
    use->addrU = sm.addressU;
    use->addrV = sm.addressV;
    use->texSet = texSet;
    auto isLinear = LinearFilter;
    if (SamplerIgnoresTriangle(sm)) {
        // One level read the same way magnified or minified: the level of detail chooses nothing.
        use->linear = isLinear(sm.magFilter);
        use->level0 = use->level1 = 0;
        return;
    }
    double w = use->levels[0].width, h = use->levels[0].height;
    // The planes' slopes times the level's size give texels crossed per pixel, to the right and
    // downwards. A 256-texel width spread over 64 pixels has slope 1/64, so 4 texels a pixel and a
    // level of detail of 2.
    double dx = std::hypot(pu.a * w, pv.a * h), dy = std::hypot(pu.b * w, pv.b * h);
    double rho = std::max(dx, dy);
    // Constant coordinates give rho 0, whose logarithm is not finite; -100 makes them count as
    // strongly magnified.
    double lod = (rho > 0 ? std::log2(rho) : -100.0) + sm.lodBias;
    int maxLevel = static_cast<int>(count) - 1;
    // maxMipLevel is the most detailed level allowed, so it is the lower bound of the clamps
    // below.
    int minLevel = std::min<int>(static_cast<int>(sm.maxMipLevel), maxLevel);
    if (lod <= 0.0) {
        use->linear = isLinear(sm.magFilter);
        use->level0 = use->level1 = minLevel;
    } else {
        use->linear = isLinear(sm.minFilter);
        if (sm.mipFilter == D3DTEXF_NONE || count == 1) {
            use->level0 = use->level1 = minLevel;
        } else if (sm.mipFilter == D3DTEXF_POINT) {
            // Rounds to the nearest level: 1.4 reads level 1, 1.5 reads level 2.
            int l = static_cast<int>(std::floor(lod + 0.5));
            use->level0 = use->level1 = std::clamp(l, minLevel, maxLevel);
        } else {
            int l = static_cast<int>(std::floor(lod));
            // For 2.25, l is 2 and the weight 64, so level 3 counts for 64/256. A fraction just
            // under 1 can round up to the full 256.
            auto weight = static_cast<std::uint32_t>(std::lround((lod - l) * 256.0));
            use->level0 = std::clamp(l, minLevel, maxLevel);
            use->level1 = std::clamp(l + 1, minLevel, maxLevel);
            // Past either end of the chain both levels clamp to the same one, and weight 0 then
            // marks that there is nothing to blend.
            use->mipWeight = use->level0 == use->level1 ? 0 : std::min(weight, 256u);
        }
    }
}

void PrepareSamplers(const DrawSetup& s, const Plane (&lod)[2][2], TriangleContext* tc) {
    static const Plane kZero;
    auto planes = [&](UINT set, const Plane** pu, const Plane** pv) {
        // `lod` holds two sets only, so a higher set, or one the vertices lack, gets kZero
        // instead.
        bool have = set < 2 && set < s.texCoordSets;
        *pu = have ? &lod[set][0] : &kZero;
        *pv = have ? &lod[set][1] : &kZero;
    };
    // Only the pointer is kept, so the setup must outlive the context.
    tc->s = &s;
    if (s.shader) {
        for (UINT i = 0; i < 8; ++i) {
            if (!(s.shader->samplerMask & (1u << i))) continue;
            const Plane *pu, *pv;
            planes(i, &pu, &pv);
            // Sampler i takes its level from coordinate set i, whatever coordinates the shader
            // later reads with.
            PrepareSampler(s, i, static_cast<int>(i), *pu, *pv, &tc->samplers[i]);
        }
        tc->stageUsesTexture[0] = tc->stageUsesTexture[1] = false;
        return;
    }
    for (int i = 0; i < 2; ++i) {
        // Stage 1 counts only while stage 0 is enabled. The flag is written before the skip, so a
        // reused context holds no stale value.
        tc->stageUsesTexture[i] =
            StageUsesTexture(s.stages[i]) && (i == 0 || s.stages[0].colorOp != D3DTOP_DISABLE);
        if (!tc->stageUsesTexture[i]) continue;
        const Plane *pu, *pv;
        planes(s.stages[i].texCoordIndex, &pu, &pv);
        PrepareSampler(s, static_cast<UINT>(i), static_cast<int>(s.stages[i].texCoordIndex), *pu,
                       *pv, &tc->samplers[i]);
    }
}

}  // namespace platform::d3d9::raster
