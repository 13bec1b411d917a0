// `AdvWindow::CWindowRender`: one skin window (the message box or the name box) drawn as the
// stack of its skin's layers, first at the back: nine-slice frames that follow the window's size
// and single picture cells at anchored points, each faded by the window's alpha and, for Base
// layers, by the player's message-window opacity.
#pragma once

#include <memory>
#include <vector>

#include "platform/kernel/win_types.h"
#include "text/poly_window.h"
#include "text/skin_info.h"

// Pointers are all this header needs of these classes, so their headers are left to the source
// file.
class CGraphics;
class CVTexture;

namespace AdvWindow {

class CSkinVTextureList;

// One layer of a window's stack. Update takes the window's rectangle and both alphas and works out
// the layer's own place and alpha; Draw then uses these, so Update has to come first. The
// destructor is virtual because CWindowRender deletes layers through this base.
class CWindowLayerRender {
public:
    virtual ~CWindowLayerRender() = default;
    virtual DWORD GetType() const = 0;
    virtual HRESULT Draw(CGraphics* graphics, const RECT* viewport) = 0;
    virtual HRESULT Update(const POINT* position, const SIZE* size, BYTE baseAlpha,
                           BYTE frameAlpha) = 0;
};

class CWindowRender_VariableLayer final : public CWindowLayerRender {
public:
    HRESULT Init(const SkinVariableLayerDef* record, CVTexture* texture);
    DWORD GetType() const override { return kSkinLayerVariable; }
    HRESULT Draw(CGraphics* graphics, const RECT* viewport) override;
    HRESULT Update(const POINT* position, const SIZE* size, BYTE baseAlpha,
                   BYTE frameAlpha) override;
    const CPolyWindow& GetFrame() const { return frame_; }

private:
    CPolyWindow frame_;
    // Left and right are resolved against the window's horizontal span, top and bottom against its
    // vertical one, anew on each Update.
    SkinAnchoredValue left_{}, top_{}, right_{}, bottom_{};
    // Picks which of Update's two alphas applies: kSkinOpacityBase takes baseAlpha, other values
    // take frameAlpha.
    DWORD opacity_ = 0;
    DWORD blend_ = 0;
};

class CWindowRender_FixedLayer final : public CWindowLayerRender {
public:
    HRESULT Init(const SkinFixedLayerDef* record, CVTexture* texture);
    DWORD GetType() const override { return kSkinLayerFixed; }
    HRESULT Draw(CGraphics* graphics, const RECT* viewport) override;
    HRESULT Update(const POINT* position, const SIZE* size, BYTE baseAlpha,
                   BYTE frameAlpha) override;
    SkinOffset GetPosition() const { return position_; }
    DWORD GetAlpha() const { return alpha_; }

private:
    SkinAnchoredValue left_{}, top_{};
    DWORD opacity_ = 0;
    DWORD blend_ = 0;
    SkinOffset statusOffsets_[kSkinStatusCount] = {};
    // Borrowed from the caller of Init and not deleted here, so the texture must outlive the
    // drawing of this layer.
    CVTexture* texture_ = nullptr;
    SkinOffset source_{0, 0};
    SkinOffset sourceSize_{0, 0};
    // The resolved top-left corner, valid after the first Update.
    SkinOffset position_{0, 0};
    DWORD alpha_ = 0xFFFFFFFF;
};

// Setters record a value and a dirty bit; the layers learn of it at the next Update or Draw. The
// getters therefore return what was asked for, which the layers may not show yet.
class CWindowRender {
public:
    static constexpr DWORD kDirtyPosition = 0x1;
    static constexpr DWORD kDirtySize = 0x2;
    static constexpr DWORD kDirtyAlpha = 0x4;

    CWindowRender() = default;
    virtual ~CWindowRender();
    // Copying is ruled out because the layers are held by unique_ptr and have one owner.
    CWindowRender(const CWindowRender&) = delete;
    CWindowRender& operator=(const CWindowRender&) = delete;

    HRESULT Build(const CWindowSkinInfo* window, CSkinVTextureList* textures);
    void ClearLayers();
    HRESULT SetPosition(const POINT* position);
    HRESULT SetSize(const SIZE* size);
    HRESULT SetAlpha(DWORD alpha);
    HRESULT Update();
    HRESULT Draw(CGraphics* graphics, const RECT* viewport);

    const std::vector<std::unique_ptr<CWindowLayerRender>>& GetLayers() const { return layers_; }
    DWORD GetAlpha() const { return alpha_; }
    POINT GetPosition() const { return position_; }
    SIZE GetSize() const { return size_; }

private:
    std::vector<std::unique_ptr<CWindowLayerRender>> layers_;
    CSkinVTextureList* textures_ = nullptr;
    DWORD dirty_ = 0;
    POINT position_{0, 0};
    SIZE size_{0, 0};
    DWORD windowOpacity_ = 0xFFFFFFFF;
    // Build sets this to 255 before any layer exists to use it.
    DWORD frameOpacity_ = 0xFFFFFFFF;
    DWORD alpha_ = 256;
};

}  // namespace AdvWindow
