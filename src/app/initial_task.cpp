/*
 * Takes the game's root task through its start as a chain of steps, and through a second chain
 * that clears the last play before the adventure begins. Each step does one piece of work and
 * installs its successor with SetStep, and a failure ends the step with an error result. The first
 * chain shares a CTWork_Initial attached to the task: a starting step puts a job id in it and
 * InitialWaitJob polls that id until the worker thread is done. The second chain attaches no work
 * and branches on AdvStartSlot.
 */
#include "app/initial_task.h"

#include "adventure/adventure_part.h"
#include "adventure/game_globals.h"
#include "app/app_state.h"
#include "app/exit_error.h"
#include "app/product_data.h"
#include "core/frame_texts.h"
#include "core/frame_timer.h"
#include "core/part_boot.h"
#include "core/report.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "data/scenario_variable.h"
#include "dialogs/message_dialog.h"
#include "dialogs/query_dialog.h"
#include "dialogs/shortcut_menu_layout.h"
#include "effects/trans_manager.h"
#include "frontend/logo_part.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "graphics/pixel_shaders.h"
#include "objects/object_manager.h"
#include "platform/kernel/thread.h"
#include "platform/user/msgbox.h"
#include "save/auto_save.h"
#include "save/save_load_images.h"
#include "save/slot_file.h"
#include "save/slot_operations.h"
#include "save/text_record.h"
#include "sound/sound_setup.h"
#include "sound/sound_stack.h"
#include "text/adv_text_info_pack.h"
#include "text/text_setup.h"

namespace {

// Atomic because CThreadJob_Initial::Run stores it on the worker thread while
// GetInitialJobThreadId may be called from another. It keeps its value after the job has ended.
std::atomic<DWORD> g_jobThread{0};

// Null means that *hr holds a negative code, which the steps pass straight on to FailTaskStep.
CTWork_Initial* WorkOf(CTaskInfo* task, HRESULT* hr) {
    CTWork_Initial* work = nullptr;
    *hr = CastTaskWork<CTWork_Initial>(task, &work);
    return *hr < 0 ? nullptr : work;
}

CTaskWorkAlloc<CTWork_Initial> g_initialAlloc;

// Reports a failed load of the job and turns it into the job's failure.
DWORD FailJob(IThreadJobHandlerInterface* handler, HRESULT hr) {
    ReportDXError(SOURCE_POS, hr);
    // The code travels as the job's second result; InitialWaitJob casts it back to an HRESULT and
    // fails the task with it.
    handler->SetResult2(static_cast<DWORD>(hr));
    return JOB_FAILED;
}

}  // namespace

DWORD GetInitialJobThreadId() {
    return g_jobThread;
}

// The id is still set when the work goes while a job is pending, for instance when polling failed.
// Cancelling here keeps that job from being left behind without anyone waiting for it.
CTWork_Initial::~CTWork_Initial() {
    g_ThreadWorker.CancelJob(jobId);
    g_ThreadWorker.Resume();
    jobId = 0;
}

// The flag is read through a volatile pointer because CThreadJob_Initial::Cancel sets it while the
// load that polls it is running.
DWORD InitialJobIsCancelled(const void* flag) {
    return *static_cast<const volatile bool*>(flag) ? 1 : 0;
}

// Runs the loads one after the other on the worker thread; the first that fails ends the job with
// its code. Between them it asks the handler whether a cancel was requested, so a cancel takes
// effect at the latest when the current load returns.
DWORD CThreadJob_Initial::Run(IThreadJobHandlerInterface* handler) {
    g_jobThread = GetCurrentThreadId();
    auto cancelled = [handler]() {
        if (!handler->IsCancelRequested()) return false;
        Report(SOURCE_POS, REPORT_CANCEL, kTextCancel);
        return true;
    };
    if (cancelled()) return JOB_CANCELLED;
    // This load also gets the address of cancelled_, so that it can ask for a cancel while it runs
    // and not only at its end.
    HRESULT hr = LoadSaveLoadImages([](const void* flag) { return InitialJobIsCancelled(flag); },
                                    const_cast<const bool*>(&cancelled_));
    if (hr < 0) return FailJob(handler, hr);
    if (cancelled()) return JOB_CANCELLED;
    hr = GsMenu::LoadShortcutMenuSkin();
    if (hr < 0) return FailJob(handler, hr);
    if (cancelled()) return JOB_CANCELLED;
    if (!CreateSpriteVertexBuffer(&g_Graphics)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        // The call tells only true or false, so a code is supplied here: InitialWaitJob fails the
        // task with whatever the second result holds.
        handler->SetResult2(static_cast<DWORD>(E_FAIL));
        return JOB_FAILED;
    }
    if (cancelled()) return JOB_CANCELLED;
    hr = LoadMessageDialogLayout();
    if (hr < 0) return FailJob(handler, hr);
    if (cancelled()) return JOB_CANCELLED;
    hr = LoadQueryDialogLayout();
    if (hr < 0) return FailJob(handler, hr);
    if (cancelled()) return JOB_CANCELLED;
    hr = g_ObjectManager.Initialize(CGraphics::GetScreenWidth(), CGraphics::GetScreenHeight(),
                                    GetTaskController(), &g_Graphics, 10);
    if (hr < 0) return FailJob(handler, hr);
    if (cancelled()) return JOB_CANCELLED;
    // No cancel is looked for from here on: one that arrives now still lets the job end as done or
    // failed.
    hr = g_SndManager.Initialize(GetTaskController(), true);
    if (hr < 0) return FailJob(handler, hr);
    SetSoundDiscFolder(GetCdDataFolder());
    // The kinds are registered before the banks, and the banks are not tried when the kinds fail.
    if (!AdvSound::RegisterSoundKinds(&g_SndManager) ||
        !AdvSound::RegisterSoundBanks(&g_SndManager)) {
        return FailJob(handler, E_FAIL);
    }
    GetTextRecord()->SetCapacity(500);
    GetTextRecord()->SetMaxLineBytes(72);
    return JOB_DONE;
}

TaskResult* InitialStart(TaskResult* out, CTaskInfo* task) {
    StartupTrace("InitialStart");
    // The id stays 1 for the whole chain; InitialToLogo sets it back to 0.
    SetActivePartId(1);
    // The later steps cast the task's work to CTWork_Initial, so a task that still carries work is
    // refused before anything is created.
    if (task->GetWork() != nullptr) {
        LogMsgBox(SOURCE_POS, g_MainWindow, 16, nullptr, "%s", kTextWorkStillSet);
        return SetTaskResult(out, TASK_ERROR);
    }
    if (AttachTaskWork(task, &DeleteWorkRelease, &g_initialAlloc, "CTWork_Initial") == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    HRESULT hr = g_Graphics.CreateTexture(&TransitionRenderTexture, 1024, 1,
                                          static_cast<D3DFORMAT>(0xFFFFFFFF), true, "");
    if (hr < 0) return FailTaskStep(out, SOURCE_POS, hr);
    hr = LoadPixelShaders(g_Graphics.GetDevice());
    if (hr < 0) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    hr = InitTransManager();
    if (hr < 0) return FailTaskStep(out, SOURCE_POS, hr);
    CTWork_Initial* work = WorkOf(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    // The second that InitialToLogo waits for is counted from here, after the shaders and
    // transitions are set up.
    work->startTime = g_FrameTimer.GetRawTotal();
    task->SetStep(&InitialSoundStack, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* InitialSoundStack(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    // The work is not used here; the step only refuses to go on without it.
    if (WorkOf(task, &hr) == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    hr = g_SoundStack.Initialize(&g_SndManager);
    if (hr < 0) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(&InitialStartSkinJob, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* InitialStartSkinJob(TaskResult* out, CTaskInfo* task) {
    StartupTrace("InitialStartSkinJob");
    HRESULT hr;
    CTWork_Initial* work = WorkOf(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    hr = StartWindowSkinLoading(&work->jobId);
    if (hr < 0) return FailTaskStep(out, SOURCE_POS, hr);
    // The wait step comes next; the second argument names the step to follow once the wait has
    // cleared itself with two nulls.
    task->SetStep(&InitialWaitJob, &InitialStartLoadJob);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* InitialStartLoadJob(TaskResult* out, CTaskInfo* task) {
    StartupTrace("InitialStartLoadJob");
    HRESULT hr;
    CTWork_Initial* work = WorkOf(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    auto* job = new (std::nothrow) CThreadJob_Initial;
    if (job == nullptr) return FailTaskStep(out, SOURCE_POS, E_OUTOFMEMORY);
    // The id field is used again for this job; the wait for the skins left it at 0. Once
    // registration succeeds the job is no longer deleted here.
    if (g_ThreadWorker.RegisterJob(&work->jobId, job, 1000) != 0) {
        // Not registered: the job is still ours.
        delete job;
        return FailTaskStep(out, SOURCE_POS, E_FAIL);
    }
    task->SetStep(&InitialWaitJob, &InitialDialogTextures);
    return SetTaskResult(out, TASK_DONE);
}

// Serves both the skin job and the loading job. It clears the id as soon as a job has ended in
// whatever way, so that the destructor of the work does not cancel a finished job.
TaskResult* InitialWaitJob(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    CTWork_Initial* work = WorkOf(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    if (work->jobId == 0) {  // nothing to wait for (the skins were loaded already)
        task->SetStep(nullptr, nullptr);
        return SetTaskResult(out, TASK_DONE);
    }
    DWORD state = 0;
    DWORD r2 = 0;
    // Polled here, not through PollJobHResult: a job that returned 13 is fatal with its second
    // result, and a cancel is an ordinary failure (E_FAIL), not the quiet E_CANCELLED.
    if (g_ThreadWorker.PollJob(work->jobId, &state, &r2) != WORKER_OK)
        return FailTaskStep(out, SOURCE_POS, E_FAIL);
    // Still running: no new step is set, so this one is called again.
    if (state == JOB_PENDING) return SetTaskResult(out, TASK_DONE);
    if (state == JOB_DONE) {
        work->jobId = 0;
        task->SetStep(nullptr, nullptr);
        return SetTaskResult(out, TASK_DONE);
    }
    work->jobId = 0;
    // The stored DWORD becomes a negative code again: E_FAIL travels as 0x80004005 and comes back
    // as -2147467259.
    if (state == JOB_FAILED) return FailTaskStep(out, SOURCE_POS, static_cast<HRESULT>(r2));
    return FailTaskStep(out, SOURCE_POS, E_FAIL);
}

// Must come after the loading job, which reads the layouts of the message and query dialogs.
TaskResult* InitialDialogTextures(TaskResult* out, CTaskInfo* task) {
    HRESULT hr = RestoreDialogImages();
    if (hr < 0) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(&InitialPause, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* InitialPause(TaskResult* out, CTaskInfo* task) {
    task->SetStep(&InitialClearTemporarySave, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* InitialClearTemporarySave(TaskResult* out, CTaskInfo* task) {
    HRESULT hr = DeleteTemporarySave();
    if (hr < 0) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(&InitialToLogo, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* InitialToLogo(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    CTWork_Initial* work = WorkOf(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    // The comparison is strict: with a start time of 5000 the step repeats at 6000 and goes on at
    // 6001.
    if (!(work->startTime + 1000 < g_FrameTimer.GetRawTotal()))
        return SetTaskResult(out, TASK_DONE);
    StartupTrace("InitialToLogo");
    task->SetStep(&LogoPartEntry, nullptr);
    // The work pointer must not be used after this. InitialBeginAdventure later refuses a task
    // that still has work.
    if (!ReleaseTaskWork(task)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    SetActivePartId(0);
    return SetTaskResult(out, TASK_DONE);
}

// Clears what the last play left (auto saves, play state, text history, objects, sounds, texts)
// before a slot is read, so that nothing cleared here can wipe restored data.
TaskResult* InitialBeginAdventure(TaskResult* out, CTaskInfo* task) {
    StartupTrace("InitialBeginAdventure");
    SetActivePartId(1);
    if (task->GetWork() != nullptr) {
        LogMsgBox(SOURCE_POS, g_MainWindow, 16, nullptr, "%s", kTextWorkStillSet);
        return SetTaskResult(out, TASK_ERROR);
    }
    ClearAutoSaveRing();
    StartupTrace("ClearAutoSaveRing");
    ResetPlayState();
    StartupTrace("ResetPlayState");
    ClearTextHistory();
    StartupTrace("ClearTextHistory");
    g_ObjectManager.DestroyAllObjects();
    g_ObjectManager.DestroyAllPresets();
    StartupTrace("DestroyObjects");
    g_SndManager.ReleaseAllObjects();
    g_SndManager.DeleteAllPresets();
    g_SoundStack.Reset();
    StartupTrace("ResetSounds");
    ClearAdvTextInfoPack(0xFFFFFFFF);
    StartupTrace("ClearAdvTextInfoPack");
    const HRESULT hr = DeleteTemporarySave();
    if (hr < 0) return FailTaskStep(out, SOURCE_POS, hr);
    // With AdvStartSlot 12 the next step restores slot 12; with 0 it starts a new game.
    task->SetStep(AdvStartSlot != 0 ? &InitialSaveDataRestore : &InitialSaveDataNew, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* InitialSaveDataRestore(TaskResult* out, CTaskInfo* task) {
    // Read once, so that the header and its companions come from the same slot even if the global
    // changes in between.
    const DWORD slot = AdvStartSlot;
    StartupTrace("InitialSaveDataRestore");
    NotifyScenarioEvent("SaveDataRestore", 0);
    const HRESULT hr = LoadSlotHeader(slot);
    if (hr < 0) {
        // An unreadable header ends the start through the save data's own exit error, and the
        // companions are left alone.
        ReportSaveDataExitError(SOURCE_POS, hr);
        return SetTaskResult(out, TASK_ERROR);
    }
    // Copies that fail are reported inside and the restore goes on.
    RestoreCompanions(slot);
    task->SetStep(&InitialRestoreDone, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* InitialRestoreDone(TaskResult* out, CTaskInfo* task) {
    task->SetStep(&InitialToAdventure, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* InitialSaveDataNew(TaskResult* out, CTaskInfo* task) {
    StartupTrace("InitialSaveDataNew");
    NotifyScenarioEvent("SaveDataNew", 0);
    DeleteSlot2000();
    task->SetStep(&InitialToAdventure, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Both branches, restored and new, meet here. The part id goes back to 0 before the adventure's
// entry step takes over.
TaskResult* InitialToAdventure(TaskResult* out, CTaskInfo* task) {
    StartupTrace("InitialToAdventure");
    SetActivePartId(0);
    task->SetStep(&AdvPartEntryStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}
