// The battle as a task beside the scenario: it loads the HUD and enemy sheets, takes the
// adventure's background picture, fades the screen in from black through the adventure's cover
// slot and then plays the battle on its fixed 17 ms ticks until the closing fade is over. The
// background, the enemy and the light draw from three child tasks at their own priorities, the
// HUD from the battle task itself.
#pragma once

#include <cstdint>
#include <memory>

#include "effects/effect_animation.h"
#include "games/battle_logic.h"

class TWork_CBattle7730 final : public TWork_IEffectAnimation, public IBattleOutput {
public:
    TWork_CBattle7730() = default;
    ~TWork_CBattle7730() override;
    const char* GetName() override { return "TWork_CBattle7730"; }
    void Update() override {}
    void PlaySoundEffect(int32_t number) override;

    // The battle's ticks for the frame clock `now`, with this frame's input.
    void RunTicks(DWORD now);
    // The child tasks stop drawing once the battle has stopped them.
    void StopChildrenWhenDone();

    std::unique_ptr<CBattle7730> battle;
    int32_t* result = nullptr;
    CTaskInfo* task = nullptr;
    CTaskInfo** coverSlot = nullptr;
    CQor4agMTTextureLoader extraLoader;
    STextureLoadEntry* uiEntry = nullptr;
    STextureLoadEntry* enemyEntries[3] = {};
    CVTexture* bgTexture = nullptr;
    CTaskInfo* bgTask = nullptr;
    CTaskInfo* enemyTask = nullptr;
    CTaskInfo* lightTask = nullptr;
    // Presses seen in frames without a tick wait for the next tick.
    uint32_t pendingTriggered = 0;
    // The keyboard and the first game pad at this frame's latch and at the one before.
    BYTE keys[256] = {};
    BYTE prevKeys[256] = {};
    BYTE pad[64] = {};
    BYTE prevPad[64] = {};
    BYTE padExtra[64] = {};
};

// Creates the battle task in `slot` beside `scenarioTask`. `coverSlot` holds the fade that
// darkened the screen; `result` is set to -1 now and to 1 (won) or 0 (lost) at the end.
HRESULT CreateBattleTask(CTaskInfo** slot, CTaskInfo* scenarioTask, CTaskInfo** coverSlot,
                         int32_t* result, int32_t lives, int32_t enemyIndex, int32_t enemyHp,
                         int32_t timeStep);
// The screen has been whited out at the end (the adventure's background may go).
bool IsBattleFinished(CTaskInfo* task);
// The closing fade is over: the battle task may end.
bool IsBattleClosed(CTaskInfo* task);
// The battle of a battle task (null for another task or before it is made).
CBattle7730* GetBattle(CTaskInfo* task);
