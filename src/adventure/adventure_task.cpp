/*
 * Runs the adventure as one task whose step function is swapped as it moves on. InitAdventure
 * makes the child tasks, reads a save if there is one, places the suspended scenario at its start
 * and picks the first step. The start-up steps then build the tray, sounds, scene and effects,
 * wait for loading, let the fade run and hand over to AdventurePlayStep. What they share sits in
 * CTWork_Adventure: task slots, the busy and loading flags, and two staging managers that hold
 * objects and sounds until the live managers copy them. Sub-parts and the leave to the title
 * replace the play step after fading out and taking the scene down.
 */
#include "adventure/adventure_task.h"

#include <cstring>

#include "adventure/adv_menu_actions.h"
#include "adventure/adventure_services.h"
#include "adventure/adventure_state.h"
#include "adventure/command_table.h"
#include "adventure/commands_sprite.h"
#include "adventure/game_globals.h"
#include "adventure/scene_effect_table.h"
#include "core/input.h"
#include "core/part_boot.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "core/system_info.h"
#include "core/task_utility.h"
#include "data/application_title.h"
#include "data/call_stack.h"
#include "data/game_system_inf.h"
#include "data/global_variables.h"
#include "data/local_scene_param.h"
#include "data/save_container.h"
#include "data/scenario_system.h"
#include "data/scenario_variable.h"
#include "data/script_commands.h"
#include "dialogs/system_tray.h"
#include "effects/fade.h"
#include "games/multi_screen_task.h"
#include "games/sprite_manager.h"
#include "graphics/graphics.h"
#include "movie/movie_mosaic.h"
#include "movie/movie_texture_task.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/crt.h"
#include "platform/user/msgbox.h"
#include "save/auto_save.h"
#include "save/slot_operations.h"
#include "sound/sound_library.h"
#include "sound/sound_manager.h"
#include "text/adv_text_info_pack.h"
#include "text/adv_window.h"
#include "ui/ui_control.h"

namespace AdvPart {

namespace {

constexpr char kTaskName[] = "AdvPart::CTWork_Adventure";
constexpr DWORD kScenarioMovePriority = 100;
constexpr DWORD kEffectMovePriority = 10;
constexpr DWORD kFadeMovePriority = 10;
constexpr DWORD kSceneCellSize = 512;
constexpr DWORD kSceneCellsPerSide = 2;
constexpr DWORD kLeaveFadeMs = 300;
constexpr DWORD kSubPartFadeMs = 800;
constexpr DWORD kLoadFadeMs = 1000;
constexpr DWORD kLeaveInterruptMask = 0x183;
constexpr DWORD kMaxRestartCount = 1000;

const char* const kTextScenarioUpdated = KQ_CP932(
    "シナリオファイルが更新されています。\n\n修正内容を適用する為、セーブデータを復旧点まで戻します"
    "。");
const char* const kTextNoRestorePoint = KQ_CP932(
    "シナリオファイルが更新されています。\n\n修正内容を適用する為のセーブデータの復旧点が存在してい"
    "ない為\n初めからゲームを再開します。");
const char* const kTextOpenLabelFailed = KQ_CP932("ファイル開くの失敗 : %s(%s)");
const char* const kTextOpenPositionFailed = KQ_CP932("ファイル開くの失敗 : %s(0x%08x)");

CTaskWorkAlloc<CTWork_Adventure> g_adventureAlloc;

// Returns null exactly when *hr is a failure, so callers test the pointer alone and pass hr on.
CTWork_Adventure* WorkOf(CTaskInfo* task, HRESULT* hr) {
    CTWork_Adventure* work = nullptr;
    *hr = CastTaskWork(task, &work);
    return FAILED(*hr) ? nullptr : work;
}

// Takes the slot by reference and empties it, so ending a slot twice does nothing the second time,
// and later null tests on the slot tell whether the task exists.
void EndTaskSlot(CTaskInfo*& slot) {
    if (slot != nullptr) EndTask(slot);
    slot = nullptr;
}

void EnableUiRoot(bool enable) {
    if (DuVUR::CItem* root = g_UiControl.GetRootItem()) root->Enable(enable);
}

// Does nothing when the tray slot is empty or its work cannot be cast, so it may be called after
// ReleaseScene has ended the tray.
void LockTray(CTWork_Adventure* adv, bool locked) {
    CTWork_SystemTray* tray = nullptr;
    if (adv->trayTask != nullptr && SUCCEEDED(CastTaskWork(adv->trayTask, &tray)))
        tray->SetLocked(locked);
}

bool SkipKeyHeld() {
    return g_Input.IsHold(0x1000) != 0;
}

// Returns the slot itself, not a copy of the pointer: creation writes through it and EndTaskSlot
// clears it. The load, sub-part and leave fades all use this one slot, so no two of them exist
// together.
CTaskInfo*& FadeSlot(CTWork_Adventure* adv) {
    return adv->commandTasks[SLOT_FADE];
}

// The old fade has to end first, because creating the new one overwrites the slot that holds its
// pointer. The load passes fromBlack as true, the two ways out of play pass false.
HRESULT StartFade(CTWork_Adventure* adv, DWORD ms, bool fromBlack) {
    EndTaskSlot(FadeSlot(adv));
    return CreateFadeTask(&FadeSlot(adv), adv->task, ms, 0, fromBlack, 0, kFadeMovePriority,
                          ADVENTURE_FADE_DRAW_PRIORITY);
}

// The record lives in this call's stack frame, so a receiver must copy what it needs and not keep
// the pointer after the message returns.
void SendRequestToParent(CTWork_Adventure* adv, DWORD kind, std::uintptr_t value) {
    TaskRequestRecord record{adv->task, kind, value};
    adv->task->SendMessageToParent(TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&record));
}

// Shows the tray again and lets it take presses.
HRESULT ShowUnlockedTray(CTWork_Adventure* adv) {
    ShowTask(adv->trayTask);
    LockTray(adv, false);
    return EnableSystemTray(adv->trayTask, true);
}

// Keeps the task alive without work once a request has gone to the parent. TASK_DONE ends the
// step's turn, not the task: waiting steps return it too and are run again.
TaskResult* IdleAfterRequest(TaskResult* out, CTaskInfo*) {
    return SetTaskResult(out, TASK_DONE);
}

// ---- the leave to the title ----

TaskResult* LeaveFadeStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    CTWork_Adventure* adv = WorkOf(task, &hr);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    CTaskInfo* fade = FadeSlot(adv);
    // Holding the skip key or pressing one of the masked inputs cuts the fade short. An empty fade
    // slot also counts as finished, so a fade that could not be created does not block the leave.
    const bool interrupted = SkipKeyHeld() || g_Input.IsPush(kLeaveInterruptMask) != 0;
    if (fade != nullptr && IsFadeRunning(fade) && !interrupted)
        return SetTaskResult(out, TASK_DONE);
    EndTaskSlot(FadeSlot(adv));
    ClearSceneState(adv);
    EndTaskSlot(adv->commandTasks[SLOT_CHOICE]);
    EndTaskSlot(adv->trayTask);
    // Changed before the request is sent; if this step stayed in place it would send the request
    // again on its next run.
    task->SetStep(&IdleAfterRequest, nullptr);
    SendRequestToParent(adv, 1, 0);
    return SetTaskResult(out, TASK_DONE);
}

// ---- the sub-part ----

TaskResult* SubPartResumeStep(TaskResult* out, CTaskInfo* task) {
    // Undoes what SubPartFadeStep did: the scene is built again from objectStaging, the scenario
    // runs on, the tray is unlocked and busy is cleared. It relies on that step having copied the
    // objects into staging.
    HRESULT hr;
    CTWork_Adventure* adv = WorkOf(task, &hr);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    hr = RebuildScene(adv);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    if (adv->scenarioTask != nullptr) adv->scenarioTask->ResumeMove();
    LockTray(adv, false);
    if (adv->trayTask != nullptr) EnableSystemTray(adv->trayTask, true);
    adv->busy = 0;
    // Visibility follows trayShown, so a tray that was hidden before the sub-part comes back
    // hidden.
    if (adv->trayTask != nullptr) SetTaskVisible(adv->trayTask, adv->trayShown != 0);
    task->SetStep(&AdventurePlayStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* SubPartFadeStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    CTWork_Adventure* adv = WorkOf(task, &hr);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    // Polls until the fade that RequestSubPartBoot started has ended; the scene stays up until
    // then.
    if (IsFadeRunning(FadeSlot(adv))) return SetTaskResult(out, TASK_DONE);
    EndTaskSlot(FadeSlot(adv));
    // The scene's objects wait in the staging manager, as a save keeps them, so that the rebuild
    // after the sub-part shows the story's picture as the sub-part found it.
    hr = adv->objectStaging.CopyState(&g_ObjectManager);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    // Must come after the copy above, since it destroys every object in g_ObjectManager.
    ReleaseScene(adv);
    // Ownership moves out of the work before Boot runs: the object is deleted here whether Boot
    // succeeds or fails, and the work keeps no pointer to it. A missing object gives E_POINTER and
    // fails the step.
    IBootInter* boot = adv->bootObject;
    adv->bootObject = nullptr;
    hr = boot != nullptr ? boot->Boot() : E_POINTER;
    delete boot;
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    if (adv->scenarioTask != nullptr) adv->scenarioTask->SuspendMove();
    LockTray(adv, true);
    task->SetStep(&SubPartResumeStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// ---- pass-through frames of the start-up chain ----

TaskResult* AdvReturnStep(TaskResult* out, CTaskInfo* task) {
    task->SetStep(nullptr, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// StartupFadeStep is named nowhere else, so the way from StartupWaitStep to the opening fade leads
// through this call and AdvReturnStep.
TaskResult* StartupPassStep(TaskResult* out, CTaskInfo* task) {
    task->SetStep(&AdvReturnStep, &StartupFadeStep);
    return SetTaskResult(out, TASK_DONE);
}

// Starts again the effects whose saved records are marked active. Each creation runs only while
// the earlier ones succeeded, so the first failure stops the chain and is the one reported.
HRESULT RecreateEffects(CTWork_Adventure* adv) {
    HRESULT hr = S_OK;
    // Restored as their commands start them: switched off with the screen effects.
    if (adv->vibrate.active)
        hr = CreateVibrateBTask(&adv->commandTasks[SLOT_VIBRATE], adv->task, adv->vibrate.params,
                                kEffectMovePriority, adv->vibrate.drawPriority, true);
    if (SUCCEEDED(hr) && adv->shake.active)
        hr = CreateShakeTask(&adv->commandTasks[SLOT_SHAKE], adv->task, &adv->shake.params,
                             kEffectMovePriority, adv->shake.drawPriority, true);
    if (SUCCEEDED(hr) && adv->focusLines.active)
        hr = CreateFocusLineTask(&adv->commandTasks[SLOT_FOCUS_LINES], adv->task, 0,
                                 &adv->focusLines.params, kEffectMovePriority,
                                 adv->focusLines.drawPriority, true);
    if (SUCCEEDED(hr) && adv->blur.active)
        hr = CreateSmoothTask(&adv->commandTasks[SLOT_BLUR], adv->task, kEffectMovePriority,
                              adv->blur.drawPriority, adv->blur.params);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    if (adv->wedObject.active) {
        // These values are taken before CreateWedObject, which gets adv itself and so can rewrite
        // the record they come from. Afterwards visible is written back, the state goes in through
        // SetParams, and the animation starts again if it had a name.
        char animation[ADV_NAME_SIZE];
        std::memcpy(animation, adv->wedObject.animation, ADV_NAME_SIZE);
        const BYTE flag = adv->wedObject.animationFlag;
        const BYTE visible = adv->wedObject.visible;
        const AdvWedObjectParams state = adv->wedObject.state;
        hr = CreateWedObject(adv, adv->wedObject.parameter, adv->wedObject.name);
        if (FAILED(hr)) return hr;
        adv->wedObject.visible = visible;
        CTWork_AdvWedObject* wed = nullptr;
        if (SUCCEEDED(CastTaskWork(adv->wedObjectTask, &wed))) wed->SetParams(&state);
        if (animation[0] != '\0') {
            hr = StartWedAnimation(adv, animation, flag != 0);
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

// A loaded state whose game had ended does not enter play: the scene is taken down and the step
// fails, which ends the program.
TaskResult* GameEndedStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    CTWork_Adventure* adv = WorkOf(task, &hr);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    // Both flags are raised and not cleared here, because this step never reaches StartupEndStep,
    // which would clear them.
    adv->busy = 1;
    adv->loading = 1;
    LoadSystemTrayResources();
    g_SndManager.CopyState(&adv->soundStaging, nullptr, nullptr);
    ClearTrayModeToggles();
    SetSkipFlag(0);
    GetLocalSceneParam()->SetRestorePoint("");
    ReleaseScene(adv);
    if (adv->scenarioTask != nullptr) adv->scenarioTask->SuspendMove();
    LockTray(adv, true);
    Report(SOURCE_POS, REPORT_ERROR, "game ended");
    return SetTaskResult(out, TASK_ERROR);
}

}  // namespace

// ---- slot rules ----

DWORD RestoreSlotOf(DWORD slot) {
    // Numbered slots share one restore slot, the play slot has its own, and 0 means there is none.
    // For example, slots 1, 57 and 103 all give SLOT_PROGRESS.
    if (slot >= 1 && slot <= 103) return SLOT_PROGRESS;
    if (slot == SLOT_PLAY) return SLOT_PLAY_PROGRESS;
    return 0;
}

bool IsRestoreSlot(DWORD slot) {
    return slot == SLOT_PROGRESS || slot == SLOT_PLAY_PROGRESS;
}

// Has to accept the same slots that RestoreSlotOf maps: InitAdventure relies on this test before
// it looks up the attributes of the mapped slot. Change the range in both places together.
bool HasRestoreSlot(DWORD slot) {
    return (slot >= 1 && slot <= 103) || slot == SLOT_PLAY;
}

// ---- creation ----

HRESULT CreateAdventureTask(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                            HANDLE savedState, const ReplayDescriptor* replay) {
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, kTaskName);
    if (task == nullptr || AttachTaskWork(task, &DeleteWorkRelease, &g_adventureAlloc,
                                          "CTWork_Adventure") == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        // Before LinkTask the task belongs to this function and is released directly; once it is
        // linked, a failure stops it instead.
        if (task != nullptr) ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    // A placeholder that InitAdventure replaces with the first real step. If InitAdventure fails,
    // the task is stopped below.
    task->SetStep(&IdleStep, nullptr);
    task->SetPriority(movePriority);
    task->SetDrawPriority(0);
    LinkTask(parent, task, 0);
    const HRESULT hr = InitAdventure(task, savedState, replay);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        task->Stop();
        return hr;
    }
    ClearTrayModeToggles();
    return S_OK;
}

// Prepares the work and chooses the first step. A replay jumps to its file and label; otherwise a
// save is read if given, and the start is the entry scenario, a restore label or the saved
// position. Success leaves one of three steps set: RestartAtRestorePointStep, GameEndedStep or
// StartupTrayStep. On failure the child tasks made so far stay in their slots, and
// CreateAdventureTask stops the task.
HRESULT InitAdventure(CTaskInfo* task, HANDLE savedState, const ReplayDescriptor* replay) {
    if (task == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    HRESULT hr;
    CTWork_Adventure* adv = WorkOf(task, &hr);
    if (adv == nullptr) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    adv->task = task;
    // busy stays set and the UI root disabled through the whole start-up; StartupEndStep reverses
    // both.
    adv->busy = 1;
    EnableUiRoot(false);
    task->SetMessageProc(&AdventureMessageProc);

    hr = CreateMultiScreenTask(&adv->multiScreenTask, task);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = CreateMovieMosaicTask(&adv->movieMosaicTask);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = CreateSoundLibraryTasks(task, kEffectMovePriority);
    if (FAILED(hr)) return hr;

    hr = CreateScenarioTask(&adv->scenarioTask, task, kScenarioMovePriority, GetGlobalVariables(),
                            GetLocalVariables(), SCENARIO_LOCAL_BOUNDARY, GetCommandTable(),
                            GetCommandCount(), &ScriptStd_Next, &AdventureScenarioEvent, adv);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // The interpreter must not run commands before the scene they act on exists. It stays
    // suspended until StartupEndStep resumes it.
    adv->scenarioTask->SuspendMove();

    // Emptied before a save is read, so that a start without a save gives the live managers an
    // empty state, while a read can still fill them afterwards.
    adv->objectStaging.ClearSavedState();
    adv->soundStaging.HoldEmptyState();

    CLocalSceneParam* lsp = GetLocalSceneParam();
    // Both a null handle and INVALID_HANDLE_VALUE mean there is no save.
    const bool saved = savedState != nullptr && savedState != INVALID_HANDLE_VALUE;
    // A replay takes precedence: the save handle is not read in this branch, and neither the
    // restore point nor the scenario digest is checked.
    if (replay != nullptr) {
        if (replay->file == nullptr || replay->label == nullptr)
            return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
        adv->replayMode = 1;
        lsp->SetScenarioName(replay->file);
        hr = ScenarioJumpToFileLabel(adv->scenarioTask, replay->file, replay->label, false);
        if (FAILED(hr)) {
            SendMsgBox(SOURCE_POS, nullptr, MB_ICONERROR, "", kTextOpenLabelFailed, replay->file,
                       replay->label);
            return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        }
    } else {
        if (saved) {
            hr = ReadAdventureState(adv, savedState);
            // The caller gets the same code for a bad record as for a bad chunk.
            if (hr == E_BAD_RECORD) hr = E_BAD_CHUNK;
            if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        adv->replayMode = 0;
        char label[129] = {};
        bool byLabel = false;
        // Starting from the entry drops the saved position and clears staging a second time,
        // because the read just above may have put saved objects and sounds there.
        if (adv->restartFromEntry) {
            lsp->SetScenarioName(GetApplicationTitleId() == 2 ? "main-q" : GetMainScenarioName());
            lsp->SetScenarioPos(0);
            lsp->SetScenarioSubPos(0);
            AbortSceneTasks(adv);
            adv->objectStaging.ClearSavedState();
            adv->soundStaging.HoldEmptyState();
        } else if (IsRestoreSlot(AdvStartSlot)) {
            // A start from a restore slot goes to a named label instead of a stored position,
            // since a label can still be found after the scenario text has shifted. Names longer
            // than 128 characters are cut to fit the buffer.
            StringCchCopyA(label, sizeof label, lsp->GetRestorePoint());
            Report(SOURCE_POS, REPORT_INFO, "repair : file=%u, name=\"%s\"", AdvStartSlot, label);
            // Without a restore label the start falls back to the saved position.
            byLabel = label[0] != '\0';
        }
        char name[129] = {};
        StringCchCopyA(name, sizeof name, lsp->GetScenarioName());
        if (byLabel) {
            hr = ScenarioJumpToFileLabel(adv->scenarioTask, name, label, false);
            if (FAILED(hr))
                return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextOpenLabelFailed, name,
                                     label);
        } else {
            const DWORD position = lsp->GetScenarioPos();
            hr = ScenarioJumpToFilePosition(adv->scenarioTask, name, position);
            if (FAILED(hr))
                return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextOpenPositionFailed, name,
                                     position);
        }
        // A save whose scenario changed since it was made goes back to its restore point.
        if (!adv->restartFromEntry && HasRestoreSlot(AdvStartSlot) &&
            lsp->GetRestorePoint()[0] != '\0' &&
            ScenarioDigestDiffers(adv->scenarioTask, lsp->GetScenarioDigest())) {
            // If the restore slot's file exists, the player is told and the restart goes there. If
            // not, AdvStartSlot becomes 0, which RestartAtRestorePointStep turns into a request
            // for a start from the beginning.
            if (GetSlotAttributes(RestoreSlotOf(AdvStartSlot)) != INVALID_FILE_ATTRIBUTES) {
                SendMsgBox(SOURCE_POS, nullptr, MB_ICONINFORMATION, GetReportAppTitle(), "%s",
                           kTextScenarioUpdated);
            } else {
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                SendMsgBox(SOURCE_POS, nullptr, MB_ICONERROR, GetReportAppTitle(), "%s",
                           kTextNoRestorePoint);
                AdvStartSlot = 0;
            }
            // The changed scenario must not go on from the old position, so its task ends here.
            // The function still returns S_OK: the adventure task has to live long enough to send
            // the restart request from its next step.
            EndTaskSlot(adv->scenarioTask);
            task->SetStep(&RestartAtRestorePointStep, nullptr);
            return S_OK;
        }
        // Remembers the digest of the scenario now running, which is what a later load compares
        // against to notice a change.
        lsp->SetScenarioDigest(GetScenarioDigest(adv->scenarioTask));
    }
    // Used for one start only, so it is cleared once the start position has been settled.
    adv->restartFromEntry = 0;
    adv->trayShown = (AdvStartSlot == SLOT_PLAY_PROGRESS || AdvStartSlot == SLOT_PLAY) ? 0 : 1;
    // The local variable is preferred and the global one is tried only if there is no local one. A
    // script that declares neither is left alone.
    if (CheatFlag) {
        if (DWORD* cheat = GetLocalVariables()->GetVariablePtrByName("nCheat"))
            *cheat = 1;
        else if (DWORD* global = GetGlobalVariables()->GetVariablePtrByName("nCheat"))
            *global = 1;
    }
    // Tested after the read, as a loaded state may be one whose game had ended; the normal
    // start-up chain is then not entered.
    if (adv->gameEnded) {
        task->SetStep(&GameEndedStep, nullptr);
        return S_OK;
    }
    task->SetStep(&StartupTrayStep, nullptr);
    // The fade is created paused, since the chain still has to build and load the scene behind it.
    // StartupFadeStep lets it run.
    if (saved) {
        hr = StartFade(adv, kLoadFadeMs, true);
        if (SUCCEEDED(hr)) hr = SetFadePaused(FadeSlot(adv), true);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

HRESULT SaveAdventure(CTaskInfo* adventureTask, HANDLE file) {
    HRESULT hr;
    CTWork_Adventure* adv = WorkOf(adventureTask, &hr);
    if (adv == nullptr) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    CTWork_Scenario* scenario = nullptr;
    // The scenario work is not used further; the cast refuses the save when that work cannot be
    // had, before anything is written to the file.
    hr = CastTaskWork(adv->scenarioTask, &scenario);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return WriteAdventureState(adv, file);
}

// ---- the restore-point restart ----

TaskResult* RestartAtRestorePointStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    CTWork_Adventure* adv = WorkOf(task, &hr);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(&IdleAfterRequest, nullptr);
    // The value is the slot to load. A start from slot 12, for example, asks for SLOT_PROGRESS,
    // while an AdvStartSlot of 0 asks for 0, the start from the beginning.
    SendRequestToParent(adv, 0, AdvStartSlot == 0 ? 0 : RestoreSlotOf(AdvStartSlot));
    return SetTaskResult(out, TASK_DONE);
}

// ---- start-up chain ----

TaskResult* StartupTrayStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    CTWork_Adventure* adv = WorkOf(task, &hr);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    adv->busy = 1;
    hr = LoadSystemTrayResources();
    if (SUCCEEDED(hr)) hr = CreateAdventureTray(adv);
    if (SUCCEEDED(hr)) hr = BuildShortcutMenu(adv);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(&StartupSoundsStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Brings the staged sounds into the live manager. ResumeAll follows in StartupFadeStep, after the
// scene has been built and its movies have loaded.
TaskResult* StartupSoundsStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    CTWork_Adventure* adv = WorkOf(task, &hr);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    hr = g_SndManager.CopyState(&adv->soundStaging, nullptr, nullptr);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(&StartupSceneStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* StartupSceneStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    CTWork_Adventure* adv = WorkOf(task, &hr);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    hr = CreateAdventureWaitIcon(adv);
    if (SUCCEEDED(hr)) hr = CreateAdventureWindows(adv);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    CTaskInfo* window = adv->windowTasks[0];
    // A saved message comes back complete: its end is marked as shown before all the text is
    // displayed, so the player does not watch it being written again. A failure at any of these
    // calls skips the rest.
    if (g_AdvTextInfoPack[0].HasText()) {
        hr = RestoreAdvWindowText(window);
        if (SUCCEEDED(hr)) {
            g_AdvTextInfoPack[0].MarkShownEnd();
            hr = ShowAllAdvWindowText(window);
        }
        if (SUCCEEDED(hr)) hr = ShowAdvWindow(window, GetGameSystemInf()->IsInterfaceAnimation());
        if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    }
    // The mode goes unchanged to imageBuffer.Create. A pending scene restart uses the value
    // RebuildSceneFromTable uses; otherwise it is the one RebuildScene uses.
    hr = BuildSceneObjects(adv, adv->sceneRestartPending ? 2 : 6);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    if (adv->sceneEffectId != 0) {
        hr = RebuildSceneEffect(adv);
        // S_FALSE has to be tested by itself, because FAILED is false for it and the missing
        // effect would pass as restored. Clearing the id keeps later code from taking the effect
        // as present.
        if (hr == S_FALSE) {
            // A kind that nothing can make: the scene goes on without it.
            Report(SOURCE_POS, REPORT_WARNING, "scene effect not restored : id=%u",
                   adv->sceneEffectId);
            adv->sceneEffectId = 0;
        } else if (FAILED(hr)) {
            Report(SOURCE_POS, REPORT_ERROR, kTextErrorParam, adv->sceneEffectId,
                   static_cast<int>(adv->sceneEffectId));
            return FailTaskStep(out, SOURCE_POS, hr);
        }
    }
    // The saved sprites come back under the interpreter, as the sprite commands make them.
    if (adv->sequenceState < 0 &&
        FAILED(hr = RestoreSprites7734(&adv->sequenceTask, adv->scenarioTask,
                                       AdventureSpriteVoice()))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextErrorParam, adv->sequenceState, adv->sequenceState);
        return FailTaskStep(out, SOURCE_POS, hr);
    }
    hr = RecreateMovieTextures(adv->movieTextureTasks, task);
    if (SUCCEEDED(hr)) hr = RecreateEffects(adv);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(&StartupWaitStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Polls once per run and returns without changing the step while a movie texture, the sprites or
// the 3D object are still loading. All must be ready before the fade reveals the scene.
TaskResult* StartupWaitStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    CTWork_Adventure* adv = WorkOf(task, &hr);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    if (MovieTexturesPending(adv->movieTextureTasks, 2)) return SetTaskResult(out, TASK_DONE);
    if (adv->sequenceTask != nullptr && IsSprite7734RestorePending(adv->sequenceTask))
        return SetTaskResult(out, TASK_DONE);
    // S_OK is the answer for still loading; any other result, failures included, ends the wait.
    if (adv->wedObjectTask != nullptr && IsAdvWedObjectLoading(adv->wedObjectTask) == S_OK)
        return SetTaskResult(out, TASK_DONE);
    // The saved visibility is applied once loading is over, not when the object is created.
    if (adv->wedObjectTask != nullptr)
        SetAdvWedObjectVisible(adv->wedObjectTask, adv->wedObject.visible != 0);
    RestoreMovieMosaic(adv->movieMosaicTask, adv->movieTextureTasks, 2);
    RestartMovieTextures(adv->movieTextureTasks, 2);
    task->SetStep(&StartupPassStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* StartupFadeStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    CTWork_Adventure* adv = WorkOf(task, &hr);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    g_SndManager.ResumeAll();
    // The slot is empty unless the start came with a save, so a new game has no fade to let go.
    if (FadeSlot(adv) != nullptr) SetFadePaused(FadeSlot(adv), false);
    task->SetStep(&StartupEndStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* StartupEndStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    CTWork_Adventure* adv = WorkOf(task, &hr);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    // The scenario stays suspended and the tray locked until the fade is over.
    if (IsFadeRunning(FadeSlot(adv))) return SetTaskResult(out, TASK_DONE);
    EndTaskSlot(FadeSlot(adv));
    if (adv->scenarioTask != nullptr) adv->scenarioTask->ResumeMove();
    LockTray(adv, false);
    if (adv->trayTask != nullptr) {
        EnableSystemTray(adv->trayTask, true);
        ShowTask(adv->trayTask);
    }
    // Runs while loading and busy are still set; clearing them first would change the state that
    // AutoSave is called in.
    AutoSave(0);
    adv->loading = 0;
    adv->busy = 0;
    EnableUiRoot(true);
    task->SetStep(&AdventurePlayStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* AdventurePlayStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    CTWork_Adventure* adv = WorkOf(task, &hr);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    // Released video resources come back on the first play frame on which nothing holds the
    // release.
    if (adv->videoReleased && !adv->videoReleaseHeld) RestoreVideoResources(adv, false);
    if (!adv->gameEnded || adv->sceneRestartPending)
        UpdateWaitIcon(adv, GetTrayModeToggle(0) != 0, GetTrayModeToggle(1) != 0, SkipKeyHeld());
    return SetTaskResult(out, TASK_DONE);
}

// ---- the scene ----

HRESULT BuildSceneObjects(CTWork_Adventure* adv, DWORD mode) {
    // The order matters: the image buffer is created and handed to the manager, the staged state
    // is copied in, and the objects are restored from it last. Staging has to be filled, or
    // deliberately cleared, before the call.
    HRESULT hr = adv->imageBuffer.Create(&g_Graphics, kSceneCellSize, kSceneCellsPerSide, mode);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    g_ObjectManager.SetImageBuffer(&adv->imageBuffer);
    hr = g_ObjectManager.CopyState(&adv->objectStaging);
    if (SUCCEEDED(hr)) hr = g_ObjectManager.RestoreAllObjects();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

namespace {

// The tray's buttons: bit 0 enables saving, bit 1 loading; a replay offers neither.
DWORD TrayButtonMask(const CTWork_Adventure* adv) {
    return adv->replayMode ? 0u : 3u;
}

}  // namespace

HRESULT CreateAdventureTray(CTWork_Adventure* adv) {
    const STrayDesc desc{ADVENTURE_TRAY_MOVE_PRIORITY, ADVENTURE_TRAY_DRAW_PRIORITY, &g_UiControl,
                         1000, TrayButtonMask(adv)};
    HRESULT hr = OpenSystemTray(&adv->trayTask, adv->task, &desc);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // The tray begins locked, so it takes no presses while the rest of the scene is being built.
    // The start-up end, the sub-part resume and ShowUnlockedTray unlock it.
    LockTray(adv, true);
    SetTaskVisible(adv->trayTask, adv->trayShown != 0);
    return S_OK;
}

// Takes down what is on screen but leaves the scenario task and objectStaging alone, which is what
// allows RebuildScene to bring the objects back. The slots ended here are emptied, so the null
// tests elsewhere stay true.
void ReleaseScene(CTWork_Adventure* adv) {
    ClearWedAnimation(adv);
    EndTaskSlot(adv->sceneEffectTask);
    EndTaskSlot(adv->movieTextureTasks[1]);
    EndTaskSlot(adv->movieTextureTasks[0]);
    EndTaskSlot(adv->movieMosaicTask);
    EndTaskSlot(adv->waitIconTask);
    adv->waitIconWindow = -1;
    adv->waitIconKind = ICON_HIDDEN;
    EndTaskSlot(adv->trayTask);
    EndTaskSlot(adv->popupMenuTask);
    for (CTaskInfo*& window : adv->windowTasks) EndTaskSlot(window);
    g_ObjectManager.DestroyAllObjects();
    g_ObjectManager.DestroyAllPresets();
    // Detaches the buffer only if the manager still points at this one, and before the buffer is
    // released, so the manager keeps no pointer to freed images.
    if (g_ObjectManager.GetImageBuffer() == &adv->imageBuffer)
        g_ObjectManager.SetImageBuffer(nullptr);
    if (adv->menuItemTexture != nullptr) adv->menuItemTexture->Release();
    adv->imageBuffer.Release();
}

// Stops at the first failure and leaves what was already made in its slots. The objects come from
// objectStaging, so they look as they did at the last copy into it.
HRESULT RebuildScene(CTWork_Adventure* adv) {
    HRESULT hr = CreateAdventureTray(adv);
    if (SUCCEEDED(hr)) hr = BuildShortcutMenu(adv);
    if (SUCCEEDED(hr)) hr = CreateAdventureWaitIcon(adv);
    if (SUCCEEDED(hr)) hr = CreateAdventureWindows(adv);
    if (SUCCEEDED(hr)) hr = BuildSceneObjects(adv, 6);
    return hr;
}

HRESULT RebuildSceneAndShowTray(CTWork_Adventure* adv) {
    const HRESULT hr = RebuildScene(adv);
    if (FAILED(hr)) return hr;
    // Recorded as well as shown, so that a later rebuild, which reads trayShown, keeps the tray
    // visible.
    adv->trayShown = 1;
    return ShowUnlockedTray(adv);
}

HRESULT RebuildSceneFromTable(CTWork_Adventure* adv) {
    HRESULT hr = CreateAdventureTray(adv);
    if (SUCCEEDED(hr)) hr = BuildShortcutMenu(adv);
    if (SUCCEEDED(hr)) hr = CreateAdventureWaitIcon(adv);
    if (SUCCEEDED(hr)) hr = CreateAdventureWindows(adv);
    if (FAILED(hr)) return hr;
    // Live objects, presets and staged state are all dropped first, so BuildSceneObjects copies an
    // empty state and no earlier object returns.
    g_ObjectManager.DestroyAllObjects();
    g_ObjectManager.DestroyAllPresets();
    adv->objectStaging.ClearSavedState();
    hr = BuildSceneObjects(adv, 2);
    if (FAILED(hr)) return hr;
    return ShowUnlockedTray(adv);
}

// Unlike ReleaseScene alone, this also forgets the staged objects, so the old picture cannot be
// rebuilt afterwards.
void ClearSceneState(CTWork_Adventure* adv) {
    ReleaseScene(adv);
    adv->objectStaging.ClearSavedState();
}

// ---- excursions ----

void RequestSubPartBoot(CTWork_Adventure* adv) {
    // bootObject must already be set by the caller: SubPartFadeStep takes it from the work when
    // the fade ends and fails without it. A fade that cannot be created is reported, and the step
    // change goes ahead.
    adv->busy = 1;
    if (FAILED(StartFade(adv, kSubPartFadeMs, false))) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    adv->task->SetStep(&SubPartFadeStep, nullptr);
}

void RequestReturnToTitle(CTWork_Adventure* adv) {
    adv->busy = 1;
    // The event is sent before the scenario is suspended, and its name depends on whether a replay
    // is being left.
    NotifyScenarioEvent(adv->replayMode ? "ToSceneSelect" : "ToTitle", 0);
    if (adv->scenarioTask != nullptr) adv->scenarioTask->SuspendMove();
    LockTray(adv, true);
    EnableUiRoot(false);
    // With interface animation off or the skip key held, the length is 0 instead of 300 ms.
    const DWORD ms =
        (!GetGameSystemInf()->IsInterfaceAnimation() || SkipKeyHeld()) ? 0 : kLeaveFadeMs;
    if (FAILED(StartFade(adv, ms, false))) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    adv->task->SetStep(&LeaveFadeStep, nullptr);
}

// ---- messages ----

TaskMsgResult AdventureMessageProc(CTaskInfo* task, UINT message, TaskMsgParam param) {
    // Settings changes refresh the window texts. For a request, the result counts only if
    // RouteAdventureRequest says it handled it; everything else answers 0.
    HRESULT hr;
    CTWork_Adventure* adv = WorkOf(task, &hr);
    if (adv == nullptr) return 0;
    if (message == TASKMSG_SETTINGS) {
        RefreshWindowTexts(adv);
        return 0;
    }
    TaskMsgResult result = 0;
    if (message == TASKMSG_REQUEST && RouteAdventureRequest(adv, param, &result)) return result;
    return 0;
}

DWORD AdventureScenarioEvent(ITaskWork* context) {
    // Checks that the context is an adventure work and reports it if not; the answer is 0 in both
    // cases.
    CTWork_Adventure* adv = nullptr;
    if (FAILED(CastAdventureWork(context, &adv))) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return 0;
}

}  // namespace AdvPart
