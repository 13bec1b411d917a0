// The global save's variable set: the global script variables, created and named by the scenario
// system set-up, saved as an 'SVAR' chunk of the global save.
#pragma once

#include "platform/kernel/win_types.h"

class CScenarioVariable;

// Create(count) on the global set; its result unchanged.
HRESULT CreateGlobalVariables(DWORD count);
HRESULT AddGlobalVariableName(const char* name, DWORD index);
// The cell of name, or null (with the set's reports).
DWORD* GetGlobalVariablePtr(const char* name);
void ReleaseGlobalVariables();
// The set itself (the interpreter binds its cells; the global save writes and reads its chunk).
CScenarioVariable* GetGlobalVariables();
