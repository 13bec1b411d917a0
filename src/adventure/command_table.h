// The interpreter's command table of the game: 410 handlers indexed by command number.
#pragma once

#include "data/scenario_task.h"

const ScriptCommandHandler* GetCommandTable();
DWORD GetCommandCount();
