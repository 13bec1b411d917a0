// A task controller's frame for the movie tests: a user interface and a device that draw nothing.
#pragma once

#include "core/task_controller.h"
#include "core/task_services.h"
#include "image/mosaic_area.h"

namespace movietest {

// Lets task controllers run in tests without a screen. The user interface calls do nothing, and
// the graphics calls report a present, healthy device, so callers follow their normal path rather
// than device-loss handling. Mosaic areas are the exception: they are real objects, created and
// deleted here.
class UiStub : public ITaskUiControl {
public:
    void Update(DWORD) override {}
    void PushLayer() override {}
    void PopLayer() override {}
};

// A frame whose device draws nothing.
class NoDevice : public ITaskGraphics {
public:
    bool HasDevice() override { return true; }
    void ApplyStateBlock() override {}
    bool ResetViewport() override { return true; }
    void SetDefaultTransform() override {}
    HRESULT Clear() override { return S_OK; }
    // Leaves the caller's structure untouched, so its fields must be set before they are read.
    void GetViewport(TaskViewport*) override {}
    void SetViewport(const TaskViewport&) override {}
    HRESULT CopyBackBufferToTexture(CVTexture*) override { return S_OK; }
    HRESULT CopyBackBufferToSurface(CSSurface*) override { return S_OK; }
    HRESULT TestCooperativeLevel() override { return S_OK; }
    bool IsDeviceLost() override { return false; }
    HRESULT TryReset(bool) override { return S_OK; }
    void ClearResetMark() override {}
    bool HasPendingUpdates() override { return false; }
    HRESULT UpdateVideoResources() override { return S_OK; }
    // The caller owns the area and hands it back through DestroyMosaicArea, which matches this new
    // with delete.
    CEsMosaicArea* CreateMosaicArea(UINT poolSize, UINT width, UINT height) override {
        auto* area = new CEsMosaicArea;
        area->Create(poolSize, static_cast<INT>(width), static_cast<INT>(height));
        return area;
    }
    void ClearMosaicArea(CEsMosaicArea*) override {}
    void DestroyMosaicArea(CEsMosaicArea* area) override { delete area; }
    // Reports 1 without copying, so the destination keeps its old contents.
    UINT CopyMosaicArea(CEsMosaicArea*, const CEsMosaicArea*) override { return 1; }
};

}  // namespace movietest
