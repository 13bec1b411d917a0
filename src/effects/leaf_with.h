// The single leaf: one leaf drifts, swaying, from the upper right to the bottom left of the
// screen, always at the atlas's own alpha, and then ends its own task.
#pragma once

#include "effects/effect_animation.h"
#include "effects/leaf_factor.h"

class TWork_CEffectLeafWith : public TWork_IEffectAnimation {
public:
    using Phase = void (TWork_CEffectLeafWith::*)();

    const char* GetName() override { return "TWork_CEffectLeafWith"; }
    void Update() override { (this->*phase)(); }
    void Draw(IDirect3DDevice9* device);
    bool IsLanded() const { return phase == &TWork_CEffectLeafWith::LeafWithLanded; }

    void LeafWithInit();
    void LeafWithDrift();
    void LeafWithLanded() {}
    void LeafWithMove();

    Phase phase = &TWork_CEffectLeafWith::LeafWithInit;
    INT entry = 0;
    float x = 0.0f;
    float y = 0.0f;
    float swing = 0.0f;  // radians
    INT frameTimer = 0;
};

// The leaf's frames of CherryFrames, 8 entries and the end mark.
extern const FrameSequenceEntry LeafWithSequence[9];

// Created waiting; StartSceneEffect makes it start in the following frame.
HRESULT CreateLeafWithEffect(CTaskInfo** slot, CTaskInfo* scriptTask);
