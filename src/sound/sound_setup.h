// The sound subsystem's start-up and shut-down, and the movie hooks of the frame.
#pragma once

#include "platform/kernel/win_types.h"
#include "sound/sound_device.h"
#include "sound/system_se.h"

class CTaskController;

HRESULT InitVoiceFade();
void UpdateVoiceFade(DWORD frameTime);
bool IsMoviePresenting();
void OnMovieAppClose();
void OnMovieDeactivate();
void OnMovieActivate();
void OnMovieModeSwitchBegin();
struct MovieWindowMapping {
    int x, y, width, height;
};
void OnMovieModeSwitchEnd(const MovieWindowMapping* mapping);
void ReleaseAllSoundObjects();

namespace AdvSound {
class CSndManager {
public:
    HRESULT Initialize(CTaskController* controller, bool create);
    void ReleaseAllObjects() {}
    void DeleteAllPresets() {}
    void ReleaseAll() { controller_ = nullptr; }
    bool IsInitialized() const { return controller_ != nullptr; }

private:
    CTaskController* controller_ = nullptr;
};
class CSoundStack {
public:
    HRESULT Initialize(CSndManager* main);
    void Reset() { depth_ = 0; }

private:
    CSndManager* main_ = nullptr;
    DWORD depth_ = 0;
};
}  // namespace AdvSound

extern AdvSound::CSndManager g_SndManager;
extern AdvSound::CSoundStack g_SoundStack;

bool RegisterScriptSoundVolumes(AdvSound::CSndManager* manager);
bool RegisterScriptSoundSources(AdvSound::CSndManager* manager);
