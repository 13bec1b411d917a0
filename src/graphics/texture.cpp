/*
 * Keeps square Direct3D 9 textures usable across device resets. The base class makes the D3D
 * object and remembers the size, levels, usage, format and pool it was made with, so that the
 * object can be dropped and built again from them. The video-memory class adds reset handling,
 * temporary release and uploads; the system-memory class holds pixels that survive a reset. Pixels
 * flow from a system-memory texture through Upload into a video texture, and a pair linked by
 * AttachSTexture repeats that flow whenever the content must be restored. Uploads are made only on
 * the device thread, and the public operations on texture state take the per-texture lock.
 */
#include "graphics/texture.h"

#include <optional>

#include "core/report.h"
#include "core/result_codes.h"
#include "graphics/device_info.h"
#include "graphics/graphics.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/kernel/win_error.h"

namespace {

CResourceLockFamily g_textureLocks;

struct FillColour {
    float r, g, b, a;
};

// D3DX calls this for each texel; the coordinates are ignored, so every texel gets the same colour
// from `data`.
void FillConstant(D3DXVECTOR4* out, const D3DXVECTOR2*, const D3DXVECTOR2*, LPVOID data) {
    const auto* c = static_cast<const FillColour*>(data);
    *out = D3DXVECTOR4(c->r, c->g, c->b, c->a);
}

}  // namespace

D3DFORMAT ResolveTextureFormat(D3DFORMAT requested, const CGraphics* graphics) {
    // Without a graphics object the special values cannot be looked up and come back unchanged.
    if (graphics == nullptr) return requested;
    if (requested == D3DFMT_UNKNOWN) return graphics->GetTextureFormat();
    if (requested == FORMAT_BACKBUFFER) return graphics->GetBackBufferFormat();
    return requested;
}

// ---- CTexture ----

CTexture::CTexture() : CLockedResource(&g_textureLocks) {}

CTexture::~CTexture() {
    CTexture::Release();
}

// Drops the D3D object but leaves the description in place, which is what lets Recreate build the
// same texture later. Release is the full version that forgets the description too.
void CTexture::ReleaseTextureOnly() {
    ReleaseObject(texture_);
}

void CTexture::Release() {
    ReleaseLocked([this] {
        ReleaseTextureOnly();
        // A size of 0 means "not made": ReleaseD3D and Recreate then succeed without doing
        // anything.
        size_ = 0;
        format_ = D3DFMT_UNKNOWN;
        levels_ = 0;
        usage_ = 0;
        pool_ = D3DPOOL_DEFAULT;
        lockCount_ = 0;
    });
}

bool CTexture::ReleaseD3D(IDirect3DDevice9*) {
    if (size_ == 0) return true;
    // Direct3D refuses to reset a device while default-pool resources exist. System-memory
    // textures are not affected by a reset and keep their pixels, so they stay.
    if (pool_ != D3DPOOL_DEFAULT) return true;
    ReleaseTextureOnly();
    return true;
}

bool CTexture::Recreate(IDirect3DDevice9* device) {
    if (size_ == 0) return true;
    // Still present, as a system-memory texture is after ReleaseD3D, so there is nothing to
    // rebuild.
    if (texture_ != nullptr) return true;
    HRESULT hr = CreateD3DTexture(device, size_, levels_, usage_, format_, pool_);
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        return false;
    }
    return true;
}

HRESULT CTexture::Create(IDirect3DDevice9* device, UINT size, UINT levels, DWORD usage,
                         D3DFORMAT format, D3DPOOL pool) {
    if (device == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    Release();  // the most derived release: a texture can be made again in place
    HRESULT hr = OpenLock();
    if (FAILED(hr)) return hr;
    CAutoLock guard(this);
    // Runs after Release has cleared the old description; CreateD3DTexture fills in the new one
    // only once the D3D object exists.
    hr = CreateD3DTexture(device, size, levels, usage, format, pool);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return hr;
}

HRESULT CTexture::CreateD3DTexture(IDirect3DDevice9* device, UINT size, UINT levels, DWORD usage,
                                   D3DFORMAT format, D3DPOOL pool) {
    IDirect3DTexture9* texture = nullptr;
    HRESULT hr = device->CreateTexture(size, size, levels, usage, format, pool, &texture, nullptr);
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        Report(SOURCE_POS, REPORT_ERROR, "w=%u, h=%u, lv=%u, us=0x%08x, f=%u(%s), p=%u(%s)", size,
               size, levels, usage, static_cast<UINT>(format), GetFormatName(format),
               static_cast<UINT>(pool), GetPoolName(pool));
        return hr;
    }
    texture_ = texture;
    D3DSURFACE_DESC desc{};
    hr = texture_->GetLevelDesc(0, &desc);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    // Size and format are read back from level 0, while levels, usage and pool are stored as
    // requested so that Recreate can pass the same values again. `levels_` may therefore be 0,
    // Direct3D's way of asking for a full mip chain, and is not a count of the real levels.
    size_ = desc.Width;
    format_ = desc.Format;
    levels_ = levels;
    usage_ = usage;
    pool_ = pool;
    lockCount_ = 0;
    return S_OK;
}

HRESULT CTexture::LockRect(UINT level, const RECT* rect, DWORD flags, void** bits, INT* pitch) {
    CAutoLock guard(this);
    if (bits == nullptr || pitch == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    // The upper bound keeps the lock counter far from wrapping round to 0, which would make
    // IsLocked report a locked texture as free.
    if (texture_ == nullptr || lockCount_ > 0x10000000u) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    D3DLOCKED_RECT locked{};
    HRESULT hr = texture_->LockRect(level, &locked, rect, flags);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    *bits = locked.pBits;
    *pitch = locked.Pitch;
    // Counted only after a successful lock, and over all levels together: locking levels 0 and 1
    // gives 2, and IsLocked stays true until both are unlocked.
    ++lockCount_;
    return hr;
}

HRESULT CTexture::UnlockRect(UINT level) {
    CAutoLock guard(this);
    if (texture_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    HRESULT hr = texture_->UnlockRect(level);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    // The counter is unsigned, so going below 0 would turn it into a huge value and IsLocked would
    // stay true.
    if (lockCount_ > 0) --lockCount_;
    return hr;
}

HRESULT CTexture::AddDirtyRect(const RECT* rect) {
    CAutoLock guard(this);
    if (texture_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    // A null rectangle marks the whole texture dirty.
    HRESULT hr = texture_->AddDirtyRect(rect);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return hr;
}

HRESULT CTexture::GetDesc(D3DSURFACE_DESC* desc) {
    CAutoLock guard(this);
    if (desc == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    if (texture_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALID_DATA;
    }
    HRESULT hr = texture_->GetLevelDesc(0, desc);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return hr;
}

HRESULT CTexture::Fill(float r, float g, float b, float a) {
    CAutoLock guard(this);
    if (texture_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    FillColour colour{r, g, b, a};
    HRESULT hr = D3DXFillTexture(texture_, FillConstant, &colour);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return hr;
}

HRESULT CTexture::FillColor(D3DCOLOR color) {
    // D3DCOLOR holds alpha, red, green and blue from the high byte down. 0xFF804000 becomes r =
    // 128/255 (about 0.502), g = 64/255 (about 0.251), b = 0 and a = 1.
    return Fill(static_cast<float>((color >> 16) & 0xFF) / 255.0f,
                static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                static_cast<float>(color & 0xFF) / 255.0f,
                static_cast<float>((color >> 24) & 0xFF) / 255.0f);
}

// ---- CVTexture ----

CVTexture::~CVTexture() {
    CVTexture::Release();
}

void CVTexture::Release() {
    {
        CAutoLock guard(this);
        // With no graphics object the device callbacks return true at once and IsOnDeviceThread is
        // false, so a released texture takes no further part in resets or uploads.
        graphics_ = nullptr;
        tempReleased_ = false;
        releasePending_ = false;
        requestedFormat_ = D3DFMT_UNKNOWN;
        DetachSTexture();
    }
    CTexture::Release();
}

HRESULT CVTexture::Create(CGraphics* graphics, UINT size, UINT levels, D3DFORMAT format,
                          bool renderTarget, const char* /*name*/) {
    if (graphics == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    D3DFORMAT resolved = ResolveTextureFormat(format, graphics);
    {
        CAutoLock guard(this);
        DetachSTexture();
    }
    DWORD usage = renderTarget ? D3DUSAGE_RENDERTARGET : 0;
    // Any count but 1 asks for mipmaps, generated by Direct3D itself. If the graphics object has
    // them disabled, a request for 0 levels, for example, becomes a single level.
    if (levels != 1) {
        if (!graphics->IsMipmapDisabled())
            usage |= D3DUSAGE_AUTOGENMIPMAP;
        else
            levels = 1;
    }
    HRESULT hr =
        CTexture::Create(graphics->GetDevice(), size, levels, usage, resolved, D3DPOOL_DEFAULT);
    if (FAILED(hr)) ReportDXError(SOURCE_POS, hr);
    // Completed also after a failure: the graphics object destroys the texture.
    graphics_ = graphics;
    // Set after CTexture::Create, not before: it calls the virtual Release, which ends up in
    // CVTexture::Release and would clear these fields.
    tempReleased_ = false;
    releasePending_ = false;
    // The request is kept unresolved, so a texture asked for in the back-buffer format follows
    // that format when a reset changes it.
    requestedFormat_ = format;
    return hr;
}

bool CVTexture::IsOnDeviceThread() const {
    return graphics_ != nullptr && graphics_->IsDeviceThread();
}

bool CVTexture::OnDeviceLost() {
    CAutoLock guard(this);
    if (graphics_ == nullptr) return true;
    // The D3D object is already gone, so there is nothing that could hold up the reset.
    if (tempReleased_) return true;
    return ReleaseD3D(graphics_->GetDevice());
}

bool CVTexture::OnDeviceReset() {
    CAutoLock guard(this);
    if (graphics_ == nullptr) return true;
    // Must come before RestoreContent, because Recreate builds with `format_`. It is also done for
    // a temporarily released texture, so that a later TempRestore uses the current format.
    format_ = ResolveTextureFormat(requestedFormat_, graphics_);
    if (tempReleased_) return true;
    HRESULT hr = RestoreContent();
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        return false;
    }
    return true;
}

// Rebuilds the D3D object and gives it defined pixels: the pair's picture if there is one,
// otherwise transparent black, since new video memory has no defined content. A texture of size 0
// passes through with nothing built. Needs `graphics_` to be set.
HRESULT CVTexture::RestoreContent() {
    if (!Recreate(graphics_->GetDevice())) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    if (pair_ != nullptr) {
        HRESULT hr = UpdateFromSTexture(true);
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    } else if (texture_ != nullptr) {
        HRESULT hr = Fill(0.0f, 0.0f, 0.0f, 0.0f);
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    }
    return S_OK;
}

HRESULT CVTexture::AttachSTexture(CSTexture* texture) {
    CAutoLock guard(this);
    if (texture == nullptr || texture->GetD3DTexture() == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    if (size_ == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    // The source may be smaller than the video texture but not larger, and the formats must be
    // equal because the upload does not convert.
    if (texture->GetSize() > size_ || texture->GetFormat() != format_)
        return ReportHResult(E_INVALID_DATA, SOURCE_POS, REPORT_ERROR, kTextError);
    DetachSTexture();
    // Pairs are one to one and linked from both ends. Old partners on either side are unlinked
    // first, so none keeps a pointer to a texture that no longer points back. Attaching the
    // present pair again also works, as the first detach has already cleared both ends.
    if (texture->pair_ != nullptr) texture->pair_->DetachSTexture();
    texture->GetD3DTexture()->AddDirtyRect(nullptr);
    pair_ = texture;
    texture->pair_ = this;
    return S_OK;
}

void CVTexture::DetachSTexture() {
    CAutoLock guard(this);
    // The partner's back link goes first, while `pair_` can still reach it.
    if (pair_ != nullptr) pair_->pair_ = nullptr;
    pair_ = nullptr;
}

HRESULT CVTexture::UpdateFromSTexture(bool markAllDirty) {
    CAutoLock guard(this);
    // S_FALSE counts as success for FAILED, so a caller that must know whether pixels were copied
    // has to compare with S_OK.
    if (texture_ == nullptr || pair_ == nullptr) return S_FALSE;
    if (pair_->GetD3DTexture() == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    // UpdateTexture needs both textures unlocked. The thread test also fails when `graphics_` is
    // null, which is why Upload can use that pointer without a check of its own.
    if (!IsOnDeviceThread() || IsLocked() || pair_->IsLocked()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return S_FALSE;
    }
    if (markAllDirty) pair_->AddDirtyRect(nullptr);
    HRESULT hr = Upload(pair_);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return hr;
}

HRESULT CVTexture::UpdateFrom(CSTexture* texture) {
    CAutoLock guard(this);
    // The source's own lock too: a writer on another thread (the movie renderer) holds it for a
    // whole frame, so the upload never takes half of one.
    std::optional<CAutoLock> sourceGuard;
    if (texture != nullptr) sourceGuard.emplace(texture);
    if (!IsOnDeviceThread()) return ReportHResult(S_FALSE, SOURCE_POS, REPORT_ERROR, kTextError);
    return Upload(texture);
}

// Copies the whole source into this texture. The callers check the thread and hold this texture's
// lock.
HRESULT CVTexture::Upload(CSTexture* texture) {
    if (texture == nullptr || texture->GetD3DTexture() == nullptr || texture_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    if (texture->GetSize() > size_)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    RECT part{0, 0, static_cast<LONG>(texture->GetSize()), static_cast<LONG>(texture->GetSize())};
    AddDirtyRect(&part);
    // UpdateTexture copies only dirty regions of the source, so marking all of it makes each
    // upload a complete one.
    texture->AddDirtyRect(nullptr);
    HRESULT hr = graphics_->GetDevice()->UpdateTexture(texture->GetD3DTexture(), texture_);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    AddDirtyRect(nullptr);
    return S_OK;
}

HRESULT CVTexture::RequestTempRelease() {
    CAutoLock guard(this);
    if (graphics_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    if (tempReleased_) return S_FALSE;
    // Only marks the wish, here and on the graphics object; the D3D object lives on until
    // DoTempRelease.
    releasePending_ = true;
    graphics_->SetTempReleasePending(true);
    return S_OK;
}

HRESULT CVTexture::DoTempRelease() {
    CAutoLock guard(this);
    if (tempReleased_) return S_OK;
    // The description and the pair link stay, and TempRestore rebuilds the texture from them.
    // Until then device resets leave it unbuilt.
    ReleaseTextureOnly();
    tempReleased_ = true;
    releasePending_ = false;
    return S_OK;
}

HRESULT CVTexture::TempRestore() {
    CAutoLock guard(this);
    if (!tempReleased_) return S_OK;
    HRESULT hr = RestoreContent();
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    // Cleared only after the content is back, so a failed restore leaves the texture marked as
    // released and can be tried again.
    tempReleased_ = false;
    releasePending_ = false;
    return S_OK;
}

// ---- CSTexture ----

CSTexture::~CSTexture() {
    CSTexture::Release();
}

void CSTexture::Release() {
    {
        CAutoLock guard(this);
        // Detaching from the video side clears both links, including this object's own `pair_`.
        // Otherwise the video texture would keep a pointer to a released source.
        if (pair_ != nullptr) pair_->DetachSTexture();
    }
    CTexture::Release();
}

HRESULT CSTexture::Create(CGraphics* graphics, UINT size, D3DFORMAT format) {
    if (graphics == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    if (format == D3DFMT_UNKNOWN) format = graphics->GetTextureFormat();
    // One level, no usage flags and system memory: the CPU can lock it, and UpdateTexture accepts
    // it as a source.
    HRESULT hr = CTexture::Create(graphics->GetDevice(), size, 1, 0, format, D3DPOOL_SYSTEMMEM);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return hr;
}

HRESULT CSTexture::LockRect(UINT level, const RECT* rect, DWORD flags, void** bits, INT* pitch) {
    CAutoLock guard(this);
    // Once paired, the texture may be locked only on the device thread, the thread that also
    // uploads it. An unpaired one can be filled from any thread.
    if (pair_ != nullptr && !pair_->IsOnDeviceThread()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return D3DERR_INVALIDCALL;
    }
    HRESULT hr = CTexture::LockRect(level, rect, flags, bits, pitch);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return hr;
}
