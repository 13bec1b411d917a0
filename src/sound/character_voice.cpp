#include "sound/character_voice.h"

#include <algorithm>

#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "sound/sound_command.h"
#include "sound/system_se.h"

bool IsCharacterVoiceHeard(DWORD character) {
    const CGameSystemInf* settings = GetGameSystemInf();
    return settings->IsVoiceOn() &&
           character < static_cast<DWORD>(std::max(settings->GetCharacterCount(), 0)) &&
           settings->IsCharacterVoiceOn(character);
}

void MarkCharacterHeard(DWORD voiceId) {
    if (CGlobalSaveData* save = GetGlobalSaveData())
        save->SetCharacterHeard(SoundIdToGroup(voiceId));
}

HRESULT PlayCharacterVoiceUnmarked(LONG voiceId) {
    const DWORD group = SoundIdToGroup(static_cast<DWORD>(voiceId));
    if (!IsCharacterVoiceHeard(group)) return 1;
    return SoundCommandVoice(1, static_cast<LONG>(SoundIdToNumber(static_cast<DWORD>(voiceId))),
                             group, false, 0);
}

HRESULT PlayCharacterVoice(LONG voiceId) {
    MarkCharacterHeard(static_cast<DWORD>(voiceId));
    return PlayCharacterVoiceUnmarked(voiceId);
}
