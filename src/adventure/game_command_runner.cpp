#include "adventure/game_command_runner.h"

#include "adventure/adventure_services.h"
#include "core/report.h"
#include "core/system_info.h"
#include "data/handler_context.h"
#include "data/script_input.h"

namespace AdvPart {

namespace {

struct CommandEntry {
    DWORD argumentCount = 0;
    DWORD value = 0;
};

// Read before the arguments are fetched: fetching moves the cursor onto them.
CommandEntry ReadCommandEntry(CTWork_Scenario* script) {
    CCdReader31& cursor = script->GetParamAccess()->GetCursor();
    return CommandEntry{cursor.GetEntryWord(1), cursor.GetIndexWord(1)};
}

HRESULT FetchArguments(CParamCtrl3& args, DWORD count, CParamCtrl3** params) {
    *params = nullptr;
    if (count == 0) return S_OK;
    const HRESULT hr = args.Setup(count);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *params = &args;
    return S_OK;
}

HRESULT WaitResumed(CTaskInfo* task) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    if (adv->busy != 0) return S_OK;
    hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

}  // namespace

HRESULT RunGameCommand(CTaskInfo* task, CTWork_Scenario* script, BYTE* continueNow,
                       GameCommandBody body, ScriptCommandHandler waitStep) {
    PollScriptInput();
    const CommandEntry entry = ReadCommandEntry(script);
    CParamCtrl3 args(script->GetParamAccess());
    CParamCtrl3* params = nullptr;
    HRESULT hr = FetchArguments(args, entry.argumentCount, &params);
    if (FAILED(hr)) return hr;
    ScriptCommandHandler step = waitStep;
    hr = body(task, params, entry.value, &step);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    if (step != nullptr) {
        *continueNow = 0;
        script->SetCommandStep(step, nullptr);
        return S_OK;
    }
    *continueNow = 1;
    hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT KeepParamsAndStep(CTaskInfo* /*task*/, CTWork_Scenario* script, BYTE* continueNow,
                          ScriptCommandHandler step) {
    const CommandEntry entry = ReadCommandEntry(script);
    const HRESULT hr = script->KeepParams(nullptr, entry.argumentCount);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    script->SetCommandStep(step, nullptr);
    *continueNow = 1;
    return S_OK;
}

HRESULT RunPartBootCommand(CTaskInfo* task, CTWork_Scenario* script, BYTE* continueNow,
                           PartBootBody bootBody) {
    PollScriptInput();
    const CommandEntry entry = ReadCommandEntry(script);
    CParamCtrl3 args(script->GetParamAccess());
    CParamCtrl3* params = nullptr;
    HRESULT hr = FetchArguments(args, entry.argumentCount, &params);
    if (FAILED(hr)) return hr;
    CTWork_Adventure* adv = nullptr;
    hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = bootBody(task, params, entry.value, adv);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *continueNow = 0;
    script->SetCommandStep(&WaitAdventureResumed, nullptr);
    return S_OK;
}

HRESULT WaitAdventureResumed(CTaskInfo* task, CTWork_Scenario* /*script*/, BYTE* /*continueNow*/) {
    return WaitResumed(task);
}

HRESULT WaitAdventureResumedAgain(CTaskInfo* task, CTWork_Scenario* /*script*/,
                                  BYTE* /*continueNow*/) {
    return WaitResumed(task);
}

bool IsSkipInput() {
    return IsInputHeld(INPUT_SKIP_KEY) || IsInputPushed(INPUT_MASK_DECIDE) ||
           GetTrayModeToggle(1) != 0;
}

}  // namespace AdvPart
