// Textures: `CTexture` wraps one square IDirect3DTexture9 with the description it was made from
// and a recursive per-texture lock. `CVTexture` is the video-memory texture made and registered
// by the graphics object, rebuilt around device resets and releasable for a while; `CSTexture` is
// the system-memory texture the CPU writes and the device uploads from. A video texture may be
// paired with one system-memory texture, which it re-uploads after a reset.
#pragma once

#include "core/debug_hierarchy.h"
#include "graphics/graphics_types.h"
#include "graphics/resource_lock.h"
#include "platform/d3d9/d3d9.h"

class CGraphics;
class CSTexture;

// 0 = the graphics object's default texture format, 0xFFFFFFFF = the back-buffer format.
D3DFORMAT ResolveTextureFormat(D3DFORMAT requested, const CGraphics* graphics);

class CTexture : public virtual CDebugHierarchy, public CLockedResource {
public:
    CTexture();
    ~CTexture() override;
    CTexture(const CTexture&) = delete;
    CTexture& operator=(const CTexture&) = delete;

    virtual void Release();
    virtual bool ReleaseD3D(IDirect3DDevice9* device);
    virtual bool Recreate(IDirect3DDevice9* device);

    HRESULT Create(IDirect3DDevice9* device, UINT size, UINT levels, DWORD usage, D3DFORMAT format,
                   D3DPOOL pool);
    HRESULT LockRect(UINT level, const RECT* rect, DWORD flags, void** bits, INT* pitch);
    HRESULT UnlockRect(UINT level);
    HRESULT AddDirtyRect(const RECT* rect);
    HRESULT GetDesc(D3DSURFACE_DESC* desc);
    HRESULT Fill(float r, float g, float b, float a);
    HRESULT FillColor(D3DCOLOR color);
    bool IsLocked() const { return lockCount_ != 0; }

    IDirect3DTexture9* GetD3DTexture() const { return texture_; }
    UINT GetSize() const { return size_; }
    UINT GetWidth() const { return size_; }
    D3DFORMAT GetFormat() const { return format_; }
    UINT GetLevels() const { return levels_; }
    D3DPOOL GetPool() const { return pool_; }
    const char* GetName() const { return ""; }

protected:
    HRESULT CreateD3DTexture(IDirect3DDevice9* device, UINT size, UINT levels, DWORD usage,
                             D3DFORMAT format, D3DPOOL pool);
    void ReleaseTextureOnly();

    IDirect3DTexture9* texture_ = nullptr;
    UINT size_ = 0;
    D3DFORMAT format_ = D3DFMT_UNKNOWN;
    UINT levels_ = 0;
    DWORD usage_ = 0;
    D3DPOOL pool_ = D3DPOOL_DEFAULT;
    UINT lockCount_ = 0;
};

class CVTexture : public CTexture {
public:
    CVTexture() = default;
    ~CVTexture() override;

    void Release() override;
    virtual bool OnDeviceLost();
    virtual bool OnDeviceReset();

    HRESULT Create(CGraphics* graphics, UINT size, UINT levels, D3DFORMAT format, bool renderTarget,
                   const char* name);
    HRESULT AttachSTexture(CSTexture* texture);
    void DetachSTexture();
    HRESULT UpdateFromSTexture(bool markAllDirty);
    HRESULT UpdateFrom(CSTexture* texture);
    HRESULT RequestTempRelease();
    HRESULT DoTempRelease();
    HRESULT TempRestore();
    bool IsOnDeviceThread() const;
    bool IsTempReleased() const { return tempReleased_; }
    bool IsReleasePending() const { return releasePending_; }
    CSTexture* GetPair() const { return pair_; }
    CGraphics* GetGraphics() const { return graphics_; }

private:
    friend class CSTexture;
    HRESULT RestoreContent();
    HRESULT Upload(CSTexture* texture);

    CGraphics* graphics_ = nullptr;
    CSTexture* pair_ = nullptr;
    bool tempReleased_ = false;
    bool releasePending_ = false;
    D3DFORMAT requestedFormat_ = D3DFMT_UNKNOWN;
};

class CSTexture : public CTexture {
public:
    CSTexture() = default;
    ~CSTexture() override;

    void Release() override;
    HRESULT Create(CGraphics* graphics, UINT size, D3DFORMAT format);
    HRESULT LockRect(UINT level, const RECT* rect, DWORD flags, void** bits, INT* pitch);
    HRESULT UnlockRect(UINT level) { return CTexture::UnlockRect(level); }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) { return CTexture::GetDesc(desc); }
    CVTexture* GetPair() const { return pair_; }

private:
    friend class CVTexture;
    CVTexture* pair_ = nullptr;
};
