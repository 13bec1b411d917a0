/*
 * Draws a window as a stack of layers built from skin records. Build turns the records into
 * stretched frames or fixed picture cells, in record order; the setters then just store values and
 * mark them dirty. Update hands the window rectangle and two ready-made alphas to the layers when
 * something changed, and Draw calls it first, so the layers are drawn with current values. The
 * layers resolve their own anchors against that rectangle. Until Build has succeeded there are no
 * layers and Draw shows nothing.
 */
#include "text/window_render.h"

#include <new>

#include "core/report.h"
#include "data/game_system_inf.h"
#include "graphics/draw_sprite.h"
#include "text/skin_image_list.h"

namespace {
// Reports before it returns E_INVALIDARG, which is why Build keeps a flag to avoid reporting an
// unknown layer type twice.
HRESULT RefuseWindowRender() {
    Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return E_INVALIDARG;
}
}  // namespace

namespace AdvWindow {

HRESULT CWindowRender_VariableLayer::Init(const SkinVariableLayerDef* record, CVTexture* texture) {
    if (record == nullptr || texture == nullptr) return RefuseWindowRender();
    PolyFrameDef def{};
    def.left = record->frameLeft;
    def.right = record->frameRight;
    def.top = record->frameTop;
    def.bottom = record->frameBottom;
    def.hCenter = record->frameHCenter;
    def.vCenter = record->frameVCenter;
    for (int i = 0; i < kFramePartCount; ++i) def.parts[i] = record->parts[i];
    def.statusOffsets = record->statusOffset;
    def.statusCount = kSkinStatusCount;
    def.minSize = {record->minSize.x, record->minSize.y};
    def.maxSize = {record->maxSize.x, record->maxSize.y};
    def.image = texture;
    HRESULT hr = frame_.SetFrame(&def);
    if (FAILED(hr)) return hr;
    // The frame draws with the record's blend, so Add and Sub skins come out as designed.
    hr = frame_.SetBlend(record->blend);
    if (FAILED(hr)) return hr;
    // The anchors are kept unresolved, because their pixel positions depend on the window
    // rectangle that Update receives.
    left_ = record->left;
    top_ = record->top;
    right_ = record->right;
    bottom_ = record->bottom;
    opacity_ = record->opacity;
    blend_ = record->blend;
    return S_OK;
}

HRESULT CWindowRender_VariableLayer::Update(const POINT* position, const SIZE* size, BYTE baseAlpha,
                                            BYTE frameAlpha) {
    if (position == nullptr || size == nullptr) return RefuseWindowRender();
    const INT x0 = position->x, x1 = position->x + size->cx;
    const INT y0 = position->y, y1 = position->y + size->cy;
    INT left = ResolveAnchor(x0, x1, &left_), right = ResolveAnchor(x0, x1, &right_);
    INT top = ResolveAnchor(y0, y1, &top_), bottom = ResolveAnchor(y0, y1, &bottom_);
    // The anchors of a very small window can cross. Left 120 and right 100 become left 100 and
    // width 0, so the frame is not given a negative size.
    if (right < left) left = right;
    if (bottom < top) top = bottom;
    frame_.SetPosition(left, top);
    frame_.SetSize(right - left, bottom - top);
    frame_.SetAlpha(opacity_ == kSkinOpacityBase ? baseAlpha : frameAlpha);
    return frame_.Update();
}

HRESULT CWindowRender_VariableLayer::Draw(CGraphics* graphics, const RECT* viewport) {
    if (graphics == nullptr) return RefuseWindowRender();
    return frame_.Draw(graphics, viewport);
}

HRESULT CWindowRender_FixedLayer::Init(const SkinFixedLayerDef* record, CVTexture* texture) {
    if (record == nullptr || texture == nullptr) return RefuseWindowRender();
    left_ = record->left;
    top_ = record->top;
    opacity_ = record->opacity;
    blend_ = record->blend;
    for (int i = 0; i < kSkinStatusCount; ++i) statusOffsets_[i] = record->statusOffset[i];
    source_ = record->source;
    sourceSize_ = record->size;
    texture_ = texture;
    return S_OK;
}

HRESULT CWindowRender_FixedLayer::Update(const POINT* position, const SIZE* size, BYTE baseAlpha,
                                         BYTE frameAlpha) {
    if (position == nullptr || size == nullptr) return RefuseWindowRender();
    // Two anchors are enough here: the cell keeps the size of its source, so a larger window can
    // move it but does not stretch it.
    position_.x = ResolveAnchor(position->x, position->x + size->cx, &left_);
    position_.y = ResolveAnchor(position->y, position->y + size->cy, &top_);
    alpha_ = opacity_ == kSkinOpacityBase ? baseAlpha : frameAlpha;
    return S_OK;
}

HRESULT CWindowRender_FixedLayer::Draw(CGraphics* graphics, const RECT* viewport) {
    if (graphics == nullptr) return RefuseWindowRender();
    // RECT holds edges, so the size is added to the origin: origin (32, 0) and size 16 by 16 give
    // (32, 0, 48, 16).
    const RECT src{source_.x, source_.y, source_.x + sourceSize_.x, source_.y + sourceSize_.y};
    // Position and alpha come from an earlier Update. CWindowRender::Draw sees to that, since
    // Build leaves dirty bits set.
    return DrawSprite(graphics, viewport, position_.x, position_.y, texture_, &src, 0.0f, 0.0f,
                      1.0f, 1.0f, 0.0f, 0xFFFFFF, static_cast<WORD>(alpha_), blend_);
}

CWindowRender::~CWindowRender() = default;

void CWindowRender::ClearLayers() {
    layers_.clear();
}

// Replaces the layers with those of the given skin window. A refused argument leaves the present
// layers alone, while a later failure leaves the window with none.
HRESULT CWindowRender::Build(const CWindowSkinInfo* window, CSkinVTextureList* textures) {
    if (window == nullptr || textures == nullptr || textures->GetCount() == 0)
        return RefuseWindowRender();
    ClearLayers();
    textures_ = textures;
    HRESULT hr = S_OK;
    bool told = false;  // a failure of the renderer's own is reported where it is found
    for (const auto& record : window->GetLayers()) {
        // The type is checked first because it decides which part of the record, variable or
        // fixed, is read below.
        if (record->type != kSkinLayerVariable && record->type != kSkinLayerFixed) {
            hr = RefuseWindowRender();
            told = true;
            break;
        }
        const DWORD image =
            record->type == kSkinLayerVariable ? record->variable.image : record->fixed.image;
        CVTexture* texture = nullptr;
        hr = textures->GetTexture(image, &texture);
        if (FAILED(hr)) break;
        if (record->type == kSkinLayerVariable) {
            auto layer = std::unique_ptr<CWindowRender_VariableLayer>(
                new (std::nothrow) CWindowRender_VariableLayer);
            hr = layer == nullptr ? E_OUTOFMEMORY : layer->Init(&record->variable, texture);
            if (FAILED(hr)) break;
            // Ownership moves into the list after Init has succeeded; on a break before this the
            // unique_ptr frees the layer.
            layers_.push_back(std::move(layer));
        } else {
            auto layer = std::unique_ptr<CWindowRender_FixedLayer>(new (std::nothrow)
                                                                       CWindowRender_FixedLayer);
            hr = layer == nullptr ? E_OUTOFMEMORY : layer->Init(&record->fixed, texture);
            if (FAILED(hr)) break;
            layers_.push_back(std::move(layer));
        }
    }
    // Layers built before the failure are dropped too, so the window is not drawn with part of its
    // skin.
    if (FAILED(hr)) {
        ClearLayers();
        textures_ = nullptr;
        return told ? hr : ReportDXError(SOURCE_POS, hr);
    }
    windowOpacity_ = 0xFFFFFFFF;
    frameOpacity_ = 255;
    // The new layers know neither place nor alpha yet, so the next Update must reach them even if
    // no setter is called.
    dirty_ |= kDirtyPosition | kDirtySize;
    return S_OK;
}

HRESULT CWindowRender::SetPosition(const POINT* position) {
    if (position == nullptr) return RefuseWindowRender();
    position_ = *position;
    dirty_ |= kDirtyPosition;
    return S_OK;
}

HRESULT CWindowRender::SetSize(const SIZE* size) {
    // A zero size is accepted; the layers cope with it by collapsing crossed edges.
    if (size == nullptr || size->cx < 0 || size->cy < 0) return RefuseWindowRender();
    size_ = *size;
    dirty_ |= kDirtySize;
    return S_OK;
}

HRESULT CWindowRender::SetAlpha(DWORD alpha) {
    // The scale ends at 256, not 255, so that the shift by 8 in Update leaves the opacity
    // unchanged at full alpha.
    alpha_ = alpha > 256 ? 256 : alpha;
    dirty_ |= kDirtyAlpha;
    return S_OK;
}

HRESULT CWindowRender::Update() {
    bool changed = (dirty_ & (kDirtyPosition | kDirtySize | kDirtyAlpha)) != 0;
    // The setting is polled because a change to it sets no dirty bit here.
    const DWORD opacity = GetGameSystemInf()->GetWindowOpacity();
    if (opacity != windowOpacity_) {
        windowOpacity_ = opacity;
        changed = true;
    }
    if (!changed) return S_OK;
    // Opacity 200 gives 200 at alpha 256 and 100 at alpha 128. With alpha capped at 256, an
    // opacity up to 255 keeps the result within a BYTE.
    const BYTE baseAlpha = static_cast<BYTE>((alpha_ * windowOpacity_) >> 8);
    const BYTE frameAlpha = static_cast<BYTE>((alpha_ * frameOpacity_) >> 8);
    for (const auto& layer : layers_) {
        HRESULT hr = layer->Update(&position_, &size_, baseAlpha, frameAlpha);
        // Leaving here skips the clearing below, so dirty bits that were set stay set for the next
        // Update.
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    }
    // The alpha bit goes too: the layers hold the alpha until the next SetAlpha.
    dirty_ &= ~(kDirtyPosition | kDirtySize | kDirtyAlpha);
    return S_OK;
}

HRESULT CWindowRender::Draw(CGraphics* graphics, const RECT* viewport) {
    if (graphics == nullptr) return RefuseWindowRender();
    HRESULT hr = Update();
    if (FAILED(hr)) return hr;
    for (const auto& layer : layers_) {
        hr = layer->Draw(graphics, viewport);
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    }
    return S_OK;
}

}  // namespace AdvWindow
