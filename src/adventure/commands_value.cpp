/*
 * Fills runs of script variables, exchanges two values with the save slot data and unlocks extra
 * CGs. Each command hands its body to RunGameCommand without a follow-up step, and each body first
 * fetches the handler context through ContextOf and gives up if that fails. VarFillBody also uses
 * the context's scenario work to check its range; the other bodies need just the successful fetch.
 */
#include "adventure/commands_value.h"

#include "adventure/game_command_runner.h"
#include "core/report.h"
#include "data/global_save.h"
#include "data/handler_context.h"
#include "save/slot_header.h"

namespace AdvPart {

namespace {

// The mode argument of SaveValueSet and SaveValueGet; other modes change nothing and still
// succeed.
enum : DWORD { SAVE_VALUE_WORD = 1, SAVE_VALUE_LEVEL = 2 };

HRESULT ContextOf(CTaskInfo* task, SAdvCommandContext* context) {
    const HRESULT hr = GetHandlerContext(task, context);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// The bounds of a fill must name cells that can be written, so VarFillBody refuses other argument
// types before it asks for pointers.
bool IsVariableArgument(const CParamCtrl3& params, DWORD i) {
    const DWORD type = params.GetType(i);
    return type == PARAM_VARIABLE || type == PARAM_STACKED;
}

// The run from first to last, both inside one variable table, first not after last. The end of
// the table a cell lies in tells the tables apart; a cell outside both ends right after itself.
bool IsVariableRun(const CTWork_Scenario* script, const DWORD* first, const DWORD* last) {
    if (first == nullptr || last == nullptr || last < first) return false;
    // Both sides compute the end of the table. In a table of 100 cells, cells 10 and 14 give 10 +
    // 90 and 14 + 86, which match; a cell of another table leads to a different end.
    return first + script->CellsFrom(first) == last + script->CellsFrom(last);
}

HRESULT VarFillBody(CTaskInfo* task, CParamCtrl3* params, DWORD, ScriptCommandHandler*) {
    SAdvCommandContext context;
    HRESULT hr = ContextOf(task, &context);
    if (FAILED(hr)) return hr;
    if (params == nullptr || params->GetCount() < 3 || !IsVariableArgument(*params, 0) ||
        !IsVariableArgument(*params, 1)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    DWORD* first = params->GetVariablePtr(0);
    DWORD* last = params->GetVariablePtr(1);
    if (!IsVariableRun(context.scenarioWork, first, last)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    // Read before the loop, because the argument may itself be a variable inside the run being
    // overwritten.
    const DWORD value = params->GetValue(2);
    // The last cell is included: 10 to 14 writes five cells, and equal bounds write one.
    for (DWORD* cell = first; cell <= last; ++cell) *cell = value;
    return S_OK;
}

HRESULT SaveValueSetBody(CTaskInfo* task, CParamCtrl3* params, DWORD, ScriptCommandHandler*) {
    SAdvCommandContext context;
    const HRESULT hr = ContextOf(task, &context);
    if (FAILED(hr)) return hr;
    if (params == nullptr) return S_OK;
    const DWORD mode = params->GetValue(0);
    const DWORD value = params->GetValue(1);
    if (mode == SAVE_VALUE_WORD) SetSlotColor(value);
    if (mode == SAVE_VALUE_LEVEL) SetSlotScriptValue(value);  // 3 and more are kept as 2
    return S_OK;
}

HRESULT SaveValueGetBody(CTaskInfo* task, CParamCtrl3* params, DWORD, ScriptCommandHandler*) {
    SAdvCommandContext context;
    const HRESULT hr = ContextOf(task, &context);
    if (FAILED(hr)) return hr;
    if (params == nullptr) return S_OK;
    const DWORD mode = params->GetValue(0);
    DWORD* variable = params->GetVariablePtr(1);
    // Without a variable to write to, the command does nothing and succeeds. An unknown mode
    // likewise leaves the variable as it was.
    if (variable == nullptr) return S_OK;
    if (mode == SAVE_VALUE_WORD) *variable = GetSlotColor();
    if (mode == SAVE_VALUE_LEVEL) *variable = GetSlotScriptValue();
    return S_OK;
}

HRESULT RegExtraCGBody(CTaskInfo* task, CParamCtrl3* params, DWORD, ScriptCommandHandler*) {
    SAdvCommandContext context;
    const HRESULT hr = ContextOf(task, &context);
    if (FAILED(hr)) return hr;
    const DWORD count = params != nullptr ? params->GetCount() : 0;
    for (DWORD i = 0; i < count; ++i) {
        const LONG n = static_cast<LONG>(params->GetValue(i));
        // Zero and negative numbers are passed over, while one above the limit ends the list. With
        // 5, 0, 905, 7 only index 4 is unlocked, and 7 is not reached.
        if (n <= 0) continue;
        if (static_cast<DWORD>(n) > EXTRA_CG_LAST) break;  // this and the rest are ignored
        GetGlobalSaveData()->SetCgUnlocked(static_cast<DWORD>(n) - 1);
    }
    return S_OK;
}

}  // namespace

HRESULT VarFill(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, &VarFillBody, nullptr);
}

HRESULT SaveValueSet(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, &SaveValueSetBody, nullptr);
}

HRESULT SaveValueGet(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, &SaveValueGetBody, nullptr);
}

HRESULT RegExtraCG(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, &RegExtraCGBody, nullptr);
}

}  // namespace AdvPart
