/*
 * Carries out the script commands for scene titles, unlocks, replays, restore points, save
 * questions and the staff roll. The simple ones do their work at once, on the local scene
 * parameters, the global save data or "rv", and go on through SceneNext. Commands that bring up
 * another screen install a step function instead, and that step moves the script on in a later
 * frame. The two save commands share the answer and the capture switch as file-level state, and
 * each sets both before OpenSaveScreenIfAnswered reads them.
 */
#include "adventure/commands_scene.h"

#include <cstring>

#include "adventure/adventure_services.h"
#include "adventure/adventure_task.h"
#include "core/report.h"
#include "core/system_info.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "data/local_scene_param.h"
#include "data/scenario_system.h"
#include "data/script_input.h"
#include "dialogs/query_dialog.h"
#include "games/staffroll/staff_role_inter.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/crt.h"
#include "save/save_load_screen.h"
#include "save/slot_operations.h"
#include "sound/sound_manager.h"

namespace AdvPart {

namespace {

// The longest scene title a script may give, terminator included; the title keeps 36 bytes.
constexpr std::size_t kSceneTitleLimit = 136;

// Ends a handler that is finished within its own call: the script steps to its next command, and
// continueNow lets that command run without waiting for a new frame. On failure continueNow keeps
// the caller's value.
HRESULT SceneNext(CTaskInfo* task, BYTE* continueNow) {
    const HRESULT hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *continueNow = 1;
    return S_OK;
}

// Fetches n arguments from the script. Handlers call it before any GetValue or GetString, because
// those read what was fetched here.
HRESULT SceneFetch(CParamCtrl3& args, DWORD n) {
    const HRESULT hr = args.Setup(n);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// A missing "rv" is passed over silently, so a query command still goes on.
void SetResult(DWORD value) {
    DWORD* rv = GetScenarioVariable("rv");
    if (rv != nullptr) *rv = value;
}

// EndReplay and IsReplay both use this test, so a script that asks first gets an answer matching
// what EndReplay will do.
bool InReplay(const CTWork_Adventure* adv) {
    return adv->replayMode == 1 || adv->replayMode == 2;
}

// The save questions' state, from a question to the step after it: the answer (1 yes, 0 no) and
// the capture switch (0: the save screen takes a picture of the game for its thumbnails).
int g_saveAnswer = 1;
BYTE g_saveCaptureOff = 0;

HRESULT OpenSaveScreenIfAnswered() {
    // An answer of no counts as success, so the calling step carries on as usual.
    if (g_saveAnswer == 0) return S_OK;
    // The switch is turned round here: 0 in g_saveCaptureOff passes 1, which asks for the picture.
    const HRESULT hr = OpenSaveScreen(nullptr, 0, g_saveCaptureOff == 0 ? 1 : 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// After the clear-data question has closed: the script goes on in the next frame, behind the
// save screen when the player said yes.
HRESULT ClearSaveAnswered(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* /*continueNow*/) {
    // The script is moved on first, so this step is already over when the save screen opens, and a
    // failure to open it does not bring the question back.
    const HRESULT hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return OpenSaveScreenIfAnswered();
}

// The frame after SaveScreen: the script moves on and the save screen opens; the adventure gives
// its video memory up while the screen shows (the play step takes it back).
HRESULT SaveScreenOpen(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* /*continueNow*/) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    // As in ClearSaveAnswered, the script leaves the command before the screen opens.
    hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = OpenSaveScreenIfAnswered();
    if (FAILED(hr)) return hr;
    // Done last, once the save screen has been asked for with its picture of the game. If an
    // earlier call fails, the adventure keeps its video memory.
    hr = ReleaseVideoResources(adv, false);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// The adventure runs again once the staff roll has handed the screen back: it takes its video
// memory again and the script goes on in the next frame.
HRESULT StaffRollResume(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* /*continueNow*/) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    // Counterpart of the ReleaseVideoResources call in StaffRoll. The script moves on only when
    // the restore has succeeded, so no later command runs without the adventure's video memory.
    hr = RestoreVideoResources(adv, true);
    if (SUCCEEDED(hr)) hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

}  // namespace

HRESULT SetSceneTitle(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = SceneFetch(args, 1);
    if (FAILED(hr)) return hr;
    const char* text = args.GetString(0);
    std::size_t length = 0;
    // The limit counts bytes with the terminator, so at most 135 bytes of text pass. In two-byte
    // characters, 67 of them (134 bytes) fit and 68 (136 bytes) fail. A null string fails here
    // too, before SetCaption sees it.
    hr = StringCchLengthA(text, kSceneTitleLimit, &length);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    GetLocalSceneParam()->SetCaption(text, static_cast<DWORD>(length));
    return SceneNext(task, continueNow);
}

HRESULT PushSceneTitle(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* continueNow) {
    PollScriptInput();
    // A full stack is reported by the store; the script goes on.
    GetLocalSceneParam()->PushCaption();
    return SceneNext(task, continueNow);
}

HRESULT PopSceneTitle(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* continueNow) {
    PollScriptInput();
    // An empty stack is reported by the store; the script goes on.
    GetLocalSceneParam()->PopCaption();
    return SceneNext(task, continueNow);
}

HRESULT ClearSceneTitleStack(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* continueNow) {
    PollScriptInput();
    GetLocalSceneParam()->ClearCaptionStack();
    return SceneNext(task, continueNow);
}

HRESULT SetSceneValue(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CParamCtrl3 args(work->GetParamAccess());
    const HRESULT hr = SceneFetch(args, 1);
    if (FAILED(hr)) return hr;
    // The value is stored as it comes, without a range check.
    GetLocalSceneParam()->SetGameValue2(args.GetValue(0));
    return SceneNext(task, continueNow);
}

HRESULT GetConfig(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CParamCtrl3 args(work->GetParamAccess());
    const HRESULT hr = SceneFetch(args, 1);
    if (FAILED(hr)) return hr;
    const DWORD setting = args.GetValue(0);
    const CGameSystemInf* settings = GetGameSystemInf();
    if (setting == 0) {
        // Any set flag becomes 1, so the script sees a plain yes or no.
        SetResult(settings->GetScreenEffectFlags(false) != 0 ? 1 : 0);
    } else if (setting == 1) {
        SetResult(settings->IsConfirmEnabled(17) ? 1 : 0);
    } else {
        // An unknown setting still writes 0, so the script does not read an older result by
        // mistake. After the message the script goes on.
        SetResult(0);
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0, nullptr,
                  KQ_CP932("設定番号が不正です。: val=%u"), setting);
    }
    return SceneNext(task, continueNow);
}

HRESULT StaffRoll(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    // The scene is taken down before the roll starts: skipping off, sounds released, scene tasks
    // aborted, message window and tray hidden.
    SetSkipFlag(0);
    g_SndManager.ReleaseAllObjects();
    AbortSceneTasks(adv);
    hr = HideMessageWindow(adv, false);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    SetTaskVisible(adv->trayTask, false);
    CParamCtrl3 args(work->GetParamAccess());
    hr = SceneFetch(args, 1);
    if (FAILED(hr)) return hr;
    // The three calls form a chain that stops at the first failure: video memory is given up, the
    // roll starts, and only then is StaffRollResume installed to take the memory back. The script
    // stays on this command until that step runs.
    hr = ReleaseVideoResources(adv, true);
    if (SUCCEEDED(hr)) hr = StaffRoleStart(args.GetValue(0));
    if (SUCCEEDED(hr)) hr = SetScenarioCommandStep(task, StaffRollResume, nullptr);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT ClearSavePrompt(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* /*continueNow*/) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    // Requested before the question is asked, so that it already holds when the save screen opens
    // from ClearSaveAnswered.
    hr = RequestRestartFromEntry(task);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    g_saveCaptureOff = 0;
    const char* const title = KQ_CP932("クリアデータ");
    // The title is a fixed literal, so its length is taken directly, without the limit check of
    // SetSceneTitle.
    GetLocalSceneParam()->SetCaption(title, static_cast<DWORD>(std::strlen(title)));
    // The dialog gets the address of this variable and the answer is read only in a later step,
    // after this function has returned; a local variable would be gone by then. It starts out as
    // yes.
    g_saveAnswer = 1;
    const DWORD style = GetGameSystemInf()->IsAutoSelectDefault() ? 16 : 0;
    hr = OpenQueryDialog(0, &g_saveAnswer, nullptr,
                         KQ_CP932("いままでのプレイ内容をセーブしますか？"), KQ_CP932("はい"),
                         KQ_CP932("いいえ"), style, kClearSaveConfirmKind);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = SetScenarioCommandStep(task, ClearSaveAnswered, nullptr);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT SaveScreen(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* /*continueNow*/) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    SetSkipFlag(0);
    ClearTrayModeToggles();
    // No question is asked here, so the answer is set to yes by hand; a no left over from
    // ClearSavePrompt would otherwise keep the save screen shut.
    g_saveAnswer = 1;
    g_saveCaptureOff = 0;
    hr = SetScenarioCommandStep(task, SaveScreenOpen, nullptr);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT UnlockScene(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CParamCtrl3 args(work->GetParamAccess());
    const HRESULT hr = SceneFetch(args, 1);
    if (FAILED(hr)) return hr;
    const DWORD scene = args.GetValue(0);
    // Scripts count scenes from 1 and the save data from 0: scene 26 unlocks index 25. The lower
    // bound matters because 0 - 1 would wrap round to a huge unsigned index. A number out of range
    // is reported and the script goes on.
    if (scene >= 1 && scene <= kRecollectionScenes) {
        GetGlobalSaveData()->SetRecollectionUnlocked(scene - 1);
    } else {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 16, nullptr,
                  KQ_CP932("シーン番号が不正です。"));
    }
    return SceneNext(task, continueNow);
}

HRESULT EndReplay(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* continueNow) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    if (InReplay(adv)) {
        // The script is deliberately not moved on here: the replay ends with this command, and the
        // return to the title takes over. Outside a replay the command does nothing and the script
        // continues.
        RequestReturnToTitle(adv);
        return S_OK;
    }
    return SceneNext(task, continueNow);
}

HRESULT IsReplay(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* continueNow) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    SetResult(InReplay(adv) ? 1 : 0);
    return SceneNext(task, continueNow);
}

// Does what EndReplay does in a replay, but in every mode; no command after it is started from
// here.
HRESULT EndAdventure(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* /*continueNow*/) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    RequestReturnToTitle(adv);
    return S_OK;
}

HRESULT SetRestorePoint(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CParamCtrl3 args(work->GetParamAccess());
    hr = SceneFetch(args, 1);
    if (FAILED(hr)) return hr;
    const char* label = args.GetString(0);
    // Refused only when the game has ended and no scene restart is pending; with a restart pending
    // the point may still be set.
    if (adv->gameEnded != 0 && adv->sceneRestartPending == 0) {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 48, nullptr,
                  KQ_CP932("adv / sub adv 以外では復旧ポイントを設定できません。"));
    } else {
        // StringCchLengthA fails on null, so without this a missing label would be reported as too
        // long.
        if (label == nullptr) label = "";
        std::size_t length = 0;
        // The limit includes the terminator: 128 characters pass and 129 bring up the message.
        // Only the success of the call matters; the length itself is not used.
        if (FAILED(StringCchLengthA(label, kRestorePointChars + 1, &length))) {
            LogMsgBox(SOURCE_POS, GetReportMainWindow(), 16, nullptr,
                      KQ_CP932("名前が長すぎます。%u 文字（半角換算）以内にしてください。"),
                      kRestorePointChars);
        }
        // A long label is stored cut to its first 128 characters; the store reports the cut.
        GetLocalSceneParam()->SetRestorePoint(label);
        // The label is set first, so it is in place when the slot is written. A failed save is
        // reported but not returned, and the script goes on.
        hr = SaveToSlotWithRetry(kRestorePointSlot);
        if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return SceneNext(task, continueNow);
}

HRESULT SetClearFlag(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CParamCtrl3 args(work->GetParamAccess());
    const HRESULT hr = SceneFetch(args, 1);
    if (FAILED(hr)) return hr;
    // The remainder keeps the shift below 32, since shifting a 32-bit value further is undefined.
    // Argument 3 marks bit 3 (value 8), and 35 marks the same bit.
    GetGlobalSaveData()->MarkGameCleared(1u << (args.GetValue(0) % 32));
    return SceneNext(task, continueNow);
}

}  // namespace AdvPart
