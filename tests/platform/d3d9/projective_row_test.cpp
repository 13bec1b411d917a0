// The vector row loops of the projective path (AVX2 and SSE2) against the per-pixel row loop:
// random perspective triangles with and without depth tests and writes, vertex fog, Gouraud
// colours, both filters, wrapping and clamping, stage 0 with the texture's alpha or without, stage
// 1 on a second texture, every blend kind of the row loops and alpha tests, drawn in sequence so
// that later triangles test the depth the earlier ones wrote. All three must leave the same pixels,
// and the triangles of one draw those they leave drawn one by one.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "d3d9_test_support.h"
#include "platform/d3d9/headless.h"
#include "platform/d3d9/raster/row_loops_avx2.h"

using namespace d3d9test;

namespace {

struct FogVertex {
    float x, y, z, rhw;
    DWORD diffuse, specular;  // the specular alpha is the fog factor
    float u, v, u1, v1;
};
constexpr DWORD kFogVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;

struct Draw {
    std::vector<FogVertex> vertices;  // a triangle list
    DWORD zFunc, blendSrc, blendDst, blendOp;
    bool depthTest, blend, zWrite, fog, alphaTest, linear, wrap;
    DWORD colorOp, colorArg2, alphaOp;
    DWORD alphaRef;
    // Stage 1 on the second texture and coordinate set.
    DWORD op1, arg1, arg2, alphaOp1, alphaArg1;
    bool linear1, wrap1;
};

struct Case {
    D3DFORMAT depth, target, texture;
    UINT width, height, texW, texH, tex1W, tex1H;
    DWORD fogColor, factor;
    std::vector<Draw> draws;
    // Stage 0's texture with its whole chain of levels, and how they are picked.
    bool mipmapped = false;
    DWORD mipFilter = D3DTEXF_NONE;
};

enum class Path { kGeneral, kAvx2, kSse2 };

Image Render(const Case& c, Path path) {
    platform::d3d9::SetFastPathsEnabled(path != Path::kGeneral);
    platform::d3d9::SetAvx2RowLoopsEnabled(path == Path::kAvx2);
    ComPtr<IDirect3DDevice9> device = MakeDevice(c.width, c.height, true, c.target, c.depth);
    IDirect3DDevice9* d = device.Get();
    auto texture = MakeTexture(
        d, c.texW, c.texH, c.texture, D3DPOOL_DEFAULT,
        [](UINT x, UINT y) {
            std::uint32_t h = (x * 2654435761u) ^ (y * 40503u + 0x9E37u);
            return (((x * 7 + y * 3) & 255) << 24) | (h & 0x00FFFFFF);
        },
        c.mipmapped ? D3DUSAGE_AUTOGENMIPMAP : 0);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, c.mipFilter);
    auto texture1 =
        MakeTexture(d, c.tex1W, c.tex1H, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                    [](UINT x, UINT y) { return ((x ^ y) * 0x01030507u) | 0x40000000u; });
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x80406080u, 1.0f, 0);
    d->BeginScene();
    d->SetFVF(kFogVertexFvf);
    d->SetTexture(0, texture.Get());
    d->SetTexture(1, texture1.Get());
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_FOGCOLOR, c.fogColor);
    d->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    d->SetRenderState(D3DRS_TEXTUREFACTOR, c.factor);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    for (const Draw& w : c.draws) {
        d->SetRenderState(D3DRS_ZENABLE, w.depthTest ? D3DZB_TRUE : D3DZB_FALSE);
        d->SetRenderState(D3DRS_ZFUNC, w.zFunc);
        d->SetRenderState(D3DRS_ZWRITEENABLE, w.zWrite);
        d->SetRenderState(D3DRS_FOGENABLE, w.fog);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, w.blend);
        d->SetRenderState(D3DRS_SRCBLEND, w.blendSrc);
        d->SetRenderState(D3DRS_DESTBLEND, w.blendDst);
        d->SetRenderState(D3DRS_BLENDOP, w.blendOp);
        d->SetRenderState(D3DRS_ALPHATESTENABLE, w.alphaTest);
        d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        d->SetRenderState(D3DRS_ALPHAREF, w.alphaRef);
        const DWORD filter = w.linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        d->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        const DWORD address = w.wrap ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP;
        d->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
        d->SetSamplerState(0, D3DSAMP_ADDRESSV, address);
        d->SetTextureStageState(0, D3DTSS_COLOROP, w.colorOp);
        d->SetTextureStageState(0, D3DTSS_COLORARG2, w.colorArg2);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, w.alphaOp);
        d->SetTextureStageState(1, D3DTSS_COLOROP, w.op1);
        d->SetTextureStageState(1, D3DTSS_COLORARG1, w.arg1);
        d->SetTextureStageState(1, D3DTSS_COLORARG2, w.arg2);
        d->SetTextureStageState(1, D3DTSS_ALPHAOP, w.alphaOp1);
        d->SetTextureStageState(1, D3DTSS_ALPHAARG1, w.alphaArg1);
        d->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_TEXTURE);
        d->SetSamplerState(1, D3DSAMP_MAGFILTER, w.linear1 ? D3DTEXF_LINEAR : D3DTEXF_POINT);
        d->SetSamplerState(1, D3DSAMP_MINFILTER, w.linear1 ? D3DTEXF_LINEAR : D3DTEXF_POINT);
        d->SetSamplerState(1, D3DSAMP_ADDRESSU, w.wrap1 ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP);
        d->SetSamplerState(1, D3DSAMP_ADDRESSV, w.wrap1 ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP);
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(w.vertices.size() / 3),
                           w.vertices.data(), sizeof(FogVertex));
    }
    d->EndScene();
    Image out = ReadBackBuffer(d);
    platform::d3d9::SetFastPathsEnabled(true);
    platform::d3d9::SetAvx2RowLoopsEnabled(true);
    return out;
}

Case RandomCase(Rng& rng) {
    const D3DFORMAT depths[] = {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8};
    // 24 wraps over a size that is no power of two, which the vector rows leave to the others.
    const UINT sizes[] = {16, 32, 64, 128, 24};
    const DWORD zFuncs[] = {D3DCMP_LESSEQUAL,    D3DCMP_LESSEQUAL, D3DCMP_LESS,
                            D3DCMP_EQUAL,        D3DCMP_GREATER,   D3DCMP_NOTEQUAL,
                            D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS,    D3DCMP_NEVER};
    // Blends of the row loops: normal, additive, subtractive, multiplicative (from either side),
    // and one general.
    const DWORD blends[][3] = {{D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
                               {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD},
                               {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT},
                               {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD},
                               {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD},
                               {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD}};
    const DWORD colors[] = {0xFFFFFFFF, 0x80FF8040, 0xFF102030, 0x00FFFFFF, 0xC0A0E0FF};
    const DWORD colorArg2s[] = {D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTA_CURRENT};
    Case c;
    c.depth = rng.Pick(depths);
    c.target = rng.Chance(70) ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8;
    c.texture = rng.Chance(70) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    c.width = static_cast<UINT>(rng.In(20, 90));
    c.height = static_cast<UINT>(rng.In(12, 60));
    c.texW = rng.Pick(sizes);
    c.texH = rng.Pick(sizes);
    c.tex1W = rng.Pick(sizes);
    c.tex1H = rng.Pick(sizes);
    c.fogColor = rng.Next();
    c.factor = rng.Next();
    const int draws = rng.In(2, 6);
    for (int i = 0; i < draws; ++i) {
        Draw w{};
        w.zFunc = rng.Pick(zFuncs);
        // Now and then no depth test: without fog too, such rows take the affine path's row loops.
        w.depthTest = rng.Chance(80);
        w.zWrite = rng.Chance(70);
        w.fog = rng.Chance(50);
        w.blend = rng.Chance(50);
        const auto& b = blends[rng.In(0, static_cast<int>(std::size(blends)) - 1)];
        w.blendSrc = b[0], w.blendDst = b[1], w.blendOp = b[2];
        w.alphaTest = rng.Chance(25);
        w.alphaRef = static_cast<DWORD>(rng.In(0, 255));
        w.linear = rng.Chance(70);
        w.wrap = rng.Chance(50);
        // The texture's colour times the second argument, alone, or the second argument alone
        // over the texture's alpha.
        const DWORD colorOps[] = {D3DTOP_MODULATE, D3DTOP_MODULATE, D3DTOP_MODULATE,
                                  D3DTOP_SELECTARG1, D3DTOP_SELECTARG2};
        w.colorOp = rng.Pick(colorOps);
        w.colorArg2 = rng.Pick(colorArg2s);
        // Alpha off or from the diffuse colour alone: the texture's colour taken as opaque.
        const DWORD alphaOps[] = {D3DTOP_MODULATE, D3DTOP_SELECTARG1, D3DTOP_DISABLE,
                                  D3DTOP_SELECTARG2};
        w.alphaOp = rng.Pick(alphaOps);
        // Stage 1: off half the time, else the operations of the vector rows in either argument
        // order, and now and then one they leave to the per-pixel path.
        const DWORD ops1[] = {
            D3DTOP_MODULATE,   D3DTOP_MODULATE2X, D3DTOP_MODULATE4X,       D3DTOP_ADD,
            D3DTOP_SELECTARG1, D3DTOP_SELECTARG2, D3DTOP_BLENDTEXTUREALPHA};
        w.op1 = rng.Chance(50) ? D3DTOP_DISABLE : rng.Pick(ops1);
        const bool swapped = rng.Chance(30);
        w.arg1 = swapped ? D3DTA_CURRENT : D3DTA_TEXTURE;
        w.arg2 = swapped ? D3DTA_TEXTURE : D3DTA_CURRENT;
        const DWORD alphaOps1[] = {D3DTOP_DISABLE, D3DTOP_DISABLE, D3DTOP_SELECTARG1,
                                   D3DTOP_MODULATE};
        w.alphaOp1 = rng.Pick(alphaOps1);
        w.alphaArg1 = rng.Chance(80) ? D3DTA_CURRENT : D3DTA_TEXTURE;
        w.linear1 = rng.Chance(70);
        w.wrap1 = rng.Chance(50);
        // Coordinates far outside the texture now and then, past the vector loop's range.
        const float reach = rng.Chance(10) ? 200000.0f : rng.Chance(50) ? 1.0f : 4.0f;
        const bool flat = rng.Chance(30);
        const DWORD flatColor = rng.Pick(colors);
        // Now and then a fog factor of 1 at every corner, which leaves every colour unfogged.
        const bool clearAir = rng.Chance(20);
        const int triangles = rng.In(1, 4);
        for (int t = 0; t < 3 * triangles; ++t) {
            FogVertex v{};
            v.x = static_cast<float>(rng.In(-200, static_cast<int>(c.width) * 10 + 200)) / 8.0f;
            v.y = static_cast<float>(rng.In(-200, static_cast<int>(c.height) * 10 + 200)) / 8.0f;
            v.z = static_cast<float>(rng.In(-50, 1100)) / 1000.0f;
            v.rhw = static_cast<float>(rng.In(1, 1000)) / 250.0f;
            v.diffuse = flat ? flatColor : rng.Next();
            v.specular = rng.Next() | (clearAir ? 0xFF000000u : 0u);
            v.u = static_cast<float>(rng.In(-1000, 1000)) / 1000.0f * reach;
            v.v = static_cast<float>(rng.In(-1000, 1000)) / 1000.0f * reach;
            v.u1 = static_cast<float>(rng.In(-3000, 3000)) / 1000.0f;
            v.v1 = static_cast<float>(rng.In(-3000, 3000)) / 1000.0f;
            w.vertices.push_back(v);
        }
        c.draws.push_back(std::move(w));
    }
    return c;
}

}  // namespace

TEST(ProjectiveRows, RandomTrianglesMatchTheGeneralPathOnEveryLoop) {
    Rng rng{0x9E3779B97F4A7C15ull};
    const auto before = platform::d3d9::GetDrawPathCounts();
    for (int n = 0; n < 400; ++n) {
        const Case c = RandomCase(rng);
        const Image general = Render(c, Path::kGeneral);
        ASSERT_EQ(general.pixels, Render(c, Path::kSse2).pixels) << "SSE2 loop, case " << n;
        if (platform::d3d9::HaveAvx2()) {
            ASSERT_EQ(general.pixels, Render(c, Path::kAvx2).pixels) << "AVX2 loop, case " << n;
        }
    }
    const auto after = platform::d3d9::GetDrawPathCounts();
    EXPECT_GT(after.fast - before.fast, 1000u);
}

// Triangles a few pixels across, as skinned models draw them: rows of one to a dozen pixels,
// whose pixels the AVX2 loop packs into groups of eight across rows (and draws one by one where a
// group holds a texture position out of its range). Random cases whose triangles shrink
// about their first corner, many to a draw, with corners off the pixel grid; the vector loops
// must leave the per-pixel row loop's pixels.
TEST(ProjectiveRows, SmallTrianglesMatchTheGeneralPath) {
    Rng rng{0xD1B54A32D192ED03ull};
    for (int n = 0; n < 150; ++n) {
        Case c = RandomCase(rng);
        for (Draw& w : c.draws) {
            std::vector<FogVertex> small;
            const int triangles = rng.In(10, 40);
            for (int t = 0; t < triangles; ++t) {
                FogVertex v[3];
                for (FogVertex& x : v) x = w.vertices[static_cast<std::size_t>(rng.In(0, 2))];
                v[0].x = static_cast<float>(rng.In(-16, static_cast<int>(c.width) * 8 + 16)) / 8.0f;
                v[0].y =
                    static_cast<float>(rng.In(-16, static_cast<int>(c.height) * 8 + 16)) / 8.0f;
                for (int k = 1; k < 3; ++k) {
                    v[k].x = v[0].x + static_cast<float>(rng.In(-48, 48)) / 8.0f;
                    v[k].y = v[0].y + static_cast<float>(rng.In(-48, 48)) / 8.0f;
                    v[k].z = v[0].z + static_cast<float>(rng.In(-20, 20)) / 1000.0f;
                }
                small.insert(small.end(), v, v + 3);
            }
            w.vertices = std::move(small);
        }
        const Image general = Render(c, Path::kGeneral);
        ASSERT_EQ(general.pixels, Render(c, Path::kSse2).pixels) << "SSE2 loop, case " << n;
        if (platform::d3d9::HaveAvx2()) {
            ASSERT_EQ(general.pixels, Render(c, Path::kAvx2).pixels) << "AVX2 loop, case " << n;
        }
    }
}

// The triangles of one draw share the draw's set-up, and each its own: every triangle must leave
// the pixels it leaves drawn alone. Random cases drawn whole and one triangle per draw call, on
// every loop, with mip-mapped textures (whose level each triangle's size picks) half the time,
// and triangles of one colour or one rhw among those whose colours and rhw vary. Draws without
// depth or fog and textures wrapped over 24 texels come more often than in the cases above: the
// rows of such triangles take the texel rows when their colour is one, the others else.
TEST(ProjectiveRows, TrianglesOfOneDrawMatchTheSameTrianglesDrawnOneByOne) {
    Rng rng{0x2545F4914F6CDD1Dull};
    const DWORD mipFilters[] = {D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_LINEAR};
    for (int n = 0; n < 200; ++n) {
        Case c = RandomCase(rng);
        c.mipmapped = rng.Chance(50);
        c.mipFilter = rng.Pick(mipFilters);
        if (rng.Chance(30)) c.texW = 24;
        for (Draw& w : c.draws) {
            if (rng.Chance(40)) w.depthTest = w.fog = false;
            for (std::size_t t = 0; t + 2 < w.vertices.size(); t += 3) {
                FogVertex* v = &w.vertices[t];
                if (rng.Chance(40)) v[1].diffuse = v[2].diffuse = v[0].diffuse;
                if (rng.Chance(30)) v[1].rhw = v[2].rhw = v[0].rhw;
            }
        }
        Case alone = c;
        alone.draws.clear();
        for (const Draw& w : c.draws) {
            for (std::size_t t = 0; t + 2 < w.vertices.size(); t += 3) {
                Draw one = w;
                one.vertices.assign(w.vertices.begin() + static_cast<std::ptrdiff_t>(t),
                                    w.vertices.begin() + static_cast<std::ptrdiff_t>(t + 3));
                alone.draws.push_back(std::move(one));
            }
        }
        for (const Path path : {Path::kGeneral, Path::kSse2, Path::kAvx2}) {
            if (path == Path::kAvx2 && !platform::d3d9::HaveAvx2()) continue;
            ASSERT_EQ(Render(c, path).pixels, Render(alone, path).pixels)
                << "path " << static_cast<int>(path) << ", case " << n;
        }
    }
}

// A picture turned about its vertical or horizontal axis in perspective, as the screen
// transitions draw it: large enough that groups of eight pixels cross texel rows, with texels
// picked from the picture's last row and column. Both filters' texels, blended and not.
TEST(ProjectiveRows, TurnedPicturesMatchTheGeneralPath) {
    for (const bool aroundY : {true, false}) {
        for (const double angle : {0.3, 0.785, 1.2}) {
            for (const bool wrap : {false, true}) {
                Case c{};
                c.depth = D3DFMT_D16;
                c.target = D3DFMT_X8R8G8B8;
                c.texture = D3DFMT_A8R8G8B8;
                c.width = 200;
                c.height = 120;
                c.texW = 256;
                c.texH = 128;
                c.tex1W = c.tex1H = 16;
                // The corners of a card of half size 1 x 0.6 turned by angle, 3 units from the
                // eye, projected to the target.
                auto corner = [&](double x, double y, float u, float v) {
                    const double s = std::sin(angle), co = std::cos(angle);
                    double px = x, py = y, pz = 0.0;
                    if (aroundY) {
                        px = x * co;
                        pz = x * s;
                    } else {
                        py = y * co;
                        pz = y * s;
                    }
                    const double w = 3.0 + pz, f = 3.2;
                    FogVertex vx{};
                    vx.x = static_cast<float>(c.width / 2.0 + px * f / w * c.width / 2.0);
                    vx.y = static_cast<float>(c.height / 2.0 - py * f / w * c.height / 2.0 / 0.6);
                    vx.z = 0.5f;
                    vx.rhw = static_cast<float>(1.0 / w);
                    vx.diffuse = 0xFFFFFFFF;
                    vx.u = u;
                    vx.v = v;
                    return vx;
                };
                const FogVertex tl = corner(-1, 0.6, 0, 0), tr = corner(1, 0.6, 1, 0);
                const FogVertex bl = corner(-1, -0.6, 0, 1), br = corner(1, -0.6, 1, 1);
                for (const bool linear : {true, false}) {
                    Draw w{};
                    w.vertices = {tl, tr, bl, tr, br, bl};
                    w.zFunc = D3DCMP_ALWAYS;
                    w.blend = !linear;
                    w.blendSrc = D3DBLEND_SRCALPHA;
                    w.blendDst = D3DBLEND_INVSRCALPHA;
                    w.blendOp = D3DBLENDOP_ADD;
                    w.linear = linear;
                    w.wrap = wrap;
                    w.colorOp = D3DTOP_SELECTARG1;
                    w.colorArg2 = D3DTA_DIFFUSE;
                    w.alphaOp = D3DTOP_SELECTARG1;
                    w.op1 = D3DTOP_DISABLE;
                    w.alphaOp1 = D3DTOP_DISABLE;
                    c.draws.push_back(w);
                }
                const Image general = Render(c, Path::kGeneral);
                SCOPED_TRACE(testing::Message() << "about " << (aroundY ? "y" : "x") << ", angle "
                                                << angle << (wrap ? ", wrapped" : ", clamped"));
                EXPECT_EQ(general.pixels, Render(c, Path::kSse2).pixels) << "SSE2 loop";
                if (platform::d3d9::HaveAvx2()) {
                    EXPECT_EQ(general.pixels, Render(c, Path::kAvx2).pixels) << "AVX2 loop";
                }
            }
        }
    }
}
