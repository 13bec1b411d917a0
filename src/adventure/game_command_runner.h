// The runners most game commands are built on. A command hands its body to one of them: the
// runner polls the script input, fetches the command's arguments, calls the body and then either
// waits in a step of the command or moves on to the next command. Failures are reported ("error")
// and returned, which the interpreter treats as fatal.
#pragma once

#include "adventure/adventure_work.h"
#include "data/param_ctrl.h"
#include "data/scenario_task.h"
#include "platform/kernel/win_types.h"

class CTaskInfo;

namespace AdvPart {

// A command body. params: the command's arguments, null when it has none. entryValue: the 32-bit
// value word of the command entry. *step starts as the runner's wait step; the body may replace
// it or clear it (then the script continues at once).
using GameCommandBody = HRESULT (*)(CTaskInfo* task, CParamCtrl3* params, DWORD entryValue,
                                    ScriptCommandHandler* step);
// The body of a command that acts on the adventure work and waits in no step. args: the command's
// arguments; with none given every value reads 0 and every text null.
using AdventureCommandBody = HRESULT (*)(CTWork_Adventure* adventure, const CParamCtrl3& args);
// The body of a command that starts another game part; it suspends the adventure.
using PartBootBody = HRESULT (*)(CTaskInfo* task, CParamCtrl3* params, DWORD entryValue,
                                 CTWork_Adventure* adventure);

// Runs body; with a step left, waits in it from the next frame on (continueNow 0), else moves to
// the next command and continues in this frame (continueNow 1).
HRESULT RunGameCommand(CTaskInfo* task, CTWork_Scenario* script, BYTE* continueNow,
                       GameCommandBody body, ScriptCommandHandler waitStep);
// When a command that waits in no step lets the next command start.
enum class NextCommandStart { ThisFrame, NextFrame };
// Runs body on the adventure work (the task's owner), then moves to the next command.
HRESULT RunAdventureCommand(CTaskInfo* task, CTWork_Scenario* script, BYTE* continueNow,
                            AdventureCommandBody body,
                            NextCommandStart start = NextCommandStart::ThisFrame);
// Keeps the command's arguments for later steps and runs step in this same frame.
HRESULT KeepParamsAndStep(CTaskInfo* task, CTWork_Scenario* script, BYTE* continueNow,
                          ScriptCommandHandler step);
// Runs bootBody, then waits in WaitAdventureResumed.
HRESULT RunPartBootCommand(CTaskInfo* task, CTWork_Scenario* script, BYTE* continueNow,
                           PartBootBody bootBody);

// Waits while the adventure is busy (suspended for another part); then moves to the next command,
// which starts on the following frame. The second form behaves the same.
HRESULT WaitAdventureResumed(CTaskInfo* task, CTWork_Scenario* script, BYTE* continueNow);
HRESULT WaitAdventureResumedAgain(CTaskInfo* task, CTWork_Scenario* script, BYTE* continueNow);

// The player cuts a wait short: the skip key held, an advance key newly pressed, or the tray's
// skip mode on.
bool IsSkipInput();

}  // namespace AdvPart
