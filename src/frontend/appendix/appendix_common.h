// What the appendix screens share: the common image, the row of common buttons at the bottom of
// every screen (back and the three other screens), the root item every screen builds its layout
// under, and the requests a screen sends to the appendix menu.
//
// Nothing in the programs starts the appendix screens yet: only their tests reach it.
#pragma once

#include <cstdint>

#include "core/debug_hierarchy.h"
#include "core/task_info.h"
#include "graphics/texture.h"
#include "platform/kernel/win_types.h"
#include "ui/ui_item.h"

class CGsSprite;

namespace DuVUR {
class CControl;
}

// Screen numbers of the appendix menu.
enum : DWORD {
    APPENDIX_SCREEN_CG = 0,
    APPENDIX_SCREEN_RECOLLECTION = 1,
    APPENDIX_SCREEN_MUSIC = 2,
    APPENDIX_SCREEN_FOURTH = 3,  // has no screen and no button
    APPENDIX_SCREEN_BACK = 5,    // leave the menu
};

// One cell of an appendix sprite: drawn at (x + offsetX, y + offsetY) from the rectangle
// (srcX, srcY, width, height) of its image.
struct ApxSpritePart {
    LONG offsetX;
    LONG offsetY;
    LONG srcX;
    LONG srcY;
    LONG width;
    LONG height;
    LONG reserved;  // always 0
};

// The cells of a button by state: 0 normal, 1 focused, 2 pressed, 3 not selected.
using ApxButtonCells = ApxSpritePart[4];

extern const ApxButtonCells kApxBackCells;
// By screen number 0..2; screen 3 has none.
const ApxSpritePart* ApxScreenButtonCells(DWORD screen);

// The common image ("ApxCommon.4ag" in "gd.arc") and the focus origin shared by the screens.
class CAppendixCommonRes : public virtual CDebugHierarchy {
public:
    CAppendixCommonRes() = default;
    CAppendixCommonRes(const CAppendixCommonRes&) = delete;
    CAppendixCommonRes& operator=(const CAppendixCommonRes&) = delete;
    ~CAppendixCommonRes() override;

    // Image 0 of the common image into the system texture and a video texture of the graphics
    // object; anything loaded before is released first.
    HRESULT Load();
    // Hands the video texture back to the graphics object (the system copy stays).
    void Release();

    CSTexture system;
    CVTexture* video = nullptr;
    // 1 when the last focus change or decision came from the mouse, 0 from the keys.
    BYTE focusByMouse = 0;
};

// One common button: its item, its state (0..3) and its cells (null: not drawn).
struct ApxButton {
    DuVUR::CItem* item = nullptr;
    DWORD state = 0;
    const ApxSpritePart* cells = nullptr;
};

// The row of common buttons (item ids 0 back, 1..3 the screen buttons) and the request a decision
// leaves for the screen. Ids 4..6 are the screen's own sub-page items, which the buttons link to
// and whose decisions are decoded here too.
class CAppendixCommonItems : public virtual CDebugHierarchy {
public:
    CAppendixCommonItems() = default;
    CAppendixCommonItems(const CAppendixCommonItems&) = delete;
    CAppendixCommonItems& operator=(const CAppendixCommonItems&) = delete;
    ~CAppendixCommonItems() override;

    // res, control and parent non-null and screen 0..3, else E_INVALIDARG.
    HRESULT Create(CAppendixCommonRes* res, DWORD screen, DuVUR::CControl* control,
                   DuVUR::CItem* parent);
    HRESULT CreateButtons();
    void DeleteButtons();
    void Reset();

    void SetLinks(DWORD up, DWORD down);
    DWORD LinkBelowScreen() const { return subCount_ != 0 ? 4 : 1; }
    DWORD LinkAboveScreen() const { return 1; }
    HRESULT SetSubCount(DWORD n);
    HRESULT SetCurrentSub(DWORD index);
    DWORD GetSubCount() const { return subCount_; }
    DWORD GetCurrentSub() const { return currentSub_; }

    // Handles the notifications (message 9) of items 0..6; false leaves the message to the
    // screen's own handling.
    bool OnItemNotify(DuVUR::CItem* item, DWORD message, void* param, DWORD* result);
    // 0 the back button, 1..3 the screen buttons.
    void SetFocus(DWORD id);
    void Draw();

    LONG TakeRequest();
    static bool IsScreenRequest(LONG r) { return r >= 0 && r <= 4; }
    static DWORD RequestToScreen(LONG r) {
        return r >= 1 && r <= 4 ? static_cast<DWORD>(r - 1) : 5;
    }
    static bool IsSubRequest(LONG r) { return r >= 6 && r <= 8; }
    static DWORD RequestToSub(LONG r) { return IsSubRequest(r) ? static_cast<DWORD>(r - 6) : 0; }

    // Views for the screens and their tests.
    const ApxButton& BackButton() const { return back_; }
    const ApxButton& ScreenButton(DWORD i) const { return screens_[i]; }
    DWORD ButtonScreen(DWORD i) const { return buttonScreen_[i]; }
    DWORD CurrentScreen() const { return currentScreen_; }

private:
    ApxButton* ButtonOf(DWORD id);

    ApxButton back_;
    ApxButton screens_[3];
    DWORD buttonScreen_[3] = {0, 0, 0};
    DWORD currentScreen_ = APPENDIX_SCREEN_BACK;
    CAppendixCommonRes* res_ = nullptr;
    DuVUR::CControl* control_ = nullptr;
    DuVUR::CItem* parentItem_ = nullptr;
    LONG request_ = -1;
    DWORD subCount_ = 0;
    DWORD currentSub_ = 0;
};

// Draws one cell table's state at (x, y) from the common video texture (nothing without either).
void DrawApxButton(const CAppendixCommonRes* res, LONG x, LONG y, const ApxSpritePart* cells,
                   DWORD state);

// Image `image` of the picture set member of archive into target: a texture made for it when
// create, else drawn into target at (0, y).
HRESULT LoadApxImage(const char* archive, const char* member, DWORD image, CSTexture* target,
                     bool create, INT y);
// A video texture named name made as wide as system, paired with it and uploaded (all of it when
// whole). When it cannot be made *video is null; every failure is reported.
HRESULT CreateApxVideo(CSTexture* system, CVTexture** video, const char* name, bool whole);

// A screen's background: the rectangle src of texture at the screen's origin.
HRESULT DrawApxBackground(CVTexture* texture, const RECT* src);

// A screen draws its cells in batches: begun empty on one texture with plain blending, filled
// with AddSprite or AddApxCell, then drawn by FlushApxSprites, which lets go of the texture.
void BeginApxSprites(CGsSprite* sprite, CVTexture* texture);
// The cell at its offset from the item's place; an empty cell adds nothing.
void AddApxCell(CGsSprite* sprite, const DuVUR::CItem* item, const ApxSpritePart& cell, WORD alpha);
HRESULT FlushApxSprites(CGsSprite* sprite);

// The root item of a screen's layout: "Item" 1200 over the whole screen under the control's root,
// on its current input layer, disabled until the screen enables it.
HRESULT CreateScreenRootItem(DuVUR::CControl* control, DuVUR::CItem** out, DuVUR::ItemProc proc,
                             void* form);

// Small helpers of every screen.
TaskMsgResult AppendixNullMessageProc(CTaskInfo* task, UINT message, TaskMsgParam param);
HRESULT AppendixEmptyState();
bool AppendixTrackListable(DWORD track);

// Requests of a screen to the appendix menu (message 13 to the screen task's parent).
struct SAppendixRequest {
    CTaskInfo* sender;
    DWORD code;  // 0 switch, 1 cross-fade, 2 is the cross-fade running
    DWORD value;
};
TaskMsgResult RequestScreenSwitch(CTaskInfo* screenTask, DWORD screen);
TaskMsgResult RequestCrossFade(CTaskInfo* screenTask);
// The start of leaving a screen: its items off and, unless the skip key is held, the menu's
// cross-fade asked for.
HRESULT BeginAppendixLeave(CTaskInfo* screenTask, DuVUR::CItem* rootItem);
TaskMsgResult IsCrossFadeRunning(CTaskInfo* screenTask);

// The system sounds of the appendix screens go through here (0 cursor, 1 decide, 2 cancel); a
// test may watch them.
using AppendixSoundHook = void (*)(LONG index);
void PlayAppendixSound(LONG index);
void SetAppendixSoundHook(AppendixSoundHook hook);
