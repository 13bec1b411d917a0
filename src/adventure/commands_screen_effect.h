// The screen-effect commands: vibration, flash, surprise, shake, focus lines and the screen blur
// over the whole adventure scene. Each effect lives in its own task slot of the adventure work;
// timed effects are waited for (a click or skipping cuts them short), endless ones are kept in
// the adventure's saved-effect blocks until their stop command.
#pragma once

#include "adventure/adventure_work.h"
#include "data/scenario_task.h"

namespace AdvPart {

// The 13-word vibration record the vibration commands pass (16.16 fixed point).
void FillVibrateParams(DWORD duration, DWORD cycle, DWORD ampX, DWORD ampY, DWORD scaleX,
                       DWORD scaleY, DWORD rotation, DWORD out[VIB_WORDS]);

// Draw band of the object type (0: band 3) with the 24-bit priority and the active screen's bit.
DWORD EffectDrawPriority(CTWork_Adventure* adv, DWORD type, DWORD priority);
// Screen effects are switched on and nobody skips; withSkipKey also asks that the skip key is
// not held.
bool ScreenEffectsAllowed(bool withSkipKey);

HRESULT Vibrate(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT VibrateEx(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT VibrateStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT FlashQuick(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT Flash(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT Surprise(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT Shake(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ShakeEx(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ShakeStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT FocusLinePreset(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT FocusLine(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT FocusLineStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT EffectSlotEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT SmoothPreset(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT Smooth(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT SmoothChange(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT SmoothOff(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

}  // namespace AdvPart
