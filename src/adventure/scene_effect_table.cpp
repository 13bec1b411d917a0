/*
 * Maps a scene effect number to the functions that recognise, create, start, end, save and rebuild
 * that effect, through one constant table. FindSceneEffect is the only reader of that table.
 * Saving goes through SavedSceneEffectKind, which checks the recorded number against the task in
 * the slot. After a load, RebuildSceneEffect builds the effect again from the number and starts
 * it. For the kinds with saved state, the entry's load has to run before the rebuild, as restore
 * works from what was read.
 */
#include "adventure/scene_effect_table.h"

#include "adventure/adventure_work.h"
#include "core/global_work_table.h"
#include "effects/anime_effect.h"
#include "effects/candle.h"
#include "effects/cherry.h"
#include "effects/effect_wave.h"
#include "effects/lamp.h"
#include "effects/rain.h"
#include "effects/snow.h"
#include "effects/spark.h"

namespace AdvPart {

namespace {

// dynamic_cast gives null for a null work as well as for another class, so an empty slot and a
// slot with a different effect both give false.
template <class W>
bool SceneWorkIs(CTaskInfo* task) {
    return task != nullptr && dynamic_cast<W*>(task->GetWork()) != nullptr;
}

// Both lamp kinds share one work class, so the class alone cannot tell 6 from 7; the layout the
// work holds decides.
template <DWORD Layout>
bool LampLayoutIs(CTaskInfo* task) {
    auto* work = task != nullptr ? dynamic_cast<TWork_CEffectLamp*>(task->GetWork()) : nullptr;
    return work != nullptr && work->lamps == (Layout == 1 ? LampLayout1 : LampLayout2);
}

// A fresh read replaces whatever an earlier read left parked and nothing rebuilt.
HRESULT LoadWave(HANDLE file) {
    delete GlobalWorkTable::Erase(CGW_EffectWave::kKind);
    return LoadWaveState(file);
}

// Swaps the arguments, since the table's save pointer takes the file first and SaveAnimeEffect
// takes the task first.
HRESULT SaveAnime(HANDLE file, CTaskInfo* task) {
    return SaveAnimeEffect(task, file);
}

HRESULT LoadAnime(HANDLE file) {
    delete GlobalWorkTable::Erase(CGW_EffectAnime::kId);
    return LoadAnimeEffect(file);
}

// An entry must stand at index kind - 1, because the lookup never compares the kind field. A null
// pointer means the kind lacks that step.
const SceneEffectEntry kSceneEffects[SCENE_EFFECT_KINDS] = {
    {1, SceneWorkIs<TWork_CEffectRain>, CreateRainEffect, StartRainEffect, nullptr, nullptr,
     nullptr, SetPolygonEffectFadeOut, IsPolygonEffectFadeOutDone},
    {2, SceneWorkIs<TWork_CEffectSnow>, CreateSnowEffect, StartSnowEffect, nullptr, nullptr,
     nullptr, SetSnowEffectFadeOut, IsSnowEffectFadeOutDone},
    {3, SceneWorkIs<TWork_CEffectCherry>, CreateCherryEffect, StartCherryEffect, nullptr, nullptr,
     nullptr, SetCherryEffectFadeOut, IsCherryEffectFadeOutDone},
    {4, SceneWorkIs<TWork_CEffectSpark>, CreateSparkEffect, StartSparkEffect, nullptr, nullptr,
     nullptr, SetSparkEffectFadeOut, IsSparkEffectFadeOutDone},
    {5, SceneWorkIs<TWork_CEffectCandle>, CreateCandleEffect, StartCandleEffect, nullptr, nullptr,
     nullptr, SetCandleEffectFadeOut, IsCandleEffectFadeOutDone},
    {6, LampLayoutIs<1>, CreateLampEffect1, StartLampEffect, nullptr, nullptr, nullptr,
     SetLampEffectFadeOut, IsLampEffectFadeOutDone},
    {7, LampLayoutIs<2>, CreateLampEffect2, StartLampEffect, nullptr, nullptr, nullptr,
     SetLampEffectFadeOut, IsLampEffectFadeOutDone},
    {8, SceneWorkIs<TWork_CEffectWave>, nullptr, StartSceneEffect, SaveWaveState, LoadWave,
     RestoreWaveTask, nullptr, nullptr},
    {9, SceneWorkIs<TWork_CEffectRaster>, nullptr, StartSceneEffect, nullptr, nullptr, nullptr,
     nullptr, nullptr},
    {10, SceneWorkIs<TWork_CEffectAnime>, nullptr, StartRestoredAnimeEffect, SaveAnime, LoadAnime,
     RestoreAnimeEffect, nullptr, nullptr},
};

}  // namespace

const SceneEffectEntry* FindSceneEffect(DWORD kind) {
    // The range test keeps kind 0 from wrapping in the unsigned subtraction; kind 10 reads index
    // 9.
    return kind >= 1 && kind <= SCENE_EFFECT_KINDS ? &kSceneEffects[kind - 1] : nullptr;
}

bool SceneEffectKeepsState(DWORD kind) {
    const SceneEffectEntry* entry = FindSceneEffect(kind);
    return entry != nullptr && entry->save != nullptr;
}

DWORD SavedSceneEffectKind(const CTWork_Adventure* adv) {
    const SceneEffectEntry* entry = FindSceneEffect(adv->sceneEffectId);
    // With an empty slot, kind 8 is saved as 0, while kind 3 stays 3 because it has no save
    // function and is created afresh.
    if (entry != nullptr && entry->save != nullptr && !entry->matches(adv->sceneEffectTask))
        return 0;
    return adv->sceneEffectId;
}

HRESULT RebuildSceneEffect(CTWork_Adventure* adv) {
    const SceneEffectEntry* entry = FindSceneEffect(adv->sceneEffectId);
    // Kind 9 has neither function and ends here.
    if (entry == nullptr || (entry->restore == nullptr && entry->create == nullptr)) return S_FALSE;
    const HRESULT hr = entry->restore != nullptr
                           ? entry->restore(&adv->sceneEffectTask, adv->scenarioTask)
                           : entry->create(&adv->sceneEffectTask, adv->scenarioTask);
    if (FAILED(hr)) return hr;
    // Not reached after a failed build, so start never runs on a task that was not made. Its
    // pointer needs no test, as every entry has one.
    entry->start(adv->sceneEffectTask);
    return S_OK;
}

}  // namespace AdvPart
