// The appendix part: the game part that runs the extras. The title installs one of its boot steps
// on the part task; the boot step attaches the part's work, starts the extras task on the chosen
// screen and waits until it has ended, then hands the part task back to the title.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "platform/kernel/win_types.h"

class CTWork_AppendixPart : public ITaskWork {
public:
    CTWork_AppendixPart() = default;
    ~CTWork_AppendixPart() override;
    const char* GetName() override { return "CTWork_AppendixPart"; }

    CTaskInfo* extraTask = nullptr;
};

// Boot steps: modes 0 (CG gallery), 1 (recollection), 2 (music room), 3 (movie list).
TaskResult* AppendixPartBootCg(TaskResult* out, CTaskInfo* task);
TaskResult* AppendixPartBootMemory(TaskResult* out, CTaskInfo* task);
TaskResult* AppendixPartBootBgm(TaskResult* out, CTaskInfo* task);
TaskResult* AppendixPartBootMovie(TaskResult* out, CTaskInfo* task);
// Leaves the part task idle.
TaskResult* AppendixPartIdleBoot(TaskResult* out, CTaskInfo* task);

HRESULT AppendixPartEntry(CTaskInfo* task, DWORD mode);
TaskResult* AppendixPartWait(TaskResult* out, CTaskInfo* task);
TaskResult* AppendixPartLeave(TaskResult* out, CTaskInfo* task);
TaskMsgResult AppendixPartMessageProc(CTaskInfo* task, UINT message, TaskMsgParam param);
