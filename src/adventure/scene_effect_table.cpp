#include "adventure/scene_effect_table.h"

namespace AdvPart {

namespace {
const SceneEffectEntry kSceneEffects[SCENE_EFFECT_KINDS] = {};
}  // namespace

const SceneEffectEntry* FindSceneEffect(DWORD kind) {
    return kind >= 1 && kind <= SCENE_EFFECT_KINDS ? &kSceneEffects[kind - 1] : nullptr;
}

bool SceneEffectKeepsState(DWORD kind) {
    return kind == 8 || kind == 10;
}

}  // namespace AdvPart
