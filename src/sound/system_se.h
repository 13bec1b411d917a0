// The six system sounds of the user interface (each held whole in a wave list of three copies,
// so that it overlaps itself), the one request per frame that plays them, and the small sound
// helpers shared by the whole subsystem: volume scales, script sound ids, the failure message,
// a one-shot player of a pack member and the volume trackbar.
#pragma once

#include "platform/kernel/win_types.h"

class COV;
class CWavelistOV;

constexpr DWORD kSystemSeCount = 6;

bool LoadStaticSe();
void UnloadStaticSe();
// flags bit 0: stop the other system sounds first.
bool PlaySystemSe(DWORD index, DWORD flags);
// 0xFFFFFFFF: all.
void StopSystemSe(DWORD index);
// One request per frame; later requests in the same frame are ignored.
bool RequestSystemSe(LONG index);
// The frame's request (-1 when none), taken without playing it.
LONG TakeSystemSeRequest();
// Plays the frame's request (once per frame, after the task step).
bool FlushSystemSeRequest();
// The loaded list of system sound `index` (null when not loaded).
CWavelistOV* SystemSeList(DWORD index);

// Where the system sounds read their volume (0..255, settings volume 3) and their switch
// (sound switch bit 3). Until the settings set them: full volume, on.
using SystemSoundVolumeFn = LONG (*)();
using SystemSoundSwitchFn = bool (*)();
void SetSystemSoundSettings(SystemSoundVolumeFn volume, SystemSoundSwitchFn on);

// 0..255 to hundredths of a decibel and back.
LONG VolumeToDecibel(LONG v);
LONG VolumeFromAttenuation(LONG db);

// Script sound ids: group * kVoiceGroupSize + number (the group of a voice is its character).
constexpr DWORD kVoiceGroupSize = 100000;
DWORD SoundIdToNumber(DWORD id);
DWORD SoundIdToGroup(DWORD id);
DWORD MakeSoundId(DWORD number, DWORD group);

// kind: 0 "--", 1 cannot be opened, 2 cannot be played, 3 unknown.
void ShowSoundFailure(LONG kind, const char* name, LONG number, const char* muteName,
                      bool withMute);

// 0 playing, 1 the member could not be opened, 2 it could not be started; 0 without sound.
DWORD PlayOvFile(COV* sound, const char* packPath, DWORD index, bool loop, LONG volume);

// Range 0..255, page 51, a tick every 43.
void InitVolumeTrackbar(HWND trackbar);
