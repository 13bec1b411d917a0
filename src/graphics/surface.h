// Surfaces: `CSurface` wraps one IDirect3DSurface9 that is not part of a texture (an off-screen
// plain surface or a render target) with its description and a recursive per-surface lock.
// `CVSurface` is the video-memory surface the graphics object makes, registers and rebuilds
// (cleared to transparent black) after a reset; `CSSurface` the system-memory surface the CPU
// reads and writes.
#pragma once

#include "core/debug_hierarchy.h"
#include "graphics/graphics_types.h"
#include "graphics/resource_lock.h"
#include "platform/d3d9/d3d9.h"

class CGraphics;

// 0 and 0xFFFFFFFF both mean the back-buffer format.
D3DFORMAT ResolveSurfaceFormat(D3DFORMAT requested, const CGraphics* graphics);

class CSurface : public virtual CDebugHierarchy, public CLockedResource {
public:
    CSurface();
    ~CSurface() override;
    CSurface(const CSurface&) = delete;
    CSurface& operator=(const CSurface&) = delete;

    virtual void Release();
    virtual bool ReleaseD3D(IDirect3DDevice9* device);
    virtual bool Recreate(IDirect3DDevice9* device);

    HRESULT Create(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format,
                   D3DPOOL pool, bool renderTarget, bool lockable);
    HRESULT GetDesc(D3DSURFACE_DESC* desc);
    HRESULT LockRect(const RECT* rect, DWORD flags, void** bits, INT* pitch);
    HRESULT UnlockRect();
    HRESULT Fill(D3DCOLOR color);
    HRESULT FillColor(COLORREF rgb, BYTE alpha);

    IDirect3DSurface9* GetD3DSurface() const { return surface_; }
    UINT GetWidth() const { return width_; }
    UINT GetHeight() const { return height_; }
    D3DFORMAT GetFormat() const { return format_; }
    D3DPOOL GetPool() const { return pool_; }

protected:
    HRESULT CreateD3DSurface(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format,
                             D3DPOOL pool, bool renderTarget, bool lockable);
    void ReleaseSurfaceOnly();

    IDirect3DSurface9* surface_ = nullptr;
    UINT width_ = 0;
    UINT height_ = 0;
    D3DFORMAT format_ = D3DFMT_UNKNOWN;
    D3DPOOL pool_ = D3DPOOL_DEFAULT;
    bool renderTarget_ = false;
    bool lockable_ = false;
};

class CVSurface : public CSurface {
public:
    CVSurface() = default;
    ~CVSurface() override;

    void Release() override;
    virtual bool OnDeviceLost();
    virtual bool OnDeviceReset();

    HRESULT Create(CGraphics* graphics, UINT width, UINT height, D3DFORMAT format,
                   bool renderTarget, bool lockable, const char* name);
    HRESULT DoTempRelease();
    bool IsTempReleased() const { return tempReleased_; }
    bool IsReleasePending() const { return releasePending_; }
    CGraphics* GetGraphics() const { return graphics_; }

private:
    HRESULT RestoreContent();

    CGraphics* graphics_ = nullptr;
    bool tempReleased_ = false;
    bool releasePending_ = false;
    D3DFORMAT requestedFormat_ = D3DFMT_UNKNOWN;
};

class CSSurface : public CSurface {
public:
    CSSurface() = default;
    ~CSSurface() override;

    void Release() override;
    HRESULT Create(CGraphics* graphics, UINT width, UINT height, D3DFORMAT format);
    HRESULT Lock(const RECT* rect, DWORD flags, void** bits, INT* pitch) {
        return LockRect(rect, flags, bits, pitch);
    }
    HRESULT Unlock() { return UnlockRect(); }
};
