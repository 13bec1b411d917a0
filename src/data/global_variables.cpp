/*
 * Keeps one CScenarioVariable as a function-local static, built by the first GetGlobalVariables
 * call; creation, naming, lookup and release are forwarded to that same object.
 */
#include "data/global_variables.h"

#include "data/scenario_variable.h"

CScenarioVariable* GetGlobalVariables() {
    static CScenarioVariable globals;
    return &globals;
}

HRESULT CreateGlobalVariables(DWORD count) {
    return GetGlobalVariables()->Create(count);
}

HRESULT AddGlobalVariableName(const char* name, DWORD index) {
    return GetGlobalVariables()->AddName(name, index);
}

DWORD* GetGlobalVariablePtr(const char* name) {
    return GetGlobalVariables()->GetVariablePtrByName(name);
}

void ReleaseGlobalVariables() {
    GetGlobalVariables()->Release();
}
