/*
 * Plays character voices by splitting a voice id into group and number, and only for groups that
 * count as heard.
 */
#include "sound/character_voice.h"

#include "data/global_save.h"
#include "sound/sound_command.h"
#include "sound/system_se.h"

void MarkCharacterHeard(DWORD voiceId) {
    if (CGlobalSaveData* save = GetGlobalSaveData())
        save->SetCharacterHeard(SoundIdToGroup(voiceId));
}

HRESULT PlayCharacterVoiceUnmarked(LONG voiceId) {
    const DWORD group = SoundIdToGroup(static_cast<DWORD>(voiceId));
    // 1 is a success code, so FAILED() does not catch a voice that was skipped.
    if (!IsCharacterVoiceHeard(group)) return 1;
    return SoundCommandVoice(1, static_cast<LONG>(SoundIdToNumber(static_cast<DWORD>(voiceId))),
                             group, false, 0);
}

HRESULT PlayCharacterVoice(LONG voiceId) {
    // Marking comes first, since the call below skips groups not yet heard.
    MarkCharacterHeard(static_cast<DWORD>(voiceId));
    return PlayCharacterVoiceUnmarked(voiceId);
}
