// Commands on script values: filling a run of variables, the two script values kept in the play
// record of every save slot, and the unlocking of extra CGs in the global save.
#pragma once

#include "data/scenario_task.h"
#include "platform/kernel/win_types.h"

namespace AdvPart {

// The extra CGs a script may unlock: numbers 1..904 (index number - 1).
constexpr DWORD EXTRA_CG_LAST = 904;

HRESULT VarFill(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT SaveValueSet(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT SaveValueGet(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT RegExtraCG(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

}  // namespace AdvPart
