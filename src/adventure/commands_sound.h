// The scenario's sound commands: music, effects, voices and background voices, the sound stack,
// and the waits for effects and voices. They call the sound command functions of the live
// manager; what they start lives there, so they keep no state of their own.
#pragma once

#include "data/scenario_task.h"

namespace AdvPart {

// The longest fade a script may ask for, in ms.
constexpr DWORD kScriptFadeLimit = 30000;

HRESULT BgmPlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT BgmPlayOnce(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT BgmStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT BgmChange(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT BgmVolume(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT SePlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT SeStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT SeVolume(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT VoicePlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT VoiceStopAll(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT SoundPush(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT SoundPop(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT SoundStackClear(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT SeWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT VoiceWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT BgvPlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT BgvStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT BgvChange(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT BgvVolume(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

}  // namespace AdvPart
