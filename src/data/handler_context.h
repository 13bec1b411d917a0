// What a command handler of the adventure part works with: the interpreter's work, its argument
// accessor and the adventure's work, which the interpreter keeps as its callback argument. The
// adventure's work stays opaque here; the adventure library converts it with a checked cast.
#pragma once

#include "platform/kernel/win_types.h"

class CTaskInfo;
class CTWork_Scenario;
class CParamAccess3;
class ITaskWork;

struct SAdvCommandContext {
    CTWork_Scenario* scenarioWork = nullptr;
    CParamAccess3* params = nullptr;
    ITaskWork* adventure = nullptr;
};

// Fills out for the interpreter task: a task without an interpreter work fails with the checked
// cast's result; a missing accessor or adventure is reported and E_FAIL. out is then cleared.
HRESULT GetHandlerContext(CTaskInfo* task, SAdvCommandContext* out);
