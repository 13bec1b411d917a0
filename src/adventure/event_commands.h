// The event commands: a scenario starts the event registry, registers named events that lead to
// a scenario file and a label, waits until one of them fires and jumps there, and ends the events
// with a fade to black and a rebuilt scene. The bodies run under the game-command runner; no
// number of the command table carries them yet.
//
// Nothing in the programs runs them yet: only their own tests reach them.
#pragma once

#include "data/param_ctrl.h"
#include "data/scenario_task.h"
#include "platform/kernel/win_types.h"

class CTaskInfo;

namespace AdvPart {

constexpr DWORD EVENT_END_FADE_MS = 800;

// Bodies for RunGameCommand.
HRESULT EventStartBody(CTaskInfo* task, CParamCtrl3* params, DWORD entryValue,
                       ScriptCommandHandler* step);
// name, scenario file, label (used only when argument 2 is a text).
HRESULT EventRegisterBody(CTaskInfo* task, CParamCtrl3* params, DWORD entryValue,
                          ScriptCommandHandler* step);
HRESULT EventRegisterBody2(CTaskInfo* task, CParamCtrl3* params, DWORD entryValue,
                           ScriptCommandHandler* step);
// name; "." removes the event that fired.
HRESULT EventRemoveBody(CTaskInfo* task, CParamCtrl3* params, DWORD entryValue,
                        ScriptCommandHandler* step);
// Fades to black over 800 ms and waits in EventEndWaitStep.
HRESULT EventEndBody(CTaskInfo* task, CParamCtrl3* params, DWORD entryValue,
                     ScriptCommandHandler* step);
// Readers of (value, text[, text]), (text, value) and (value, value): they change nothing.
HRESULT EventReadBody1(CTaskInfo* task, CParamCtrl3* params, DWORD entryValue,
                       ScriptCommandHandler* step);
HRESULT EventReadBody2(CTaskInfo* task, CParamCtrl3* params, DWORD entryValue,
                       ScriptCommandHandler* step);
HRESULT EventReadBody3(CTaskInfo* task, CParamCtrl3* params, DWORD entryValue,
                       ScriptCommandHandler* step);

// Steps.
// Jumps to the file and label of the event that fired (the event stays); else waits a frame.
HRESULT EventWaitStep(CTaskInfo* task, CTWork_Scenario* script, BYTE* continueNow);
HRESULT EventEndWaitStep(CTaskInfo* task, CTWork_Scenario* script, BYTE* continueNow);
HRESULT EventEndStep(CTaskInfo* task, CTWork_Scenario* script, BYTE* continueNow);
HRESULT EventSceneRebuildStep(CTaskInfo* task, CTWork_Scenario* script, BYTE* continueNow);

DWORD EventNothing();

}  // namespace AdvPart
