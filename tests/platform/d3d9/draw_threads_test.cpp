// Draws split over the device's drawing threads: each band of rows draws the whole draw with the
// clip narrowed to its rows, so the pictures (and the depth a later draw tests against, and the
// counts of the drawing paths) are those of one thread, whatever the number of threads and
// wherever the bands start inside a triangle. Also the pool's life and the size threshold.
#include <gtest/gtest.h>

#include <dirent.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "d3d9_test_support.h"
#include "draw_threads_setting.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/d3d9/draw_threads.h"
#include "platform/d3d9/headless.h"
#include "shader_asm/shader_assembler.h"

using namespace d3d9test;

namespace {

// Every draw split (0), or the default threshold (-1), while it lives.
class SplitAreaSetting {
public:
    explicit SplitAreaSetting(std::int64_t pixels) { platform::d3d9::SetDrawSplitArea(pixels); }
    ~SplitAreaSetting() { platform::d3d9::SetDrawSplitArea(0); }
};

struct SplitDrawn {
    Image picture;
    platform::d3d9::DrawPathCounts paths;
};

struct SplitScene {
    const char* name;
    UINT width, height;
    bool depth;
    std::function<void(IDirect3DDevice9*)> draw;
};

// The scene on a new device drawing with `threads` threads, every draw split.
SplitDrawn DrawOnThreads(int threads, const SplitScene& scene) {
    DrawThreadsSetting setting(threads);
    auto device = MakeDevice(scene.width, scene.height, scene.depth, D3DFMT_A8R8G8B8, D3DFMT_D24S8);
    EXPECT_TRUE(device) << scene.name;
    if (!device) return {};
    const auto before = platform::d3d9::GetDrawPathCounts();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | (scene.depth ? D3DCLEAR_ZBUFFER : 0), 0xFF102030,
                  1.0f, 0);
    device->BeginScene();
    scene.draw(device.Get());
    device->EndScene();
    const auto after = platform::d3d9::GetDrawPathCounts();
    return {ReadBackBuffer(device.Get()),
            {after.fast - before.fast, after.general - before.general}};
}

std::uint32_t SplitTexel(UINT x, UINT y) {
    return 0x60000000u + (Mix(7, x, y) & 0x9FFFFFFFu);
}

float SplitUnit(Rng& rng) {
    return static_cast<float>(rng.Next() % 100000) / 100000.0f;
}

// Turned, scaled and distorted triangles of one rhw: textured (point and bilinear, wrap and
// clamp) times flat or varying colours, untextured, blended and alpha-tested.
void SplitTurnedTriangles(IDirect3DDevice9* d, UINT w, UINT h, std::uint64_t seed) {
    auto tex = MakeTexture(d, 64, 32, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, SplitTexel);
    SetTexturedModulate(d);
    d->SetFVF(kTVertexFvf);
    Rng rng{seed};
    for (int i = 0; i < 40; ++i) {
        d->SetTexture(0, rng.Chance(80) ? tex.Get() : nullptr);
        const DWORD filter = rng.Chance(50) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        d->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        const DWORD address = rng.Chance(50) ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP;
        d->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
        d->SetSamplerState(0, D3DSAMP_ADDRESSV, address);
        SetBlend(d, rng.Chance(50), D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
        d->SetRenderState(D3DRS_ALPHATESTENABLE, rng.Chance(25));
        d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        d->SetRenderState(D3DRS_ALPHAREF, rng.Next() % 256);
        const bool flat = rng.Chance(50);
        TVertex v[3];
        for (TVertex& p : v) {
            p = {SplitUnit(rng) * (w + 40.0f) - 20.0f,
                 SplitUnit(rng) * (h + 40.0f) - 20.0f,
                 0.5f,
                 1.0f,
                 flat ? 0xC0FFFFFFu : 0x40000000u | (Mix(seed, i, 1) & 0xBFFFFFFFu),
                 SplitUnit(rng) * 3 - 1,
                 SplitUnit(rng) * 3 - 1};
            if (flat) p.color = v[0].color;
        }
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TVertex));
    }
    d->SetTexture(0, nullptr);
}

// A background over the clear, then sprites as rectangles: a list of pairs, strips, and quads
// that do not share their diagonal.
void SplitSprites(IDirect3DDevice9* d, UINT w, UINT h, std::uint64_t seed) {
    auto tex = MakeTexture(d, 32, 32, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, SplitTexel);
    SetTexturedModulate(d);
    d->SetTexture(0, tex.Get());
    SetBlend(d, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
    TVertex q[4];
    Quad(q, 0, 0, static_cast<float>(w), static_cast<float>(h), 0, 0, 2, 3, 0xC0FFFFFF);
    DrawQuad(d, q);
    Rng rng{seed};
    std::vector<TVertex> list;
    for (int i = 0; i < 12; ++i) {
        const float x = SplitUnit(rng) * w - 10, y = SplitUnit(rng) * h - 10;
        const float sw = 8 + SplitUnit(rng) * w / 2, sh = 8 + SplitUnit(rng) * h / 2;
        Quad(q, std::floor(x) + (i % 3 == 0 ? 0.25f : 0.0f), std::floor(y), std::floor(sw),
             std::floor(sh), 0, 0, 1 + (i % 2), 1, 0xFFFFFFFF - (static_cast<DWORD>(i) << 26));
        if (i % 4 == 3) {
            DrawQuad(d, q);
        } else {
            for (int k : {1, 3, 0, 0, 3, 2}) list.push_back(q[k]);
        }
    }
    d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(list.size() / 3), list.data(),
                       sizeof(TVertex));
    d->SetTexture(0, nullptr);
}

// A room in perspective: depth-tested, fogged, a second texture on stage 1, then glass blended
// over it without depth writes, and a box that the depth of the room hides in part.
void SplitRoom(IDirect3DDevice9* d, UINT w, UINT h, DWORD fill) {
    struct V {
        float x, y, z;
        DWORD color;
        float u0, v0, u1, v1;
    };
    auto wall = MakeTexture(d, 64, 64, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, SplitTexel);
    auto detail = MakeTexture(d, 16, 16, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                              [](UINT x, UINT y) { return Mix(3, x, y); });
    D3DXMATRIX world, view, projection;
    D3DXMatrixIdentity(&world);
    D3DXVECTOR3 eye(0.3f, 1.2f, -3.0f), at(0, 1.0f, 10), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 3, static_cast<float>(w) / h, 0.5f, 60.0f);
    d->SetTransform(D3DTS_WORLD, &world);
    d->SetTransform(D3DTS_VIEW, &view);
    d->SetTransform(D3DTS_PROJECTION, &projection);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d->SetRenderState(D3DRS_FILLMODE, fill);
    d->SetRenderState(D3DRS_FOGENABLE, TRUE);
    d->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    d->SetRenderState(D3DRS_FOGCOLOR, 0xFF304050);
    const float fogStart = 2.0f, fogEnd = 25.0f;
    d->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(fogStart));
    d->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(fogEnd));
    SetTexturedModulate(d);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    for (DWORD s = 0; s < 2; ++s) {
        d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    }
    d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2);
    // Quads of a grid over corner + a du + b dv, as one triangle list.
    static const int kCorners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}};
    auto grid = [&](const float c[3], const float du[3], const float dv[3], int n, DWORD color) {
        std::vector<V> tris;
        auto at = [&](int i, int j) {
            const float a = static_cast<float>(i) / n, b = static_cast<float>(j) / n;
            return V{c[0] + a * du[0] + b * dv[0],
                     c[1] + a * du[1] + b * dv[1],
                     c[2] + a * du[2] + b * dv[2],
                     color - static_cast<DWORD>((i * 7 + j) * 3),
                     a * 3,
                     b * 3,
                     a * 2,
                     b * 2};
        };
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                for (const auto& corner : kCorners)
                    tris.push_back(at(i + corner[0], j + corner[1]));
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(tris.size() / 3), tris.data(),
                           sizeof(V));
    };
    const float floorC[3] = {-6, -1, -2}, floorU[3] = {12, 0, 0}, floorV[3] = {0, 0, 24};
    const float backC[3] = {-6, 5, 22}, backU[3] = {12, 0, 0}, backV[3] = {0, -6, 0};
    const float leftC[3] = {-6, 5, -2}, leftU[3] = {0, 0, 24}, leftV[3] = {0, -6, 0};
    d->SetTexture(0, wall.Get());
    grid(floorC, floorU, floorV, 6, 0xFFFFFFFF);
    grid(backC, backU, backV, 4, 0xFFFFF0E0);
    d->SetTexture(1, detail.Get());
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    grid(leftC, leftU, leftV, 5, 0xFFE0F0FF);
    d->SetTexture(1, nullptr);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // A box standing through the floor: the floor's depth cuts it.
    const float boxC[3] = {-1.5f, -2.0f, 6}, boxU[3] = {3, 0, 1}, boxV[3] = {0, 3.5f, 0};
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    grid(boxC, boxU, boxV, 3, 0xFFFFFFFF);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    SetBlend(d, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    const float glassC[3] = {-3, 3, 3}, glassU[3] = {6, 0, 0}, glassV[3] = {0, -3.5f, 1};
    grid(glassC, glassU, glassV, 4, 0x90FFFFFF);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    SetBlend(d, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetTexture(0, nullptr);
}

// SplitLines of every slope through the pixel pipeline (varying colours, depth) and the solid
// loops, as lists and strips.
void SplitLines(IDirect3DDevice9* d, UINT w, UINT h, std::uint64_t seed) {
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d->SetFVF(kCVertexFvf);
    Rng rng{seed};
    std::vector<CVertex> list;
    for (int i = 0; i < 60; ++i) {
        const DWORD c0 = 0xFF000000u | Mix(seed, i, 0),
                    c1 = i % 2 ? c0 : 0xFF000000u | Mix(seed, i, 1);
        list.push_back({SplitUnit(rng) * (w + 20) - 10, SplitUnit(rng) * (h + 20) - 10,
                        SplitUnit(rng), 1, c0});
        list.push_back({SplitUnit(rng) * (w + 20) - 10, SplitUnit(rng) * (h + 20) - 10,
                        SplitUnit(rng), 1, c1});
    }
    d->DrawPrimitiveUP(D3DPT_LINELIST, static_cast<UINT>(list.size() / 2), list.data(),
                       sizeof(CVertex));
    SetBlend(d, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
    for (CVertex& v : list) v.color = (v.color & 0x00FFFFFF) | 0x80000000u;
    d->DrawPrimitiveUP(D3DPT_LINESTRIP, 30, list.data() + 40, sizeof(CVertex));
    SetBlend(d, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD);
}

const char kSplitShader[] = R"(ps_2_0
def c0, 0.299, 0.587, 0.114, 0.5
dcl t0.xy
dcl v0
dcl_2d s0
texld r0, t0, s0
dp3 r1, r0, c0
add r1, r1, -c0.w
cmp r1, r1, r0, v0
mov r1.a, r0.a
mov oC0, r1
)";

// A pixel shader over turned textured triangles with varying colours.
void SplitShader(IDirect3DDevice9* d, UINT w, UINT h, std::uint64_t seed) {
    std::vector<std::uint32_t> tokens;
    std::string error;
    ASSERT_TRUE(kqtools::AssemblePixelShader(kSplitShader, &tokens, &error)) << error;
    ComPtr<IDirect3DPixelShader9> shader;
    ASSERT_EQ(d->CreatePixelShader(reinterpret_cast<const DWORD*>(tokens.data()), shader.Put()),
              D3D_OK);
    d->SetPixelShader(shader.Get());
    SplitTurnedTriangles(d, w, h, seed);
    d->SetPixelShader(nullptr);
}

// The scene inside a viewport that leaves rows and columns out on every side.
void SplitInViewport(IDirect3DDevice9* d, UINT w, UINT h, const std::function<void()>& draw) {
    D3DVIEWPORT9 vp{5, 9, w - 12, h - 20, 0.0f, 1.0f};
    d->SetViewport(&vp);
    draw();
}

std::vector<SplitScene> SplitScenes() {
    return {
        {"turned triangles", 97, 131, false,
         [](IDirect3DDevice9* d) { SplitTurnedTriangles(d, 97, 131, 11); }},
        {"sprites over a background", 120, 90, false,
         [](IDirect3DDevice9* d) { SplitSprites(d, 120, 90, 5); }},
        {"room with depth, fog and stage 1", 160, 117, true,
         [](IDirect3DDevice9* d) { SplitRoom(d, 160, 117, D3DFILL_SOLID); }},
        {"room in wireframe", 160, 117, true,
         [](IDirect3DDevice9* d) { SplitRoom(d, 160, 117, D3DFILL_WIREFRAME); }},
        {"lines", 83, 140, true, [](IDirect3DDevice9* d) { SplitLines(d, 83, 140, 3); }},
        {"pixel shader", 90, 101, false, [](IDirect3DDevice9* d) { SplitShader(d, 90, 101, 21); }},
        {"turned triangles in a viewport", 97, 131, false,
         [](IDirect3DDevice9* d) {
             SplitInViewport(d, 97, 131, [d] { SplitTurnedTriangles(d, 97, 131, 12); });
         }},
        {"room in a viewport, behind a nearer depth clear", 150, 100, true,
         [](IDirect3DDevice9* d) {
             // A clear of part of the depth after the whole one: both still pending.
             const RECT nearer{30, 20, 90, 70};
             d->Clear(1, &nearer, D3DCLEAR_ZBUFFER, 0, 0.9f, 0);
             SplitInViewport(d, 150, 100, [d] { SplitRoom(d, 150, 100, D3DFILL_SOLID); });
         }},
    };
}

int ThreadsOfProcess() {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
        closedir(dir);
    }
    return n;
}

// The threads of the process once those that were joined have left its list: a joined thread's
// entry can stay in /proc a moment after the join returns.
int ThreadsOfProcessSettledTo(int expected) {
    int n = ThreadsOfProcess();
    for (int i = 0; i < 200 && n != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        n = ThreadsOfProcess();
    }
    return n;
}

}  // namespace

// Every scene with every draw split over 2 .. 64 threads: the bands start on many different
// rows, inside triangles, lines and rectangles; pictures and path counts stay those of one thread.
TEST(DrawThreads, SplitDrawsGiveThePicturesOfOneThread) {
    SplitAreaSetting everything(0);
    for (const SplitScene& scene : SplitScenes()) {
        const SplitDrawn one = DrawOnThreads(1, scene);
        ASSERT_EQ(one.picture.pixels.size(), std::size_t{scene.width} * scene.height);
        // The scene draws something beyond the clear.
        std::size_t drawn = 0;
        for (std::uint32_t p : one.picture.pixels) drawn += p != 0xFF102030u;
        EXPECT_GT(drawn, one.picture.pixels.size() / 8) << scene.name;
        for (int threads : {2, 3, 4, 7, 16, 64}) {
            const SplitDrawn split = DrawOnThreads(threads, scene);
            ASSERT_EQ(split.picture.pixels.size(), one.picture.pixels.size());
            std::size_t differ = 0, first = 0;
            for (std::size_t i = 0; i < split.picture.pixels.size(); ++i)
                if (split.picture.pixels[i] != one.picture.pixels[i] && differ++ == 0) first = i;
            EXPECT_EQ(differ, 0u) << scene.name << " on " << threads << " threads, first at ("
                                  << first % scene.width << ", " << first / scene.width << ")";
            EXPECT_EQ(split.paths.fast, one.paths.fast) << scene.name << ", " << threads;
            EXPECT_EQ(split.paths.general, one.paths.general) << scene.name << ", " << threads;
        }
    }
}

// A draw into a texture that is then sampled, and a draw that samples its own target (kept on
// one thread): both as one thread draws them.
TEST(DrawThreads, RenderTargetTexturesAreSampledAsOneThreadLeavesThem) {
    SplitAreaSetting everything(0);
    const SplitScene scene{
        "render target", 128, 96, false, [](IDirect3DDevice9* d) {
            ComPtr<IDirect3DTexture9> rt;
            ASSERT_EQ(d->CreateTexture(128, 96, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                       D3DPOOL_DEFAULT, rt.Put(), nullptr),
                      D3D_OK);
            ComPtr<IDirect3DSurface9> back, surface;
            d->GetRenderTarget(0, back.Put());
            rt->GetSurfaceLevel(0, surface.Put());
            d->SetRenderTarget(0, surface.Get());
            d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80FF0000, 1.0f, 0);
            SplitTurnedTriangles(d, 128, 96, 4);
            // Feedback: the texture drawn over itself, shifted.
            SetTexturedModulate(d);
            d->SetTexture(0, rt.Get());
            TVertex q[4];
            Quad(q, 3, 5, 128, 96, 0, 0, 1, 1, 0xA0FFFFFF);
            SetBlend(d, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
            DrawQuad(d, q);
            d->SetRenderTarget(0, back.Get());
            Quad(q, 0, 0, 128, 96, 0.1f, 0.2f, 1.7f, 1.3f);
            d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            DrawQuad(d, q);
            d->SetTexture(0, nullptr);
        }};
    const SplitDrawn one = DrawOnThreads(1, scene);
    const SplitDrawn four = DrawOnThreads(4, scene);
    EXPECT_EQ(four.picture.pixels, one.picture.pixels);
}

// The workers start with the first draw large enough to split, not with the device or a small
// draw, and are joined when the device goes.
TEST(DrawThreads, WorkersStartOnTheFirstLargeDrawAndEndWithTheDevice) {
    SplitAreaSetting measured(-1);
    DrawThreadsSetting four("4");
    const int before = ThreadsOfProcess();
    {
        auto device = MakeDevice(640, 480);
        // The first present waits for the frames made ahead for it: their thread has ended.
        device->Present(nullptr, nullptr, nullptr, nullptr);
        auto tex = MakeTexture(device.Get(), 64, 64, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, SplitTexel);
        SetTexturedModulate(device.Get());
        device->SetTexture(0, tex.Get());
        device->BeginScene();
        TVertex q[4];
        Quad(q, 10, 10, 32, 32, 0, 0, 1, 1);
        DrawQuad(device.Get(), q);
        EXPECT_EQ(ThreadsOfProcess(), before) << "a sprite stays on the calling thread";
        Quad(q, 0, 0, 600, 470, 0, 0, 1, 1);
        DrawQuad(device.Get(), q);
        EXPECT_EQ(ThreadsOfProcess(), before + 3) << "three workers beside the calling thread";
        DrawQuad(device.Get(), q);
        EXPECT_EQ(ThreadsOfProcess(), before + 3) << "and the same ones for the next draw";
        device->EndScene();
        device->SetTexture(0, nullptr);
    }
    EXPECT_EQ(ThreadsOfProcessSettledTo(before), before);
}

TEST(DrawThreads, TheSettingFixesTheCountAndAnUnusableOneTakesTheCores) {
    int cores = 0;
    {
        DrawThreadsSetting none(nullptr);
        cores = platform::d3d9::DrawThreadCount();
    }
    EXPECT_GE(cores, 1);
    EXPECT_LE(cores, 8);
    const struct {
        const char* value;
        int expected;
    } cases[] = {{"1", 1},      {"4", 4},    {"13", 13},    {"1000", 64},   {"0", cores},
                 {"-2", cores}, {"", cores}, {"4x", cores}, {"four", cores}};
    for (const auto& c : cases) {
        DrawThreadsSetting setting(c.value);
        EXPECT_EQ(platform::d3d9::DrawThreadCount(), c.expected) << '"' << c.value << '"';
    }
}
