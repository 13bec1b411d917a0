// The game's script command table: 410 slots, indexed by command number, binding every number a
// compiled scenario may use to its handler. The adventure task hands it to the interpreter it
// creates; nothing else uses it. Numbers without a command stay null (the interpreter refuses
// them).
#pragma once

#include "data/scenario_task.h"

const ScriptCommandHandler* GetCommandTable();
DWORD GetCommandCount();
