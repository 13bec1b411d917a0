/*
 * Turns numbered play, stop and volume requests into operations on sound objects, which the
 * manager finds by an id built from kind and number. The per-kind wrappers feed SoundCommand,
 * which checks the number and then calls the manager-level functions or sets the volume itself.
 * Gradual volume changes go through one fade module per object, kept in kFadeSlot, and its
 * presence there is what the status query reports as fading. Play and volume commands cut volumes
 * above 256 to 256.
 */
#include "sound/sound_command.h"

#include <cstdio>
#include <vector>

#include "core/report.h"
#include "core/task_info.h"
#include "data/file_utils.h"
#include "sound/sound_kinds.h"

using AdvSound::CSndManager;
using AdvSound::CSndObject;

namespace {

// Kind 2 with number 257 gives 0x02000100. Number 0 would wrap to 0xFFFFFF, so callers deal with
// zero and negative numbers before they come here.
DWORD MakeObjectId(DWORD kind, LONG number) {
    return kind << 24 | (static_cast<DWORD>(number - 1) & 0xFFFFFF);
}

}  // namespace

// Reuses the object already registered under the id, or creates one, then sets the volume at once
// or by a fade and plays it. With restart false and the same loop setting, a sound that is already
// playing is not stopped first.
HRESULT SoundPlay(CSndManager* manager, DWORD id, DWORD fileId, DWORD group, DWORD fadeMs,
                  DWORD volume, bool loop, bool restart) {
    if (manager == nullptr) return ReportAndReturn(0, SOURCE_POS, REPORT_ERROR, kTextError);
    if (volume > 256) volume = 256;
    CSndObject* object = manager->FindObject(id);
    // An object whose task has ended (its sound stopped, or run out) is deleted at the end of
    // this frame and would take the new play with it: the play gets an object of its own.
    if (object != nullptr && object->GetTask() != nullptr && !object->GetTask()->IsAlive()) {
        manager->ReleaseObject(object);
        object = nullptr;
    }
    if (object != nullptr) {
        if (object->GetFileId() != fileId) object->SetFileId(fileId);
        if (object->GetGroup() != group) object->SetGroup(group);
        const bool loopDiffers = object->IsLooping() != loop;
        // A playing sound is stopped before its loop setting changes, even when no restart was
        // asked for.
        if ((restart || loopDiffers) && object->IsPlaying()) object->Stop(true);
        if (loopDiffers) object->SetLoop(loop);
    } else {
        char name[64];
        std::snprintf(name, sizeof name, "%s-%u", manager->BankName(id >> 24), id & 0xFFFFFF);
        object = manager->CreateObject(id, 0, name);
        if (object == nullptr) return ReportAndReturn(0, SOURCE_POS, REPORT_ERROR, kTextError);
        object->SetFileId(fileId);
        object->SetGroup(group);
        object->SetLoop(loop);
        // The new object starts silent, and SoundFade takes the current volume as its starting
        // point, so a first play with a fade rises from 0. A reused object fades from the level it
        // has now.
        object->SetVolume(0);
        object->SetPan(0);
        HRESULT hr = object->Restart();
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    }
    if (fadeMs > 0) {
        HRESULT hr = SoundFade(manager, object, fadeMs, volume, false);
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    } else {
        // Without a fade, one left over from an earlier command is taken off first; otherwise it
        // could go on changing the volume set here.
        object->DetachModule(kFadeSlot);
        object->SetVolume(static_cast<LONG>(volume));
    }
    return object->Play();
}

// Returns 1 both when the sound was told to stop and when there is no such object. As an HRESULT 1
// is a success code, so FAILED does not trip on a sound that is already gone.
HRESULT SoundStop(CSndManager* manager, DWORD id, DWORD fadeMs) {
    if (manager == nullptr) return ReportAndReturn(0, SOURCE_POS, REPORT_ERROR, kTextError);
    CSndObject* object = manager->FindObject(id);
    if (object == nullptr) return 1;
    if (fadeMs > 0) {
        HRESULT hr = SoundFadeOut(manager, object, fadeMs);
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    } else {
        object->Stop(false);
    }
    return 1;
}

// Without a fade the objects of the kind are stopped at once; with one, each gets its own fade to
// 0 that stops it at the end. A fade that cannot be set up ends the walk, leaving the objects
// after it untouched.
HRESULT SoundStopKind(CSndManager* manager, DWORD kind, DWORD fadeMs) {
    if (manager == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    for (CSndObject* object = manager->FirstObject(); object != nullptr;
         object = manager->NextObject()) {
        if (object->GetKind() != kind) continue;
        if (fadeMs == 0) {
            object->Stop(false);
            continue;
        }
        HRESULT hr = SoundFade(manager, object, fadeMs, 0, true);
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    }
    return S_OK;
}

// Puts a new fade module in the object's fade slot, loads it with the start and end volumes,
// duration and flags, and starts it. A duration of 0 is refused, so callers set the volume or stop
// the sound directly in that case.
HRESULT SoundFade(CSndManager* manager, CSndObject* object, DWORD fadeMs, DWORD endVolume,
                  bool stopAtEnd) {
    if (manager == nullptr || object == nullptr || fadeMs == 0)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // The slot holds one fade, so a running one gives way and the new one carries on from the
    // volume reached so far.
    object->DetachModule(kFadeSlot);
    AdvSound::CSndModule* module = manager->CreateModule(AdvSound::kModuleKindFade);
    if (module == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (object->AttachModule(kFadeSlot, module) == nullptr) {
        // The object did not take the module, so it still belongs to this function and has to be
        // released here.
        AdvSound::ReleaseModule(module);
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    LONG begin = object->GetVolume();
    LONG end = static_cast<LONG>(endVolume);
    DWORD flags = stopAtEnd ? 1 : 0;
    // The module loads its settings from a packed block of four 4-byte values, which fill the 16
    // bytes exactly. A fade-out from 256 over 1000 ms packs 256, 0, 1000, 1.
    BYTE block[16];
    BYTE* out = block;
    DWORD room = sizeof block;
    FieldRef fields[] = {{&begin, 4}, {&end, 4}, {&fadeMs, 4}, {&flags, 4}};
    PackFields(fields, 4, &out, &room, nullptr);
    const BYTE* in = block;
    DWORD left = sizeof block;
    HRESULT hr = module->Load(&in, &left, nullptr);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    hr = module->Start();
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return S_OK;
}

HRESULT SoundFadeIn(CSndManager* manager, CSndObject* object, DWORD fadeMs) {
    return SoundFade(manager, object, fadeMs, 256, false);
}

HRESULT SoundFadeOut(CSndManager* manager, CSndObject* object, DWORD fadeMs) {
    return SoundFade(manager, object, fadeMs, 0, true);
}

bool IsSoundFading(CSndManager* manager, CSndObject* object) {
    if (manager == nullptr || object == nullptr)
        return ReportAndReturn(0, SOURCE_POS, REPORT_ERROR, kTextError) != 0;
    return object->FindModule(kFadeSlot) != nullptr;
}

// With op 0 a number below 1 means the whole kind; with op 1 zero does nothing and a negative
// number is an error; with op 2 both are errors.
HRESULT SoundCommand(DWORD op, LONG number, DWORD group, bool loop, DWORD fadeMs, DWORD volume,
                     DWORD kind) {
    CSndManager* manager = &g_SndManager;
    switch (op) {
        case 0: {
            HRESULT hr = number >= 1 ? SoundStop(manager, MakeObjectId(kind, number), fadeMs)
                                     : SoundStopKind(manager, kind, fadeMs);
            if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
            return S_OK;
        }
        case 1: {
            if (number == 0) return S_OK;
            if (number < 0) return ReportDXError(SOURCE_POS, E_INVALIDARG);
            const DWORD id = MakeObjectId(kind, number);
            // The same value serves as object id and file id, so one number stands for one object
            // and one sound.
            HRESULT hr = SoundPlay(manager, id, id, group, fadeMs, volume, loop, false);
            if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
            return S_OK;
        }
        case 2: {
            if (number <= 0)
                return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
            CSndObject* object = manager->FindObject(MakeObjectId(kind, number));
            // Changing the volume of a sound that has no object is not an error; 1 is again a
            // success code.
            if (object == nullptr) return 1;
            if (volume > 256) volume = 256;
            if (fadeMs > 0) {
                HRESULT hr = SoundFade(manager, object, fadeMs, volume, false);
                if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
                return S_OK;
            }
            if (!object->SetVolume(static_cast<LONG>(volume))) return E_FAIL;
            return S_OK;
        }
        default:
            return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    }
}

HRESULT SoundCommandBgm(DWORD op, LONG number, bool loop, DWORD fadeMs, DWORD volume) {
    return SoundCommand(op, number, 0, loop, fadeMs, volume, AdvSound::kKindBgm);
}

HRESULT SoundCommandSe(DWORD op, LONG number, bool loop, DWORD fadeMs, DWORD volume) {
    return SoundCommand(op, number, 0, loop, fadeMs, volume, AdvSound::kKindSe);
}

HRESULT SoundCommandVoice(DWORD op, LONG number, DWORD group, bool loop, DWORD fadeMs) {
    return SoundCommand(op, number, group, loop, fadeMs, 256, AdvSound::kKindVoice);
}

HRESULT SoundCommandBgv(DWORD op, LONG number, DWORD group, bool loop, DWORD fadeMs, DWORD volume) {
    return SoundCommand(op, number, group, loop, fadeMs, volume, AdvSound::kKindBgv);
}

HRESULT PlayBgm(LONG number, bool loop) {
    return SoundCommandBgm(1, number, loop, 0, 256);
}

HRESULT StopAllBgm() {
    return SoundCommandBgm(0, 0, false, 0, 256);
}

HRESULT StopAllVoice() {
    const HRESULT hr = SoundCommand(0, 0, 0, false, 0, 256, AdvSound::kKindVoice);
    // The second stop runs even if the first failed, and the first failure is the one returned.
    const HRESULT cg = SoundCommand(0, 0, 0, false, 0, 256, AdvSound::kKindCgVoice);
    return FAILED(hr) ? hr : cg;
}

// Number 0 asks about the kind as a whole and answers playing as soon as one object plays, without
// looking at fades. For a single sound a fade is tested first, so a sound that is both playing and
// fading reports fading.
DWORD GetSoundStatus(LONG number, DWORD kind) {
    if (number < 0) return kSoundStatusUnknown;
    if (number == 0) {
        for (const CSndObject* object : g_SndManager.Objects())
            if (object->GetKind() == kind && object->IsPlaying()) return kSoundStatusPlaying;
        return kSoundStatusStopped;
    }
    CSndObject* object = g_SndManager.FindObject(MakeObjectId(kind, number));
    if (object == nullptr) return kSoundStatusUnknown;
    if (object->FindModule(kFadeSlot) != nullptr) return kSoundStatusFading;
    return object->IsPlaying() ? kSoundStatusPlaying : kSoundStatusStopped;
}

namespace {
// A sound in the middle of a fade counts as playing, so a track being faded out still answers
// true.
bool PlayingOrFading(LONG number, DWORD kind) {
    const DWORD status = GetSoundStatus(number, kind);
    return status == kSoundStatusPlaying || status == kSoundStatusFading;
}
}  // namespace

bool IsBgmPlaying(LONG number) {
    return PlayingOrFading(number, AdvSound::kKindBgm);
}
bool IsSePlaying(LONG number) {
    return PlayingOrFading(number, AdvSound::kKindSe);
}
bool IsVoiceNumberPlaying(LONG number) {
    return PlayingOrFading(number, AdvSound::kKindVoice);
}

namespace {
// The numbers of the live manager's objects of a kind (a stop may end the manager's own walk).
std::vector<LONG> NumbersOfKind(DWORD kind) {
    std::vector<LONG> numbers;
    // Undoes MakeObjectId: the low 24 bits plus 1, so id 0x02000004 gives number 5.
    for (const CSndObject* object : g_SndManager.Objects())
        if (object->GetKind() == kind)
            numbers.push_back(static_cast<LONG>((object->GetId() & 0xFFFFFF) + 1));
    return numbers;
}
}  // namespace

// Works from a list of numbers taken beforehand, so stopping objects cannot disturb the loop.
// Numbers start at 1, so a keepNumber of 0 matches none and stops every voice in the list.
bool StopVoicesExcept(DWORD keepNumber, DWORD fadeMs) {
    for (LONG number : NumbersOfKind(AdvSound::kKindVoice)) {
        if (static_cast<DWORD>(number) == keepNumber) continue;
        HRESULT hr = SoundCommandVoice(0, number, 0, false, fadeMs);
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr) == S_OK;
    }
    return true;
}

bool StopBgmsExcept(DWORD keepNumber, DWORD fadeMs) {
    // Every BGM object is walked, not just the numbers 1 to 36 the game's banks use: a track of
    // a higher number would otherwise go on playing under the new one.
    for (LONG number : NumbersOfKind(AdvSound::kKindBgm)) {
        if (static_cast<DWORD>(number) == keepNumber) continue;
        HRESULT hr = SoundCommandBgm(0, number, false, fadeMs, 256);
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr) == S_OK;
    }
    return true;
}
