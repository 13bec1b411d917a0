// The message dialog: the one-button counterpart of the yes/no dialog. A framed message in the
// middle of the screen that closes on a click anywhere, the decide key or the cancel key, with
// the do-not-ask-again check box for messages the player may switch off. Screens embed it as a
// child task (OpenMessageDialogEs) or push it as the pending root over a captured picture of the
// screen (OpenMessageDialog).
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "dialogs/dialog_phases.h"
#include "dialogs/dialog_resources.h"
#include "platform/kernel/win_types.h"
#include "text/poly_window.h"
#include "text/text_field.h"

namespace DuVUR {
class CItem;
}

constexpr DWORD MESSAGE_STYLE_SILENT = 0x1;  // no opening sound

struct SMessageDialogDesc {
    const PolyFrameDef* windowFrame;  // two layers
    const PolyFrameDef* unusedFrame;
    CTextField* textField;  // required
    LONG anchorX, anchorY;
    DWORD alignment;      // 0 left edge, 1 centre, 2 right edge on the anchor
    DWORD textAlignment;  // 0-4
    const char* message;
    DWORD movePriority, drawPriority;
    DWORD rootItemId;
    int* checkValue;  // null: no check box
    CVTexture* picture;
    LONG pictureX, pictureY, pictureWidth, pictureHeight;
    const SkinOffset* pictureOffsets;
    BYTE* byMouse;  // set on closing: 1 by a click, 0 by a key
    DWORD style;
};

class CTWork_MessageDialog : public ITaskWork {
public:
    struct SCheckBox {
        LONG width;
        LONG status;  // 0 normal, 1 focused, 2 pressed
        DuVUR::CItem* item;
    };
    static constexpr DWORD kWindowFrameSet = 0x4;
    static constexpr DWORD kTextFieldSet = 0x8;
    static constexpr DWORD kClickArmed = 0x10;

    CTWork_MessageDialog() = default;
    ~CTWork_MessageDialog() override;
    const char* GetName() override { return "CTWork_MessageDialog"; }

    HRESULT SetWindowFrame(const PolyFrameDef* frames);
    HRESULT SetPicture(CVTexture* texture, LONG x, LONG y, LONG w, LONG h,
                       const SkinOffset* offsets);
    void SetAnchor(LONG x, LONG y) { anchorX_ = x, anchorY_ = y; }
    void SetAlignment(DWORD a) { alignment_ = a; }
    HRESULT SetTextAlignment(DWORD a);
    HRESULT SetTextField(CTextField* field, DWORD colour, DWORD alpha, DWORD edgeColour,
                         DWORD edgeAlpha);
    HRESULT Open(CTaskInfo* task, const char* message, BYTE* byMouse, int* checkValue,
                 DWORD rootId);
    HRESULT SetPhase(DWORD phase);
    HRESULT RunPhase(DWORD ms);
    static DWORD ItemProc(DuVUR::CItem* item, DWORD message, void* param, void* form);
    HRESULT Draw();

    DWORD GetPhase() const { return phases_.GetPhase(); }
    DWORD GetAlpha() const { return phases_.GetAlpha(); }
    LONG GetWindowWidth() const { return windowWidth_; }
    LONG GetWindowHeight() const { return windowHeight_; }
    LONG GetTextX() const;
    const SCheckBox& GetCheckBox() const { return checkBox_; }

private:
    void Close(bool byClick);

    DuVUR::CItem* root_ = nullptr;
    SCheckBox checkBox_ = {};
    DWORD state_ = 0;
    LONG anchorX_ = 512, anchorY_ = 288;
    LONG offsetX_ = 0, offsetY_ = 0;
    LONG textWidth_ = 0, textHeight_ = 0;
    DWORD alignment_ = 1;
    DWORD textAlignment_ = 0;
    LONG windowWidth_ = 0, windowHeight_ = 0;
    CTextField* field_ = nullptr;
    DWORD colour_ = 0xFFFFFF, textAlpha_ = 255, edgeColour_ = 0, edgeAlpha_ = 255;
    int* checkValue_ = nullptr;
    SDialogCheckPicture picture_;
    BYTE* byMouse_ = nullptr;
    DWORD focused_ = 0xFFFFFFFF;
    CPolyWindow window_[2];
    // Declared last: it pops the layer after the destructor has deleted the items.
    CDialogPhases phases_;
};

HRESULT InitMessageDialogDesc(SMessageDialogDesc* desc);
HRESULT CreateMessageDialogTask(CTaskInfo** slot, CTaskInfo* parent,
                                const SMessageDialogDesc* desc);
// Reads the layout into the message dialog's own record and loads the shared images; 0.
HRESULT LoadMessageDialogLayout();
HRESULT OpenMessageDialogEs(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                            DWORD drawPriority, BYTE* byMouse, const char* message, DWORD kind,
                            DWORD textAlignment, DWORD style);
HRESULT OpenMessageDialog(CTaskInfo** slot, BYTE* byMouse, const char* message, DWORD kind);
