// The sound-library commands: sounds of the three category tasks of the sound library (bgm, se,
// voice) played from loose Ogg files under names the script chooses, with cross-fades, volume
// changes, fade-outs and waits. The command entry's value word selects the category. Also the
// command that holds the script where it stands.
#pragma once

#include "data/scenario_task.h"

class CTaskInfo;

namespace AdvPart {

// The task and default name of a category (0 bgm, 1 se, 2 voice): E_INVALIDARG for another
// number, E_FAIL ("error") when the category's task does not run.
HRESULT GetSoundMgCategory(CTaskInfo** task, const char** name, DWORD category);

HRESULT SoundLibPlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT SoundLibFadeOut(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT SoundLibWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT SoundLibVolume(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT HoldScript(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

}  // namespace AdvPart
