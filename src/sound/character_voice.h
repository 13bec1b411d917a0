// A character's voice line played by its voice id, as the story, the back log, the games and
// the extras play it.
#pragma once

#include "platform/kernel/win_types.h"

// Plays a character's voice (group = voiceId / 100000, number = voiceId % 100000) and marks it
// heard; with that character's voice switched off nothing plays and 1 is returned.
HRESULT PlayCharacterVoice(LONG voiceId);
