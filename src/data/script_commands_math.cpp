/*
 * Implements the script's arithmetic, bit array and random number commands on 32-bit variable
 * cells. The public handlers are thin: each picks an operation or a flag and passes it to Plain,
 * Selected, BitChange or BitTest, while the random command does its own work. These poll the
 * input, set up the arguments, do the operation and then move the script to its next command. The
 * variable "rv" links the commands: the selected forms read it, and the bit tests and the random
 * command write it.
 */
#include <climits>

#include "core/report.h"
#include "core/task_services.h"
#include "data/scenario_system.h"
#include "data/script_commands.h"
#include "data/script_input.h"
#include "platform/kernel/crt.h"

namespace {

enum class Op { Set, Add, Sub, Mul, Div, And, Or, Xor };

// dst op value, modulo 2^32. A division by zero leaves the destination as it is, and INT_MIN / -1
// gives INT_MIN (what the wrapped quotient is); both are logged as warnings, never a fault.
void Apply(Op op, DWORD* dst, DWORD value) {
    // The other arithmetic works on unsigned values, so overflow wraps without undefined
    // behaviour: 0xFFFFFFFF + 1 gives 0. Only the division needs signed operands.
    switch (op) {
        case Op::Set:
            *dst = value;
            break;
        case Op::Add:
            *dst += value;
            break;
        case Op::Sub:
            *dst -= value;
            break;
        case Op::Mul:
            *dst *= value;
            break;
        case Op::Div: {
            // Signed division cuts towards zero: a cell holding -7 divided by 2 becomes -3, where
            // an unsigned division would give a huge positive number.
            const LONG a = static_cast<LONG>(*dst);
            const LONG b = static_cast<LONG>(value);
            if (b == 0) {
                Report(SOURCE_POS, REPORT_WARNING,
                       "division by zero : %d / 0, the variable keeps its value", a);
            } else if (a == INT_MIN && b == -1) {
                // The cell already holds INT_MIN, the wrapped quotient, so nothing is stored;
                // doing the division itself would be undefined in C++.
                Report(SOURCE_POS, REPORT_WARNING, "division overflow : %d / -1 gives %d", a, a);
            } else {
                *dst = static_cast<DWORD>(a / b);
            }
            break;
        }
        case Op::And:
            *dst &= value;
            break;
        case Op::Or:
            *dst |= value;
            break;
        case Op::Xor:
            *dst ^= value;
            break;
    }
}

// Comes last in a command: NextCommand moves the script on, so the arguments must have been used
// by then. *continueNow is set only if that worked.
HRESULT Finish(CTWork_Scenario* work, BYTE* continueNow) {
    HRESULT hr = work->NextCommand(nullptr, 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *continueNow = 1;
    return S_OK;
}

// The value is copied before the destination changes, so naming the same variable twice works: x +
// x doubles it.
HRESULT Plain(CTWork_Scenario* work, BYTE* continueNow, Op op) {
    PollScriptInput();
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = args.Setup(2);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    DWORD* dst = args.GetVariablePtr(0);
    const DWORD value = args.GetValue(1);
    if (dst == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    Apply(op, dst, value);
    return Finish(work, continueNow);
}

// Argument 0 is the destination and arguments 1 to n - 1 are the candidates; "rv" gives the number
// of the one to use.
HRESULT Selected(CTWork_Scenario* work, BYTE* continueNow, Op op) {
    PollScriptInput();
    CParamCtrl3 args(work->GetParamAccess());
    const DWORD n = work->GetParamAccess()->GetEntryWord(1);
    HRESULT hr = args.Setup(n);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    const DWORD* rv = GetScenarioVariable("rv");
    if (rv == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    // Copied out first, because the destination may be "rv" itself.
    const DWORD k = *rv;
    DWORD* dst = args.GetVariablePtr(0);
    if (dst == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    // One unsigned comparison covers both ends. With n = 3, rv = 2 gives 1 < 2 and uses argument
    // 2; rv = 3 gives 2 < 2 and does nothing; rv = 0 wraps to 0xFFFFFFFF and also does nothing.
    // Out of range is no error: the script goes on with the variable unchanged.
    if (k - 1 < n - 1) Apply(op, dst, args.GetValue(k));
    return Finish(work, continueNow);
}

// Limits how many bit numbers one command may list, not the size of the array.
constexpr DWORD kMaxBits = 32;
constexpr DWORD kMaxWords = 1000;

// Words of the array that lie inside its variable table: the array never reaches past it.
HRESULT BitArray(CTWork_Scenario* work, const CParamCtrl3& args, DWORD arrayAt, DWORD** array,
                 DWORD* words) {
    *words = args.GetValue(0);
    *array = args.GetVariablePtr(arrayAt);
    if (*words == 0 || *words > kMaxWords || *array == nullptr)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    // Counts the cells from the array's start to the end of its table. An array declared as 20
    // words with 12 cells left is cut to 12, and bit numbers from 12 * 32 = 384 on are then
    // refused by the callers.
    const DWORD available = work->CellsFrom(*array);
    if (*words > available) {
        Report(SOURCE_POS, REPORT_WARNING, "bit array of %u words cut to the %u cells of its table",
               *words, available);
        *words = available;
    }
    return S_OK;
}

// Here the entry's word 1 counts only the bit numbers, so the two fixed arguments are added for
// Setup; in Selected the same word counts all arguments.
HRESULT BitChange(CTWork_Scenario* work, BYTE* continueNow, bool set) {
    PollScriptInput();
    const DWORD m = work->GetParamAccess()->GetEntryWord(1);
    if (m > kMaxBits) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = args.Setup(m + 2);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    DWORD* array = nullptr;
    DWORD words = 0;
    if (FAILED(hr = BitArray(work, args, 1, &array, &words))) return hr;
    for (DWORD i = 0; i < m; ++i) {
        const DWORD b = args.GetValue(2 + i);
        // Bit 70 lies in word 70 / 32 = 2 at position 70 % 32 = 6, so it needs at least 3 words.
        // Bits are changed one by one: a refused number ends the command with the earlier ones
        // already changed.
        if (b / 32 >= words) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        if (set)
            array[b / 32] |= 1u << (b % 32);
        else
            array[b / 32] &= ~(1u << (b % 32));
    }
    hr = work->NextCommand(nullptr, 0);
    if (FAILED(hr)) {
        // Unlike Finish, a failure to move on is handed to TaskExitErrorHResult here, not to
        // ReportHResult.
        TaskExitErrorHResult(SOURCE_POS, hr);
        return hr;
    }
    *continueNow = 1;
    return S_OK;
}

// Works like BitChange with a third fixed argument, the value that "rv" receives when the test
// succeeds.
HRESULT BitTest(CTWork_Scenario* work, BYTE* continueNow, bool all) {
    PollScriptInput();
    const DWORD m = work->GetParamAccess()->GetEntryWord(1);
    if (m > kMaxBits) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = args.Setup(m + 3);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    const DWORD result = args.GetValue(1);
    DWORD* array = nullptr;
    DWORD words = 0;
    if (FAILED(hr = BitArray(work, args, 2, &array, &words))) return hr;
    // Starts as the answer for an empty list: with m = 0 the "all" test succeeds and the "any"
    // test fails. The loop does not stop early, so each bit number is range checked even when the
    // verdict is settled.
    bool verdict = all;
    for (DWORD i = 0; i < m; ++i) {
        const DWORD b = args.GetValue(3 + i);
        if (b / 32 >= words) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        const bool on = (array[b / 32] >> (b % 32)) & 1u;
        if (all && !on) verdict = false;
        if (!all && on) verdict = true;
    }
    DWORD* rv = GetScenarioVariable("rv");
    if (rv == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    // A failed test leaves "rv" as it was, so a script can tell the outcomes apart only if "rv"
    // held something else before.
    if (verdict) *rv = result;
    hr = work->NextCommand(nullptr, 0);
    if (FAILED(hr)) {
        TaskExitErrorHResult(SOURCE_POS, hr);
        return hr;
    }
    *continueNow = 1;
    return S_OK;
}

}  // namespace

// The eight plain handlers differ only in the operation; none of them needs the task.
HRESULT ScriptStd_Math_Set(CTaskInfo*, CTWork_Scenario* w, BYTE* c) {
    return Plain(w, c, Op::Set);
}
HRESULT ScriptStd_Math_Add(CTaskInfo*, CTWork_Scenario* w, BYTE* c) {
    return Plain(w, c, Op::Add);
}
HRESULT ScriptStd_Math_Sub(CTaskInfo*, CTWork_Scenario* w, BYTE* c) {
    return Plain(w, c, Op::Sub);
}
HRESULT ScriptStd_Math_Mul(CTaskInfo*, CTWork_Scenario* w, BYTE* c) {
    return Plain(w, c, Op::Mul);
}
HRESULT ScriptStd_Math_Div(CTaskInfo*, CTWork_Scenario* w, BYTE* c) {
    return Plain(w, c, Op::Div);
}
HRESULT ScriptStd_Math_And(CTaskInfo*, CTWork_Scenario* w, BYTE* c) {
    return Plain(w, c, Op::And);
}
HRESULT ScriptStd_Math_Or(CTaskInfo*, CTWork_Scenario* w, BYTE* c) {
    return Plain(w, c, Op::Or);
}
HRESULT ScriptStd_Math_Xor(CTaskInfo*, CTWork_Scenario* w, BYTE* c) {
    return Plain(w, c, Op::Xor);
}
// The same eight operations in the form that lets "rv" choose the value.
HRESULT ScriptStd_Math_SetSelected(CTaskInfo*, CTWork_Scenario* w, BYTE* c) {
    return Selected(w, c, Op::Set);
}
HRESULT ScriptStd_Math_AddSelected(CTaskInfo*, CTWork_Scenario* w, BYTE* c) {
    return Selected(w, c, Op::Add);
}
HRESULT ScriptStd_Math_SubSelected(CTaskInfo*, CTWork_Scenario* w, BYTE* c) {
    return Selected(w, c, Op::Sub);
}
HRESULT ScriptStd_Math_MulSelected(CTaskInfo*, CTWork_Scenario* w, BYTE* c) {
    return Selected(w, c, Op::Mul);
}
HRESULT ScriptStd_Math_DivSelected(CTaskInfo*, CTWork_Scenario* w, BYTE* c) {
    return Selected(w, c, Op::Div);
}
HRESULT ScriptStd_Math_AndSelected(CTaskInfo*, CTWork_Scenario* w, BYTE* c) {
    return Selected(w, c, Op::And);
}
HRESULT ScriptStd_Math_OrSelected(CTaskInfo*, CTWork_Scenario* w, BYTE* c) {
    return Selected(w, c, Op::Or);
}
HRESULT ScriptStd_Math_XorSelected(CTaskInfo*, CTWork_Scenario* w, BYTE* c) {
    return Selected(w, c, Op::Xor);
}
// The flag chooses between setting and clearing the listed bits.
HRESULT ScriptStd_Math_BitSet(CTaskInfo*, CTWork_Scenario* w, BYTE* c) {
    return BitChange(w, c, true);
}
HRESULT ScriptStd_Math_BitClear(CTaskInfo*, CTWork_Scenario* w, BYTE* c) {
    return BitChange(w, c, false);
}
// The flag chooses whether all listed bits must be on or a single one is enough.
HRESULT ScriptStd_Math_BitTestAll(CTaskInfo*, CTWork_Scenario* w, BYTE* c) {
    return BitTest(w, c, true);
}
HRESULT ScriptStd_Math_BitTestAny(CTaskInfo*, CTWork_Scenario* w, BYTE* c) {
    return BitTest(w, c, false);
}

// Stores a number from 0 up to but not including |n| in "rv".
HRESULT ScriptStd_Math_Random(CTaskInfo*, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = args.Setup(1);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // With n = 6 and a drawn 41 the result is 41 % 6 = 5, and n = -6 gives 5 as well. A bound of 0
    // gives 0 without drawing a number.
    const LONG n = static_cast<LONG>(args.GetValue(0));
    // The remainder of a signed division, so 0 <= r < |n| (INT_MIN included).
    const LONG r = n == 0 ? 0 : static_cast<LONG>(static_cast<long long>(crt_rand()) % n);
    DWORD* rv = GetScenarioVariable("rv");
    if (rv == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    *rv = static_cast<DWORD>(r);
    return Finish(work, continueNow);
}
