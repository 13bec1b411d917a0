#include "sound/sound_setup.h"

#include "core/report.h"

AdvSound::CSndManager g_SndManager;
AdvSound::CSoundStack g_SoundStack;

HRESULT InitVoiceFade() {
    return 0;
}
void UpdateVoiceFade(DWORD) {}
bool IsMoviePresenting() {
    return false;
}
void OnMovieAppClose() {}
void OnMovieDeactivate() {}
void OnMovieActivate() {}
void OnMovieModeSwitchBegin() {}
void OnMovieModeSwitchEnd(const MovieWindowMapping*) {}
void ReleaseAllSoundObjects() {
    g_SndManager.ReleaseAllObjects();
}

HRESULT AdvSound::CSndManager::Initialize(CTaskController* controller, bool) {
    if (controller == nullptr) return static_cast<HRESULT>(0x80070057);
    controller_ = controller;
    return 0;
}

HRESULT AdvSound::CSoundStack::Initialize(CSndManager* main) {
    if (main == nullptr) return static_cast<HRESULT>(0x80070057);
    main_ = main;
    depth_ = 0;
    return 0;
}

bool RegisterScriptSoundVolumes(AdvSound::CSndManager* manager) {
    if (manager == nullptr) return ReportAndReturn(0, SOURCE_POS, REPORT_ERROR, kTextError) != 0;
    return true;
}

bool RegisterScriptSoundSources(AdvSound::CSndManager* manager) {
    if (manager == nullptr) return ReportAndReturn(0, SOURCE_POS, REPORT_ERROR, kTextError) != 0;
    return true;
}
