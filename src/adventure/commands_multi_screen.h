// The scenario's multi-screen commands: a scene is prepared on the hidden screen of the
// adventure's multi-screen task and cross-faded to. Two commands flip where new layers are
// placed, one starts the cross-fade (handing an off-screen movie to the movie mosaic) and one
// waits for it to end.
#pragma once

#include "data/scenario_task.h"

namespace AdvPart {

HRESULT MultiScreenSwap(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
// The command entry's value: duration in ms in the low 16 bits, wait flag in the high 16 bits.
HRESULT MultiScreenCrossFade(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT MultiScreenWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

}  // namespace AdvPart
