// The premise of drawing in bands: a draw whose clip is narrowed to some rows writes exactly the
// pixels the whole draw writes on those rows. Each draw here is made once whole and once row by
// row (every row its own band, so every row is a first row, inside every triangle: the edges,
// the anchored row steps and the depth start there), and the two pictures must be the same.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "d3d9_test_support.h"
#include "platform/d3d9/headless.h"
#include "platform/d3d9/raster/rasterizer.h"

using namespace d3d9test;
using platform::d3d9::DrawSetup;
using platform::d3d9::Rasterizer;
using platform::d3d9::RasterVertex;
using platform::d3d9::Surface;

namespace {

constexpr UINT kBandWidth = 75, kBandHeight = 61;

enum class BandKind { kTriangles, kRects, kLines };

struct BandCase {
    const char* name;
    BandKind kind;
    bool sameRhw;
    std::function<void(DrawSetup*)> set;
};

struct BandTarget {
    platform::ComPtr<Surface> colour, depth;
};

BandTarget MakeBandTarget(const platform::d3d9::SharedPtr& shared) {
    BandTarget t;
    t.colour = platform::ComPtr<Surface>(
        new Surface(shared, kBandWidth, kBandHeight, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                    D3DUSAGE_RENDERTARGET, true, nullptr, 0, false));
    t.depth = platform::ComPtr<Surface>(new Surface(shared, kBandWidth, kBandHeight, D3DFMT_D24S8,
                                                    D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, false,
                                                    nullptr, 0, false));
    for (UINT y = 0; y < kBandHeight; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(t.colour->Row(y));
        for (UINT x = 0; x < kBandWidth; ++x) row[x] = Mix(99, x, y);
    }
    return t;
}

float BandUnit(Rng& rng) {
    return static_cast<float>(rng.Next() % 100000) / 100000.0f;
}

std::vector<RasterVertex> BandVertices(const BandCase& c, std::uint64_t seed) {
    Rng rng{seed};
    std::vector<RasterVertex> v;
    for (int i = 0; i < 36; ++i) {
        RasterVertex r{};
        r.x = BandUnit(rng) * (kBandWidth + 30) - 15;
        r.y = BandUnit(rng) * (kBandHeight + 30) - 15;
        r.z = BandUnit(rng);
        r.rhw = c.sameRhw ? 1.0f : 0.2f + BandUnit(rng);
        r.diffuse = 0x50000000u | (Mix(seed, i, 0) & 0xAFFFFFFFu);
        r.tex[0][0] = BandUnit(rng) * 3 - 1;
        r.tex[0][1] = BandUnit(rng) * 3 - 1;
        r.tex[1][0] = BandUnit(rng) * 2;
        r.tex[1][1] = BandUnit(rng) * 2;
        r.specular = Mix(seed, i, 2);
        r.fog = BandUnit(rng);
        v.push_back(r);
    }
    if (c.kind == BandKind::kRects) {
        // Axis-aligned rectangles (a, b, c, d with a and d opposite), scaled from the texture.
        for (std::size_t i = 0; i + 3 < v.size(); i += 4) {
            const float l = std::floor(v[i].x) - 0.5f, t = std::floor(v[i].y) - 0.5f;
            const float r = l + 5 + std::floor(BandUnit(rng) * 40),
                        b = t + 5 + std::floor(BandUnit(rng) * 30);
            v[i].x = l, v[i].y = t;
            v[i + 1] = v[i], v[i + 1].x = r;
            v[i + 2] = v[i], v[i + 2].y = b;
            v[i + 3] = v[i], v[i + 3].x = r, v[i + 3].y = b;
            v[i + 1].tex[0][0] = v[i].tex[0][0] + 0.7f;
            v[i + 2].tex[0][1] = v[i].tex[0][1] + 0.4f;
            v[i + 3].tex[0][0] = v[i + 1].tex[0][0], v[i + 3].tex[0][1] = v[i + 2].tex[0][1];
        }
    }
    return v;
}

void DrawBandCase(const DrawSetup& s, const BandCase& c, const std::vector<RasterVertex>& v) {
    Rasterizer raster(s);
    switch (c.kind) {
        case BandKind::kTriangles:
            for (std::size_t i = 0; i + 2 < v.size(); i += 3)
                raster.DrawTriangle(v[i], v[i + 1], v[i + 2]);
            break;
        case BandKind::kRects:
            for (std::size_t i = 0; i + 3 < v.size(); i += 4)
                raster.DrawQuad(v[i], v[i + 1], v[i + 2], v[i + 3]);
            break;
        case BandKind::kLines:
            for (std::size_t i = 0; i + 1 < v.size(); ++i) raster.DrawLine(v[i], v[i + 1]);
            break;
    }
}

}  // namespace

TEST(RasterBands, EveryRowDrawnAloneGivesTheRowOfTheWholeDraw) {
    const auto modulate = [](DrawSetup* s) {
        s->stages[0] = {D3DTOP_MODULATE,
                        D3DTA_TEXTURE,
                        D3DTA_DIFFUSE,
                        D3DTOP_MODULATE,
                        D3DTA_TEXTURE,
                        D3DTA_DIFFUSE,
                        0};
    };
    const auto blend = [](DrawSetup* s) {
        s->blend = true;
        s->srcBlend = D3DBLEND_SRCALPHA;
        s->dstBlend = D3DBLEND_INVSRCALPHA;
    };
    const BandCase cases[] = {
        {"textured, one colour per triangle", BandKind::kTriangles, true,
         [&](DrawSetup* s) {
             modulate(s);
             s->shadeMode = D3DSHADE_FLAT;
         }},
        {"textured, varying colours, blended", BandKind::kTriangles, true,
         [&](DrawSetup* s) {
             modulate(s);
             blend(s);
         }},
        {"point-sampled, alpha-tested", BandKind::kTriangles, true,
         [&](DrawSetup* s) {
             modulate(s);
             s->samplers[0].magFilter = s->samplers[0].minFilter = D3DTEXF_POINT;
             s->alphaTest = true;
             s->alphaFunc = D3DCMP_GREATEREQUAL;
             s->alphaRef = 0x70;
         }},
        {"untextured, varying colours", BandKind::kTriangles, true,
         [&](DrawSetup* s) { blend(s); }},
        {"second texture on stage 1", BandKind::kTriangles, true,
         [&](DrawSetup* s) {
             modulate(s);
             s->stages[1] = {D3DTOP_MODULATE2X,
                             D3DTA_TEXTURE,
                             D3DTA_CURRENT,
                             D3DTOP_DISABLE,
                             D3DTA_TEXTURE,
                             D3DTA_CURRENT,
                             1};
             s->samplers[1] = s->samplers[0];
         }},
        {"rectangles, scaled", BandKind::kRects, true, [&](DrawSetup* s) { modulate(s); }},
        {"perspective", BandKind::kTriangles, false,
         [&](DrawSetup* s) {
             modulate(s);
             blend(s);
         }},
        {"depth, fog and specular", BandKind::kTriangles, false,
         [&](DrawSetup* s) {
             modulate(s);
             s->depthWrite = true;
             s->fog = true;
             s->fogColor = 0xFF405060;
             s->specular = true;
         }},
        {"wireframe with depth", BandKind::kTriangles, false,
         [&](DrawSetup* s) {
             modulate(s);
             s->wireframe = true;
             s->depthWrite = true;
         }},
        {"lines", BandKind::kLines, false,
         [&](DrawSetup* s) {
             modulate(s);
             blend(s);
         }},
        {"lines of one colour", BandKind::kLines, true,
         [&](DrawSetup* s) { s->shadeMode = D3DSHADE_FLAT; }},
    };
    auto shared = std::make_shared<platform::d3d9::DeviceShared>();
    platform::ComPtr<platform::d3d9::Texture> tex(
        new platform::d3d9::Texture(shared, 64, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED));
    for (UINT y = 0; y < 32; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(tex->level(0)->Row(y));
        for (UINT x = 0; x < 64; ++x) row[x] = Mix(5, x, y);
    }
    for (bool fast : {true, false}) {
        platform::d3d9::SetFastPathsEnabled(fast);
        for (const BandCase& c : cases) {
            BandTarget whole = MakeBandTarget(shared), rows = MakeBandTarget(shared);
            DrawSetup s;
            s.clip = {3, 0, static_cast<LONG>(kBandWidth) - 2, static_cast<LONG>(kBandHeight)};
            s.stages[0] = {D3DTOP_SELECTARG1,
                           D3DTA_DIFFUSE,
                           D3DTA_CURRENT,
                           D3DTOP_SELECTARG1,
                           D3DTA_DIFFUSE,
                           D3DTA_CURRENT,
                           0};
            s.stages[1] = {D3DTOP_DISABLE,
                           D3DTA_TEXTURE,
                           D3DTA_CURRENT,
                           D3DTOP_DISABLE,
                           D3DTA_TEXTURE,
                           D3DTA_CURRENT,
                           1};
            s.samplers[0].texture = tex.Get();
            s.samplers[0].magFilter = s.samplers[0].minFilter = D3DTEXF_LINEAR;
            s.texCoordSets = 2;
            c.set(&s);
            const bool depth = s.depthWrite || s.fog;
            const std::vector<RasterVertex> v = BandVertices(c, 1234);
            s.target = whole.colour.Get();
            s.depth = depth ? whole.depth.Get() : nullptr;
            DrawBandCase(s, c, v);
            s.target = rows.colour.Get();
            s.depth = depth ? rows.depth.Get() : nullptr;
            for (LONG y = 0; y < static_cast<LONG>(kBandHeight); ++y) {
                s.clip.top = y;
                s.clip.bottom = y + 1;
                DrawBandCase(s, c, v);
            }
            int differ = 0, drawn = 0;
            for (UINT y = 0; y < kBandHeight; ++y)
                for (UINT x = 0; x < kBandWidth; ++x)
                    drawn += reinterpret_cast<const std::uint32_t*>(whole.colour->Row(y))[x] !=
                             Mix(99, x, y);
            EXPECT_GT(drawn, static_cast<int>(kBandWidth * kBandHeight / 10)) << c.name;
            for (UINT y = 0; y < kBandHeight; ++y)
                for (UINT x = 0; x < kBandWidth; ++x) {
                    const auto a = reinterpret_cast<const std::uint32_t*>(whole.colour->Row(y))[x];
                    const auto b = reinterpret_cast<const std::uint32_t*>(rows.colour->Row(y))[x];
                    if (a != b && differ++ == 0)
                        ADD_FAILURE()
                            << c.name << (fast ? "" : ", general path") << ": (" << x << ", " << y
                            << ") " << std::hex << a << " drawn whole, " << b << " row by row";
                }
            EXPECT_EQ(differ, 0) << c.name;
        }
    }
    platform::d3d9::SetFastPathsEnabled(true);
}
