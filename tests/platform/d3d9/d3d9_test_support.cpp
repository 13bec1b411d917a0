/*
 * Builds what a Direct3D 9 device test needs and turns the result into pictures. A test takes a
 * device on a made-up window handle, gives it textures whose texels come from a function, sets the
 * states and draws pre-transformed quads. Surfaces are then read back as images and compared with
 * stored PNGs. All readback goes through ReadSurface, which alone decides whether a surface must
 * first be copied to system memory.
 */
#include "d3d9_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/d3d9/d3dx9.h"
#include "platform/d3d9/headless.h"
#include "support/surface_pixels.h"

namespace d3d9test {
namespace {

// Every draw of these tests is split over the drawing threads when KQ_DRAW_THREADS asks for more
// than one (ctest runs the device tests on one thread and on four), small pictures included.
[[maybe_unused]] const bool g_splitEveryDraw = (platform::d3d9::SetDrawSplitArea(0), true);

}  // namespace

// A constant, non-null handle that belongs to no real window; MakeDevice passes the same value as
// focus window and as device window.
HWND FakeWindow() {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
}

ComPtr<IDirect3D9> MakeD3D() {
    return ComPtr<IDirect3D9>(Direct3DCreate9(D3D_SDK_VERSION));
}

ComPtr<IDirect3DDevice9> MakeDevice(UINT width, UINT height, bool autoDepth, D3DFORMAT format,
                                    D3DFORMAT depthFormat) {
    auto d3d = MakeD3D();
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = format;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = FakeWindow();
    pp.Windowed = TRUE;
    // With autoDepth false the depth format below is ignored and the device has no depth buffer,
    // so a test may not clear or test depth unless it asks for one.
    pp.EnableAutoDepthStencil = autoDepth;
    pp.AutoDepthStencilFormat = depthFormat;
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    ComPtr<IDirect3DDevice9> device;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(),
                      D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                      device.Put());
    return device;
}

// The texels take three steps: a plain array, an A8R8G8B8 surface, then the texture's own format.
// The result is empty if creating a texture, the conversion or the upload fails. There is a single
// level, so no mipmaps are made.
ComPtr<IDirect3DTexture9> MakeTexture(IDirect3DDevice9* device, UINT width, UINT height,
                                      D3DFORMAT format, D3DPOOL pool,
                                      const std::function<std::uint32_t(UINT, UINT)>& fill,
                                      DWORD usage) {
    ComPtr<IDirect3DTexture9> sys;
    if (FAILED(device->CreateTexture(width, height, 1, 0, format, D3DPOOL_SYSTEMMEM, sys.Put(),
                                     nullptr)))
        return {};
    // Filled as A8R8G8B8 and converted to the format by D3DX.
    D3DLOCKED_RECT lr;
    // Rows are packed without padding: in a texture 4 wide, texel (1, 2) is element 2 * 4 + 1 = 9.
    std::vector<std::uint32_t> px(static_cast<std::size_t>(width) * height);
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) px[y * width + x] = fill(x, y);
    ComPtr<IDirect3DSurface9> tmp;
    device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                        tmp.Put(), nullptr);
    tmp->LockRect(&lr, nullptr, 0);
    // Copied row by row because the surface's pitch may be larger than width * 4.
    for (UINT y = 0; y < height; ++y)
        std::memcpy(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch, &px[y * width], width * 4);
    tmp->UnlockRect();
    ComPtr<IDirect3DSurface9> level;
    sys->GetSurfaceLevel(0, level.Put());
    // Both surfaces have the same size, so without a filter each texel is converted on its own;
    // the final 0 turns colour keying off.
    if (FAILED(D3DXLoadSurfaceFromSurface(level.Get(), nullptr, nullptr, tmp.Get(), nullptr,
                                          nullptr, D3DX_FILTER_NONE, 0)))
        return {};
    // The system-memory texture is already the result here, and `usage` plays no part.
    if (pool == D3DPOOL_SYSTEMMEM) return sys;
    ComPtr<IDirect3DTexture9> video;
    if (FAILED(device->CreateTexture(width, height, 1, usage, format, pool, video.Put(), nullptr)))
        return {};
    if (FAILED(device->UpdateTexture(sys.Get(), video.Get()))) return {};
    return video;
}

// GetRenderTargetData needs a system-memory target of the same size and format, which is why the
// copy is made from the surface's own description. Other surfaces are read in place and so must be
// lockable.
Image ReadSurface(IDirect3DDevice9* device, IDirect3DSurface9* surface) {
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    if (desc.Pool == D3DPOOL_DEFAULT && (desc.Usage & D3DUSAGE_RENDERTARGET)) {
        ComPtr<IDirect3DSurface9> sys;
        device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                            sys.Put(), nullptr);
        device->GetRenderTargetData(surface, sys.Get());
        return kqtest::ReadArgbSurface(sys.Get());
    }
    return kqtest::ReadArgbSurface(surface);
}

Image ReadBackBuffer(IDirect3DDevice9* device) {
    ComPtr<IDirect3DSurface9> bb;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, bb.Put());
    return ReadSurface(device, bb.Get());
}

// The device is asked from the texture itself, so callers need not pass it.
Image ReadTextureLevel(IDirect3DTexture9* texture, UINT level) {
    ComPtr<IDirect3DSurface9> s;
    texture->GetSurfaceLevel(level, s.Put());
    ComPtr<IDirect3DDevice9> device;
    texture->GetDevice(device.Put());
    return ReadSurface(device.Get(), s.Get());
}

std::string CompareWithReference(const std::string& name, const Image& image, int tolerance) {
    return kqtest::CompareWithReferencePng("d3d9", name, image, {tolerance});
}

void Quad(TVertex out[4], float x, float y, float w, float h, float u0, float v0, float u1,
          float v1, DWORD color) {
    // Direct3D 9 puts pixel centres at whole coordinates. With x = 10 and w = 4 the edges are 9.5
    // and 13.5, which covers pixels 10 to 13, and a 4-texel texture is sampled at its texel
    // centres (0.5 / 4 = 0.125 for the first).
    float l = x - 0.5f, t = y - 0.5f, r = x + w - 0.5f, b = y + h - 0.5f;
    out[0] = {l, b, 0, 1, color, u0, v1};
    out[1] = {l, t, 0, 1, color, u0, v0};
    out[2] = {r, b, 0, 1, color, u1, v1};
    out[3] = {r, t, 0, 1, color, u1, v0};
}

// Four strip vertices make the two triangles. Only the draw's result is returned; texture,
// blending and stage states are the caller's to set beforehand.
HRESULT DrawQuad(IDirect3DDevice9* device, const TVertex quad[4]) {
    device->SetFVF(kTVertexFvf);
    return device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TVertex));
}

// Texel times vertex colour, for colour and alpha alike, so a white vertex leaves the texel
// unchanged. Culling and depth are off, so neither winding nor earlier draws can hide a quad.
void SetTexturedModulate(IDirect3DDevice9* d) {
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

// The factors and the operation are stored even when blending is disabled, so they apply if only
// the enable state is switched on later.
void SetBlend(IDirect3DDevice9* d, bool enable, DWORD src, DWORD dst, DWORD op) {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, enable);
    d->SetRenderState(D3DRS_SRCBLEND, src);
    d->SetRenderState(D3DRS_DESTBLEND, dst);
    d->SetRenderState(D3DRS_BLENDOP, op);
}

}  // namespace d3d9test
