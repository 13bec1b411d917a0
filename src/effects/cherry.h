// Cherry petals: 40 petals falling across the scene until the owner fades them out.
#pragma once

#include "effects/effect_animation.h"
#include "effects/leaf_factor.h"

class TWork_CEffectCherry : public TWork_IEffectAnimation {
public:
    static constexpr int kPetals = 40;
    const char* GetName() override { return "TWork_CEffectCherry"; }
    void Update() override;
    void Draw(IDirect3DDevice9* device);

    CCherryFactor petals[kPetals];
};

HRESULT CreateCherryEffect(CTaskInfo** slot, CTaskInfo* scriptTask);
void StartCherryEffect(CTaskInfo* task);
void SetCherryEffectFadeOut(CTaskInfo* task, DWORD ms);
bool IsCherryEffectFadeOutDone(CTaskInfo* task);
