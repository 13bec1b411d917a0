/*
 * Carries a scenario through its named events, from setting up the registry to rebuilding the
 * scene afterwards. The start body creates the registry task in the adventure's eventTask, the
 * register and remove bodies work on it, and EventWaitStep polls it and jumps when an event is
 * current. Ending runs in stages: the end body starts a fade, EventEndWaitStep drops the registry
 * once the fade is over, and EventEndStep rebuilds the scene and moves the script on. A null
 * eventTask means no registry, and the register, remove, end and wait handlers then return S_OK
 * without acting.
 */
#include "adventure/event_commands.h"

#include "adventure/adventure_services.h"
#include "adventure/adventure_task.h"
#include "adventure/adventure_work.h"
#include "adventure/event_registry.h"
#include "core/report.h"
#include "core/task_utility.h"
#include "data/call_stack.h"
#include "data/handler_context.h"
#include "data/local_scene_param.h"
#include "effects/fade.h"

namespace AdvPart {

namespace {

// The adventure behind the interpreter task; failures are reported.
HRESULT EventAdventure(CTaskInfo* task, CTWork_Adventure** adv) {
    // Both lookups report their own failure here, so the callers pass the result on without a
    // second report.
    SAdvCommandContext context;
    HRESULT hr = GetHandlerContext(task, &context);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = GetAdventure(task, &context, adv);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

const char* EventTextArg(const CParamCtrl3* params, DWORD i) {
    // An argument of another type comes back as null: registering stores it as an empty text,
    // removing then does nothing.
    return params != nullptr && params->GetType(i) == PARAM_TEXT ? params->GetString(i) : nullptr;
}

HRESULT RegisterFromArgs(CTaskInfo* task, CParamCtrl3* params) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = EventAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    if (adv->eventTask == nullptr) return S_OK;
    hr = AddEvent(adv->eventTask, EventTextArg(params, 0), EventTextArg(params, 1),
                  EventTextArg(params, 2));
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

}  // namespace

HRESULT EventStartBody(CTaskInfo* task, CParamCtrl3*, DWORD, ScriptCommandHandler*) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = EventAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    ClearSceneState(adv);
    SetWaitIconFlag(adv, false);
    // The registry is made under the adventure's task, and its slot is the pointer that the other
    // event commands test.
    hr = CreateEventRegistryTask(&adv->eventTask, adv->task);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT EventRegisterBody(CTaskInfo* task, CParamCtrl3* params, DWORD, ScriptCommandHandler*) {
    return RegisterFromArgs(task, params);
}

// Works exactly as EventRegisterBody; a change to registration belongs in RegisterFromArgs, which
// serves both.
HRESULT EventRegisterBody2(CTaskInfo* task, CParamCtrl3* params, DWORD, ScriptCommandHandler*) {
    return RegisterFromArgs(task, params);
}

HRESULT EventRemoveBody(CTaskInfo* task, CParamCtrl3* params, DWORD, ScriptCommandHandler*) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = EventAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    if (adv->eventTask == nullptr) return S_OK;
    const char* name = EventTextArg(params, 0);
    if (name == nullptr) return S_OK;
    hr = RemoveEvent(adv->eventTask, name);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT EventEndBody(CTaskInfo* task, CParamCtrl3*, DWORD, ScriptCommandHandler* step) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = EventAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    // Returning here leaves step untouched, so with no registry there is neither a fade nor a
    // wait.
    if (adv->eventTask == nullptr) return S_OK;
    SetWaitIconFlag(adv, false);
    // The fade goes into SLOT_FADE because EventEndWaitStep watches that slot and EventEndStep
    // clears it.
    hr = CreateFadeTask(&adv->commandTasks[SLOT_FADE], adv->task, EVENT_END_FADE_MS, 0, false, 0, 0,
                        0xFFFFFFFFu);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    if (step != nullptr) *step = EventEndWaitStep;
    return S_OK;
}

HRESULT EventReadBody1(CTaskInfo*, CParamCtrl3* params, DWORD, ScriptCommandHandler*) {
    if (params != nullptr) {
        (void)params->GetValue(0);
        (void)EventTextArg(params, 1);
        // The third argument is optional, so the count is checked before it is read.
        if (params->GetCount() > 2) (void)EventTextArg(params, 2);
    }
    return S_OK;
}

HRESULT EventReadBody2(CTaskInfo*, CParamCtrl3* params, DWORD, ScriptCommandHandler*) {
    if (params != nullptr) {
        (void)EventTextArg(params, 0);
        (void)params->GetValue(1);
    }
    return S_OK;
}

HRESULT EventReadBody3(CTaskInfo*, CParamCtrl3* params, DWORD, ScriptCommandHandler*) {
    if (params != nullptr) {
        (void)params->GetValue(0);
        (void)params->GetValue(1);
    }
    return S_OK;
}

HRESULT EventWaitStep(CTaskInfo* task, CTWork_Scenario* script, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = EventAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    // Asks without taking: GetCurrentEventTexts below reads the current event and would fail if
    // this call had already moved it to the taken one.
    if (adv->eventTask == nullptr || !TakeCurrentEvent(adv->eventTask, false)) return S_OK;
    char file[64] = {};
    char label[64] = {};
    // Goes in as the capacity of label and comes back as 0 for an empty one, so the jump then gets
    // null instead of an empty string. Both buffers are at least as large as the event's fields
    // (64 and 40 bytes), so the texts fit.
    DWORD labelSize = sizeof(label);
    hr = GetCurrentEventTexts(adv->eventTask, file, sizeof(file), label, &labelSize);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = ScenarioJump(task, GetLocalSceneParam(), file, labelSize != 0 ? label : nullptr);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // Must follow a successful jump; a failure on the way returns with continueNow unchanged.
    hr = script->FetchAfterJump();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *continueNow = 1;
    return S_OK;
}

HRESULT EventEndWaitStep(CTaskInfo* task, CTWork_Scenario* script, BYTE*) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = EventAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    // The step stays installed while the fade runs, so the registry and the scene are left alone
    // until it is over.
    if (IsFadeRunning(adv->commandTasks[SLOT_FADE])) return S_OK;
    EndTask(adv->eventTask);
    // Cleared along with the task, since the other commands would otherwise use a task that has
    // ended.
    adv->eventTask = nullptr;
    ClearSceneState(adv);
    script->SetCommandStep(EventEndStep, nullptr);
    return S_OK;
}

HRESULT EventEndStep(CTaskInfo* task, CTWork_Scenario*, BYTE*) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = EventAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    hr = RebuildSceneAndShowTray(adv);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // The fade is ended after the rebuild, so it is still in place while the scene is put
    // together; if the rebuild fails, it is kept.
    EndTask(adv->commandTasks[SLOT_FADE]);
    adv->commandTasks[SLOT_FADE] = nullptr;
    hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT EventSceneRebuildStep(CTaskInfo* task, CTWork_Scenario*, BYTE*) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = EventAdventure(task, &adv);
    if (FAILED(hr)) return hr;
    hr = RebuildSceneFromTable(adv);
    // Unlike EventEndStep, this path touches neither the fade nor the registry; a failed rebuild
    // keeps the script from moving to its next command.
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

DWORD EventNothing() {
    return 0;
}

}  // namespace AdvPart
