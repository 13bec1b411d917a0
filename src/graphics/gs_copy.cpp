/*
 * Fills and copies pixels on the CPU: a rectangle of the surface is locked, its rows are rewritten
 * and it is unlocked again. GetPixelFormatInfo supplies a format's pixel size and its red, green,
 * blue and alpha masks, by which channels are widened to 8 bits and packed again. The texture
 * functions pass level 0 down to the surface functions, so GsFillSurface and GsCopySurface do the
 * real work. Screen captures go through a temporary surface and then through the same copy.
 */
#include "graphics/gs_copy.h"

#include <cstring>

#include "compositing/blend_helpers.h"
#include "core/report.h"
#include "graphics/device_info.h"
#include "graphics/graphics.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "graphics/vfs.h"
#include "platform/d3d9/d3dx9.h"

namespace {

// One channel of a pixel format: its mask, the low bits an 8-bit value loses, the position of its
// lowest bit and its largest value. With a zero mask max stays 0 and must not be divided by.
struct Channel {
    DWORD mask = 0;
    BYTE loss = 0;
    BYTE shift = 0;
    DWORD max = 0;
};

Channel Describe(DWORD mask, DWORD bytes) {
    Channel c;
    c.mask = mask;
    if (mask == 0) return c;
    compositing::GetChannelMaskInfo(mask, bytes, &c.loss, &c.shift, nullptr);
    c.max = mask >> c.shift;
    return c;
}

DWORD ReadPixel(const BYTE* p, DWORD bytes) {
    DWORD v = 0;
    if (bytes == 4) {
        std::memcpy(&v, p, 4);
    } else if (bytes == 2) {
        WORD w;
        std::memcpy(&w, p, 2);
        v = w;
    } else {
        // Other sizes are assembled low byte first, so the bytes 11 22 33 (hex) become 0x332211
        // and the masks apply as they do to whole words.
        for (DWORD i = 0; i < bytes && i < 4; ++i) v |= static_cast<DWORD>(p[i]) << (8 * i);
    }
    return v;
}

void WritePixel(BYTE* p, DWORD bytes, DWORD v) {
    if (bytes == 4) {
        std::memcpy(p, &v, 4);
    } else if (bytes == 2) {
        WORD w = static_cast<WORD>(v);
        std::memcpy(p, &w, 2);
    } else {
        for (DWORD i = 0; i < bytes && i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
    }
}

// c holds 8-bit red, green, blue and alpha, in the order of the masks in info[1] to info[4]. Low
// bits are cut off, not rounded: red 200 with loss 3 and shift 11 becomes 25, stored as 0xC800.
DWORD PackChannels(const DWORD info[5], const BYTE c[4]) {
    DWORD value = 0;
    for (int k = 0; k < 4; ++k) {
        if (info[1 + k] == 0) continue;
        Channel ch = Describe(info[1 + k], info[0]);
        value |= (static_cast<DWORD>(c[k]) >> ch.loss) << ch.shift;
    }
    return value;
}

}  // namespace

// Both formats are looked up before anything is written, so an unknown one leaves dst untouched. A
// pitch may exceed the bytes of a row; the padding is not written.
bool GsConvertPixels(void* dst, INT dstPitch, D3DFORMAT dstFormat, const void* src, INT srcPitch,
                     D3DFORMAT srcFormat, UINT width, UINT height) {
    DWORD di[5], si[5];
    if (!GetPixelFormatInfo(dstFormat, di) || !GetPixelFormatInfo(srcFormat, si)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    BYTE* d = static_cast<BYTE*>(dst);
    const BYTE* s = static_cast<const BYTE*>(src);
    if (dstFormat == srcFormat) {
        for (UINT y = 0; y < height; ++y, d += dstPitch, s += srcPitch)
            std::memcpy(d, s, static_cast<size_t>(width) * si[0]);
        return true;
    }
    Channel sc[4], dc[4];
    for (int k = 0; k < 4; ++k) {
        sc[k] = Describe(si[1 + k], si[0]);
        dc[k] = Describe(di[1 + k], di[0]);
    }
    for (UINT y = 0; y < height; ++y, d += dstPitch, s += srcPitch) {
        const BYTE* sp = s;
        BYTE* dp = d;
        for (UINT x = 0; x < width; ++x, sp += si[0], dp += di[0]) {
            DWORD pixel = ReadPixel(sp, si[0]);
            DWORD out = 0;
            for (int k = 0; k < 4; ++k) {
                DWORD c;
                // A colour the source lacks reads as 0 and a missing alpha as 255, so the result
                // is opaque. Present channels are stretched to 0..255: with five bits, 31 gives
                // 255 and 16 gives 16 * 255 / 31 = 131. The test also keeps a zero max out of the
                // division.
                if (sc[k].mask == 0)
                    c = k == 3 ? 255 : 0;
                else
                    c = ((pixel & sc[k].mask) >> sc[k].shift) * 255 / sc[k].max;
                if (dc[k].mask != 0) out |= (c >> dc[k].loss) << dc[k].shift;
            }
            WritePixel(dp, di[0], out);
        }
    }
    return true;
}

// D3DCOLOR is 0xAARRGGBB, so its bytes are reordered for PackChannels. An unknown format returns
// 0, which is also a valid pixel, so the result alone does not show the failure.
DWORD GsColorToPixel(D3DFORMAT format, D3DCOLOR color) {
    DWORD info[5];
    if (!GetPixelFormatInfo(format, info)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return 0;
    }
    BYTE c[4] = {static_cast<BYTE>(color >> 16), static_cast<BYTE>(color >> 8),
                 static_cast<BYTE>(color), static_cast<BYTE>(color >> 24)};
    return PackChannels(info, c);
}

DWORD GsColorRefToPixel(D3DFORMAT format, COLORREF rgb, BYTE alpha) {
    DWORD info[5];
    if (!GetPixelFormatInfo(format, info)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return 0;
    }
    // COLORREF keeps red in its low byte, the reverse of D3DCOLOR, and carries no alpha, hence the
    // separate argument.
    BYTE c[4] = {static_cast<BYTE>(rgb), static_cast<BYTE>(rgb >> 8), static_cast<BYTE>(rgb >> 16),
                 alpha};
    return PackChannels(info, c);
}

// Unlike the copies, a fill clips its rectangle: {-8, 0, 40, 300} on a 256 by 256 surface becomes
// {0, 0, 40, 256}. A null rect fills the whole surface.
HRESULT GsFillSurface(IDirect3DSurface9* surface, COLORREF rgb, BYTE alpha, const RECT* rect) {
    if (surface == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    D3DSURFACE_DESC desc{};
    HRESULT hr = surface->GetDesc(&desc);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    RECT r{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    if (rect != nullptr) {
        r = *rect;
        if (r.left < 0) r.left = 0;
        if (r.top < 0) r.top = 0;
        if (r.right > static_cast<LONG>(desc.Width)) r.right = static_cast<LONG>(desc.Width);
        if (r.bottom > static_cast<LONG>(desc.Height)) r.bottom = static_cast<LONG>(desc.Height);
    }
    DWORD info[5];
    if (!GetPixelFormatInfo(desc.Format, info)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    DWORD pixel = GsColorRefToPixel(desc.Format, rgb, alpha);
    // Only pixel sizes with a matching integer type can be filled, so three-byte formats are
    // refused. The test comes before the lock, so this exit has nothing to unlock.
    if (info[0] != 1 && info[0] != 2 && info[0] != 4) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    // Nothing to fill once clipped away (a lock of an empty rectangle is not asked for).
    if (r.right <= r.left || r.bottom <= r.top) return S_OK;
    D3DLOCKED_RECT locked{};
    hr = surface->LockRect(&locked, &r, 0);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    int w = r.right - r.left, h = r.bottom - r.top;
    // pBits already points at the rectangle's top-left pixel, so the fill needs only the clipped
    // size.
    if (info[0] == 1)
        GsFillPixels<BYTE>(locked.pBits, locked.Pitch, pixel, w, h);
    else if (info[0] == 2)
        GsFillPixels<WORD>(locked.pBits, locked.Pitch, pixel, w, h);
    else
        GsFillPixels<DWORD>(locked.pBits, locked.Pitch, pixel, w, h);
    surface->UnlockRect();
    return S_OK;
}

HRESULT GsFillTexture(CTexture* texture, COLORREF rgb, BYTE alpha, const RECT* rect) {
    if (texture == nullptr || texture->GetD3DTexture() == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    IDirect3DSurface9* level = nullptr;
    HRESULT hr = texture->GetD3DTexture()->GetSurfaceLevel(0, &level);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    hr = GsFillSurface(level, rgb, alpha, rect);
    // GetSurfaceLevel added a reference, which is dropped whether or not the fill worked. Other
    // levels keep their pixels.
    level->Release();
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return S_OK;
}

HRESULT GsCopySurface(IDirect3DSurface9* dst, int x, int y, IDirect3DSurface9* src,
                      const RECT* srcRect) {
    if (dst == nullptr || src == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    D3DSURFACE_DESC dd{}, sd{};
    HRESULT hr = dst->GetDesc(&dd);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    hr = src->GetDesc(&sd);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    LONG w, h;
    if (srcRect != nullptr) {
        w = srcRect->right - srcRect->left;
        h = srcRect->bottom - srcRect->top;
        if (w <= 0 || h <= 0) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return E_INVALIDARG;
        }
    } else {
        w = static_cast<LONG>(sd.Width);
        h = static_cast<LONG>(sd.Height);
    }
    // The destination rectangle takes its size from the source: srcRect {10, 20, 74, 52} copied to
    // 5, 5 is 64 by 32 and locks {5, 5, 69, 37}.
    RECT dr{x, y, x + w, y + h};
    D3DLOCKED_RECT dl{}, sl{};
    hr = dst->LockRect(&dl, &dr, 0);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    hr = src->LockRect(&sl, srcRect, D3DLOCK_READONLY);
    if (FAILED(hr)) {
        // The destination is already locked here, so it must be unlocked before leaving or it
        // would stay locked for later users.
        ReportDXError(SOURCE_POS, hr);
        dst->UnlockRect();
        return hr;
    }
    HRESULT result = S_OK;
    if (!GsConvertPixels(dl.pBits, dl.Pitch, dd.Format, sl.pBits, sl.Pitch, sd.Format,
                         static_cast<UINT>(w), static_cast<UINT>(h))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        result = E_FAIL;
    }
    src->UnlockRect();
    dst->UnlockRect();
    return result;
}

HRESULT GsCopySurfaceToTexture(IDirect3DTexture9* dst, int x, int y, IDirect3DSurface9* src,
                               const RECT* srcRect) {
    if (dst == nullptr || src == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    IDirect3DSurface9* level = nullptr;
    HRESULT hr = dst->GetSurfaceLevel(0, &level);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    hr = GsCopySurface(level, x, y, src, srcRect);
    level->Release();
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return hr;
}

HRESULT GsCopyTexture(IDirect3DTexture9* dst, int x, int y, IDirect3DTexture9* src,
                      const RECT* srcRect) {
    if (dst == nullptr || src == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    IDirect3DSurface9* level = nullptr;
    HRESULT hr = src->GetSurfaceLevel(0, &level);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    hr = GsCopySurfaceToTexture(dst, x, y, level, srcRect);
    level->Release();
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return hr;
}

HRESULT GsGetScreenSurface(IDirect3DDevice9* device, IDirect3DSurface9** source) {
    return g_VFSEnable != 0 && g_VFS.HasTexture()
               ? g_VFS.GetSurface(source)
               : device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, source);
}

HRESULT GsCaptureScreenToSurface(IDirect3DSurface9* dst, int x, int y, IDirect3DDevice9* device,
                                 const RECT* srcRect) {
    if (dst == nullptr || device == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    IDirect3DSurface9* source = nullptr;
    HRESULT hr = GsGetScreenSurface(device, &source);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    // The screen is first brought into a temporary surface, because a back buffer normally cannot
    // be locked. The temporary is made through g_Graphics whatever device was passed, so device
    // must be the one g_Graphics owns.
    CSSurface temporary;
    hr = temporary.Create(&g_Graphics, CGraphics::GetScreenWidth(), CGraphics::GetScreenHeight(),
                          FORMAT_BACKBUFFER);
    if (FAILED(hr)) {
        source->Release();
        return ReportDXError(SOURCE_POS, hr);
    }
    // D3DX_FILTER_NONE copies without scaling, so pixels keep their screen coordinates and srcRect
    // can be applied to the temporary.
    hr = D3DXLoadSurfaceFromSurface(temporary.GetD3DSurface(), nullptr, nullptr, source, nullptr,
                                    nullptr, D3DX_FILTER_NONE, 0);
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
    } else {
        hr = GsCopySurface(dst, x, y, temporary.GetD3DSurface(), srcRect);
        if (FAILED(hr)) ReportDXError(SOURCE_POS, hr);
    }
    temporary.Release();
    source->Release();
    return hr;
}

HRESULT GsCaptureScreenToTexture(CTexture* texture, int x, int y, CGraphics* graphics,
                                 const RECT* srcRect) {
    if (texture == nullptr || graphics == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    if (texture->GetD3DTexture() == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    IDirect3DSurface9* level = nullptr;
    HRESULT hr = texture->GetD3DTexture()->GetSurfaceLevel(0, &level);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    // A null device is caught by GsCaptureScreenToSurface, and the level is released either way.
    hr = GsCaptureScreenToSurface(level, x, y, graphics->GetDevice(), srcRect);
    level->Release();
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return hr;
}
