/*
 * Gives the screen to a full-screen animation or a scrolling picture and puts a background in its
 * place when it ends. Each command has a body that creates the effect task and stores a handler as
 * the scenario's command work, and a wait step that fetches this handler again through
 * FaHandlerOf. The animation task is held by its handler, while the scroll lives in the
 * adventure's sceneEffectTask slot, so only one scroll can be there at a time. Both wait steps
 * poll the input before they test for a skip.
 */
#include "adventure/commands_full_anm.h"

#include <new>

#include "adventure/adventure_services.h"
#include "adventure/commands_bg.h"
#include "adventure/game_command_runner.h"
#include "core/report.h"
#include "core/task_utility.h"
#include "effects/full_anm.h"
#include "effects/scroll.h"
#include "games/multi_screen_task.h"
#include "objects/object_commands.h"
#include "objects/object_manager.h"

namespace AdvPart {

CSelaFeFullAnmHandler::~CSelaFeFullAnmHandler() {
    // The task must not outlive the slot it clears on release.
    EndTask(animation);
}

namespace {

constexpr DWORD kFaEndBackground = 1;

HRESULT FaFail(HRESULT hr) {
    return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
}

// Starts from 0, so the background gets the bits of the current screen and no other priority.
DWORD FaBackgroundPriority(CTWork_Adventure* adv) {
    DWORD priority = 0;
    CMultiScreenTask::AddScreenBits(adv->multiScreenTask, &priority);
    return priority;
}

// The command work must be an H. A missing work or one of another class makes the dynamic_cast
// give null and the step fail with E_FAIL, so callers may use the handler unchecked after success.
template <class H>
HRESULT FaHandlerOf(CTaskInfo* task, CTWork_Scenario* work, CTWork_Adventure** adv, H** handler) {
    const HRESULT hr = GetAdventure(task, nullptr, adv);
    if (FAILED(hr)) return hr;
    *handler = dynamic_cast<H*>(work->GetCommandWork());
    return *handler != nullptr ? S_OK : FaFail(E_FAIL);
}

// Stands between the end of the animation and the next command: FullAnmWaitStep installs it
// instead of advancing by itself, so the scenario moves on only when this step is run.
HRESULT FaNextFrameStep(CTaskInfo* task, CTWork_Scenario*, BYTE* continueNow) {
    const HRESULT hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return FaFail(hr);
    *continueNow = 0;
    return S_OK;
}

HRESULT FullAnmWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    CSelaFeFullAnmHandler* handler = nullptr;
    HRESULT hr = FaHandlerOf(task, work, &adv, &handler);
    if (FAILED(hr)) return hr;
    PollScriptInput();
    // The skip is only a request; the finish test below still decides when the command ends.
    if (IsSkipInput()) RequestFullAnmSkip(handler->animation);
    DWORD image = 0;
    if (!IsFullAnmFinished(handler->animation, &image)) return S_OK;
    // The old backgrounds go before ShowBgImage puts up the last picture, since the deletion would
    // otherwise take the new one too. With the background kept, neither happens and the image
    // number is not used.
    if (!handler->KeepsBackground()) AdvObject::DeleteBgObjects(&g_ObjectManager);
    if (!handler->KeepsObjects())
        for (DWORD id = kFullAnmObjectFirst; id <= kFullAnmObjectLast; ++id)
            g_ObjectManager.DeleteObject(id);
    if (!handler->KeepsBackground() &&
        FAILED(hr = ShowBgImage(task, kFaEndBackground, image, FaBackgroundPriority(adv), false,
                                false)))
        return hr;
    work->SetCommandStep(FaNextFrameStep, nullptr);
    *continueNow = 0;
    return S_OK;
}

// Parameter 0 is the animation number, 1 keeps the background and 2 keeps the objects. The handler
// belongs to this function until SetCommandWork, so a failed creation has to delete it here.
HRESULT FullAnimationBody(CTaskInfo* task, CParamCtrl3* params, DWORD, ScriptCommandHandler*) {
    SAdvCommandContext context;
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, &context, &adv);
    if (FAILED(hr)) return hr;
    auto* handler = new (std::nothrow) CSelaFeFullAnmHandler;
    if (handler == nullptr) return FaFail(E_OUTOFMEMORY);
    const DWORD number = params->GetValue(0);
    DWORD priority = kFullAnmDrawPriority;
    CMultiScreenTask::AddScreenBits(adv->multiScreenTask, &priority);
    hr = CreateFullAnm(&handler->animation, task->GetParent(), static_cast<INT>(number), priority);
    if (FAILED(hr)) {
        delete handler;
        Report(SOURCE_POS, REPORT_ERROR, kTextErrorParam, number, static_cast<int>(number));
        return hr;
    }
    handler->SetKeepBackground(params->GetValue(1));
    handler->SetKeepObjects(params->GetValue(2));
    context.scenarioWork->SetCommandWork(handler);
    return S_OK;
}

// Counts the scroll as over when its slot is empty or its task reports done. Until then it returns
// without advancing. Afterwards it shows the handler's picture as background 1 and moves on; if
// showing it fails, the scenario stays on this command.
HRESULT ScrollWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    CSelaFeScrollHandler* handler = nullptr;
    HRESULT hr = FaHandlerOf(task, work, &adv, &handler);
    if (FAILED(hr)) return hr;
    PollScriptInput();
    if (IsSkipInput()) SkipScroll(adv->sceneEffectTask);
    // A scroll that is gone from the slot has nothing left to show but its end.
    if (adv->sceneEffectTask != nullptr && !IsScrollDone(adv->sceneEffectTask)) return S_OK;
    const DWORD bg = handler->backgroundImage;
    if (FAILED(
            hr = ShowBgImage(task, kFaEndBackground, bg, FaBackgroundPriority(adv), false, false)))
        return hr;
    if (FAILED(hr = ScenarioNextCommand(task, nullptr, 0))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextErrorParam, bg, static_cast<int>(bg));
        return hr;
    }
    *continueNow = 0;
    return S_OK;
}

HRESULT ScrollEffectBody(CTaskInfo* task, CParamCtrl3* params, DWORD, ScriptCommandHandler* step) {
    SAdvCommandContext context;
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, &context, &adv);
    if (FAILED(hr)) return hr;
    // A scroll is already in the slot: no second one is started. The step is cleared because no
    // handler is stored on this path, and ScrollWaitStep would fail without one.
    if (adv->sceneEffectTask != nullptr) {
        *step = nullptr;
        return S_OK;
    }
    // Parameter 3 is the background left at the end, parameter 2 the picture that scrolls; they
    // may differ.
    auto* handler = new (std::nothrow) CSelaFeScrollHandler(params->GetValue(3));
    if (handler == nullptr) return FaFail(E_OUTOFMEMORY);
    const DWORD picture = params->GetValue(2);
    hr = CreateScrollEffect(&adv->sceneEffectTask, task->GetParent(),
                            static_cast<INT>(params->GetValue(0)), params->GetValue(1), picture);
    if (FAILED(hr)) {
        delete handler;
        Report(SOURCE_POS, REPORT_ERROR, kTextErrorParam, picture, static_cast<int>(picture));
        return hr;
    }
    context.scenarioWork->SetCommandWork(handler);
    return S_OK;
}

}  // namespace

HRESULT FullAnimation(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, FullAnimationBody, FullAnmWaitStep);
}

HRESULT ScrollEffect(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, ScrollEffectBody, ScrollWaitStep);
}

}  // namespace AdvPart
