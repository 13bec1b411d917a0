// The message window: the box at the bottom of the adventure screen that reveals the spoken or
// narrated text, with the small name box of who speaks. Its task's work owns the two frames of
// the window skin, the two texts and their glyph pages, and the open and close motions; other
// subsystems reach it only through the free functions at the end of this header.
#pragma once

#include <memory>

#include "core/task_info.h"
#include "core/task_work.h"
#include "platform/kernel/win_types.h"
#include "text/adv_text.h"
#include "text/skin_image_list.h"
#include "text/skin_info.h"
#include "text/text_field_char_render.h"
#include "text/window_motion.h"
#include "text/window_render.h"

class CAdvTextInfoPack;
namespace DuVUR {
class CControl;
}  // namespace DuVUR
using DuVUR::CControl;

struct SAdvWindowDesc {
    DWORD movePriority;
    DWORD drawPriority;
    DWORD skinTextureCount;
    const UINT* skinTextureSizes;
    CControl* linkControl;
    WORD linkItemId;
    BYTE vertical;
    DWORD lineCapacity;
    CAdvTextInfoPack* infoPack;
};

struct SAdvWindowSkinSet {
    const AdvWindow::CWindowSkinInfo* messageSkin;
    const AdvWindow::CWindowSkinInfo* nameSkin;
    SkinAnchoredValue namePositionX;
    SkinAnchoredValue namePositionY;
    INT nameLeftMargin, nameRightMargin, nameWidthMin, nameWidthMax, nameHeight;
    const SkinWaitIconDef* waitIconsShown;
    const SkinWaitIconDef* waitIconsHidden;
    const AdvWindow::CSkinImageList* images;
};

class CTWork_AdvWindow : public ITaskWork {
public:
    static constexpr DWORD kFlagMessage = 0x1;
    static constexpr DWORD kFlagName = 0x2;
    static constexpr DWORD kFlagShown = 0x10;
    static constexpr DWORD kFlagNewPage = 0x100;

    CTWork_AdvWindow() = default;
    ~CTWork_AdvWindow() override;
    const char* GetName() override { return "CTWork_AdvWindow"; }

    HRESULT Setup(CTaskInfo* task, const SAdvWindowDesc* desc);
    void Reset();
    HRESULT PutText(DWORD messageId, DWORD shownRecord, DWORD shownBytes, bool hasName,
                    DWORD recordCount, const BYTE* firstRecord, const SAdvTextBuffers& buffers,
                    BYTE displayMode);
    void ClearText();
    void RequestNewPage() { flags_ |= kFlagNewPage; }
    bool IsShown() const { return (flags_ & kFlagShown) != 0; }
    HRESULT ShowNow();
    HRESULT HideNow();
    HRESULT RequestShow(bool animate);
    HRESULT RequestHide(bool animate);
    HRESULT StartMotion(DWORD kind, const DWORD* params);
    HRESULT FinishMotion();
    bool IsMotionRunning() const { return motion_ != nullptr && !motion_->IsFinished(); }
    HRESULT SetPosition(const POINT* position);
    HRESULT SetSize(const SIZE* size);
    HRESULT GetPosition(POINT* out) const;
    HRESULT GetSize(SIZE* out) const;
    HRESULT Layout();
    HRESULT SetSkin(DWORD skinId, const SAdvWindowSkinSet* set);
    HRESULT ShowAllText() { return messageText_.ShowAll(); }
    bool IsMessageRevealing() const { return messageText_.IsRevealing(); }
    DWORD GetCharCount() const { return messageText_.GetCharCount(); }
    HRESULT GetTextEndRect(RECT* out);
    HRESULT RefreshText();
    HRESULT SetPlainText(bool plain, bool relayout);
    HRESULT GetWaitIcon(bool shownSet, DWORD kind, const SkinWaitIconDef** record,
                        AdvWindow::CSkinVTextureList** list);
    HRESULT ReleaseTextures();
    HRESULT RestoreTextures();
    CAdvTextInfoPack* GetInfoPack() const { return infoPack_; }
    HRESULT GetNameFontFace(DWORD* face) const;
    HRESULT GetMessageFontFace(DWORD* face) const;
    HRESULT SetState(DWORD state);
    DWORD GetState() const { return state_; }
    DWORD GetFlags() const { return flags_; }

    HRESULT Move(DWORD frameTime);
    HRESULT Draw(CGraphics* graphics);

    // Read by the tests and the style callbacks.
    const CAdvText& GetMessageText() const { return messageText_; }
    const CAdvText& GetNameText() const { return nameText_; }
    const AdvWindow::CWindowRender& GetMessageFrame() const { return messageFrame_; }
    const AdvWindow::CWindowRender& GetNameFrame() const { return nameFrame_; }
    const AdvWindow::CWindowSkinInfo* GetMessageSkin() const { return messageSkin_; }
    const AdvWindow::CWindowSkinInfo* GetNameSkin() const { return nameSkin_; }

private:
    void SetAllAlpha(LONG alpha);
    void EnableAllLinks(bool enable);

    DWORD flags_ = 0;
    CTaskInfo* task_ = nullptr;
    // The glyph pages outlive the two texts that draw from them.
    CTextFieldCharTextureBuffer glyphPages_;
    CAdvText nameText_;
    CAdvText messageText_;
    CAdvTextInfoPack* infoPack_ = nullptr;
    AdvWindow::CSkinVTextureList skinTextures_;
    DWORD skinId_ = 0xFFFFFFFF;
    const AdvWindow::CWindowSkinInfo* messageSkin_ = nullptr;
    const AdvWindow::CWindowSkinInfo* nameSkin_ = nullptr;
    const SkinWaitIconDef* waitIconsShown_ = nullptr;
    const SkinWaitIconDef* waitIconsHidden_ = nullptr;
    AdvWindow::CWindowRender messageFrame_;
    AdvWindow::CWindowRender nameFrame_;
    SkinAnchoredValue namePositionX_{0, 0};
    SkinAnchoredValue namePositionY_{0, 0};
    INT nameLeftMargin_ = 0, nameRightMargin_ = 0, nameWidthMin_ = 0, nameWidthMax_ = 0,
        nameHeight_ = 0;
    POINT position_{0, 0};
    SIZE size_{0, 0};
    DWORD state_ = 0;
    std::unique_ptr<AdvWindow::IAdvWindowMotionBase> motion_;
    CControl* linkControl_ = nullptr;
    DuVUR::CItem* linkItem_ = nullptr;  // parent of both texts' link items
};

// The character attributes of the window's texts (body colour, quality, shadow and outline from
// the style); the quiz's question text uses the same rule.
HRESULT MakeCharAttributes(SCharAttr* attrs, const STextBaseStyle* base, const STextStyle* style,
                           void* context);

// The interface of the message window (the adventure part's only way in).
HRESULT CreateAdvWindowTask(CTaskInfo** slot, CTaskInfo* parent, const SAdvWindowDesc* desc);
HRESULT PutAdvWindowText(CTaskInfo* task, DWORD messageId, DWORD shownRecord, DWORD shownBytes,
                         bool hasName, DWORD recordCount, const BYTE* firstRecord,
                         const CTextFontInfoBuffer* font, const CTextRubyInfoBuffer* ruby,
                         const CTextHyperlinkInfoBuffer* hyperlink,
                         const CTextIndentInfoBuffer* indent,
                         const CTextCharDefColorInfoBuffer* charColour, BYTE displayMode);
// Puts the pack's page again (after a load): its records from the shown position on, with its
// name flag, attribute buffers and display mode.
HRESULT RestoreAdvWindowText(CTaskInfo* task);
HRESULT RequestAdvWindowNewPage(CTaskInfo* task);
HRESULT ClearAdvWindow(CTaskInfo* task);
HRESULT ShowAllAdvWindowText(CTaskInfo* task);
HRESULT RefreshAdvWindowText(CTaskInfo* task);
HRESULT SetAdvWindowPlainText(CTaskInfo* task, bool plain);
HRESULT ShowAdvWindow(CTaskInfo* task, bool animate);
HRESULT HideAdvWindow(CTaskInfo* task, bool animate);
void FinishAdvWindowMotion(CTaskInfo* task);
bool IsAdvWindowMotionRunning(CTaskInfo* task);
bool IsAdvWindowShown(CTaskInfo* task);
bool IsAdvWindowActive(CTaskInfo* task);
bool IsAdvWindowTextDone(CTaskInfo* task);
HRESULT SetAdvWindowRect(CTaskInfo* task, const POINT* pos, const SIZE* size);
HRESULT SetAdvWindowRectChecked(CTaskInfo* task, const POINT* pos, const SIZE* size);
HRESULT GetAdvWindowRect(CTaskInfo* task, POINT* pos, SIZE* size);
HRESULT SetAdvWindowSkin(CTaskInfo* task, DWORD skinId, const SAdvWindowSkinSet* set);
HRESULT GetAdvWindowNameFontFace(CTaskInfo* task, DWORD* face);
HRESULT GetAdvWindowTextFontFace(CTaskInfo* task, DWORD* face);
HRESULT GetAdvWindowTextEndRect(CTaskInfo* task, RECT* rect);
HRESULT GetAdvWindowWaitIcon(CTaskInfo* task, const SkinWaitIconDef** record,
                             AdvWindow::CSkinVTextureList** list, bool shownSet, DWORD kind);
HRESULT ReleaseAdvWindowTextures(CTaskInfo* task);
HRESULT RestoreAdvWindowTextures(CTaskInfo* task);
HRESULT SetAdvWindowMode(CTaskInfo* task, DWORD mode);
CAdvTextInfoPack* GetAdvWindowTextInfoPack(CTaskInfo* task);
HRESULT GetAdvWindowCharCount(CTaskInfo* task, DWORD* count);
