// The quiz's selection: a controller shows a background and a caption plate and runs the
// character selection (six character panels) and then the answer-method selection, which write
// their choices into the controller's copy of the selection block. When the selection is over
// the controller fades the screen out and stops; the quiz reads the result and ends it.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "games/chara_select_param.h"
#include "games/cursor_se_trigger.h"
#include "games/qor_square_render.h"
#include "games/qor_text_render.h"
#include "graphics/kit_texture_loader.h"
#include "text/linear_value.h"
#include "ui/ease_value.h"

constexpr int kCharaPanelCount = 6;
// The selection's background music.
constexpr LONG kCharaSelectBgm = 13;

struct SCharaSelectCaption {
    CQorDrawObjectBase placement;
    CQorTLSquareRender plate;
    CQorTextRender text;
    CLinearValue textAlpha;
};

class CCharaSelectCtrlWork : public ITaskWork {
public:
    static constexpr INT kWaitResult = 0;
    static constexpr INT kCaptionOut = 1;
    static constexpr INT kCaptionIn = 2;
    static constexpr INT kFadeOut = 3;
    static constexpr INT kFinished = -1;
    static constexpr INT kReleased = -1000;

    ~CCharaSelectCtrlWork() override;
    const char* GetName() override { return "CCharaSelectCtrlWork"; }

    CVarcMulTextureLoader textures;
    CQorTLSquareRender background;
    CLinearValue backgroundFade;
    SCharaSelectParam param;
    CTaskInfo* charaTask = nullptr;
    CTaskInfo* answerTask = nullptr;
    CTaskInfo* selfTask = nullptr;
    CTaskInfo* fadeTask = nullptr;
    INT state = kWaitResult;
    SCharaSelectCaption caption;
    CLinearValue captionSlide;
};

// One character's panel: its placement and five quads drawn with it.
struct SCharaPanel {
    CQorDrawObjectBase placement;
    CQorTLSquareRender frame, plate, face, mark, name;
    INT state = 1;  // 1 normal, 2 hovered, 3 chosen
    INT character = 0;
    INT layoutX = 0, layoutY = 0;
};

class CCharaSelectWork : public ITaskWork {
public:
    const char* GetName() override { return "CCharaSelectWork"; }

    SCharaSelectParam* param = nullptr;
    SCharaPanel panels[kCharaPanelCount];
    CEaseValue appear[kCharaPanelCount];
    INT selected = -1;
    CEaseValue moveX[kCharaPanelCount], moveY[kCharaPanelCount];
    CLinearValue fadeOut;
    DWORD decided = 0;
    CCursorSeTrigger hover;
    bool missingReported = false;
};

// Starts the selection under parent with a copy of the block and starts its music. Always S_OK
// (a task that cannot be made is reported).
HRESULT CreateCharaSelectCtrlTask(CTaskInfo** slot, CTaskInfo* parent,
                                  const SCharaSelectParam* param);
BOOL IsCharaSelectCtrlRunning(CTaskInfo* task);
HRESULT GetCharaSelectResult(CTaskInfo* task, DWORD* character, DWORD* answer);
// The character panels, a child of the controller.
HRESULT CreateCharaSelectTask(CTaskInfo** slot, CTaskInfo* parent, SCharaSelectParam* param);
