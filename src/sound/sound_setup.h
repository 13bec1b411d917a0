// The sound subsystem's start-up and shut-down, and the movie hooks of the frame.
#pragma once

#include "platform/kernel/win_types.h"
#include "sound/sound_device.h"
#include "sound/sound_kinds.h"
#include "sound/sound_manager.h"
#include "sound/sound_stack.h"
#include "sound/system_se.h"
#include "sound/voice_ducking.h"

bool IsMoviePresenting();
void OnMovieAppClose();
void OnMovieDeactivate();
void OnMovieActivate();
void OnMovieModeSwitchBegin();
struct MovieWindowMapping {
    int x, y, width, height;
};
void OnMovieModeSwitchEnd(const MovieWindowMapping* mapping);
