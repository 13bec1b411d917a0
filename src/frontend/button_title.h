// The button title screen: a title picture with two logo pictures revealed by wipes and the choices
// as UI buttons on two pages (main and extras), with the title's pop-up menu, the load and
// configuration screens. The player's choice goes to the parent task as a choice record
// (message 13): 0 new game, 1 continue (with the slot), 2 the logo again, 4, 5 and 6 extras.
//
// Nothing in the programs starts it yet: only its own tests reach it.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "dialogs/menu.h"
#include "graphics/draw_sprite.h"
#include "graphics/gaf4_texture.h"
#include "graphics/texture.h"
#include "ui/ease_value.h"
#include "ui/ui_item.h"

// A button's place and its four looks (normal, focused, pressed, disabled).
struct TitleButtonLayout {
    LONG x, y, width, height;
    struct Look {
        LONG offsetX, offsetY, srcX, srcY, width, height, reserved;
    } looks[4];
};
// By page (0 main, 1 extras) and button 0..3.
const TitleButtonLayout& GetTitleButtonLayout(DWORD page, DWORD button);

struct TitleButton {
    DuVUR::CItem* button = nullptr;
    DWORD look = 0;
    const TitleButtonLayout* layout = nullptr;
};

class CTWork_Title : public ITaskWork {
public:
    static constexpr DWORD kPhaseCount = 32;
    static constexpr DWORD kNoSlot = 0xFFFFFFFFu;

    CTWork_Title() = default;
    ~CTWork_Title() override;
    const char* GetName() override { return "CTWork_Title"; }

    HRESULT SetPhase(DWORD n);
    HRESULT RunPhase(DWORD frameMs);
    HRESULT Draw();
    DWORD ButtonProc(DuVUR::CItem* item, DWORD message, void* param);
    TaskMsgResult OnMessage(UINT message, TaskMsgParam param);
    HRESULT BuildPage(DWORD newPage);
    bool SkipPressed();

    CTaskInfo* task = nullptr;
    CTaskInfo* fadeTask = nullptr;
    CTaskInfo* popupTask = nullptr;
    CSTextureArray images;
    CVTexture* textures[3] = {nullptr, nullptr, nullptr};
    DWORD phase = 0;
    TitleButton buttons[4];
    DWORD buttonCount = 0;
    DWORD page = 0;
    DuVUR::CItem* form = nullptr;
    BYTE byPointer = 0;
    CGsSprite sprite;
    WORD pictureAlpha = 0;
    WORD unusedAlpha = 0;
    WORD buttonAlpha = 0;
    float buttonScaleX = 1.0f;
    float buttonScaleY = 1.0f;
    DWORD timerMs = 0;
    DWORD slotOrChoice = kNoSlot;
    DWORD code = 0;
    GsMenu::CMenu popupMenu;
    CEaseValue logoEaseA;
    CEaseValue logoEaseB;
    DWORD logoVisible[2] = {0, 0};
    DWORD variantFlag = 0;

private:
    CVTexture* PictureTexture() const { return textures[variantFlag == 0 ? 2 : 0]; }
    HRESULT LoadImages();
    void DeleteForm();
    void Choose(DWORD id);
    void ShowEverything();

    HRESULT PhaseIdle(DWORD);
    HRESULT PhaseStopMusic(DWORD);
    HRESULT PhaseLoad(DWORD);
    HRESULT PhasePass3(DWORD);
    HRESULT PhasePass4(DWORD);
    HRESULT PhasePass5(DWORD);
    HRESULT PhaseShow(DWORD);
    HRESULT PhaseResetTimer(DWORD);
    HRESULT PhaseBeforeMusic(DWORD);
    HRESULT PhaseMusic(DWORD);
    HRESULT PhasePictureIn(DWORD);
    HRESULT PhaseLogoA(DWORD);
    HRESULT PhaseBuildMain(DWORD);
    HRESULT PhasePass13(DWORD);
    HRESULT PhaseButtonsIn(DWORD);
    HRESULT PhaseSkipMusic(DWORD);
    HRESULT PhaseSkipShow(DWORD);
    HRESULT PhaseInput(DWORD);
    HRESULT PhaseReady(DWORD);
    HRESULT PhaseSwitchStart(DWORD);
    HRESULT PhaseSwitchOut(DWORD);
    HRESULT PhaseSwitchBuild(DWORD);
    HRESULT PhaseSwitchIn(DWORD);
    HRESULT PhaseBeforeLoad(DWORD);
    HRESULT PhaseLoadScreen(DWORD);
    HRESULT PhaseAfterLoad(DWORD);
    HRESULT PhaseBeforePopup(DWORD);
    HRESULT PhasePopupOpen(DWORD);
    HRESULT PhasePopupChoice(DWORD);
    HRESULT PhaseConfig(DWORD);
    HRESULT PhaseFadeOut(DWORD);
    HRESULT PhaseReport(DWORD);

    using PhaseFn = HRESULT (CTWork_Title::*)(DWORD);
    static const PhaseFn kPhases[kPhaseCount];
};

// Creates the screen's task in slot under parent (hidden, starting with the music) with the given
// priorities.
HRESULT CreateButtonTitleTask(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                              DWORD drawPriority);
TaskResult* ButtonTitleMove(TaskResult* out, CTaskInfo* task);
TaskResult* ButtonTitleDraw(TaskResult* out, CTaskInfo* task);
// The work by the checked cast (a failure reported); and the same before drawing, with the
// default state block and viewport.
CTWork_Title* ButtonTitleWork(CTaskInfo* task);
CTWork_Title* ButtonTitlePrepareDraw(CTaskInfo* task);

// The screen's music requests go through here (op 1 play, 0 stop, as SoundCommandBgm); a test
// may watch them.
using ButtonTitleBgmHook = void (*)(DWORD op, LONG number);
void SetButtonTitleBgmHook(ButtonTitleBgmHook hook);
