// A scope over the graphics object for drawing outside the ordinary sprite path: Begin2D begins
// the scene and applies the default 2D states; the destructor ends the scene when it was begun.
#pragma once

#include "graphics/graphics.h"

class CDrawScope {
public:
    explicit CDrawScope(CGraphics* graphics) : graphics_(graphics) {}
    ~CDrawScope() {
        if (begun_) graphics_->EndScene();
    }
    CDrawScope(const CDrawScope&) = delete;
    CDrawScope& operator=(const CDrawScope&) = delete;

    // Scene begun, default state block, no culling, no lighting, no depth, alpha test "greater".
    // A lost device draws nothing: D3DERR_DEVICELOST, and the scope stays not begun.
    HRESULT Begin2D() {
        if (graphics_->IsDeviceLost()) return D3DERR_DEVICELOST;
        const HRESULT hr = graphics_->BeginScene();
        if (FAILED(hr)) return hr;
        begun_ = true;
        graphics_->ApplyStateBlock();
        IDirect3DDevice9* device = graphics_->GetDevice();
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        return S_OK;
    }
    IDirect3DDevice9* GetDevice() const { return graphics_->GetDevice(); }

private:
    CGraphics* graphics_;
    bool begun_ = false;
};
