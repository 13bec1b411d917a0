// The standard script commands (advance, jumps, calls, returns, branches, switches, the timed wait
// and the frame break) and the math commands (arithmetic, selection by "rv", bit arrays, random
// numbers), and the table slots they occupy. Every other slot of the game's 410-slot table belongs
// to the adventure part and the scene objects.
#pragma once

#include "data/scenario_task.h"

// Fills the slots of the standard and math commands (0, 2-54, 102, 103, 365, 366); leaves the
// others as they are. count is the table's size.
void FillStandardCommandSlots(ScriptCommandHandler* table, DWORD count);

// For the handlers below, *continueNow = 1 is set once the script has been moved on. A handler
// that fails or is still waiting leaves it as it was, so the caller has to give it a value
// beforehand.
HRESULT ScriptStd_PollAndNext(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_Next(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
// Needs at least one frame on the local scene's call stack; with none it shows a message and
// fails.
HRESULT ScriptStd_Return(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
// Arguments: entry label, file, any further ones, and the return label last. All of them stay
// pushed as a parameter frame for the called script.
HRESULT ScriptStd_CallWithArgs(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_Jump(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
// Arguments: value, label, file and, for the calling kind, a return label.
HRESULT ScriptStd_BranchOnRv(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
// This and the next five take a, b, label, file and, for the calling kind, a return label; a and b
// compare as signed numbers.
HRESULT ScriptStd_BranchIfEqual(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_BranchIfNotEqual(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_BranchIfLess(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_BranchIfGreater(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_BranchIfLessEqual(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_BranchIfGreaterEqual(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_Reserved(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
// Arguments: selector, default label and file, then value, label and file for each case, and a
// return label last for the calling kind.
HRESULT ScriptStd_Switch(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
// The return label comes first here, before the label and the file.
HRESULT ScriptStd_Call(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_SkipNumberAndText(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_Wait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
// Has no table slot of its own; ScriptStd_Wait installs it as the command's next step.
HRESULT ScriptStd_WaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_EndFrame(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
// Arguments: label, file, then condition groups of four. The calling form below puts a return
// label in front, which shifts the rest by one.
HRESULT ScriptStd_JumpIfConditions(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_CallIfConditions(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

// The eight plain forms take a destination variable and one value.
HRESULT ScriptStd_Math_Set(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_Math_Add(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_Math_Sub(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_Math_Mul(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_Math_Div(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_Math_And(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_Math_Or(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_Math_Xor(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
// The selected forms take a destination followed by candidate values; "rv" counts the candidates
// from 1.
HRESULT ScriptStd_Math_SetSelected(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_Math_AddSelected(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_Math_SubSelected(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_Math_MulSelected(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_Math_DivSelected(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_Math_AndSelected(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_Math_OrSelected(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_Math_XorSelected(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
// Arguments: array size in words, the array's first variable, then the bit numbers. The two tests
// below have the value for "rv" between size and array.
HRESULT ScriptStd_Math_BitSet(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_Math_BitClear(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_Math_BitTestAll(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ScriptStd_Math_BitTestAny(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
// Takes a bound and leaves its result in "rv".
HRESULT ScriptStd_Math_Random(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
