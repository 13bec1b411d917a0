// The way into the staff roll: a supervising task pushed as the new root (the running game waits
// suspended beneath it) creates the roll as its child, waits for it to end and then ends itself.
#pragma once

#include "core/result_codes.h"
#include "core/task_info.h"
#include "core/task_work.h"

class CTWork_StaffRoleInter : public ITaskWork {
public:
    // Frames are paced at 16 ms while a roll runs.
    CTWork_StaffRoleInter();
    ~CTWork_StaffRoleInter() override;
    const char* GetName() override { return "CTWork_StaffRoleInter"; }

    CTaskInfo* rollTask = nullptr;
    DWORD rollNumber = 0;  // 1-based
};

// Starts roll rollNumber (1-based): E_STILL_PENDING when a root is already pending.
HRESULT StaffRoleStart(DWORD rollNumber);
HRESULT CreateStaffRoleTask(CTaskInfo** slot, CTaskInfo* parent, DWORD rollNumber);

TaskResult* StaffInterCreateStep(TaskResult* out, CTaskInfo* task);
TaskResult* StaffInterWaitStep(TaskResult* out, CTaskInfo* task);
