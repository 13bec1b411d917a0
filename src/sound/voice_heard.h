// Whether a character's voice is heard. The playing of a line (character_voice.h), the voice kind's
// volume (sound_kinds.h) and the voice ducking (voice_ducking.h) all go by this one answer, so it
// sits below all three and needs only the settings.
#pragma once

#include "platform/kernel/win_types.h"

// Every voice switched on, and that character's own voice, a character the settings know.
bool IsCharacterVoiceHeard(DWORD character);
