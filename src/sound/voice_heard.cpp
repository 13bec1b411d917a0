/*
 * Combines the settings' general voice switch, a range check and the character's own switch into
 * one answer.
 */
#include "sound/voice_heard.h"

#include <algorithm>

#include "data/game_system_inf.h"

bool IsCharacterVoiceHeard(DWORD character) {
    const CGameSystemInf* settings = GetGameSystemInf();
    // A negative count becomes 0, since as a DWORD it would let almost any character through.
    return settings->IsVoiceOn() &&
           character < static_cast<DWORD>(std::max(settings->GetCharacterCount(), 0)) &&
           settings->IsCharacterVoiceOn(character);
}
