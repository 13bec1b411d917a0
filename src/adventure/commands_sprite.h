// The scenario's sprite commands: sprites playing sequence files, placed, shown and released by
// name under the scene's one sprite manager, with clickable areas whose click plays a voice.
// While any sprite is active the adventure keeps bit 31 of its sequence state set, and only then
// does the save carry the sprites.
#pragma once

#include "adventure/adventure_work.h"
#include "data/scenario_task.h"
#include "games/sprite_voice.h"

namespace AdvPart {

constexpr DWORD kSpriteWithHitPriority = 0x4000384;

// The draw priority of a script's layer value v (layer v / 1000000 of 0..4, number v mod
// 1000000 ORed into the layer's base); values outside 0..4 999 999 are refused with a report
// and E_INVALIDARG.
HRESULT PackDrawPriority(INT value, DWORD* priority);

// The voice channel the scene's clickable sprites play through.
ISprite7734VoiceChannel* AdventureSpriteVoice();

// The manager of adv, made under the interpreter task when there is none (bit 31 of the sequence
// state is set then).
HRESULT EnsureSpriteManager(CTWork_Adventure* adv, CTaskInfo* scenarioTask);

HRESULT SpriteCreate(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT SpriteRelease(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT SpriteAddHitRect(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT SpriteLoad(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT SpriteShow(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT SpriteCreateWithHit(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

}  // namespace AdvPart
