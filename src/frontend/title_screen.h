// The title screen: a child task of the title part that starts the title music, loads the title
// pictures, fades the background in from black, runs the title menu as its child and, when the
// menu asks, fades to black and reports the choice to the part (or ends the program on quit).
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "graphics/kit_texture_loader.h"
#include "platform/kernel/win_types.h"

class TWork_CTitle7730 : public ITaskWork {
public:
    TWork_CTitle7730() = default;
    ~TWork_CTitle7730() override = default;
    const char* GetName() override { return "TWork_CTitle7730"; }

    DWORD fadeStart = 0;
    DWORD fadeDuration = 0;
    CQor4agMTTextureLoader imageLoader;
    STextureLoadEntry* popupImage = nullptr;
    STextureLoadEntry* backgroundImage = nullptr;
    STextureLoadEntry* menuImage = nullptr;
    CTaskInfo* fadeTask = nullptr;
    DWORD choiceArgument = 0;
    DWORD fadeAlpha = 255;
};

constexpr DWORD TITLE_SCREEN_DRAW_PRIORITY = 0x17000001;
// Sent to the menu when the fade in was cut: the menu appears at once.
constexpr UINT TITLE_MSG_SHOW_NOW = 0x1000;

HRESULT CreateTitleScreenTask(CTaskInfo** slot, CTaskInfo* parent);

// Requests of the title menu (task: the title screen's task).
void TitleRequestStart(CTaskInfo* task, DWORD slot);  // slot 0: a new game
void TitleRequestPart(CTaskInfo* task, DWORD code);
void TitleRequestQuit(CTaskInfo* task);

// The screen's move steps, in the order they run.
TaskResult* TitleStart(TaskResult* out, CTaskInfo* task);
TaskResult* TitleWaitLoad(TaskResult* out, CTaskInfo* task);
TaskResult* TitleShow(TaskResult* out, CTaskInfo* task);
TaskResult* TitleFadeIn(TaskResult* out, CTaskInfo* task);
TaskResult* TitleWaitFade(TaskResult* out, CTaskInfo* task);
TaskResult* TitleReportStart(TaskResult* out, CTaskInfo* task);
TaskResult* TitleReportPart(TaskResult* out, CTaskInfo* task);
// Ends the program.
TaskResult* TitleQuitStep(TaskResult* out, CTaskInfo* task);
TaskResult* TitleDraw(TaskResult* out, CTaskInfo* task);
