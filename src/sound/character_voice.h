// A character's voice line played by its voice id, as the story, the back log, the games and
// the extras play it, and the global save's record of whose voices have been heard.
#pragma once

#include "platform/kernel/win_types.h"
#include "sound/voice_heard.h"

// Marks the character of a voice id (its group, SoundIdToGroup) as heard in the global save.
void MarkCharacterHeard(DWORD voiceId);
// Plays a character's voice (group and number of the id, SoundIdToGroup and SoundIdToNumber)
// without marking it; a voice that is not heard (IsCharacterVoiceHeard) is not played and 1 is
// returned.
HRESULT PlayCharacterVoiceUnmarked(LONG voiceId);
// Marks the voice's character as heard, then plays it as above.
HRESULT PlayCharacterVoice(LONG voiceId);
