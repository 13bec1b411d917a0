// The sound device's start and end: whether the machine can play sound at all (wave-out devices,
// ACM codecs, the DirectSound device and its primary buffer), remembered in the sound-enabled
// flag that every other sound call consults, and a silent sound looped for the whole run.
#pragma once

#include "platform/dsound/dsound.h"
#include "platform/kernel/win_types.h"

class COV;

// Always TRUE: after a refusal (told once in a message box) the game runs without sound.
bool StartSoundDevice(HWND window);
void StopSoundDevice();
bool IsSoundEnabled();
// The looped silent sound.
COV& SilentSound();

// Sets the primary buffer's format to 16-bit stereo PCM at 44100 Hz; failures are reported.
bool SetPrimaryBufferFormat(IDirectSoundBuffer** primary);

// The reasons for playing no sound, by index.
extern const char* const kSoundRefusalTexts[4];
