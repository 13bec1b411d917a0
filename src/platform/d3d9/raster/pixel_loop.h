// The projective path's pixels: the interpolated values of one pixel, texel reads of a level,
// the per-pixel row loop (depth test, stages or pixel shader, specular, fog, alpha test,
// blending), and the 3D row loop that gives the same pixels for the common forms.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "platform/d3d9/raster/setup.h"
#include "platform/d3d9/shader_interpreter.h"

namespace platform::d3d9::raster {

// Depth values are kept at the precision of the depth surface's format, as fractions of this.
inline std::uint32_t DepthMax(D3DFORMAT f) {
    return f == D3DFMT_D16 || f == D3DFMT_D16_LOCKABLE || f == D3DFMT_D15S1 ? 65535u : 16777215u;
}

inline std::uint32_t QuantiseDepth(double z, double max) {
    if (!(z > 0.0)) return 0;  // NaN too
    if (z >= 1.0) return static_cast<std::uint32_t>(max);
    return static_cast<std::uint32_t>(RoundHalfUp(z * max));
}

inline bool DepthPasses(DWORD func, std::uint32_t z, std::uint32_t stored) {
    switch (func) {
        case D3DCMP_NEVER:
            return false;
        case D3DCMP_LESS:
            return z < stored;
        case D3DCMP_EQUAL:
            return z == stored;
        case D3DCMP_LESSEQUAL:
            return z <= stored;
        case D3DCMP_GREATER:
            return z > stored;
        case D3DCMP_NOTEQUAL:
            return z != stored;
        case D3DCMP_GREATEREQUAL:
            return z >= stored;
        default:
            return true;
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
inline double RowAt(const Plane& p, double start, int k) {
    return start + p.a * k;
}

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
        if (!use_.linear)
            return Read(Fold(ufix >> 8, l.width, use_.addrU),
                        Fold(vfix >> 8, l.height, use_.addrV));
        std::int64_t u = ufix - 128, v = vfix - 128;
        std::int64_t x0 = u >> 8, y0 = v >> 8;
        int xa = Fold(x0, l.width, use_.addrU), xb = Fold(x0 + 1, l.width, use_.addrU);
        int ya = Fold(y0, l.height, use_.addrV), yb = Fold(y0 + 1, l.height, use_.addrV);
        const auto fx = static_cast<std::uint32_t>(u & 255),
                   fy = static_cast<std::uint32_t>(v & 255);
#if defined(__SSE2__)
        // BilinearTexel in 16-bit lanes: the two texel pairs down first, then across.
        const __m128i zero = _mm_setzero_si128();
        __m128i top =
            _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(Read(xa, ya))),
                                                 _mm_cvtsi32_si128(static_cast<int>(Read(xb, ya)))),
                              zero);
        __m128i bottom =
            _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(Read(xa, yb))),
                                                 _mm_cvtsi32_si128(static_cast<int>(Read(xb, yb)))),
                              zero);
        __m128i down = _mm_srli_epi16(
            _mm_add_epi16(
                _mm_add_epi16(_mm_mullo_epi16(top, _mm_set1_epi16(static_cast<short>(256 - fy))),
                              _mm_mullo_epi16(bottom, _mm_set1_epi16(static_cast<short>(fy)))),
                _mm_set1_epi16(128)),
            8);
        __m128i left = down, right = _mm_srli_si128(down, 8);
        __m128i across = _mm_srli_epi16(
            _mm_add_epi16(
                _mm_add_epi16(_mm_mullo_epi16(left, _mm_set1_epi16(static_cast<short>(256 - fx))),
                              _mm_mullo_epi16(right, _mm_set1_epi16(static_cast<short>(fx)))),
                _mm_set1_epi16(128)),
            8);
        return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(across, zero)));
#else
        return BilinearTexel(Read(xa, ya), Read(xb, ya), Read(xa, yb), Read(xb, yb), fx, fy);
#endif
    }

    // Whether the texels are read straight (32-bit, wrapped over a power of two or clamped).
    bool Direct() const {
        return direct_;
    }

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
inline std::uint32_t SampleUse(const SamplerUse& use, const RowTexels* texels, double u, double v) {
    if (!use.active) return 0xFF000000u;  // no texture: opaque black
    const Level& l0 = use.levels[use.level0];
    std::uint32_t c0 =
        texels[0].Sample(RoundHalfUp(u * l0.width * 256.0), RoundHalfUp(v * l0.height * 256.0));
    if (use.mipWeight == 0) return c0;
    const Level& l1 = use.levels[use.level1];
    std::uint32_t c1 =
        texels[1].Sample(RoundHalfUp(u * l1.width * 256.0), RoundHalfUp(v * l1.height * 256.0));
    std::uint32_t out = 0, w = use.mipWeight;
    for (int sh = 0; sh < 32; sh += 8)
        out |= ((((c0 >> sh) & 255) * (256 - w) + ((c1 >> sh) & 255) * w + 128) >> 8) << sh;
    return out;
}

// Depth test, texture reads, stages (or the pixel shader), specular, fog, alpha test, blending
// and the writes of one pixel.
class PixelLoop {
public:
    PixelLoop(const DrawSetup& s, const TriangleContext& tc)
        : s_(s),
          tc_(tc),
          blend_(ClassifyBlend(s)),
          texels_{{RowTexels(tc.samplers[0], tc.samplers[0].level0),
                   RowTexels(tc.samplers[0], tc.samplers[0].level1)},
                  {RowTexels(tc.samplers[1], tc.samplers[1].level0),
                   RowTexels(tc.samplers[1], tc.samplers[1].level1)}},
          target32_(s.target->format() == D3DFMT_A8R8G8B8 ||
                    s.target->format() == D3DFMT_X8R8G8B8) {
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
        std::uint8_t* p =
            t->Row(static_cast<UINT>(y)) + static_cast<std::size_t>(x) * t->bytesPerPixel();
        std::uint32_t dst;
        if (target32_) {
            std::memcpy(&dst, p, 4);  // 32-bit targets: the pixel as it is (X8 alpha unused)
            if (t->format() == D3DFMT_X8R8G8B8) dst |= 0xFF000000u;
        } else {
            dst = DecodePixel(t->format(), p);
        }
        std::uint32_t out = BlendPixel(s, blend_, color, dst);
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

inline std::uint32_t ClampChannel(double v) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(RoundHalfUp(v), 0, 255));
}

// One row of the projective path for draws of the texture-times-colour (or solid) form on a
// 32-bit target: depth test, stage 0, fog, alpha test and blending in one loop, giving the same
// pixels as PixelLoop::Shade.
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

using Row3DFn = void (*)(const Row3D&, int, int, std::uint32_t*);
// The row loop of the draw's blend (null for the general blend).
Row3DFn PickRow3D(BlendKind b);

}  // namespace platform::d3d9::raster
