// The leaf gust: the upper rows of the background picture bend in a wind while 80 leaves fly
// down and to the left; after 135 ticks the leaves fade out over 90 ticks. The wind goes on
// until the owner ends the task.
#pragma once

#include "effects/effect_animation.h"
#include "effects/leaf_factor.h"

constexpr char kLeafAtlas[] = "Leaf.png";

class TWork_CEffectLeaf : public TWork_IEffectAnimation {
public:
    using Phase = void (TWork_CEffectLeaf::*)();
    static constexpr int kLeaves = 80;

    const char* GetName() override { return "TWork_CEffectLeaf"; }
    void Update() override { (this->*phase)(); }
    void Draw(IDirect3DDevice9* device);

    void LeafInit();
    void LeafBlow();
    void LeafCalm();
    void StepLeaves();
    void SwayTopRows();

    Phase phase = &TWork_CEffectLeaf::LeafInit;
    CVTexture* sceneTexture = nullptr;  // background object 1's picture (borrowed)
    GridPoint grid[kGridRows][kGridCols] = {};
    CLeafFactor leaves[kLeaves];
    DWORD swayAngle = 0;  // degrees, +4 a tick
};

HRESULT CreateLeafEffect(CTaskInfo** slot, CTaskInfo* scriptTask);
void StartLeafEffect(CTaskInfo* task);
// True once the leaves' fade has run out (from tick 225 on).
bool IsLeafEffectDone(CTaskInfo* task);
