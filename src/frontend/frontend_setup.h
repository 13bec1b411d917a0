// What the start and the end of the program set up for the extras.
#pragma once

#include "platform/kernel/win_types.h"

HRESULT InitExtraCG();
void ReleaseExtraCG();
