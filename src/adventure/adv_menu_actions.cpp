/*
 * Runs the in-game menu actions as chains of task steps on the adventure's own task, while the
 * scenario and the tray are suspended. An action begins either from a tray button seen by
 * HandleWaitInput or from the popup menu, whose closing message RouteAdventureRequest turns into
 * the step DispatchShortcutMenuItem. Both ways first store the interrupted command step in the
 * adventure's work, and ResumePlayAfterMenu later hands it back to the interpreter. Between steps
 * the state lives in that work: menuResult carries in turn the menu id, the answer to a question
 * and the slot to load, so each stage must read it before the next one overwrites it.
 */
#include "adventure/adv_menu_actions.h"

#include <string>

#include "adventure/adv_menu.h"
#include "adventure/adventure_services.h"
#include "adventure/adventure_task.h"
#include "core/frame_timer.h"
#include "core/input.h"
#include "core/report.h"
#include "core/system_info.h"
#include "core/task_controller.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "data/game_system_inf.h"
#include "data/scenario_task.h"
#include "data/script_input.h"
#include "dialogs/choice_list.h"
#include "dialogs/popup_menu.h"
#include "dialogs/query_dialog.h"
#include "dialogs/system_tray.h"
#include "effects/fade.h"
#include "graphics/graphics.h"
#include "graphics/png_texture.h"
#include "graphics/vfs.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/user/message.h"
#include "platform/user/msgbox.h"
#include "save/auto_save.h"
#include "save/back_log.h"
#include "save/back_log_screen.h"
#include "save/config_mode.h"
#include "save/save_load_screen.h"
#include "save/slot_operations.h"
#include "sound/sound_manager.h"
#include "sound/system_se.h"
#include "ui/rc_info_form.h"  // (the back-log screen header needs it first)
#include "ui/ui_control.h"

namespace AdvPart {

namespace {

const char* const kMenuAfterNotBuilt = KQ_CP932("fnMenuAfter2 を使用する項目はまだ実装してません");
const char* const kMenuYes = KQ_CP932("はい");
const char* const kMenuCancel = KQ_CP932("キャンセル");

constexpr DWORD kMenuDrawPriority = 0xF700273B;
constexpr DWORD kMenuContainerId = 0x3100;  // the shortcut menu's rows under the UI root
constexpr DWORD kMenuDialogDrawPriority = 0xF7002740;
constexpr DWORD kMenuFadeDrawPriority = 0xF7002000;
constexpr DWORD kMenuLoadFadeMs = 300;
constexpr DWORD kMenuRewindQueryKind = 5;
constexpr DWORD kMenuTitleQueryKind = 7;
constexpr DWORD kMenuSceneSelectQueryKind = 11;

// Gives null when the task's work is not an adventure; the steps then end through FailTaskStep
// instead of touching it.
CTWork_Adventure* MenuAdventure(CTaskInfo* task) {
    CTWork_Adventure* adv = nullptr;
    if (FAILED(CastTaskWork(task, &adv))) return nullptr;
    return adv;
}

// Counterpart of the last lines of ResumePlayAfterMenu. Either task may be absent, so both are
// tested.
void SuspendPlayForMenu(CTWork_Adventure* adv) {
    if (adv->scenarioTask != nullptr) adv->scenarioTask->SuspendMove();
    if (adv->trayTask != nullptr) EnableSystemTray(adv->trayTask, false);
}

// The common tail of every action: the interpreter goes back to the interrupted command step,
// the adventure to its play step, and the interpreter and the tray run again.
void ResumePlayAfterMenu(CTWork_Adventure* adv) {
    // The saved step has to be handed over before it is cleared below. ResumeReturnStepHandler
    // becomes the interpreter's command step, with the interrupted step as its argument.
    if (adv->scenarioTask != nullptr)
        SetScenarioCommandStep(adv->scenarioTask, ResumeReturnStepHandler, adv->savedCommandStep);
    adv->task->SetStep(&AdventurePlayStep, nullptr);
    adv->savedCommandStep = nullptr;
    adv->savedCommandValue = 0;
    if (adv->scenarioTask != nullptr) adv->scenarioTask->ResumeMove();
    if (adv->trayTask != nullptr) EnableSystemTray(adv->trayTask, true);
}

void MenuFrameReset() {
    g_FrameTimer.ResetDelta();
}

// The last step of an action: the play goes on from the next frame.
TaskResult* MenuResume(TaskResult* out, CTaskInfo* task) {
    CTWork_Adventure* adv = MenuAdventure(task);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    ResumePlayAfterMenu(adv);
    return SetTaskResult(out, TASK_DONE);
}

// The last step of an action whose play step runs again in the same frame (after save and the
// back log).
TaskResult* MenuResumeAndPlay(TaskResult* out, CTaskInfo* task) {
    CTWork_Adventure* adv = MenuAdventure(task);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    ResumePlayAfterMenu(adv);
    return SetTaskResult(out, TASK_AGAIN);
}

// ---- the screens the actions open ----

// The save screen over the next frame's picture (captured here, so the screen itself captures
// nothing), or the load screen handing its slot back in menuResult.
HRESULT OpenSlotScreen(CTWork_Adventure* adv, bool save) {
    // The picture has to be taken before the save screen exists; if that fails, no screen is
    // opened.
    if (save) {
        const HRESULT hr = PrepareSaveThumbnail();
        if (FAILED(hr)) return hr;
        return OpenSaveScreen(nullptr, adv->byKeyboard, 0);
    }
    // The load screen writes a LONG through this pointer into a field of another type, so the
    // sizes must agree. The target lies in the work, not on the stack, because the answer is read
    // only in a later step, LoadEnd.
    static_assert(sizeof(adv->menuResult) == sizeof(LONG));
    return OpenLoadScreen(nullptr, reinterpret_cast<LONG*>(&adv->menuResult), adv->byKeyboard);
}

// The tail of every step that opens a screen: the adventure gives up its video resources while the
// screen shows, and the action goes on at next.
TaskResult* MenuScreenOpened(TaskResult* out, CTaskInfo* task, CTWork_Adventure* adv,
                             HRESULT opened, TaskStepFn next) {
    // The caller has already tried to open the screen and passes the outcome in opened. A failed
    // opening stops here, before the video resources are released, so the adventure keeps them.
    if (FAILED(opened)) return FailTaskStep(out, SOURCE_POS, opened);
    const HRESULT hr = ReleaseVideoResources(adv, false);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(next, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// The step after a screen closed: the adventure takes its video resources back and goes on at next.
TaskResult* MenuScreenClosed(TaskResult* out, CTaskInfo* task, TaskStepFn next) {
    // Counterpart of MenuScreenOpened. The resources are restored before next becomes the current
    // step, so the closing steps and the resumed play run with them in place.
    CTWork_Adventure* adv = MenuAdventure(task);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    MenuFrameReset();
    const HRESULT hr = RestoreVideoResources(adv, false);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(next, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// ---- save ----

TaskResult* SaveClose(TaskResult* out, CTaskInfo* task) {
    // The first argument is 1 when the action begins and 0 when it ends; the second is 1 for save
    // and 0 for load. This call must match the one in SaveBegin.
    BroadcastSaveLoadMessage(0, 1);
    task->SetStep(MenuResumeAndPlay, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* SaveBack(TaskResult* out, CTaskInfo* task) {
    return MenuScreenClosed(out, task, SaveClose);
}

TaskResult* SaveOpen(TaskResult* out, CTaskInfo* task) {
    CTWork_Adventure* adv = MenuAdventure(task);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    return MenuScreenOpened(out, task, adv, OpenSlotScreen(adv, true), SaveBack);
}

// Head of the save chain: SaveBegin, SaveOpen, SaveBack, SaveClose, MenuResumeAndPlay. Each step
// names its successor and returns TASK_DONE, so the broadcast goes out one step before the screen
// opens.
TaskResult* SaveBegin(TaskResult* out, CTaskInfo* task) {
    MenuFrameReset();
    BroadcastSaveLoadMessage(1, 1);
    task->SetStep(SaveOpen, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// ---- load (and the end of a rewind) ----

TaskResult* LoadLeave(TaskResult* out, CTaskInfo* task) {
    // Last step of a load or rewind that has a slot. It repeats until the fade is over or the
    // player presses an advance input, then passes the slot to the parent task.
    CTWork_Adventure* adv = MenuAdventure(task);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    // A reference to the slot itself, so setting it to null below clears the entry in the work and
    // leaves no pointer to the ended fade.
    CTaskInfo*& fade = adv->commandTasks[SLOT_FADE];
    if (IsFadeRunning(fade) && !IsAdvanceInput()) return SetTaskResult(out, TASK_DONE);
    EndTask(fade);
    fade = nullptr;
    AbortSceneTasks(adv);
    // The record is a local and the parent gets its address, so it is valid only during this call.
    // The third field carries the slot chosen on the load screen or taken from the auto save.
    TaskRequestRecord request{task, 0, adv->menuResult};
    task->SendMessageToParent(TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&request));
    SuspendPlayForMenu(adv);
    // The play is not resumed on this path: the adventure idles from here on, and what follows is
    // up to the parent that received the request.
    task->SetStep(IdleStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// After the closing broadcast: nothing loaded resumes the play, a chosen slot fades out first.
TaskResult* LoadEnd(TaskResult* out, CTaskInfo* task) {
    CTWork_Adventure* adv = MenuAdventure(task);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    // Only the load screen can bring this value; a rewind arrives with a slot that RewindAnswer
    // found to be non-zero and verified.
    if (adv->menuResult == MENU_NOTHING_LOADED) {
        ResumePlayAfterMenu(adv);
        // Undoes the disabling in LoadBegin; without it the choice on screen would no longer take
        // input after a cancelled load.
        if (adv->commandTasks[SLOT_CHOICE] != nullptr)
            EnableChoiceList(adv->commandTasks[SLOT_CHOICE], true);
        return SetTaskResult(out, TASK_DONE);
    }
    // With interface animation switched off, or the skip key held, the fade lasts 0 ms instead of
    // 300.
    const bool quick = !GetGameSystemInf()->IsInterfaceAnimation() || IsInputHeld(INPUT_SKIP_KEY);
    // A fade left by a script command may still occupy the slot. It is ended and the slot cleared
    // first, so that a failed creation leaves no pointer to an ended task.
    EndTask(adv->commandTasks[SLOT_FADE]);
    adv->commandTasks[SLOT_FADE] = nullptr;
    const HRESULT hr =
        CreateFadeTask(&adv->commandTasks[SLOT_FADE], task, quick ? 0 : kMenuLoadFadeMs, 0x000000,
                       false, 0, 0, kMenuFadeDrawPriority);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(LoadLeave, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* LoadClose(TaskResult* out, CTaskInfo* task) {
    BroadcastSaveLoadMessage(0, 0);
    task->SetStep(LoadEnd, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Two ways lead here: the load screen opened by LoadOpen, and an accepted rewind, which shows no
// screen and joins the load chain at this step.
TaskResult* LoadBack(TaskResult* out, CTaskInfo* task) {
    return MenuScreenClosed(out, task, LoadClose);
}

TaskResult* LoadOpen(TaskResult* out, CTaskInfo* task) {
    CTWork_Adventure* adv = MenuAdventure(task);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    return MenuScreenOpened(out, task, adv, OpenSlotScreen(adv, false), LoadBack);
}

// Head of the load chain: LoadBegin, LoadOpen, LoadBack, LoadClose, LoadEnd, and then LoadLeave if
// a slot was chosen.
TaskResult* LoadBegin(TaskResult* out, CTaskInfo* task) {
    CTWork_Adventure* adv = MenuAdventure(task);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    MenuFrameReset();
    BroadcastSaveLoadMessage(1, 0);
    // A choice list that is waiting for an answer must not react while the load screen is up;
    // LoadEnd enables it again if nothing is loaded.
    if (adv->commandTasks[SLOT_CHOICE] != nullptr)
        EnableChoiceList(adv->commandTasks[SLOT_CHOICE], false);
    task->SetStep(LoadOpen, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// ---- questions: rewind and title ----

// Opens a yes/no question into queryDialogTask with menuResult as the answer; a question the
// settings switch off counts as yes.
HRESULT AskMenuQuestion(CTWork_Adventure* adv, const char* text, DWORD style, DWORD kind) {
    // Starts as a refusal: only a 1 counts as yes in MenuQuestionAccepted, so a dialog that closes
    // without writing an answer resumes the play.
    adv->menuResult = 0;
    // The dialog keeps both pointers until it closes: they point into the work.
    const HRESULT hr =
        OpenQueryDialogEs(&adv->queryDialogTask, adv->task, 0, kMenuDialogDrawPriority,
                          reinterpret_cast<int*>(&adv->menuResult), &adv->byKeyboard, text,
                          kMenuYes, kMenuCancel, style, kind);
    if (FAILED(hr)) return hr;
    // The result 1 is a success code meaning that no question was shown. The answer is set here,
    // and the following step finds no open dialog and carries on as after a yes.
    if (hr == 1) adv->menuResult = 1;
    // Sent for a skipped question too, so the state is the same in both cases when the answer step
    // runs.
    BroadcastModalMessage(1);
    return S_OK;
}

// The answer steps call this on each run and return TASK_DONE while it holds, which makes them
// wait without blocking the frame.
bool MenuQuestionOpen(CTWork_Adventure* adv) {
    return adv->queryDialogTask != nullptr && adv->queryDialogTask->IsAlive();
}

// After the question closed: a refusal ends the modal state and resumes the play.
bool MenuQuestionAccepted(CTWork_Adventure* adv) {
    // The dialog task is no longer alive at this point, so the pointer is dropped before anything
    // else can use it.
    adv->queryDialogTask = nullptr;
    if (adv->menuResult == 1) return true;
    BroadcastModalMessage(0);
    ResumePlayAfterMenu(adv);
    return false;
}

TaskResult* RewindAnswer(TaskResult* out, CTaskInfo* task) {
    CTWork_Adventure* adv = MenuAdventure(task);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    if (MenuQuestionOpen(adv)) return SetTaskResult(out, TASK_DONE);
    // A refusal has already set the play step in MenuQuestionAccepted, so this step only returns;
    // setting another step here would override the resume.
    if (!MenuQuestionAccepted(adv)) return SetTaskResult(out, TASK_DONE);
    AutoSaveEntry entry{};
    // The entry is looked up again by its index, since only rewindIndex was kept while the
    // question was open.
    HRESULT hr = GetAutoSaveEntry(adv->rewindIndex, &entry);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    // Slot 0 marks an entry without a saved game. Both this test and VerifySlot come before the
    // scene is given up, so a bad slot ends the step with an error rather than a request to load.
    if (entry.slot == 0) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    hr = VerifySlot(entry.slot);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    // Puts the slot where the load screen would have put it, so that LoadEnd and LoadLeave need
    // not know which of the two it came from.
    adv->menuResult = entry.slot;
    task->SetStep(LoadBack, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* RewindAsk(TaskResult* out, CTaskInfo* task) {
    CTWork_Adventure* adv = MenuAdventure(task);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    AutoSaveEntry entry{};
    HRESULT hr = GetAutoSaveEntry(adv->rewindIndex, &entry);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    // The count goes through RewindCount as it does for the menu image, so label and question
    // agree: a choice with number 2 asks about two back, a start position names no number.
    const std::string text =
        RewindConfirmText(entry.situation, RewindCount(entry.situation, entry.number));
    // The auto-select setting adds 0x10 to the style here, whereas TitleAsk adds 0x20.
    const DWORD style = GetGameSystemInf()->IsAutoSelectDefault() ? 0x111 : 0x101;
    hr = AskMenuQuestion(adv, text.c_str(), style, kMenuRewindQueryKind);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(RewindAnswer, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TitleAnswer(TaskResult* out, CTaskInfo* task) {
    CTWork_Adventure* adv = MenuAdventure(task);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    if (MenuQuestionOpen(adv)) return SetTaskResult(out, TASK_DONE);
    if (!MenuQuestionAccepted(adv)) return SetTaskResult(out, TASK_DONE);
    RequestReturnToTitle(adv);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TitleAsk(TaskResult* out, CTaskInfo* task) {
    CTWork_Adventure* adv = MenuAdventure(task);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    // The replay flag decides both the wording and the query kind, 11 for the scene selection and
    // 7 for the title, so the two must be chosen together.
    const bool replay = adv->replayMode != 0;
    const DWORD style = GetGameSystemInf()->IsAutoSelectDefault() ? 0x121 : 0x101;
    const HRESULT hr = AskMenuQuestion(adv, TitleConfirmText(replay), style,
                                       replay ? kMenuSceneSelectQueryKind : kMenuTitleQueryKind);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(TitleAnswer, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// ---- configuration and back log: a modal screen as the pending root ----

TaskResult* MenuModalClose(TaskResult* out, CTaskInfo* task, TaskStepFn resume) {
    // Ends the modal state begun in MenuModalBegin. The resume step differs by screen: the
    // configuration waits for the next frame, the back log lets the play step run again in the
    // same one.
    BroadcastModalMessage(0);
    task->SetStep(resume, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ConfigClose(TaskResult* out, CTaskInfo* task) {
    return MenuModalClose(out, task, MenuResume);
}

TaskResult* BacklogClose(TaskResult* out, CTaskInfo* task) {
    return MenuModalClose(out, task, MenuResumeAndPlay);
}

TaskResult* ConfigBack(TaskResult* out, CTaskInfo* task) {
    return MenuScreenClosed(out, task, ConfigClose);
}

TaskResult* BacklogBack(TaskResult* out, CTaskInfo* task) {
    return MenuScreenClosed(out, task, BacklogClose);
}

TaskResult* ConfigOpen(TaskResult* out, CTaskInfo* task) {
    CTWork_Adventure* adv = MenuAdventure(task);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    MenuFrameReset();
    // (the screen would write its last mouse flag back when it closes, long after this step)
    return MenuScreenOpened(out, task, adv, OpenConfigMode(nullptr), ConfigBack);
}

TaskResult* BacklogOpen(TaskResult* out, CTaskInfo* task) {
    CTWork_Adventure* adv = MenuAdventure(task);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    MenuFrameReset();
    return MenuScreenOpened(out, task, adv, OpenBackLog(nullptr, adv->byKeyboard), BacklogBack);
}

// Shared head of the configuration and back-log chains, which go begin, open, back, close, resume.
// The modal broadcast precedes the step that opens the screen.
TaskResult* MenuModalBegin(TaskResult* out, CTaskInfo* task, TaskStepFn open) {
    MenuFrameReset();
    BroadcastModalMessage(1);
    task->SetStep(open, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ConfigBegin(TaskResult* out, CTaskInfo* task) {
    return MenuModalBegin(out, task, ConfigOpen);
}

TaskResult* BacklogBegin(TaskResult* out, CTaskInfo* task) {
    return MenuModalBegin(out, task, BacklogOpen);
}

// ---- hiding the interface ----

TaskResult* HideWait(TaskResult* out, CTaskInfo* task) {
    CTWork_Adventure* adv = MenuAdventure(task);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    // The interface stays hidden until one of the HIDE_END_INPUT inputs is pushed; until then the
    // step merely repeats.
    if (!IsInputPushed(HIDE_END_INPUT)) return SetTaskResult(out, TASK_DONE);
    const HRESULT hr = HideInterface(adv, true);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(MenuResume, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// HideInterface gets false here to hide and true in HideWait to bring the interface back; the play
// stays suspended in between.
TaskResult* HideBegin(TaskResult* out, CTaskInfo* task) {
    CTWork_Adventure* adv = MenuAdventure(task);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    const HRESULT hr = HideInterface(adv, false);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(HideWait, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Keeps the interrupted command, makes the action's first step current and stops the play.
void StartMenuAction(CTWork_Adventure* adv, TaskStepFn first, ScriptCommandHandler returnStep,
                     DWORD returnValue) {
    // ResumePlayAfterMenu reads these fields when the action ends, so they must be set before the
    // first step runs. An action started from the popup menu skips this function, because
    // OpenShortcutMenu has already saved the command and suspended the play.
    adv->savedCommandStep = returnStep;
    adv->savedCommandValue = returnValue;
    adv->task->SetStep(first, nullptr);
    SuspendPlayForMenu(adv);
    ReleaseModesOnClick();
}

// The system sound of a tray press.
void MenuTrayClickSound() {
    RequestSystemSe(1);
}

// The left button went down over the tray this frame.
bool PressOnTray(const CTWork_Adventure* adv) {
    CTWork_SystemTray* tray = nullptr;
    // The cast has to succeed before tray is used; the input test comes first, so a frame without
    // a press ends at once.
    if (!IsInputPushed(0x1) || FAILED(CastTaskWork(adv->trayTask, &tray))) return false;
    const DuVUR::CItem* area = tray->GetContainer();
    return area != nullptr &&
           HitTestScreenRect(&g_ScreenMapping, g_Input.GetMouseX(), g_Input.GetMouseY(),
                             area->GetX(), area->GetY(), area->GetWidth(), area->GetHeight());
}

// From TRAY_SAVE on the ids come in pairs, the mouse id first and the keyboard id after it:
// TRAY_SAVE has offset 0 and gives false, TRAY_SAVE + 1 has offset 1 and gives true. The range
// test runs first because the subtraction is unsigned.
bool IsKeyboardTrayId(DWORD id) {
    return id >= TRAY_SAVE && id <= TRAY_CONFIG + 1 && (id - TRAY_SAVE) % 2 == 1;
}

}  // namespace

HRESULT BuildShortcutMenu(CTWork_Adventure* adv) {
    if (adv == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // May be called again for an adventure that already has a menu: the old texture is released
    // before the image it was attached to.
    if (adv->menuItemTexture != nullptr) g_Graphics.ReleaseTexture(adv->menuItemTexture);
    adv->menuItemTexture = nullptr;
    adv->menuItemImage.Release();
    CArchiveReader member;
    HRESULT hr = OpenArchiveMember(&member, "wnd.arc", "MenuItemAdv.png", nullptr);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    SIZE size{};
    hr = LoadPngToSTexture(&adv->menuItemImage, &size, member.GetHandle(), "MenuItemAdv.png",
                           D3DFMT_UNKNOWN, true, nullptr, nullptr);
    // Closed before the result is tested, so the archive member does not stay open when the
    // picture fails to load.
    member.Close();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = g_Graphics.CreateTexture(&adv->menuItemTexture, adv->menuItemImage.GetSize(), 1,
                                  D3DFMT_UNKNOWN, false, "MenuItemAdv");
    if (FAILED(hr)) {
        // The next call releases any pointer that is not null, so a failed creation must leave
        // null here.
        adv->menuItemTexture = nullptr;
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    hr = adv->menuItemTexture->AttachSTexture(&adv->menuItemImage);
    // The labels reach the video texture only by the upload; the pairing alone leaves it blank.
    if (SUCCEEDED(hr)) hr = adv->menuItemTexture->UpdateFromSTexture(true);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return FillShortcutMenu(&adv->shortcutMenu, adv->menuItemTexture, adv->replayMode != 0,
                            g_FullScreenOnly == 0);
}

HRESULT OpenShortcutMenu(CTWork_Adventure* adv, bool mouse, ScriptCommandHandler savedStep,
                         DWORD savedValue) {
    if (adv == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // Saved before anything can fail, though the play is suspended only once the popup is open.
    adv->savedCommandStep = savedStep;
    adv->savedCommandValue = savedValue;
    // Filled anew at each opening, because the auto saves and the sound switches may have changed
    // since BuildShortcutMenu. The texture made there is reused, so that function has to run
    // first.
    HRESULT hr = FillShortcutMenu(&adv->shortcutMenu, adv->menuItemTexture, adv->replayMode != 0,
                                  g_FullScreenOnly == 0);
    if (FAILED(hr)) return hr;
    GsMenu::SPopupMenuDesc desc{};
    POINT at{};
    GetPopupMenuPosition(&at);
    desc.x = at.x;
    desc.y = at.y;
    desc.control = &g_UiControl;
    desc.containerId = kMenuContainerId;
    desc.movePriority = 0;
    desc.drawPriority = kMenuDrawPriority;
    // Opened by keyboard, the menu starts with its first row focused; opened by mouse, it does
    // not.
    desc.focusFirstRow = mouse ? 0 : 1;
    desc.menu = &adv->shortcutMenu;
    hr = GsMenu::OpenPopupMenu(&adv->popupMenuTask, adv->task, &desc);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // Reached only when the popup exists. Suspending earlier would leave the play stopped after a
    // failure, with no menu whose closing could resume it.
    SuspendPlayForMenu(adv);
    return S_OK;
}

// Tells a waiting script command whether its input was taken. True means the command must stop
// here and return what result holds; false means nothing was taken, result is unwritten and the
// command may treat the input as its own. With a null argument it also returns true, with the
// error in result if there is one to write to.
bool HandleWaitInput(HRESULT* result, SAdvCommandContext* context, bool keyboard,
                     ScriptCommandHandler returnStep, DWORD returnValue) {
    if (result == nullptr || context == nullptr) {
        const HRESULT hr = ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
        if (result != nullptr) *result = hr;
        return true;
    }
    // Only 0 is supported as a return value; anything else shows a message box and fails, so the
    // actions started below save a value of 0.
    if (returnValue != 0) {
        MessageBoxA(nullptr, kMenuAfterNotBuilt, nullptr, MB_OK);
        *result = E_INVALIDARG;
        return true;
    }
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = CastAdventureWork(context->adventure, &adv);
    if (FAILED(hr)) {
        *result = ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return true;
    }
    DWORD id = 0;
    hr = GetTrayButton(adv, &id, false);
    if (FAILED(hr)) {
        *result = hr;
        return true;
    }
    const bool trayActive = adv->trayTask != nullptr && IsSystemTrayActive(adv->trayTask);
    if (trayActive && id >= TRAY_AUTO && id <= TRAY_CONFIG + 1) {
        *result = S_OK;
        // The conditional applies to the whole "or": byKeyboard is 1 if the caller says keyboard
        // or the id is the second of its pair. The screens and questions opened later read it from
        // the work.
        adv->byKeyboard = keyboard || IsKeyboardTrayId(id) ? 1 : 0;
        // In a replay the save and load buttons are still taken, with S_OK and true, but start
        // nothing, so the press does not advance the text either.
        const bool canSave = adv->replayMode == 0;
        switch (id) {
            case TRAY_HIDE:
                StartMenuAction(adv, HideBegin, returnStep, returnValue);
                break;
            case TRAY_CONFIG:
            case TRAY_CONFIG + 1:
                StartMenuAction(adv, ConfigBegin, returnStep, returnValue);
                break;
            case TRAY_BACKLOG:
            case TRAY_BACKLOG + 1:
                StartMenuAction(adv, BacklogBegin, returnStep, returnValue);
                break;
            case TRAY_SAVE:
            case TRAY_SAVE + 1:
                if (canSave) StartMenuAction(adv, SaveBegin, returnStep, returnValue);
                break;
            case TRAY_LOAD:
            case TRAY_LOAD + 1:
                if (canSave) StartMenuAction(adv, LoadBegin, returnStep, returnValue);
                break;
            // No step is set here, unlike in the other cases: the popup runs as its own task, and
            // the adventure changes step only when RouteAdventureRequest gets its closing message.
            case TRAY_MENU:
            case TRAY_MENU + 1:
                *result = OpenShortcutMenu(adv, !adv->byKeyboard, returnStep, returnValue);
                ReleaseModesOnClick();
                break;
            default:  // the toggles and 7, 8: taken as they are
                break;
        }
        return true;
    }
    // A press on the tray is the tray's, not the command's advance: its button acts when it is
    // let go. The tray is drawn inside the game's window here, so its press also reaches the
    // game's click input; without this step a press on save or load would first advance the
    // text and then open the screen on a later line. (A click elsewhere that only ended a mode
    // goes on as a click.)
    if (trayActive && id == 1 && PressOnTray(adv)) {
        *result = S_OK;
        return true;
    }
    // While toggle 0, the auto mode, is on, the command is held as long as the tray timer runs or
    // a voice plays. A fast-forward request lifts the hold.
    if (GetTrayModeToggle(0) != 0 &&
        ((adv->trayTask != nullptr && IsSystemTrayTimerRunning(adv->trayTask)) ||
         IsVoicePlaying()) &&
        !IsFastForwardRequested()) {
        *result = S_OK;
        return true;
    }
    return false;
}

// Handles messages from the adventure's child tasks. Each record begins with the sender's task
// pointer, and that pointer decides which structure the rest is read as. Returns true for a known
// sender even if the message had no effect, false for others.
bool RouteAdventureRequest(CTWork_Adventure* adv, TaskMsgParam request, TaskMsgResult* result) {
    if (adv == nullptr || request == 0 || result == nullptr) return false;
    CTaskInfo* sender = *reinterpret_cast<CTaskInfo* const*>(request);
    // An empty child slot in the work is null too, so a null sender would otherwise match one of
    // them and be read as the wrong structure.
    if (sender == nullptr) return false;
    *result = 0;
    if (sender == adv->trayTask) {
        auto* m = reinterpret_cast<STrayMessage*>(request);
        switch (m->code) {
            case TRAY_AUTO:
                // Auto and skip exclude each other. With skip on and auto off, a press here sets
                // toggle 0 to 1, starts the timer and sets toggle 1 to 0; a second press clears
                // toggle 0 and sets the timer to 0.
                if (GetTrayModeToggle(0) != 0) {
                    SetTrayModeToggle(0, 0);
                    SetSystemTrayTimer(adv->trayTask, 0);
                } else {
                    SetTrayModeToggle(0, 1);
                    StartAutoAdvanceTimer(adv);
                }
                SetTrayModeToggle(1, 0);
                MenuTrayClickSound();
                break;
            case TRAY_SKIP:
                // Flips skip and switches auto off. The timer is not touched, but HandleWaitInput
                // looks at it only while toggle 0 is on.
                SetTrayModeToggle(1, GetTrayModeToggle(1) != 0 ? 0 : 1);
                SetTrayModeToggle(0, 0);
                MenuTrayClickSound();
                break;
            // These buttons only sound here. Their actions start in HandleWaitInput, which asks
            // for the tray's button itself.
            case TRAY_HIDE:
            case 8:
            case 9:
            case 10:
            case 11:
            case 12:
            case 13:
            case 14:
            case TRAY_CONFIG:
            case TRAY_CONFIG + 1:
                MenuTrayClickSound();
                break;
            // Moves the keyboard focus from the tray to an edge item of the choice list by filling
            // in target; without a choice list target stays as it was. The branch for the choice
            // list below does the reverse.
            case TRAY_NAVIGATE:
                if (m->result != 0 && adv->commandTasks[SLOT_CHOICE] != nullptr)
                    m->target = GetChoiceListEdgeItem(adv->commandTasks[SLOT_CHOICE], true);
                break;
            default:
                break;
        }
        return true;
    }
    if (sender == adv->commandTasks[SLOT_CHOICE]) {
        auto* m = reinterpret_cast<SChoiceNavigation*>(request);
        if (m->code == 0 && m->keyBit != 0 && adv->trayTask != nullptr)
            m->target = GetSystemTrayEdgeItem(adv->trayTask, true);
        return true;
    }
    if (sender == adv->popupMenuTask) {
        const auto* m = reinterpret_cast<const GsMenu::SPopupMenuMessage*>(request);
        // The chosen id is kept and acted on in the adventure's own step, not inside the popup's
        // message. Other kinds of popup message are accepted without effect.
        if (m->kind == GsMenu::POPUP_MENU_CLOSED) {
            adv->menuResult = m->value;
            adv->task->SetStep(DispatchShortcutMenuItem, nullptr);
        }
        return true;
    }
    return false;
}

// Runs once after the popup has closed, with the play still suspended and the command already
// saved. Ids that open something pass on to the first step of their chain; the switches, and ids
// without a case, fall through to the end, where the play resumes.
TaskResult* DispatchShortcutMenuItem(TaskResult* out, CTaskInfo* task) {
    CTWork_Adventure* adv = MenuAdventure(task);
    if (adv == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    CGameSystemInf* settings = GetGameSystemInf();
    const DWORD id = adv->menuResult;
    switch (id) {
        case ADV_MENU_SAVE:
            task->SetStep(SaveBegin, nullptr);
            return SetTaskResult(out, TASK_DONE);
        case ADV_MENU_LOAD:
            task->SetStep(LoadBegin, nullptr);
            return SetTaskResult(out, TASK_DONE);
        case 3:
        case 4:
        case 5:
            // Turns the id into an auto-save index counted from the newest: 3 gives 0, 4 gives 1,
            // 5 gives 2.
            adv->rewindIndex = id - ADV_MENU_REWIND_FIRST;
            task->SetStep(RewindAsk, nullptr);
            return SetTaskResult(out, TASK_DONE);
        case ADV_MENU_CONFIG:
            task->SetStep(ConfigBegin, nullptr);
            return SetTaskResult(out, TASK_DONE);
        case ADV_MENU_TITLE:
            task->SetStep(TitleAsk, nullptr);
            return SetTaskResult(out, TASK_DONE);
        case ADV_MENU_HIDE:
            task->SetStep(HideBegin, nullptr);
            return SetTaskResult(out, TASK_DONE);
        case ADV_MENU_BACKLOG:
            task->SetStep(BacklogBegin, nullptr);
            // TASK_AGAIN lets BacklogBegin run in this same frame, where the other chains begin in
            // the next one.
            return SetTaskResult(out, TASK_AGAIN);
        case ADV_MENU_BGM:
            settings->SetBgmOn(!settings->IsBgmOn());
            break;
        case ADV_MENU_SE:
            settings->SetSeOn(!settings->IsSeOn());
            break;
        case ADV_MENU_VOICE:
            settings->SetVoiceOn(!settings->IsVoiceOn());
            break;
        case ADV_MENU_SYSTEM_SOUND:
            settings->SetSystemSoundOn(!settings->IsSystemSoundOn());
            break;
        case ADV_MENU_SCREEN_MODE:
            // Posted, not sent: the window handles the switch from its message queue, after this
            // step has returned.
            PostMessageA(GetReportMainWindow(), WM_APP_MODE_SWITCH, 0, 0);
            break;
        default:
            break;
    }
    // Comes after the setting has been flipped, so the replay meets the new value. Voice and
    // system sound do not ask for it.
    if (id == ADV_MENU_BGM || id == ADV_MENU_SE) g_SndManager.ReplayAll();
    ResumePlayAfterMenu(adv);
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace AdvPart
