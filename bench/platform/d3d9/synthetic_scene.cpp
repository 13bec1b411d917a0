/*
 * Builds a three-pass indexed triangle scene in memory and draws it through a Direct3D 9 device.
 * MakeSyntheticScene appends grids to shared vertex and index lists and records where each pass
 * ends, so a pass is simply a range of indices. The DeviceScene constructor uploads those lists
 * and the two textures, then sets the states that hold for every frame. Draw switches only what
 * differs between passes and must leave the device ready for the next frame, and Pixels reads back
 * what Draw left in the back buffer.
 */
#include "platform/d3d9/synthetic_scene.h"

#include <cstring>

#include "platform/d3d9/bench_device.h"

namespace d3d9bench {
namespace {

DWORD FloatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// A grid of nx x ny quads spanning corner + s * du + t * dv (s, t in 0..1).
void AddGrid(SyntheticScene* s, const float corner[3], const float du[3], const float dv[3], int nx,
             int ny, DWORD color, float texScale) {
    // Indices are 16-bit and absolute within the shared vertex list, so all grids of a scene
    // together must stay within 65,536 vertices.
    const auto base = static_cast<WORD>(s->vertices.size());
    for (int j = 0; j <= ny; ++j) {
        for (int i = 0; i <= nx; ++i) {
            float a = static_cast<float>(i) / nx, b = static_cast<float>(j) / ny;
            // The first texture coordinates run from 0 to texScale, the second from 0 to 2
            // whatever the scale.
            s->vertices.push_back({corner[0] + a * du[0] + b * dv[0],
                                   corner[1] + a * du[1] + b * dv[1],
                                   corner[2] + a * du[2] + b * dv[2], color, a * texScale,
                                   b * texScale, a * 2, b * 2});
        }
    }
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            // A row holds nx + 1 vertices, one more than its quads. With nx = 10, base = 0, j = 1
            // and i = 2, the corners are a = 13, b = 14, c = 24 and d = 25.
            auto a = static_cast<WORD>(base + j * (nx + 1) + i);
            auto b = static_cast<WORD>(a + 1), c = static_cast<WORD>(a + nx + 1),
                 d = static_cast<WORD>(c + 1);
            // Both triangles share the edge b-c and wind the same way.
            for (WORD k : {a, b, c, c, b, d}) s->indices.push_back(k);
        }
    }
}

}  // namespace

std::vector<std::uint32_t> SceneTexels(UINT size, int seed) {
    std::vector<std::uint32_t> t(static_cast<std::size_t>(size) * size);
    // The parity of the 16-texel cell picks one of two colours, so seeds 0 and 1 give swapped
    // checks; the XOR disturbs only the low five bits of blue. For x = 16, y = 0, seed 0 the texel
    // is 0x80C09070.
    for (UINT y = 0; y < size; ++y)
        for (UINT x = 0; x < size; ++x)
            t[y * size + x] =
                0x80000000u |
                ((((x / 16 + y / 16 + seed) & 1) ? 0xC09060u : 0x5070B0u) ^ ((x * 3 + y) & 0x1F));
    return t;
}

SyntheticScene MakeSyntheticScene() {
    SyntheticScene s;
    // Pass 1, opaque: the room (a box 20 wide, 8 high, 30 deep), 1,100 triangles.
    const float floorC[3] = {-10, -2, -5}, floorU[3] = {20, 0, 0}, floorV[3] = {0, 0, 30};
    const float ceilC[3] = {-10, 6, 25}, ceilU[3] = {20, 0, 0}, ceilV[3] = {0, 0, -30};
    const float backC[3] = {-10, 6, 25}, backU[3] = {20, 0, 0}, backV[3] = {0, -8, 0};
    const float leftC[3] = {-10, 6, -5}, leftU[3] = {0, 0, 30}, leftV[3] = {0, -8, 0};
    const float rightC[3] = {10, 6, 25}, rightU[3] = {0, 0, -30}, rightV[3] = {0, -8, 0};
    AddGrid(&s, floorC, floorU, floorV, 10, 15, 0xFFFFFFFFu, 4);  // 300
    AddGrid(&s, ceilC, ceilU, ceilV, 10, 15, 0xFFE0E0E0u, 4);     // 300
    AddGrid(&s, backC, backU, backV, 10, 5, 0xFFFFF0E0u, 3);      // 100
    AddGrid(&s, leftC, leftU, leftV, 20, 5, 0xFFE0F0FFu, 4);      // 200
    AddGrid(&s, rightC, rightU, rightV, 20, 5, 0xFFFFE0F0u, 4);   // 200
    // Each boundary is taken right after its pass's grids, so the order of the AddGrid calls
    // matters. The three recorded here are 3300, 4800 and 6000.
    s.passStart[1] = static_cast<UINT>(s.indices.size());
    // Pass 2, stage 1 (a quarter: 500 triangles): a screen across the room in front of it.
    const float midC[3] = {-7, 4.5f, 4}, midU[3] = {14, 0, 0}, midV[3] = {0, -7, 3};
    AddGrid(&s, midC, midU, midV, 25, 10, 0xFFFFFFFFu, 2);
    s.passStart[2] = static_cast<UINT>(s.indices.size());
    // Pass 3, alpha-blended (a fifth: 400 triangles): glass in front of that.
    const float glassC[3] = {-5, 3.5f, 1}, glassU[3] = {10, 0, 0}, glassV[3] = {0, -5.5f, 0};
    AddGrid(&s, glassC, glassU, glassV, 20, 10, 0xC0FFFFFFu, 1);
    s.passStart[3] = static_cast<UINT>(s.indices.size());
    // The eye stands inside the room with the near plane at z = -3, so wall quads spanning z =
    // -3.5 to -2 cross it and need clipping.
    D3DXMatrixPerspectiveFovLH(&s.projection, D3DX_PI / 3, 16.0f / 9.0f, 0.5f, 100.0f);
    D3DXVECTOR3 eye(0, 1.5f, -3.5f), at(0, 1.5f, 10), up(0, 1, 0);
    D3DXMatrixLookAtLH(&s.view, &eye, &at, &up);
    D3DXMatrixIdentity(&s.world);
    s.wall = SceneTexels(s.wallSize, 0);
    s.detail = SceneTexels(s.detailSize, 1);
    return s;
}

namespace {

platform::ComPtr<IDirect3DTexture9> Upload(IDirect3DDevice9* d, UINT size,
                                           const std::vector<std::uint32_t>& texels) {
    // A default-pool texture without dynamic usage cannot be locked, so the texels go through a
    // system-memory copy that is released on return.
    platform::ComPtr<IDirect3DTexture9> sys, tex;
    d->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, sys.Put(), nullptr);
    D3DLOCKED_RECT lr;
    sys->LockRect(0, &lr, nullptr, 0);
    // Copied row by row because Pitch may be larger than size * 4.
    for (UINT y = 0; y < size; ++y)
        std::memcpy(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch, &texels[y * size],
                    size * 4);
    sys->UnlockRect(0);
    d->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, tex.Put(), nullptr);
    d->UpdateTexture(sys.Get(), tex.Get());
    return tex;
}

}  // namespace

DeviceScene::DeviceScene(const SyntheticScene& s) : scene_(s) {
    // Pixels locks the back buffer, which needs the lockable flag.
    device_ = MakeBenchDevice(s.width, s.height, D3DFMT_D24S8, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER,
                              D3DCREATE_MULTITHREADED);
    IDirect3DDevice9* d = device_.Get();
    wall_ = Upload(d, s.wallSize, s.wall);
    detail_ = Upload(d, s.detailSize, s.detail);
    const auto vbytes = static_cast<UINT>(s.vertices.size() * sizeof(SceneVertex));
    const auto ibytes = static_cast<UINT>(s.indices.size() * sizeof(WORD));
    d->CreateVertexBuffer(vbytes, 0, kSceneFvf, D3DPOOL_MANAGED, vb_.Put(), nullptr);
    d->CreateIndexBuffer(ibytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, ib_.Put(), nullptr);
    void* p;
    vb_->Lock(0, 0, &p, 0);
    std::memcpy(p, s.vertices.data(), vbytes);
    vb_->Unlock();
    ib_->Lock(0, 0, &p, 0);
    std::memcpy(p, s.indices.data(), ibytes);
    ib_->Unlock();
    d->SetTransform(D3DTS_PROJECTION, &s.projection);
    d->SetTransform(D3DTS_VIEW, &s.view);
    d->SetTransform(D3DTS_WORLD, &s.world);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d->SetRenderState(D3DRS_FOGENABLE, TRUE);
    d->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    d->SetRenderState(D3DRS_FOGCOLOR, s.fogColor);
    d->SetRenderState(D3DRS_FOGSTART, FloatBits(s.fogStart));
    d->SetRenderState(D3DRS_FOGEND, FloatBits(s.fogEnd));
    for (DWORD i = 0; i < 2; ++i) {
        d->SetSamplerState(i, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(i, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    }
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // Texture alpha 0x80 times the glass's vertex alpha 0xC0 gives about 0x60, so the glass covers
    // roughly 38 percent.
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    // Stage 1's arguments stay fixed; Draw turns the stage on and off through its COLOROP alone.
    d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    d->SetFVF(kSceneFvf);
    d->SetStreamSource(0, vb_.Get(), 0, sizeof(SceneVertex));
    d->SetIndices(ib_.Get());
}

void DeviceScene::Draw() {
    IDirect3DDevice9* d = device_.Get();
    const SyntheticScene& s = scene_;
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, s.fogColor, 1.0f, 0);
    d->BeginScene();
    auto pass = [&](int i) {
        // Pass 1, for example, starts at index 3300 and draws (4800 - 3300) / 3 = 500 triangles.
        d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<UINT>(s.vertices.size()),
                                s.passStart[i], (s.passStart[i + 1] - s.passStart[i]) / 3);
    };
    d->SetTexture(0, wall_.Get());
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // The last pass of the previous frame leaves blending on, so it is switched off before the
    // opaque passes.
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    pass(0);
    d->SetTexture(1, detail_.Get());
    // Doubling the product lets a mid-grey detail texel leave the wall colour about unchanged,
    // while brighter ones lighten it.
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    pass(1);
    d->SetTexture(1, nullptr);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // The glass is still depth-tested against the opaque passes but does not write its own depth.
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    pass(2);
    // The next frame's opaque passes rely on depth writes being on again.
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    d->EndScene();
}

std::vector<std::uint32_t> DeviceScene::Pixels() {
    platform::ComPtr<IDirect3DSurface9> bb;
    device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, bb.Put());
    std::vector<std::uint32_t> out(static_cast<std::size_t>(scene_.width) * scene_.height);
    D3DLOCKED_RECT lr;
    // An empty result tells the caller that the read failed; WritePpm then writes no file, as the
    // size does not match.
    if (FAILED(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY))) return {};
    for (UINT y = 0; y < scene_.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(
            static_cast<const std::uint8_t*>(lr.pBits) + y * lr.Pitch);
        // Alpha is forced to 255, so whatever blending left in that byte does not affect
        // comparisons with the peer's pixels.
        for (UINT x = 0; x < scene_.width; ++x) out[y * scene_.width + x] = row[x] | 0xFF000000u;
    }
    bb->UnlockRect();
    return out;
}

}  // namespace d3d9bench
