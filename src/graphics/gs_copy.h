// CPU copies between lockable surfaces with pixel-format conversion, single-colour fills, and
// captures of the displayed screen into a surface or texture. Copies are one to one: nothing is
// scaled or filtered, and nothing is clipped (a rectangle that leaves a surface fails to lock).
#pragma once

#include "graphics/graphics_types.h"
#include "platform/d3d9/d3d9.h"

class CTexture;
class CGraphics;

bool GsConvertPixels(void* dst, INT dstPitch, D3DFORMAT dstFormat, const void* src, INT srcPitch,
                     D3DFORMAT srcFormat, UINT width, UINT height);
DWORD GsColorToPixel(D3DFORMAT format, D3DCOLOR color);
DWORD GsColorRefToPixel(D3DFORMAT format, COLORREF rgb, BYTE alpha);
template <typename Pixel>
HRESULT GsFillPixels(void* bits, INT pitch, DWORD value, int width, int height) {
    if (width <= 0 || height <= 0) return S_OK;
    BYTE* row = static_cast<BYTE*>(bits);
    const Pixel v = static_cast<Pixel>(value);
    for (int y = 0; y < height; ++y, row += pitch) {
        Pixel* p = reinterpret_cast<Pixel*>(row);
        for (int x = 0; x < width; ++x) p[x] = v;
    }
    return S_OK;
}
HRESULT GsFillSurface(IDirect3DSurface9* surface, COLORREF rgb, BYTE alpha, const RECT* rect);
HRESULT GsFillTexture(CTexture* texture, COLORREF rgb, BYTE alpha, const RECT* rect);
HRESULT GsCopySurface(IDirect3DSurface9* dst, int x, int y, IDirect3DSurface9* src,
                      const RECT* srcRect);
HRESULT GsCopySurfaceToTexture(IDirect3DTexture9* dst, int x, int y, IDirect3DSurface9* src,
                               const RECT* srcRect);
HRESULT GsCopyTexture(IDirect3DTexture9* dst, int x, int y, IDirect3DTexture9* src,
                      const RECT* srcRect);
// The picture on screen: the virtual screen's surface while it is in use, else the back buffer.
// The caller releases *source.
HRESULT GsGetScreenSurface(IDirect3DDevice9* device, IDirect3DSurface9** source);
HRESULT GsCaptureScreenToSurface(IDirect3DSurface9* dst, int x, int y, IDirect3DDevice9* device,
                                 const RECT* srcRect);
HRESULT GsCaptureScreenToTexture(CTexture* texture, int x, int y, CGraphics* graphics,
                                 const RECT* srcRect);
