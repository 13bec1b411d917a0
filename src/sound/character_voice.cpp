#include "sound/character_voice.h"

#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "sound/sound_command.h"

HRESULT PlayCharacterVoice(LONG voiceId) {
    const DWORD group = static_cast<DWORD>(voiceId) / 100000;
    const LONG number = static_cast<LONG>(static_cast<DWORD>(voiceId) % 100000);
    if (CGlobalSaveData* save = GetGlobalSaveData()) save->SetCharacterHeard(group);
    if (!GetGameSystemInf()->IsCharacterVoiceOn(group)) return 1;
    return SoundCommandVoice(1, number, group, false, 0);
}
