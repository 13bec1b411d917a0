// The software device drawing a full 1024 x 576 screen with one textured, alpha-blended quad,
// 1:1 and scaled bilinearly, beside pixman compositing the same picture (OVER, 8888, and a
// bilinear scaling transform). Throughput in pixels per second.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/d3d9/bench_device.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/d3d9/headless.h"
#include "platform/d3d9/raster/row_loops_avx2.h"
#include "platform/d3d9/shader_batch.h"
#include "shader_asm/shader_assembler.h"

namespace {

constexpr UINT kWidth = 1024, kHeight = 576;
// The scaled case draws a 800 x 450 part of the picture over the whole screen.
constexpr UINT kScaledSrcWidth = 800, kScaledSrcHeight = 450;

std::uint32_t PicturePixel(UINT x, UINT y) {
    std::uint32_t a = (x * 3 + y) & 255;
    std::uint32_t h = x * 2654435761u ^ y * 40503u;
    return (a << 24) | (h & 0x00FFFFFF);
}

// A 1024 x 1024 texture of the picture, in the device's default pool.
platform::ComPtr<IDirect3DTexture9> PictureTexture(IDirect3DDevice9* device, D3DFORMAT format) {
    platform::ComPtr<IDirect3DTexture9> sys, texture;
    device->CreateTexture(1024, 1024, 1, 0, format, D3DPOOL_SYSTEMMEM, sys.Put(), nullptr);
    D3DLOCKED_RECT lr;
    sys->LockRect(0, &lr, nullptr, 0);
    for (UINT y = 0; y < 1024; ++y) {
        auto* row =
            reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch);
        for (UINT x = 0; x < 1024; ++x) row[x] = PicturePixel(x, y);
    }
    sys->UnlockRect(0);
    device->CreateTexture(1024, 1024, 1, 0, format, D3DPOOL_DEFAULT, texture.Put(), nullptr);
    device->UpdateTexture(sys.Get(), texture.Get());
    return texture;
}

// One white quad over a target of width x height, texture coordinates from (0, 0) to (u1, v1).
void DrawTargetQuad(IDirect3DDevice9* device, float width, float height, float u1, float v1) {
    struct V {
        float x, y, z, rhw;
        DWORD c;
        float u, v;
    } q[4] = {{-0.5f, height - 0.5f, 0, 1, 0xFFFFFFFF, 0, v1},
              {-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
              {width - 0.5f, height - 0.5f, 0, 1, 0xFFFFFFFF, u1, v1},
              {width - 0.5f, -0.5f, 0, 1, 0xFFFFFFFF, u1, 0}};
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
    device->EndScene();
}

struct Scene {
    platform::ComPtr<IDirect3DDevice9> device;
    platform::ComPtr<IDirect3DTexture9> texture;

    // depth: with a D16 depth surface and ZENABLE left on, as 2D code may leave it.
    explicit Scene(bool depth = false) {
        device = d3d9bench::MakeBenchDevice(kWidth, kHeight, depth ? D3DFMT_D16 : D3DFMT_UNKNOWN, 0,
                                            D3DCREATE_MULTITHREADED);
        texture = PictureTexture(device.Get(), D3DFMT_A8R8G8B8);
        // The sprite code's Normal kind.
        IDirect3DDevice9* d = device.Get();
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_ZENABLE, depth ? D3DZB_TRUE : D3DZB_FALSE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
        d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        d->SetRenderState(D3DRS_ALPHAREF, 1);
        d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        d->SetTexture(0, texture.Get());
    }

    void Draw(float u1, float v1, DWORD filter) {
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        DrawTargetQuad(device.Get(), kWidth, kHeight, u1, v1);
    }
};

void BM_Device_Blend1to1(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) scene.Draw(kWidth / 1024.0f, kHeight / 1024.0f, D3DTEXF_LINEAR);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_Device_Blend1to1)->Unit(benchmark::kMillisecond);

// The same quad with ZENABLE left on over a depth surface (cleared once, so every pixel passes):
// the projective path's row loop with the depth test.
void BM_Device_Blend1to1DepthOn(benchmark::State& state) {
    Scene scene(true);
    scene.device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    for (auto _ : state) scene.Draw(kWidth / 1024.0f, kHeight / 1024.0f, D3DTEXF_LINEAR);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_Device_Blend1to1DepthOn)->Unit(benchmark::kMillisecond);

void BM_Device_BlendBilinearScaled(benchmark::State& state) {
    Scene scene;
    for (auto _ : state)
        scene.Draw(kScaledSrcWidth / 1024.0f, kScaledSrcHeight / 1024.0f, D3DTEXF_LINEAR);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_Device_BlendBilinearScaled)->Unit(benchmark::kMillisecond);

// A square sprite of the given side blended 1:1 (the least work a pixel costs), drawn on one
// thread or split over four: where a split starts to pay, which the device's threshold on a
// draw's covered area follows (draw_threads.h).
void BM_Device_SpriteSplit(benchmark::State& state) {
    const auto side = static_cast<float>(state.range(0));
    const d3d9bench::DrawThreadsSetting threads(static_cast<int>(state.range(1)));
    platform::d3d9::SetDrawSplitArea(0);
    Scene scene;
    scene.device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    scene.device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    for (auto _ : state) DrawTargetQuad(scene.device.Get(), side, side, side / 1024, side / 1024);
    platform::d3d9::SetDrawSplitArea(-1);
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_Device_SpriteSplit)
    ->ArgsProduct({{64, 128, 181, 256, 362, 512}, {1, 4}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The virtual screen (1024 x 576) stretched over a 1024 x 768 back buffer, bilinear, nothing
// blended: a vertical-only scale, as every windowed frame ends.
void BM_Device_StretchScreenDown(benchmark::State& state) {
    constexpr UINT kBackHeight = 768;
    auto device = d3d9bench::MakeBenchDevice(kWidth, kBackHeight, D3DFMT_UNKNOWN, 0, 0);
    platform::ComPtr<IDirect3DTexture9> screen = PictureTexture(device.Get(), D3DFMT_X8R8G8B8);
    IDirect3DDevice9* d = device.Get();
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    d->SetTexture(0, screen.Get());
    for (auto _ : state)
        DrawTargetQuad(d, kWidth, kBackHeight, kWidth / 1024.0f, kHeight / 1024.0f);
    state.SetItemsProcessed(state.iterations() * kWidth * kBackHeight);
}
BENCHMARK(BM_Device_StretchScreenDown)->Unit(benchmark::kMillisecond);

void BM_Device_GeneralPathBlend1to1(benchmark::State& state) {
    Scene scene;
    platform::d3d9::SetFastPathsEnabled(false);
    for (auto _ : state) scene.Draw(kWidth / 1024.0f, kHeight / 1024.0f, D3DTEXF_LINEAR);
    platform::d3d9::SetFastPathsEnabled(true);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_Device_GeneralPathBlend1to1)->Unit(benchmark::kMillisecond);

// The turning card of the screen transitions at pi/4 about y: untransformed vertices, a mirrored
// perspective projection, bilinear sampling of the whole picture, alpha-blended. Items are the
// card's pixels (its area on the screen), to set against the 1:1 quad's rate per pixel.
void BM_Device_ProjectiveCard(benchmark::State& state) {
    Scene scene;
    IDirect3DDevice9* d = scene.device.Get();
    const float hw = 512.0f, hh = 288.0f, angle = D3DX_PI / 4;
    D3DXMATRIX projection, view, rotation, translation, world;
    D3DXMatrixPerspectiveLH(&projection, -hw, -hh, 500.0f, 1500.0f);
    D3DXVECTOR3 eye(0, 0, -1000), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixRotationY(&rotation, angle);
    D3DXMatrixTranslation(&translation, 0.5f, -0.5f, 0.0f);
    world = rotation * translation;
    d->SetTransform(D3DTS_PROJECTION, &projection);
    d->SetTransform(D3DTS_VIEW, &view);
    d->SetTransform(D3DTS_WORLD, &world);
    struct V {
        float x, y, z;
        DWORD c;
        float u, v;
    };
    const float U = 1.0f, Vv = 576.0f / 1024.0f;
    const V card[6] = {{hw, hh, 0, 0xFFFFFFFF, 0, Vv},  {-hw, hh, 0, 0xFFFFFFFF, U, Vv},
                       {hw, -hh, 0, 0xFFFFFFFF, 0, 0},  {-hw, hh, 0, 0xFFFFFFFF, U, Vv},
                       {-hw, -hh, 0, 0xFFFFFFFF, U, 0}, {hw, -hh, 0, 0xFFFFFFFF, 0, 0}};
    d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    // The card's area on the screen, from its four projected corners.
    D3DXMATRIX all = world * view * projection;
    const D3DXVECTOR3 corners[4] = {D3DXVECTOR3(hw, hh, 0), D3DXVECTOR3(-hw, hh, 0),
                                    D3DXVECTOR3(-hw, -hh, 0), D3DXVECTOR3(hw, -hh, 0)};
    double sx[4], sy[4], area = 0;
    for (int i = 0; i < 4; ++i) {
        D3DXVECTOR3 p;
        D3DXVec3TransformCoord(&p, &corners[i], &all);
        sx[i] = (1.0 + p.x) * kWidth / 2;
        sy[i] = (1.0 - p.y) * kHeight / 2;
    }
    for (int i = 0; i < 4; ++i) area += sx[i] * sy[(i + 1) % 4] - sx[(i + 1) % 4] * sy[i];
    area = std::abs(area) / 2;
    for (auto _ : state) {
        d->BeginScene();
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, card, sizeof(V));
        d->EndScene();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * area));
}
BENCHMARK(BM_Device_ProjectiveCard)->Unit(benchmark::kMillisecond);

// The same card through the SSE2 row loop, as on processors without AVX2.
void BM_Device_ProjectiveCardSse2(benchmark::State& state) {
    platform::d3d9::SetAvx2RowLoopsEnabled(false);
    BM_Device_ProjectiveCard(state);
    platform::d3d9::SetAvx2RowLoopsEnabled(true);
}
BENCHMARK(BM_Device_ProjectiveCardSse2)->Unit(benchmark::kMillisecond);

// The blind effect's heaviest frame: 576 black one-segment line strips, each its own draw, all
// 1024 pixels long, blended as the effect's vertex-colour state does.
void BM_Device_BlindLines(benchmark::State& state) {
    Scene scene;
    IDirect3DDevice9* d = scene.device.Get();
    d->SetTexture(0, nullptr);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    struct V {
        float x, y, z, rhw;
        DWORD c;
    };
    for (auto _ : state) {
        d->BeginScene();
        for (UINT y = 0; y < kHeight; ++y) {
            const V line[2] = {{0, static_cast<float>(y), 0, 1, 0xFF000000u},
                               {1024, static_cast<float>(y), 0, 1, 0xFF000000u}};
            d->DrawPrimitiveUP(D3DPT_LINESTRIP, 1, line, sizeof(V));
        }
        d->EndScene();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_Device_BlindLines)->Unit(benchmark::kMillisecond);

// Many small draws, as text and icons make them: 2000 sprites of 32 x 32, each its own
// DrawPrimitiveUP with a faded vertex colour (the per-draw cost shows here).
void BM_Device_SmallSprites(benchmark::State& state) {
    Scene scene;
    scene.device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    scene.device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    struct V {
        float x, y, z, rhw;
        DWORD c;
        float u, v;
    };
    for (auto _ : state) {
        scene.device->BeginScene();
        for (int i = 0; i < 2000; ++i) {
            float x = static_cast<float>((i * 37) % 992), y = static_cast<float>((i * 53) % 544);
            float u = static_cast<float>((i % 32) * 32) / 1024.0f, t = 32.0f / 1024.0f;
            V q[4] = {{x - 0.5f, y + 31.5f, 0, 1, 0xC0FFFFFF, u, t},
                      {x - 0.5f, y - 0.5f, 0, 1, 0xC0FFFFFF, u, 0},
                      {x + 31.5f, y + 31.5f, 0, 1, 0xC0FFFFFF, u + t, t},
                      {x + 31.5f, y - 0.5f, 0, 1, 0xC0FFFFFF, u + t, 0}};
            scene.device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
        }
        scene.device->EndScene();
    }
    state.SetItemsProcessed(state.iterations() * 2000 * 32 * 32);
}
BENCHMARK(BM_Device_SmallSprites)->Unit(benchmark::kMillisecond);

// A full screen through a ps_2_0 greyscale shader (the interpreter's per-pixel cost).
void BM_Device_ShaderFullScreen(benchmark::State& state) {
    Scene scene;
    std::vector<std::uint32_t> tokens;
    std::string error;
    kqtools::AssemblePixelShader(
        "ps_2_0\ndef c0, 0.299, 0.587, 0.114, 0\ndcl t0.xy\ndcl v0\ndcl_2d s0\n"
        "texld r0, t0, s0\ndp3 r1, r0, c0\nmov r1.a, r0.a\nmul r1, r1, v0\nmov oC0, r1\n",
        &tokens, &error);
    platform::ComPtr<IDirect3DPixelShader9> shader;
    scene.device->CreatePixelShader(reinterpret_cast<const DWORD*>(tokens.data()), shader.Put());
    scene.device->SetPixelShader(shader.Get());
    for (auto _ : state) scene.Draw(kWidth / 1024.0f, kHeight / 1024.0f, D3DTEXF_LINEAR);
    scene.device->SetPixelShader(nullptr);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_Device_ShaderFullScreen)->Unit(benchmark::kMillisecond);

// The game's shader shaders/<name>.psa, assembled and made on the device; false (with *error)
// when it does not assemble.
bool CreateGameShader(IDirect3DDevice9* device, const char* name,
                      platform::ComPtr<IDirect3DPixelShader9>* shader, std::string* error) {
    std::ifstream file(std::string(KQ_SHADER_SOURCE_DIR) + "/" + name + ".psa");
    std::stringstream source;
    source << file.rdbuf();
    std::vector<std::uint32_t> tokens;
    if (!kqtools::AssemblePixelShader(source.str(), &tokens, error)) return false;
    device->CreatePixelShader(reinterpret_cast<const DWORD*>(tokens.data()), shader->Put());
    return true;
}

// Each of the game's shaders (shaders/*.psa) over the full screen, 1:1 and bilinear, with the
// sprites' blend and alpha test. TextureStd_2_0 is drawn as the fixed-function stage it equals.
void BM_Device_GameShader(benchmark::State& state, const char* name) {
    Scene scene;
    platform::ComPtr<IDirect3DPixelShader9> shader;
    std::string error;
    if (!CreateGameShader(scene.device.Get(), name, &shader, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const float c0[4] = {1.0f, 1.0f, 1.0f, 0.8f};  // the movie shader's colour and alpha
    scene.device->SetPixelShaderConstantF(0, c0, 1);
    scene.device->SetPixelShader(shader.Get());
    for (auto _ : state) scene.Draw(kWidth / 1024.0f, kHeight / 1024.0f, D3DTEXF_LINEAR);
    scene.device->SetPixelShader(nullptr);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK_CAPTURE(BM_Device_GameShader, TextureStd_2_0, "TextureStd_2_0")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Device_GameShader, grayscale, "grayscale")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Device_GameShader, sepia_1_1, "sepia_1_1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Device_GameShader, ChromaStd_2_0, "ChromaStd_2_0")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Device_GameShader, negpos_1_1, "negpos_1_1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Device_GameShader, texture_2_0, "texture_2_0")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Device_GameShader, chromaNA_2_0, "chromaNA_2_0")
    ->Unit(benchmark::kMillisecond);

// The movie texture's quad as the movie task draws it: the 1024 x 576 picture 1:1, blended by
// its alpha, no alpha test, with ZENABLE left on over a depth surface (the device's default),
// through texture_2_0 with c0 = (1, 1, 1, 0.8) as the game sets it (an 8-bit alpha, 204 / 255);
// and the same quad through the stage (the texture times a white diffuse of alpha 0.8), its peer.
// shaderInterpreted: c0's alpha 0.5, not an 8-bit value, so the program runs in the batch
// interpreter.
void BM_Device_MovieQuad(benchmark::State& state, bool shaded, float alpha) {
    Scene scene(true);
    scene.device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    IDirect3DDevice9* d = scene.device.Get();
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    platform::ComPtr<IDirect3DPixelShader9> shader;
    if (shaded) {
        std::string error;
        if (!CreateGameShader(d, "texture_2_0", &shader, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const float c0[4] = {1.0f, 1.0f, 1.0f, alpha};
        d->SetPixelShaderConstantF(0, c0, 1);
    }
    const DWORD diffuse = shaded ? 0xFFFFFFFFu : 0xCCFFFFFFu;
    struct V {
        float x, y, z, rhw;
        DWORD c;
        float u, v;
    } q[4] = {{-0.5f, -0.5f, 0, 1, diffuse, 0, 0},
              {kWidth - 0.5f, -0.5f, 0, 1, diffuse, 1, 0},
              {-0.5f, kHeight - 0.5f, 0, 1, diffuse, 0, kHeight / 1024.0f},
              {kWidth - 0.5f, kHeight - 0.5f, 0, 1, diffuse, 1, kHeight / 1024.0f}};
    for (auto _ : state) {
        d->BeginScene();
        d->SetPixelShader(shader.Get());
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
        d->SetPixelShader(nullptr);
        d->EndScene();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK_CAPTURE(BM_Device_MovieQuad, shader, true, 204 / 255.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Device_MovieQuad, stage, false, 0.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Device_MovieQuad, shaderInterpreted, true, 0.5f)
    ->Unit(benchmark::kMillisecond);

// That interpreted quad pixel by pixel (the reference interpreter), for scale.
void BM_Device_MovieQuadPerPixel(benchmark::State& state) {
    platform::d3d9::SetShaderBatchForm(platform::d3d9::ShaderBatchForm::kScalar);
    BM_Device_MovieQuad(state, true, 0.5f);
    platform::d3d9::SetShaderBatchForm(platform::d3d9::ShaderBatchForm::kBest);
}
BENCHMARK(BM_Device_MovieQuadPerPixel)->Unit(benchmark::kMillisecond);

// The same full-screen shader through the per-pixel interpreter (the reference), for scale.
void BM_Device_ShaderFullScreenPerPixel(benchmark::State& state) {
    platform::d3d9::SetShaderBatchForm(platform::d3d9::ShaderBatchForm::kScalar);
    BM_Device_ShaderFullScreen(state);
    platform::d3d9::SetShaderBatchForm(platform::d3d9::ShaderBatchForm::kBest);
}
BENCHMARK(BM_Device_ShaderFullScreenPerPixel)->Unit(benchmark::kMillisecond);

// The batch interpreter's 4-wide SSE2 form, as on processors without AVX2.
void BM_Device_ShaderFullScreenSse2(benchmark::State& state) {
    platform::d3d9::SetShaderBatchForm(platform::d3d9::ShaderBatchForm::kSse2);
    BM_Device_ShaderFullScreen(state);
    platform::d3d9::SetShaderBatchForm(platform::d3d9::ShaderBatchForm::kBest);
}
BENCHMARK(BM_Device_ShaderFullScreenSse2)->Unit(benchmark::kMillisecond);

struct PixmanScene {
    std::vector<std::uint32_t> srcBits, dstBits;
    pixman_image_t* src = nullptr;
    pixman_image_t* dst = nullptr;
    PixmanScene() : srcBits(1024 * 1024), dstBits(kWidth * kHeight, 0xFF336699u) {
        // pixman's a8r8g8b8 is premultiplied.
        for (UINT y = 0; y < 1024; ++y) {
            for (UINT x = 0; x < 1024; ++x) {
                std::uint32_t c = PicturePixel(x, y), a = c >> 24, out = a << 24;
                for (int s = 0; s < 24; s += 8) out |= ((((c >> s) & 255) * a + 127) / 255) << s;
                srcBits[y * 1024 + x] = out;
            }
        }
        src = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1024, 1024, srcBits.data(), 1024 * 4);
        dst =
            pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, dstBits.data(), kWidth * 4);
    }
    ~PixmanScene() {
        pixman_image_unref(src);
        pixman_image_unref(dst);
    }
};

void BM_Pixman_Over1to1(benchmark::State& state) {
    PixmanScene scene;
    for (auto _ : state)
        pixman_image_composite32(PIXMAN_OP_OVER, scene.src, nullptr, scene.dst, 0, 0, 0, 0, 0, 0,
                                 kWidth, kHeight);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_Pixman_Over1to1)->Unit(benchmark::kMillisecond);

void BM_Pixman_OverBilinearScaled(benchmark::State& state) {
    PixmanScene scene;
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(kScaledSrcWidth) / kWidth),
                                pixman_double_to_fixed(double(kScaledSrcHeight) / kHeight));
    pixman_image_set_transform(scene.src, &t);
    pixman_image_set_filter(scene.src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    for (auto _ : state)
        pixman_image_composite32(PIXMAN_OP_OVER, scene.src, nullptr, scene.dst, 0, 0, 0, 0, 0, 0,
                                 kWidth, kHeight);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_Pixman_OverBilinearScaled)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
