// The scene effects (weather, particles, lights) a saved game can bring back: one entry per kind
// 1..10 with its plain constructor, its constructor from saved state and its state writer. The
// scene-effect commands fill the entries; an entry without a constructor makes nothing.
#pragma once

#include "core/task_info.h"
#include "platform/kernel/win_types.h"

namespace AdvPart {

class CTWork_Adventure;

constexpr DWORD SCENE_EFFECT_KINDS = 10;

struct SceneEffectEntry {
    HRESULT (*create)(CTWork_Adventure* adv) = nullptr;
    HRESULT (*restore)(CTWork_Adventure* adv, HANDLE file) = nullptr;
    HRESULT (*save)(CTWork_Adventure* adv, HANDLE file) = nullptr;
};

// The entry of kind 1..10; null for any other kind.
const SceneEffectEntry* FindSceneEffect(DWORD kind);
// Kinds whose state is saved with the game and read back by the effect itself.
bool SceneEffectKeepsState(DWORD kind);

}  // namespace AdvPart
