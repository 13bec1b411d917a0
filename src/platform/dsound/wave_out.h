// Wave-out devices: only the count. The mixer always runs (its null back end needs no sound
// card), so there is one device, unless the test switch says there is none.
#pragma once

#include "platform/kernel/win_types.h"

UINT waveOutGetNumDevs();
