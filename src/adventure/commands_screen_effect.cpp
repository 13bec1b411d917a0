/*
 * Runs the script commands that vibrate, flash, shake or blur the picture, draw focus lines or
 * play a surprise effect, with one task slot of CTWork_Adventure::commandTasks for each kind. A
 * command starts with ScreenBegin, turns its arguments into a parameter block and creates the
 * task. A timed effect then installs a wait step that holds the script until the task is gone. An
 * endless effect, and the blur, is instead written to its record in the adventure work and the
 * script goes on at once. Stopping a vibration, shake or focus lines clears that record and
 * installs the same wait, so the script passes only once the task has ended.
 */
#include "adventure/commands_screen_effect.h"

#include <algorithm>
#include <cstring>

#include "adventure/adventure_services.h"
#include "core/report.h"
#include "core/system_info.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "data/param_ctrl.h"
#include "data/scenario_variable.h"
#include "data/script_input.h"
#include "effects/flash.h"
#include "games/multi_screen_task.h"
#include "objects/object_commands.h"
#include "platform/kernel/cp932_literal.h"

namespace AdvPart {

namespace {

// The surprise presets: scale x and y, time, a zero word, echo count, flash colour, flash alpha,
// flash blend.
struct SurprisePreset {
    // The members stand in the order Surprise copies them into SurpriseParams, where they follow
    // the command's own first argument. A changed order here must be matched there.
    float scaleX, scaleY;
    DWORD time, word3, count, colour, alpha, blend;
};
// Three groups of three strengths: within a group the scale grows from 0.02 to 0.1 and the count
// from 3 to 5, while the groups differ in colour, alpha and blend. Preset 4, for example, is scale
// 0.05, count 4, colour 0x8080FF, alpha 255, blend 3.
const SurprisePreset kSurprisePresets[] = {
    {0.02f, 0.02f, 100, 0, 3, 0xFFFFFF, 0, 0},   {0.05f, 0.05f, 100, 0, 4, 0xFFFFFF, 0, 0},
    {0.1f, 0.1f, 100, 0, 5, 0xFFFFFF, 0, 0},     {0.02f, 0.02f, 100, 0, 3, 0x8080FF, 255, 3},
    {0.05f, 0.05f, 100, 0, 4, 0x8080FF, 255, 3}, {0.1f, 0.1f, 100, 0, 5, 0x8080FF, 255, 3},
    {0.02f, 0.02f, 100, 0, 3, 0x808080, 255, 1}, {0.05f, 0.05f, 100, 0, 4, 0x808080, 255, 1},
    {0.1f, 0.1f, 100, 0, 5, 0x808080, 255, 1},
};

constexpr DWORD kBand3Type = 3;
constexpr DWORD kPriorityLimit = 0xFFFFFF;
constexpr DWORD kSmoothTimeLimit = 30000;
constexpr DWORD kSmoothRadiusLimit = 100;
constexpr DWORD kFocusPresetLast = 11;
// Last valid index of kSurprisePresets, which has nine rows. It must follow the table when rows
// are added or removed, as Surprise indexes the table after checking against this alone.
constexpr DWORD kSurprisePresetLast = 8;
constexpr DWORD kVibrateMovePriority = 10;
constexpr DWORD kFlashMovePriority = 10;
constexpr DWORD kOtherMovePriority = 0;
constexpr UINT kSmoothLogStyle = 0x10;

// Japanese messages for bad arguments: layer, priority, time (at most 30000 ms), step count,
// radius and preset number. In StartSmooth the step count message belongs to SMOOTH_STRENGTH and
// the radius message to SMOOTH_STEP.
const char* const kTextBadLayer = KQ_CP932("レイヤー指定が不正です。");
const char* const kTextBadPriority = KQ_CP932("優先度指定が不正です。");
const char* const kTextBadTime =
    KQ_CP932("時間指定が不正です。時間は 30000 msec 以内で指定してください。");
const char* const kTextBadSteps = KQ_CP932("ステップ数が不正です。");
const char* const kTextBadRadius = KQ_CP932("半径が不正です。");
const char* const kTextBadPreset = KQ_CP932("プリセット番号が不正です。");

// Reports at error level and hands back what ReportHResult returns, so a caller can report and
// leave in one statement.
HRESULT ScreenFail(HRESULT hr) {
    return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
}

// Moves to the next command; atOnce runs it in this frame.
HRESULT ScreenContinue(CTaskInfo* task, BYTE* continueNow, bool atOnce) {
    const HRESULT hr = ScenarioNextCommand(task, nullptr, 0);
    // On failure continueNow keeps the value it came in with; it is written only once the script
    // has moved on.
    if (FAILED(hr)) return ScreenFail(hr);
    *continueNow = atOnce ? 1 : 0;
    return S_OK;
}

// The adventure and the command's n arguments, after the frame's input is polled.
HRESULT ScreenBegin(CTaskInfo* task, CParamCtrl3* args, DWORD n, CTWork_Adventure** adv) {
    PollScriptInput();
    // A failure to get the adventure is passed on as it is, without the report that a failed
    // argument setup gets.
    HRESULT hr = GetAdventure(task, nullptr, adv);
    if (FAILED(hr)) return hr;
    // With n at 0 the test stops before args is touched, which is why the commands without
    // arguments may pass a null pointer.
    if (n != 0 && FAILED(hr = args->Setup(n))) return ScreenFail(hr);
    return S_OK;
}

// Makes step the handler of the current command. The script does not advance here: that happens
// when the step itself calls ScreenContinue.
void ScreenInstall(CTWork_Scenario* work, ScriptCommandHandler step) {
    work->SetCommandStep(step, nullptr);
}

// The wait of a timed effect in slot Slot: input or skipping ends it (the flash is only stopped)
// and a click sets the skip flag; once the task is gone the script moves on.
template <DWORD Slot, bool IsFlash, bool AtOnce>
HRESULT EffectWaitStep(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* continueNow) {
    // A step handler has a fixed signature with no room for a slot number, so the slot, the way of
    // ending and the pace are template arguments and each effect gets its own instance.
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    PollScriptInput();
    CTaskInfo* effect = adv->commandTasks[Slot];
    // Kept in a variable because it decides two things: whether to end the effect and whether to
    // set the skip flag. Skip mode alone ends the effect but leaves the flag as it was.
    const bool advance = IsAdvanceInput();
    if (advance || IsSkipRequested()) {
        if (IsFlash)
            SetTaskRunning(effect, false);
        else
            EndTaskKeepSlot(effect);
        if (advance) SetSkipFlag(1);
    }
    // Tested after the ending above, so a task that is already gone lets the script move on in
    // this same pass. While it still lives, the step stays installed and is run again.
    if (IsTaskAlive(effect)) return S_OK;
    return ScreenContinue(task, continueNow, AtOnce);
}

constexpr ScriptCommandHandler kVibrateWait = &EffectWaitStep<SLOT_VIBRATE, false, true>;
constexpr ScriptCommandHandler kFlashWait = &EffectWaitStep<SLOT_EFFECT1, true, false>;
constexpr ScriptCommandHandler kSurpriseWait = &EffectWaitStep<SLOT_EFFECT2, false, false>;
constexpr ScriptCommandHandler kShakeWait = &EffectWaitStep<SLOT_SHAKE, false, false>;
constexpr ScriptCommandHandler kFocusLineWait = &EffectWaitStep<SLOT_FOCUS_LINES, false, false>;
// Nothing here fills slot 3: its wait, run in the frame of the command that ends it, normally
// finds it empty and goes on in the next frame, as every wait but the vibration's.
constexpr ScriptCommandHandler kEffect3Wait = &EffectWaitStep<SLOT_EFFECT3, false, false>;

HRESULT StartVibrate(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow,
                     CTWork_Adventure* adv, DWORD drawPriority, const DWORD params[VIB_WORDS]) {
    // Duration 0 means endless. Only a timed vibration is dropped when effects are off or the
    // script is skipping; an endless one is created regardless, so that its task and its record
    // agree until VibrateStop.
    const bool endless = params[VIB_DURATION] == 0;
    if (!endless && !ScreenEffectsAllowed(false)) return ScreenContinue(task, continueNow, true);
    HRESULT hr = CreateVibrateBTask(&adv->commandTasks[SLOT_VIBRATE], adv->task, params,
                                    kVibrateMovePriority, drawPriority, true);
    if (FAILED(hr)) return ScreenFail(hr);
    if (endless) {
        // The record describes endless vibrations only. A timed one leaves it untouched, and
        // VibrateStop resets it.
        adv->vibrate.active = 1;
        adv->vibrate.drawPriority = drawPriority;
        std::memcpy(adv->vibrate.params, params, sizeof adv->vibrate.params);
        return ScreenContinue(task, continueNow, true);
    }
    ScreenInstall(work, kVibrateWait);
    *continueNow = 0;
    return S_OK;
}

HRESULT StartFlash(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow, CTWork_Adventure* adv,
                   DWORD drawPriority, DWORD colour, DWORD alpha, DWORD blend, DWORD rise,
                   DWORD hold, DWORD fall, DWORD count) {
    // Passing true also drops the flash while the skip key is held, which the other effects do not
    // test. A dropped flash still gives up the rest of the frame before the next command.
    if (!ScreenEffectsAllowed(true)) return ScreenContinue(task, continueNow, false);
    const HRESULT hr =
        CreateFlashTask(&adv->commandTasks[SLOT_EFFECT1], adv->task, colour, alpha, blend, rise,
                        hold, fall, count, kFlashMovePriority, drawPriority);
    if (FAILED(hr)) return ScreenFail(hr);
    ScreenInstall(work, kFlashWait);
    *continueNow = 0;
    return S_OK;
}

// Reads six values beginning at index first: Shake passes 0, while ShakeEx passes 2 because type
// and priority come before them.
HRESULT StartShake(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow, CTWork_Adventure* adv,
                   DWORD drawPriority, const CParamCtrl3& args, DWORD first) {
    ShakeParams p{};
    p.amplitudeX = static_cast<INT>(args.GetValue(first));
    p.amplitudeY = static_cast<INT>(args.GetValue(first + 1));
    p.period = args.GetValue(first + 2);
    DWORD swings = args.GetValue(first + 3);
    // 0xFFFFFFFF, a script's -1, is taken as 0 full swings. Without this the doubling below would
    // turn it into 0xFFFFFFFE half swings instead of an endless shake.
    if (swings == 0xFFFFFFFFu) swings = 0;
    // Counts in half swings, with the fifth value adding one more half. 3 swings with that value
    // set give 3 * 2 + 1 = 7; 0 swings without it give 0, which means endless, while 0 swings with
    // it give a single half swing.
    p.halfSwings = swings * 2 + (args.GetValue(first + 4) != 0 ? 1 : 0);
    p.wave = 1;
    p.decay = args.GetValue(first + 5) != 0 ? 1 : 0;
    const bool endless = p.halfSwings == 0;
    if (!endless && !ScreenEffectsAllowed(false)) return ScreenContinue(task, continueNow, false);
    const HRESULT hr = CreateShakeTask(&adv->commandTasks[SLOT_SHAKE], adv->task, &p,
                                       kOtherMovePriority, drawPriority, true);
    if (FAILED(hr)) return ScreenFail(hr);
    // As with the vibration, only the endless shake is recorded and lets the script run on; a
    // timed one holds the script in kShakeWait.
    if (endless) {
        adv->shake.active = 1;
        adv->shake.drawPriority = drawPriority;
        adv->shake.params = p;
        return ScreenContinue(task, continueNow, true);
    }
    ScreenInstall(work, kShakeWait);
    *continueNow = 0;
    return S_OK;
}

HRESULT StartFocusLines(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow,
                        CTWork_Adventure* adv, DWORD drawPriority, DWORD duration,
                        const FocusLineParams& p) {
    // Duration 0 means endless here too: such lines are created even when effects are off or
    // skipped, and stay until FocusLineStop.
    const bool endless = duration == 0;
    if (!endless && !ScreenEffectsAllowed(false)) return ScreenContinue(task, continueNow, false);
    const HRESULT hr = CreateFocusLineTask(&adv->commandTasks[SLOT_FOCUS_LINES], adv->task,
                                           duration, &p, kOtherMovePriority, drawPriority, true);
    if (FAILED(hr)) return ScreenFail(hr);
    if (endless) {
        adv->focusLines.active = 1;
        adv->focusLines.drawPriority = drawPriority;
        adv->focusLines.value = duration;
        adv->focusLines.params = p;
        return ScreenContinue(task, continueNow, true);
    }
    ScreenInstall(work, kFocusLineWait);
    *continueNow = 0;
    return S_OK;
}

// Only reports. The caller goes on with the same values, so a bad type or priority does not stop
// the command; EffectDrawPriority limits the type to 255 but leaves the priority alone.
void ReportTypeAndPriority(DWORD type, DWORD priority) {
    if (type >= 5) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    if (priority > kPriorityLimit) Report(SOURCE_POS, REPORT_ERROR, kTextError);
}

void LogSmooth(const char* text) {
    LogMsgBox(SOURCE_POS, GetReportMainWindow(), kSmoothLogStyle, nullptr, "%s", text);
}

// The blur commands 268 and 269 share everything but their record.
HRESULT StartSmooth(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow, bool preset) {
    CTWork_Adventure* adv = nullptr;
    CParamCtrl3 args(work->GetParamAccess());
    // The preset form has only type, priority and time; the full form adds strength, step and
    // alpha.
    HRESULT hr = ScreenBegin(task, &args, preset ? 3 : 6, &adv);
    if (FAILED(hr)) return hr;
    const DWORD type = args.GetValue(0), priority = args.GetValue(1), time = args.GetValue(2);
    // The first three words get these defaults and the remaining ones are zero. The full form
    // overwrites strength, step and alpha below.
    DWORD params[SMOOTH_WORDS] = {5, 1, 255};
    if (!preset) {
        params[SMOOTH_STRENGTH] = args.GetValue(3);
        params[SMOOTH_STEP] = args.GetValue(4);
        params[SMOOTH_ALPHA] = args.GetValue(5);
    }
    // The checks run through to the end before the command gives up, so one faulty command logs
    // each of its mistakes. The values are unsigned, so a negative type or priority from the
    // script shows up as a huge number and fails the upper limit as well.
    bool ok = true;
    if (type > 4) LogSmooth(kTextBadLayer), ok = false;
    if (priority > kPriorityLimit) LogSmooth(kTextBadPriority), ok = false;
    if (time > kSmoothTimeLimit) LogSmooth(kTextBadTime);  // the time only counts as 30000
    if (!preset) {
        // Strength must be 1 to 10, with 0 refused, while the step below may be 0 to 100. The
        // preset values 5 and 1 lie inside both ranges, so the preset form needs no check.
        if (params[SMOOTH_STRENGTH] == 0 || params[SMOOTH_STRENGTH] > 10)
            LogSmooth(kTextBadSteps), ok = false;
        if (params[SMOOTH_STEP] > kSmoothRadiusLimit) LogSmooth(kTextBadRadius), ok = false;
    }
    // A refused blur is no script error: the command is passed over in this frame, and any blur
    // already running keeps its task and record.
    if (!ok) return ScreenContinue(task, continueNow, true);
    const DWORD drawPriority = EffectDrawPriority(adv, type, priority);
    hr = CreateSmoothTask(&adv->commandTasks[SLOT_BLUR], adv->task, kOtherMovePriority,
                          drawPriority, params);
    if (FAILED(hr)) return ScreenFail(hr);
    // There is no wait step and no test of ScreenEffectsAllowed for the blur. It is recorded
    // whenever its task was created, and the script goes on in the same frame.
    adv->blur.active = 1;
    adv->blur.drawPriority = drawPriority;
    std::memcpy(adv->blur.params, params, sizeof adv->blur.params);
    return ScreenContinue(task, continueNow, true);
}

}  // namespace

// Fills 13 words, so out must have room for indices 0 to 12. Even indices 0 to 8 hold the two
// amplitudes, the two scales and the rotation in 16.16 fixed point, and each odd index beside them
// holds the same time base.
void FillVibrateParams(DWORD duration, DWORD cycle, DWORD ampX, DWORD ampY, DWORD scaleX,
                       DWORD scaleY, DWORD rotation, DWORD out[VIB_WORDS]) {
    // A quarter of the cycle, but at least 50, in 16.16 fixed point. A cycle of 400 gives 100; a
    // cycle of 100 would give 25 and is raised to 50.
    const DWORD base = std::max<DWORD>(cycle / 4, 50) << 16;
    out[0] = ampX << 16;
    out[2] = ampY << 16;
    // The scale is a percentage: 150 gives (150 << 16) / 100 = 98304, which is 1.5. Shifting
    // before dividing keeps the fraction, but the value must stay below 65536 or its top bits are
    // lost.
    out[4] = (scaleX << 16) / 100;
    out[6] = (scaleY << 16) / 100;
    // 3600 stands for 1.0, so a rotation of 900 gives 16384, a quarter. The same limit of 65535
    // holds for the input.
    out[8] = (rotation << 16) / 3600;
    out[1] = out[3] = out[5] = out[7] = out[9] = base;
    out[10] = cycle << 16;
    // The duration is stored as it comes, without the shift the other values get, so a 0 from the
    // script stays 0 and marks the vibration as endless.
    out[11] = duration;
    out[12] = 4;
}

DWORD EffectDrawPriority(CTWork_Adventure* adv, DWORD type, DWORD priority) {
    // The type is limited before the cast because a BYTE keeps only the low eight bits: 256 would
    // otherwise become 0 and pass for a valid type.
    DWORD p = AdvObject::GetObjectDrawPriority(static_cast<BYTE>(std::min<DWORD>(type, 255)),
                                               kBand3Type) |
              priority;
    // Changes p in place, so the result is more than type and priority combined. The records keep
    // this finished value, not the script's arguments.
    CMultiScreenTask::AddScreenBits(adv->multiScreenTask, &p);
    return p;
}

bool ScreenEffectsAllowed(bool withSkipKey) {
    // Effects are refused when the system setting's flags are 0 or the script is skipping. The
    // held skip key counts only for callers that ask for it.
    if (GetGameSystemInf()->GetScreenEffectFlags(false) == 0 || IsSkipRequested()) return false;
    return !withSkipKey || !IsInputHeld(INPUT_SKIP_KEY);
}

// ---- vibration ----

HRESULT Vibrate(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    CParamCtrl3 args(work->GetParamAccess());
    const HRESULT hr = ScreenBegin(task, &args, 4, &adv);
    if (FAILED(hr)) return hr;
    DWORD params[VIB_WORDS];
    // The short form has no scale or rotation, so those stay 0, and it uses type 0 with priority
    // 0.
    FillVibrateParams(args.GetValue(0), args.GetValue(1), args.GetValue(2), args.GetValue(3), 0, 0,
                      0, params);
    return StartVibrate(task, work, continueNow, adv, EffectDrawPriority(adv, 0, 0), params);
}

HRESULT VibrateEx(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    CParamCtrl3 args(work->GetParamAccess());
    const HRESULT hr = ScreenBegin(task, &args, 9, &adv);
    if (FAILED(hr)) return hr;
    const DWORD type = args.GetValue(0), priority = args.GetValue(1);
    ReportTypeAndPriority(type, priority);
    DWORD params[VIB_WORDS];
    FillVibrateParams(args.GetValue(2), args.GetValue(3), args.GetValue(4), args.GetValue(5),
                      args.GetValue(6), args.GetValue(7), args.GetValue(8), params);
    return StartVibrate(task, work, continueNow, adv, EffectDrawPriority(adv, type, priority),
                        params);
}

HRESULT VibrateStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = ScreenBegin(task, nullptr, 0, &adv);
    if (FAILED(hr)) return hr;
    // Stopping is attempted only on a live task, but the record is reset either way, because the
    // task may have ended before this command. If the stop fails, the command returns first and
    // the record stays.
    if (IsTaskAlive(adv->commandTasks[SLOT_VIBRATE]) &&
        FAILED(hr = StopVibrateB(adv->commandTasks[SLOT_VIBRATE])))
        return ScreenFail(hr);
    adv->vibrate = VibrateBlock{};
    ScreenInstall(work, kVibrateWait);
    *continueNow = 1;
    return S_OK;
}

// ---- flash and surprise ----

HRESULT FlashQuick(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    CParamCtrl3 args(work->GetParamAccess());
    const HRESULT hr = ScreenBegin(task, &args, 1, &adv);
    if (FAILED(hr)) return hr;
    // Fixed values for the short form: alpha 128, blend 1, no rise, 100 of hold, no fall, one
    // flash. Only the colour comes from the script.
    return StartFlash(task, work, continueNow, adv, EffectDrawPriority(adv, 0, 0), args.GetValue(0),
                      128, 1, 0, 100, 0, 1);
}

HRESULT Flash(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    CParamCtrl3 args(work->GetParamAccess());
    const HRESULT hr = ScreenBegin(task, &args, 9, &adv);
    if (FAILED(hr)) return hr;
    const DWORD type = args.GetValue(0), priority = args.GetValue(1);
    ReportTypeAndPriority(type, priority);
    // Count and alpha are limited rather than refused, so 300 becomes 255.
    const DWORD count = std::min<DWORD>(args.GetValue(5), 255);
    const DWORD alpha = std::min<DWORD>(args.GetValue(7), 255);
    // The script's order differs from StartFlash's: arguments 2 to 4 are rise, hold and fall, 5
    // the count, 6 the blend, 7 the alpha and 8 the colour.
    return StartFlash(task, work, continueNow, adv, EffectDrawPriority(adv, type, priority),
                      args.GetValue(8), alpha, args.GetValue(6), args.GetValue(2), args.GetValue(3),
                      args.GetValue(4), count);
}

HRESULT Surprise(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = ScreenBegin(task, &args, 2, &adv);
    if (FAILED(hr)) return hr;
    DWORD preset = args.GetValue(1);
    // A bad number is reported and replaced by preset 0, which keeps the index inside the table.
    // This comes before the test for allowed effects, so the warning appears even when the effect
    // itself is dropped.
    if (preset > kSurprisePresetLast) {
        Report(SOURCE_POS, REPORT_WARNING, kTextWarning);
        preset = 0;
    }
    if (!ScreenEffectsAllowed(false)) return ScreenContinue(task, continueNow, false);
    const SurprisePreset& s = kSurprisePresets[preset];
    const SurpriseParams p{args.GetValue(0), s.scaleX, s.scaleY, s.time, s.word3,
                           s.count,          s.colour, s.alpha,  s.blend};
    hr = CreateSurpriseTask(&adv->commandTasks[SLOT_EFFECT2], adv->task, kOtherMovePriority,
                            EffectDrawPriority(adv, 0, 0), p);
    if (FAILED(hr)) return ScreenFail(hr);
    ScreenInstall(work, kSurpriseWait);
    *continueNow = 0;
    return S_OK;
}

// ---- shake ----

HRESULT Shake(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    CParamCtrl3 args(work->GetParamAccess());
    const HRESULT hr = ScreenBegin(task, &args, 6, &adv);
    if (FAILED(hr)) return hr;
    return StartShake(task, work, continueNow, adv, EffectDrawPriority(adv, 0, 0), args, 0);
}

HRESULT ShakeEx(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    CParamCtrl3 args(work->GetParamAccess());
    const HRESULT hr = ScreenBegin(task, &args, 8, &adv);
    if (FAILED(hr)) return hr;
    DWORD type = args.GetValue(0);
    // Unlike VibrateEx, Flash and FocusLine, which report a bad type and keep it, this one falls
    // back to type 0 with a warning.
    if (type > 4) {
        Report(SOURCE_POS, REPORT_WARNING, kTextWarning);
        type = 0;
    }
    return StartShake(task, work, continueNow, adv, EffectDrawPriority(adv, type, args.GetValue(1)),
                      args, 2);
}

HRESULT ShakeStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = ScreenBegin(task, &args, 1, &adv);
    if (FAILED(hr)) return hr;
    CTaskInfo* shake = adv->commandTasks[SLOT_SHAKE];
    // Hands a live shake a new number of half swings instead of ending its task here; the wait
    // installed below then holds the script until the task is gone.
    if (IsTaskAlive(shake) && FAILED(hr = SetShakeHalfSwings(shake, args.GetValue(0))))
        return ScreenFail(hr);
    // Only the flag and the priority are reset; the shake parameters keep their last values until
    // another endless shake is recorded.
    adv->shake.active = 0;
    adv->shake.drawPriority = 0;
    ScreenInstall(work, kShakeWait);
    *continueNow = 0;
    return S_OK;
}

// ---- focus lines ----

HRESULT FocusLinePreset(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = ScreenBegin(task, &args, 7, &adv);
    if (FAILED(hr)) return hr;
    DWORD preset = args.GetValue(1);
    // A number above 11 is logged and replaced by preset 0, so the lines still appear.
    if (preset > kFocusPresetLast) {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0, nullptr, "%s", kTextBadPreset);
        preset = 0;
    }
    // The casts turn the unsigned script values back into signed ones, so 0xFFFFFFF6 is -10 and
    // the centre may lie outside the picture.
    const POINT centre{static_cast<LONG>(args.GetValue(2)), static_cast<LONG>(args.GetValue(3))};
    const bool enable = args.GetValue(5) != 0;
    FocusLineParams p;
    // Argument 6 counts only when argument 5 is set as well; with argument 5 at 0 both flags go in
    // as false.
    hr = MakeFocusLinePreset(&p, preset, &centre, args.GetValue(4), enable,
                             enable && args.GetValue(6) != 0);
    if (FAILED(hr)) return ScreenFail(hr);
    return StartFocusLines(task, work, continueNow, adv, EffectDrawPriority(adv, 0, 0),
                           args.GetValue(0), p);
}

HRESULT FocusLine(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    CParamCtrl3 args(work->GetParamAccess());
    const HRESULT hr = ScreenBegin(task, &args, 16, &adv);
    if (FAILED(hr)) return hr;
    const DWORD type = args.GetValue(0), priority = args.GetValue(1);
    ReportTypeAndPriority(type, priority);
    FocusLineParams p;
    // The blur flag is set in both cases; the last argument only adds the flicker.
    p.flags = args.GetValue(15) != 0 ? FOCUS_BLUR | FOCUS_FLICKER : FOCUS_BLUR;
    p.centre = POINT{static_cast<LONG>(args.GetValue(3)), static_cast<LONG>(args.GetValue(4))};
    p.spawnInterval = args.GetValue(5);
    p.linesPerSpawn = args.GetValue(6);
    p.lifetime = args.GetValue(7);
    // Lengths arrive in hundredths: 150 becomes 1.5. The widths below are taken as whole numbers.
    p.lengthMin = static_cast<float>(args.GetValue(8)) * 0.01f;
    p.lengthMax = static_cast<float>(args.GetValue(9)) * 0.01f;
    p.widthMin = static_cast<INT>(args.GetValue(10));
    p.widthMax = static_cast<INT>(args.GetValue(11));
    // The cast keeps the low eight bits and does not limit as Flash does: 256 becomes 0, not 255.
    // The same goes for blurAlpha, so scripts should keep both within 0 to 255.
    p.alpha = static_cast<BYTE>(args.GetValue(12));
    p.colour = args.GetValue(13);
    p.blurAlpha = static_cast<BYTE>(args.GetValue(14));
    return StartFocusLines(task, work, continueNow, adv, EffectDrawPriority(adv, type, priority),
                           args.GetValue(2), p);
}

HRESULT FocusLineStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = ScreenBegin(task, nullptr, 0, &adv);
    if (FAILED(hr)) return hr;
    CTaskInfo* lines = adv->commandTasks[SLOT_FOCUS_LINES];
    // If stopping fails, the command leaves before the record is cleared, so the record still
    // describes the running lines.
    if (IsTaskAlive(lines) && FAILED(hr = StopFocusLines(lines))) return ScreenFail(hr);
    adv->focusLines = FocusLineBlock{};
    ScreenInstall(work, kFocusLineWait);
    *continueNow = 1;
    return S_OK;
}

HRESULT EffectSlotEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = ScreenBegin(task, nullptr, 0, &adv);
    if (FAILED(hr)) return hr;
    EndTask(adv->commandTasks[SLOT_EFFECT3]);
    ScreenInstall(work, kEffect3Wait);
    *continueNow = 1;
    return S_OK;
}

// ---- screen blur ----

HRESULT SmoothPreset(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return StartSmooth(task, work, continueNow, true);
}

HRESULT Smooth(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return StartSmooth(task, work, continueNow, false);
}

HRESULT SmoothChange(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    CParamCtrl3 args(work->GetParamAccess());
    const HRESULT hr = ScreenBegin(task, &args, 3, &adv);
    if (FAILED(hr)) return hr;
    const DWORD time = args.GetValue(0);
    if (time > kSmoothTimeLimit) LogSmooth(kTextBadTime);
    if (args.GetValue(1) > kSmoothRadiusLimit) {
        LogSmooth(kTextBadRadius);
        return ScreenContinue(task, continueNow, true);
    }
    return ScreenContinue(task, continueNow, time == 0);
}

HRESULT SmoothOff(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    CParamCtrl3 args(work->GetParamAccess());
    const HRESULT hr = ScreenBegin(task, &args, 1, &adv);
    if (FAILED(hr)) return hr;
    if (args.GetValue(0) > kSmoothTimeLimit) LogSmooth(kTextBadTime);
    // The blur's task is ended directly and the script goes on in this frame; no wait step
    // follows, as there is for the other stop commands.
    EndTask(adv->commandTasks[SLOT_BLUR]);
    // Only the flag is cleared. The recorded priority and parameters keep their old values until
    // StartSmooth next succeeds, so a reader has to check active first.
    adv->blur.active = 0;
    return ScreenContinue(task, continueNow, true);
}

}  // namespace AdvPart
