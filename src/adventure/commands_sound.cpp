/*
 * Runs the scenario's sound commands. A handler reads its arguments through CParamCtrl3 or the
 * entry's value word, passes them to a sound command function as an operation (0 stop, 1 play, 2
 * volume), and moves the script on with SoundNext. A failure that is checked is reported and
 * returned before SoundNext, so the script does not advance. The two waits replace the command
 * with a step function that runs each frame until the sounds have ended. Skipping changes what is
 * started and how long fades last, and differs from command to command.
 */
#include "adventure/commands_sound.h"

#include "adventure/adventure_services.h"
#include "core/input.h"
#include "core/report.h"
#include "core/system_info.h"
#include "core/task_utility.h"
#include "data/handler_context.h"
#include "data/script_input.h"
#include "dialogs/system_tray.h"
#include "platform/kernel/cp932_literal.h"
#include "sound/character_voice.h"
#include "sound/sound_command.h"
#include "sound/sound_stack.h"
#include "sound/system_se.h"
#include "sound/voice_ducking.h"

namespace AdvPart {

namespace {

// Indices for GetTrayModeToggle: skip mode and auto mode, as the waits and SoundSkipping ask for
// them.
constexpr int kSoundSkipModeToggle = 1;
constexpr int kSoundAutoModeToggle = 0;

// True while the skip key is held down or skip mode is switched on; either one is enough.
bool SoundSkipping() {
    return g_Input.IsHold(INPUT_SKIP_KEY) != 0 || GetTrayModeToggle(kSoundSkipModeToggle) != 0;
}

// Unsigned comparison: a negative fade becomes the limit as well.
DWORD LimitFade(DWORD fadeMs) {
    // 45000 gives 30000, and -1, read as 0xFFFFFFFF, gives 30000 too; 0 stays 0 and means no fade.
    return fadeMs > kScriptFadeLimit ? kScriptFadeLimit : fadeMs;
}

// Compares as signed, the opposite of LimitFade: -1 becomes 0 rather than the maximum. 300 becomes
// 256, the value the commands here also pass when the script gives no volume.
DWORD ClampVolume(DWORD value) {
    const LONG v = static_cast<LONG>(value);
    if (v < 0) return 0;
    if (v > 256) return 256;
    return static_cast<DWORD>(v);
}

// Advances first and sets continueNow only when that worked, so a failed advance does not ask for
// another command in the same frame.
HRESULT SoundNext(CTaskInfo* task, BYTE* continueNow) {
    const HRESULT hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *continueNow = 1;
    return S_OK;
}

// Must run before GetValue is used. It reports a failure itself, so callers only hand the code up.
HRESULT Fetch(CParamCtrl3& args, DWORD n) {
    const HRESULT hr = args.Setup(n);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// The value word and the argument count of the command entry under the cursor.
DWORD EntryValue(CTWork_Scenario* work) {
    // VoicePlay takes its voice id from here, not from the argument list.
    return work->GetParamAccess()->GetCursor().GetIndexWord(1);
}
WORD EntryArgumentCount(CTWork_Scenario* work) {
    return work->GetParamAccess()->GetEntryWord(1);
}

// Reports a failure at this one place; a success code passes through unchanged.
HRESULT Checked(HRESULT hr) {
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

using SoundCommandFn = HRESULT (*)(DWORD op, LONG number, bool loop, DWORD fadeMs, DWORD volume);

// The fading BGM and effect commands: operation 0 (stop) takes a number and a fade, the others a
// volume as well; skipping cuts the fade. Then the script moves on.
HRESULT RunFadedSoundCommand(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow,
                             SoundCommandFn command, DWORD op, bool loop) {
    // Shared body of the BGM commands except BgmChange, and of SeVolume. Arguments are number,
    // fade and, unless stopping, volume.
    PollScriptInput();
    CParamCtrl3 args(work->GetParamAccess());
    const bool withVolume = op != 0;
    // A stop entry is read with two arguments, so argument 2 may be touched only when withVolume
    // is set.
    HRESULT hr = Fetch(args, withVolume ? 3 : 2);
    if (FAILED(hr)) return hr;
    // Comes before SoundSkipping is asked, so the fade decision sees the state after any release.
    ReleaseAutoSkipIfAdvance();
    DWORD fade = LimitFade(args.GetValue(1));
    if (SoundSkipping()) fade = 0;
    // Volume 0 is kept as silence here, unlike in SePlay. A play with (5, 40000, 300) reaches the
    // command as number 5, fade 30000, volume 256, or with fade 0 while skipping.
    const DWORD volume = withVolume ? ClampVolume(args.GetValue(2)) : 256;
    hr = Checked(command(op, static_cast<LONG>(args.GetValue(0)), loop, fade, volume));
    if (FAILED(hr)) return hr;
    return SoundNext(task, continueNow);
}

HRESULT SeWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

// Runs each frame until no voice plays. A click stops the voices but does not end the wait in the
// same call; a later call finds nothing playing and moves on.
HRESULT VoiceWaitStep(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* continueNow) {
    PollScriptInput();
    const bool advance = IsAdvanceInput();
    // continueNow is cleared here, so the next command waits for the following frame.
    if (!IsVoiceNumberPlaying(0)) {
        *continueNow = 0;
        return Checked(ScenarioNextCommand(task, nullptr, 0));
    }
    if (advance) SoundCommandVoice(0, 0, 0, false, 0);
    return S_OK;
}

// The argument count comes from the entry itself instead of being fixed; Setup is called only when
// there is something to read.
HRESULT BgvArgs(CTWork_Scenario* work, CParamCtrl3& args) {
    const WORD n = EntryArgumentCount(work);
    if (n == 0) return S_OK;
    return Fetch(args, n);
}

}  // namespace

// Operation 1 with the loop flag set: the music repeats until it is stopped.
HRESULT BgmPlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunFadedSoundCommand(task, work, continueNow, SoundCommandBgm, 1, true);
}

HRESULT BgmPlayOnce(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunFadedSoundCommand(task, work, continueNow, SoundCommandBgm, 1, false);
}

// Operation 0 takes only number and fade; the loop flag and volume passed along are fillers.
HRESULT BgmStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunFadedSoundCommand(task, work, continueNow, SoundCommandBgm, 0, false);
}

// Cross-fades from one BGM to another. Arguments are old number, new number and fade; the new
// music loops at volume 256.
HRESULT BgmChange(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = Fetch(args, 3);
    if (FAILED(hr)) return hr;
    ReleaseAutoSkipIfAdvance();
    const LONG oldNumber = static_cast<LONG>(args.GetValue(0));
    const LONG newNumber = static_cast<LONG>(args.GetValue(1));
    LONG fade = static_cast<LONG>(args.GetValue(2));
    // Signed on purpose to be read with the next line: 40000 becomes 30000, but -1 becomes 0,
    // where LimitFade would make it 30000.
    if (fade > static_cast<LONG>(kScriptFadeLimit)) fade = kScriptFadeLimit;
    if (SoundSkipping() || fade <= 0) fade = 0;
    const DWORD fadeMs = static_cast<DWORD>(fade);
    // The new BGM starts before the old one is stopped, so the two fades overlap. If the start
    // fails, the command returns and the old music is left alone.
    hr = Checked(SoundCommandBgm(1, newNumber, true, fadeMs, 256));
    if (FAILED(hr)) return hr;
    if (oldNumber != 0) {
        hr = Checked(SoundCommandBgm(0, oldNumber, false, fadeMs, 256));
        if (FAILED(hr)) return hr;
    } else {
        // Every other BGM, whatever its number.
        if (!StopBgmsExcept(static_cast<DWORD>(newNumber), fadeMs))
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return SoundNext(task, continueNow);
}

// Operation 2 changes the volume over the fade time; while skipping the change is immediate.
HRESULT BgmVolume(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunFadedSoundCommand(task, work, continueNow, SoundCommandBgm, 2, true);
}

// Arguments are number, fade, volume and loop flag. Number 0 plays nothing and the script simply
// moves on.
HRESULT SePlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = Fetch(args, 4);
    if (FAILED(hr)) return hr;
    const LONG number = static_cast<LONG>(args.GetValue(0));
    if (number != 0) {
        DWORD fade = LimitFade(args.GetValue(1));
        // A volume of 0 means "not given" and becomes 256; a negative one still clamps to 0.
        const DWORD volume = args.GetValue(2) == 0 ? 256 : ClampVolume(args.GetValue(2));
        const bool loop = args.GetValue(3) != 0;
        bool play = true;
        // While skipping, a one-shot effect is dropped, but a loop is started without a fade,
        // since it would still be sounding after the skipped stretch.
        if (SoundSkipping()) {
            fade = 0;
            play = loop;
        }
        if (play) {
            hr = Checked(SoundCommandSe(1, number, loop, fade, volume));
            if (FAILED(hr)) return hr;
        }
    }
    return SoundNext(task, continueNow);
}

// Does not use RunFadedSoundCommand, because that would cut the fade to 0 while skipping.
HRESULT SeStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = Fetch(args, 2);
    if (FAILED(hr)) return hr;
    // The fade stays in force while skipping.
    hr = Checked(SoundCommandSe(0, static_cast<LONG>(args.GetValue(0)), false,
                                LimitFade(args.GetValue(1)), 256));
    if (FAILED(hr)) return hr;
    return SoundNext(task, continueNow);
}

HRESULT SeVolume(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunFadedSoundCommand(task, work, continueNow, SoundCommandSe, 2, true);
}

// Plays the voice named by the entry's value word. Id 0 or active skipping plays nothing, and the
// script goes on in either case.
HRESULT VoicePlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    const DWORD voiceId = EntryValue(work);
    if (g_Input.IsHold(INPUT_SKIP_KEY) == 0 && GetTrayModeToggle(kSoundSkipModeToggle) == 0 &&
        voiceId != 0) {
        // The results are not looked at: a voice that cannot play leaves the script going.
        PlayCharacterVoice(static_cast<LONG>(voiceId));
        // The voice is added to the ducking before its state is set, and both calls use the same
        // id.
        DuckAddVoice(voiceId);
        DuckSetVoiceState(voiceId, kDuckVoiceStarted);
    }
    return SoundNext(task, continueNow);
}

// Operation 0 with number 0 and no fade, the same call VoiceWaitStep makes on a click.
HRESULT VoiceStopAll(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* continueNow) {
    PollScriptInput();
    SoundCommandVoice(0, 0, 0, false, 0);
    return SoundNext(task, continueNow);
}

HRESULT SoundPush(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* continueNow) {
    PollScriptInput();
    // A full stack is a script mistake, not a failure: the message is shown, nothing is saved and
    // the script goes on. A Push that fails does stop the command.
    if (g_SoundStack.IsFull()) {
        LogMsgBox(
            SOURCE_POS, GetReportMainWindow(), 16, "script SoundPush",
            KQ_CP932("サウンドスタックが満杯です。これ以上サウンドを退避することはできません。"));
    } else {
        const HRESULT hr = Checked(g_SoundStack.Push());
        if (FAILED(hr)) return hr;
    }
    return SoundNext(task, continueNow);
}

HRESULT SoundPop(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = Fetch(args, 2);
    if (FAILED(hr)) return hr;
    // As in SoundPush, an empty stack only brings up the message and the script continues.
    if (g_SoundStack.IsEmpty()) {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 16, "script SoundPop",
                  KQ_CP932("サウンドスタックが空です。これ以上サウンドを戻すことはできません。"));
    } else {
        // The script's two arguments are passed in reverse order: its second comes first.
        hr = Checked(g_SoundStack.Pop(args.GetValue(1), args.GetValue(0)));
        if (FAILED(hr)) return hr;
    }
    return SoundNext(task, continueNow);
}

HRESULT SoundStackClear(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* continueNow) {
    PollScriptInput();
    // Empties the levels; the stack stays joined to the live manager.
    g_SoundStack.Reset();
    return SoundNext(task, continueNow);
}

namespace {

// Each frame of an effect wait. The tray and menus do not take its frame until the adventure's
// wait-input handler exists.
HRESULT SeWaitStep(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    PollScriptInput();
    // The icon flag is set again on each waiting frame and cleared on the way out below.
    SetWaitIconFlag(adv, true);
    SetWaitState(adv, 0);
    // The tray may not exist, so its task is checked first.
    if (adv->trayTask != nullptr) SetSystemTrayButtons(adv->trayTask, 3);
    // Skip mode counts as a click here, so effects are cut short without one; VoiceWaitStep reacts
    // to the advance input alone.
    const bool advance = IsAdvanceInput() || GetTrayModeToggle(kSoundSkipModeToggle) != 0;
    if (!IsSePlaying(0)) {
        SetWaitIconFlag(adv, false);
        *continueNow = 0;
        return Checked(ScenarioNextCommand(task, nullptr, 0));
    }
    // Stops the effects without a fade and stays in this step; the check above ends the wait on a
    // later call.
    if (advance) SoundCommandSe(0, 0, false, 0, 256);
    return S_OK;
}

}  // namespace

// Prepares the wait once, then hands over to SeWaitStep. The step does not repeat the skip flag
// reset, the showing of the icon or the start of the timer.
HRESULT SeWait(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* continueNow) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    SetSkipFlag(0);
    if (adv->waitIconTask != nullptr) SetTaskVisible(adv->waitIconTask, true);
    // In auto mode the timer has to be started here, before the step takes over.
    if (GetTrayModeToggle(kSoundAutoModeToggle) != 0) {
        hr = StartAutoAdvanceTimer(adv);
        if (FAILED(hr)) return hr;
    }
    hr = Checked(SetScenarioCommandStep(task, SeWaitStep, nullptr));
    if (FAILED(hr)) return hr;
    *continueNow = 1;
    return S_OK;
}

// Needs no adventure work, since this wait shows no icon and starts no timer.
HRESULT VoiceWait(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* continueNow) {
    PollScriptInput();
    SetSkipFlag(0);
    const HRESULT hr = Checked(SetScenarioCommandStep(task, VoiceWaitStep, nullptr));
    if (FAILED(hr)) return hr;
    *continueNow = 1;
    return S_OK;
}

// Arguments are sound id and fade. The fade is passed as given, and skipping has no influence on
// the background voices.
HRESULT BgvPlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CParamCtrl3 args(work->GetParamAccess());
    hr = BgvArgs(work, args);
    if (FAILED(hr)) return hr;
    // Played with group 0 whatever the id's group, as scripts have it.
    SoundCommandBgv(1, static_cast<LONG>(SoundIdToNumber(args.GetValue(0))), 0, true,
                    args.GetValue(1), 256);
    return SoundNext(task, continueNow);
}

// The id supplies both the number and the group of the voice to stop.
HRESULT BgvStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CParamCtrl3 args(work->GetParamAccess());
    const HRESULT hr = BgvArgs(work, args);
    if (FAILED(hr)) return hr;
    const DWORD id = args.GetValue(0);
    SoundCommandBgv(0, static_cast<LONG>(SoundIdToNumber(id)), SoundIdToGroup(id), false,
                    args.GetValue(1), 256);
    return SoundNext(task, continueNow);
}

// Arguments are old id, new id and fade. The new voice starts first so that the two overlap.
HRESULT BgvChange(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CParamCtrl3 args(work->GetParamAccess());
    const HRESULT hr = BgvArgs(work, args);
    if (FAILED(hr)) return hr;
    const DWORD oldId = args.GetValue(0);
    const DWORD fade = args.GetValue(2);
    SoundCommandBgv(1, static_cast<LONG>(SoundIdToNumber(args.GetValue(1))), 0, true, fade, 256);
    // Old id 0 means there is nothing to stop, whereas in BgmChange an old number of 0 stops every
    // other BGM.
    if (oldId != 0)
        SoundCommandBgv(0, static_cast<LONG>(SoundIdToNumber(oldId)), 0, false, fade, 256);
    return SoundNext(task, continueNow);
}

// Arguments are id, fade and volume. Of the background voice commands, this one alone checks the
// sound command's result and stops on failure.
HRESULT BgvVolume(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = BgvArgs(work, args);
    if (FAILED(hr)) return hr;
    const DWORD id = args.GetValue(0);
    hr = Checked(SoundCommandBgv(2, static_cast<LONG>(SoundIdToNumber(id)), SoundIdToGroup(id),
                                 true, args.GetValue(1), args.GetValue(2)));
    if (FAILED(hr)) return hr;
    return SoundNext(task, continueNow);
}

}  // namespace AdvPart
