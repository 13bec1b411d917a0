// The page commands of the manual page mode: a new line, the click waits and the page break; and
// the page clear of both modes. In the automatic page mode the texts wait and break pages
// themselves, and the line and wait commands only log a warning.
#pragma once

#include "data/scenario_task.h"

namespace AdvPart {

HRESULT TextNewLine(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT TextClickWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT TextClickWaitB(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT TextPageBreak(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT TextClear(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

}  // namespace AdvPart
