// The graphics object as the task controller sees it (ITaskGraphics): device preparation,
// viewports, frame copies for captures and thumbnails, lost-device recovery, temporary releases
// and the frame's mosaic areas.
#pragma once

#include "core/task_services.h"

class CGraphics;

class CTaskGraphicsAdapter final : public ITaskGraphics {
public:
    explicit CTaskGraphicsAdapter(CGraphics* graphics) : graphics_(graphics) {}

    bool HasDevice() override;
    void ApplyStateBlock() override;
    bool ResetViewport() override;
    void SetDefaultTransform() override;
    HRESULT Clear() override;
    void GetViewport(TaskViewport* out) override;
    void SetViewport(const TaskViewport& viewport) override;
    HRESULT CopyBackBufferToTexture(CVTexture* target) override;
    HRESULT CopyBackBufferToSurface(CSSurface* target) override;
    HRESULT TestCooperativeLevel() override;
    bool IsDeviceLost() override;
    HRESULT TryReset(bool force) override;
    void ClearResetMark() override;
    bool HasPendingUpdates() override;
    HRESULT UpdateVideoResources() override;
    CEsMosaicArea* CreateMosaicArea(UINT poolSize, UINT width, UINT height) override;
    void ClearMosaicArea(CEsMosaicArea* area) override;
    void DestroyMosaicArea(CEsMosaicArea* area) override;
    UINT CopyMosaicArea(CEsMosaicArea* target, const CEsMosaicArea* source) override;

private:
    CGraphics* graphics_;
};
