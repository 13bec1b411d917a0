/*
 * Drives the change between the adventure's two screens. A swap moves the scenario on at once. A
 * cross-fade starts the change, picks the movie for the mosaic and, if its value asks for it,
 * installs CrossFadeWaitStep, the same step that the separate wait command uses. That step holds
 * the scenario until the multi-screen task is idle again.
 */
#include "adventure/commands_multi_screen.h"

#include "adventure/adventure_services.h"
#include "core/report.h"
#include "core/system_info.h"
#include "data/scenario_variable.h"
#include "data/script_input.h"
#include "games/multi_screen_task.h"
#include "movie/movie_mosaic.h"
#include "movie/movie_texture_task.h"

namespace AdvPart {

namespace {

constexpr int kCrossFadeSkipToggle = 1;

HRESULT MultiScreenNext(CTaskInfo* task) {
    const HRESULT hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT CrossFadeWaitStep(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* /*continueNow*/) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    if (!IsCrossFadeIdle(adv->multiScreenTask)) return S_OK;
    return MultiScreenNext(task);
}

// The first movie texture with frames that lies on the hidden screen feeds the mosaic.
void ChooseMosaicSource(CTWork_Adventure* adv) {
    // Cleared first, so that the mosaic is left without a source when no movie qualifies.
    MovieMosaicTask_ClearSource(adv->movieMosaicTask);
    for (CTaskInfo* movie : adv->movieTextureTasks) {
        if (movie == nullptr || !MovieTextureTask_HasFrames(movie)) continue;
        const DWORD priority = movie->GetDrawPriority();
        if (!IsMultiScreenId(priority) ||
            CMultiScreenTask::IsIdOnScreen(adv->multiScreenTask, priority))
            continue;
        MovieMosaicTask_SetSource(adv->movieMosaicTask, movie);
        return;
    }
}

}  // namespace

HRESULT MultiScreenSwap(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* /*continueNow*/) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CMultiScreenTask::SwapScreens(adv->multiScreenTask);
    return MultiScreenNext(task);
}

HRESULT MultiScreenCrossFade(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    // One word holds both settings: 0x000101F4 gives a duration of 0x01F4, 500 ms, and a wait flag
    // of 1. Any nonzero high half means wait.
    const DWORD value = work->GetParamAccess()->GetCursor().GetIndexWord(1);
    DWORD duration = value & 0xFFFF;
    const DWORD wait = value >> 16;
    // The skip key or skip mode cuts the cross-fade; a click latched earlier in the scene does not.
    if (IsInputHeld(INPUT_SKIP_KEY) || GetTrayModeToggle(kCrossFadeSkipToggle) != 0) duration = 0;
    // A duration of 0, from the script or from skipping, becomes 1 ms, so StartCrossFade gets at
    // least 1.
    if (duration == 0) duration = 1;
    StartCrossFade(adv->multiScreenTask, duration);
    ChooseMosaicSource(adv);
    if (wait != 0) {
        work->SetCommandStep(&CrossFadeWaitStep, nullptr);
        return S_OK;
    }
    return MultiScreenNext(task);
}

// Leaves the idle test to the step and sets continueNow. If no cross-fade is running, the step
// moves on the first time it is run.
HRESULT MultiScreenWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    work->SetCommandStep(&CrossFadeWaitStep, nullptr);
    *continueNow = 1;
    return S_OK;
}

}  // namespace AdvPart
