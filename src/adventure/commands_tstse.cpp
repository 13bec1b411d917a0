/*
 * Loads sound effects from numbered packs into scenario variables, then plays, waits for, fades
 * and stops them. The state shared by the commands is the adventure's soundHandles table, keyed by
 * variable index, while the variable itself holds the handle that play and wait look up. Load and
 * play run as bodies under RunGameCommand. Wait and the two stop commands test the sounds first,
 * move on at once if nothing is running, and otherwise install a command work plus a step that
 * polls. A stop passes from StopCommand to FadePhaseStep to StopPhaseStep, with one
 * CSelaTSTSEStopAllHandler carried through all three.
 */
#include "adventure/commands_tstse.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "adventure/adventure_services.h"
#include "adventure/game_command_runner.h"
#include "core/frame_timer.h"
#include "core/report.h"
#include "core/task_utility.h"
#include "data/data_presence.h"
#include "data/game_system_inf.h"
#include "data/scenario_system.h"
#include "data/scenario_variable.h"
#include "data/script_input.h"
#include "sound/ogg_sound.h"
#include "sound/sound_device.h"
#include "sound/system_se.h"

namespace AdvPart {

namespace {

// A variable argument checked to lie in the per-play variable set.
struct TstseVariable {
    DWORD* cell = nullptr;
    DWORD index = 0;
    // The content of the variable when it was checked; it is not refreshed if the variable changes
    // later.
    DWORD handle = 0;
};

// Accepts a cell when its address falls inside the local set's value array, and turns the byte
// offset into a table index. A cell 12 bytes after the first value gives SCENARIO_LOCAL_BOUNDARY +
// 3. Addresses are compared as integers because ordering pointers into unrelated arrays has no
// defined result. On failure *out is left untouched.
HRESULT CheckTstseVariable(const CParamCtrl3& args, DWORD i, TstseVariable* out) {
    DWORD* cell = args.GetVariablePtr(i);
    CScenarioVariable* set = GetLocalVariables();
    if (cell == nullptr || set == nullptr || set->GetValues() == nullptr) return E_FAIL;
    const auto first = reinterpret_cast<std::uintptr_t>(set->GetValues());
    const auto at = reinterpret_cast<std::uintptr_t>(cell);
    if (at < first || at >= first + static_cast<std::uintptr_t>(set->GetCount()) * sizeof(DWORD))
        return E_FAIL;
    out->cell = cell;
    out->index = SCENARIO_LOCAL_BOUNDARY + static_cast<DWORD>((at - first) / sizeof(DWORD));
    out->handle = *cell;
    return S_OK;
}

void ReportTstseParam(HRESULT code, DWORD position) {
    Report(SOURCE_POS, REPORT_ERROR, kTextErrorParam, static_cast<DWORD>(code),
           static_cast<int>(position));
}

void ClearTstseVariable(DWORD index) {
    CScenarioVariable* set = GetLocalVariables();
    // The index counts from SCENARIO_LOCAL_BOUNDARY, so a smaller one would wrap around in the
    // subtraction below.
    if (set == nullptr || index < SCENARIO_LOCAL_BOUNDARY) return;
    if (DWORD* cell = set->GetVariablePtr(index - SCENARIO_LOCAL_BOUNDARY)) *cell = 0;
}

DWORD FrameNow() {
    return g_FrameTimer.GetTotalTime();
}

// An advance key newly pressed or the skip key held (skip mode does not count here).
bool TstseSkipInput() {
    return IsInputPushed(INPUT_MASK_DECIDE) || IsInputHeld(INPUT_SKIP_KEY);
}

HRESULT TstseFailed(HRESULT hr) {
    return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
}

// With now false *continueNow is left as it was. The commands pass true when there was nothing to
// wait for; the polling steps pass false.
HRESULT TstseNext(CTaskInfo* task, BYTE* continueNow, bool now) {
    const HRESULT hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return TstseFailed(hr);
    if (now) *continueNow = 1;
    return S_OK;
}

// The sound of a table entry, or null.
COV* SoundOf(CTWork_Adventure* adv, DWORD index) {
    // Uses find because operator[] would add an empty entry for an unknown index, and the table is
    // also what stop-all goes through.
    auto it = adv->soundHandles.find(index);
    return it != adv->soundHandles.end() ? it->second.sound.get() : nullptr;
}

// Ends the entry of a variable whose sound has ended (or that holds none) and clears the variable.
void ForgetTstseVariable(CTWork_Adventure* adv, DWORD index) {
    DropVariableSound(adv, index);
    ClearTstseVariable(index);
}

// Opens the same sound once per listed variable, so each gets a COV of its own. A bad argument
// ends the loop but returns S_OK, and variables handled before it keep their sounds.
HRESULT LoadBody(CTaskInfo* task, CParamCtrl3* params, DWORD /*entryValue*/,
                 ScriptCommandHandler* /*step*/) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    // Read as signed, so a value with the top bit set is ignored along with 0.
    const LONG number = params != nullptr ? static_cast<LONG>(params->GetValue(0)) : 0;
    if (number < 1) return S_OK;
    const DWORD n = static_cast<DWORD>(number);
    char name[32];
    // Sound numbers start at 1 and each pack holds 256: number 256 is member 255 of K0000.bin,
    // number 257 is member 0 of K0001.bin.
    std::snprintf(name, sizeof name, "K%04u.bin", (n - 1) / kTstseSoundsPerPack);
    const std::string pack = DataFilePath(name);
    const DWORD member = (n - 1) % kTstseSoundsPerPack;
    // The command reads one variable after the sound number in any case.
    const DWORD count = params->GetCount() < 2 ? 2 : params->GetCount();
    for (DWORD i = 1; i < count; ++i) {
        TstseVariable v;
        if (FAILED(CheckTstseVariable(*params, i, &v))) {
            ReportTstseParam(E_FAIL, i);
            return S_OK;
        }
        // An existing entry blocks a new load even if its sound has ended or it never had one. The
        // variable has to go through a stop command first, which drops the entry.
        if (adv->soundHandles.count(v.index) != 0) {
            ReportTstseParam(E_OUTOFMEMORY, i);
            return S_OK;
        }
        // With sound disabled the table still records the variable and its sound number, and the
        // variable becomes 0, which play and wait treat as nothing to do.
        if (!IsSoundEnabled()) {
            SoundHandleEntry entry;
            entry.variableIndex = v.index;
            entry.soundNumber = n;
            adv->soundHandles[v.index] = std::move(entry);
            *v.cell = 0;
            continue;
        }
        auto sound = std::make_unique<COV>();
        const int opened = sound->OpenPackMember(pack.c_str(), member);
        if (opened != 0) {
            // The variable keeps its content; the table keeps the variable without a sound.
            sound.reset();
            SoundHandleEntry entry;
            entry.variableIndex = v.index;
            entry.soundNumber = n;
            adv->soundHandles[v.index] = std::move(entry);
            ReportTstseParam(static_cast<HRESULT>(opened), i);
            return S_OK;
        }
        DWORD handle = 0;
        // Ownership of the sound moves into this call, and the variable receives the handle only
        // after it has succeeded.
        hr = HoldVariableSound(adv, v.index, n, std::move(sound), &handle);
        if (FAILED(hr)) return hr;
        *v.cell = handle;
    }
    return S_OK;
}

// Takes the variable and a volume. Effects switched off, a zero handle and a handle with no sound
// in the table all count as success, so a script need not test for them; an argument that is not a
// local variable is an error.
HRESULT PlayBody(CTaskInfo* task, CParamCtrl3* params, DWORD /*entryValue*/,
                 ScriptCommandHandler* /*step*/) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    TstseVariable v;
    if (params == nullptr || FAILED(CheckTstseVariable(*params, 0, &v))) return TstseFailed(E_FAIL);
    const CGameSystemInf* settings = GetGameSystemInf();
    if (settings == nullptr || !settings->IsSeOn() || v.handle == 0) return S_OK;
    SoundHandleEntry* entry = FindSoundHandle(adv, v.handle);
    if (entry == nullptr || entry->sound == nullptr) return S_OK;
    // The script's volume is scaled by the player's setting in 1/256 steps: 200 with a setting of
    // 128 gives 25600 >> 8 = 100.
    const LONG volume = (static_cast<LONG>(params->GetValue(1)) * settings->GetVolume(1)) >> 8;
    entry->sound->SetVolume(VolumeToDecibel(volume));
    if (entry->sound->Play() != 0) return TstseFailed(E_FAIL);
    return S_OK;
}

// Polls until the sound has ended, its entry is gone, the time limit is reached or an allowed skip
// arrives. A timeout or skip ends just the wait; the sound itself is not stopped here.
HRESULT WaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CSelaTSTSEWaitHandler* wait = nullptr;
    hr = CheckedPtrCastNonNull(&wait, work->GetCommandWork());
    if (FAILED(hr)) return TstseFailed(hr);
    // Looked up again on each pass by handle, so no pointer to an entry is kept between frames in
    // which it could vanish.
    SoundHandleEntry* entry = FindSoundHandle(adv, wait->handle);
    if (entry == nullptr || entry->sound == nullptr) return TstseNext(task, continueNow, false);
    // A zero timeout makes this a query: 0 means ended, WAIT_TIMEOUT still running, and other
    // values are passed on as errors.
    const DWORD state = entry->sound->WaitThread(0);
    if (state == 0) return TstseNext(task, continueNow, false);
    if (state != WAIT_TIMEOUT) return TstseFailed(static_cast<HRESULT>(state));
    // With a start of 1000 and a limit of 500 the wait holds up to 1499 and ends at 1500.
    if (wait->IsRunning(FrameNow()) && (wait->skippable == 0 || !TstseSkipInput())) return S_OK;
    return TstseNext(task, continueNow, false);
}

// The variables of a stop command: the listed ones (TSTSEStop) or every one of the table.
HRESULT CollectStopVariables(CTWork_Adventure* adv, CTWork_Scenario* work, bool all,
                             CSelaTSTSEStopAllHandler* into) {
    if (all) {
        DWORD position = 0;
        // The indexes are copied out first because sorting the sounds later drops entries, which
        // must not happen while the table is being iterated. Positions here are places in table
        // order, not arguments.
        for (const auto& [index, entry] : adv->soundHandles) {
            into->variables.push_back(index);
            into->positions.push_back(position++);
        }
        return S_OK;
    }
    const DWORD count = work->GetParamAccess()->GetEntryWord(1);
    if (count == 0) return S_OK;
    CParamCtrl3 args(work->GetParamAccess());
    const HRESULT hr = args.Setup(count);
    if (FAILED(hr)) return TstseFailed(hr);
    for (DWORD i = 0; i < args.GetCount(); ++i) {
        TstseVariable v;
        if (FAILED(CheckTstseVariable(args, i, &v))) {
            ReportTstseParam(E_FAIL, i);
            // A bad argument is reported and passed over, so the remaining sounds are still
            // stopped.
            continue;
        }
        into->variables.push_back(v.index);
        // Keeps the original argument number for later reports: if argument 1 of three is bad, the
        // positions are 0 and 2.
        into->positions.push_back(i);
    }
    return S_OK;
}

// Goes over the sounds of a stop command: a variable whose sound is gone or has ended is
// forgotten, a running sound goes to onRunning (sound, its entry) and sets *running; a sound
// whose state cannot be read is reported at its argument and fails the command.
template <class OnRunning>
HRESULT SortStopSounds(CTWork_Adventure* adv, const CSelaTSTSEStopAllHandler& stop, bool* running,
                       OnRunning onRunning) {
    for (size_t k = 0; k < stop.variables.size(); ++k) {
        const DWORD index = stop.variables[k];
        COV* sound = SoundOf(adv, index);
        if (sound == nullptr) {
            ForgetTstseVariable(adv, index);
            continue;
        }
        const DWORD state = sound->WaitThread(0);
        if (state == WAIT_TIMEOUT) {
            // SoundOf has just found this entry, so operator[] cannot create a new one.
            const HRESULT hr = onRunning(sound, adv->soundHandles[index]);
            if (FAILED(hr)) return hr;
            *running = true;
        } else if (state == 0) {
            ForgetTstseVariable(adv, index);
        } else {
            ReportTstseParam(static_cast<HRESULT>(state), stop.positions[k]);
            // The remaining variables are left unsorted, and entries already forgotten stay
            // forgotten.
            return E_FAIL;
        }
    }
    return S_OK;
}

// Asks each running sound to stop once, then keeps polling until none is running. Sounds found
// ended on a later pass are forgotten by SortStopSounds, and the script moves on when a pass sees
// no running sound.
HRESULT StopPhaseStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CSelaTSTSEStopAllHandler* stop = nullptr;
    if (FAILED(CheckedPtrCast(&stop, work->GetCommandWork())) || stop == nullptr)
        return TstseFailed(E_FAIL);
    bool running = false;
    hr = SortStopSounds(adv, *stop, &running, [](COV* sound, SoundHandleEntry& entry) -> HRESULT {
        // words[1] marks that the stop was already requested; StopCommand resets it to 0 before
        // the fade.
        if (entry.words[1] != 0) return S_OK;
        entry.words[1] = 1;
        return sound->Stop() ? S_OK : TstseFailed(E_FAIL);
    });
    if (FAILED(hr) || running) return hr;
    return TstseNext(task, continueNow, false);
}

HRESULT FadePhaseStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* /*continueNow*/) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CSelaTSTSEStopAllHandler* stop = nullptr;
    if (FAILED(CheckedPtrCast(&stop, work->GetCommandWork())) || stop == nullptr)
        return TstseFailed(E_FAIL);
    // When the fade time is up the step changes, but this pass still runs the loop below. Update
    // has clamped elapsed by then, so the last volume set is that of scale 0 before any sound is
    // stopped.
    if (!stop->Update(FrameNow())) work->SetCommandStep(&StopPhaseStep, nullptr);
    for (DWORD index : stop->variables) {
        COV* sound = SoundOf(adv, index);
        // Sounds that end during the fade are just passed over; StopPhaseStep drops their entries.
        if (sound == nullptr || sound->WaitThread(0) != WAIT_TIMEOUT) continue;
        sound->SetVolume(
            VolumeToDecibel(static_cast<LONG>(stop->Scale(adv->soundHandles[index].words[0]))));
    }
    return S_OK;
}

// The sort-out phase of both stop commands: ended sounds go at once, running ones fade out.
HRESULT StopCommand(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow, bool all) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    auto stop = std::unique_ptr<CSelaTSTSEStopAllHandler>(
        new (std::nothrow) CSelaTSTSEStopAllHandler(FrameNow(), kTstseStopFadeMs));
    if (stop == nullptr) return TstseFailed(E_OUTOFMEMORY);
    if (FAILED(hr = CollectStopVariables(adv, work, all, stop.get()))) return hr;
    bool running = false;
    hr = SortStopSounds(adv, *stop, &running, [](COV* sound, SoundHandleEntry& entry) -> HRESULT {
        // The fade starts from the volume the sound has now, kept in words[0] so that each pass
        // scales the start value and not an already reduced one.
        entry.words[0] = static_cast<DWORD>(VolumeFromAttenuation(sound->GetVolume()));
        entry.words[1] = 0;
        return S_OK;
    });
    if (FAILED(hr)) return hr;
    // The handler is still held by the unique_ptr here and is freed on return; release below hands
    // it to the scenario work only when a fade is needed.
    if (!running) return TstseNext(task, continueNow, true);
    work->SetCommandWork(stop.release());
    work->SetCommandStep(&FadePhaseStep, nullptr);
    return S_OK;
}

}  // namespace

bool CSelaTSTSEStopAllHandler::Update(DWORD now) {
    elapsed = now - start;
    if (elapsed < duration) return true;
    // The clamp keeps duration - elapsed in Scale from wrapping below zero when a frame arrives
    // late.
    elapsed = duration;
    return false;
}

DWORD CSelaTSTSEStopAllHandler::Scale(DWORD v) const {
    if (duration == 0) return 0;
    // The product is formed in 64 bits so it cannot overflow before the division. With a duration
    // of 200, 50 elapsed and a start volume of 100 it gives 150 * 100 / 200 = 75.
    return static_cast<DWORD>(static_cast<unsigned long long>(duration - elapsed) * v / duration);
}

HRESULT TSTSELoad(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, &LoadBody, nullptr);
}

// Reports E_NOTIMPL and does not move the script to its next command.
HRESULT TSTSEReserved(CTaskInfo* /*task*/, CTWork_Scenario* /*work*/, BYTE* /*continueNow*/) {
    return TstseFailed(E_NOTIMPL);
}

HRESULT TSTSEPlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, &PlayBody, nullptr);
}

HRESULT TSTSEStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return StopCommand(task, work, continueNow, false);
}

HRESULT TSTSEStopAll(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return StopCommand(task, work, continueNow, true);
}

// Takes the variable, the longest wait and whether the wait may be skipped. Each case with nothing
// to wait for is settled here, so the command work is created only for a sound that is running.
HRESULT TSTSEWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CParamCtrl3 args(work->GetParamAccess());
    if (FAILED(hr = args.Setup(3))) return TstseFailed(hr);
    TstseVariable v;
    if (FAILED(CheckTstseVariable(args, 0, &v))) return TstseFailed(E_FAIL);
    const DWORD longest = args.GetValue(1);
    const DWORD skippable = args.GetValue(2);
    // A limit of 0 means no wait at all, not an unlimited one.
    if (v.handle == 0 || longest == 0) return TstseNext(task, continueNow, true);
    if (skippable != 0 && TstseSkipInput()) return TstseNext(task, continueNow, true);
    SoundHandleEntry* entry = FindSoundHandle(adv, v.handle);
    if (entry == nullptr || entry->sound == nullptr) return TstseNext(task, continueNow, true);
    const DWORD state = entry->sound->WaitThread(0);
    if (state == 0) return TstseNext(task, continueNow, true);
    if (state != WAIT_TIMEOUT) return TstseFailed(static_cast<HRESULT>(state));
    // The handle is stored rather than the variable, so a later write to the variable does not
    // redirect the wait.
    auto* wait = new (std::nothrow) CSelaTSTSEWaitHandler(v.handle, skippable, FrameNow(), longest);
    if (wait == nullptr) return TstseFailed(E_OUTOFMEMORY);
    work->SetCommandWork(wait);
    work->SetCommandStep(&WaitStep, nullptr);
    return S_OK;
}

}  // namespace AdvPart
