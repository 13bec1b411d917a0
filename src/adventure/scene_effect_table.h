// The scene effects the adventure tracks by kind in its scene-effect slot, so that a saved game
// brings them back: 1 rain, 2 snow, 3 cherry petals, 4 sparks, 5 candles, 6 and 7 the two lamp
// layouts, 8 the wave, 9 the raster, 10 the looping overlay. Each kind has its start, the weather
// kinds 1..7 their plain creation and timed end, the wave and the overlay their saved state (read
// with the save, rebuilt when the scene is built). The raster is not rebuilt.
#pragma once

#include "core/task_info.h"
#include "platform/kernel/win_types.h"

namespace AdvPart {

class CTWork_Adventure;

constexpr DWORD SCENE_EFFECT_KINDS = 10;
constexpr DWORD SCENE_EFFECT_WEATHER_LAST = 7;
constexpr DWORD SCENE_EFFECT_WAVE = 8;
constexpr DWORD SCENE_EFFECT_RASTER = 9;
constexpr DWORD SCENE_EFFECT_ANIME = 10;

struct SceneEffectEntry {
    DWORD kind = 0;
    // True when the task's work is of the kind's class.
    bool (*matches)(CTaskInfo* task) = nullptr;
    // The plain creation (kinds 1..7); parent is the interpreter task, the effect is linked
    // under its parent.
    HRESULT (*create)(CTaskInfo** slot, CTaskInfo* parent) = nullptr;
    // Lets the created or rebuilt effect run.
    void (*start)(CTaskInfo* task) = nullptr;
    // Kinds 8 and 10: the state a save keeps, the reading of it, and the rebuild from what was
    // read.
    HRESULT (*save)(HANDLE file, CTaskInfo* task) = nullptr;
    HRESULT (*load)(HANDLE file) = nullptr;
    HRESULT (*restore)(CTaskInfo** slot, CTaskInfo* parent) = nullptr;
    // Weather kinds: the timed end (ms at 60 frames a second) and whether it has run out.
    void (*setEnd)(CTaskInfo* task, DWORD ms) = nullptr;
    bool (*isEndReached)(CTaskInfo* task) = nullptr;
};

// The entry of kind 1..10; null for any other kind.
const SceneEffectEntry* FindSceneEffect(DWORD kind);
// Kinds whose state is saved with the game and read back by the effect itself.
bool SceneEffectKeepsState(DWORD kind);
// The kind the save records: a kind that keeps state but whose effect is no longer in the slot
// (stopped or released by the script) is saved as none, so that the save stays readable.
DWORD SavedSceneEffectKind(const CTWork_Adventure* adv);
// Builds the effect of adv->sceneEffectId again in its slot under the interpreter task (the
// saved-state rebuild for kinds 8 and 10, the plain creation for 1..7) and starts it. S_FALSE
// when the kind cannot be rebuilt (the raster, or no kind of the table).
HRESULT RebuildSceneEffect(CTWork_Adventure* adv);

}  // namespace AdvPart
