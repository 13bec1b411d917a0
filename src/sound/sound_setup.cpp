#include "sound/sound_setup.h"

#include "core/report.h"

AdvSound::CSoundStack g_SoundStack;

bool IsMoviePresenting() {
    return false;
}
void OnMovieAppClose() {}
void OnMovieDeactivate() {}
void OnMovieActivate() {}
void OnMovieModeSwitchBegin() {}
void OnMovieModeSwitchEnd(const MovieWindowMapping*) {}

HRESULT AdvSound::CSoundStack::Initialize(CSndManager* main) {
    if (main == nullptr) return static_cast<HRESULT>(0x80070057);
    main_ = main;
    depth_ = 0;
    return 0;
}
