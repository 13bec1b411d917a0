#pragma once
// Results several data readers give.

#include "platform/kernel/win_types.h"
