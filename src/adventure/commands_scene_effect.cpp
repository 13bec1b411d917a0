/*
 * Starts, waits for and ends the visual effects of the adventure scene. It works on two task slots
 * in the adventure's work: sceneEffectTask, with sceneEffectId naming the kind for those effects
 * that record one, and coverTask. A typical start command creates a task in an empty slot and
 * installs a wait step, which is called again until the effect is done and then moves the script
 * on. Commands run through RunGameCommand pass a body and, where needed, a step, and the body may
 * clear that step when there is nothing to wait for. The slots can empty between frames, so they
 * are tested before use.
 */
#include "adventure/commands_scene_effect.h"

#include "adventure/adventure_services.h"
#include "adventure/game_command_runner.h"
#include "adventure/scene_effect_table.h"
#include "core/report.h"
#include "core/system_info.h"
#include "core/task_utility.h"
#include "data/param_ctrl.h"
#include "data/scenario_variable.h"
#include "data/script_input.h"
#include "effects/anime_effect.h"
#include "effects/basin.h"
#include "effects/effect_moment.h"
#include "effects/effect_wave.h"
#include "effects/leaf.h"
#include "effects/leaf_with.h"
#include "effects/pentagram.h"
#include "effects/snake.h"
#include "games/multi_screen_task.h"

namespace AdvPart {

namespace {

constexpr DWORD kCoverKindFirst = 2;
// CoverEffectBody checks against this range before its switch, whose default branch therefore
// stands for kind 8 alone.
constexpr DWORD kCoverKindLast = 8;
constexpr int kTrailSkipToggle = 1;

HRESULT SfxFail(HRESULT hr) {
    return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
}

// Moves the script to its next command. With atOnce the next command may run in the same frame;
// without it the script pauses until the next one. On failure continueNow is left alone.
HRESULT SfxNext(CTaskInfo* task, BYTE* continueNow, bool atOnce) {
    const HRESULT hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return SfxFail(hr);
    *continueNow = atOnce ? 1 : 0;
    return S_OK;
}

// The adventure of a handler, after the frame's input is polled.
HRESULT SfxAdventure(CTaskInfo* task, CTWork_Adventure** adv) {
    // Polled first because the handlers and steps test the skip input after this call.
    PollScriptInput();
    return GetAdventure(task, nullptr, adv);
}

// Waits in step from the next frame on.
HRESULT SfxWaitIn(CTWork_Scenario* work, BYTE* continueNow, ScriptCommandHandler step) {
    work->SetCommandStep(step, nullptr);
    *continueNow = 0;
    return S_OK;
}

// The kind is part of the script entry rather than an argument, which lets one handler serve
// several commands, as WeatherStart and TrailEffect do.
DWORD SfxEntryKind(CTWork_Scenario* work) {
    return work->GetParamAccess()->GetEntryWord(2);
}

// The priority is a copy, so the screen bits are added for this one task and the shared constant
// stays as it was.
DWORD SfxOnActiveScreen(CTWork_Adventure* adv, DWORD priority) {
    CMultiScreenTask::AddScreenBits(adv->multiScreenTask, &priority);
    return priority;
}

// Ends the effect in the slot and forgets its kind.
void EndSceneEffectTask(CTWork_Adventure* adv) {
    // The kind goes together with the task, because RunningWeather and the anime commands judge
    // the slot by it.
    adv->sceneEffectId = 0;
    EndTask(adv->sceneEffectTask);
}

// The weather entry of the running effect; null (reported) when the slot holds anything but the
// weather its kind names.
const SceneEffectEntry* RunningWeather(CTWork_Adventure* adv) {
    const SceneEffectEntry* entry = FindSceneEffect(adv->sceneEffectId);
    // Three cases fail: a kind that is not in the table, a kind beyond the weather range, since
    // the table holds other effects too, and a task that does not match its recorded kind. Callers
    // deal with an empty slot before they come here.
    if (entry == nullptr || adv->sceneEffectId > SCENE_EFFECT_WEATHER_LAST ||
        !entry->matches(adv->sceneEffectTask)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    return entry;
}

// Checks the class of the task's work instead of sceneEffectId. LightBallStart records no kind, so
// for the light ball this is the only way to tell what the slot holds.
template <class W>
bool SfxRunningIs(CTWork_Adventure* adv) {
    return adv->sceneEffectTask != nullptr &&
           dynamic_cast<W*>(adv->sceneEffectTask->GetWork()) != nullptr;
}

// The anime commands ask for kind 10 while an effect runs (E_FAIL, unreported, otherwise).
bool AnimeKindOk(const CTWork_Adventure* adv) {
    // An empty slot passes as well, so callers still have to test for null before they use the
    // task.
    return adv->sceneEffectTask == nullptr || adv->sceneEffectId == SCENE_EFFECT_ANIME;
}

// ---- wait steps ----

HRESULT PentagramWaitStep(CTaskInfo* task, CTWork_Scenario*, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = SfxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    // Waits for the task itself to disappear, not for a done state, and the skip input does not
    // shorten it.
    if (IsTaskAlive(adv->sceneEffectTask)) return S_OK;
    return SfxNext(task, continueNow, false);
}

HRESULT TrailWaitStep(CTaskInfo* task, CTWork_Scenario*, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = SfxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    // A skip only ends the task. The script moves on when the slot is null, whether the trail ran
    // out by itself or was skipped.
    if (IsSkipInput()) EndTask(adv->sceneEffectTask);
    if (adv->sceneEffectTask != nullptr) return S_OK;
    return SfxNext(task, continueNow, false);
}

HRESULT CoverWaitStep(CTaskInfo* task, CTWork_Scenario*, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = SfxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    // A cover that went away (the task system removed it) has nothing left to wait for.
    if (adv->coverTask != nullptr && !IsMomentEffectDone(adv->coverTask)) return S_OK;
    // The finished cover is left in its slot. As long as it is there, another CoverEffect starts
    // nothing.
    return SfxNext(task, continueNow, false);
}

HRESULT AnimeEndWaitStep(CTaskInfo* task, CTWork_Scenario*, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = SfxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    // The end of the fade or a skip, whichever comes first, lets the step go on. The overlay is
    // then ended here, since fading out alone does not empty the slot.
    if (!IsAnimeEffectFaded(adv->sceneEffectTask) && !IsSkipInput()) return S_OK;
    EndSceneEffectTask(adv);
    return SfxNext(task, continueNow, false);
}

HRESULT LightBallWaitStep(CTaskInfo* task, CTWork_Scenario*, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = SfxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    // Serves both light ball commands: after LightBallStart it waits for the growth, after
    // LightBallEnd for the flash. The task is not ended here, so the grown ball stays in the slot
    // for LightBallEnd to find.
    if (adv->sceneEffectTask != nullptr && !IsMomentEffectDone(adv->sceneEffectTask)) return S_OK;
    return SfxNext(task, continueNow, false);
}

HRESULT WaveStartStep(CTaskInfo* task, CTWork_Scenario*, BYTE* continueNow) {
    // Has no condition: it only holds the script between the creation of the wave and the next
    // command.
    return SfxNext(task, continueNow, false);
}

// The test for a finished fade is a template argument, so one body serves the wave and the raster
// and each instance is still a plain function that fits a command step. An effect that has already
// gone needs no cleanup and the script simply moves on.
template <DWORD (*IsSettled)(CTaskInfo*)>
HRESULT FadeOutWaitStep(CTaskInfo* task, CTWork_Scenario*, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = SfxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    if (adv->sceneEffectTask != nullptr) {
        if (!IsSettled(adv->sceneEffectTask)) return S_OK;
        EndSceneEffectTask(adv);
    }
    return SfxNext(task, continueNow, false);
}

HRESULT LeafWaitStep(CTaskInfo* task, CTWork_Scenario*, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = SfxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    if (adv->sceneEffectTask != nullptr && !IsLeafEffectDone(adv->sceneEffectTask)) return S_OK;
    // Unlike BasinWaitStep, which only waits, this step ends the task itself once the leaves are
    // done.
    EndTask(adv->sceneEffectTask);
    return SfxNext(task, continueNow, false);
}

HRESULT BasinWaitStep(CTaskInfo* task, CTWork_Scenario*, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = SfxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    if (adv->sceneEffectTask != nullptr && !IsBasinDone(adv->sceneEffectTask)) return S_OK;
    return SfxNext(task, continueNow, false);
}

// ---- bodies run through the game-command runner ----

HRESULT WeatherEndBody(CTaskInfo* task, CParamCtrl3* params, DWORD, ScriptCommandHandler* step) {
    *step = nullptr;
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    // Ending weather when none is running counts as success.
    if (adv->sceneEffectTask == nullptr) return S_OK;
    const SceneEffectEntry* weather = RunningWeather(adv);
    // RunningWeather has already reported the problem.
    if (weather == nullptr) return E_FAIL;
    const DWORD ms = IsSkipInput() ? 0 : params->GetValue(0);
    // A short time, or a skip, which turns the time into 0, removes the weather at once. A longer
    // time only starts the timed end; the weather stays in the slot until WeatherWait sees that
    // end reached and removes it.
    if (ms < kWeatherEndMinMs)
        EndSceneEffectTask(adv);
    else
        weather->setEnd(adv->sceneEffectTask, ms);
    return S_OK;
}

HRESULT CoverEffectBody(CTaskInfo* task, CParamCtrl3* params, DWORD, ScriptCommandHandler* step) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    const DWORD kind = params->GetValue(0), value = params->GetValue(1);
    if (kind < kCoverKindFirst || kind > kCoverKindLast) return E_INVALIDARG;
    // With a cover already in the slot nothing is created, and the step is cleared so that the
    // script does not wait for a cover it did not start.
    if (adv->coverTask != nullptr) {
        *step = nullptr;
        return S_OK;
    }
    CTaskInfo** slot = &adv->coverTask;
    // Kinds 2 to 6 hand the second argument to their creation; 7 and 8 make the same light ball
    // with a fixed number each and ignore that argument.
    switch (kind) {
        case 2:
            hr = CreateFogTask(slot, task, value);
            break;
        case 3:
            hr = CreateDoorTask(slot, task, value);
            break;
        case 4:
            hr = CreateKoushiTask(slot, task, value);
            break;
        case 5:
            hr = CreateSudareTask(slot, task, value);
            break;
        case 6:
            hr = CreateCutTask(slot, task, value);
            break;
        case 7:
            hr = CreateLightBall0Task(slot, task, 0xFFFFFFFF);
            break;
        default:
            hr = CreateLightBall0Task(slot, task, 0xFF000000);
            break;
    }
    return hr;
}

HRESULT AnimeStartBody(CTaskInfo* task, CParamCtrl3* params, DWORD, ScriptCommandHandler*) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    // Any effect in the slot, an overlay or not, turns the command into a successful no-op.
    if (adv->sceneEffectTask != nullptr) return S_OK;
    if (FAILED(hr = CreateAnimeEffect(&adv->sceneEffectTask, task, params->GetValue(0)))) return hr;
    // Recorded only after creation has succeeded, so a failed start leaves the old kind value
    // alone.
    adv->sceneEffectId = SCENE_EFFECT_ANIME;
    return S_OK;
}

HRESULT AnimePlayBody(CTaskInfo* task, CParamCtrl3* params, DWORD, ScriptCommandHandler*) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    if (adv->sceneEffectTask == nullptr) return S_OK;
    // Another effect in the slot is an error, while an empty slot is not: the overlay may be gone
    // already and the script should go on.
    if (adv->sceneEffectId != SCENE_EFFECT_ANIME) return E_FAIL;
    StartAnimeEffect(adv->sceneEffectTask, params->GetValue(0));
    return S_OK;
}

HRESULT AnimeEndBody(CTaskInfo* task, CParamCtrl3* params, DWORD, ScriptCommandHandler*) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    if (adv->sceneEffectTask == nullptr) return S_OK;
    if (adv->sceneEffectId != SCENE_EFFECT_ANIME) return E_FAIL;
    const DWORD ms = IsSkipInput() ? 0 : params->GetValue(0);
    // Time 0, given or caused by a skip, ends the overlay right away. Otherwise the fade only
    // begins here; AnimeEffectWaitEnd waits for it and then ends the task.
    if (ms == 0)
        EndSceneEffectTask(adv);
    else
        FadeOutAnimeEffect(adv->sceneEffectTask, ms);
    return S_OK;
}

HRESULT WaveStartBody(CTaskInfo* task, CParamCtrl3* params, DWORD, ScriptCommandHandler* step) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    // As in CoverEffectBody, a busy slot clears the step, so WaveStartStep is not used when no
    // wave was made.
    if (adv->sceneEffectTask != nullptr) {
        *step = nullptr;
        return S_OK;
    }
    // Script values are unsigned; the cast gives negative arguments their sign back, so 0xFFFFFFFE
    // arrives as -2.
    auto arg = [&](DWORD i) { return static_cast<INT>(params->GetValue(i)); };
    hr = CreateWaveTask(&adv->sceneEffectTask, task, arg(0), arg(1), arg(2), arg(3), arg(4), arg(5),
                        SfxOnActiveScreen(adv, kWaveDrawPriority));
    if (FAILED(hr)) return hr;
    adv->sceneEffectId = SCENE_EFFECT_WAVE;
    StartSceneEffect(adv->sceneEffectTask);
    return S_OK;
}

}  // namespace

// ---- the scene-effect slot ----

HRESULT PentagramEffect(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = SfxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    // Stricter than the other start commands: an effect already in the slot is a failure here, not
    // a reason to pass on.
    if (adv->sceneEffectTask != nullptr) return SfxFail(E_FAIL);
    if (FAILED(hr = CreatePentagramEffect(&adv->sceneEffectTask, task))) return SfxFail(hr);
    return SfxWaitIn(work, continueNow, PentagramWaitStep);
}

// Stays the command's step until the weather's timed end has run out or the player skips.
HRESULT WeatherWait(CTaskInfo* task, CTWork_Scenario*, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = SfxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    if (adv->sceneEffectTask == nullptr) return SfxNext(task, continueNow, false);
    const SceneEffectEntry* weather = RunningWeather(adv);
    if (weather == nullptr) return E_FAIL;
    // Reached end and skip are treated alike: the weather is ended here and its kind cleared.
    if (!weather->isEndReached(adv->sceneEffectTask) && !IsSkipInput()) return S_OK;
    EndSceneEffectTask(adv);
    return SfxNext(task, continueNow, false);
}

// Passes no step, so the script does not wait for the timed end; a script that wants to wait uses
// WeatherWait afterwards.
HRESULT WeatherEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, WeatherEndBody, nullptr);
}

HRESULT WeatherStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = SfxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    const DWORD kind = SfxEntryKind(work);
    const SceneEffectEntry* entry = FindSceneEffect(kind);
    // The wave, the raster and the overlay have commands of their own and no plain creation.
    if (entry == nullptr || entry->create == nullptr) return SfxFail(E_INVALID_DATA);
    // Weather does not replace a running effect; the command is passed over and the old effect
    // stays.
    if (adv->sceneEffectTask != nullptr) return SfxNext(task, continueNow, false);
    adv->sceneEffectId = kind;
    if (FAILED(hr = entry->create(&adv->sceneEffectTask, task))) {
        // The message counts kinds from 0, so a failed kind 3 is reported as 2.
        Report(SOURCE_POS, REPORT_ERROR, kTextErrorParam, kind - 1, static_cast<int>(kind - 1));
        return hr;
    }
    entry->start(adv->sceneEffectTask);
    return SfxNext(task, continueNow, false);
}

HRESULT TrailEffect(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = SfxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    // The skip key and skip mode pass the trail by, and so does an effect still in the scene
    // effect's slot; clicks, new or latched, and automatic advance do not.
    if (IsInputHeld(INPUT_SKIP_KEY) || GetTrayModeToggle(kTrailSkipToggle) != 0 ||
        adv->sceneEffectTask != nullptr)
        return SfxNext(task, continueNow, false);
    CTaskInfo** slot = &adv->sceneEffectTask;
    // Four kinds share three effects: 2 and 4 both make the snake and differ only in its last
    // argument.
    switch (SfxEntryKind(work)) {
        case 1:
            hr = CreateLeafWithEffect(slot, task);
            break;
        case 2:
            hr = CreateSnakeEffect(slot, task, 1);
            break;
        case 3:
            hr = CreateMoveLightTask(slot, task, SfxOnActiveScreen(adv, kMoveLightDrawPriority));
            break;
        case 4:
            hr = CreateSnakeEffect(slot, task, 2);
            break;
        default:
            hr = E_INVALIDARG;
            break;
    }
    if (FAILED(hr)) return SfxFail(hr);
    // No kind is recorded for a trail, which is why TrailWaitStep ends the task with EndTask
    // alone.
    StartSceneEffect(*slot);
    return SfxWaitIn(work, continueNow, TrailWaitStep);
}

HRESULT AnimeEffectStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, AnimeStartBody, nullptr);
}

// Stays the command's step until the overlay's pictures are in and it waits for its start.
HRESULT AnimeEffectWait(CTaskInfo* task, CTWork_Scenario*, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = SfxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    if (!AnimeKindOk(adv)) return E_FAIL;
    // An empty slot does not hold the script up, so waiting without an overlay returns at the
    // first call.
    if (adv->sceneEffectTask != nullptr && !IsAnimeEffectWaiting(adv->sceneEffectTask)) return S_OK;
    return SfxNext(task, continueNow, false);
}

HRESULT AnimeEffectPlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, AnimePlayBody, nullptr);
}

HRESULT AnimeEffectWaitEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = SfxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    if (!AnimeKindOk(adv)) return E_FAIL;
    if (adv->sceneEffectTask == nullptr) return SfxNext(task, continueNow, true);
    // The step is allowed to run at once, so an overlay that has already faded is noticed in this
    // frame.
    work->SetCommandStep(AnimeEndWaitStep, nullptr);
    *continueNow = 1;
    return S_OK;
}

HRESULT AnimeEffectEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, AnimeEndBody, nullptr);
}

HRESULT LightBallStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = SfxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    // A busy slot passes the command over without waiting for the effect that holds it.
    if (adv->sceneEffectTask != nullptr) return SfxNext(task, continueNow, false);
    if (FAILED(hr = CreateLightBall1Task(&adv->sceneEffectTask, task))) return SfxFail(hr);
    // The growth starts before the step is installed, so LightBallWaitStep waits for this growth
    // and not for an idle ball.
    StartLightBallGrow(adv->sceneEffectTask);
    return SfxWaitIn(work, continueNow, LightBallWaitStep);
}

HRESULT LightBallEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = SfxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    if (adv->sceneEffectTask == nullptr) return SfxNext(task, continueNow, false);
    // The flash may only be started on a light ball, so another effect in the slot fails the
    // command.
    if (!SfxRunningIs<TWork_CEffectLightBall1>(adv)) return SfxFail(E_FAIL);
    StartLightBallFlash(adv->sceneEffectTask);
    return SfxWaitIn(work, continueNow, LightBallWaitStep);
}

HRESULT EffectStop(CTaskInfo* task, CTWork_Scenario*, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = SfxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    // Calls the task's own Stop, where EffectRelease goes through EndTask. Both commands let the
    // script go on in the same frame.
    if (adv->sceneEffectTask != nullptr) adv->sceneEffectTask->Stop();
    return SfxNext(task, continueNow, true);
}

HRESULT EffectRelease(CTaskInfo* task, CTWork_Scenario*, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = SfxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    EndTask(adv->sceneEffectTask);
    return SfxNext(task, continueNow, true);
}

HRESULT WaveStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    // WaveStartBody creates the wave and WaveStartStep then moves the script on; the wave keeps
    // running until WaveEnd.
    return RunGameCommand(task, work, continueNow, WaveStartBody, WaveStartStep);
}

HRESULT WaveEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = SfxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    if (adv->sceneEffectTask == nullptr) return SfxNext(task, continueNow, false);
    if (!SfxRunningIs<TWork_CEffectWave>(adv)) return SfxFail(E_FAIL);
    // Only starts the fade. The step that follows ends the task and clears the kind when the wave
    // has settled.
    FadeOutWave(adv->sceneEffectTask);
    return SfxWaitIn(work, continueNow, FadeOutWaitStep<IsWaveSettled>);
}

HRESULT RasterStart(CTaskInfo* task, CTWork_Scenario*, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = SfxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    if (adv->sceneEffectTask != nullptr) return SfxNext(task, continueNow, false);
    // Uses the same draw priority as the wave. The two never stand in the slot together, since
    // each starts only when it is empty.
    hr = CreateRasterTask(&adv->sceneEffectTask, task, SfxOnActiveScreen(adv, kWaveDrawPriority));
    if (FAILED(hr)) return SfxFail(hr);
    adv->sceneEffectId = SCENE_EFFECT_RASTER;
    StartSceneEffect(adv->sceneEffectTask);
    return SfxNext(task, continueNow, false);
}

HRESULT RasterEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = SfxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    if (adv->sceneEffectTask == nullptr) return SfxNext(task, continueNow, false);
    if (!SfxRunningIs<TWork_CEffectRaster>(adv)) return SfxFail(E_FAIL);
    // Same course as WaveEnd, with the raster's own test for the end of the fade.
    FadeOutRaster(adv->sceneEffectTask);
    return SfxWaitIn(work, continueNow, FadeOutWaitStep<IsRasterSettled>);
}

HRESULT LeafEffect(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = SfxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    if (adv->sceneEffectTask != nullptr) return SfxNext(task, continueNow, false);
    if (FAILED(hr = CreateLeafEffect(&adv->sceneEffectTask, task))) return SfxFail(hr);
    StartLeafEffect(adv->sceneEffectTask);
    // LeafWaitStep ends the task afterwards, so the slot is given up within this one command.
    return SfxWaitIn(work, continueNow, LeafWaitStep);
}

HRESULT BasinEffect(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = SfxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    // An occupied slot drops the effect altogether; it is not queued for later.
    if (adv->sceneEffectTask != nullptr) return SfxNext(task, continueNow, false);
    if (FAILED(hr = CreateBasinTask(&adv->sceneEffectTask, task))) return SfxFail(hr);
    StartSceneEffect(adv->sceneEffectTask);
    return SfxWaitIn(work, continueNow, BasinWaitStep);
}

// ---- the cover slot ----

HRESULT CoverEffect(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    // Creation and waiting are split: CoverEffectBody fills the slot, and CoverWaitStep holds the
    // script until the cover is done, unless the body cleared it.
    return RunGameCommand(task, work, continueNow, CoverEffectBody, CoverWaitStep);
}

HRESULT CoverEffectStop(CTaskInfo* task, CTWork_Scenario*, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = SfxAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    // Covers have a slot of their own, so stopping one leaves the scene effect running. An empty
    // slot is fine and the script goes on at once.
    if (adv->coverTask != nullptr) adv->coverTask->Stop();
    return SfxNext(task, continueNow, true);
}

}  // namespace AdvPart
