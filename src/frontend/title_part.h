// The title part: the part task carries CTWork_TitlePart while the title screen runs as its child;
// the screen reports the player's choice with task message 13, and the part hands the part task
// over to the chosen part's entry.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "platform/kernel/win_types.h"

class CTWork_TitlePart : public ITaskWork {
public:
    CTWork_TitlePart() = default;
    ~CTWork_TitlePart() override;
    const char* GetName() override { return "CTWork_TitlePart"; }

    CTaskInfo* screenTask = nullptr;
    TaskStepFn nextEntry = nullptr;
};

// Choice codes of the title screen (the kind of its request record; a continue carries the slot
// as the value).
constexpr DWORD TITLE_CHOICE_NEW_GAME = 0;
constexpr DWORD TITLE_CHOICE_CONTINUE = 1;
constexpr DWORD TITLE_CHOICE_LOGO = 2;
constexpr DWORD TITLE_CHOICE_MUSIC = 3;
constexpr DWORD TITLE_CHOICE_CG = 4;
constexpr DWORD TITLE_CHOICE_RECOLLECTION = 5;
constexpr DWORD TITLE_CHOICE_IDLE = 6;
constexpr DWORD TITLE_CHOICE_MOVIES = 7;
constexpr DWORD TITLE_CHOICE_COUNT = 8;

TaskResult* TitlePartEntry(TaskResult* out, CTaskInfo* task);
TaskResult* TitlePartWait(TaskResult* out, CTaskInfo* task);
TaskResult* TitlePartLeave(TaskResult* out, CTaskInfo* task);
TaskMsgResult TitlePartMessageProc(CTaskInfo* task, UINT message, TaskMsgParam param);

// The step a new or continued game starts with (it reads AdvStartSlot). The start of the program
// installs it; the title part puts it on the part task.
void SetGameStartStep(TaskStepFn step);
