// The title select screen: the player chooses which application runs, the adventure or the quiz.
// A heading, two application pictures that slide apart and a back button fade in; on leaving the
// screen stores the chosen title id (1 adventure, 2 quiz, 0 back) and ends its task. Whoever
// creates it waits for the task to end and reads the title id.
//
// Nothing in the programs starts it yet: only its own tests reach it.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "games/cursor_se_trigger.h"
#include "games/qor_square_render.h"
#include "graphics/kit_texture_loader.h"
#include "ui/ease_value.h"

// A quad showing one of its cells (normal, hovered, pressed) and scaled alike on both axes.
class CTitleSelectLogo : public CQorTLSquareRender {
public:
    // The table is borrowed and must outlive the quad.
    void SetCellTable(const RECT* table) { cellTable = table; }
    void SetCell(DWORD index);
    void SetScale(float s) {
        SetScaleX(s);
        SetScaleY(s);
    }

    const RECT* cellTable = nullptr;
    DWORD cell = 0;
};

class CTWork_TitleSelect : public ITaskWork {
public:
    static constexpr INT kChoiceNone = -1;
    static constexpr INT kChoiceAdventure = 0;
    static constexpr INT kChoiceQuiz = 1;
    static constexpr INT kChoiceBack = 4;

    ~CTWork_TitleSelect() override;
    const char* GetName() override { return "CTWork_TitleSelect"; }
    void ReleasePictures();

    CQorTLSquareRender background;
    CTitleSelectLogo pictures[3];  // adventure, quiz, heading
    CTitleSelectLogo backButton;
    CVarcMulTextureLoader imageLoader;
    CEaseValue appearEase[4];  // background and back button, heading, adventure, quiz
    CEaseValue zoomEase;
    CEaseValue fadeEase;
    INT choice = kChoiceNone;
    CCursorSeTrigger cursorSound;
    CTaskInfo* fadeTask = nullptr;
    DWORD drawPriority = 0;
    DWORD movePriority = 0;
};

// Creates the screen's task in slot under parent with its own priorities (the back fade sits 100
// above them). E_FAIL when the task cannot be made.
HRESULT CreateTitleSelectTask(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                              DWORD drawPriority);

TaskResult* TitleSelectStart(TaskResult* out, CTaskInfo* task);
TaskResult* TitleSelectWaitLoad(TaskResult* out, CTaskInfo* task);
TaskResult* TitleSelectAppear(TaskResult* out, CTaskInfo* task);
TaskResult* TitleSelectChoose(TaskResult* out, CTaskInfo* task);
TaskResult* TitleSelectLeave(TaskResult* out, CTaskInfo* task);
TaskResult* TitleSelectWaitFade(TaskResult* out, CTaskInfo* task);
TaskResult* TitleSelectDraw(TaskResult* out, CTaskInfo* task);
