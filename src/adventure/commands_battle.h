// The battle command: the timed battle over the current background, started while the screen is
// faded out, with the tray hidden until it closes; "rv" then holds 1 (won) or 0 (lost).
#pragma once

#include "data/scenario_task.h"

class CTaskInfo;

namespace AdvPart {

// The command work: the battle's result word (-1 while undecided).
class CSelaBattle7730Handler final : public IScriptCommandWork {
public:
    const char* GetName() override { return "CSelaBattle7730Handler"; }
    INT result = -1;
};

// The battle's time step for a time limit in ms: the gauge of 72000 runs out after about that
// long at 60 ticks a second (a limit below 9 ms counts as one tick).
INT BattleTimeStep(INT timeMs);

HRESULT BattleStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

}  // namespace AdvPart
