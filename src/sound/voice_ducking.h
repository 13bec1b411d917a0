// Voice ducking: while voices play, the BGM slides down to the settings' volume for BGM under a
// voice, stays there, and slides back once the last voice has ended, each way over the duck
// time. The background voices, lowered over the duck time under a text line's voice
// (DuckAddLineVoice), come back once no voice is left: at once when the BGM had settled under the
// voices, otherwise by turning their lowering back over the time it ran (the whole duck time when
// it had finished). Voice ids are the sound ids played (group * kVoiceGroupSize + number; a line's
// voice under the page's character where the page names one). A voice that is not heard
// (IsCharacterVoiceHeard: every voice or its character's own switched off) is not tracked, and
// nothing is lowered for it.
#pragma once

#include "platform/kernel/win_types.h"

constexpr DWORD kDuckIdle = 1;
constexpr DWORD kDuckMoving = 2;
constexpr DWORD kDuckDucked = 3;
constexpr DWORD kDuckVoiceRegistered = 1;
constexpr DWORD kDuckVoiceStarted = 2;

HRESULT InitVoiceDucking();
void RefreshDuckTime();
bool DuckAddVoice(DWORD voiceId);
// A text line's voice before it plays: tracked as DuckAddVoice does, and, when it is heard and the
// settings lower the background voices under a voice, the background voices go down over the
// duck time. The result is DuckAddVoice's.
bool DuckAddLineVoice(DWORD voiceId);
bool DuckSetVoiceState(DWORD voiceId, DWORD state);
bool DuckRemoveVoice(DWORD voiceId);
bool UpdateVoiceDucking(DWORD elapsedMs);
DWORD DuckBgmVolume(DWORD volume);
DWORD GetDuckState();
DWORD TrackedVoiceCount();
// The slide position in ms (0 = normal volume, duck time = fully lowered).
LONG GetDuckProgress();
// Whether a voiced text line waits for the lowering before it goes on. Only with the settings'
// "voice waits for the fade": while the background voices are being lowered (when `fast`, as under
// skip, their lowering is finished at once instead) or while the BGM slides (not when `fast`).
bool LineVoiceWaitsForDucking(bool fast);
