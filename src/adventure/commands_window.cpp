/*
 * Opens, closes, places and skins the message window, and controls the system tray and the text
 * output settings. Simple commands hand a body to RunAdventureCommand. Opening and closing start a
 * motion and then poll it in TextWindowMotionWait, which passes on to NextCommandStep;
 * TextWindowShow starts a motion without waiting, and TextWindowAnimWait lets a script wait for it
 * separately. The shared state is the adventure work from GetAdventure and the text info pack of
 * the current window, which keeps its skin name and position.
 */
#include "adventure/commands_window.h"

#include <cstring>
#include <new>

#include "adventure/adventure_services.h"
#include "adventure/game_command_runner.h"
#include "core/input.h"
#include "core/report.h"
#include "core/system_info.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "data/handler_context.h"
#include "data/local_scene_param.h"
#include "data/param_ctrl.h"
#include "data/scenario_variable.h"
#include "data/script_input.h"
#include "dialogs/system_tray.h"
#include "platform/kernel/cp932_literal.h"
#include "text/adv_text_info_pack.h"
#include "text/adv_window.h"
#include "text/text_setup.h"

namespace AdvPart {

namespace {

constexpr int kWindowAutoModeToggle = 0;
constexpr int kWindowSkipModeToggle = 1;
constexpr DWORD kWindowTrayMask = 3;

// Tells the script's author that windows cannot be handled individually at present and that all of
// them are taken as the target.
const char* const kOneWindowWarning =
    KQ_CP932("現状では個別に操作することはできません。\n強制的に全てのウインドウを対象とします。");
const char* const kBadDestinationMessage = KQ_CP932("出力先指定が不正です。");
const char* const kBadModeMessage = KQ_CP932("モード指定が不正です。");
const char* const kNoWindowMessage = KQ_CP932("現在のウインドウがありません。");
const char* const kNoCurrentWindowMessage = KQ_CP932("現在のウインドウが設定されていません。");
// The one message here with a placeholder; WindowWarn must be given the skin name along with it.
const char* const kUnknownSkinMessage =
    KQ_CP932("スキン \"%s\" は未定義のスキンです。\nスキン設定を確認してください。");

// The value fills a single %s in the format. Messages without a placeholder leave it null.
void WindowWarn(const char* format, const char* value = nullptr) {
    LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x30, nullptr, format, value);
}

HRESULT WindowChecked(HRESULT hr) {
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

// Moves to the next command; continuing runs it in this frame.
HRESULT WindowNext(CTaskInfo* task, BYTE* continueNow, bool continuing) {
    const HRESULT hr = WindowChecked(ScenarioNextCommand(task, nullptr, 0));
    if (FAILED(hr)) return hr;
    // continueNow is touched only when continuing is set, so a caller that passes false may pass a
    // null pointer, as TextWindowAnimWaitStep does.
    if (continuing) *continueNow = 1;
    return S_OK;
}

// Only window 0 exists: any other number is warned about and taken as 0.
DWORD OnlyWindow(DWORD window) {
    if (window != 0) WindowWarn(kOneWindowWarning);
    return 0;
}

// Hands over the auto mode, the skip mode and the held skip key as they are now, so it has to be
// called again after a change that the icon should show.
HRESULT UpdateWindowWaitIcon(CTWork_Adventure* adv) {
    return UpdateWaitIcon(adv, GetTrayModeToggle(kWindowAutoModeToggle) != 0,
                          GetTrayModeToggle(kWindowSkipModeToggle) != 0,
                          g_Input.IsHold(INPUT_SKIP_KEY) != 0);
}

// The step that TextWindowMotionWait installs once the motion is over. It does no waiting of its
// own and lets the next command run in the same frame.
HRESULT NextCommandStep(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* continueNow) {
    return WindowNext(task, continueNow, true);
}

// Waits for the window's open or close motion; a skip finishes it.
HRESULT TextWindowMotionWait(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    LatchAdvanceInput();
    if (IsMessageWindowMotionRunning(adv)) {
        // Without a skip the step stays installed and the motion is tested again on the next call.
        if (!IsSkipRequested()) return S_OK;
        // Finishing the motion falls through to the code below, so a skip moves on in this same
        // call instead of costing another frame.
        FinishMessageWindowMotion(adv);
    }
    hr = WindowChecked(SetScenarioCommandStep(task, NextCommandStep, nullptr));
    if (FAILED(hr)) return hr;
    *continueNow = 1;
    return S_OK;
}

// Given by TextWindowOpen as the second handler beside the motion wait. It checks that the
// adventure is there and moves on without looking at the motion.
HRESULT WindowOpenReturn(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    return WindowNext(task, continueNow, true);
}

// Starts the closing motion, resets the wait icon and wait state, and names TextWindowMotionWait
// as the step that follows. Because the hiding comes first, a failure there leaves the icon and
// wait state unchanged.
HRESULT WindowCloseBody(CTaskInfo* task, CParamCtrl3* /*params*/, DWORD /*entryValue*/,
                        ScriptCommandHandler* step) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    LatchAdvanceInput();
    hr = WindowChecked(HideMessageWindow(adv, true));
    if (FAILED(hr)) return hr;
    SetWaitIconFlag(adv, false);
    SetWaitState(adv, 0);
    UpdateWindowWaitIcon(adv);
    *step = TextWindowMotionWait;
    return S_OK;
}

// Closes the window only if the system settings allow scripts to do so. Otherwise the step is set
// to null, which replaces the motion wait given by TextWindowCloseIf, as no motion was started.
HRESULT WindowCloseIfBody(CTaskInfo* task, CParamCtrl3* params, DWORD entryValue,
                          ScriptCommandHandler* step) {
    const CGameSystemInf* inf = GetGameSystemInf();
    if (inf == nullptr || !inf->IsScriptWindowClose()) {
        *step = nullptr;
        return S_OK;
    }
    return WindowChecked(WindowCloseBody(task, params, entryValue, step));
}

HRESULT TextWindowAnimWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    // The command work must be the one TextWindowAnimWait installed; another type or none is
    // reported as an error.
    auto* wait = dynamic_cast<CSelaWork_TextWndAnimWait*>(work->GetCommandWork());
    if (wait == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (IsMessageWindowMotionRunning(adv)) {
        // An unskippable wait ignores the skip request and lasts until the motion ends by itself.
        if (!wait->skippable || !IsSkipRequested()) return S_OK;
        FinishMessageWindowMotion(adv);
    }
    return WindowNext(task, nullptr, false);
}

// Takes the window, whether to show it and whether to animate. It does not wait for the motion.
// Hiding also clears the wait icon and wait state, as closing does, while showing leaves both
// alone.
HRESULT WindowShowBody(CTWork_Adventure* adv, const CParamCtrl3& args) {
    OnlyWindow(args.GetValue(0));
    const bool animate = args.GetValue(2) != 0;
    if (args.GetValue(1) != 0) return ShowMessageWindow(adv, animate);
    const HRESULT hr = HideMessageWindow(adv, animate);
    if (FAILED(hr)) return hr;
    SetWaitIconFlag(adv, false);
    SetWaitState(adv, 0);
    UpdateWindowWaitIcon(adv);
    return S_OK;
}

HRESULT WindowAnimFinishBody(CTWork_Adventure* adv, const CParamCtrl3& args) {
    OnlyWindow(args.GetValue(0));
    FinishMessageWindowMotion(adv);
    return S_OK;
}

// Showing or hiding the tray ends the skip and auto modes.
HRESULT TrayVisibleBody(CTWork_Adventure* adv, const CParamCtrl3& args) {
    SetTrayModeToggle(kWindowSkipModeToggle, 0);
    SetTrayModeToggle(kWindowAutoModeToggle, 0);
    if (args.GetValue(0) == 0)
        HideTray(adv);
    else
        RequestTrayShown(adv);
    return S_OK;
}

// Scripts count destinations from 1 and only 1 is accepted, which becomes window index 0. The
// index goes to the local scene parameters first and then to the adventure, so a failure in the
// first leaves the adventure's index alone.
HRESULT TextOutputBody(CTWork_Adventure* adv, const CParamCtrl3& args) {
    const DWORD destination = args.GetValue(0);
    if (destination != 1) {
        WindowWarn(kBadDestinationMessage);
        return E_FAIL;
    }
    const DWORD index = destination - 1;
    const HRESULT hr = GetLocalSceneParam()->SetCurrentWindow(index);
    if (FAILED(hr)) return hr;
    return ResetCurrentWindowIndex(adv, static_cast<INT>(index));
}

HRESULT TextModeBody(CTWork_Adventure* adv, const CParamCtrl3& args) {
    const DWORD mode = args.GetValue(0);
    // Only the low four bits are checked and they must be 0 to 2: 0x12 passes, 0x13 is refused.
    // The whole value, upper bits included, is passed on to the window.
    if ((mode & 15) >= 3) {
        WindowWarn(kBadModeMessage);
        return E_FAIL;
    }
    CTaskInfo* window = GetCurrentMessageWindowTask(adv);
    if (window == nullptr) {
        WindowWarn(kNoWindowMessage);
        // A missing window is warned about but does not fail the command, unlike a bad mode.
        return S_OK;
    }
    // The message window keeps the page mode of its pack; it takes no other.
    return SetAdvWindowMode(window, mode);
}

HRESULT ReservedWindowBody(CTaskInfo*, CParamCtrl3*, DWORD, ScriptCommandHandler*) {
    return S_OK;
}

// The pack of the current window; a missing one is warned about.
HRESULT CurrentWindowPack(CTWork_Adventure* adv, INT* index, CAdvTextInfoPack** pack) {
    *index = GetCurrentWindowIndex(adv);
    // An index of -1 means no current window and is warned about; a null pack gives E_FAIL with no
    // message from here.
    if (*index == -1) {
        WindowWarn(kNoCurrentWindowMessage);
        return E_FAIL;
    }
    *pack = GetAdvTextInfoPackOfWindow(static_cast<DWORD>(*index));
    return *pack != nullptr ? S_OK : E_FAIL;
}

// The skin name is looked up before the pack is touched, so an unknown name is never stored in it.
// A name equal to the stored one ends the command without a write.
HRESULT WindowSkinBody(CTWork_Adventure* adv, const CParamCtrl3& args) {
    const char* name = args.GetString(0);
    if (name == nullptr) return E_INVALIDARG;
    if (FindWindowSkin(name) == nullptr) {
        WindowWarn(kUnknownSkinMessage, name);
        return E_FAIL;
    }
    INT index = -1;
    CAdvTextInfoPack* pack = nullptr;
    const HRESULT hr = CurrentWindowPack(adv, &index, &pack);
    if (FAILED(hr)) return hr;
    // The pack names the window's skin; the window itself is not re-skinned here.
    if (std::strcmp(pack->GetSkinName(), name) == 0) return S_OK;
    return pack->SetSkinName(name);
}

HRESULT WindowPosBody(CTWork_Adventure* adv, const CParamCtrl3& args) {
    // The casts make coordinates signed, so 0xFFFFFFF0 from a script places the window at -16.
    const POINT position{static_cast<LONG>(args.GetValue(0)), static_cast<LONG>(args.GetValue(1))};
    INT index = -1;
    CAdvTextInfoPack* pack = nullptr;
    const HRESULT hr = CurrentWindowPack(adv, &index, &pack);
    if (FAILED(hr)) return hr;
    // The pack takes the position before the window task is looked at, so it is kept even when
    // there is no living window to move.
    pack->SetWindowPosition(position.x, position.y);
    CTaskInfo* window = GetMessageWindowTask(adv, index);
    if (window == nullptr || !IsTaskAlive(window)) return S_OK;
    // The null argument gives no second value; this command supplies a position only.
    return SetAdvWindowRect(window, &position, nullptr);
}

}  // namespace

// Clears the text packs and the window before showing it, so the clearing comes ahead of the
// opening motion. The command then stays in TextWindowMotionWait until the motion ends or is
// skipped.
HRESULT TextWindowOpen(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* continueNow) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    LatchAdvanceInput();
    ClearAdvTextInfoPack(0xFFFFFFFF);
    hr = ClearMessageWindow(adv, 0xFFFFFFFF);
    if (FAILED(hr)) return hr;
    hr = ShowMessageWindow(adv, true);
    if (FAILED(hr)) return hr;
    // The tray and the wait icon are optional here: a null task is passed over and the window
    // still opens.
    if (adv->trayTask != nullptr) SetSystemTrayButtons(adv->trayTask, kWindowTrayMask);
    if (adv->waitIconTask != nullptr) ShowTask(adv->waitIconTask);
    hr = WindowChecked(SetScenarioCommandStep(task, TextWindowMotionWait, WindowOpenReturn));
    if (FAILED(hr)) return hr;
    *continueNow = 1;
    return S_OK;
}

HRESULT TextWindowClose(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, WindowCloseBody, TextWindowMotionWait);
}

HRESULT TextWindowCloseIf(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, WindowCloseIfBody, TextWindowMotionWait);
}

HRESULT TextWindowShow(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunAdventureCommand(task, work, continueNow, WindowShowBody);
}

// Takes the window and whether the wait may be skipped, stores both in a command work and leaves
// the waiting to TextWindowAnimWaitStep.
HRESULT TextWindowAnimWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    auto* wait = new (std::nothrow) CSelaWork_TextWndAnimWait;
    if (wait == nullptr) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    // Handed to the scenario work before the arguments are read, so the failure returns below have
    // nothing to delete.
    work->SetCommandWork(wait);
    CParamCtrl3 args(work->GetParamAccess());
    hr = WindowChecked(args.Setup(2));
    if (FAILED(hr)) return hr;
    wait->window = OnlyWindow(args.GetValue(0));
    wait->skippable = args.GetValue(1) != 0;
    hr = WindowChecked(SetScenarioCommandStep(task, TextWindowAnimWaitStep, nullptr));
    if (FAILED(hr)) return hr;
    *continueNow = 1;
    return S_OK;
}

// Brings a running motion to its end at once; the next command is asked to start in the next frame
// rather than this one.
HRESULT TextWindowAnimFinish(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunAdventureCommand(task, work, continueNow, WindowAnimFinishBody,
                               NextCommandStart::NextFrame);
}

HRESULT SystemTrayVisible(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunAdventureCommand(task, work, continueNow, TrayVisibleBody,
                               NextCommandStart::NextFrame);
}

HRESULT TextOutput(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunAdventureCommand(task, work, continueNow, TextOutputBody);
}

HRESULT TextMode(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunAdventureCommand(task, work, continueNow, TextModeBody);
}

// The reserved commands take their arguments and do nothing with them.
HRESULT TextReservedA(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, ReservedWindowBody, nullptr);
}

HRESULT TextReservedB(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, ReservedWindowBody, nullptr);
}

HRESULT TextReservedC(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, ReservedWindowBody, nullptr);
}

HRESULT TextWindowSkin(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunAdventureCommand(task, work, continueNow, WindowSkinBody);
}

HRESULT TextWindowPos(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunAdventureCommand(task, work, continueNow, WindowPosBody);
}

}  // namespace AdvPart
