/*
 * Implements the script's control flow: advancing, jumps, calls, returns, branches, switches and
 * the timed wait, and fills the command table with these and the math handlers. A handler reads
 * its arguments from the current command and then either steps to the next command or moves the
 * script position through the Scenario functions. Branches and switches share the entry's kind
 * word, where 2 adds a return label to the arguments. The wait is the one command here spread over
 * several calls, with its state in two file-level variables. "rv" feeds the first branch form and
 * receives the outcome of a wait.
 */
#include <memory>

#include "core/report.h"
#include "core/system_info.h"
#include "core/task_services.h"
#include "data/call_stack.h"
#include "data/local_scene_param.h"
#include "data/scenario_system.h"
#include "data/scenario_texts.h"
#include "data/scenario_variable.h"
#include "data/script_commands.h"
#include "data/script_input.h"
#include "platform/kernel/crt.h"

namespace {

// The one timed wait in progress (only one command runs at a time).
DWORD g_waitRemaining = 0;
// Holds 0 or 1. ScriptStd_Wait sets both wait variables anew, so nothing is carried over from an
// earlier wait.
DWORD g_waitInterruptible = 0;

// A text argument, or null when the argument is not a text.
const char* TextArg(const CParamCtrl3& args, DWORD i) {
    return args.GetType(i) == PARAM_TEXT ? args.GetString(i) : nullptr;
}

// A label argument: a text, else "error" and E_FAIL. An argument of another type has no text:
// its "string" would be its 4-byte value word read on as a name, past the item's end.
HRESULT LabelArg(const CParamCtrl3& args, DWORD i, const char** out) {
    *out = TextArg(args, i);
    // The failure is reported here already, so callers hand the code on without a second report.
    if (*out == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// In the branch commands 1 means a plain branch and 2 one that also carries a return label.
// Callers check the value themselves; this only reads it.
WORD BranchKind(CTWork_Scenario* work) {
    return work->GetParamAccess()->GetEntryWord(2);
}

// The usual end of a command that does not jump. *continueNow stays untouched if the next command
// cannot be fetched.
HRESULT Advance(CTWork_Scenario* work, BYTE* continueNow) {
    HRESULT hr = work->NextCommand(nullptr, 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *continueNow = 1;
    return S_OK;
}

enum class Test { Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual };

// Takes signed operands: a cell holding 0xFFFFFFFF counts as -1 and so is less than 0.
bool Compare(Test t, LONG a, LONG b) {
    switch (t) {
        case Test::Equal:
            return a == b;
        case Test::NotEqual:
            return a != b;
        case Test::Less:
            return a < b;
        case Test::Greater:
            return a > b;
        case Test::LessEqual:
            return a <= b;
        case Test::GreaterEqual:
            return a >= b;
    }
    // Reached only for a value outside the enumeration; the six cases all return.
    return false;
}

// Commands 14-20 and 24-30. onRv: command 14 (value against "rv"); otherwise a against b.
HRESULT ValueBranch(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow, bool onRv, Test t) {
    PollScriptInput();
    const WORD kind = BranchKind(work);
    // Refused before any argument is read, because the kind decides whether a return label is
    // expected.
    if (kind != 1 && kind != 2) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = args.Setup(work->GetParamAccess()->GetEntryWord(1));
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // The form against "rv" has one operand and so its label at 1; the two-operand form has it at
    // 2. File and return label follow the label directly.
    const DWORD labelAt = onRv ? 1 : 2;
    LONG a, b;
    if (onRv) {
        a = static_cast<LONG>(args.GetValue(0));
        const DWORD* rv = GetScenarioVariable("rv");
        if (rv == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        b = static_cast<LONG>(*rv);
    } else {
        a = static_cast<LONG>(args.GetValue(0));
        b = static_cast<LONG>(args.GetValue(1));
    }
    const bool taken = Compare(t, a, b);
    const char* label = TextArg(args, labelAt);
    const char* file = TextArg(args, labelAt + 1);
    const char* returnLabel = kind == 2 ? TextArg(args, labelAt + 2) : nullptr;
    // A missing label matters only when the branch is taken; an untaken one may go on without it.
    if (taken && label == nullptr)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    // Called for an untaken branch too, with taken false. Nothing here steps to the next command,
    // so both outcomes leave the script position to this call.
    hr = ScenarioTakeBranch(task, work, kind, file, label, returnLabel, taken);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *continueNow = 1;
    return S_OK;
}

// Commands 365 and 366.
HRESULT EvaluateConditionBranch(CTaskInfo* task, CTWork_Scenario* work, DWORD firstCondition,
                                DWORD labelIndex, LONG returnIndex) {
    // Conditions come in groups of four: a connector, a, an operator, b. firstCondition is the
    // index of the first connector, and a returnIndex below 0 means that there is no return label.
    CParamCtrl3 args(work->GetParamAccess());
    const WORD kind = BranchKind(work);  // read before the arguments move the cursor
    const DWORD n = work->GetParamAccess()->GetEntryWord(1);
    if (n != 0) {
        HRESULT hr = args.Setup(n);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // Returns 0 or 1 for operators 0 to 3. An unknown operator gives -1, which counts as met since
    // the result is only tested against 0.
    auto condition = [&args](DWORD i) -> LONG {
        const LONG a = static_cast<LONG>(args.GetValue(i));
        const DWORD op = args.GetValue(i + 1);
        const LONG b = static_cast<LONG>(args.GetValue(i + 2));
        switch (op) {
            case 0:
                return a == b;
            case 1:
                return a != b;
            case 2:
                return a < b;
            case 3:
                return a >= b;
            default:
                return -1;
        }
    };
    LONG r = 1;
    // A first connector of 0 means no conditions at all: r stays 1 and the branch is taken.
    if (args.GetValue(firstCondition) != 0) {
        r = condition(firstCondition + 1);
        // Signed, so that fewer arguments than firstCondition give no groups instead of a huge
        // count. With 10 arguments and the first connector at 2 it is (10 - 2) / 4 = 2 groups, at
        // 2 and 6.
        const LONG count =
            (static_cast<LONG>(args.GetCount()) - static_cast<LONG>(firstCondition)) / 4;
        // Starts at 1 because group 0 was evaluated above.
        for (LONG k = 1; k < count; ++k) {
            const DWORD at = firstCondition + 4 * static_cast<DWORD>(k);
            const DWORD c = args.GetValue(at);
            // Connector 2 is "or" and 1 is "and", worked strictly from left to right with no
            // precedence. An "or" after a true result ends the evaluation, so in A or B and C a
            // true A decides alone. After a false result the "and" groups are skipped until an
            // "or" starts afresh: false and B or C gives C.
            if (c == 2) {
                if (r != 0) break;
                r = condition(at + 1);
            } else if (r != 0) {
                // Runs only while the result is true. A connector other than 1 or 2 leaves it true
                // without looking at its condition.
                r = c == 1 ? (r != 0 && condition(at + 1) != 0) : 1;
            }
        }
    }
    const char* label = TextArg(args, labelIndex);
    const char* file = TextArg(args, labelIndex + 1);
    const char* returnLabel =
        returnIndex >= 0 ? TextArg(args, static_cast<DWORD>(returnIndex)) : nullptr;
    if (r != 0 && label == nullptr)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    HRESULT hr = ScenarioTakeBranch(task, work, kind, file, label, returnLabel, r != 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextErrorParam, kind, kind);
    return S_OK;
}

}  // namespace

// A failed step is logged but still returns S_OK. *continueNow is left alone then, which is the
// only sign the caller gets.
HRESULT ScriptStd_PollAndNext(CTaskInfo*, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    HRESULT hr = work->NextCommand(nullptr, 0);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return S_OK;
    }
    *continueNow = 1;
    return S_OK;
}

// Differs from ScriptStd_PollAndNext only in not polling the input.
HRESULT ScriptStd_Next(CTaskInfo*, CTWork_Scenario* work, BYTE* continueNow) {
    HRESULT hr = work->NextCommand(nullptr, 0);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return S_OK;
    }
    *continueNow = 1;
    return S_OK;
}

HRESULT ScriptStd_Return(CTaskInfo* task, CTWork_Scenario*, BYTE* continueNow) {
    PollScriptInput();
    // Tested first so that a return without a call gets its own message instead of a general error
    // from ScenarioReturn.
    if (GetLocalSceneParam()->GetCallStackDepth() == 0) {
        LogMsgBox(SOURCE_POS, nullptr, 0x10, "", kTextReturnStackEmpty);
        return E_FAIL;
    }
    // No fetch follows, unlike after a jump: the position after the return is left to this call.
    HRESULT hr = ScenarioReturn(task);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *continueNow = 1;
    return S_OK;
}

// Calls a label and leaves the arguments to the called script. The order is: push the arguments,
// push a call frame describing where to return, load the file if one is named, seek the entry
// label, and fetch the command there.
HRESULT ScriptStd_CallWithArgs(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CParamAccess3* access = work->GetParamAccess();
    const DWORD n = access->GetEntryWord(1);
    // The return label is argument n - 1 after the entry label: with fewer than two arguments
    // it would be the entry label itself, or no argument at all.
    if (n < 2) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    // Once this has succeeded, each failure up to and including PushCallFrame pops the parameter
    // frame again, so that a refused call leaves the stack balanced.
    HRESULT hr = access->PushArguments();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    const SParamStack* frame = access->GetStack(0);
    // Null for an index past the frame and for an argument that is not a text, so callers need a
    // single test.
    auto text = [frame](DWORD i) -> const char* {
        return i < frame->Count() && frame->items[i].type == PARAM_TEXT
                   ? frame->items[i].text.c_str()
                   : nullptr;
    };
    const char* entry = text(0);
    const char* file = text(1);
    const char* returnLabel = text(n - 1);
    if (entry == nullptr || returnLabel == nullptr) {
        access->PopParamStack();
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    ScenarioCallFrame call = {};
    // Taken before any file is loaded, while the work still names the calling script.
    StringCchCopyA(call.scriptName, sizeof(call.scriptName), work->GetScriptName());
    // A label too long for its field is an error: StringCchCopyA would leave it cut short, and the
    // return would look for the wrong name.
    hr = StringCchCopyA(call.returnLabel, sizeof(call.returnLabel), returnLabel);
    if (FAILED(hr)) {
        access->PopParamStack();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    call.lineWord = work->GetLineWord();
    // Marks that this call has a parameter frame, the one pushed above.
    call.argumentsPushed = 1;
    hr = GetLocalSceneParam()->PushCallFrame(&call);
    if (FAILED(hr)) {
        access->PopParamStack();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // The frame's texts stay valid: loading a script does not touch the parameter frames.
    const std::string entryName = entry;
    if (file != nullptr) {
        const std::string fileName = file;
        // Opens the file at position 0; the label is sought separately below, by the same code
        // that serves a call without a file.
        hr = ScenarioJumpToFilePosition(task, fileName.c_str(), 0);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    if (!access->SeekName(2, entryName.c_str()))
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    // Seeking only moves the position; the command found there still has to be fetched before the
    // script can run on.
    hr = work->FetchAfterJump();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *continueNow = 1;
    return S_OK;
}

HRESULT ScriptStd_Jump(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = args.Setup(work->GetParamAccess()->GetEntryWord(1));
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    const char* label = nullptr;
    hr = LabelArg(args, 0, &label);
    if (FAILED(hr)) return hr;
    // Argument 1 names the file and is passed as null when it is not a text; only the label is
    // required.
    hr = ScenarioJump(task, GetLocalSceneParam(), TextArg(args, 1), label);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = work->FetchAfterJump();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *continueNow = 1;
    return S_OK;
}

// The argument is compared with "rv" for equality only; the other tests exist just in the
// two-operand form.
HRESULT ScriptStd_BranchOnRv(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return ValueBranch(task, work, continueNow, true, Test::Equal);
}
// The six two-operand branches differ only in the test; argument 0 is the left side, so "less"
// means argument 0 < argument 1.
HRESULT ScriptStd_BranchIfEqual(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return ValueBranch(task, work, continueNow, false, Test::Equal);
}
HRESULT ScriptStd_BranchIfNotEqual(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return ValueBranch(task, work, continueNow, false, Test::NotEqual);
}
HRESULT ScriptStd_BranchIfLess(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return ValueBranch(task, work, continueNow, false, Test::Less);
}
HRESULT ScriptStd_BranchIfGreater(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return ValueBranch(task, work, continueNow, false, Test::Greater);
}
HRESULT ScriptStd_BranchIfLessEqual(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return ValueBranch(task, work, continueNow, false, Test::LessEqual);
}
HRESULT ScriptStd_BranchIfGreaterEqual(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return ValueBranch(task, work, continueNow, false, Test::GreaterEqual);
}

HRESULT ScriptStd_Reserved(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return NotImplementedCommand(task, work, continueNow, "");
}

// The first case whose value equals the selector wins, so a repeated value further on has no
// effect; with no match the default is taken.
HRESULT ScriptStd_Switch(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    const WORD kind = BranchKind(work);
    if (kind != 1 && kind != 2) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    CParamCtrl3 args(work->GetParamAccess());
    const DWORD n = work->GetParamAccess()->GetEntryWord(1);
    HRESULT hr = args.Setup(n);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    const LONG selector = static_cast<LONG>(args.GetValue(0));
    // Points at the default label until a case matches.
    DWORD labelAt = 1;
    const LONG tail = kind == 2 ? 1 : 0;
    // Three leading arguments (selector, default label, default file) and a trailing return label
    // for kind 2 are taken off, and the rest are triples. Kind 1 with 9 arguments gives (9 - 3) /
    // 3 = 2 cases, at 3 and 6; kind 2 needs 10 for the same two. Signed, so too few arguments give
    // no cases.
    const LONG cases = (static_cast<LONG>(n) - 3 - tail) / 3;
    for (LONG i = 0; i < cases; ++i) {
        const DWORD at = 3 + 3 * static_cast<DWORD>(i);
        if (static_cast<LONG>(args.GetValue(at)) == selector) {
            labelAt = at + 1;
            break;
        }
    }
    const char* label = nullptr;
    hr = LabelArg(args, labelAt, &label);
    if (FAILED(hr)) return hr;
    const char* returnLabel = kind == 2 && n > 0 ? TextArg(args, n - 1) : nullptr;
    // Always passed as taken, since the default stands in when no case matches.
    hr = ScenarioTakeBranch(task, work, kind, TextArg(args, labelAt + 1), label, returnLabel, true);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *continueNow = 1;
    return S_OK;
}

HRESULT ScriptStd_Call(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    // A call always needs a way back, so the kind without a return label is refused.
    if (BranchKind(work) != 2) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = args.Setup(work->GetParamAccess()->GetEntryWord(1));
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    const char* returnLabel = nullptr;
    const char* label = nullptr;
    // The return label is argument 0 and the target argument 1. Both are required; the file in
    // argument 2 may be absent.
    if (FAILED(hr = LabelArg(args, 0, &returnLabel)) || FAILED(hr = LabelArg(args, 1, &label)))
        return hr;
    hr = ScenarioCall(task, GetLocalSceneParam(), TextArg(args, 2), label, returnLabel);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = work->FetchAfterJump();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *continueNow = 1;
    return S_OK;
}

// Accepts its two arguments and throws them away; the only effect is to move past the command.
HRESULT ScriptStd_SkipNumberAndText(CTaskInfo*, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = args.Setup(2);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    args.GetValue(0);
    args.GetString(1);
    return Advance(work, continueNow);
}

// Only starts the wait. It does not advance the script or touch *continueNow; ScriptStd_WaitStep
// does both when the time is over.
HRESULT ScriptStd_Wait(CTaskInfo*, CTWork_Scenario* work, BYTE*) {
    PollScriptInput();
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = args.Setup(2);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // In the same unit as TaskFrameTime. A wait of 0 still goes through one step, which then ends
    // it.
    g_waitRemaining = args.GetValue(0);
    g_waitInterruptible = args.GetValue(1) != 0 ? 1 : 0;
    // A wait that cannot be cut also switches skipping off. An interruptible one leaves the flag
    // set, so its first step ends it.
    if (!g_waitInterruptible) SetSkipFlag(0);
    work->SetCommandStep(ScriptStd_WaitStep, nullptr);
    return S_OK;
}

HRESULT ScriptStd_WaitStep(CTaskInfo*, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    const bool advance = IsAdvanceInput() || IsSkipRequested();
    const DWORD dt = TaskFrameTime();
    // Stops at 0 instead of wrapping: 10 left and a frame of 16 gives 0, not a huge unsigned rest.
    g_waitRemaining = g_waitRemaining > dt ? g_waitRemaining - dt : 0;
    // Input counts only for an interruptible wait. It also counts in the very frame in which the
    // time runs out, and "rv" then reports a cut.
    const bool cut = g_waitInterruptible && (advance || GetSkipFlag() != 0);
    if (cut) g_waitRemaining = 0;
    // Still waiting: the command is not advanced and *continueNow is left alone, so this step
    // stays current and runs again.
    if (g_waitRemaining != 0) return S_OK;
    // Tells the script how the wait ended: 1 when it was cut short, 0 when the time ran out.
    DWORD* rv = GetScenarioVariable("rv");
    if (rv == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    *rv = cut ? 1 : 0;
    return Advance(work, continueNow);
}

HRESULT ScriptStd_EndFrame(CTaskInfo*, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    // Advance sets *continueNow to 1 on success, so the 0 has to be written after it; the next
    // command is fetched but the run pauses before it.
    HRESULT hr = Advance(work, continueNow);
    *continueNow = 0;
    return hr;
}

HRESULT ScriptStd_JumpIfConditions(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    // Label at 0, file at 1, conditions from 2, and -1 because a jump has no return label.
    HRESULT hr = EvaluateConditionBranch(task, work, 2, 0, -1);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *continueNow = 1;
    return S_OK;
}

HRESULT ScriptStd_CallIfConditions(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    // Return label at 0, label at 1, file at 2, conditions from 3.
    HRESULT hr = EvaluateConditionBranch(task, work, 3, 1, 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *continueNow = 1;
    return S_OK;
}

void FillStandardCommandSlots(ScriptCommandHandler* table, DWORD count) {
    // Ids at or above count are dropped, so a shorter table is filled as far as it goes and
    // nothing is written past its end.
    auto put = [table, count](DWORD id, ScriptCommandHandler h) {
        if (id < count) table[id] = h;
    };
    put(0, ScriptStd_PollAndNext);
    for (DWORD id = 2; id <= 9; ++id) put(id, ScriptStd_Next);
    put(11, ScriptStd_Next);
    put(10, ScriptStd_Return);
    put(12, ScriptStd_CallWithArgs);
    put(13, ScriptStd_Jump);
    const ScriptCommandHandler branches[] = {
        ScriptStd_BranchOnRv,          ScriptStd_BranchIfEqual,   ScriptStd_BranchIfNotEqual,
        ScriptStd_BranchIfLess,        ScriptStd_BranchIfGreater, ScriptStd_BranchIfLessEqual,
        ScriptStd_BranchIfGreaterEqual};
    // The same seven handlers serve 14 to 20 and 24 to 30, so BranchIfEqual is both 15 and 25.
    // Whether a return label follows is read from the entry's kind word, not from the id.
    for (DWORD i = 0; i < 7; ++i) {
        put(14 + i, branches[i]);
        put(24 + i, branches[i]);
    }
    put(21, ScriptStd_Reserved);
    put(31, ScriptStd_Reserved);
    // Switch likewise sits in both ranges, at 22 and 32, while the plain call has slot 23 only.
    put(22, ScriptStd_Switch);
    put(32, ScriptStd_Switch);
    put(23, ScriptStd_Call);
    const ScriptCommandHandler math[] = {
        ScriptStd_Math_Set,         ScriptStd_Math_Add,         ScriptStd_Math_Sub,
        ScriptStd_Math_Mul,         ScriptStd_Math_Div,         ScriptStd_Math_And,
        ScriptStd_Math_Or,          ScriptStd_Math_Xor,         ScriptStd_Math_SetSelected,
        ScriptStd_Math_AddSelected, ScriptStd_Math_SubSelected, ScriptStd_Math_MulSelected,
        ScriptStd_Math_DivSelected, ScriptStd_Math_AndSelected, ScriptStd_Math_OrSelected,
        ScriptStd_Math_XorSelected, ScriptStd_Math_BitSet,      ScriptStd_Math_BitClear,
        ScriptStd_Math_BitTestAll,  ScriptStd_Math_BitTestAny,  ScriptStd_Math_Random};
    // The position in the array fixes the command number: Set is 33, BitSet with index 16 is 49
    // and Random with index 20 is 53. Inserting an entry would renumber those after it and break
    // existing scripts.
    for (DWORD i = 0; i < 21; ++i) put(33 + i, math[i]);
    put(54, ScriptStd_SkipNumberAndText);
    put(102, ScriptStd_Wait);
    put(103, ScriptStd_EndFrame);
    put(365, ScriptStd_JumpIfConditions);
    put(366, ScriptStd_CallIfConditions);
}
