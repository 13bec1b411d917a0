#include "graphics/surface.h"

#include <cstring>

#include "core/report.h"
#include "core/result_codes.h"
#include "graphics/device_info.h"
#include "graphics/graphics.h"
#include "graphics/gs_copy.h"
#include "platform/kernel/win_error.h"

namespace {
CResourceLockFamily g_surfaceLocks;
}

D3DFORMAT ResolveSurfaceFormat(D3DFORMAT requested, const CGraphics* graphics) {
    if (graphics != nullptr && (requested == D3DFMT_UNKNOWN || requested == FORMAT_BACKBUFFER))
        return graphics->GetBackBufferFormat();
    return requested;
}

// ---- CSurface ----

CSurface::CSurface() : CLockedResource(&g_surfaceLocks) {}

CSurface::~CSurface() {
    CSurface::Release();
}

void CSurface::ReleaseSurfaceOnly() {
    ReleaseObject(surface_);
}

void CSurface::Release() {
    ReleaseLocked([this] {
        ReleaseSurfaceOnly();
        width_ = 0;
        height_ = 0;
        format_ = D3DFMT_UNKNOWN;
        pool_ = D3DPOOL_DEFAULT;
        lockable_ = false;
    });
}

bool CSurface::ReleaseD3D(IDirect3DDevice9*) {
    CAutoLock guard(this);
    if (width_ == 0 || height_ == 0) return true;
    if (pool_ != D3DPOOL_DEFAULT) return true;
    ReleaseSurfaceOnly();
    return true;
}

bool CSurface::Recreate(IDirect3DDevice9* device) {
    CAutoLock guard(this);
    if (width_ == 0 || height_ == 0) return true;
    if (surface_ != nullptr) return true;
    HRESULT hr =
        CreateD3DSurface(device, width_, height_, format_, pool_, renderTarget_, lockable_);
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        return false;
    }
    return true;
}

HRESULT CSurface::Create(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format,
                         D3DPOOL pool, bool renderTarget, bool lockable) {
    if (device == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    Release();
    HRESULT hr = OpenLock();
    if (FAILED(hr)) return hr;
    CAutoLock guard(this);
    hr = CreateD3DSurface(device, width, height, format, pool, renderTarget, lockable);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return hr;
}

HRESULT CSurface::CreateD3DSurface(IDirect3DDevice9* device, UINT width, UINT height,
                                   D3DFORMAT format, D3DPOOL pool, bool renderTarget,
                                   bool lockable) {
    IDirect3DSurface9* surface = nullptr;
    if (renderTarget) {
        if (pool != D3DPOOL_DEFAULT) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return E_INVALIDARG;
        }
        HRESULT hr = device->CreateRenderTarget(width, height, format, D3DMULTISAMPLE_NONE, 0,
                                                lockable ? TRUE : FALSE, &surface, nullptr);
        if (FAILED(hr)) {
            ReportDXError(SOURCE_POS, hr);
            Report(SOURCE_POS, REPORT_ERROR, "w=%u, h=%u, f=%u(%s), lock=%s", width, height,
                   static_cast<UINT>(format), GetFormatName(format), lockable ? "yes" : "no");
            return hr;
        }
    } else {
        HRESULT hr =
            device->CreateOffscreenPlainSurface(width, height, format, pool, &surface, nullptr);
        if (FAILED(hr)) {
            ReportDXError(SOURCE_POS, hr);
            Report(SOURCE_POS, REPORT_ERROR, "w=%u, h=%u, f=%u(%s), p=%u(%s)", width, height,
                   static_cast<UINT>(format), GetFormatName(format), static_cast<UINT>(pool),
                   GetPoolName(pool));
            return hr;
        }
    }
    surface_ = surface;
    D3DSURFACE_DESC desc{};
    HRESULT hr = GetDesc(&desc);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    width_ = desc.Width;
    height_ = desc.Height;
    format_ = desc.Format;
    pool_ = pool;
    renderTarget_ = renderTarget;
    lockable_ = lockable;
    return S_OK;
}

HRESULT CSurface::GetDesc(D3DSURFACE_DESC* desc) {
    CAutoLock guard(this);
    if (desc == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    if (surface_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALID_DATA;
    }
    HRESULT hr = surface_->GetDesc(desc);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return hr;
}

HRESULT CSurface::LockRect(const RECT* rect, DWORD flags, void** bits, INT* pitch) {
    CAutoLock guard(this);
    if (bits == nullptr || pitch == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    if (surface_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    D3DLOCKED_RECT locked{};
    HRESULT hr = surface_->LockRect(&locked, rect, flags);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    *bits = locked.pBits;
    *pitch = locked.Pitch;
    return hr;
}

HRESULT CSurface::UnlockRect() {
    CAutoLock guard(this);
    if (surface_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    HRESULT hr = surface_->UnlockRect();
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return hr;
}

HRESULT CSurface::Fill(D3DCOLOR color) {
    CAutoLock guard(this);
    if (surface_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    if (pool_ == D3DPOOL_DEFAULT) {
        IDirect3DDevice9* device = nullptr;
        HRESULT hr = surface_->GetDevice(&device);
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
        hr = device->ColorFill(surface_, nullptr, color);
        if (FAILED(hr)) ReportDXError(SOURCE_POS, hr);
        device->Release();
        return hr;
    }
    DWORD info[5] = {};
    if (!GetPixelFormatInfo(format_, info) || info[0] > 8) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_WRONG_STATE;
    }
    DWORD pixel = GsColorToPixel(format_, color);
    void* bits = nullptr;
    INT pitch = 0;
    HRESULT hr = LockRect(nullptr, 0, &bits, &pitch);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    const UINT bpp = info[0];
    for (UINT y = 0; y < height_; ++y) {
        BYTE* row = static_cast<BYTE*>(bits) + static_cast<size_t>(y) * pitch;
        for (UINT x = 0; x < width_; ++x) {
            BYTE* p = row + static_cast<size_t>(x) * bpp;
            if (bpp == 1) {
                *p = static_cast<BYTE>(pixel);
            } else if (bpp == 2) {
                WORD v = static_cast<WORD>(pixel);
                std::memcpy(p, &v, 2);
            } else if (bpp == 4) {
                std::memcpy(p, &pixel, 4);
            } else {
                for (UINT b = 0; b < bpp; ++b)
                    p[b] = b < 4 ? static_cast<BYTE>(pixel >> (8 * b)) : 0;
            }
        }
    }
    return UnlockRect();
}

HRESULT CSurface::FillColor(COLORREF rgb, BYTE alpha) {
    D3DCOLOR c = (static_cast<DWORD>(alpha) << 24) | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) |
                 ((rgb >> 16) & 0xFF);
    return Fill(c);
}

// ---- CVSurface ----

CVSurface::~CVSurface() {
    CVSurface::Release();
}

void CVSurface::Release() {
    graphics_ = nullptr;
    tempReleased_ = false;
    releasePending_ = false;
    requestedFormat_ = D3DFMT_UNKNOWN;
    CSurface::Release();
}

HRESULT CVSurface::Create(CGraphics* graphics, UINT width, UINT height, D3DFORMAT format,
                          bool renderTarget, bool lockable, const char* /*name*/) {
    if (graphics == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    HRESULT hr = CSurface::Create(graphics->GetDevice(), width, height,
                                  ResolveSurfaceFormat(format, graphics), D3DPOOL_DEFAULT,
                                  renderTarget, lockable);
    if (FAILED(hr)) ReportDXError(SOURCE_POS, hr);
    graphics_ = graphics;
    tempReleased_ = false;
    releasePending_ = false;
    requestedFormat_ = format;
    return hr;
}

bool CVSurface::OnDeviceLost() {
    if (graphics_ == nullptr) return true;
    if (tempReleased_) return true;
    return ReleaseD3D(graphics_->GetDevice());
}

bool CVSurface::OnDeviceReset() {
    if (graphics_ == nullptr) return true;
    format_ = ResolveSurfaceFormat(requestedFormat_, graphics_);
    if (tempReleased_) return true;
    HRESULT hr = RestoreContent();
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        return false;
    }
    return true;
}

HRESULT CVSurface::RestoreContent() {
    if (!Recreate(graphics_->GetDevice())) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    if (surface_ != nullptr) {
        HRESULT hr = Fill(0);
        if (FAILED(hr)) ReportDXError(SOURCE_POS, hr);
    }
    return S_OK;
}

HRESULT CVSurface::DoTempRelease() {
    CAutoLock guard(this);
    if (tempReleased_) return S_OK;
    ReleaseSurfaceOnly();
    tempReleased_ = true;
    releasePending_ = false;
    return S_OK;
}

// ---- CSSurface ----

CSSurface::~CSSurface() {
    CSSurface::Release();
}

void CSSurface::Release() {
    CSurface::Release();
}

HRESULT CSSurface::Create(CGraphics* graphics, UINT width, UINT height, D3DFORMAT format) {
    if (graphics == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    HRESULT hr =
        CSurface::Create(graphics->GetDevice(), width, height,
                         ResolveSurfaceFormat(format, graphics), D3DPOOL_SYSTEMMEM, false, false);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return hr;
}
