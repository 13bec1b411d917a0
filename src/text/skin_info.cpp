/*
 * Stores the values of one skin and copies them from object to object. Setters that check their
 * input refuse it through one shared helper; accepted values go into plain fields. A skin owns two
 * windows, each with its own text layout and an ordered list of layer records, and CopyFrom walks
 * down through both so that the copy has layer records of its own. Two free functions serve beside
 * them: one turns a name into a number, the other places an anchored value on a span.
 */
#include "text/skin_info.h"

#include <cstring>
#include <new>

#include "core/report.h"

namespace {
HRESULT RefuseSkinInfo() {
    Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return E_INVALIDARG;
}
}  // namespace

// The table must end with an entry whose name is null, as nothing else stops an unsuccessful
// search. Upper and lower case differ.
DWORD LookupSkinValue(const char* name, const SkinValueName* table, DWORD fallback) {
    if (name == nullptr || table == nullptr) return fallback;
    for (const SkinValueName* e = table; e->name != nullptr; ++e)
        if (std::strcmp(e->name, name) == 0) return e->value;
    return fallback;
}

// On the span 10 to 110 with value -5, Begin gives 5, Center (110 - 10) / 2 + 10 - 5 = 55 and End
// 105. The value is added in each case, so moving inwards from the end takes a negative one.
INT ResolveAnchor(INT low, INT high, const SkinAnchoredValue* a) {
    switch (a->anchor) {
        case kAnchorBegin:
            return low + a->value;
        case kAnchorCenter:
            return (high - low) / 2 + low + a->value;
        case kAnchorEnd:
            return high + a->value;
        default:
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return low + a->value;
    }
}

namespace AdvWindow {

// Font sizes start at 1, so a window that never receives a text layout still has sizes above zero.
CWindowSkinInfo::CWindowSkinInfo() {
    text_.textFontSize = 1;
    text_.rubyFontSize = 1;
}

CWindowSkinInfo::~CWindowSkinInfo() = default;

HRESULT CWindowSkinInfo::SetMaxSize(const SkinOffset* size) {
    maxSize_ = size != nullptr ? *size : SkinOffset{-1, -1};
    return S_OK;
}

HRESULT CWindowSkinInfo::SetMinSize(const SkinOffset* size) {
    minSize_ = size != nullptr ? *size : SkinOffset{-1, -1};
    return S_OK;
}

// Null brings in 100 by 100. Zero is accepted, and a negative side is refused with the old size
// kept.
HRESULT CWindowSkinInfo::SetDefaultSize(const SkinOffset* size) {
    if (size == nullptr) {
        defaultSize_ = {100, 100};
        return S_OK;
    }
    if (size->x < 0 || size->y < 0) return RefuseSkinInfo();
    defaultSize_ = *size;
    return S_OK;
}

HRESULT CWindowSkinInfo::GetDefaultSize(SkinOffset* out) const {
    if (out == nullptr) return RefuseSkinInfo();
    *out = defaultSize_;
    return S_OK;
}

HRESULT CWindowSkinInfo::GetTextLayout(SkinTextLayout* out) const {
    if (out == nullptr) return RefuseSkinInfo();
    *out = text_;
    return S_OK;
}

HRESULT CWindowSkinInfo::SetTextLayout(const SkinTextLayout* in) {
    if (in == nullptr) return RefuseSkinInfo();
    text_ = *in;
    return S_OK;
}

// The record begins with its type, read first because it decides which structure, and so how many
// bytes, is copied. The caller must pass a whole structure of that type and keeps it; the list
// holds its own copy, in the order of the calls. An unknown type adds nothing.
HRESULT CWindowSkinInfo::AddLayer(const void* record) {
    if (record == nullptr) return RefuseSkinInfo();
    DWORD type;
    std::memcpy(&type, record, sizeof type);
    auto layer = std::unique_ptr<Layer>(new (std::nothrow) Layer{});
    if (layer == nullptr) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    if (type == kSkinLayerVariable)
        layer->variable = *static_cast<const SkinVariableLayerDef*>(record);
    else if (type == kSkinLayerFixed)
        layer->fixed = *static_cast<const SkinFixedLayerDef*>(record);
    else
        return RefuseSkinInfo();
    layers_.push_back(std::move(layer));
    return S_OK;
}

void CWindowSkinInfo::ClearLayers() {
    layers_.clear();
}

HRESULT CWindowSkinInfo::CopyFrom(const CWindowSkinInfo* source) {
    if (source == nullptr) return RefuseSkinInfo();
    // Copying onto itself must stop here, since ClearLayers would empty the source before its
    // layers are read.
    if (source == this) return S_OK;
    ClearLayers();
    maxSize_ = source->maxSize_;
    minSize_ = source->minSize_;
    defaultSize_ = source->defaultSize_;
    text_ = source->text_;
    for (const auto& layer : source->layers_) {
        HRESULT hr = AddLayer(layer.get());
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

CSkinInfo::CSkinInfo() = default;
CSkinInfo::~CSkinInfo() = default;

// Copies the part a CSkinInfo holds; the name kept by the derived CSkinData is left alone. If a
// window fails to copy, the fields after the windows keep their old values.
HRESULT CSkinInfo::CopyFrom(const CSkinInfo* source) {
    if (source == nullptr) return RefuseSkinInfo();
    if (source == this) return S_OK;
    std::memcpy(imageSetName_, source->imageSetName_, sizeof imageSetName_);
    for (auto [to, from] : {std::pair{&messageWindow_, &source->messageWindow_},
                            std::pair{&nameWindow_, &source->nameWindow_}}) {
        HRESULT hr = to->CopyFrom(from);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    namePositionX_ = source->namePositionX_;
    namePositionY_ = source->namePositionY_;
    nameLeftMargin_ = source->nameLeftMargin_;
    nameRightMargin_ = source->nameRightMargin_;
    nameWidthMin_ = source->nameWidthMin_;
    nameWidthMax_ = source->nameWidthMax_;
    nameHeight_ = source->nameHeight_;
    std::memcpy(waitIconsShown_, source->waitIconsShown_, sizeof waitIconsShown_);
    std::memcpy(waitIconsHidden_, source->waitIconsHidden_, sizeof waitIconsHidden_);
    optionFlags_ = source->optionFlags_;
    return S_OK;
}

HRESULT CSkinInfo::SetImageSetName(const char* name) {
    if (name == nullptr) return RefuseSkinInfo();
    // The search is bounded, so at most 261 bytes of name are read. A name of 260 bytes fits, its
    // terminator taking the last place; one of 261 is refused and the old name stays.
    const size_t length = strnlen(name, kSkinImageSetNameSize);
    if (length >= kSkinImageSetNameSize) return RefuseSkinInfo();
    std::memcpy(imageSetName_, name, length + 1);
    return S_OK;
}

HRESULT CSkinInfo::GetNamePosition(SkinAnchoredValue* x, SkinAnchoredValue* y) const {
    if (x == nullptr && y == nullptr) return RefuseSkinInfo();
    if (x != nullptr) *x = namePositionX_;
    if (y != nullptr) *y = namePositionY_;
    return S_OK;
}

HRESULT CSkinInfo::SetNamePosition(const SkinAnchoredValue* x, const SkinAnchoredValue* y) {
    if (x == nullptr && y == nullptr) return RefuseSkinInfo();
    if (x != nullptr) {
        if (x->anchor > kAnchorEnd) return RefuseSkinInfo();
        namePositionX_ = *x;
    }
    if (y != nullptr) {
        if (y->anchor > kAnchorEnd) return RefuseSkinInfo();
        namePositionY_ = *y;
    }
    return S_OK;
}

HRESULT CSkinInfo::SetNameLeftMargin(INT v) {
    nameLeftMargin_ = v;
    return S_OK;
}
HRESULT CSkinInfo::SetNameRightMargin(INT v) {
    nameRightMargin_ = v;
    return S_OK;
}
HRESULT CSkinInfo::SetNameWidthMin(INT v) {
    nameWidthMin_ = v;
    return S_OK;
}
HRESULT CSkinInfo::SetNameWidthMax(INT v) {
    nameWidthMax_ = v;
    return S_OK;
}
HRESULT CSkinInfo::SetNameHeight(INT v) {
    nameHeight_ = v;
    return S_OK;
}

HRESULT CSkinInfo::SetOptionFlags(DWORD flags) {
    optionFlags_ = flags;
    return S_OK;
}

HRESULT CSkinInfo::GetWaitIcon(bool shown, DWORD kind, SkinWaitIconDef* out) const {
    if (kind >= kWaitIconKindCount || out == nullptr) return RefuseSkinInfo();
    *out = GetWaitIcons(shown)[kind];
    return S_OK;
}

HRESULT CSkinInfo::SetWaitIcon(bool shown, DWORD kind, const SkinWaitIconDef* in) {
    if (kind >= kWaitIconKindCount || in == nullptr) return RefuseSkinInfo();
    // Accepted are blend 0 to 9, opacity 0 or 1, cell sizes from 0 up, at least one frame and a
    // nonzero interval. The image number is not checked against an image set here.
    if (in->blend >= 10 || in->opacity >= 2 || in->cellSize.x < 0 || in->cellSize.y < 0 ||
        in->frameCount == 0 || in->interval == 0)
        return RefuseSkinInfo();
    (shown ? waitIconsShown_ : waitIconsHidden_)[kind] = *in;
    return S_OK;
}

}  // namespace AdvWindow
