// The command interface through which the rest of the game plays, stops and changes the volume
// of sounds on the live manager, the status queries, and the play, stop and fade operations on a
// manager that the commands rest on. Sound numbers are 1-based: the object id and file id of a
// sound are kind << 24 | (number - 1).
#pragma once

#include "sound/sound_manager.h"

constexpr DWORD kSoundStatusUnknown = 0;
constexpr DWORD kSoundStatusStopped = 1;
constexpr DWORD kSoundStatusPlaying = 2;
constexpr DWORD kSoundStatusFading = 3;
// The module slot that holds an object's fade.
constexpr DWORD kFadeSlot = 1;

// op 0 stop, 1 play, 2 volume.
HRESULT SoundCommand(DWORD op, LONG number, DWORD group, bool loop, DWORD fadeMs, DWORD volume,
                     DWORD kind);
HRESULT SoundCommandBgm(DWORD op, LONG number, bool loop, DWORD fadeMs, DWORD volume);
HRESULT SoundCommandSe(DWORD op, LONG number, bool loop, DWORD fadeMs, DWORD volume);
HRESULT SoundCommandVoice(DWORD op, LONG number, DWORD group, bool loop, DWORD fadeMs);
HRESULT SoundCommandBgv(DWORD op, LONG number, DWORD group, bool loop, DWORD fadeMs, DWORD volume);

DWORD GetSoundStatus(LONG number, DWORD kind);
bool IsBgmPlaying(LONG number);
bool IsSePlaying(LONG number);
bool IsVoiceNumberPlaying(LONG number);

bool StopVoicesExcept(DWORD keepNumber, DWORD fadeMs);
bool StopBgmsExcept(DWORD keepNumber, DWORD fadeMs);

// Plays a BGM at full volume without a fade.
HRESULT PlayBgm(LONG number, bool loop);
// Stops every BGM, or every voice (the script's and the gallery's), at once.
HRESULT StopAllBgm();
HRESULT StopAllVoice();

HRESULT SoundPlay(AdvSound::CSndManager* manager, DWORD id, DWORD fileId, DWORD group, DWORD fadeMs,
                  DWORD volume, bool loop, bool restart);
HRESULT SoundStop(AdvSound::CSndManager* manager, DWORD id, DWORD fadeMs);
HRESULT SoundStopKind(AdvSound::CSndManager* manager, DWORD kind, DWORD fadeMs);
HRESULT SoundFade(AdvSound::CSndManager* manager, AdvSound::CSndObject* object, DWORD fadeMs,
                  DWORD endVolume, bool stopAtEnd);
HRESULT SoundFadeIn(AdvSound::CSndManager* manager, AdvSound::CSndObject* object, DWORD fadeMs);
HRESULT SoundFadeOut(AdvSound::CSndManager* manager, AdvSound::CSndObject* object, DWORD fadeMs);
bool IsSoundFading(AdvSound::CSndManager* manager, AdvSound::CSndObject* object);
