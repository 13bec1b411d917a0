/*
 * Runs the scenario's fades through the adventure's single cover slot, coverTask, which other
 * effects may occupy too. A fade command hands RunGameCommand a body that creates the fade task in
 * that slot and a wait step that moves the scenario on once the fade has stopped running. The two
 * fade-ins then stop their task, while the fade-outs leave theirs in the slot so that the scene
 * stays covered. Whether the slot holds a fade or something else is told by the name of the task's
 * work.
 */
#include "adventure/commands_fade.h"

#include <cstring>

#include "adventure/adventure_services.h"
#include "adventure/game_command_runner.h"
#include "core/report.h"
#include "core/task_info.h"
#include "data/script_input.h"
#include "effects/fade.h"

namespace AdvPart {

namespace {

constexpr char kFadeWorkName[] = "CTWork_Fade";

// The compared length is sizeof, 12 for the 11 letters and the terminator, so the match is exact:
// a work named CTWork_FadeX differs at the twelfth character. A task without a work is no fade.
// The cover itself must not be null, which the callers ensure by asking IsTaskAlive first.
bool CoverNameIsFade(CTaskInfo* cover) {
    ITaskWork* work = cover->GetWork();
    return work != nullptr &&
           std::strncmp(work->GetName(), kFadeWorkName, sizeof kFadeWorkName) == 0;
}

HRESULT CoverOf(CTaskInfo* task, CTWork_Adventure** adv) {
    const HRESULT hr = GetAdventure(task, nullptr, adv);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT StartCoverFade(CTaskInfo* task, CParamCtrl3* params, bool fromBlack, DWORD drawPriority) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = CoverOf(task, &adv);
    if (FAILED(hr)) return hr;
    // A live effect of another class keeps the slot and the command fails. An empty slot, a dead
    // task or a live fade passes, and CreateFadeTask gets the slot as it stands.
    if (IsCoverOtherEffect(adv->coverTask)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    // Without parameters the duration is 0.
    const DWORD duration = params != nullptr ? params->GetValue(0) : 0;
    hr = CreateFadeTask(&adv->coverTask, task, duration, 0, fromBlack, 0, FADE_MOVE_PRIORITY,
                        drawPriority);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// Fades are not cut short by the skip input: they end when their time has run.
HRESULT FadeOutWait(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* /*continueNow*/) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = CoverOf(task, &adv);
    if (FAILED(hr)) return hr;
    // Returning without ScenarioNextCommand leaves the scenario on this command, so the wait goes
    // on.
    if (IsFadeRunning(adv->coverTask)) return S_OK;
    hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// As the fade-out wait, and the finished fade goes, so that nothing stays over the scene.
HRESULT FadeInWait(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* /*continueNow*/) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = CoverOf(task, &adv);
    if (FAILED(hr)) return hr;
    if (IsFadeRunning(adv->coverTask)) return S_OK;
    if (adv->coverTask != nullptr) adv->coverTask->Stop();
    hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// Direction and draw priority are template arguments, so that each variant is a plain function
// with the signature RunGameCommand takes.
template <bool FromBlack, DWORD DrawPriority>
HRESULT FadeBody(CTaskInfo* task, CParamCtrl3* params, DWORD /*entryValue*/,
                 ScriptCommandHandler* /*step*/) {
    return StartCoverFade(task, params, FromBlack, DrawPriority);
}

}  // namespace

bool IsCoverFade(CTaskInfo* cover) {
    return IsTaskAlive(cover) && CoverNameIsFade(cover);
}

// Not the opposite of IsCoverFade: for an empty slot or a dead task both return false.
bool IsCoverOtherEffect(CTaskInfo* cover) {
    return IsTaskAlive(cover) && !CoverNameIsFade(cover);
}

HRESULT FadeIn(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, &FadeBody<true, FADE_SCENE_DRAW_PRIORITY>,
                          &FadeInWait);
}

HRESULT FadeOut(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, &FadeBody<false, FADE_SCENE_DRAW_PRIORITY>,
                          &FadeOutWait);
}

HRESULT FadeInFront(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, &FadeBody<true, FADE_FRONT_DRAW_PRIORITY>,
                          &FadeInWait);
}

HRESULT FadeOutFront(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, &FadeBody<false, FADE_FRONT_DRAW_PRIORITY>,
                          &FadeOutWait);
}

HRESULT FadeStop(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* /*continueNow*/) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = CoverOf(task, &adv);
    if (FAILED(hr)) return hr;
    // Only a fade is stopped; another effect in the slot is left running, and the scenario moves
    // on either way.
    if (IsCoverFade(adv->coverTask)) adv->coverTask->Stop();
    hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

}  // namespace AdvPart
