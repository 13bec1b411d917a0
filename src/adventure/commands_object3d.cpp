/*
 * Controls the adventure's one 3D object, wedObjectTask: creating and loading it, showing it,
 * placing its camera and running its sub-animation. Most commands are a body given to
 * RunAdventureCommand, which supplies the adventure and the read arguments. The two waits are
 * written out, because they must be able to return without advancing: the loading wait repeats the
 * whole command, while the sub-animation wait stores a command work and changes to its own step.
 * Both poll the input first.
 */
#include "adventure/commands_object3d.h"

#include <new>

#include "adventure/adventure_services.h"
#include "adventure/game_command_runner.h"
#include "core/report.h"
#include "core/task_utility.h"
#include "data/handler_context.h"
#include "data/scenario_variable.h"
#include "data/script_input.h"
#include "games/multi_screen_task.h"
#include "objects/object_commands.h"
#include "scene3d/adv_wed_object.h"

namespace AdvPart {

namespace {

// Sets continueNow only after the scenario has really advanced; on failure the caller's value
// stays as it was.
HRESULT Object3DNext(CTaskInfo* task, BYTE* continueNow, bool now = true) {
    const HRESULT hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    if (now) *continueNow = 1;
    return S_OK;
}

// Setup has to succeed before a value is read from args.
HRESULT Object3DArgs(CParamCtrl3& args, DWORD n) {
    const HRESULT hr = args.Setup(n);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT Object3DFailed(HRESULT hr) {
    return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
}

// One loading step while the object still loads (it sleeps 10 ms when it does).
HRESULT StepLoadingIfNeeded(CTWork_Adventure* adv) {
    // The result carries three cases: a failure code, 1 for still loading, and other success codes
    // for nothing to wait for. Failure is tested first, and loading gets a single step here, so
    // the object may still be loading when this returns S_OK.
    const HRESULT loading = IsAdvWedObjectLoading(adv->wedObjectTask);
    if (FAILED(loading)) return Object3DFailed(loading);
    if (loading != 1) return S_OK;
    const HRESULT hr = WaitAdvWedObjectLoad(adv->wedObjectTask);
    return FAILED(hr) ? Object3DFailed(hr) : S_OK;
}

// The cast to LONG keeps negative script values: 0xFFFFFFFF becomes -1 and then -1.0f, where a
// direct cast from DWORD would give about 4.29 billion.
float ScriptFloat(const CParamCtrl3& args, DWORD i) {
    return static_cast<float>(static_cast<LONG>(args.GetValue(i)));
}

// The camera commands: three (or one) integers into the object's camera record.
template <HRESULT (*Set)(CTaskInfo* wed, const CParamCtrl3& args)>
HRESULT Object3DCameraBody(CTWork_Adventure* adv, const CParamCtrl3& args) {
    // The setter is a template argument, so each camera command gets a body with the plain
    // signature that RunAdventureCommand takes.
    return Set(adv->wedObjectTask, args);
}

HRESULT SetCameraPosition(CTaskInfo* wed, const CParamCtrl3& a) {
    return SetAdvWedObjectCameraPos(wed, ScriptFloat(a, 0), ScriptFloat(a, 1), ScriptFloat(a, 2));
}

HRESULT SetCameraTarget(CTaskInfo* wed, const CParamCtrl3& a) {
    return SetAdvWedObjectLookAt(wed, ScriptFloat(a, 0), ScriptFloat(a, 1), ScriptFloat(a, 2));
}

HRESULT SetCameraFov(CTaskInfo* wed, const CParamCtrl3& a) {
    return SetAdvWedObjectFov(wed, ScriptFloat(a, 0));
}

// Needs the CSelaWork_Object3DSubAnimWait that Object3DSubAnimWait stored as command work; if the
// cast to it fails, the step ends with that error.
HRESULT SubAnimWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CSelaWork_Object3DSubAnimWait* wait = nullptr;
    hr = CheckedPtrCastNonNull(&wait, work->GetCommandWork());
    if (FAILED(hr)) return Object3DFailed(hr);
    // A skip or advance input counts only if the script allowed it. It stops the animation and
    // clears its record, but does not advance by itself: the playing test below decides that in
    // the same pass.
    if (wait->skippable && (IsSkipRequested() || IsAdvanceInput())) {
        StopAdvWedObjectSubAnimation(adv->wedObjectTask);
        ClearWedAnimation(adv);
    }
    if (IsAdvWedObjectSubAnimationPlaying(adv->wedObjectTask)) return S_OK;
    return Object3DNext(task, continueNow);
}

HRESULT Object3DCreateBody(CTWork_Adventure* adv, const CParamCtrl3& args) {
    const DWORD type = args.GetValue(0);
    const DWORD priority = args.GetValue(1);
    const char* name = args.GetString(2);
    const bool wait = args.GetValue(3) != 0;
    // Out-of-range values are only reported; the command goes on with them.
    if (type > kObject3DTypeLimit)
        Report(SOURCE_POS, REPORT_ERROR, kTextErrorParam, type, static_cast<int>(type));
    if (priority > kObject3DPriorityLimit)
        Report(SOURCE_POS, REPORT_ERROR, kTextErrorParam, priority, static_cast<int>(priority));
    // Only the low 8 bits of the type reach the priority lookup, so a reported type of 257 is
    // looked up as 1. The script's priority is then ORed into that result.
    DWORD drawPriority = AdvObject::GetObjectDrawPriority(static_cast<BYTE>(type), 1) | priority;
    // Like every layer of the scene, the object goes to the screen where new layers are placed.
    CMultiScreenTask::AddScreenBits(adv->multiScreenTask, &drawPriority);
    const HRESULT hr = CreateWedObject(adv, drawPriority, name);
    // Without the wait flag the command succeeds while the object may still be loading; the script
    // can then use Object3DWaitLoad.
    if (FAILED(hr) || !wait) return hr;
    return WaitAdvWedObjectLoad(adv->wedObjectTask);
}

HRESULT Object3DShowBody(CTWork_Adventure* adv, const CParamCtrl3& args) {
    const bool visible = args.GetValue(0) != 0;
    // The wish is recorded in the adventure before the loading step, so it stays recorded even if
    // that step fails and the task is not reached.
    adv->wedObject.visible = visible ? 1 : 0;
    const HRESULT hr = StepLoadingIfNeeded(adv);
    if (FAILED(hr)) return hr;
    return SetAdvWedObjectVisible(adv->wedObjectTask, visible);
}

HRESULT Object3DDeleteBody(CTWork_Adventure* adv, const CParamCtrl3&) {
    DestroyWedObject(adv);
    return S_OK;
}

// Parameter 0 names the animation and parameter 1 is a flag passed on with it. Playing starts only
// after StartWedAnimation has succeeded.
HRESULT Object3DSubAnimStartBody(CTWork_Adventure* adv, const CParamCtrl3& args) {
    const HRESULT hr = StartWedAnimation(adv, args.GetString(0), args.GetValue(1) != 0);
    if (FAILED(hr)) return hr;
    PlayAdvWedObjectSubAnimation(adv->wedObjectTask);
    return S_OK;
}

HRESULT Object3DNoOpBody(CTWork_Adventure*, const CParamCtrl3&) {
    return S_OK;
}

HRESULT Object3DSubAnimStopBody(CTWork_Adventure* adv, const CParamCtrl3&) {
    // Only the stop needs a task; the adventure's animation record is cleared even when no object
    // exists.
    if (adv->wedObjectTask != nullptr) StopAdvWedObjectSubAnimation(adv->wedObjectTask);
    ClearWedAnimation(adv);
    return S_OK;
}

}  // namespace

HRESULT Object3DCreate(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunAdventureCommand(task, work, continueNow, Object3DCreateBody);
}

// Takes no parameters and keeps no state: while the object loads it returns without advancing. A
// failed load is reported and ends the wait with an error.
HRESULT Object3DWaitLoad(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* continueNow) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    hr = IsAdvWedObjectLoading(adv->wedObjectTask);
    if (FAILED(hr)) return Object3DFailed(hr);
    if (hr == 1) return S_OK;  // the same command again next frame
    return Object3DNext(task, continueNow);
}

HRESULT Object3DShow(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunAdventureCommand(task, work, continueNow, Object3DShowBody);
}

// Unlike the other body commands here, this one asks for the next command to start in the next
// frame.
HRESULT Object3DDelete(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunAdventureCommand(task, work, continueNow, Object3DDeleteBody,
                               NextCommandStart::NextFrame);
}

HRESULT Object3DCameraPosition(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunAdventureCommand(task, work, continueNow, Object3DCameraBody<SetCameraPosition>);
}

HRESULT Object3DCameraTarget(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunAdventureCommand(task, work, continueNow, Object3DCameraBody<SetCameraTarget>);
}

HRESULT Object3DCameraFov(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunAdventureCommand(task, work, continueNow, Object3DCameraBody<SetCameraFov>);
}

HRESULT Object3DSubAnimStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunAdventureCommand(task, work, continueNow, Object3DSubAnimStartBody);
}

HRESULT Object3DSubAnimWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    // The one parameter says whether input may end the wait.
    CParamCtrl3 args(work->GetParamAccess());
    if (FAILED(hr = Object3DArgs(args, 1))) return hr;
    // A looping sub-animation is not waited for.
    if (IsAdvWedObjectSubAnimationLoop(adv->wedObjectTask)) return Object3DNext(task, continueNow);
    auto* wait = new (std::nothrow) CSelaWork_Object3DSubAnimWait(args.GetValue(0) != 0);
    if (wait == nullptr) return Object3DFailed(E_OUTOFMEMORY);
    // Work and step belong together: SubAnimWaitStep reads the skippable flag from this work and
    // fails without it.
    work->SetCommandWork(wait);
    work->SetCommandStep(&SubAnimWaitStep, nullptr);
    *continueNow = 1;
    return S_OK;
}

// Does nothing to the object, yet still goes through RunAdventureCommand like the other commands.
HRESULT Object3DNoOp(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunAdventureCommand(task, work, continueNow, Object3DNoOpBody);
}

HRESULT Object3DSubAnimStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunAdventureCommand(task, work, continueNow, Object3DSubAnimStopBody);
}

}  // namespace AdvPart
