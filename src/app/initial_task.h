// The initial task: the first steps that run on "DefaultRootTask". It prepares the transitions'
// render texture, the pixel shaders, the transitions and the sound stack, runs the window-skin
// job and its own loading job on the worker thread, uploads the dialog images, waits until more
// than a second has passed, and hands the task over to the logo part. Its second entry hands the
// task over to the adventure part.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "core/worker_thread.h"

class CTWork_Initial : public ITaskWork {
public:
    CTWork_Initial() = default;
    ~CTWork_Initial() override;
    const char* GetName() override { return "CTWork_Initial"; }

    DWORD jobId = 0;
    DWORD startTime = 0;
};

class CThreadJob_Initial final : public IThreadJob {
public:
    const char* GetName() override { return "CThreadJob_Initial"; }
    DWORD Run(IThreadJobHandlerInterface* handler) override;
    void Cancel() override { cancelled_ = true; }

private:
    volatile bool cancelled_ = false;
};

DWORD InitialJobIsCancelled(const void* flag);

TaskResult* InitialStart(TaskResult* out, CTaskInfo* task);
TaskResult* InitialSoundStack(TaskResult* out, CTaskInfo* task);
TaskResult* InitialStartSkinJob(TaskResult* out, CTaskInfo* task);
TaskResult* InitialStartLoadJob(TaskResult* out, CTaskInfo* task);
TaskResult* InitialWaitJob(TaskResult* out, CTaskInfo* task);
TaskResult* InitialDialogTextures(TaskResult* out, CTaskInfo* task);
TaskResult* InitialPause(TaskResult* out, CTaskInfo* task);
TaskResult* InitialClearTemporarySave(TaskResult* out, CTaskInfo* task);
TaskResult* InitialToLogo(TaskResult* out, CTaskInfo* task);

// The hand-over to the adventure: installed by the title part and the adventure part when a game
// starts or a slot is loaded. It clears the per-play state, restores slot AdvStartSlot (0: a new
// game) and hands the task to the adventure part.
TaskResult* InitialBeginAdventure(TaskResult* out, CTaskInfo* task);
TaskResult* InitialSaveDataRestore(TaskResult* out, CTaskInfo* task);
TaskResult* InitialRestoreDone(TaskResult* out, CTaskInfo* task);
TaskResult* InitialSaveDataNew(TaskResult* out, CTaskInfo* task);
TaskResult* InitialToAdventure(TaskResult* out, CTaskInfo* task);

// The thread the last loading job of the initial task ran on (0 before it ran).
DWORD GetInitialJobThreadId();
