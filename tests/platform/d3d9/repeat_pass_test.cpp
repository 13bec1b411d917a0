// A frame that draws exactly what the frame before drew is not drawn again, yet shows the same
// picture; any change (a texture's contents, a state, a vertex, a draw more or less) is drawn.
// Each frame draws a picture and a blended overlay into a render-target texture, then that
// texture stretched into the back buffer, and presents: the program's own frame in small.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "d3d9_test_support.h"
#include "platform/d3d9/headless.h"

namespace {

using namespace d3d9test;

constexpr UINT kScreenW = 64, kScreenH = 48, kBackW = 96, kBackH = 64;

struct Scene {
    ComPtr<IDirect3DDevice9> device;
    ComPtr<IDirect3DTexture9> screen;  // the render target the frame is drawn into
    ComPtr<IDirect3DTexture9> picture, overlay;
    // What a frame draws.
    D3DCOLOR clear = 0xFF203040;
    float overlayX = 8;
    DWORD overlayDest = D3DBLEND_INVSRCALPHA;
    DWORD stretchFilter = D3DTEXF_LINEAR;
    bool overlayDrawn = true;
    bool extraDrawn = false;
    bool readBeforePresent = false;
    Image readBack;
    std::function<void(Scene&)> midPass;  // between the picture and the overlay
};

Scene MakeScene() {
    Scene s;
    s.device = MakeDevice(kBackW, kBackH);
    IDirect3DTexture9* rt = nullptr;
    EXPECT_EQ(s.device->CreateTexture(kScreenW, kScreenH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                      D3DPOOL_DEFAULT, &rt, nullptr),
              D3D_OK);
    s.screen = ComPtr<IDirect3DTexture9>(rt);
    s.picture = MakeTexture(
        s.device.Get(), 32, 32, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
        [](UINT x, UINT y) { return 0xFF000000u | Mix(1, x, y); }, D3DUSAGE_DYNAMIC);
    s.overlay = MakeTexture(
        s.device.Get(), 16, 16, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
        [](UINT x, UINT y) { return Mix(2, x, y); }, D3DUSAGE_DYNAMIC);
    EXPECT_TRUE(s.picture && s.overlay);
    return s;
}

void DrawFrame(Scene& s) {
    IDirect3DDevice9* d = s.device.Get();
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* screen = nullptr;
    ASSERT_EQ(d->GetRenderTarget(0, &back), D3D_OK);
    ASSERT_EQ(s.screen->GetSurfaceLevel(0, &screen), D3D_OK);
    TVertex q[4];
    d->SetRenderTarget(0, screen);
    d->BeginScene();
    d->Clear(0, nullptr, D3DCLEAR_TARGET, s.clear, 1.0f, 0);
    // Every state the frame reads is set by the frame, as the program's state block does.
    SetTexturedModulate(d);
    SetBlend(d, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    d->SetTexture(0, s.picture.Get());
    Quad(q, 0, 0, kScreenW, kScreenH, 0, 0, 1, 1);
    DrawQuad(d, q);
    if (s.midPass) s.midPass(s);
    if (s.overlayDrawn) {
        SetBlend(d, true, D3DBLEND_SRCALPHA, s.overlayDest, D3DBLENDOP_ADD);
        d->SetTexture(0, s.overlay.Get());
        Quad(q, s.overlayX, 6, 24, 20, 0, 0, 1, 1, 0xFFC0FFC0);
        DrawQuad(d, q);
        SetBlend(d, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD);
    }
    if (s.extraDrawn) {
        d->SetTexture(0, s.picture.Get());
        Quad(q, 30, 30, 10, 10, 0, 0, 0.5f, 0.5f);
        DrawQuad(d, q);
    }
    d->EndScene();
    // The screen stretched into the back buffer.
    d->SetRenderTarget(0, back);
    d->BeginScene();
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    d->SetTexture(0, s.screen.Get());
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, s.stretchFilter);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, s.stretchFilter);
    Quad(q, 0, 0, kBackW, kBackH, 0, 0, 1, 1);
    DrawQuad(d, q);
    d->SetTexture(0, nullptr);
    d->EndScene();
    screen->Release();
    back->Release();
    if (s.readBeforePresent) s.readBack = ReadBackBuffer(d);
    ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

std::uint64_t Triangles() {
    const auto counts = platform::d3d9::GetDrawPathCounts();
    return counts.fast + counts.general;
}

// Writes one texel of the picture.
void PaintPicture(Scene& s) {
    D3DLOCKED_RECT locked{};
    RECT r{5, 7, 6, 8};
    ASSERT_EQ(s.picture->LockRect(0, &locked, &r, 0), D3D_OK);
    *static_cast<std::uint32_t*>(locked.pBits) = 0xFFFF00FF;
    s.picture->UnlockRect(0);
}

TEST(RepeatedFrame, IsNotDrawnAgainAndShowsTheSamePicture) {
    Scene s = MakeScene();
    DrawFrame(s);
    const auto first = platform::d3d9::SharePresentedFrame(s.device.Get());
    const std::vector<std::uint32_t> pixels = first->pixels;
    const auto drawn = Triangles();
    const auto draws = platform::d3d9::GetDeviceCallCounts(s.device.Get()).draws;
    for (int i = 0; i < 3; ++i) DrawFrame(s);
    EXPECT_EQ(Triangles(), drawn);  // nothing rasterised
    EXPECT_EQ(platform::d3d9::GetDeviceCallCounts(s.device.Get()).draws, draws + 3 * 3);
    const auto shown = platform::d3d9::SharePresentedFrame(s.device.Get());
    EXPECT_EQ(shown.get(), first.get());  // the frame shown again as it is
    EXPECT_EQ(shown->pixels, pixels);
    // What is read of the screen and the back buffer is the frame's, not what was left there.
    Scene fresh = MakeScene();
    fresh.readBeforePresent = true;
    DrawFrame(fresh);
    s.readBeforePresent = true;
    DrawFrame(s);
    EXPECT_EQ(s.readBack.pixels, fresh.readBack.pixels);
    EXPECT_EQ(ReadTextureLevel(s.screen.Get()).pixels, ReadTextureLevel(fresh.screen.Get()).pixels);
    EXPECT_EQ(platform::d3d9::GetPresentedFrame(s.device.Get()).pixels, pixels);
}

TEST(RepeatedFrame, AnyChangeIsDrawn) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> change;
    };
    const Case cases[] = {
        {"clear colour", [](Scene& s) { s.clear = 0xFF203041; }},
        {"vertex moved", [](Scene& s) { s.overlayX = 9; }},
        {"blend state", [](Scene& s) { s.overlayDest = D3DBLEND_ONE; }},
        {"sampler state of the stretch", [](Scene& s) { s.stretchFilter = D3DTEXF_POINT; }},
        {"texture contents before the frame", [](Scene& s) { PaintPicture(s); }},
        {"texture contents after a repeated draw that sampled them",
         [](Scene& s) { s.midPass = [](Scene& t) { PaintPicture(t); }; }},
        {"texture released after a repeated draw that sampled it",
         [](Scene& s) {
             s.midPass = [](Scene& t) {
                 t.device->SetTexture(0, nullptr);
                 t.picture.Reset();
             };
         }},
        {"a draw left out", [](Scene& s) { s.overlayDrawn = false; }},
        {"a draw added", [](Scene& s) { s.extraDrawn = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s = MakeScene();
        DrawFrame(s);
        DrawFrame(s);  // repeated
        const auto before = Triangles();
        c.change(s);
        DrawFrame(s);
        EXPECT_GT(Triangles(), before);  // drawn
        // The same picture as a device that draws the changed frame once.
        Scene fresh = MakeScene();
        c.change(fresh);
        DrawFrame(fresh);
        EXPECT_EQ(platform::d3d9::GetPresentedFrame(s.device.Get()).pixels,
                  platform::d3d9::GetPresentedFrame(fresh.device.Get()).pixels);
    }
}

}  // namespace
