/*
 * Carries one script command from its entry to the next. The runners that take a body poll the
 * input, copy the entry words while the cursor still stands on the entry, fetch the arguments and
 * call the body. After that they either install a wait step on the scenario or advance through
 * ScenarioNextCommand. KeepParamsAndStep goes another way: it neither polls nor fetches, but has
 * the scenario keep the arguments for the step it installs.
 */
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

// A command's opening: the script input is polled, then the entry read and its arguments fetched.
class CommandOpening {
public:
    // The comma expression polls first and reads the entry second. Members are built in
    // declaration order, so entry_ has to stay declared before args_.
    explicit CommandOpening(CTWork_Scenario* script)
        : entry_((PollScriptInput(), ReadCommandEntry(script))), args_(script->GetParamAccess()) {}

    HRESULT Fetch() {
        if (entry_.argumentCount == 0) return S_OK;
        const HRESULT hr = args_.Setup(entry_.argumentCount);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        // Set after Setup succeeded, so Params() stays null both for a command without arguments
        // and after a failed fetch, while Args() still refers to the object.
        params_ = &args_;
        return S_OK;
    }
    // Fetch, then the adventure work the task belongs to.
    HRESULT FetchOnAdventure(CTaskInfo* task, CTWork_Adventure** adv) {
        const HRESULT hr = Fetch();
        if (FAILED(hr)) return hr;
        const HRESULT found = GetAdventure(task, nullptr, adv);
        if (FAILED(found)) return ReportHResult(found, SOURCE_POS, REPORT_ERROR, kTextError);
        return S_OK;
    }
    DWORD EntryValue() const { return entry_.value; }
    // Null when the command has no arguments.
    CParamCtrl3* Params() { return params_; }
    // Never null: with no arguments every value reads 0.
    const CParamCtrl3& Args() const { return args_; }

private:
    CommandEntry entry_;
    CParamCtrl3 args_;
    CParamCtrl3* params_ = nullptr;
};

HRESULT WaitResumed(CTaskInfo* task) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // Returning without advancing leaves the current step installed, so the same test is made
    // again on the next call.
    if (adv->busy != 0) return S_OK;
    hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

}  // namespace

HRESULT RunGameCommand(CTaskInfo* task, CTWork_Scenario* script, BYTE* continueNow,
                       GameCommandBody body, ScriptCommandHandler waitStep) {
    CommandOpening opening(script);
    HRESULT hr = opening.Fetch();
    if (FAILED(hr)) return hr;
    // The body gets the address of this local copy. A body that finishes at once stores null here
    // and the script goes on in the same frame; one that needs another wait stores its own step.
    ScriptCommandHandler step = waitStep;
    hr = body(task, opening.Params(), opening.EntryValue(), &step);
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

HRESULT RunAdventureCommand(CTaskInfo* task, CTWork_Scenario* script, BYTE* continueNow,
                            AdventureCommandBody body, NextCommandStart start) {
    CommandOpening opening(script);
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = opening.FetchOnAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    hr = body(adv, opening.Args());
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // With NextFrame the flag is left as the caller set it.
    if (start == NextCommandStart::ThisFrame) *continueNow = 1;
    return S_OK;
}

HRESULT KeepParamsAndStep(CTaskInfo* /*task*/, CTWork_Scenario* script, BYTE* continueNow,
                          ScriptCommandHandler step) {
    // Must come before KeepParams, which is told how many arguments belong to the entry the cursor
    // stands on. A count of 0 is passed on as well.
    const CommandEntry entry = ReadCommandEntry(script);
    const HRESULT hr = script->KeepParams(nullptr, entry.argumentCount);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    script->SetCommandStep(step, nullptr);
    *continueNow = 1;
    return S_OK;
}

HRESULT RunPartBootCommand(CTaskInfo* task, CTWork_Scenario* script, BYTE* continueNow,
                           PartBootBody bootBody) {
    CommandOpening opening(script);
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = opening.FetchOnAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    hr = bootBody(task, opening.Params(), opening.EntryValue(), adv);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *continueNow = 0;
    // The wait step advances as soon as it finds busy at 0, so bootBody has to leave the adventure
    // busy, or the script would run on beside the new part.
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

// Holding the skip key passes one wait after another, while an advance press counts just in the
// frame it is pushed.
bool IsSkipInput() {
    return IsInputHeld(INPUT_SKIP_KEY) || IsInputPushed(INPUT_MASK_DECIDE) ||
           GetTrayModeToggle(1) != 0;
}

}  // namespace AdvPart
