// Triangle rate of the software device's 3D path beside Mesa's llvmpipe rasterising on the
// calling thread (LP_NUM_THREADS=0): the same triangles, textured (bilinear), perspective,
// depth-tested, Gouraud-shaded, at areas of 16, 256 and 4096 pixels, into a 1024 x 576 target.
// The peer draws into a framebuffer object with an OpenGL ES 2 program on EGL's surfaceless
// platform, without a display; when EGL cannot start, its benchmarks are skipped with a message.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/bench_device.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/gl_peer.h"

namespace {

constexpr UINT kTargetWidth = 1024, kTargetHeight = 576;

// One triangle's vertices in screen space: position, 1/w, colour, texture coordinates.
struct ScreenVertex {
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};

// Right triangles of the given area at seeded places, each with its own depth and w per
// vertex (so that interpolation is perspective-correct), colours and coordinates.
std::vector<ScreenVertex> MakeTriangles(int area, int count) {
    std::vector<ScreenVertex> out;
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const float side = std::sqrt(2.0f * static_cast<float>(area));
    for (int i = 0; i < count; ++i) {
        float x =
            static_cast<float>(next() % static_cast<std::uint32_t>(kTargetWidth - side - 2)) + 0.5f;
        float y =
            static_cast<float>(next() % static_cast<std::uint32_t>(kTargetHeight - side - 2)) +
            0.5f;
        float z = static_cast<float>(next() % 1000) / 1000.0f;
        const float corner[3][2] = {{x, y}, {x + side, y}, {x, y + side}};
        for (int k = 0; k < 3; ++k) {
            float w = 1.0f + static_cast<float>(k) * 0.5f;
            DWORD c = 0xFF000000u | (next() & 0xFFFFFFu);
            out.push_back({corner[k][0], corner[k][1], z, 1.0f / w, c, k == 1 ? 1.0f : 0.0f,
                           k == 2 ? 1.0f : 0.0f});
        }
    }
    return out;
}

int CountFor(int area) {
    return area <= 16 ? 20000 : area <= 256 ? 5000 : 500;
}

// ---- The software device ----

void BM_Peer_Device(benchmark::State& state) {
    const int area = static_cast<int>(state.range(0));
    const auto tris = MakeTriangles(area, CountFor(area));
    platform::ComPtr<IDirect3DDevice9> device =
        d3d9bench::MakeBenchDevice(kTargetWidth, kTargetHeight, D3DFMT_D16, 0, 0);
    IDirect3DDevice9* d = device.Get();
    platform::ComPtr<IDirect3DTexture9> sys, tex;
    d->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, sys.Put(), nullptr);
    D3DLOCKED_RECT lr;
    sys->LockRect(0, &lr, nullptr, 0);
    for (UINT y = 0; y < 256; ++y)
        for (UINT x = 0; x < 256; ++x)
            reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.pBits) +
                                             y * lr.Pitch)[x] =
                0xFF000000u | (x << 16) | (y << 8) | ((x ^ y) & 255);
    sys->UnlockRect(0);
    d->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, tex.Put(), nullptr);
    d->UpdateTexture(sys.Get(), tex.Get());
    d->SetTexture(0, tex.Get());
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    const UINT count = static_cast<UINT>(tris.size() / 3);
    for (auto _ : state) {
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        d->BeginScene();
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, count, tris.data(), sizeof(ScreenVertex));
        d->EndScene();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetLabel("triangles");
}
BENCHMARK(BM_Peer_Device)->Arg(16)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond);

// ---- llvmpipe through EGL and OpenGL ES 2 ----

void BM_Peer_Llvmpipe(benchmark::State& state) {
    d3d9bench::GlPeer& peer = d3d9bench::GlPeer::Get();
    if (!peer.ok()) {
        state.SkipWithError(("llvmpipe peer skipped: " + peer.error()).c_str());
        return;
    }
    static const GLuint program = [&peer] {
        const char* vs =
            "attribute vec4 pos; attribute vec4 col; attribute vec2 uv;"
            "varying vec4 vcol; varying vec2 vuv;"
            "void main() { gl_Position = pos; vcol = col; vuv = uv; }";
        const char* fs =
            "precision mediump float; uniform sampler2D tex; varying vec4 vcol; varying vec2 vuv;"
            "void main() { gl_FragColor = texture2D(tex, vuv) * vcol; }";
        return peer.Program(vs, fs, {"pos", "col", "uv"});
    }();
    static const GLuint texture = [&peer] {
        std::vector<std::uint32_t> texels(256 * 256);
        for (UINT y = 0; y < 256; ++y)
            for (UINT x = 0; x < 256; ++x)
                texels[y * 256 + x] = 0xFF000000u | (x << 16) | (y << 8) | ((x ^ y) & 255);
        return peer.Texture(256, texels);
    }();
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform1i(glGetUniformLocation(program, "tex"), 0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDisable(GL_BLEND);
    const int area = static_cast<int>(state.range(0));
    const auto tris = MakeTriangles(area, CountFor(area));
    // Clip-space positions: the screen position (pixel centres at integers, as the device's)
    // times w, so that the same perspective reaches the rasteriser; colours as RGBA bytes.
    struct GlVertex {
        float x, y, z, w;
        std::uint8_t r, g, b, a;
        float u, v;
    };
    std::vector<GlVertex> gl;
    for (const ScreenVertex& s : tris) {
        float w = 1.0f / s.rhw;
        float nx = (s.x + 0.5f) / kTargetWidth * 2.0f - 1.0f,
              ny = (s.y + 0.5f) / kTargetHeight * 2.0f - 1.0f;
        gl.push_back({nx * w, ny * w, (s.z * 2.0f - 1.0f) * w, w,
                      static_cast<std::uint8_t>(s.color >> 16),
                      static_cast<std::uint8_t>(s.color >> 8), static_cast<std::uint8_t>(s.color),
                      255, s.u, s.v});
    }
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(GlVertex), &gl[0].x);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(GlVertex), &gl[0].r);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(GlVertex), &gl[0].u);
    for (auto _ : state) {
        glClearColor(0, 0, 0, 1);
        glClearDepthf(1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(gl.size()));
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tris.size() / 3));
    state.SetLabel("triangles");
}
BENCHMARK(BM_Peer_Llvmpipe)->Arg(16)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
