// The adventure part: the game part that plays the scenario on the one long-lived part task. Its
// entry step loads the chosen save slot, makes the adventure task its child and waits; the
// adventure task asks it (task message 13) to restart from a slot or to leave to the title, and
// the save screen asks it to write the adventure state into a save file.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "platform/kernel/win_types.h"

class CTWork_AdvPart : public ITaskWork {
public:
    CTWork_AdvPart() = default;
    // Ends the adventure task, and with it the whole adventure subtree.
    ~CTWork_AdvPart() override;
    const char* GetName() override { return "CTWork_AdvPart"; }

    CTaskInfo* adventureTask = nullptr;
    TaskStepFn nextPartStep = nullptr;
};

// 1 while the adventure part owns the part task.
extern BYTE g_AdventureRunning;

// The steps the part hands its task to when it ends: the restart of the initial part (load a
// slot or start anew) and the title part's entry. The start of the program installs them.
void SetAdventureLeaveSteps(TaskStepFn restart, TaskStepFn title);

TaskResult* AdvPartEntryStep(TaskResult* out, CTaskInfo* task);
TaskResult* AdvPartIdleStep(TaskResult* out, CTaskInfo* task);
TaskResult* AdvPartLeaveStep(TaskResult* out, CTaskInfo* task);
TaskMsgResult AdvPartMessageProc(CTaskInfo* task, UINT message, TaskMsgParam param);
