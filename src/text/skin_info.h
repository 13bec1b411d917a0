// The window skins: the plain records a skin is made of (text area, nine-slice and picture layers,
// wait icons) and the two classes that hold one skin, `AdvWindow::CWindowSkinInfo` for one window
// and `AdvWindow::CSkinInfo` for the message box, the name box, their icons and options.
#pragma once

#include <memory>
#include <vector>

#include "platform/kernel/win_types.h"

struct SkinOffset {
    INT x, y;
};

// Anchors of a coordinate on a span.
constexpr DWORD kAnchorBegin = 0;
constexpr DWORD kAnchorCenter = 1;
constexpr DWORD kAnchorEnd = 2;

struct SkinAnchoredValue {
    DWORD anchor;
    INT value;
};

// One part of a nine-slice frame: source cell and sizing word (see poly_window.h).
struct SkinFramePart {
    INT srcX, srcY;
    DWORD sizing;
};

// Face ids and character alignments of the text area.
constexpr DWORD kFontFaceGothic = 0;
constexpr DWORD kFontFaceMincho = 2;
constexpr WORD kCharAlignStart = 0x38;
constexpr WORD kCharAlignCenter = 0x39;
constexpr WORD kCharAlignEnd = 0x3A;
constexpr WORD kCharAlignDistribute = 0x3B;
constexpr WORD kLineHeightDefault = 0xFFFF;

struct SkinTextLayout {
    INT areaLeft, areaTop, areaRight, areaBottom;
    DWORD fontFace;
    WORD textFontSize;
    WORD textFontWeight;
    WORD rubyFontSize;
    WORD rubyFontWeight;
    WORD lineSpace;
    WORD lineHeight;
    WORD charSpace;
    WORD charAlign;
};

// Layer kinds and opacity modes.
constexpr DWORD kSkinLayerVariable = 0;
constexpr DWORD kSkinLayerFixed = 1;
constexpr DWORD kSkinOpacityBase = 0;   // follows the window-opacity setting
constexpr DWORD kSkinOpacityFrame = 1;  // follows only the window's alpha
constexpr int kSkinStatusCount = 8;
constexpr int kFramePartCount = 9;

// Frame part order: TopLeft, TopRight, BottomLeft, BottomRight, Top, Bottom, Left, Right, Center.
struct SkinVariableLayerDef {
    DWORD type;
    SkinAnchoredValue left, top, right, bottom;
    SkinOffset maxSize;
    SkinOffset minSize;
    DWORD opacity;
    DWORD blend;
    DWORD image;
    SkinOffset statusOffset[kSkinStatusCount];
    INT frameLeft, frameRight, frameTop, frameBottom, frameHCenter, frameVCenter;
    SkinFramePart parts[kFramePartCount];
};

struct SkinFixedLayerDef {
    DWORD type;
    SkinAnchoredValue left, top;
    DWORD opacity;
    DWORD blend;
    SkinOffset statusOffset[kSkinStatusCount];
    DWORD image;
    SkinOffset source;
    SkinOffset size;
};

// Wait icon placement: a base ORed with a horizontal and a vertical alignment.
constexpr DWORD kWaitIconScreen = 0;
constexpr DWORD kWaitIconWindow = 1;
constexpr DWORD kWaitIconTextEnd = 2;
constexpr DWORD kWaitIconHLeft = 0;
constexpr DWORD kWaitIconHCenter = 0x100;
constexpr DWORD kWaitIconHRight = 0x200;
constexpr DWORD kWaitIconVTop = 0;
constexpr DWORD kWaitIconVCenter = 0x10;
constexpr DWORD kWaitIconVBottom = 0x20;

struct SkinWaitIconDef {
    DWORD option;
    SkinAnchoredValue left, top;
    DWORD opacity;
    DWORD blend;
    DWORD image;
    SkinOffset source;
    SkinOffset cellSize;
    WORD frameCount;
    WORD interval;
    SkinOffset nextCell;
};

// Wait icon kinds.
enum : DWORD {
    kWaitIconPush,
    kWaitIconBreak,
    kWaitIconPageEnd,
    kWaitIconAuto,
    kWaitIconSkip,
    kWaitIconFast,
    kWaitIconVoice,
    kWaitIconKindCount
};

// Skin option flags.
constexpr DWORD kSkinOptionNameExist = 0x1;
constexpr DWORD kSkinOptionFaceExist = 0x2;

constexpr size_t kSkinImageSetNameSize = 261;

// A value table: pairs of name and value ended by a null name.
struct SkinValueName {
    const char* name;
    DWORD value;
};

// The value of the first entry named exactly name; fallback without one or for a null argument.
DWORD LookupSkinValue(const char* name, const SkinValueName* table, DWORD fallback);
// A coordinate anchored on the span low..high; an unknown anchor is reported and counts as Begin.
INT ResolveAnchor(INT low, INT high, const SkinAnchoredValue* a);

namespace AdvWindow {

class CWindowSkinInfo {
public:
    // A layer record: a SkinVariableLayerDef or a SkinFixedLayerDef, told apart by its type.
    union Layer {
        DWORD type;
        SkinVariableLayerDef variable;
        SkinFixedLayerDef fixed;
    };

    CWindowSkinInfo();
    virtual ~CWindowSkinInfo();
    CWindowSkinInfo(const CWindowSkinInfo&) = delete;
    CWindowSkinInfo& operator=(const CWindowSkinInfo&) = delete;

    HRESULT SetMaxSize(const SkinOffset* size);
    HRESULT SetMinSize(const SkinOffset* size);
    HRESULT SetDefaultSize(const SkinOffset* size);
    HRESULT GetDefaultSize(SkinOffset* out) const;
    const SkinOffset& GetMaxSize() const { return maxSize_; }
    const SkinOffset& GetMinSize() const { return minSize_; }
    HRESULT GetTextLayout(SkinTextLayout* out) const;
    HRESULT SetTextLayout(const SkinTextLayout* in);
    const SkinTextLayout* GetText() const { return &text_; }
    const std::vector<std::unique_ptr<Layer>>& GetLayers() const { return layers_; }
    HRESULT AddLayer(const void* record);
    void ClearLayers();
    HRESULT CopyFrom(const CWindowSkinInfo* source);

private:
    SkinOffset maxSize_{0, 0};
    SkinOffset minSize_{0, 0};
    SkinOffset defaultSize_{0, 0};
    std::vector<std::unique_ptr<Layer>> layers_;
    SkinTextLayout text_{};
};

class CSkinInfo {
public:
    CSkinInfo();
    virtual ~CSkinInfo();
    CSkinInfo(const CSkinInfo&) = delete;
    CSkinInfo& operator=(const CSkinInfo&) = delete;

    HRESULT CopyFrom(const CSkinInfo* source);
    const char* GetImageSetName() const { return imageSetName_; }
    HRESULT SetImageSetName(const char* name);
    CWindowSkinInfo* GetMessageWindow() { return &messageWindow_; }
    CWindowSkinInfo* GetNameWindow() { return &nameWindow_; }
    const CWindowSkinInfo* GetMessageWindow() const { return &messageWindow_; }
    const CWindowSkinInfo* GetNameWindow() const { return &nameWindow_; }
    HRESULT GetNamePosition(SkinAnchoredValue* x, SkinAnchoredValue* y) const;
    HRESULT SetNamePosition(const SkinAnchoredValue* x, const SkinAnchoredValue* y);
    INT GetNameLeftMargin() const { return nameLeftMargin_; }
    INT GetNameRightMargin() const { return nameRightMargin_; }
    INT GetNameWidthMin() const { return nameWidthMin_; }
    INT GetNameWidthMax() const { return nameWidthMax_; }
    INT GetNameHeight() const { return nameHeight_; }
    HRESULT SetNameLeftMargin(INT v);
    HRESULT SetNameRightMargin(INT v);
    HRESULT SetNameWidthMin(INT v);
    HRESULT SetNameWidthMax(INT v);
    HRESULT SetNameHeight(INT v);
    DWORD GetOptionFlags() const { return optionFlags_; }
    HRESULT SetOptionFlags(DWORD flags);
    const SkinWaitIconDef* GetWaitIcons(bool shown) const {
        return shown ? waitIconsShown_ : waitIconsHidden_;
    }
    HRESULT GetWaitIcon(bool shown, DWORD kind, SkinWaitIconDef* out) const;
    HRESULT SetWaitIcon(bool shown, DWORD kind, const SkinWaitIconDef* in);

private:
    char imageSetName_[kSkinImageSetNameSize] = {};
    CWindowSkinInfo messageWindow_;
    CWindowSkinInfo nameWindow_;
    SkinAnchoredValue namePositionX_{0, 0};
    SkinAnchoredValue namePositionY_{0, 0};
    INT nameLeftMargin_ = 0;
    INT nameRightMargin_ = 0;
    INT nameWidthMin_ = 0;
    INT nameWidthMax_ = 0;
    INT nameHeight_ = 0;
    SkinWaitIconDef waitIconsShown_[kWaitIconKindCount] = {};
    SkinWaitIconDef waitIconsHidden_[kWaitIconKindCount] = {};
    DWORD optionFlags_ = 0;
};

}  // namespace AdvWindow
