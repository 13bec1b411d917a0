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

const char* const kOneWindowWarning = KQ_CP932(
    "現状では個別に操作することはできません。\n強制的に全てのウインドウを対象とします。");
const char* const kBadDestinationMessage = KQ_CP932("出力先指定が不正です。");
const char* const kBadModeMessage = KQ_CP932("モード指定が不正です。");
const char* const kNoWindowMessage = KQ_CP932("現在のウインドウがありません。");
const char* const kNoCurrentWindowMessage = KQ_CP932("現在のウインドウが設定されていません。");
const char* const kUnknownSkinMessage =
    KQ_CP932("スキン \"%s\" は未定義のスキンです。\nスキン設定を確認してください。");

void WindowWarn(const char* format, const char* value = nullptr) {
    LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x30, nullptr, format, value);
}

HRESULT WindowChecked(HRESULT hr) {
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

HRESULT WindowFetch(CParamCtrl3& args, DWORD count) {
    return WindowChecked(args.Setup(count));
}

// Moves to the next command; continuing runs it in this frame.
HRESULT WindowNext(CTaskInfo* task, BYTE* continueNow, bool continuing) {
    const HRESULT hr = WindowChecked(ScenarioNextCommand(task, nullptr, 0));
    if (FAILED(hr)) return hr;
    if (continuing) *continueNow = 1;
    return S_OK;
}

// Only window 0 exists: any other number is warned about and taken as 0.
DWORD OnlyWindow(DWORD window) {
    if (window != 0) WindowWarn(kOneWindowWarning);
    return 0;
}

HRESULT UpdateWindowWaitIcon(CTWork_Adventure* adv) {
    return UpdateWaitIcon(adv, GetTrayModeToggle(kWindowAutoModeToggle) != 0,
                          GetTrayModeToggle(kWindowSkipModeToggle) != 0,
                          g_Input.IsHold(INPUT_SKIP_KEY) != 0);
}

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
        if (!IsSkipRequested()) return S_OK;
        FinishMessageWindowMotion(adv);
    }
    hr = WindowChecked(SetScenarioCommandStep(task, NextCommandStep, nullptr));
    if (FAILED(hr)) return hr;
    *continueNow = 1;
    return S_OK;
}

HRESULT WindowOpenReturn(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    return WindowNext(task, continueNow, true);
}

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
    auto* wait = dynamic_cast<CSelaWork_TextWndAnimWait*>(work->GetCommandWork());
    if (wait == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (IsMessageWindowMotionRunning(adv)) {
        if (!wait->skippable || !IsSkipRequested()) return S_OK;
        FinishMessageWindowMotion(adv);
    }
    return WindowNext(task, nullptr, false);
}

}  // namespace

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
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CParamCtrl3 args(work->GetParamAccess());
    hr = WindowFetch(args, 3);
    if (FAILED(hr)) return hr;
    OnlyWindow(args.GetValue(0));
    const bool animate = args.GetValue(2) != 0;
    if (args.GetValue(1) == 0) {
        hr = HideMessageWindow(adv, animate);
        if (FAILED(hr)) return hr;
        SetWaitIconFlag(adv, false);
        SetWaitState(adv, 0);
        UpdateWindowWaitIcon(adv);
    } else {
        hr = ShowMessageWindow(adv, animate);
        if (FAILED(hr)) return hr;
    }
    return WindowNext(task, continueNow, true);
}

HRESULT TextWindowAnimWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    auto* wait = new (std::nothrow) CSelaWork_TextWndAnimWait;
    if (wait == nullptr) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    work->SetCommandWork(wait);
    CParamCtrl3 args(work->GetParamAccess());
    hr = WindowFetch(args, 2);
    if (FAILED(hr)) return hr;
    wait->window = OnlyWindow(args.GetValue(0));
    wait->skippable = args.GetValue(1) != 0;
    hr = WindowChecked(SetScenarioCommandStep(task, TextWindowAnimWaitStep, nullptr));
    if (FAILED(hr)) return hr;
    *continueNow = 1;
    return S_OK;
}

HRESULT TextWindowAnimFinish(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CParamCtrl3 args(work->GetParamAccess());
    hr = WindowFetch(args, 1);
    if (FAILED(hr)) return hr;
    OnlyWindow(args.GetValue(0));
    FinishMessageWindowMotion(adv);
    return WindowNext(task, continueNow, false);
}

HRESULT SystemTrayVisible(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    SetTrayModeToggle(kWindowSkipModeToggle, 0);
    SetTrayModeToggle(kWindowAutoModeToggle, 0);
    CParamCtrl3 args(work->GetParamAccess());
    hr = WindowFetch(args, 1);
    if (FAILED(hr)) return hr;
    if (args.GetValue(0) == 0) HideTray(adv);
    else RequestTrayShown(adv);
    return WindowNext(task, continueNow, false);
}

HRESULT TextOutput(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CParamCtrl3 args(work->GetParamAccess());
    hr = WindowFetch(args, 1);
    if (FAILED(hr)) return hr;
    const DWORD destination = args.GetValue(0);
    if (destination != 1) {
        WindowWarn(kBadDestinationMessage);
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    const DWORD index = destination - 1;
    hr = WindowChecked(GetLocalSceneParam()->SetCurrentWindow(index));
    if (FAILED(hr)) return hr;
    hr = ResetCurrentWindowIndex(adv, static_cast<INT>(index));
    if (FAILED(hr)) return hr;
    return WindowNext(task, continueNow, true);
}

HRESULT TextMode(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CParamCtrl3 args(work->GetParamAccess());
    hr = WindowFetch(args, 1);
    if (FAILED(hr)) return hr;
    const DWORD mode = args.GetValue(0);
    if ((mode & 15) >= 3) {
        WindowWarn(kBadModeMessage);
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    CTaskInfo* window = GetCurrentMessageWindowTask(adv);
    if (window == nullptr) {
        WindowWarn(kNoWindowMessage);
        return WindowNext(task, continueNow, true);
    }
    // The message window keeps the page mode of its pack; it takes no other.
    hr = WindowChecked(SetAdvWindowMode(window, mode));
    if (FAILED(hr)) return hr;
    return WindowNext(task, continueNow, true);
}

HRESULT TextReservedA(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CParamCtrl3 args(work->GetParamAccess());
    const HRESULT hr = WindowFetch(args, 2);
    if (FAILED(hr)) return hr;
    return WindowNext(task, continueNow, true);
}

HRESULT TextReservedB(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CParamCtrl3 args(work->GetParamAccess());
    const HRESULT hr = WindowFetch(args, 1);
    if (FAILED(hr)) return hr;
    return WindowNext(task, continueNow, true);
}

HRESULT TextReservedC(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* continueNow) {
    PollScriptInput();
    return WindowNext(task, continueNow, true);
}

HRESULT TextWindowSkin(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CParamCtrl3 args(work->GetParamAccess());
    hr = WindowFetch(args, 1);
    if (FAILED(hr)) return hr;
    const char* name = args.GetString(0);
    if (name == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    if (FindWindowSkin(name) == nullptr) {
        WindowWarn(kUnknownSkinMessage, name);
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    const INT index = GetCurrentWindowIndex(adv);
    if (index == -1) {
        WindowWarn(kNoCurrentWindowMessage);
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    CAdvTextInfoPack* pack = GetAdvTextInfoPackOfWindow(static_cast<DWORD>(index));
    if (pack == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    // The pack names the window's skin; the window itself is not re-skinned here.
    if (std::strcmp(pack->GetSkinName(), name) != 0) {
        hr = pack->SetSkinName(name);
        if (FAILED(hr)) return hr;
    }
    return WindowNext(task, continueNow, true);
}

HRESULT TextWindowPos(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CParamCtrl3 args(work->GetParamAccess());
    hr = WindowFetch(args, 2);
    if (FAILED(hr)) return hr;
    const POINT position{static_cast<LONG>(args.GetValue(0)), static_cast<LONG>(args.GetValue(1))};
    const INT index = GetCurrentWindowIndex(adv);
    if (index == -1) {
        WindowWarn(kNoCurrentWindowMessage);
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    CAdvTextInfoPack* pack = GetAdvTextInfoPackOfWindow(static_cast<DWORD>(index));
    if (pack == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    pack->SetWindowPosition(position.x, position.y);
    CTaskInfo* window = GetMessageWindowTask(adv, index);
    if (window != nullptr && IsTaskAlive(window)) {
        hr = WindowChecked(SetAdvWindowRect(window, &position, nullptr));
        if (FAILED(hr)) return hr;
    }
    return WindowNext(task, continueNow, true);
}

}  // namespace AdvPart
