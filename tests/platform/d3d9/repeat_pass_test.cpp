// A frame that draws exactly what the frame before drew is not drawn again, yet shows the same
// picture; any change (a texture's contents, a state, a vertex, a draw more or less) is drawn,
// where the change has a known place only there.
// Each frame draws a picture and a blended overlay into a render-target texture, then that
// texture stretched into the back buffer, and presents: the program's own frame in small.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "d3d9_test_support.h"
#include "environment_setting.h"
#include "platform/d3d9/headless.h"
#include "shader_asm/shader_assembler.h"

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
    bool overlayOfPicture = false;  // the overlay drawn with the picture's texture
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

// The scene's screen texture is the render target for a scope; the back buffer is again after it.
class ScreenAsTarget {
public:
    explicit ScreenAsTarget(Scene& s) : device_(s.device.Get()) {
        EXPECT_EQ(device_->GetRenderTarget(0, back_.Put()), D3D_OK);
        EXPECT_EQ(s.screen->GetSurfaceLevel(0, screen_.Put()), D3D_OK);
        device_->SetRenderTarget(0, screen_.Get());
    }
    ~ScreenAsTarget() { device_->SetRenderTarget(0, back_.Get()); }
    ScreenAsTarget(const ScreenAsTarget&) = delete;
    ScreenAsTarget& operator=(const ScreenAsTarget&) = delete;

private:
    IDirect3DDevice9* device_;
    ComPtr<IDirect3DSurface9> back_, screen_;
};

void DrawFrame(Scene& s) {
    IDirect3DDevice9* d = s.device.Get();
    TVertex q[4];
    {
        ScreenAsTarget target(s);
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
            d->SetTexture(0, s.overlayOfPicture ? s.picture.Get() : s.overlay.Get());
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
    }
    // The screen stretched into the back buffer.
    d->BeginScene();
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    d->SetTexture(0, s.screen.Get());
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, s.stretchFilter);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, s.stretchFilter);
    Quad(q, 0, 0, kBackW, kBackH, 0, 0, 1, 1);
    DrawQuad(d, q);
    d->SetTexture(0, nullptr);
    d->EndScene();
    if (s.readBeforePresent) s.readBack = ReadBackBuffer(d);
    ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

std::uint64_t Triangles() {
    const auto counts = platform::d3d9::GetDrawPathCounts();
    return counts.fast + counts.general;
}

// Writes one texel of the picture (or of the overlay).
void PaintTexel(IDirect3DTexture9* texture, LONG x, LONG y, std::uint32_t value) {
    D3DLOCKED_RECT locked{};
    RECT r{x, y, x + 1, y + 1};
    ASSERT_EQ(texture->LockRect(0, &locked, &r, 0), D3D_OK);
    *static_cast<std::uint32_t*>(locked.pBits) = value;
    texture->UnlockRect(0);
}
void PaintPicture(Scene& s) {
    PaintTexel(s.picture.Get(), 5, 7, 0xFFFF00FF);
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

// The tokens of a pixel shader that multiplies stage 0's texture by constant 0 (empty when it
// does not assemble).
std::vector<std::uint32_t> TextureTimesConstantShader() {
    std::vector<std::uint32_t> tokens;
    std::string error;
    if (!kqtools::AssemblePixelShader("ps.1.1\ntex t0\nmul r0, t0, c0\n", &tokens, &error)) {
        ADD_FAILURE() << error;
        tokens.clear();
    }
    return tokens;
}

// A draw reads texture stages 0 and 1 and samplers 0-7, the pixel-shader constants under a shader
// alone, the view, projection and world matrices under untransformed vertices alone, the texture
// matrices, the material and the lights never (nothing is lit): a frame that changes only what
// its draws do not read is not drawn again, one that changes what they read is.
TEST(RepeatedFrame, OnlyWhatTheDrawsReadCounts) {
    const std::vector<std::uint32_t> tokens = TextureTimesConstantShader();
    ASSERT_FALSE(tokens.empty());
    struct Case {
        const char* name;
        bool shader;
        std::function<void(IDirect3DDevice9*)> change;
        bool drawn;
        bool untransformed = false;  // the quad's vertices go through the matrices
    };
    const float other[4] = {0.25f, 0.5f, 1, 1};
    auto setMatrix = [](D3DTRANSFORMSTATETYPE type) {
        return [type](IDirect3DDevice9* d) {
            D3DMATRIX m{};
            m._11 = m._22 = m._33 = m._44 = 1;
            m._41 = 0.25f;
            m._42 = -0.125f;
            d->SetTransform(type, &m);
        };
    };
    const Case cases[] = {
        {"world matrix, untransformed vertices", false, setMatrix(D3DTS_WORLD), true, true},
        {"view matrix, untransformed vertices", false, setMatrix(D3DTS_VIEW), true, true},
        {"projection matrix, untransformed vertices", false, setMatrix(D3DTS_PROJECTION), true,
         true},
        {"texture matrix, untransformed vertices", false, setMatrix(D3DTS_TEXTURE0), false, true},
        {"world matrix, pre-transformed vertices", false, setMatrix(D3DTS_WORLD), false},
        {"view matrix, pre-transformed vertices", false, setMatrix(D3DTS_VIEW), false},
        {"constant read by the shader", true,
         [&](IDirect3DDevice9* d) { d->SetPixelShaderConstantF(0, other, 1); }, true},
        {"stage 1's operation", false,
         [](IDirect3DDevice9* d) {
             d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
             d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
         },
         true},
        {"stage 2's operation", false,
         [](IDirect3DDevice9* d) { d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_ADD); },
         false},
        {"sampler 7's filter", false,
         [](IDirect3DDevice9* d) { d->SetSamplerState(7, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR); },
         true},
        {"sampler 8's filter", false,
         [](IDirect3DDevice9* d) { d->SetSamplerState(8, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR); },
         false},
        {"constant without a shader", false,
         [&](IDirect3DDevice9* d) { d->SetPixelShaderConstantF(0, other, 1); }, false},
        {"a light", false,
         [](IDirect3DDevice9* d) {
             D3DLIGHT9 light{};
             light.Type = D3DLIGHT_DIRECTIONAL;
             light.Diffuse = {1, 0.5f, 0.25f, 1};
             light.Direction = {0, 0, 1};
             d->SetLight(0, &light);
             d->LightEnable(0, TRUE);
         },
         false},
        {"the material", false,
         [](IDirect3DDevice9* d) {
             D3DMATERIAL9 material{};
             material.Diffuse = {1, 0, 0, 1};
             d->SetMaterial(&material);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto makeShader = [&](Scene& s) {
            ComPtr<IDirect3DPixelShader9> shader;
            EXPECT_EQ(s.device->CreatePixelShader(reinterpret_cast<const DWORD*>(tokens.data()),
                                                  shader.Put()),
                      D3D_OK);
            return shader;
        };
        auto frame = [&](Scene& s, IDirect3DPixelShader9* shader, bool changed) {
            IDirect3DDevice9* d = s.device.Get();
            const float tint[4] = {1, 0.75f, 0.5f, 1};
            d->BeginScene();
            d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
            SetTexturedModulate(d);
            SetBlend(d, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD);
            d->SetTexture(0, s.picture.Get());
            d->SetPixelShader(c.shader ? shader : nullptr);
            d->SetPixelShaderConstantF(0, tint, 1);
            D3DMATRIX identity{};
            identity._11 = identity._22 = identity._33 = identity._44 = 1;
            for (const D3DTRANSFORMSTATETYPE t :
                 {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_TEXTURE0})
                d->SetTransform(t, &identity);
            if (changed) c.change(d);
            if (c.untransformed) {
                // The quad's corners in clip space (the viewport is the back buffer).
                struct Vertex {
                    float x, y, z;
                    DWORD colour;
                    float u, v;
                };
                const Vertex q[4] = {{-0.75f, -0.5f, 0.5f, 0xFFFFFFFF, 0, 1},
                                     {-0.75f, 0.5f, 0.5f, 0xFFFFFFFF, 0, 0},
                                     {0.5f, -0.5f, 0.5f, 0xFFFFFFFF, 1, 1},
                                     {0.5f, 0.5f, 0.5f, 0xFFFFFFFF, 1, 0}};
                d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
                EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(Vertex)), D3D_OK);
            } else {
                TVertex q[4];
                Quad(q, 4, 4, 40, 30, 0, 0, 1, 1);
                DrawQuad(d, q);
            }
            d->SetPixelShader(nullptr);
            d->EndScene();
            ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        };
        Scene s = MakeScene();
        const auto shader = makeShader(s);
        frame(s, shader.Get(), false);
        frame(s, shader.Get(), false);
        const auto before = Triangles();
        frame(s, shader.Get(), true);
        EXPECT_EQ(Triangles() > before, c.drawn);
        Scene fresh = MakeScene();
        frame(fresh, makeShader(fresh).Get(), true);
        EXPECT_EQ(platform::d3d9::GetPresentedFrame(s.device.Get()).pixels,
                  platform::d3d9::GetPresentedFrame(fresh.device.Get()).pixels);
    }
}

// Two draws on the same state, then in a later frame a change between them: the second draw is
// compared and drawn anew, whatever the change (the first repeats). And the other way round: a
// change between them in the logged frames, left out later.
TEST(RepeatedFrame, AChangeBetweenTwoDrawsOnTheSameStateIsDrawn) {
    const std::vector<std::uint32_t> tokens = TextureTimesConstantShader();
    ASSERT_FALSE(tokens.empty());
    struct Case {
        const char* name;
        bool shader;
        std::function<void(IDirect3DDevice9*)> change;
        // A state block of another stage operation, made before the first draw: the change
        // applies it.
        bool block = false;
    };
    const float other[4] = {0.25f, 0.5f, 1, 1};
    IDirect3DStateBlock9* block = nullptr;
    const Case cases[] = {
        {"render state", false,
         [](IDirect3DDevice9* d) {
             SetBlend(d, true, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD);
         }},
        {"stage state", false,
         [](IDirect3DDevice9* d) {
             d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
         }},
        {"sampler state", false,
         [](IDirect3DDevice9* d) { d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR); }},
        {"viewport", false,
         [](IDirect3DDevice9* d) {
             D3DVIEWPORT9 vp{0, 0, 40, 20, 0, 1};
             d->SetViewport(&vp);
         }},
        {"shader constant", true,
         [&](IDirect3DDevice9* d) { d->SetPixelShaderConstantF(0, other, 1); }},
        {"shader set", false,
         [&](IDirect3DDevice9* d) {
             ComPtr<IDirect3DPixelShader9> shader;
             EXPECT_EQ(
                 d->CreatePixelShader(reinterpret_cast<const DWORD*>(tokens.data()), shader.Put()),
                 D3D_OK);
             d->SetPixelShader(shader.Get());
         }},
        {"state block applied", false,
         [&](IDirect3DDevice9*) { EXPECT_EQ(block->Apply(), D3D_OK); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto frame = [&](Scene& s, bool changed) {
            IDirect3DDevice9* d = s.device.Get();
            ComPtr<IDirect3DPixelShader9> shader;
            if (c.shader) {
                EXPECT_EQ(d->CreatePixelShader(reinterpret_cast<const DWORD*>(tokens.data()),
                                               shader.Put()),
                          D3D_OK);
            }
            const float tint[4] = {1, 0.75f, 0.5f, 1};
            const D3DVIEWPORT9 whole{0, 0, kBackW, kBackH, 0, 1};
            d->BeginScene();
            d->SetViewport(&whole);
            d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
            SetTexturedModulate(d);
            SetBlend(d, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD);
            d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
            d->SetTexture(0, s.picture.Get());
            d->SetPixelShader(shader.Get());
            d->SetPixelShaderConstantF(0, tint, 1);
            ComPtr<IDirect3DStateBlock9> selectDiffuse;
            if (c.block) {
                d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
                EXPECT_EQ(d->CreateStateBlock(D3DSBT_ALL, selectDiffuse.Put()), D3D_OK);
                d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
                block = selectDiffuse.Get();
            }
            TVertex q[4];
            Quad(q, 2, 2, 40, 30, 0, 0, 0.5f, 0.5f, 0xFF80C0FF);
            DrawQuad(d, q);
            if (changed) c.change(d);
            Quad(q, 30, 10, 60, 50, 0, 0, 0.5f, 0.5f, 0xFF80C0FF);
            DrawQuad(d, q);
            d->SetPixelShader(nullptr);
            d->EndScene();
            ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        };
        // The change made where the logged frames did not make it, and left out where they did.
        for (const bool loggedChanged : {false, true}) {
            SCOPED_TRACE(loggedChanged ? "left out" : "made");
            Scene s = MakeScene();
            frame(s, loggedChanged);
            frame(s, loggedChanged);
            const auto before = Triangles();
            frame(s, !loggedChanged);
            EXPECT_GT(Triangles(), before);
            Scene fresh = MakeScene();
            frame(fresh, !loggedChanged);
            EXPECT_EQ(platform::d3d9::GetPresentedFrame(s.device.Get()).pixels,
                      platform::d3d9::GetPresentedFrame(fresh.device.Get()).pixels);
        }
    }
}

// The same pixels, or the first that differs.
::testing::AssertionResult SamePixels(const platform::d3d9::PresentedFrame& a,
                                      const platform::d3d9::PresentedFrame& b) {
    if (a.pixels.size() != b.pixels.size()) return ::testing::AssertionFailure() << "other sizes";
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        if (a.pixels[i] != b.pixels[i])
            return ::testing::AssertionFailure()
                   << "pixel " << i % a.width << "," << i / a.width << ": " << std::hex
                   << a.pixels[i] << " against " << b.pixels[i];
    return ::testing::AssertionSuccess();
}

// Whether the presented frame says it differs from the one before only in a part of it (not the
// whole), and its pixels outside that part are the ones before's.
::testing::AssertionResult ChangedInPartOnly(const platform::d3d9::PresentedFrame& now,
                                             const std::vector<std::uint32_t>& before,
                                             std::uint64_t beforeSerial) {
    if (now.changedSince != beforeSerial)
        return ::testing::AssertionFailure()
               << "changed since frame " << now.changedSince << ", not " << beforeSerial;
    const RECT& r = now.changedRect;
    if (static_cast<std::uint64_t>(r.right - r.left) * (r.bottom - r.top) >= now.pixels.size())
        return ::testing::AssertionFailure() << "the whole frame changed";
    for (UINT y = 0; y < now.height; ++y)
        for (UINT x = 0; x < now.width; ++x) {
            const bool inside = static_cast<LONG>(x) >= r.left && static_cast<LONG>(x) < r.right &&
                                static_cast<LONG>(y) >= r.top && static_cast<LONG>(y) < r.bottom;
            const std::size_t i = static_cast<std::size_t>(y) * now.width + x;
            if (!inside && now.pixels[i] != before[i])
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " changed";
        }
    return ::testing::AssertionSuccess();
}

// Frame after frame, each changing a little: the picture is always the one a device drawing that
// frame once shows; where the change has a known place, the frame says that only that part of it
// changed (the window then shows only that part anew).
TEST(ChangedFrame, ShowsTheWholeFramesPictureAndWhereItChanged) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> change;
        bool inPart;  // the frame differs from the one before in a known part only
    };
    const Case cases[] = {
        // The frame before handed its back buffer over: the first change is drawn whole.
        {"overlay moved", [](Scene& s) { s.overlayX += 3; }, false},
        {"overlay moved again", [](Scene& s) { s.overlayX += 2; }, true},
        {"overlay moved back", [](Scene& s) { s.overlayX -= 5; }, true},
        {"a texel of the overlay painted",
         [](Scene& s) { PaintTexel(s.overlay.Get(), 3, 4, 0x80FF0000); }, true},
        {"a texel of the whole screen's picture painted", [](Scene& s) { PaintPicture(s); }, true},
        {"overlay drawn with another texture", [](Scene& s) { s.overlayOfPicture = true; }, true},
        {"overlay blended otherwise", [](Scene& s) { s.overlayDest = D3DBLEND_ONE; }, true},
        {"a draw added", [](Scene& s) { s.extraDrawn = true; }, true},
        {"a draw left out", [](Scene& s) { s.overlayDrawn = false; }, true},
        {"clear colour", [](Scene& s) { s.clear = 0xFF203041; }, false},
        {"a draw left out after a whole frame", [](Scene& s) { s.extraDrawn = false; }, false},
        {"a draw added back", [](Scene& s) { s.overlayDrawn = true; }, true},
        {"the stretch filtered otherwise", [](Scene& s) { s.stretchFilter = D3DTEXF_POINT; },
         false},
    };
    Scene s = MakeScene();
    DrawFrame(s);
    DrawFrame(s);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const platform::d3d9::PresentedFrame before =
            platform::d3d9::GetPresentedFrame(s.device.Get());
        cases[i].change(s);
        DrawFrame(s);
        const platform::d3d9::PresentedFrame now =
            platform::d3d9::GetPresentedFrame(s.device.Get());
        Scene fresh = MakeScene();
        for (std::size_t j = 0; j <= i; ++j) cases[j].change(fresh);
        DrawFrame(fresh);
        EXPECT_EQ(now.pixels, platform::d3d9::GetPresentedFrame(fresh.device.Get()).pixels);
        if (cases[i].inPart) {
            EXPECT_TRUE(ChangedInPartOnly(now, before.pixels, before.serial));
        }
        // What is read back of the screen is the whole frame's too.
        EXPECT_EQ(ReadTextureLevel(s.screen.Get()).pixels,
                  ReadTextureLevel(fresh.screen.Get()).pixels);
    }
}

// A draw run again over a part of its target alone gives there exactly the pixels of the whole
// draw: each kind of draw, with a small mark moved over and around it, next to a device that
// draws each frame once.
TEST(ChangedFrame, ADrawRunOverPartOfItsTargetGivesTheWholeDrawsPixels) {
    struct Kind {
        const char* name;
        std::function<void(IDirect3DDevice9*, IDirect3DTexture9*, IDirect3DTexture9*)> draw;
    };
    auto diffuseOnly = [](IDirect3DDevice9* d) {
        d->SetTexture(0, nullptr);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        d->SetFVF(kCVertexFvf);
    };
    auto filter = [](IDirect3DDevice9* d, DWORD f) {
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, f);
        d->SetSamplerState(0, D3DSAMP_MINFILTER, f);
    };
    const Kind kinds[] = {
        {"texture scaled, filtered",
         [&](IDirect3DDevice9* d, IDirect3DTexture9* picture, IDirect3DTexture9*) {
             SetTexturedModulate(d);
             filter(d, D3DTEXF_LINEAR);
             d->SetTexture(0, picture);
             TVertex q[4];
             Quad(q, 5.25f, 3, 83.5f, 57, 0.1f, 0.05f, 0.9f, 1);
             DrawQuad(d, q);
         }},
        {"texture turned, point-sampled, shaded",
         [&](IDirect3DDevice9* d, IDirect3DTexture9* picture, IDirect3DTexture9*) {
             SetTexturedModulate(d);
             filter(d, D3DTEXF_POINT);
             d->SetTexture(0, picture);
             const TVertex v[6] = {
                 {48, 2, 0, 1, 0xFFFF8040, 0, 0},  {90, 30, 0, 1, 0xFF40FF80, 1, 0},
                 {6, 34, 0, 1, 0xFF8040FF, 0, 1},  {6, 34, 0, 1, 0xFF8040FF, 0, 1},
                 {90, 30, 0, 1, 0xFF40FF80, 1, 0}, {50, 62, 0, 1, 0xFFFFFFFF, 1, 1}};
             d->SetFVF(kTVertexFvf);
             d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(TVertex));
         }},
        {"texture blended over the clear",
         [&](IDirect3DDevice9* d, IDirect3DTexture9*, IDirect3DTexture9* overlay) {
             SetTexturedModulate(d);
             filter(d, D3DTEXF_LINEAR);
             SetBlend(d, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
             d->SetTexture(0, overlay);
             TVertex q[4];
             Quad(q, 10, 8, 40, 40, 0, 0, 1, 1, 0xC0FFFFFF);
             DrawQuad(d, q);
             SetBlend(d, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD);
         }},
        {"texture in perspective",
         [&](IDirect3DDevice9* d, IDirect3DTexture9* picture, IDirect3DTexture9*) {
             SetTexturedModulate(d);
             filter(d, D3DTEXF_LINEAR);
             d->SetTexture(0, picture);
             const TVertex v[3] = {{4, 4, 0.5f, 1.0f, 0xFFFFFFFF, 0, 0},
                                   {92, 10, 0.5f, 0.25f, 0xFFFFFFFF, 2, 0},
                                   {20, 60, 0.5f, 0.6f, 0xFFFFFFFF, 0, 1.5f}};
             d->SetFVF(kTVertexFvf);
             d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TVertex));
         }},
        {"colours shaded",
         [&](IDirect3DDevice9* d, IDirect3DTexture9*, IDirect3DTexture9*) {
             diffuseOnly(d);
             const CVertex v[3] = {{2.3f, 60, 0, 1, 0xFFFF0000},
                                   {40.7f, 1.2f, 0, 1, 0xFF00FF00},
                                   {95, 50.5f, 0, 1, 0xFF0000FF}};
             d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(CVertex));
         }},
        {"lines",
         [&](IDirect3DDevice9* d, IDirect3DTexture9*, IDirect3DTexture9*) {
             diffuseOnly(d);
             const CVertex v[4] = {{1, 1, 0, 1, 0xFFFFFF00},
                                   {94, 61, 0, 1, 0xFF00FFFF},
                                   {3, 60, 0, 1, 0xFFFF00FF},
                                   {80, 2.5f, 0, 1, 0xFFFFFFFF}};
             d->DrawPrimitiveUP(D3DPT_LINELIST, 2, v, sizeof(CVertex));
         }},
    };
    // Where the mark goes, frame after frame: over the middle, across edges and corners.
    const POINT marks[] = {{40, 30}, {41, 31}, {0, 0},   {2, 40},
                           {60, 1},  {88, 56}, {86, 57}, {22, 17}};
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        auto frame = [&](IDirect3DDevice9* d, IDirect3DTexture9* picture,
                         IDirect3DTexture9* overlay, POINT mark) {
            d->BeginScene();
            d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
            kind.draw(d, picture, overlay);
            diffuseOnly(d);
            const float x = static_cast<float>(mark.x) - 0.5f,
                        y = static_cast<float>(mark.y) - 0.5f;
            const CVertex m[4] = {{x, y + 5, 0, 1, 0xFFFFFFFF},
                                  {x, y, 0, 1, 0xFFFFFFFF},
                                  {x + 6, y + 5, 0, 1, 0xFFFFFFFF},
                                  {x + 6, y, 0, 1, 0xFFFFFFFF}};
            d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, m, sizeof(CVertex));
            d->EndScene();
            ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        };
        Scene s = MakeScene();
        IDirect3DDevice9* d = s.device.Get();
        frame(d, s.picture.Get(), s.overlay.Get(), marks[0]);
        frame(d, s.picture.Get(), s.overlay.Get(), marks[0]);
        for (std::size_t i = 1; i < std::size(marks); ++i) {
            SCOPED_TRACE(i);
            const platform::d3d9::PresentedFrame before = platform::d3d9::GetPresentedFrame(d);
            frame(d, s.picture.Get(), s.overlay.Get(), marks[i]);
            const platform::d3d9::PresentedFrame now = platform::d3d9::GetPresentedFrame(d);
            Scene fresh = MakeScene();
            frame(fresh.device.Get(), fresh.picture.Get(), fresh.overlay.Get(), marks[i]);
            EXPECT_TRUE(SamePixels(now, platform::d3d9::GetPresentedFrame(fresh.device.Get())));
            // The first move is drawn whole (the back buffer went to the frame before); the
            // others over the part the mark left and took alone.
            if (i > 1) {
                EXPECT_TRUE(ChangedInPartOnly(now, before.pixels, before.serial));
            }
        }
    }
}

// A pass may begin with an opaque rectangle drawn over the whole target instead of a clear (as a
// capture screen's black backdrop does): it repeats as one beginning with a clear does. A draw
// that leaves a pixel of the target as it was, or mixes the target's pixels in, does not begin
// one: it is drawn every frame. Either way the target holds what a device drawing the frame once
// gives, also after a frame that changes.
TEST(PassBegunByADraw, RepeatsOnlyWhenTheDrawReplacesEveryPixel) {
    constexpr float kW = kScreenW, kH = kScreenH;
    struct Case {
        const char* name;
        // The rectangle's corners, its alpha and the order of its strip.
        float left, top, right, bottom;
        DWORD alpha = 0xFF;
        bool folded = false;  // the strip's shared edge runs along a side: a gap and an overlap
        std::function<void(IDirect3DDevice9*)> state = nullptr;
        bool begins = true;
        float pullTopRight = 0;  // the top right corner moved left by this: not a rectangle
    };
    const Case cases[] = {
        {"edges on the target's edges", 0, 0, kW, kH},
        {"half-pixel placed", -0.5f, -0.5f, kW - 0.5f, kH - 0.5f},
        {"beyond the target", -30, -20, kW + 40, kH + 9},
        {"alpha-tested, opaque", 0, 0, kW, kH, 0xFF, false,
         [](IDirect3DDevice9* d) { d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE); }},
        {"a column short", -0.5f, -0.5f, kW - 1.5f, kH - 0.5f, 0xFF, false, nullptr, false},
        {"a row short at the top", 0, 1, kW, kH, 0xFF, false, nullptr, false},
        {"left edge past the first centre", 0.25f, 0, kW, kH, 0xFF, false, nullptr, false},
        {"folded strip", 0, 0, kW, kH, 0xFF, true, nullptr, false},
        {"a corner pulled in", 0, 0, kW, kH, 0xFF, false, nullptr, false, 40},
        {"blended", 0, 0, kW, kH, 0x80, false,
         [](IDirect3DDevice9* d) {
             SetBlend(d, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
         },
         false},
        {"added to the target, opaque", 0, 0, kW, kH, 0xFF, false,
         [](IDirect3DDevice9* d) { SetBlend(d, true, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD); },
         false},
        {"alpha-tested, translucent", 0, 0, kW, kH, 0x80, false,
         [](IDirect3DDevice9* d) { d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE); }, false},
        {"alpha test on the texture's alpha", 0, 0, kW, kH, 0xFF, false,
         [](IDirect3DDevice9* d) {
             d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
             d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
             d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
         },
         false},
        {"a channel masked", 0, 0, kW, kH, 0xFF, false,
         [](IDirect3DDevice9* d) { d->SetRenderState(D3DRS_COLORWRITEENABLE, 0x7); }, false},
        {"culled", 0, 0, kW, kH, 0xFF, false,
         [](IDirect3DDevice9* d) { d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW); }, false},
        {"wireframe", 0, 0, kW, kH, 0xFF, false,
         [](IDirect3DDevice9* d) { d->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME); }, false},
        {"viewport smaller than the target", 0, 0, kW, kH, 0xFF, false,
         [](IDirect3DDevice9* d) {
             const D3DVIEWPORT9 vp{0, 0, kScreenW - 4, kScreenH, 0, 1};
             d->SetViewport(&vp);
         },
         false},
        {"viewport short of the target's left edge", 0, 0, kW, kH, 0xFF, false,
         [](IDirect3DDevice9* d) {
             const D3DVIEWPORT9 vp{4, 0, kScreenW - 4, kScreenH, 0, 1};
             d->SetViewport(&vp);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The frame: the rectangle over the screen, then a mark at `markX` (a small quad), and
        // the screen read back.
        auto frame = [&](Scene& s, float markX) {
            IDirect3DDevice9* d = s.device.Get();
            ScreenAsTarget target(s);
            d->BeginScene();
            SetBlend(d, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD);
            d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
            d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
            d->SetRenderState(D3DRS_ALPHAREF, 0x90);
            d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
            d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
            d->SetTexture(0, s.overlay.Get());
            SetTexturedModulate(d);  // every state the frame reads is set by the frame
            d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
            d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
            d->SetFVF(kTVertexFvf);
            if (c.state) c.state(d);
            const DWORD colour = c.alpha << 24 | 0x3060A0;
            TVertex r[4] = {{c.left, c.bottom, 0, 1, colour, 0, 1},
                            {c.left, c.top, 0, 1, colour, 0, 0},
                            {c.right, c.bottom, 0, 1, colour, 1, 1},
                            {c.right, c.top, 0, 1, colour, 1, 0}};
            r[3].x -= c.pullTopRight;
            if (c.folded) std::swap(r[2], r[3]);
            d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, r, sizeof(TVertex));
            const D3DVIEWPORT9 vp{0, 0, kScreenW, kScreenH, 0, 1};
            d->SetViewport(&vp);
            SetBlend(d, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD);
            d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
            d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
            d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
            SetTexturedModulate(d);
            d->SetTexture(0, s.picture.Get());
            TVertex q[4];
            Quad(q, markX, 5, 6, 4, 0, 0, 1, 1);
            DrawQuad(d, q);
            d->EndScene();
        };
        // The screen holds something else before the first frame.
        auto paint = [](Scene& s) {
            IDirect3DSurface9* screen = nullptr;
            ASSERT_EQ(s.screen->GetSurfaceLevel(0, &screen), D3D_OK);
            EXPECT_EQ(s.device->ColorFill(screen, nullptr, 0xFFFF00FF), D3D_OK);
            screen->Release();
        };
        Scene s = MakeScene();
        paint(s);
        frame(s, 3);
        const auto before = Triangles();
        frame(s, 3);
        EXPECT_EQ(Triangles() > before, !c.begins) << "drawn again";
        frame(s, 9);  // the mark moved: drawn, over the right backdrop
        // A rectangle that replaces every pixel gives the frame's picture whatever came before;
        // one that does not gives what the same frames drawn on another device give.
        Scene fresh = MakeScene();
        paint(fresh);
        if (!c.begins) {
            frame(fresh, 3);
            frame(fresh, 3);
        }
        frame(fresh, 9);
        EXPECT_EQ(ReadTextureLevel(s.screen.Get()).pixels,
                  ReadTextureLevel(fresh.screen.Get()).pixels);
    }
}

}  // namespace

// A pass in which a draw moved (taking the logged one's place, to be run when the pass is read)
// and that nobody read, then the same pass again: the next pass begins by running the moved draw,
// as the log now holds it, and shows it where it moved to. Begun by a clear or by a draw that
// fills the target.
TEST(PassBegunByADraw, APassNeverReadIsRunBeforeTheNextBegins) {
    for (const bool byDraw : {false, true}) {
        SCOPED_TRACE(byDraw ? "begun by a draw" : "begun by a clear");
        auto frame = [&](Scene& s, float markX) {
            IDirect3DDevice9* d = s.device.Get();
            ScreenAsTarget target(s);
            d->BeginScene();
            SetTexturedModulate(d);
            SetBlend(d, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD);
            TVertex q[4];
            if (byDraw) {
                d->SetTexture(0, nullptr);
                d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
                Quad(q, 0, 0, kScreenW, kScreenH, 0, 0, 1, 1, 0xFF3060A0);
                DrawQuad(d, q);
                d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
            } else {
                d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF3060A0, 1.0f, 0);
            }
            d->SetTexture(0, s.picture.Get());
            Quad(q, markX, 5, 6, 4, 0, 0, 1, 1);
            DrawQuad(d, q);
            d->EndScene();
        };
        Scene s = MakeScene();
        frame(s, 3);
        ReadTextureLevel(s.screen.Get());
        frame(s, 11);  // not read
        frame(s, 11);
        Scene fresh = MakeScene();
        frame(fresh, 11);
        EXPECT_EQ(ReadTextureLevel(s.screen.Get()).pixels,
                  ReadTextureLevel(fresh.screen.Get()).pixels);
    }
}

namespace {

// A device like MakeDevice's that runs every clear and draw as it comes (KQ_PASS_SKIP=0).
ComPtr<IDirect3DDevice9> MakeDeviceWithoutSkip(UINT width, UINT height, D3DFORMAT format) {
    EnvironmentSetting off("KQ_PASS_SKIP", "0");
    return MakeDevice(width, height, false, format);
}

// The number of pixels that differ, with the first of them.
::testing::AssertionResult SameShownFrames(IDirect3DDevice9* a, IDirect3DDevice9* b) {
    const platform::d3d9::PresentedFrame fa = platform::d3d9::GetPresentedFrame(a);
    const platform::d3d9::PresentedFrame fb = platform::d3d9::GetPresentedFrame(b);
    if (fa.pixels.size() != fb.pixels.size()) return ::testing::AssertionFailure() << "sizes";
    std::size_t count = 0, first = 0;
    for (std::size_t i = 0; i < fa.pixels.size(); ++i)
        if (fa.pixels[i] != fb.pixels[i] && count++ == 0) first = i;
    if (count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << count << " pixels differ, the first at " << first % fa.width << ","
           << first / fa.width << ": " << std::hex << fa.pixels[first] << " against "
           << fb.pixels[first];
}

void DiffuseQuad(IDirect3DDevice9* d, float x, float y, float w, float h, DWORD colour) {
    d->SetTexture(0, nullptr);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    TVertex q[4];
    Quad(q, x, y, w, h, 0, 0, 1, 1, colour);
    DrawQuad(d, q);
}

// A device made with KQ_PASS_SKIP=0 draws a repeated frame again, and shows the same picture.
TEST(RepeatedFrame, IsDrawnAgainWithTheSkipOff) {
    Scene skipping = MakeScene();
    DrawFrame(skipping);
    Scene s = [] {
        EnvironmentSetting off("KQ_PASS_SKIP", "0");
        return MakeScene();
    }();
    for (int i = 0; i < 3; ++i) {
        const auto before = Triangles();
        DrawFrame(s);
        EXPECT_GT(Triangles(), before);
        EXPECT_EQ(platform::d3d9::GetPresentedFrame(s.device.Get()).pixels,
                  platform::d3d9::GetPresentedFrame(skipping.device.Get()).pixels);
    }
}

// The virtual screen's pass begins otherwise (a clear of another colour) after a frame in which
// the back buffer, sampling it, was drawn again over a part alone: the back buffer shows the new
// screen everywhere, not only where the screen's later draws are.
TEST(ChangedFrame, ATargetBegunAnewIsShownWholeWhereItIsSampled) {
    const D3DFORMAT formats[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5,
                                 D3DFMT_A1R5G5B5};
    struct Frame {
        DWORD clear;
        float quadX, markX;
    };
    const Frame frames[] = {{0xFF00FF00, 8, 100},  {0xFF00FF00, 8, 102}, {0xFFFF0000, 12, 102},
                            {0xFF00FF00, 12, 102}, {0xFF00FF00, 8, 104}, {0xFFFF0000, 8, 104}};
    for (const D3DFORMAT format : formats) {
        SCOPED_TRACE(format);
        ComPtr<IDirect3DDevice9> devices[2] = {MakeDevice(160, 120, false, format),
                                               MakeDeviceWithoutSkip(160, 120, format)};
        ComPtr<IDirect3DTexture9> screens[2];
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(devices[i]->CreateTexture(80, 60, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                                D3DPOOL_DEFAULT, screens[i].Put(), nullptr),
                      D3D_OK);
        for (std::size_t f = 0; f < std::size(frames); ++f) {
            SCOPED_TRACE(f);
            for (int i = 0; i < 2; ++i) {
                IDirect3DDevice9* d = devices[i].Get();
                ComPtr<IDirect3DSurface9> back, screen;
                d->GetRenderTarget(0, back.Put());
                screens[i]->GetSurfaceLevel(0, screen.Put());
                d->SetRenderTarget(0, screen.Get());
                d->BeginScene();
                SetTexturedModulate(d);
                SetBlend(d, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD);
                d->Clear(0, nullptr, D3DCLEAR_TARGET, frames[f].clear, 1, 0);
                DiffuseQuad(d, frames[f].quadX, 8, 6, 6, 0xFFFFFFFF);
                d->EndScene();
                d->SetRenderTarget(0, back.Get());
                d->BeginScene();
                d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
                SetTexturedModulate(d);
                d->SetTexture(0, screens[i].Get());
                TVertex q[4];
                Quad(q, 0, 0, 80, 60, 0, 0, 1, 1);
                DrawQuad(d, q);
                DiffuseQuad(d, frames[f].markX, 80, 4, 4, 0xFF0000FF);
                d->EndScene();
                ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
            }
            EXPECT_TRUE(SameShownFrames(devices[0].Get(), devices[1].Get()));
        }
    }
}

// A draw reaching far past its target whose texture coordinate is nearly, not exactly, a scaled
// copy of the position: after a row of its texture changes, the target shows the new row wherever
// the draw reads it.
TEST(ChangedFrame, ATexelRowReadByADrawFarPastTheTargetIsDrawnWhereverItShows) {
    for (const LONG row : {4097, 4099, 4100, 4101}) {
        SCOPED_TRACE(row);
        ComPtr<IDirect3DDevice9> devices[2] = {MakeDevice(160, 120),
                                               MakeDeviceWithoutSkip(160, 120, D3DFMT_X8R8G8B8)};
        ComPtr<IDirect3DTexture9> strips[2];
        for (int i = 0; i < 2; ++i) {
            strips[i] = MakeTexture(
                devices[i].Get(), 4, 8192, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                [](UINT x, UINT y) { return 0xFF000000u | Mix(3, x, y); }, D3DUSAGE_DYNAMIC);
            ASSERT_TRUE(strips[i]);
        }
        auto frame = [&](int i, float markX) {
            IDirect3DDevice9* d = devices[i].Get();
            d->BeginScene();
            d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
            SetTexturedModulate(d);
            SetBlend(d, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD);
            d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
            d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
            d->SetTexture(0, strips[i].Get());
            const TVertex strip[4] = {{10, -200000, 0, 1, 0xFFFFFFFF, 0, 0},
                                      {150, -200000, 0, 1, 0xFFFFFFFF, 1, 0},
                                      {10, 200000, 0, 1, 0xFFFFFFFF, 0, 1},
                                      {150, 200000, 0, 1, 0xFFFFFFFF, 1, 1.00099f}};
            d->SetFVF(kTVertexFvf);
            d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(TVertex));
            // A small mark, moved in the second frame: the back buffer is kept for a redraw of
            // a part.
            DiffuseQuad(d, markX, 2, 3, 3, 0xFF0000FF);
            d->EndScene();
            ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        };
        for (int i = 0; i < 2; ++i) {
            frame(i, 2);
            frame(i, 5);
            D3DLOCKED_RECT locked{};
            const RECT r{0, row, 4, row + 1};
            ASSERT_EQ(strips[i]->LockRect(0, &locked, &r, 0), D3D_OK);
            for (int x = 0; x < 4; ++x) static_cast<std::uint32_t*>(locked.pBits)[x] = 0xFFFF00FF;
            strips[i]->UnlockRect(0);
            frame(i, 5);
        }
        EXPECT_TRUE(SameShownFrames(devices[0].Get(), devices[1].Get()));
    }
}

// A target's pass that changed is run when a draw reads the target (here a draw of the pass
// itself); another pass that sampled the target and was not drawn yet is run first, reading what
// it read when it was given, not the target's new picture.
TEST(ChangedFrame, APassSamplingATargetIsRunBeforeTheTargetChanges) {
    struct Frame {
        float markX, quadX;
    };
    const Frame frames[] = {{2, 10}, {2, 10}, {5, 14}, {5, 14}, {8, 10}};
    ComPtr<IDirect3DDevice9> devices[2] = {MakeDevice(64, 48),
                                           MakeDeviceWithoutSkip(64, 48, D3DFMT_X8R8G8B8)};
    ComPtr<IDirect3DTexture9> sampled[2], sampling[2];
    for (int i = 0; i < 2; ++i) {
        for (ComPtr<IDirect3DTexture9>* t : {&sampled[i], &sampling[i]})
            ASSERT_EQ(devices[i]->CreateTexture(32, 24, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                                D3DPOOL_DEFAULT, t->Put(), nullptr),
                      D3D_OK);
    }
    for (std::size_t f = 0; f < std::size(frames); ++f) {
        SCOPED_TRACE(f);
        for (int i = 0; i < 2; ++i) {
            IDirect3DDevice9* d = devices[i].Get();
            ComPtr<IDirect3DSurface9> back, a, b;
            d->GetRenderTarget(0, back.Put());
            sampled[i]->GetSurfaceLevel(0, a.Put());
            sampling[i]->GetSurfaceLevel(0, b.Put());
            TVertex q[4];
            d->BeginScene();
            SetTexturedModulate(d);
            SetBlend(d, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD);
            // The sampling target: the sampled one's picture of the frame before, and a mark.
            d->SetRenderTarget(0, b.Get());
            d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
            d->SetTexture(0, sampled[i].Get());
            Quad(q, 0, 0, 32, 24, 0, 0, 1, 1);
            DrawQuad(d, q);
            DiffuseQuad(d, frames[f].markX, 2, 3, 3, 0xFF0000FF);
            // The sampled target: a quad, and a draw reading the target itself.
            d->SetRenderTarget(0, a.Get());
            d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1, 0);
            DiffuseQuad(d, frames[f].quadX, 4, 6, 6, 0xFFFF0000);
            SetTexturedModulate(d);
            d->SetTexture(0, sampled[i].Get());
            Quad(q, 20, 16, 4, 4, 0, 0, 0.1f, 0.1f);
            DrawQuad(d, q);
            // The back buffer shows the sampling target.
            d->SetRenderTarget(0, back.Get());
            d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
            d->SetTexture(0, sampling[i].Get());
            Quad(q, 0, 0, 32, 24, 0, 0, 1, 1);
            DrawQuad(d, q);
            d->SetTexture(0, nullptr);
            d->EndScene();
            ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        }
        EXPECT_TRUE(SameShownFrames(devices[0].Get(), devices[1].Get()));
    }
}

// After a state block is applied, a draw reads the viewport of the block, or the one a render
// target set after the block gives: a frame that sets the target again after the block is not
// the same as one that does not, though both set the same states after the block.
TEST(RepeatedFrame, TheViewportOfATargetSetAfterAStateBlockCounts) {
    auto makeDevice = [](ComPtr<IDirect3DStateBlock9>* block) {
        ComPtr<IDirect3DDevice9> d = MakeDevice(kBackW, kBackH);
        const D3DVIEWPORT9 corner{0, 0, 16, 16, 0, 1};
        d->SetViewport(&corner);
        EXPECT_EQ(d->CreateStateBlock(D3DSBT_ALL, block->Put()), D3D_OK);
        return d;
    };
    auto frame = [](IDirect3DDevice9* d, IDirect3DStateBlock9* block, bool targetAgain) {
        ComPtr<IDirect3DSurface9> back;
        d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Put());
        d->SetRenderTarget(0, back.Get());
        d->BeginScene();
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
        block->Apply();
        if (targetAgain) d->SetRenderTarget(0, back.Get());
        DiffuseQuad(d, 0, 0, kBackW, kBackH, 0xFFFF0000);
        d->EndScene();
        ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    };
    for (const bool loggedAgain : {true, false}) {
        SCOPED_TRACE(loggedAgain ? "the target set again before" : "the target set again now");
        ComPtr<IDirect3DStateBlock9> block, freshBlock;
        ComPtr<IDirect3DDevice9> d = makeDevice(&block), fresh = makeDevice(&freshBlock);
        frame(d.Get(), block.Get(), loggedAgain);
        frame(d.Get(), block.Get(), loggedAgain);
        frame(d.Get(), block.Get(), !loggedAgain);
        frame(fresh.Get(), freshBlock.Get(), !loggedAgain);
        EXPECT_TRUE(SameShownFrames(d.Get(), fresh.Get()));
    }
}

}  // namespace
