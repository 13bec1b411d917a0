// Jumps, calls and returns of the scenario scripts. Scripts move between places by name: a jump
// goes to a label (name table 1) of the running or another script, a call first pushes a frame
// that names the calling script and the return point of the call command (name table 3), a return
// pops it, reopens that script when needed and continues after the call command. Calls with
// arguments enter at an entry point of name table 2. The frames live in the restore point.
#pragma once

#include "platform/kernel/win_types.h"

class CTaskInfo;
class CTWork_Scenario;
class CLocalSceneParam;
class CParamAccess3;

struct ScenarioCallFrame {
    char scriptName[129];
    char returnLabel[129];
    DWORD lineWord;
    BYTE argumentsPushed;
};

// value: a script position, or (byLabel) a const char* label sought in table 3 (returnTable) or 1.
HRESULT ScenarioLoadAndLocate(CTaskInfo* task, const char* name, const void* value, bool byLabel,
                              bool returnTable);
HRESULT ScenarioJumpToFileLabel(CTaskInfo* task, const char* name, const char* label,
                                bool returnTable);
HRESULT ScenarioJumpToFilePosition(CTaskInfo* task, const char* name, DWORD position);
// Places the cursor at label (in file when given); the caller then calls ScenarioFetchAfterJump.
HRESULT ScenarioJump(CTaskInfo* task, CLocalSceneParam* lsp, const char* file, const char* label);
HRESULT ScenarioCall(CTaskInfo* task, CLocalSceneParam* lsp, const char* file, const char* label,
                     const char* returnLabel);
HRESULT ScenarioReturn(CTaskInfo* task);
// The common end of the conditional commands: kind 1 jumps, any other kind calls.
HRESULT ScenarioTakeBranch(CTaskInfo* task, CTWork_Scenario* work, WORD kind, const char* file,
                           const char* label, const char* returnLabel, bool taken);
const char* GetScenarioName(CTWork_Scenario* work);
HRESULT GetCommandArgCount(CParamAccess3* access, DWORD* out);
