// The screen fades of the scenario: fades from and to black over the scene (or in front of the
// interface) held in the adventure's cover slot, and their stop.
#pragma once

#include "data/scenario_task.h"
#include "platform/kernel/win_types.h"

namespace AdvPart {

constexpr DWORD FADE_SCENE_DRAW_PRIORITY = 0x0600270F;
constexpr DWORD FADE_FRONT_DRAW_PRIORITY = 0xF700273C;
constexpr DWORD FADE_MOVE_PRIORITY = 40;

// Whether the cover slot holds a live fade, or a live task of another class.
bool IsCoverFade(CTaskInfo* cover);
bool IsCoverOtherEffect(CTaskInfo* cover);

HRESULT FadeIn(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT FadeOut(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT FadeInFront(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT FadeOutFront(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT FadeStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

}  // namespace AdvPart
