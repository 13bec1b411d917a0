// A synthetic 3D frame made with the calls of the scene code, at 1024 x 576: a room of 2,000
// textured triangles from a managed vertex and index buffer in three passes (opaque; stage 1
// modulating a second texture on its own coordinate set; alpha-blended without depth writes),
// depth-tested, with linear vertex fog, each pass covering the screen (about three times
// overdraw). Time per frame on one core; items are the pixels drawn.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9.h"

namespace {

// Builds a frame once and times drawing it over and over. The Frame constructor makes the device
// and textures, has AddGrid append every surface to one vertex list and one index list, copies
// both into buffers and sets the state that stays the same. Draw then replays the index ranges in
// passStart, switching the state in which the passes differ. Because Draw starts from whatever the
// previous frame left, it has to set or restore what its own passes change.
constexpr UINT kWidth = 1024, kHeight = 576;

// 32 bytes, in the order kFvf promises: position, diffuse colour, two sets of two floats. The
// device reads the buffer by that code and by sizeof(Vertex), so a field changed here needs a
// matching change there.
struct Vertex {
    float x, y, z;
    DWORD color;
    float u0, v0, u1, v1;
};
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2;

DWORD FloatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// A grid of nx x ny quads spanning corner + s * du + t * dv (s, t in 0..1).
void AddGrid(std::vector<Vertex>* v, std::vector<WORD>* idx, const float corner[3],
             const float du[3], const float dv[3], int nx, int ny, DWORD color, float texScale) {
    // Indices count from the start of the shared list, as Draw uses a base vertex of 0. They are
    // 16-bit, so all grids together must stay within 65,536 vertices; the scene has 1,187.
    const auto base = static_cast<WORD>(v->size());
    for (int j = 0; j <= ny; ++j) {
        for (int i = 0; i <= nx; ++i) {
            float s = static_cast<float>(i) / nx, t = static_cast<float>(j) / ny;
            v->push_back({corner[0] + s * du[0] + t * dv[0], corner[1] + s * du[1] + t * dv[1],
                          corner[2] + s * du[2] + t * dv[2], color, s * texScale, t * texScale,
                          s * 2, t * 2});
        }
    }
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            // With base 0 and nx 10, the quad at i = 2, j = 1 gets a = 13, b = 14, c = 24, d = 25,
            // and so the triangles 13, 14, 24 and 24, 14, 25, wound the same way.
            auto a = static_cast<WORD>(base + j * (nx + 1) + i);
            auto b = static_cast<WORD>(a + 1), c = static_cast<WORD>(a + nx + 1),
                 d = static_cast<WORD>(c + 1);
            for (WORD k : {a, b, c, c, b, d}) idx->push_back(k);
        }
    }
}

// Fills a system-memory texture and copies it over with UpdateTexture, since a plain default-pool
// texture cannot be locked. The copy needs matching formats, so the two CreateTexture calls must
// change together.
platform::ComPtr<IDirect3DTexture9> MakeTexture(IDirect3DDevice9* d, UINT size, int seed) {
    platform::ComPtr<IDirect3DTexture9> sys, tex;
    d->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, sys.Put(), nullptr);
    D3DLOCKED_RECT lr;
    sys->LockRect(0, &lr, nullptr, 0);
    for (UINT y = 0; y < size; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch);
        // x * 3 + y is at most 1020 for a size of 256, so the XOR touches only the low ten bits
        // and alpha stays 0x80. Texel (16, 0) with seed 0 is 0xC09060 ^ 0x30, stored as
        // 0x80C09050.
        for (UINT x = 0; x < size; ++x)
            row[x] = 0x80000000u | ((((x / 16 + y / 16 + seed) & 1) ? 0xC09060u : 0x5070B0u) ^ (x * 3 + y));
    }
    sys->UnlockRect(0);
    d->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, tex.Put(), nullptr);
    d->UpdateTexture(sys.Get(), tex.Get());
    return tex;
}

struct Frame {
    platform::ComPtr<IDirect3D9> d3d;
    platform::ComPtr<IDirect3DDevice9> device;
    platform::ComPtr<IDirect3DTexture9> wall, detail;
    platform::ComPtr<IDirect3DVertexBuffer9> vb;
    platform::ComPtr<IDirect3DIndexBuffer9> ib;
    UINT vertexCount = 0;
    UINT passStart[4] = {};  // first index of each pass, and the end

    Frame() {
        d3d = platform::ComPtr<IDirect3D9>(Direct3DCreate9(D3D_SDK_VERSION));
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = kWidth;
        pp.BackBufferHeight = kHeight;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(1));
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, window,
                          D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                          device.Put());
        IDirect3DDevice9* d = device.Get();
        wall = MakeTexture(d, 256, 0);
        detail = MakeTexture(d, 128, 1);
        std::vector<Vertex> v;
        std::vector<WORD> idx;
        // Pass 1, opaque: the room (a box 20 wide, 8 high, 30 deep), 1,100 triangles.
        const float floorC[3] = {-10, -2, -5}, floorU[3] = {20, 0, 0}, floorV[3] = {0, 0, 30};
        const float ceilC[3] = {-10, 6, 25}, ceilU[3] = {20, 0, 0}, ceilV[3] = {0, 0, -30};
        const float backC[3] = {-10, 6, 25}, backU[3] = {20, 0, 0}, backV[3] = {0, -8, 0};
        const float leftC[3] = {-10, 6, -5}, leftU[3] = {0, 0, 30}, leftV[3] = {0, -8, 0};
        const float rightC[3] = {10, 6, 25}, rightU[3] = {0, 0, -30}, rightV[3] = {0, -8, 0};
        AddGrid(&v, &idx, floorC, floorU, floorV, 10, 15, 0xFFFFFFFFu, 4);   // 300
        AddGrid(&v, &idx, ceilC, ceilU, ceilV, 10, 15, 0xFFE0E0E0u, 4);     // 300
        AddGrid(&v, &idx, backC, backU, backV, 10, 5, 0xFFFFF0E0u, 3);      // 100
        AddGrid(&v, &idx, leftC, leftU, leftV, 20, 5, 0xFFE0F0FFu, 4);      // 200
        AddGrid(&v, &idx, rightC, rightU, rightV, 20, 5, 0xFFFFE0F0u, 4);   // 200
        // The boundaries come out as 0, 3300, 4800 and 6000 indices, so the grids must be added in
        // pass order.
        passStart[1] = static_cast<UINT>(idx.size());
        // Pass 2, stage 1 (a quarter: 500 triangles): a screen across the room in front of it.
        const float midC[3] = {-7, 4.5f, 4}, midU[3] = {14, 0, 0}, midV[3] = {0, -7, 3};
        AddGrid(&v, &idx, midC, midU, midV, 25, 10, 0xFFFFFFFFu, 2);
        passStart[2] = static_cast<UINT>(idx.size());
        // Pass 3, alpha-blended (a fifth: 400 triangles): glass in front of that.
        const float glassC[3] = {-5, 3.5f, 1}, glassU[3] = {10, 0, 0}, glassV[3] = {0, -5.5f, 0};
        AddGrid(&v, &idx, glassC, glassU, glassV, 20, 10, 0xC0FFFFFFu, 1);
        passStart[3] = static_cast<UINT>(idx.size());
        vertexCount = static_cast<UINT>(v.size());
        d->CreateVertexBuffer(vertexCount * sizeof(Vertex), 0, kFvf, D3DPOOL_MANAGED, vb.Put(), nullptr);
        d->CreateIndexBuffer(static_cast<UINT>(idx.size() * 2), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                             ib.Put(), nullptr);
        void* p;
        vb->Lock(0, 0, &p, 0);
        std::memcpy(p, v.data(), v.size() * sizeof(Vertex));
        vb->Unlock();
        ib->Lock(0, 0, &p, 0);
        std::memcpy(p, idx.data(), idx.size() * 2);
        ib->Unlock();

        D3DXMATRIX proj, view, world;
        D3DXMatrixPerspectiveFovLH(&proj, D3DX_PI / 3, 16.0f / 9.0f, 0.5f, 100.0f);
        D3DXVECTOR3 eye(0, 1.5f, -3.5f), at(0, 1.5f, 10), up(0, 1, 0);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixIdentity(&world);
        d->SetTransform(D3DTS_PROJECTION, &proj);
        d->SetTransform(D3DTS_VIEW, &view);
        d->SetTransform(D3DTS_WORLD, &world);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        d->SetRenderState(D3DRS_FOGENABLE, TRUE);
        d->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
        d->SetRenderState(D3DRS_FOGCOLOR, 0xFF203040u);
        // The fog factor is (30 - depth) / 25, held to 0..1: the glass at depth 4.5 stays clear,
        // the screen at 7.5 to 10.5 keeps 0.9 to 0.78 of its colour, and the back wall at 28.5
        // only 0.06.
        d->SetRenderState(D3DRS_FOGSTART, FloatBits(5.0f));
        d->SetRenderState(D3DRS_FOGEND, FloatBits(30.0f));
        for (DWORD s = 0; s < 2; ++s) {
            d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        }
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
        d->SetFVF(kFvf);
        d->SetStreamSource(0, vb.Get(), 0, sizeof(Vertex));
        d->SetIndices(ib.Get());
    }

    void Draw() {
        IDirect3DDevice9* d = device.Get();
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040u, 1.0f, 0);
        d->BeginScene();
        auto pass = [&](int i) {
            d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertexCount, passStart[i],
                                    (passStart[i + 1] - passStart[i]) / 3);
        };
        d->SetTexture(0, wall.Get());
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        // The previous frame's last pass left blending on.
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        pass(0);
        d->SetTexture(1, detail.Get());
        // Doubling makes a detail value of one half neutral: brighter texels lighten the first
        // stage's result, darker ones darken it.
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
        pass(1);
        d->SetTexture(1, nullptr);
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        // Texture alpha 0x80 times vertex alpha 0xC0 is about 0.38, the share of the glass in the
        // blend.
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        pass(2);
        // Left off, the next frame's opaque pass would write no depth and its surfaces would cover
        // each other in drawing order.
        d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        d->EndScene();
    }
};

void BM_Scene_SyntheticFrame(benchmark::State& state) {
    Frame frame;
    for (auto _ : state) frame.Draw();
    // A nominal count, not one taken from the device: 3 * 1024 * 576 = 1,769,472 items a frame.
    state.SetItemsProcessed(state.iterations() * 3 * kWidth * kHeight);
}
BENCHMARK(BM_Scene_SyntheticFrame)->Unit(benchmark::kMillisecond);

}  // namespace
