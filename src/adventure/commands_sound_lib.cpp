/*
 * Plays, fades and waits for named sounds in the three category tasks of the sound library. A
 * command builds a SoundLibCall, and PrepareCall fills it with the arguments, the category's task
 * and its default name; the command then calls the SoundMg functions and ends with SoundLibNext.
 * SoundLibWait may instead leave a wait object and the category in the scenario work, which
 * SoundLibWaitStep reads on each frame until the wait is over.
 */
#include "adventure/commands_sound_lib.h"

#include <new>
#include <string>

#include "adventure/commands_tstse.h"
#include "core/frame_timer.h"
#include "core/report.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "data/script_input.h"
#include "sound/sound_library.h"

namespace AdvPart {

namespace {

// Holds the address of the task slot, not the task, so each lookup sees the task that runs at that
// moment.
struct SoundMgCategory {
    CTaskInfo** slot;
    const char* defaultName;
};

// Indexed by the category number, so the rows must stay in the order bgm, se, voice.
const SoundMgCategory kCategoryTable[kSoundMgCategories] = {
    {&g_SoundMgTasks[kSoundMgBgm], "bgm"},
    {&g_SoundMgTasks[kSoundMgSe], "se"},
    {&g_SoundMgTasks[kSoundMgVoice], "voice"},
};

HRESULT SoundLibFailed(HRESULT hr) {
    return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
}

// The next command runs on the following frame.
HRESULT SoundLibNext(CTaskInfo* task) {
    // continueNow is left untouched; a caller that wants to go on in the same frame sets it
    // itself.
    const HRESULT hr = ScenarioNextCommand(task, nullptr, 0);
    return FAILED(hr) ? SoundLibFailed(hr) : S_OK;
}

DWORD EntryValueOf(CTWork_Scenario* work) {
    return work->GetParamAccess()->GetCursor().GetIndexWord(1);
}

// Lets callers test the first character without a null check.
const char* OrEmpty(const char* s) {
    return s != nullptr ? s : "";
}

// The script's name, or the category's default name when it is empty.
const char* SoundName(const char* given, const char* defaultName) {
    return given != nullptr && given[0] != '\0' ? given : defaultName;
}

// The command's arguments (as many as its entry says), its category's task and default name.
struct SoundLibCall {
    explicit SoundLibCall(CTWork_Scenario* work) : args(work->GetParamAccess()) {}
    CParamCtrl3 args;
    CTaskInfo* task = nullptr;
    const char* defaultName = nullptr;
};

// Call this before using the task, the default name or the arguments. GetSoundMgCategory reports
// its own failures, so its result is returned as it is.
HRESULT PrepareCall(CTWork_Scenario* work, SoundLibCall* call) {
    const DWORD category = EntryValueOf(work);
    const DWORD count = work->GetParamAccess()->GetEntryWord(1);
    if (count > 0) {
        const HRESULT hr = call->args.Setup(count);
        if (FAILED(hr)) return SoundLibFailed(hr);
    }
    return GetSoundMgCategory(&call->task, &call->defaultName, category);
}

// A fresh decide press or a held skip key ends the wait, but only when the script allowed it;
// skippable 0 rules out both.
bool SoundLibSkip(DWORD skippable) {
    return skippable != 0 && (IsInputPushed(INPUT_MASK_DECIDE) || IsInputHeld(INPUT_SKIP_KEY));
}

// SoundLibWait's wait: the time limit, the sound's name and whether the player may cut it short.
class CSelaSoundLibWait : public CSelaWaitTimer {
public:
    CSelaSoundLibWait(DWORD startIn, DWORD durationIn, const char* nameIn, DWORD skippableIn)
        : CSelaWaitTimer(startIn, durationIn), name(nameIn), skippable(skippableIn) {}
    const char* GetName() override { return "CSelaSoundLibWait"; }

    // A copy, because the wait outlives the SoundLibCall whose arguments supplied the name.
    std::string name;
    DWORD skippable = 0;
};

// Relies on SoundLibWait having stored the category as the command value and the wait object as
// the command work.
HRESULT SoundLibWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    PollScriptInput();
    CTaskInfo* library = nullptr;
    const char* defaultName = nullptr;
    HRESULT hr = GetSoundMgCategory(&library, &defaultName, work->GetCommandValue());
    if (FAILED(hr)) return hr;
    CSelaSoundLibWait* wait = nullptr;
    hr = CheckedPtrCastNonNull(&wait, work->GetCommandWork());
    if (FAILED(hr)) return SoundLibFailed(hr);
    // SoundMg_Exists answers 0 when the sound is there.
    const bool exists = SoundMg_Exists(library, wait->name.c_str()) == 0;
    // Waiting goes on only while all three hold: the sound exists, the player has not skipped and
    // the time limit is still running. The first to fail lets the script move on.
    if (exists && !SoundLibSkip(wait->skippable) && wait->IsRunning(g_FrameTimer.GetTotalTime()))
        return S_OK;
    return SoundLibNext(task);
}

}  // namespace

HRESULT GetSoundMgCategory(CTaskInfo** task, const char** name, DWORD category) {
    // The range check must come before the table is indexed; the outputs are not written when it
    // fails.
    if (task == nullptr || name == nullptr || category >= kSoundMgCategories)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextErrorParam, category,
                             static_cast<int>(category));
    *task = *kCategoryTable[category].slot;
    *name = kCategoryTable[category].defaultName;
    if (*task == nullptr) return SoundLibFailed(E_FAIL);
    return S_OK;
}

// Arguments used are 1 name, 2 file, 4 fade, 5 volume and 6 the other sounds to fade out.
HRESULT SoundLibPlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    PollScriptInput();
    SoundLibCall call(work);
    const DWORD category = EntryValueOf(work);
    HRESULT hr = PrepareCall(work, &call);
    if (FAILED(hr)) return hr;
    const char* name = SoundName(call.args.GetString(1), call.defaultName);
    const char* given = call.args.GetString(2);
    // Without a file the name serves as the file too: with both empty in category 0, name and file
    // are "bgm".
    const char* file = given != nullptr && given[0] != '\0' ? given : name;
    // The fade is kept in 16 bits, so scripts must stay within 65535: 70000 would arrive as 4464.
    // The volume has 8 bits, 0 to 255.
    const WORD fade = static_cast<WORD>(call.args.GetValue(4));
    const BYTE volume = static_cast<BYTE>(call.args.GetValue(5));
    const char* other = OrEmpty(call.args.GetString(6));
    // Filled with the hidden name when a sound was moved aside, and left empty otherwise.
    char previous[16] = {};
    hr = SoundMg_PlayName(call.task, name, 0, file, previous, SoundMgParams{1, fade, volume},
                          category);
    if (FAILED(hr)) return SoundLibFailed(hr);
    // Whether a sound was moved aside under a hidden name (the name itself lives here).
    work->SetCommandValue(previous[0] != '\0' ? 1 : 0);
    SoundMg_FadeOutOthers(call.task, other, name, fade);
    // The sound moved aside goes by its hidden name, so it needs a fade of its own; this happens
    // only when the script asked for others to be faded.
    if (other[0] != '\0' && previous[0] != '\0') SoundMg_FadeOut(call.task, previous, fade);
    return SoundLibNext(task);
}

HRESULT SoundLibFadeOut(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    PollScriptInput();
    SoundLibCall call(work);
    const HRESULT hr = PrepareCall(work, &call);
    if (FAILED(hr)) return hr;
    // An unknown name is no failure.
    SoundMg_FadeOut(call.task, SoundName(call.args.GetString(0), call.defaultName),
                    static_cast<WORD>(call.args.GetValue(1)));
    return SoundLibNext(task);
}

// Arguments are name, fade and volume. The script's volume is scaled by the player's setting for
// the category.
HRESULT SoundLibVolume(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    PollScriptInput();
    SoundLibCall call(work);
    const DWORD category = EntryValueOf(work);
    const HRESULT hr = PrepareCall(work, &call);
    if (FAILED(hr)) return hr;
    const CGameSystemInf* settings = GetGameSystemInf();
    const LONG setting = settings != nullptr ? settings->GetVolume(category) : 255;
    // 255 is full, so 128 with a setting of 128 gives 16384 / 255 = 64. Without settings the
    // factor is 255 and the volume stays as given.
    const LONG volume = static_cast<LONG>(call.args.GetValue(2)) * setting / 255;
    // An unknown name is no failure.
    SoundMg_SetVolume(call.task, SoundName(call.args.GetString(0), call.defaultName),
                      static_cast<WORD>(call.args.GetValue(1)), static_cast<BYTE>(volume));
    return SoundLibNext(task);
}

// Arguments are name, longest time and skippable flag. The time limit always applies, so a looping
// sound cannot hold the script forever.
HRESULT SoundLibWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    SoundLibCall call(work);
    const DWORD category = EntryValueOf(work);
    HRESULT hr = PrepareCall(work, &call);
    if (FAILED(hr)) return hr;
    // The step gets the category from here, not from the command entry.
    work->SetCommandValue(category);
    const char* name = SoundName(call.args.GetString(0), call.defaultName);
    const DWORD longest = call.args.GetValue(1);
    const DWORD skippable = call.args.GetValue(2);
    // With a limit of 0, no such sound or a skip already under way there is nothing to wait for,
    // and the script goes on in the same frame.
    if (longest == 0 || SoundMg_Exists(call.task, name) != 0 || SoundLibSkip(skippable)) {
        hr = SoundLibNext(task);
        if (SUCCEEDED(hr)) *continueNow = 1;
        return hr;
    }
    auto* wait =
        new (std::nothrow) CSelaSoundLibWait(g_FrameTimer.GetTotalTime(), longest, name, skippable);
    if (wait == nullptr) return SoundLibFailed(E_OUTOFMEMORY);
    // The wait object must be in place before the step runs, because the step treats a missing one
    // as a failure.
    work->SetCommandWork(wait);
    work->SetCommandStep(&SoundLibWaitStep, nullptr);
    return S_OK;
}

// Never advances the script, so the cursor stays on this command and it is simply run again.
HRESULT HoldScript(CTaskInfo* /*task*/, CTWork_Scenario* /*work*/, BYTE* /*continueNow*/) {
    return S_OK;
}

}  // namespace AdvPart
