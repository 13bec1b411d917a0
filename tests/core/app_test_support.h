// Shared helpers of the application-frame tests: a report-line recorder, and stand-ins for the
// graphics object and the user-interface control that record what the task controller asks.
#pragma once

#include <string>
#include <vector>

#include "../support/report_recorder.h"
#include "core/report.h"
#include "core/task_services.h"
#include "platform/d3d9/d3d9.h"

// Stands in for the device without drawing. Tests set the plain fields beforehand to script the
// answers (hasDevice, lostChecks, stillLost, pendingUpdates) and afterwards read the counters and
// lists to see what was asked. Copy targets are stored as bare pointers in call order and are not
// dereferenced.
class FakeGraphics : public ITaskGraphics {
public:
    bool HasDevice() override { return hasDevice; }
    void ApplyStateBlock() override { ++prepared; }
    bool ResetViewport() override { return true; }
    void SetDefaultTransform() override {}
    HRESULT Clear() override {
        ++clears;
        return S_OK;
    }
    void GetViewport(TaskViewport* out) override { *out = viewport; }
    void SetViewport(const TaskViewport& v) override { viewport = v; }
    HRESULT CopyBackBufferToTexture(CVTexture* target) override {
        textureCopies.push_back(target);
        return S_OK;
    }
    HRESULT CopyBackBufferToSurface(CSSurface* target) override {
        surfaceCopies.push_back(target);
        return S_OK;
    }
    HRESULT TestCooperativeLevel() override {
        // Counts down, so a loss ends by itself: with lostChecks = 2 two calls report
        // D3DERR_DEVICELOST and the third returns S_OK, which lets a retry loop finish.
        if (lostChecks > 0) {
            --lostChecks;
            return D3DERR_DEVICELOST;
        }
        return S_OK;
    }
    bool IsDeviceLost() override {
        if (stillLost > 0) {
            --stillLost;
            return true;
        }
        return false;
    }
    // Succeeds but does not touch stillLost, so IsDeviceLost can go on reporting a loss after a
    // reset.
    HRESULT TryReset(bool) override {
        ++resets;
        return S_OK;
    }
    void ClearResetMark() override { ++resetMarksCleared; }
    bool HasPendingUpdates() override { return pendingUpdates; }
    HRESULT UpdateVideoResources() override {
        // Clears the flag as finished work would, so a caller that polls HasPendingUpdates stops
        // after one update.
        pendingUpdates = false;
        ++updates;
        return S_OK;
    }
    CEsMosaicArea* CreateMosaicArea(UINT, UINT, UINT) override {
        // The address of an int serves as a non-null handle. There is no mosaic object behind it,
        // so it may be passed around and compared but not dereferenced.
        return reinterpret_cast<CEsMosaicArea*>(&mosaicStorage);
    }
    void ClearMosaicArea(CEsMosaicArea*) override { ++mosaicClears; }
    void DestroyMosaicArea(CEsMosaicArea*) override { ++mosaicDestroyed; }
    UINT CopyMosaicArea(CEsMosaicArea*, const CEsMosaicArea*) override { return 0; }

    bool hasDevice = true;
    int prepared = 0;
    int clears = 0;
    TaskViewport viewport;
    std::vector<CVTexture*> textureCopies;
    std::vector<CSSurface*> surfaceCopies;
    int lostChecks = 0;  // TestCooperativeLevel reports a lost device this many times
    int stillLost = 0;   // IsDeviceLost stays true this many times after a reset
    int resets = 0;
    int resetMarksCleared = 0;
    bool pendingUpdates = false;
    int updates = 0;
    int mosaicClears = 0;
    int mosaicDestroyed = 0;
    int mosaicStorage = 0;
};

class FakeUi : public ITaskUiControl {
public:
    void Update(DWORD) override { ++updates; }
    void PushLayer() override { ++layers; }
    // Pushes and pops share one counter: 0 means balanced, and a negative value means more pops
    // than pushes.
    void PopLayer() override { --layers; }
    int updates = 0;
    int layers = 0;
};
