/*
 * Supplies the callbacks through which the sound manager learns a kind's volume and switch and
 * opens the sound behind a file id. A kind function answers op 0 with a volume and op 1 with its
 * switch, and sets that switch on op 2. A bank function works out pack and member from the sub id,
 * builds the path and has the sound open that member. Kinds and banks are registered under the
 * same indices.
 */
#include "sound/sound_kinds.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/path_utils.h"
#include "core/report.h"
#include "data/game_system_inf.h"
#include "sound/lower_vv_task.h"
#include "sound/sound_file_patterns.h"
#include "sound/voice_ducking.h"
#include "sound/voice_heard.h"

namespace {

// Descriptions are written into buffers of the manager's description size.
constexpr size_t kDescSize = AdvSound::kDescriptionSize;

std::string g_discFolder;

// The common answer to ops 1 and 2 for a switch bit of the settings.
DWORD SwitchOp(DWORD op, DWORD arg, DWORD bit) {
    CGameSystemInf* settings = GetGameSystemInf();
    // The answer is the bit inverted: a set bit gives 0, a clear one 1. Op 2 inverts arg in the
    // same way, so an arg of 1 clears the bit and op 1 then answers 1.
    if (op == 1) return settings->IsSoundBit(bit) ? 0 : 1;
    if (op == 2) settings->SetSoundBit(bit, arg == 0);
    return 0;
}

// A pack path from a pattern of the application profile: a folder prefix and, where the
// pattern takes one, a pack number.
void PackPath(char (&path)[MAX_PATH], const char* pattern, const char* folder, DWORD pack) {
    // The pack number is passed even to patterns without a number field, since printf ignores
    // surplus arguments.
    std::snprintf(path, sizeof path, pattern, folder, static_cast<int>(pack));
}

HRESULT OpenMember(const char* path, DWORD index, COV* sound) {
    if (sound->OpenPackMember(path, index) != 0)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

void Describe(char* description, const char* path, DWORD number) {
    if (description != nullptr) std::snprintf(description, kDescSize, "%s(%u)", path, number);
}

}  // namespace

void SetSoundDiscFolder(const char* folder) {
    g_discFolder = folder != nullptr ? folder : "";
}

const char* GetSoundDiscFolder() {
    // While no disc folder is set, the voice packs are looked for in the data folder.
    return g_discFolder.empty() ? GetDataFolder() : g_discFolder.c_str();
}

namespace AdvSound {

DWORD BgmKindFn(DWORD op, DWORD arg) {
    // The player's BGM volume passes through the ducking step before the manager gets it.
    if (op == 0) return DuckBgmVolume(static_cast<DWORD>(GetGameSystemInf()->GetVolume(0)));
    return SwitchOp(op, arg, 0);
}

DWORD SeKindFn(DWORD op, DWORD arg) {
    if (op == 0) return static_cast<DWORD>(GetGameSystemInf()->GetVolume(1));
    return SwitchOp(op, arg, 1);
}

// For op 0 arg names the character, whose own volume scales the common voice volume; a character
// who is not to be heard gives 0.
DWORD VoiceKindFn(DWORD op, DWORD arg) {
    if (op == 0) {
        if (!IsCharacterVoiceHeard(arg)) return 0;
        const CGameSystemInf* settings = GetGameSystemInf();
        // Multiplies before dividing to keep precision: 200 with a character volume of 128 gives
        // 25600 / 255 = 100. A character volume of 255 leaves the common one unchanged.
        return static_cast<DWORD>(settings->GetVolume(2)) * settings->GetCharacterVoiceVolume(arg) /
               255;
    }
    return SwitchOp(op, arg, 2);
}

// Shares volume 2 and switch bit 2 with the script's voices, so switching either kind switches
// both, but no character volume is applied.
DWORD CgVoiceKindFn(DWORD op, DWORD arg) {
    if (op == 0) return static_cast<DWORD>(GetGameSystemInf()->GetVolume(2));
    return SwitchOp(op, arg, 2);
}

// The settings index here is 5, not the kind's own number 4. ApplyVV may alter the volume before
// it is returned.
DWORD BgvKindFn(DWORD op, DWORD arg) {
    if (op == 0) {
        LONG volume = GetGameSystemInf()->GetVolume(5);
        ApplyVV(CLowerVVTask::Instance(), &volume);
        return static_cast<DWORD>(volume);
    }
    return SwitchOp(op, arg, 5);
}

HRESULT OpenBgmFile(DWORD subId, COV* sound, char* description) {
    if (sound == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    char path[MAX_PATH];
    // The bits above the low 8 choose the pack and the low 8 the member: sub id 0x0203 is member 3
    // of pack 2, so a pack holds at most 256 reachable members.
    PackPath(path, GetSoundFilePatterns().bgm, GetDataFolder(), subId >> 8);
    Describe(description, path, subId & 255);
    return OpenMember(path, subId & 255, sound);
}

HRESULT OpenSeFile(DWORD subId, COV* sound, char* description) {
    if (sound == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    char path[MAX_PATH];
    PackPath(path, GetSoundFilePatterns().se, GetDataFolder(), subId >> 8);
    Describe(description, path, subId & 255);
    return OpenMember(path, subId & 255, sound);
}

HRESULT OpenVoiceFile(DWORD subId, COV* sound, char* description) {
    if (sound == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    char path[MAX_PATH];
    // Unlike the other banks, voices come from the disc folder.
    PackPath(path, GetSoundFilePatterns().voice, GetSoundDiscFolder(), subId >> 8);
    Describe(description, path, subId >> 8);
    return OpenMember(path, subId & 255, sound);
}

HRESULT OpenCgVoiceFile(DWORD subId, COV* sound, char* description) {
    if (sound == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    char path[MAX_PATH];
    std::snprintf(path, sizeof path, "%s%s", GetDataFolder(), "cgv.bin");
    Describe(description, path, subId);
    // There is a single pack, so the whole sub id is the member index and is not split.
    return OpenMember(path, subId, sound);
}

HRESULT OpenBgvFile(DWORD subId, COV* sound, char* description) {
    if (sound == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    char path[MAX_PATH];
    PackPath(path, GetSoundFilePatterns().bgv, GetDataFolder(), 0);
    if (description != nullptr) std::snprintf(description, kDescSize, "BGV(%u)", subId);
    return OpenMember(path, subId, sound);
}

bool RegisterSoundKinds(CSndManager* manager) {
    if (manager == nullptr) return ReportAndReturn(0, SOURCE_POS, REPORT_ERROR, kTextError) != 0;
    // The position in the table becomes the kind id, so the rows must follow kKindBgm to kKindBgv.
    // The first registration that fails ends the loop.
    static const struct {
        const char* name;
        KindFn fn;
    } kKinds[] = {{"BGM", BgmKindFn},
                  {"SE", SeKindFn},
                  {"Voice", VoiceKindFn},
                  {"CgVoice", CgVoiceKindFn},
                  {"BGV", BgvKindFn}};
    for (DWORD i = 0; i < 5; ++i)
        if (!manager->RegisterType(i, kKinds[i].name, kKinds[i].fn))
            return ReportAndReturn(0, SOURCE_POS, REPORT_ERROR, kTextError) != 0;
    return true;
}

bool RegisterSoundBanks(CSndManager* manager) {
    if (manager == nullptr) return ReportAndReturn(0, SOURCE_POS, REPORT_ERROR, kTextError) != 0;
    // The same order as the kinds, because an object's id and its file id carry the same number in
    // the top byte.
    static const struct {
        const char* name;
        BankOpener fn;
    } kBanks[] = {{"BGM", OpenBgmFile},
                  {"SE", OpenSeFile},
                  {"Voice", OpenVoiceFile},
                  {"CgVoice", OpenCgVoiceFile},
                  {"BGV", OpenBgvFile}};
    for (DWORD i = 0; i < 5; ++i)
        if (!manager->RegisterBank(i, kBanks[i].name, kBanks[i].fn))
            return ReportAndReturn(0, SOURCE_POS, REPORT_ERROR, kTextError) != 0;
    return true;
}

}  // namespace AdvSound
