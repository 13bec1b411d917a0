// The scenario's movie-texture commands: a movie opened into one of the adventure's two movie
// slots, played as a layer of the screen (optionally the mosaic's source), shown, hidden,
// stopped, and waited for.
#pragma once

#include "data/scenario_task.h"

class CTaskInfo;

namespace AdvPart {

HRESULT MovieTextureOpen(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT MovieTextureIsReady(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT MovieTexturePlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT MovieTextureStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT MovieTextureWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT MovieTextureShow(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT MovieTextureWaitEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

}  // namespace AdvPart
