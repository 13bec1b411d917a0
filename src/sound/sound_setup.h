// The sound subsystem's start-up and shut-down.
#pragma once

#include "platform/kernel/win_types.h"
#include "sound/sound_device.h"
#include "sound/sound_kinds.h"
#include "sound/sound_manager.h"
#include "sound/sound_stack.h"
#include "sound/system_se.h"
#include "sound/voice_ducking.h"
