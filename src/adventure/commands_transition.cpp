/*
 * Plays layer transitions beside the running script and fades out whole scenes. Transition starts
 * an effect task in its slot and goes on at once; TransitionWait is the separate command that
 * holds the script until that task ends or a skip ends it. The fade-outs share StartSceneFade,
 * which hides the message window and leaves the rest to SceneFadeWait: clearing objects, texts and
 * sounds and putting up a plane in the stored colour. A skip or switched-off effects drop only the
 * animation, so the script still reaches the same state.
 */
#include "adventure/commands_transition.h"

#include <new>

#include "adventure/adventure_services.h"
#include "core/report.h"
#include "core/system_info.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "data/scenario_variable.h"
#include "data/script_input.h"
#include "effects/fade.h"
#include "effects/trans_mosaic.h"
#include "effects/trans_wipe.h"
#include "effects/trans_zoom.h"
#include "games/multi_screen_task.h"
#include "objects/object_commands.h"
#include "objects/object_manager.h"
#include "platform/kernel/cp932_literal.h"
#include "sound/sound_manager.h"
#include "text/char_image.h"

namespace AdvPart {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr DWORD kSceneFadeMovePriority = 0;
constexpr BYTE kDefaultBand = 3;
constexpr DWORD kBlendNormal = 0;
constexpr DWORD kBlendAdd = 1;
constexpr DWORD kBlendSubtract = 2;
constexpr DWORD kWhite = 0xFFFFFF;

// Has to succeed before GetValue is used; n is the number of arguments the command reads.
HRESULT TransitionFetch(CParamCtrl3& args, DWORD n) {
    const HRESULT hr = args.Setup(n);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT TransitionNext(CTaskInfo* task) {
    const HRESULT hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// Bit 0 of the screen effect flags governs both the transitions and the scene fades.
bool TransitionEffectsOn() {
    return (GetGameSystemInf()->GetScreenEffectFlags(false) & 1) != 0;
}

// The fade's colour and blend, and the plane's colour, of one scene fade-out.
struct SceneFade {
    DWORD colour = 0;
    DWORD blend = kBlendNormal;
    // When set, the screen bits are added to the fade's draw priority.
    bool screenBits = false;
};

using SceneFadeChoice = SceneFade (*)(DWORD second);

SceneFade BlackFade(DWORD mode) {
    if (mode == 0) return SceneFade{0, kBlendNormal, true};
    return SceneFade{kWhite, kBlendSubtract, true};
}

// Both blends end in white: adding 255 to any channel saturates it, and the normal blend covers
// the picture with white.
SceneFade WhiteFade(DWORD additive) {
    return SceneFade{kWhite, additive != 0 ? kBlendAdd : kBlendNormal, false};
}

// Drops the top byte of the script's value: 0xFF102030 becomes 0x102030.
SceneFade ColourFade(DWORD colour) {
    return SceneFade{colour & 0xFFFFFF, kBlendNormal, false};
}

// Reads a duration and a second argument, whose meaning the chooser settles: a mode, an additive
// switch or a colour.
HRESULT StartSceneFade(CTaskInfo* task, CTWork_Scenario* work, SceneFadeChoice choose) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    auto* fade = new (std::nothrow) CSelaWork_Fade;
    if (fade == nullptr) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    work->SetCommandWork(fade);
    CParamCtrl3 args(work->GetParamAccess());
    hr = TransitionFetch(args, 2);
    if (FAILED(hr)) return hr;
    const DWORD duration = args.GetValue(0);
    const SceneFade f = choose(args.GetValue(1));
    // Stored even when no fade will run, because SceneFadeWait colours the background plane with
    // it.
    fade->colour = f.colour;
    // A duration of 0 counts as no fade, just like a skip or switched-off effects.
    const bool fading = !IsSkipRequested() && duration != 0 && TransitionEffectsOn();
    if (fading) {
        DWORD priority = AdvObject::GetObjectDrawPriority(0, kDefaultBand);
        if (f.screenBits) CMultiScreenTask::AddScreenBits(adv->multiScreenTask, &priority);
        hr = CreateFadeTask(&adv->commandTasks[SLOT_FADE], task, duration,
                            ColourRefFromRgb(f.colour), false, f.blend, kSceneFadeMovePriority,
                            priority);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    hr = HideMessageWindow(adv, fading);
    if (FAILED(hr)) return hr;
    // Set with or without a fade task, since the scene is cleared in that step.
    work->SetCommandStep(&SceneFadeWait, nullptr);
    return S_OK;
}

}  // namespace

// Only the low byte of the layer counts, so 256 would come out as layer 0; Transition checks the
// range first.
DWORD TransitionLayerBand(DWORD layer) {
    return AdvObject::GetObjectDrawPriority(static_cast<BYTE>(layer), kDefaultBand);
}

// Maps the effect number to a task and to a variant within its family. The tests rely on their
// rising order, since each checks only the upper end of its range: 4 is roll-flip 2, 7 is zoom
// 0x1001, 20 is slide-in 2 and 36 is scroll 2. Only the wipes use the parameter.
HRESULT CreateEffectTransition(CTaskInfo** slot, CTaskInfo* parent, DWORD effect, DWORD parameter,
                               DWORD d, DWORD p) {
    if (effect == 0) return CreateTransCrossFadeTask(slot, parent, d, p);
    if (effect == 1) return CreateTransDissolveTask(slot, parent, d, p);
    if (effect <= 5) return CreateTransRollFlipTask(slot, parent, d, effect - 2, p);
    if (effect <= 8) return CreateTransZoomTask(slot, parent, d, (effect - 6) | 0x1000, 50.0f, p);
    if (effect == 9) return CreateTransZoomTask(slot, parent, d, 0x1003, 2.2f, p);
    if (effect <= 17) {
        // Effects 10 to 17 give angles from -90 to 225 degrees in steps of 45, so 12 is 0 degrees.
        // The cast to INT comes first because unsigned arithmetic would wrap for 10 and 11.
        const float degrees = static_cast<float>(static_cast<INT>(effect - 10) * 45 - 90);
        return CreateTransWipeTask(slot, parent, d, degrees * kPi / 180.0f, parameter, p);
    }
    if (effect <= 25)
        return CreateTransSlideInTask(slot, parent, d, static_cast<INT>(effect - 18), p);
    if (effect <= 33)
        return CreateTransSlideOutTask(slot, parent, d, static_cast<INT>(effect - 26), p);
    if (effect <= 37)
        return CreateTransScrollTask(slot, parent, d, static_cast<INT>(effect - 34), 0xFFFFFFFF, p);
    // Takes every number above 37, so the caller has to limit the range.
    return CreateTransMosaicTask(slot, parent, d, p);
}

// A wrong layer or effect number brings up a message and is replaced by 0, while a duration over
// the limit is shortened silently. The script then goes on without waiting for the effect.
HRESULT Transition(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    PollScriptInput();
    SetSkipFlag(0);
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CParamCtrl3 args(work->GetParamAccess());
    hr = TransitionFetch(args, 5);
    if (FAILED(hr)) return hr;
    DWORD layer = args.GetValue(0);
    const DWORD priority = args.GetValue(1);
    DWORD effect = args.GetValue(2);
    const DWORD parameter = args.GetValue(3);
    DWORD duration = args.GetValue(4);
    if (layer > TRANSITION_LAYER_LAST) {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x30, nullptr,
                  KQ_CP932("レイヤー番号が不正です。"));
        layer = 0;
    }
    if (effect > TRANSITION_EFFECT_LAST) {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x30, nullptr,
                  KQ_CP932("効果番号が不正です。"));
        effect = 0;
    }
    if (duration > TRANSITION_DURATION_LIMIT) duration = TRANSITION_DURATION_LIMIT;
    // A reference, so the new task is stored in the adventure's own slot, where TransitionWaitStep
    // looks for it.
    CTaskInfo*& slot = adv->commandTasks[SLOT_TRANSITION];
    // Ends a transition still in the slot before a new one can take its place.
    if (slot != nullptr) EndTask(slot);
    DWORD drawPriority = priority | TransitionLayerBand(layer);
    if (!IsSkipRequested() && TransitionEffectsOn()) {
        CMultiScreenTask::AddScreenBits(adv->multiScreenTask, &drawPriority);
        hr = CreateEffectTransition(&slot, adv->task, effect, parameter, duration, drawPriority);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return TransitionNext(task);
}

HRESULT TransitionWait(CTaskInfo* /*task*/, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    SetSkipFlag(0);
    work->SetCommandStep(&TransitionWaitStep, nullptr);
    *continueNow = 1;
    return S_OK;
}

// Returns without a new step while the effect runs, so it is called again. With no live task it
// passes straight through.
HRESULT TransitionWaitStep(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* /*continueNow*/) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CTaskInfo* slot = adv->commandTasks[SLOT_TRANSITION];
    if (IsTaskAlive(slot)) {
        if (!IsSkipRequested()) return S_OK;
        EndTask(slot);
    }
    // Uses up the skip that may have ended the effect, so that it does not carry over to the next
    // command.
    SetSkipFlag(0);
    return TransitionNext(task);
}

HRESULT FadeOutBlack(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    return StartSceneFade(task, work, &BlackFade);
}

HRESULT FadeOutWhite(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    return StartSceneFade(task, work, &WhiteFade);
}

HRESULT FadeOutColor(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    return StartSceneFade(task, work, &ColourFade);
}

// Waits for the fade, then replaces the old scene with a plain plane. A skip ends the wait early
// but leaves out none of the clearing.
HRESULT SceneFadeWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    auto* fade = dynamic_cast<CSelaWork_Fade*>(work->GetCommandWork());
    if (fade == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    CTaskInfo*& slot = adv->commandTasks[SLOT_FADE];
    if (!IsSkipRequested() && IsFadeRunning(slot)) return S_OK;
    if (slot != nullptr) EndTask(slot);
    // The old objects have to go before CreateBgObject runs; in the other order the new plane
    // would be destroyed with them.
    g_ObjectManager.DestroyAllObjects();
    g_ObjectManager.DestroyAllPresets();
    hr = ResetAllMessageText(adv);
    if (FAILED(hr)) return hr;
    AbortSceneTasks(adv);
    g_SndManager.ReleaseAllObjects();
    g_SndManager.DeleteAllPresets();
    hr = AdvObject::CreateBgObject(&g_ObjectManager, 1, 1, 0, 1, ColourRefFromRgb(fade->colour));
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    SetSkipFlag(0);
    return TransitionNext(task);
}

// Reports E_NOTIMPL and returns it without moving on to the next command.
HRESULT TransitionReserved(CTaskInfo* /*task*/, CTWork_Scenario* /*work*/, BYTE* /*continueNow*/) {
    return ReportHResult(E_NOTIMPL, SOURCE_POS, REPORT_ERROR, kTextError);
}

}  // namespace AdvPart
