/*
 * Creates, shows and removes the adventure's named sprites and their clickable areas. Most
 * commands pass a body function to RunGameCommand, which supplies the arguments and the entry's
 * value; SpriteShow reads its own because it may have to repeat. The sprites belong to one manager
 * task in adv->sequenceTask, made on first need by EnsureSpriteManager and given the voice channel
 * for clicks. Sprites are found again by name, so SpriteLoad can prepare one that SpriteShow later
 * places.
 */
#include "adventure/commands_sprite.h"

#include "adventure/adventure_services.h"
#include "adventure/game_command_runner.h"
#include "core/report.h"
#include "data/param_ctrl.h"
#include "data/script_input.h"
#include "games/sprite_manager.h"
#include "sound/sound_library.h"

namespace AdvPart {

namespace {

// Top bit of the adventure's sequenceState; the code here sets and clears this bit alone and keeps
// the others.
constexpr DWORD kSequenceActive = 0x80000000u;
constexpr INT kLayerSpan = 1000000;
// Draw layers of a script priority: each million selects the next base, and the remainder orders
// sprites within it.
constexpr DWORD kLayerBase[5] = {1000000, 0x2000000, 0x4000000, 0x6000000, 0xF7000000u};

HRESULT SprFail(HRESULT hr) {
    return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
}

void MarkSequenceActive(CTWork_Adventure* adv) {
    // The detour through DWORD keeps the bit operation unsigned, as the flag is the sign bit of an
    // INT.
    adv->sequenceState = static_cast<INT>(static_cast<DWORD>(adv->sequenceState) | kSequenceActive);
}

// The voice channel of the scene's sprites: the channel "ObjectUI.voice" of the voice sound
// library. A sprite's voice number is the library's own (member (n - 1) mod 256 of the voice pack
// (n - 1) / 256, without a character group); the click's argument is the play's mode (1 once,
// 3 looping), at volume 255.
constexpr const char* kSpriteVoiceChannel = "ObjectUI.voice";
constexpr WORD kSpriteVoiceType = 2;
constexpr DWORD kSpriteVoiceVolume = 255;
constexpr DWORD kNoSoundCategory = 0xFFFFFFFFu;

// Connects the sprite manager to the voice library. It has no state of its own: what is playing is
// asked of the library under the fixed channel name.
class CAdventureSpriteVoice final : public ISprite7734VoiceChannel {
public:
    void Play(DWORD voiceNumber, DWORD mode) override {
        const HRESULT hr = SoundMg_PlayNumber(
            Library(), kSpriteVoiceChannel, kSpriteVoiceType, voiceNumber, nullptr,
            SoundMgParams{mode, 0, kSpriteVoiceVolume}, kNoSoundCategory);
        // Play returns nothing, so a failure is reported here and goes no further; the click just
        // stays silent.
        if (FAILED(hr)) SprFail(hr);
    }
    // A channel whose sound has ended has left the library: nothing plays on it.
    bool IsIdle() override {
        // A nonzero answer from SoundMg_Exists means the channel is absent. It is asked first, so
        // SoundMg_IsStopped is only called for a channel that exists.
        return SoundMg_Exists(Library(), kSpriteVoiceChannel) != 0 ||
               SoundMg_IsStopped(Library(), kSpriteVoiceChannel) != 0;
    }
    void FadeOut(DWORD ms) override {
        SoundMg_FadeOut(Library(), kSpriteVoiceChannel, static_cast<WORD>(ms));
    }

private:
    // Read anew on each call, so the channel follows the voice task that runs at that moment.
    static CTaskInfo* Library() { return g_SoundMgTasks[kSoundMgVoice]; }
};

// Applies five arguments in a row from first: two for the position, one for alpha and two for the
// scale. SpriteCreate starts at 3 and uses 3 to 7; SpriteShow starts at 2 and uses 2 to 6.
HRESULT PlaceSprite(CTaskInfo* sprite, CParamCtrl3* params, DWORD first) {
    SetSprite7734Position(sprite, static_cast<INT>(params->GetValue(first)),
                          static_cast<INT>(params->GetValue(first + 1)));
    SetSprite7734Alpha(sprite, static_cast<WORD>(params->GetValue(first + 2)));
    SetSprite7734Scale(sprite, static_cast<INT>(params->GetValue(first + 3)),
                       static_cast<INT>(params->GetValue(first + 4)));
    return S_OK;
}

// Arguments are name, priority, sequence and the five placement values. No step is set, so the
// work is done in one call.
HRESULT SpriteCreateBody(CTaskInfo* task, CParamCtrl3* params, DWORD, ScriptCommandHandler* step) {
    *step = nullptr;
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    DWORD priority = 0;
    // Checked before anything is created, so a bad priority leaves neither a manager nor a sprite
    // behind.
    if (FAILED(hr = PackDrawPriority(static_cast<INT>(params->GetValue(1)), &priority))) return hr;
    if (FAILED(hr = EnsureSpriteManager(adv, task))) return hr;
    CTaskInfo* sprite = nullptr;
    if (FAILED(hr =
                   AddSprite7734(adv->sequenceTask, &sprite, params->GetString(0), task, priority)))
        return hr;
    MarkSequenceActive(adv);
    if (FAILED(hr = LoadSprite7734Sequence(sprite, params->GetString(2)))) return hr;
    return PlaceSprite(sprite, params, 3);
}

// Removes the sprite named by argument 0. Without a manager there is nothing to remove, and that
// is no failure.
HRESULT SpriteReleaseBody(CTaskInfo* task, CParamCtrl3* params, DWORD, ScriptCommandHandler* step) {
    *step = nullptr;
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    if (adv->sequenceTask == nullptr) return S_OK;
    // The active flag is dropped only when RemoveSprite7734 returns true; the manager task stays
    // either way.
    if (RemoveSprite7734(adv->sequenceTask, params->GetString(0)))
        adv->sequenceState =
            static_cast<INT>(static_cast<DWORD>(adv->sequenceState) & ~kSequenceActive);
    return S_OK;
}

// Gives an existing sprite a clickable area from arguments 1 to 4. The entry's value is the voice
// number for the click.
HRESULT SpriteAddHitRectBody(CTaskInfo* task, CParamCtrl3* params, DWORD entryValue,
                             ScriptCommandHandler* step) {
    *step = nullptr;
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CTaskInfo* sprite = nullptr;
    if (adv->sequenceTask == nullptr ||
        FAILED(FindSprite7734(adv->sequenceTask, &sprite, params->GetString(0))))
        return S_OK;  // no such sprite: nothing to click
    return CreateSprite7734Item(adv->sequenceTask, sprite, static_cast<LONG>(params->GetValue(1)),
                                static_cast<LONG>(params->GetValue(2)),
                                static_cast<LONG>(params->GetValue(3)),
                                static_cast<LONG>(params->GetValue(4)), entryValue);
}

// Adds a sprite by name and starts loading its sequence and sheets, without a priority or
// placement; SpriteShow supplies both later.
HRESULT SpriteLoadBody(CTaskInfo* task, CParamCtrl3* params, DWORD, ScriptCommandHandler* step) {
    *step = nullptr;
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = EnsureSpriteManager(adv, task))) return hr;
    CTaskInfo* sprite = nullptr;
    if (FAILED(hr = AddSprite7734Deferred(adv->sequenceTask, &sprite, params->GetString(0), task)))
        return hr;
    MarkSequenceActive(adv);
    return LoadSprite7734SequenceAndSheets(sprite, params->GetString(1));
}

// Creates a sprite and its clickable area in one command. The priority is fixed and no placement
// is read: arguments are name, sequence and the four values of the area.
HRESULT SpriteCreateWithHitBody(CTaskInfo* task, CParamCtrl3* params, DWORD entryValue,
                                ScriptCommandHandler* step) {
    *step = nullptr;
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = EnsureSpriteManager(adv, task))) return hr;
    CTaskInfo* sprite = nullptr;
    if (FAILED(hr = AddSprite7734(adv->sequenceTask, &sprite, params->GetString(0), task,
                                  kSpriteWithHitPriority)))
        return hr;
    if (FAILED(hr = LoadSprite7734Sequence(sprite, params->GetString(1)))) return hr;
    // The entry's value is the voice the click plays.
    return CreateSprite7734Item(adv->sequenceTask, sprite, static_cast<LONG>(params->GetValue(2)),
                                static_cast<LONG>(params->GetValue(3)),
                                static_cast<LONG>(params->GetValue(4)),
                                static_cast<LONG>(params->GetValue(5)), entryValue);
}

}  // namespace

// Turns a script priority from 0 to 4999999 into a draw priority. 2000005 is layer 2 with
// remainder 5 and gives 0x4000005; 4999999 is layer 4 and gives 0xF70F423F.
HRESULT PackDrawPriority(INT value, DWORD* priority) {
    // Both bounds protect the table index below. On failure the output is left unwritten.
    if (value < 0 || value >= 5 * kLayerSpan) {
        Report(SOURCE_POS, REPORT_ERROR, kTextErrorParam, value, value);
        return E_INVALIDARG;
    }
    *priority = kLayerBase[value / kLayerSpan] | static_cast<DWORD>(value % kLayerSpan);
    return S_OK;
}

// One shared object that lives until the program ends; callers must not delete it.
ISprite7734VoiceChannel* AdventureSpriteVoice() {
    static CAdventureSpriteVoice voice;
    return &voice;
}

// Does nothing when the manager already exists, so commands can call it each time. It reports its
// own failure, and callers return the code without reporting again.
HRESULT EnsureSpriteManager(CTWork_Adventure* adv, CTaskInfo* scenarioTask) {
    if (adv->sequenceTask != nullptr) return S_OK;
    const HRESULT hr =
        CreateSprite7734MgTask(&adv->sequenceTask, scenarioTask, AdventureSpriteVoice());
    if (FAILED(hr)) return SprFail(hr);
    MarkSequenceActive(adv);
    return S_OK;
}

// The work is in the body function; the runner handles the arguments and the command flow.
HRESULT SpriteCreate(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, SpriteCreateBody, nullptr);
}

HRESULT SpriteRelease(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, SpriteReleaseBody, nullptr);
}

HRESULT SpriteAddHitRect(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, SpriteAddHitRectBody, nullptr);
}

HRESULT SpriteLoad(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, SpriteLoadBody, nullptr);
}

HRESULT SpriteCreateWithHit(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, SpriteCreateWithHitBody, nullptr);
}

// Runs again every frame while the sprite's sheets load; the placement is applied only once the
// priority is taken.
HRESULT SpriteShow(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CParamAccess3* access = work->GetParamAccess();
    // Taken before Setup reads the arguments, so that a repeat can start from the same place.
    const DWORD position = access->GetPosition();
    const DWORD count = access->GetCursor().GetEntryWord(1);
    CParamCtrl3 params(access);
    HRESULT hr = params.Setup(count);
    if (FAILED(hr)) return SprFail(hr);
    CTWork_Adventure* adv = nullptr;
    if (FAILED(hr = GetAdventure(task, nullptr, &adv))) return SprFail(hr);
    DWORD priority = 0;
    if (FAILED(hr = PackDrawPriority(static_cast<INT>(params.GetValue(1)), &priority)))
        return SprFail(hr);
    if (FAILED(hr = EnsureSpriteManager(adv, task))) return hr;
    CTaskInfo* sprite = nullptr;
    // The sprite must have been added before; unlike in SpriteAddHitRectBody, an unknown name is a
    // failure here.
    if (FAILED(hr = FindSprite7734(adv->sequenceTask, &sprite, params.GetString(0))))
        return SprFail(hr);
    // True means the priority is not taken yet. The cursor goes back to the saved position and the
    // script is not advanced, so the whole command, arguments included, runs again next frame.
    if (SetSprite7734DrawPriority(sprite, priority)) {
        access->SetPosition(position);
        *continueNow = 0;
        return S_OK;
    }
    PlaceSprite(sprite, &params, 2);
    // Reached once, when the priority is taken; only now does the script leave this command.
    if (FAILED(hr = ScenarioNextCommand(task, nullptr, 0))) return SprFail(hr);
    *continueNow = 1;
    return S_OK;
}

}  // namespace AdvPart
