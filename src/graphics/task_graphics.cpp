/*
 * Forwards the task controller's calls to one CGraphics object, which the adapter points to but
 * does not free. Viewports are translated field by field between TaskViewport and D3DVIEWPORT9.
 * Screen copies go through system memory, either as a texture that is then uploaded to the video
 * texture or as a surface the screen is scaled into. Mosaic areas are made on the heap here and
 * belong to the caller until they come back through DestroyMosaicArea.
 */
#include "graphics/task_graphics.h"

#include <new>

#include "core/report.h"
#include "graphics/graphics.h"
#include "graphics/gs_copy.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "image/mosaic_area.h"
#include "platform/d3d9/d3dx9.h"

bool CTaskGraphicsAdapter::HasDevice() {
    return graphics_->GetDevice() != nullptr;
}
void CTaskGraphicsAdapter::ApplyStateBlock() {
    graphics_->ApplyStateBlock();
}
bool CTaskGraphicsAdapter::ResetViewport() {
    return graphics_->ResetViewport();
}
void CTaskGraphicsAdapter::SetDefaultTransform() {
    graphics_->SetDefaultTransform();
}
HRESULT CTaskGraphicsAdapter::Clear() {
    return graphics_->Clear();
}

void CTaskGraphicsAdapter::GetViewport(TaskViewport* out) {
    IDirect3DDevice9* device = graphics_->GetDevice();
    // Without a device `out` keeps its old contents, so a caller that needs defined values must
    // fill it beforehand.
    if (device == nullptr || out == nullptr) return;
    D3DVIEWPORT9 vp{};
    device->GetViewport(&vp);
    *out = TaskViewport{vp.X, vp.Y, vp.Width, vp.Height, vp.MinZ, vp.MaxZ};
}

void CTaskGraphicsAdapter::SetViewport(const TaskViewport& v) {
    IDirect3DDevice9* device = graphics_->GetDevice();
    if (device == nullptr) return;
    D3DVIEWPORT9 vp{v.X, v.Y, v.Width, v.Height, v.MinZ, v.MaxZ};
    device->SetViewport(&vp);
}

HRESULT CTaskGraphicsAdapter::CopyBackBufferToTexture(CVTexture* target) {
    if (target == nullptr || target->GetD3DTexture() == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    // A video texture cannot be locked: the screen is captured into a system-memory texture of
    // its size and format, which is then uploaded. A target paired with a system texture takes
    // the picture through its pair, which keeps it for a device reset.
    if (CSTexture* pair = target->GetPair()) {
        HRESULT hr = GsCaptureScreenToTexture(pair, 0, 0, graphics_, nullptr);
        // `true` marks the whole pair dirty before the upload, because UpdateTexture copies only
        // dirty regions.
        if (SUCCEEDED(hr)) hr = target->UpdateFromSTexture(true);
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
        return S_OK;
    }
    // Made with the target's own size and format, since UpdateTexture does not convert pixels.
    // Being a local object, it is released by its destructor on every return path below.
    CSTexture staging;
    HRESULT hr = staging.Create(graphics_, target->GetSize(), target->GetFormat());
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    hr = GsCaptureScreenToTexture(&staging, 0, 0, graphics_, nullptr);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    hr = target->UpdateFrom(&staging);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return S_OK;
}

HRESULT CTaskGraphicsAdapter::CopyBackBufferToSurface(CSSurface* target) {
    IDirect3DDevice9* device = graphics_->GetDevice();
    if (target == nullptr || target->GetD3DSurface() == nullptr || device == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    // The null rectangles in the copy below stand for the whole of both surfaces, so the picture
    // is stretched or shrunk to the target's size, with linear filtering.
    IDirect3DSurface9* source = nullptr;
    HRESULT hr = GsGetScreenSurface(device, &source);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    // The thumbnail's source is the screen scaled to the surface, in system memory: a device reset
    // keeps it.
    hr = D3DXLoadSurfaceFromSurface(target->GetD3DSurface(), nullptr, nullptr, source, nullptr,
                                    nullptr, D3DX_FILTER_LINEAR, 0);
    // Released before the result is looked at, so a failed copy does not leak the reference.
    source->Release();
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return S_OK;
}

HRESULT CTaskGraphicsAdapter::TestCooperativeLevel() {
    return graphics_->TestCooperativeLevel();
}
bool CTaskGraphicsAdapter::IsDeviceLost() {
    return graphics_->IsDeviceLost();
}
HRESULT CTaskGraphicsAdapter::TryReset(bool force) {
    return graphics_->RestoreLostDevice(force);
}
void CTaskGraphicsAdapter::ClearResetMark() {
    graphics_->ClearDeviceResetFlag();
}
bool CTaskGraphicsAdapter::HasPendingUpdates() {
    // CVTexture::RequestTempRelease raises this mark on the graphics object and leaves the release
    // itself for later; UpdateVideoResources is the call that has the waiting releases processed.
    return graphics_->IsTempReleasePending();
}
HRESULT CTaskGraphicsAdapter::UpdateVideoResources() {
    return graphics_->ProcessTempReleases();
}

CEsMosaicArea* CTaskGraphicsAdapter::CreateMosaicArea(UINT poolSize, UINT width, UINT height) {
    auto* area = new (std::nothrow) CEsMosaicArea;
    if (area == nullptr) return nullptr;
    // Create returns 0 on success. After any other result the half-made area is deleted here, so
    // the caller gets either a usable area or null.
    if (area->Create(poolSize, static_cast<INT>(width), static_cast<INT>(height)) != 0) {
        delete area;
        return nullptr;
    }
    return area;
}

void CTaskGraphicsAdapter::ClearMosaicArea(CEsMosaicArea* area) {
    if (area != nullptr) area->Clear();
}

void CTaskGraphicsAdapter::DestroyMosaicArea(CEsMosaicArea* area) {
    if (area == nullptr) return;
    area->Release();
    delete area;
}

UINT CTaskGraphicsAdapter::CopyMosaicArea(CEsMosaicArea* target, const CEsMosaicArea* source) {
    // The copy is a method of the target, so a null target has to be answered here.
    if (target == nullptr) return MOSAIC_BAD_ARGUMENT;
    return target->CopyFrom(source, nullptr);
}
