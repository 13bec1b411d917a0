// The appendix menu: a task that runs one appendix screen at a time as its child, switches to
// the screen a running screen asks for, cross-fades between screens and ends when a screen asks
// to leave.
//
// Nothing in the programs starts it yet: no menu opens the appendix screens, so only their tests
// reach it.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "frontend/appendix/appendix_common.h"

class CTWork_Appendix : public ITaskWork {
public:
    ~CTWork_Appendix() override;
    const char* GetName() override { return "CTWork_Appendix"; }

    CTaskInfo* screenTask = nullptr;
    CTaskInfo* fadeTask = nullptr;
    DWORD selection = APPENDIX_SCREEN_BACK;
    CAppendixCommonRes res;
};

// The menu's steps and message procedure.
TaskResult* AppendixMenuStart(TaskResult* out, CTaskInfo* task);
TaskResult* AppendixMenuIdle(TaskResult* out, CTaskInfo* task);
TaskResult* AppendixMenuSwitch(TaskResult* out, CTaskInfo* task);
TaskResult* AppendixMenuLeave(TaskResult* out, CTaskInfo* task);
TaskMsgResult AppendixMenuMessageProc(CTaskInfo* task, UINT message, TaskMsgParam param);

// The entry of one appendix screen: creates the screen task in *slot under the menu task.
using AppendixScreenEntry = HRESULT (*)(CTaskInfo** slot, CTaskInfo* menuTask,
                                        CAppendixCommonRes* res);
HRESULT AppendixCgStart(CTaskInfo** slot, CTaskInfo* menuTask, CAppendixCommonRes* res);
HRESULT AppendixRecollectionStart(CTaskInfo** slot, CTaskInfo* menuTask, CAppendixCommonRes* res);
HRESULT AppendixMusicRoomStart(CTaskInfo** slot, CTaskInfo* menuTask, CAppendixCommonRes* res);

// Creates the menu task in *slot under parent with the common image loaded, starting with
// firstScreen (0..2). Nothing in the game opens the menu.
HRESULT CreateAppendixMenuTask(CTaskInfo** slot, CTaskInfo* parent, DWORD firstScreen);
