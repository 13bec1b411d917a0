// The five sound kinds (how loud each is in the player's settings, whether it is switched off)
// and the five banks (which pack member a file id names) registered on the live manager.
#pragma once

#include "sound/sound_manager.h"

namespace AdvSound {

constexpr DWORD kKindBgm = 0;
constexpr DWORD kKindSe = 1;
constexpr DWORD kKindVoice = 2;
constexpr DWORD kKindCgVoice = 3;
constexpr DWORD kKindBgv = 4;

bool RegisterSoundKinds(CSndManager* manager);
bool RegisterSoundBanks(CSndManager* manager);

DWORD BgmKindFn(DWORD op, DWORD arg);
DWORD SeKindFn(DWORD op, DWORD arg);
DWORD VoiceKindFn(DWORD op, DWORD arg);
DWORD CgVoiceKindFn(DWORD op, DWORD arg);
DWORD BgvKindFn(DWORD op, DWORD arg);

HRESULT OpenBgmFile(DWORD subId, COV* sound, char* description);
HRESULT OpenSeFile(DWORD subId, COV* sound, char* description);
HRESULT OpenVoiceFile(DWORD subId, COV* sound, char* description);
HRESULT OpenCgVoiceFile(DWORD subId, COV* sound, char* description);
HRESULT OpenBgvFile(DWORD subId, COV* sound, char* description);

}  // namespace AdvSound

// The disc folder (trailing backslash) that the voice packs are read from; "" means the data
// folder. Set at start-up.
void SetSoundDiscFolder(const char* folder);
const char* GetSoundDiscFolder();
