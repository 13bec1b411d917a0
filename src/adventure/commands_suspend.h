// SuspendAdventureExample: the adventure steps aside for a part of its own (a black screen that
// fades in, waits for a click or Enter and fades out) and then plays on from the next command.
#pragma once

#include "core/part_boot.h"
#include "core/task_work.h"
#include "data/scenario_task.h"

namespace AdvPart {

constexpr DWORD kSuspendFadeMs = 800;

// The boot object of the suspend part.
class CX : public IBootInter {
public:
    HRESULT CreatePartTask(CTaskInfo** task) override;
};

class TWork_CSuspendAdventure : public ITaskWork {
public:
    const char* GetName() override { return "TWork_CSuspendAdventure"; }

    CTaskInfo* fadeTask = nullptr;
};

HRESULT SuspendAdventureExample(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

// The suspend task's steps (exposed for the tests' traces).
TaskResult* SuspendFadeInStep(TaskResult* out, CTaskInfo* task);
TaskResult* SuspendWaitKeyStep(TaskResult* out, CTaskInfo* task);

}  // namespace AdvPart
