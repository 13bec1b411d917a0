// The yes/no dialog: a framed window in the middle of the screen with a message, two caption
// buttons and, for questions the player may switch off, a do-not-ask-again check box. The window
// is a task of its own; screens embed it as a child task (OpenQueryDialogEs), or push it as the
// pending root over a captured picture of the screen (OpenQueryDialog).
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "dialogs/dialog_phases.h"
#include "dialogs/dialog_resources.h"
#include "platform/kernel/win_types.h"
#include "text/poly_window.h"
#include "text/text_field.h"
#include "text/text_field_char_render.h"

namespace DuVUR {
class CItem;
}

// Style flags.
constexpr DWORD QUERY_STYLE_CANCEL = 0x1;           // the cancel key or the right button answers
constexpr DWORD QUERY_STYLE_FOCUS_YES = 0x10;       // with auto-select, yes gets the focus
constexpr DWORD QUERY_STYLE_FOCUS_NO = 0x20;        // likewise no (yes wins)
constexpr DWORD QUERY_STYLE_SILENT = 0x100;         // no opening sound
constexpr DWORD QUERY_STYLE_CANCEL_MINUS = 0x1000;  // cancelling answers -1

struct SQueryDialogDesc {
    const PolyFrameDef* windowFrame;  // two layers
    const PolyFrameDef* buttonFrame;  // two layers
    CTextField* textFields[3];        // message, yes, no; or null with a glyph page size
    DWORD glyphPageSize;
    LONG anchorX, anchorY;  // not read: the dialog stands in the screen's centre
    DWORD alignment;        // 0 left edge, 1 centre, 2 right edge on the anchor
    const char* message;
    const char* yesCaption;  // null: "はい"
    const char* noCaption;   // null: "いいえ"
    DWORD movePriority, drawPriority;
    DWORD rootItemId;
    int* answer;
    BYTE* byMouse;
    DWORD style;
    int* checkValue;  // null: no check box
    CVTexture* picture;
    LONG pictureX, pictureY, pictureWidth, pictureHeight;
    const SkinOffset* pictureOffsets;  // eight
};

class CTWork_QueryDialog : public ITaskWork {
public:
    struct SButton {
        LONG width;
        LONG status;  // 0 normal, 1 focused, 2 pressed, 3 disabled
        DuVUR::CItem* item;
    };
    static constexpr DWORD kWindowFrameSet = 0x4;
    static constexpr DWORD kButtonFrameSet = 0x8;
    static constexpr DWORD kTextFieldsSet = 0x10;
    static constexpr LONG kButtonHeight = 38;

    CTWork_QueryDialog() = default;
    ~CTWork_QueryDialog() override;
    const char* GetName() override { return "CTWork_QueryDialog"; }

    HRESULT SetWindowFrame(const PolyFrameDef* frames);
    HRESULT SetButtonFrame(const PolyFrameDef* frames);
    HRESULT SetPicture(CVTexture* texture, LONG x, LONG y, LONG w, LONG h,
                       const SkinOffset* offsets);
    void SetAnchor(LONG x, LONG y) { anchorX_ = x, anchorY_ = y; }
    void SetAlignment(DWORD a) { alignment_ = a; }
    HRESULT SetTextFields(CTextField* message, CTextField* yes, CTextField* no, DWORD pageSize,
                          DWORD colour, DWORD alpha, DWORD edgeColour, DWORD edgeAlpha);
    HRESULT SetCaptionColor(DWORD status, DWORD colour, DWORD alpha);
    HRESULT Open(CTaskInfo* task, const char* message, const char* yes, const char* no, int* answer,
                 BYTE* byMouse, int* checkValue, DWORD rootId, DWORD style);
    HRESULT SetPhase(DWORD phase);
    HRESULT RunPhase(DWORD ms);
    HRESULT Answer(int value);
    HRESULT SetButtonStatus(SButton* button, DWORD status);
    static DWORD ItemProc(DuVUR::CItem* item, DWORD message, void* param, void* form);
    HRESULT DrawWindow();
    HRESULT DrawButtons();
    HRESULT Draw();

    DWORD GetPhase() const { return phases_.GetPhase(); }
    DWORD GetAlpha() const { return phases_.GetAlpha(); }
    float GetScale() const { return phases_.GetScale(); }
    LONG GetWindowWidth() const { return windowWidth_; }
    LONG GetWindowHeight() const { return windowHeight_; }
    const SButton& GetButton(DWORD i) const { return buttons_[i]; }
    DuVUR::CItem* GetRootItem() const { return root_; }

private:
    void LayOutText(CTextField* field, const char* text, DWORD colour, DWORD align);
    void DeleteRoot();

    DuVUR::CItem* root_ = nullptr;
    SButton buttons_[3] = {};
    DWORD state_ = 0;
    DWORD style_ = 0;
    LONG anchorX_ = 512, anchorY_ = 288;
    LONG offsetX_ = 0, offsetY_ = 0;
    LONG textWidth_ = 0, textHeight_ = 0;
    LONG captionWidth_[2] = {};
    DWORD alignment_ = 1;
    LONG windowWidth_ = 0, windowHeight_ = 0;
    LONG buttonHeight_ = kButtonHeight;
    CTextField* fields_[3] = {};
    // The own glyph pages outlive the own fields that draw from them.
    CTextFieldCharTextureBuffer ownPages_;
    CTextField ownFields_[3];
    bool ownFieldsCreated_ = false;
    DWORD messageColour_ = 0xFFFFFF, messageAlpha_ = 255, edgeColour_ = 0, edgeAlpha_ = 255;
    DWORD captionColour_[8] = {};
    DWORD captionAlpha_[8] = {};
    int* checkValue_ = nullptr;
    SDialogCheckPicture picture_;
    CPolyWindow window_[2];
    CPolyWindow buttonFrame_[2];
    int* answer_ = nullptr;
    BYTE* byMouse_ = nullptr;
    BYTE openedByMouse_ = 0;
    // Declared last: it pops the layer after the destructor has deleted the items.
    CDialogPhases phases_;
};

HRESULT InitQueryDialogDesc(SQueryDialogDesc* desc);
HRESULT CreateQueryDialogTask(CTaskInfo** slot, CTaskInfo* parent, const SQueryDialogDesc* desc);
// Reads the layout and loads the images; once, on the worker thread during the initial load.
HRESULT LoadQueryDialogLayout();
// A dialog under parent; kind: the confirmation kind (0-17 may be switched off and show the
// check box, 20 is always asked). 1 when the kind is switched off (nothing is shown).
HRESULT OpenQueryDialogEs(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                          DWORD drawPriority, int* answer, BYTE* byMouse, const char* message,
                          const char* yesCaption, const char* noCaption, DWORD style, DWORD kind);
// The same pushed as the pending root over a picture of the screen.
HRESULT OpenQueryDialog(DWORD ignored, int* answer, BYTE* byMouse, const char* message,
                        const char* yesCaption, const char* noCaption, DWORD style, DWORD kind);
