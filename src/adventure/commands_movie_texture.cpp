/*
 * Opens, shows, plays, stops and awaits movies held in the adventure's two movie slots. Open,
 * ready and show do their work in one body without a wait step. The other commands keep their
 * parameters and run a step that may be entered many times, reading them back through KeptValue;
 * parameter 0 picks the slot in each command. Playing can make a movie the source of the movie
 * mosaic, so stopping it or waiting for its end also takes it out of there. An empty slot is no
 * error for the commands that use a movie: they move on.
 */
#include "adventure/commands_movie_texture.h"

#include "adventure/adventure_services.h"
#include "adventure/game_command_runner.h"
#include "core/report.h"
#include "core/system_info.h"
#include "core/task_utility.h"
#include "data/param_ctrl.h"
#include "data/scenario_system.h"
#include "data/script_input.h"
#include "games/multi_screen_task.h"
#include "movie/movie_mosaic.h"
#include "movie/movie_texture_task.h"

namespace AdvPart {

namespace {

// Keeps the stored command value from being 0 even when skipping is not allowed, so that 0 can
// mean the first pass.
constexpr DWORD kWaitEndStarted = 0x1;
constexpr DWORD kWaitEndBySkip = 0x100;
constexpr DWORD kWaitEndClickMask = 0x1081;
constexpr int kMovieSkipModeToggle = 1;

HRESULT MtxFail(HRESULT hr) {
    return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
}

// Slot 0 is the first movie and any other number the second, so a script value can't index past
// the array. The result is a reference, because opening a movie writes the new task into the slot.
CTaskInfo*& MovieSlot(CTWork_Adventure* adv, DWORD slot) {
    return adv->movieTextureTasks[slot == 0 ? 0 : 1];
}

HRESULT MtxAdventure(CTaskInfo* task, CTWork_Adventure** adv) {
    const HRESULT hr = GetAdventure(task, nullptr, adv);
    return FAILED(hr) ? MtxFail(hr) : S_OK;
}

DWORD KeptValue(CTWork_Scenario* work, DWORD i) {
    return work->GetParamAccess()->GetParamValue(i, work->GetKeptParams());
}

HRESULT MtxNext(CTaskInfo* task, BYTE* continueNow) {
    const HRESULT hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return MtxFail(hr);
    *continueNow = 0;
    return S_OK;
}

// Parameters are the slot, the movie's name string, the draw priority and a number passed on to
// the task. The screen bits are those of the moment of opening; MovieTextureShowBody sets them
// anew if the movie is shown later.
HRESULT MovieTextureOpenBody(CTaskInfo* task, CParamCtrl3* params, DWORD,
                             ScriptCommandHandler* step) {
    *step = nullptr;
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    DWORD priority = params->GetValue(2);
    CMultiScreenTask::AddScreenBits(adv->multiScreenTask, &priority);
    return CreateMovieTextureTask(&MovieSlot(adv, params->GetValue(0)), task, params->GetString(1),
                                  priority, FALSE, 0, static_cast<INT>(params->GetValue(3)));
}

HRESULT MovieTextureIsReadyBody(CTaskInfo* task, CParamCtrl3* params, DWORD,
                                ScriptCommandHandler* step) {
    *step = nullptr;
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CTaskInfo* movie = MovieSlot(adv, params->GetValue(0));
    // The answer goes into the script variable rv: 1 for an opened movie, 0 for an empty slot or
    // one not open yet. Without such a variable the answer is dropped and the command still
    // succeeds.
    if (DWORD* rv = GetScenarioVariable("rv"))
        *rv = movie != nullptr && IsMovieTextureOpened(movie) ? 1 : 0;
    return S_OK;
}

HRESULT MovieTextureShowBody(CTaskInfo* task, CParamCtrl3* params, DWORD,
                             ScriptCommandHandler* step) {
    *step = nullptr;
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CTaskInfo* movie = MovieSlot(adv, params->GetValue(0));
    if (movie == nullptr) return S_OK;
    if (params->GetValue(1) != 0) {
        // Onto the screen the scene is placed on. Range A's bit alone would hide the movie on the
        // captured screen whenever range B is the one shown, as it is from the start.
        DWORD priority = movie->GetDrawPriority() & 0xFFFFFF;
        CMultiScreenTask::AddScreenBits(adv->multiScreenTask, &priority);
        SetTaskDrawPriority(movie, priority);
        ShowTask(movie);
    } else {
        HideTask(movie);
    }
    return S_OK;
}

// Tries to start the movie on each pass. A negative result means it is not open yet, so the step
// returns without advancing and tries again; any other result moves the scenario on.
HRESULT MoviePlayStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = MtxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    CTaskInfo* movie = MovieSlot(adv, KeptValue(work, 0));
    if (movie == nullptr) return MtxNext(task, continueNow);  // nothing to play: go on
    const int played = PlayMovieTexture(movie, KeptValue(work, 1),
                                        KeptValue(work, 2) != 0 ? TRUE : FALSE, KeptValue(work, 3));
    if (played < 0) return S_OK;  // not open yet
    // The movie feeds the mosaic only if its priority belongs to a screen and that screen is the
    // one shown. A movie started on the hidden screen leaves the present source alone.
    const DWORD priority = movie->GetDrawPriority();
    if (IsMultiScreenId(priority) && CMultiScreenTask::IsIdOnScreen(adv->multiScreenTask, priority))
        MovieMosaicTask_SetSource(adv->movieMosaicTask, movie);
    return MtxNext(task, continueNow);
}

// Waits until ReleaseMovieTextureIfEnded reports the end. An empty slot passes at once, without
// touching the mosaic.
HRESULT MovieTextureWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = MtxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    CTaskInfo* movie = MovieSlot(adv, KeptValue(work, 0));
    if (movie != nullptr && !ReleaseMovieTextureIfEnded(movie)) return S_OK;
    // A finished movie is stopped and goes with the next release pass: the mosaic must not
    // keep it as its source.
    if (movie != nullptr) MovieMosaicTask_ClearSourceIf(adv->movieMosaicTask, movie);
    return MtxNext(task, continueNow);
}

// Parameter 1 is passed on to the stop and parameter 2 asks to wait until the movie has ended.
HRESULT MovieStopStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = MtxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    CTaskInfo* movie = MovieSlot(adv, KeptValue(work, 0));
    DWORD wait = KeptValue(work, 2);
    if (movie != nullptr) {
        StopMovieTexture(movie, KeptValue(work, 1));
        // The mosaic forgets this movie; one fed by the other slot keeps its source.
        MovieMosaicTask_ClearSourceIf(adv->movieMosaicTask, movie);
    } else {
        wait = 0;  // an empty slot has nothing to wait for
    }
    if (wait == 0) return MtxNext(task, continueNow);
    // The wait step is installed for later passes and also called directly, so a movie that has
    // already ended costs no further pass. It finds the same slot because it reads the same kept
    // parameter 0.
    work->SetCommandStep(MovieTextureWaitStep, nullptr);
    return MovieTextureWaitStep(task, work, continueNow);
}

// Waits for the movie's end without stopping or releasing it. Parameter 1 lets a click end the
// wait, parameter 2 the skip key or skip mode.
HRESULT MovieWaitEndStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = MtxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    // Runs on the first pass only. With parameter 2 set the value becomes 0x101, otherwise 0x1;
    // neither is 0, so later passes leave it alone and test just the 0x100 bit.
    if (work->GetCommandValue() == 0)
        work->SetCommandValue(kWaitEndStarted | (KeptValue(work, 2) != 0 ? kWaitEndBySkip : 0));
    if ((work->GetCommandValue() & kWaitEndBySkip) != 0 &&
        (IsInputHeld(INPUT_SKIP_KEY) || GetTrayModeToggle(kMovieSkipModeToggle) != 0))
        return MtxNext(task, continueNow);
    CTaskInfo* movie = MovieSlot(adv, KeptValue(work, 0));
    // Starts as TRUE so that an empty slot or a dead task counts as ended; only a live movie is
    // asked and can turn it to FALSE.
    BOOL ended = TRUE;
    if (movie != nullptr && IsTaskAlive(movie) &&
        FAILED(hr = IsMovieTextureFinished(movie, &ended)))
        return MtxFail(hr);
    if (ended || (KeptValue(work, 1) != 0 && IsInputPushed(kWaitEndClickMask)))
        return MtxNext(task, continueNow);
    return S_OK;
}

}  // namespace

HRESULT MovieTextureOpen(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, MovieTextureOpenBody, nullptr);
}

HRESULT MovieTextureIsReady(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, MovieTextureIsReadyBody, nullptr);
}

HRESULT MovieTextureShow(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, MovieTextureShowBody, nullptr);
}

// The parameters are kept because MoviePlayStep may need several passes before the movie is open.
HRESULT MovieTexturePlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return KeepParamsAndStep(task, work, continueNow, MoviePlayStep);
}

HRESULT MovieTextureStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return KeepParamsAndStep(task, work, continueNow, MovieStopStep);
}

HRESULT MovieTextureWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return KeepParamsAndStep(task, work, continueNow, MovieTextureWaitStep);
}

HRESULT MovieTextureWaitEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return KeepParamsAndStep(task, work, continueNow, MovieWaitEndStep);
}

}  // namespace AdvPart
