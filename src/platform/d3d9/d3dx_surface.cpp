/*
 * Copies images between Direct3D 9 surfaces and fills textures from a callback, all on the CPU.
 * Both entry points turn the interface pointer into the concrete object, fetch its device, take
 * the mutex that device shares with its resources, and refuse a locked surface before touching its
 * pixels. The device is told of a read or write before it happens, and a texture that was written
 * is marked dirty and changed at the end.
 */
#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "platform/d3d9/d3dx9.h"
#include "platform/d3d9/device.h"
#include "platform/d3d9/pixel_formats.h"

using platform::d3d9::AsSurface;
using platform::d3d9::AsTexture;
using platform::d3d9::Surface;

namespace {

// Right and bottom are exclusive, so 0..64 fits a width of 64, while an empty or reversed
// rectangle such as 64..64 fails.
bool InsideRect(const RECT& r, const Surface& s) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           r.right <= static_cast<LONG>(s.width()) && r.bottom <= static_cast<LONG>(s.height());
}

}  // namespace

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dstI, const PALETTEENTRY*,
                                   const RECT* dstRect, IDirect3DSurface9* srcI,
                                   const PALETTEENTRY*, const RECT* srcRect, DWORD filter,
                                   D3DCOLOR colorKey) {
    Surface* dst = AsSurface(dstI);
    Surface* src = AsSurface(srcI);
    if (!dst || !src) return D3DERR_INVALIDCALL;
    IDirect3DDevice9* deviceI = nullptr;
    if (FAILED(dst->GetDevice(&deviceI))) return D3DERR_INVALIDCALL;
    // Adopts the reference GetDevice returned, so every later return releases it. Being declared
    // before the lock it is destroyed after it, and the mutex is free again before the reference
    // goes.
    platform::ComPtr<IDirect3DDevice9> device(deviceI);
    platform::d3d9::DeviceLock lock(platform::d3d9::AsDevice(deviceI)->shared()->mutex);
    if (dst->isLocked() || src->isLocked()) return D3DERR_INVALIDCALL;
    platform::d3d9::AsDevice(deviceI)->BeforeSurfaceRead(src);
    platform::d3d9::AsDevice(deviceI)->BeforeSurfaceWrite(dst);
    if (!platform::d3d9::IsColorFormat(dst->format()) ||
        !platform::d3d9::IsColorFormat(src->format()))
        return D3DERR_INVALIDCALL;
    RECT sr = srcRect
                  ? *srcRect
                  : RECT{0, 0, static_cast<LONG>(src->width()), static_cast<LONG>(src->height())};
    RECT dr = dstRect
                  ? *dstRect
                  : RECT{0, 0, static_cast<LONG>(dst->width()), static_cast<LONG>(dst->height())};
    if (!InsideRect(sr, *src) || !InsideRect(dr, *dst)) return D3DERR_INVALIDCALL;
    LONG sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    LONG dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    // D3DX_DEFAULT has every bit set, so it is tested before the mask. Otherwise the low byte is
    // the filter kind and the flags above it are dropped.
    DWORD kind = filter == D3DX_DEFAULT ? D3DX_FILTER_LINEAR : (filter & 0xFF);

    // Through a 32-bit copy of the source so the colour key applies in every case.
    platform::ComPtr<Surface> temp(new Surface(platform::d3d9::AsDevice(deviceI)->shared(), sw, sh,
                                               D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, 0, true, nullptr,
                                               0, false));
    platform::d3d9::StretchSurface(*src, sr, *temp.Get(), RECT{0, 0, sw, sh}, D3DTEXF_NONE);
    // A key of 0 turns keying off. All 32 bits are compared, alpha included: key 0xFF00FF00 clears
    // opaque green but leaves 0x8000FF00 alone.
    if (colorKey != 0) {
        for (LONG y = 0; y < sh; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(temp->Row(y));
            for (LONG x = 0; x < sw; ++x)
                if (row[x] == colorKey) row[x] = 0;
        }
    }
    // Unscaled, only the overlap from the top-left corner is copied and the rest of dr is zeroed:
    // a 16 x 16 source fills a quarter of a 32 x 32 destination.
    if (kind == D3DX_FILTER_NONE || (sw == dw && sh == dh)) {
        LONG cw = std::min(sw, dw), ch = std::min(sh, dh);
        platform::d3d9::FillSurface(*dst, dr, 0);
        platform::d3d9::StretchSurface(*temp.Get(), RECT{0, 0, cw, ch}, *dst,
                                       RECT{dr.left, dr.top, dr.left + cw, dr.top + ch},
                                       D3DTEXF_NONE);
    } else {
        platform::d3d9::StretchSurface(*temp.Get(), RECT{0, 0, sw, sh}, *dst, dr,
                                       kind == D3DX_FILTER_POINT ? D3DTEXF_POINT : D3DTEXF_LINEAR);
    }
    if (dst->container()) {
        dst->container()->MarkDirty(nullptr);
        dst->container()->MarkContentChanged();
    }
    return D3D_OK;
}

HRESULT D3DXFillTexture(IDirect3DTexture9* textureI, LPD3DXFILL2D function, LPVOID data) {
    platform::d3d9::Texture* texture = AsTexture(textureI);
    if (!texture || !function) return D3DERR_INVALIDCALL;
    IDirect3DDevice9* deviceI = nullptr;
    if (FAILED(texture->GetDevice(&deviceI))) return D3DERR_INVALIDCALL;
    platform::ComPtr<IDirect3DDevice9> device(deviceI);
    platform::d3d9::DeviceLock lock(platform::d3d9::AsDevice(deviceI)->shared()->mutex);
    for (UINT level = 0; level < texture->levelCount(); ++level) {
        Surface* s = texture->level(level);
        if (s->isLocked()) return D3DERR_INVALIDCALL;
        platform::d3d9::AsDevice(deviceI)->BeforeSurfaceWrite(s);
        std::vector<std::uint32_t> row(s->width());
        D3DXVECTOR2 size(1.0f / s->width(), 1.0f / s->height());
        for (UINT y = 0; y < s->height(); ++y) {
            for (UINT x = 0; x < s->width(); ++x) {
                // Samples at the texel's centre: in a level 4 wide, x = 0 gives 0.125, while
                // size.x is 0.25.
                D3DXVECTOR2 coord((x + 0.5f) / s->width(), (y + 0.5f) / s->height());
                D3DXVECTOR4 v;
                function(&v, &coord, &size, data);
                // Clamps to 0..1 and rounds to the nearest byte: 0.5 gives 127.5 + 0.5, so 128.
                // The word built below is A8R8G8B8, and EncodeRow converts it to the level's
                // format.
                auto ch = [](float f) {
                    return static_cast<std::uint32_t>(
                        std::floor(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f));
                };
                row[x] = (ch(v.w) << 24) | (ch(v.x) << 16) | (ch(v.y) << 8) | ch(v.z);
            }
            platform::d3d9::EncodeRow(s->format(), row.data(), s->Row(y), s->width());
        }
    }
    texture->MarkDirty(nullptr);
    texture->MarkContentChanged();
    return D3D_OK;
}
