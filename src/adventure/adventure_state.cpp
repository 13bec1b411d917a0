/*
 * Writes the adventure's state into a save file and reads it back. A fixed chunk of 571 bytes
 * comes first, and its flags decide which optional sections follow, so WriteAdventureState and
 * ReadAdventureState must go through the sections in the same order and under the same conditions.
 * On reading, objects and sounds go into staging members of the work, while other parts are loaded
 * into their global holders directly. The sound list comes last because it opens sounds and writes
 * fresh handles into script variables, which must be loaded by then. The first failing section
 * ends the whole run.
 */
#include "adventure/adventure_state.h"

#include <cstdio>
#include <cstring>

#include "adventure/scene_effect_table.h"
#include "core/crc.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "data/data_presence.h"
#include "data/file.h"
#include "data/global_variables.h"
#include "data/local_scene_param.h"
#include "data/save_container.h"
#include "data/scenario_system.h"
#include "data/scenario_task.h"
#include "data/scenario_variable.h"
#include "games/multi_screen_task.h"
#include "games/sprite_manager.h"
#include "movie/movie_mosaic.h"
#include "movie/movie_texture_task.h"
#include "objects/object_manager.h"
#include "save/text_record.h"
#include "sound/ogg_sound.h"
#include "sound/sound_device.h"
#include "sound/sound_manager.h"
#include "sound/sound_stack.h"
#include "text/adv_text_info_pack.h"

namespace AdvPart {

namespace {

constexpr char kAdvsTag[4] = {'A', 'D', 'V', 's'};
constexpr DWORD kSoundsPerPack = 256;

// Writes the low byte first whatever the alignment, which matters because many fields of the chunk
// lie at odd offsets: 0x12345678 becomes 78 56 34 12. ReadLE32 is the counterpart on reading.
void PutU32(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// A name field of 261 bytes: up to its NUL; without one the first 260 characters, logged.
void GetName(const BYTE* p, char (&out)[ADV_NAME_SIZE], const char* what) {
    const void* nul = std::memchr(p, 0, ADV_NAME_SIZE);
    const size_t n = nul != nullptr ? static_cast<const BYTE*>(nul) - p : ADV_NAME_SIZE - 1;
    if (nul == nullptr)
        Report(SOURCE_POS, REPORT_WARNING, "name cut to %u characters : %s", ADV_NAME_SIZE - 1,
               what);
    std::memcpy(out, p, n);
    out[n] = '\0';
}

// The cell of a variable index: from 0x8000 on the per-play set, below it the global set.
DWORD* VariableCell(DWORD index) {
    // Index 0x8005 is cell 5 of the per-play set and index 5 is cell 5 of the global set. The
    // result can be null, so callers must test it.
    CScenarioVariable* set =
        index >= SCENARIO_LOCAL_BOUNDARY ? GetLocalVariables() : GetGlobalVariables();
    if (set == nullptr) return nullptr;
    return set->GetVariablePtr(index >= SCENARIO_LOCAL_BOUNDARY ? index - SCENARIO_LOCAL_BOUNDARY
                                                                : index);
}

// The caller passes its own SOURCE_POS, so the log names the place of the failure instead of this
// helper.
HRESULT Failed(HRESULT hr, const SourcePos* at) {
    return ReportHResult(hr, at, REPORT_ERROR, kTextError);
}

HRESULT CurrentPosition(HANDLE file, ULONGLONG* position) {
    return FileGetPosition(file, position);
}

// The effect parameters share one attached stream, opened only when an effect runs.
HRESULT AttachEffectParams(CRWFile* rw, const CTWork_Adventure* adv, HANDLE file) {
    // This test must list each section that is written or read through the stream. A further
    // section whose flag is missing here would find the stream unattached whenever it is the only
    // active one.
    if (!adv->vibrate.active && !adv->shake.active && !adv->focusLines.active &&
        !adv->blur.active && !adv->wedObject.active)
        return S_OK;
    return rw->Attach(file);
}

// The sprites' section follows only while sprites are active; its failure names the state.
HRESULT SpriteSectionFailed(const CTWork_Adventure* adv, HRESULT hr) {
    Report(SOURCE_POS, REPORT_ERROR, kTextErrorParam, adv->sequenceState, adv->sequenceState);
    return hr;
}

}  // namespace

// The fields are packed at fixed offsets without padding, so moving or widening one shifts those
// after it. UnpackAdvsChunk repeats the same offsets by hand and has to be changed together with
// this.
void PackAdvsChunk(const CTWork_Adventure& adv, BYTE out[ADVS_SIZE]) {
    std::memset(out, 0, ADVS_SIZE);
    std::memcpy(out, kAdvsTag, 4);
    PutU32(out + 4, ADVS_VERSION);
    out[8] = adv.restartFromEntry;
    out[9] = adv.gameEnded;
    out[10] = adv.sceneRestartPending;
    out[11] = adv.reservedFlag;
    PutU32(out + 12, static_cast<DWORD>(adv.sequenceState));
    // WriteAdventureState asks the same function whether to write the effect's section, so the
    // stored kind and the section agree. On reading, the value lands in sceneEffectId.
    PutU32(out + 16, SavedSceneEffectKind(&adv));
    out[20] = adv.vibrate.active;
    PutU32(out + 21, adv.vibrate.drawPriority);
    out[25] = adv.shake.active;
    PutU32(out + 26, adv.shake.drawPriority);
    out[30] = adv.focusLines.active;
    PutU32(out + 31, adv.focusLines.drawPriority);
    out[35] = adv.blur.active;
    PutU32(out + 36, adv.blur.drawPriority);
    out[40] = adv.wedObject.active;
    PutU32(out + 41, adv.wedObject.parameter);
    // Copying 260 of the 261 bytes leaves the last one at the zero set by memset, so the field
    // always ends in a NUL. It spans offsets 45 to 305, and the next field starts at 306.
    std::memcpy(out + 45, adv.wedObject.name, ADV_NAME_SIZE - 1);
    out[306] = adv.wedObject.visible;
    std::memcpy(out + 307, adv.wedObject.animation, ADV_NAME_SIZE - 1);
    out[568] = adv.wedObject.animationFlag;
    // The CRC covers bytes 0 to 568 and is stored high byte first, unlike the other numbers. In
    // that order a CRC over all 571 bytes comes out as 0, which is what UnpackAdvsChunk tests.
    const WORD crc = CalcCRC16(out, 569, nullptr);
    out[569] = static_cast<BYTE>(crc >> 8);
    out[570] = static_cast<BYTE>(crc);
}

HRESULT UnpackAdvsChunk(const BYTE in[ADVS_SIZE], CTWork_Adventure* adv) {
    // Tag, version and CRC are all checked before the first field is assigned, so a refused chunk
    // leaves the work unchanged.
    if (std::memcmp(in, kAdvsTag, 4) != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_BAD_CHUNK;
    }
    const DWORD version = ReadLE32(in + 4);
    if (version != ADVS_VERSION) {
        Report(SOURCE_POS, REPORT_ERROR, "invalid format version : 0x%08x", version);
        return E_BAD_CHUNK;
    }
    if (CalcCRC16(in, ADVS_SIZE, nullptr) != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_BAD_CHUNK;
    }
    adv->restartFromEntry = in[8];
    adv->gameEnded = in[9];
    adv->sceneRestartPending = in[10];
    adv->reservedFlag = in[11];
    adv->sequenceState = static_cast<INT>(ReadLE32(in + 12));
    adv->sceneEffectId = ReadLE32(in + 16);
    adv->vibrate.active = in[20];
    adv->vibrate.drawPriority = ReadLE32(in + 21);
    adv->shake.active = in[25];
    adv->shake.drawPriority = ReadLE32(in + 26);
    adv->focusLines.active = in[30];
    adv->focusLines.drawPriority = ReadLE32(in + 31);
    adv->blur.active = in[35];
    adv->blur.drawPriority = ReadLE32(in + 36);
    adv->wedObject.active = in[40];
    adv->wedObject.parameter = ReadLE32(in + 41);
    GetName(in + 45, adv->wedObject.name, "3D object");
    adv->wedObject.visible = in[306];
    GetName(in + 307, adv->wedObject.animation, "3D animation");
    adv->wedObject.animationFlag = in[568];
    return S_OK;
}

HRESULT WriteSoundHandleList(CTWork_Adventure* adv, HANDLE file) {
    CSaveWriter w(file);
    w.U32(static_cast<DWORD>(adv->soundHandles.size()));
    for (const auto& [index, entry] : adv->soundHandles) {
        // A sound that has ended is written as number 0 but keeps its place in the list, so that
        // loading still resets its variable. Handles are not saved, since the reader gives out new
        // ones.
        const bool live = entry.sound != nullptr && !entry.sound->isEnded();
        w.U32(live ? entry.soundNumber : 0);
        w.U32(index);
    }
    w.Crc();
    return w.Result();
}

HRESULT ReadSoundHandleList(CTWork_Adventure* adv, HANDLE file) {
    CSaveReader r(file);
    const DWORD count = r.U32();
    if (r.Failed()) return Failed(r.Result(), SOURCE_POS);
    // Every entry takes eight bytes and the CRC two: a count the rest of the file cannot hold is
    // refused before anything is opened.
    ULONGLONG position = 0, size = 0;
    // A count of 3 needs 3 * 8 + 2 = 26 more bytes. The count is widened to 64 bits before
    // multiplying, so a huge value cannot wrap round to a small one and pass.
    if (FAILED(CurrentPosition(file, &position)) || FAILED(FileGetSize(file, &size)) ||
        static_cast<ULONGLONG>(count) * 8 + 2 > size - position) {
        Report(SOURCE_POS, REPORT_ERROR, "sound list too long : count=%u", count);
        adv->soundHandles.clear();
        return E_BAD_RECORD;
    }
    for (DWORD i = 0; i < count; ++i) {
        const DWORD number = r.U32();
        const DWORD variable = r.U32();
        // A short read leaves the loop without storing a half-read entry; the CRC test below then
        // decides the result.
        if (r.Failed()) break;
        std::unique_ptr<COV> sound;
        if (number >= 1 && IsSoundEnabled()) {
            char name[32];
            // Sound numbers start at 1, with 0 for none, and each pack holds 256: number 256 is
            // member 255 of K0000.bin, and number 257 is member 0 of K0001.bin.
            std::snprintf(name, sizeof name, "K%04u.bin", (number - 1) / kSoundsPerPack);
            sound = std::make_unique<COV>();
            if (sound->OpenPackMember(DataFilePath(name).c_str(), (number - 1) % kSoundsPerPack) !=
                0) {
                // A sound that cannot be opened does not fail the load. Its entry is kept without
                // a sound and its variable gets handle 0.
                Report(SOURCE_POS, REPORT_ERROR, "error : param=0x%08X, (0n%d)", number,
                       static_cast<int>(number));
                sound.reset();
            }
        }
        SoundHandleEntry entry;
        entry.variableIndex = variable;
        entry.soundNumber = number;
        entry.sound = std::move(sound);
        entry.handle = entry.sound != nullptr ? adv->nextSoundHandle++ : 0;
        if (adv->nextSoundHandle == 0) adv->nextSoundHandle = 1;
        // The variable still holds a handle from the play that was saved, which means nothing now,
        // so it is replaced by the new one. This is why the variables' chunk has to be read before
        // this list.
        if (DWORD* cell = VariableCell(variable)) *cell = entry.handle;
        adv->soundHandles[variable] = std::move(entry);
    }
    if (!r.Crc()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        adv->soundHandles.clear();
        return E_BAD_RECORD;
    }
    return S_OK;
}

HRESULT WriteAdventureState(CTWork_Adventure* adv, HANDLE file) {
    // The state kept in the work may be behind the running object, so it is refreshed from the
    // task first. Without a living task the last stored state is saved.
    if (adv->wedObject.active && adv->wedObjectTask != nullptr && adv->wedObjectTask->IsAlive())
        GetAdvWedObjectParams(adv->wedObjectTask, &adv->wedObject.state);
    BYTE advs[ADVS_SIZE];
    PackAdvsChunk(*adv, advs);
    CSaveWriter w(file);
    w.Raw(advs, ADVS_SIZE);
    HRESULT hr = w.Result();
    if (FAILED(hr)) return Failed(hr, SOURCE_POS);
    if (FAILED(hr = GetLocalSceneParam()->Save(file))) return Failed(hr, SOURCE_POS);
    if (FAILED(hr = SaveMultiScreenState(adv->multiScreenTask, file)))
        return Failed(hr, SOURCE_POS);
    if (FAILED(hr = g_AdvTextInfoPack[0].Save(file))) return Failed(hr, SOURCE_POS);
    if (FAILED(hr = GetLocalVariables()->WriteSaveChunk(file, nullptr)))
        return Failed(hr, SOURCE_POS);
    if (FAILED(hr = WriteScenarioSaveChunk(adv->scenarioTask, file))) return Failed(hr, SOURCE_POS);
    if (FAILED(hr = GetTextRecord()->Save(file))) return Failed(hr, SOURCE_POS);
    if (FAILED(hr = g_ObjectManager.SaveToFile(file))) return Failed(hr, SOURCE_POS);
    if (FAILED(hr = g_SndManager.SaveState(file))) return Failed(hr, SOURCE_POS);
    if (FAILED(hr = g_SoundStack.Save(file))) return Failed(hr, SOURCE_POS);
    if (adv->sequenceState < 0 && FAILED(hr = SaveSprites7734(adv->sequenceTask, file)))
        return SpriteSectionFailed(adv, hr);
    if (FAILED(hr = SaveMovieTextures(adv->movieTextureTasks, 2, file)))
        return Failed(hr, SOURCE_POS);
    if (FAILED(hr = SaveMovieMosaic(adv->movieMosaicTask, adv->movieTextureTasks, 2, file)))
        return Failed(hr, SOURCE_POS);
    // An effect without a save function adds no section to the file; its kind in the first chunk
    // is then all that is kept of it.
    if (const DWORD kind = SavedSceneEffectKind(adv); kind > 0) {
        const SceneEffectEntry* entry = FindSceneEffect(kind);
        if (entry != nullptr && entry->save != nullptr &&
            FAILED(hr = entry->save(file, adv->sceneEffectTask))) {
            Report(SOURCE_POS, REPORT_ERROR, kTextErrorParam, adv->sceneEffectId,
                   static_cast<int>(adv->sceneEffectId));
            return hr;
        }
    }
    // These sections carry no mark of their own in this sequence: whether one is there is known
    // only from its active flag in the first chunk. Their order is vibrate, shake, focus lines,
    // blur, 3D object, the same as on reading.
    CRWFile rw;
    if (FAILED(hr = AttachEffectParams(&rw, adv, file))) return Failed(hr, SOURCE_POS);
    if (adv->vibrate.active && FAILED(hr = SaveVibrateBParams(&rw, adv->vibrate.params)))
        return Failed(hr, SOURCE_POS);
    if (adv->shake.active && FAILED(hr = SaveShakeParams(&rw, &adv->shake.params)))
        return Failed(hr, SOURCE_POS);
    if (adv->focusLines.active && FAILED(hr = SaveFocusLineParams(&rw, &adv->focusLines.params)))
        return Failed(hr, SOURCE_POS);
    if (adv->blur.active && FAILED(hr = SaveSmoothParams(&rw, adv->blur.params)))
        return Failed(hr, SOURCE_POS);
    if (adv->wedObject.active && FAILED(hr = WriteAdvWedObjectChunk(&rw, &adv->wedObject.state)))
        return Failed(hr, SOURCE_POS);
    // The sound list is written through the plain file handle again, so the attached stream is
    // closed first.
    rw.Close();
    if (FAILED(hr = WriteSoundHandleList(adv, file))) return Failed(hr, SOURCE_POS);
    return S_OK;
}

// A failure returns at once and does not undo the sections already loaded, so after an error the
// work and the global holders may be a mix of old and new state.
HRESULT ReadAdventureState(CTWork_Adventure* adv, HANDLE file) {
    BYTE advs[ADVS_SIZE];
    CSaveReader r(file);
    r.Raw(advs, ADVS_SIZE);
    HRESULT hr = r.Result();
    if (FAILED(hr)) return Failed(hr, SOURCE_POS);
    // This must come before all else: sequenceState, sceneEffectId and the active flags tested
    // below are the values just unpacked from the file, not those of the running play.
    if (FAILED(hr = UnpackAdvsChunk(advs, adv))) return hr;
    if (FAILED(hr = GetLocalSceneParam()->Load(file))) return Failed(hr, SOURCE_POS);
    if (FAILED(hr = LoadMultiScreenState(adv->multiScreenTask, file)))
        return Failed(hr, SOURCE_POS);
    if (FAILED(hr = g_AdvTextInfoPack[0].Load(file))) return Failed(hr, SOURCE_POS);
    if (FAILED(hr = GetLocalVariables()->ReadSaveChunk(file, nullptr)))
        return Failed(hr, SOURCE_POS);
    if (FAILED(hr = ReadScenarioSaveChunk(adv->scenarioTask, file))) return Failed(hr, SOURCE_POS);
    if (FAILED(hr = GetTextRecord()->Load(file))) return Failed(hr, SOURCE_POS);
    // Objects and sounds are read into the work's staging members, so g_ObjectManager and
    // g_SndManager, which the writer saves from, are not touched by these two loads.
    if (FAILED(hr = adv->objectStaging.LoadFromFile(file))) return Failed(hr, SOURCE_POS);
    if (FAILED(hr = adv->soundStaging.LoadState(file, nullptr, nullptr)))
        return Failed(hr, SOURCE_POS);
    if (FAILED(hr = g_SoundStack.Load(file))) return Failed(hr, SOURCE_POS);
    if (adv->sequenceState < 0 && FAILED(hr = LoadSprites7734(file)))
        return SpriteSectionFailed(adv, hr);
    if (FAILED(hr = LoadMovieTextures(2, file))) return Failed(hr, SOURCE_POS);
    if (FAILED(hr = LoadMovieMosaic(2, file))) return Failed(hr, SOURCE_POS);
    // This has to hold for just the kinds that WriteAdventureState writes a section for. Otherwise
    // the sections after it would be read from the wrong place in the file. The table entry and
    // its load function are used without a null test, so they rely on this check too.
    if (SceneEffectKeepsState(adv->sceneEffectId)) {
        // The effect reads its own state; the scene's start-up rebuilds the effect from it.
        hr = FindSceneEffect(adv->sceneEffectId)->load(file);
        if (FAILED(hr)) {
            Report(SOURCE_POS, REPORT_ERROR, kTextErrorParam, adv->sceneEffectId,
                   static_cast<int>(adv->sceneEffectId));
            return hr;
        }
    }
    CRWFile rw;
    if (FAILED(hr = AttachEffectParams(&rw, adv, file))) return Failed(hr, SOURCE_POS);
    if (adv->vibrate.active && FAILED(hr = LoadVibrateBParams(&rw, adv->vibrate.params)))
        return Failed(hr, SOURCE_POS);
    if (adv->shake.active && FAILED(hr = LoadShakeParams(&rw, &adv->shake.params)))
        return Failed(hr, SOURCE_POS);
    if (adv->focusLines.active && FAILED(hr = LoadFocusLineParams(&rw, &adv->focusLines.params)))
        return Failed(hr, SOURCE_POS);
    if (adv->blur.active && FAILED(hr = LoadSmoothParams(&rw, adv->blur.params)))
        return Failed(hr, SOURCE_POS);
    if (adv->wedObject.active && FAILED(hr = ReadAdvWedObjectChunk(&rw, &adv->wedObject.state)))
        return Failed(hr, SOURCE_POS);
    rw.Close();
    return ReadSoundHandleList(adv, file);
}

}  // namespace AdvPart
