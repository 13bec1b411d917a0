// The interpreter running assembled scripts headless on the virtual clock: one frame runs every
// command up to the first that waits; jumps, calls with and without arguments, returns across
// files, branches, switches, compound conditions, timed waits, and the refusal of empty slots.
#include <climits>

#include "data/bit_switch.h"
#include "data/script_input.h"
#include "platform/kernel/crt.h"
#include "scenario_fixture.h"

namespace {

// A handler of a free slot: counts its runs and waits one frame for each.
int g_marks = 0;
// Leaves the continue flag alone and stays on its command, so the frame ends here. The step it
// sets runs in the next frame, moves on and lets the following commands run in that same frame.
HRESULT MarkAndWait(CTaskInfo*, CTWork_Scenario* work, BYTE*) {
    ++g_marks;
    work->SetCommandStep(
        [](CTaskInfo*, CTWork_Scenario* w, BYTE* continueNow) {
            // Without this advance the same step would run again in the next frame.
            HRESULT hr = w->NextCommand(nullptr, 0);
            *continueNow = 1;
            return hr;
        },
        nullptr);
    return S_OK;
}

// A text command of the test: marks text number (argument 0) as read in the running script.
HRESULT MarkRead(CTaskInfo*, CTWork_Scenario* work, BYTE* continueNow) {
    // The arguments must be set up before GetValue can read them. A failure returns before the
    // advance, so the script does not go on past a bad command.
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = args.Setup(1);
    if (FAILED(hr)) return hr;
    // The flag is filed under the name of the script that is running, so a subroutine in another
    // file marks its own file's texts, not the caller's.
    hr = GetReadTextFlags()->SetBit(GetScenarioName(work), args.GetValue(0));
    if (FAILED(hr)) return hr;
    hr = work->NextCommand(nullptr, 0);
    *continueNow = 1;
    return hr;
}

}  // namespace

// Each frame stops at an op 200 and the next one resumes after it: 1 + 2 = 3, then 3 + 10 = 13,
// then 13 * 3 = 39.
TEST_F(ScenarioTest, OneFrameRunsEveryCommandUpToTheFirstThatWaits) {
    table[200] = MarkAndWait;
    Assemble(std::string("file main\nset $a 1\nadd $a 2\nop 200\nadd $a 10\nop 200\nmul $a 3\n") +
             kHalt);
    Start("main");
    // The counter is shared by the whole file, so it starts again here.
    g_marks = 0;
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Var("a"), 3);
    EXPECT_EQ(g_marks, 1);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Var("a"), 13);
    EXPECT_EQ(g_marks, 2);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Var("a"), 39);
    // The restore point follows the cursor.
    EXPECT_STREQ(GetLocalSceneParam()->GetScenarioName(), "main");
    // (the waiting command's arguments were read: the cursor stands on the last of its two)
    EXPECT_EQ(GetLocalSceneParam()->GetScenarioPos() + 16, Work()->GetParamAccess()->GetPosition());
}

// The cases run in one script and one frame: each sets $a, applies its command and hands the
// result to op 201, which stores it for the comparison at the end. Results wrap at 32 bits, so
// 0x10000 * 0x10000 gives 0.
TEST_F(ScenarioTest, ArithmeticCommandsWrapAndDivideTowardZero) {
    struct Case {
        const char* op;
        LONG a, value, expected;
    } cases[] = {
        {"set", 5, -9, -9},
        {"add", INT_MAX, 1, INT_MIN},
        {"sub", INT_MIN, 1, INT_MAX},
        {"mul", 0x10000, 0x10000, 0},
        {"mul", -3, 7, -21},
        {"div", -7, 2, -3},
        {"div", 7, -2, -3},
        {"and", 0x0FF0, 0x3C3C, 0x0C30},
        {"or", 0x0F00, 0x00F0, 0x0FF0},
        {"xor", 0x0FF0, 0x3C3C, 0x33CC},
        // Sound where the arithmetic has no answer: a zero divisor keeps the variable, and the
        // one quotient that does not fit wraps to itself.
        {"div", 42, 0, 42},
        {"div", INT_MIN, -1, INT_MIN},
    };
    std::string source = "file main\n";
    for (const Case& c : cases)
        source += "set $a " + std::to_string(c.a) + "\n" + c.op + " $a " + std::to_string(c.value) +
                  "\nop 201 $a\n";
    std::vector<LONG> seen;
    // The handler captures nothing, so it passes its results out through the script's own
    // variables.
    table[201] = [](CTaskInfo*, CTWork_Scenario* w, BYTE* continueNow) {
        CParamCtrl3 args(w->GetParamAccess());
        HRESULT hr = args.Setup(1);
        // If the setup fails, b is not raised, and the count check after the run shows the missing
        // result.
        if (SUCCEEDED(hr)) {
            DWORD* out = GetScenarioVariable("b");
            DWORD* slot = GetScenarioVariable("c");
            // b counts the results, the cells from 0x8020 on keep them.
            GetLocalVariables()->GetValues()[0x20 + *out] = args.GetValue(0);
            ++*out;
            (void)slot;
        }
        hr = w->NextCommand(nullptr, 0);
        *continueNow = 1;
        return hr;
    };
    Assemble(source + kHalt);
    Start("main");
    ASSERT_TRUE(Frame());
    // Checked before the cells are read, so that a lost result cannot shift the later ones against
    // their cases.
    ASSERT_EQ(Var("b"), static_cast<LONG>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(static_cast<LONG>(GetLocalVariables()->GetValues()[0x20 + i]), cases[i].expected)
            << cases[i].op << " " << cases[i].a << " " << cases[i].value;
    EXPECT_TRUE(log.Contains("division by zero"));
    EXPECT_TRUE(log.Contains("division overflow"));
}

// $rv picks the operand and counts from 1: with 2, setsel takes 8 out of 7 8 9. A choice of 0 or
// one past the list leaves the variable as it was. The commands on $g2 each have one operand and
// still run with $rv at 1.
TEST_F(ScenarioTest, SelectedOperandsAndTheirRange) {
    Assemble(std::string("file main\n"
                         "set $rv 2\nset $a 100\nsetsel $a 7 8 9\n"   // a = 8
                         "set $rv 3\nset $b 1\naddsel $b 10 20 30\n"  // b = 31
                         "set $rv 0\nset $c 5\nsetsel $c 1 2 3\n"     // out of range: 5
                         "set $rv 4\nsetsel $c 1 2 3\n"               // out of range: 5
                         "set $rv 1\nset $g 12\ndivsel $g 0 4\n"      // zero divisor: 12
                         "set $g2 6\nsubsel $g2 2\nmulsel $g2 5\nandsel $g2 0xC\norsel $g2 1\n"
                         "xorsel $g2 0x10\n") +
             kHalt);
    Start("main");
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Var("a"), 8);
    EXPECT_EQ(Var("b"), 31);
    EXPECT_EQ(Var("c"), 5);
    EXPECT_EQ(Var("g"), 12);
    EXPECT_EQ(Var("g2"), 21);  // ((((6 - 2) * 5) & 0xC) | 1) ^ 0x10
}

// The number before the array is its size in 32-bit words, and bits count on across words: bit 63
// is the top bit of the second word. Word 0 first becomes 0x80000001, and clearing bit 31 leaves
// 1.
TEST_F(ScenarioTest, BitCommandsStayInsideTheirArray) {
    Assemble(std::string("file main\n"
                         "bitset 2 $arr 0 31 63\n"
                         "bitclr 2 $arr 31\n"
                         "set $rv 0\nbittestall 2 7 $arr 0 63\n"  // all set: rv = 7
                         "set $a $rv\n"
                         "set $rv 0\nbittestall 2 7 $arr 0 5\n"  // bit 5 clear: rv stays 0
                         "set $b $rv\n"
                         "set $rv 0\nbittestany 2 9 $arr 5 63\n"  // bit 63 set: rv = 9
                         "set $c $rv\n") +
             kHalt);
    Start("main");
    ASSERT_TRUE(Frame());
    // $arr begins at local cell 0x10.
    const DWORD* cells = GetLocalVariables()->GetValues() + 0x10;
    EXPECT_EQ(cells[0], 0x00000001u);
    EXPECT_EQ(cells[1], 0x80000000u);
    EXPECT_EQ(Var("a"), 7);
    EXPECT_EQ(Var("b"), 0);
    EXPECT_EQ(Var("c"), 9);
}

// Two words hold bits 0 to 63, so 64 is the first one outside. The bits are handled one after
// another and not undone: bit 3 is already stored as 0x8 when the program ends.
TEST_F(ScenarioTest, ABitPastTheArrayEndsTheProgramAfterTheEarlierBits) {
    Assemble(std::string("file main\nbitset 2 $arr 3 64\n") + kHalt);
    Start("main");
    EXPECT_FALSE(Frame());
    EXPECT_EQ(GetLocalVariables()->GetValues()[0x10], 0x8u);
}

TEST_F(ScenarioTest, ABitArrayNeverReachesPastItsVariableTable) {
    // "last" is the local set's last cell: a thousand-word array there holds one word.
    Assemble(std::string("file main\nbitset 1000 $last 31\nbitset 1000 $last 32\n") + kHalt);
    // The size is cut to one word, so bit 31 is set by the first command, and bit 32 in the second
    // ends the program instead of touching memory behind the table.
    Start("main");
    EXPECT_FALSE(Frame());
    EXPECT_EQ(GetLocalVariables()->GetValues()[299], 0x80000000u);
    EXPECT_TRUE(log.Contains("cut to the 1 cells"));
}

// The script's numbers must match the C runtime generator that the test computes beside it, draw
// for draw.
TEST_F(ScenarioTest, RandomNumbersFollowTheSeededSequence) {
    Assemble(
        std::string("file main\nrand 100\nset $a $rv\nrand -10\nset $b $rv\nrand 1\nset $c $rv\n"
                    "rand 0\nset $g $rv\n") +
        kHalt);
    Start("main");
    // Seeded after the start and right before the frame, so the script's first rand takes the
    // first number of the sequence.
    crt_srand(1234);
    unsigned s = 1234;
    auto next = [&s] {
        // The state wraps at 32 bits and the result is its bits 16 to 30. From seed 1234 the first
        // number is 4068, so rand 100 gives 68.
        s = s * 214013u + 2531011u;
        return static_cast<LONG>((s >> 16) & 0x7FFF);
    };
    // The draws must stay in the order of the script. In C++ a remainder takes the sign of the
    // dividend, so % -10 still gives 0 to 9.
    const LONG r1 = next() % 100, r2 = next() % -10, r3 = next() % 1;
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Var("a"), r1);
    EXPECT_EQ(Var("b"), r2);
    EXPECT_GE(Var("b"), 0);
    EXPECT_EQ(Var("c"), r3);
    // A range of 0 cannot be used as a divisor; the command gives 0 and the script goes on.
    EXPECT_EQ(Var("g"), 0);
}

// Variables are stored unsigned, so -1 and 0x80000000 would count as large if compared that way. A
// branch wrongly passed over sets $g to 99, 98 or 97, and one wrongly taken sets it to 1; $g stays
// 0 only if the branches decide correctly.
TEST_F(ScenarioTest, BranchesCompareSigned) {
    Assemble(std::string("file main\n"
                         "set $a -1\nblt $a 0 jump l1\nset $g 99\n"
                         "l1:\nset $b 0x80000000\nbgt $b 1 jump bad\n"
                         "beq $a -1 jump l2\nset $g 98\n"
                         "l2:\nbne $a -1 jump bad\nble 3 3 jump l3\nset $g 97\n"
                         "l3:\nbge 2 3 jump bad\nset $rv 5\nbrv 5 jump done\n"
                         "bad:\nset $g 1\n"
                         "done:\nset $c 1\n") +
             kHalt);
    Start("main");
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Var("g"), 0);
    EXPECT_EQ(Var("c"), 1);
}

// The value 2 has two cases, and the first in the list wins, so two_again is not reached. No case
// fits 9, so its default is called and returns behind the switch. The halt stands before sub so
// that the main script does not run into it.
TEST_F(ScenarioTest, SwitchTakesTheFirstEqualCaseElseTheDefault) {
    Assemble(std::string("file main\n"
                         "set $a 2\nswitch $a jump dflt 1=one 2=two 2=two_again\n"
                         "one:\nset $g 1\njump next\n"
                         "two:\nset $g 2\njump next\n"
                         "two_again:\nset $g 3\njump next\n"
                         "dflt:\nset $g 4\n"
                         "next:\nswitch 9 call sub 1=one\nset $c 1\n") +
             kHalt + "sub:\nadd $b 10\nret\n");
    Start("main");
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Var("g"), 2);
    EXPECT_EQ(Var("b"), 10);  // the default of the calling switch ran and returned
    EXPECT_EQ(Var("c"), 1);
    EXPECT_EQ(GetLocalSceneParam()->GetCallStackDepth(), 0u);
}

// The first condition tells the precedence apart: true or (false and false) jumps, while reading
// from left to right would give (true or false) and false and fall through to set $g.
TEST_F(ScenarioTest, CompoundConditionsGiveAndPrecedence) {
    // c0 or c1 and c2: with c0 true taken; with c0 false, c1 true, c2 false not taken.
    Assemble(std::string("file main\n"
                         "set $a 1\n"
                         "jumpif t1 $a == 1 or $a == 5 and $a == 6\nset $g 1\n"
                         "t1:\njumpif bad $a == 2 or $a == 1 and $a != 1\n"
                         "jumpif t2 always\nset $g 2\n"
                         "t2:\njumpif t3 $a < 2 and $a >= 1\nset $g 3\n"
                         "t3:\ncallif sub $a == 1\nset $c 1\njump done\n"
                         "bad:\nset $g 4\n"
                         "done:\n") +
             kHalt + "sub:\nadd $b 1\nret\n");
    Start("main");
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Var("g"), 0);
    EXPECT_EQ(Var("b"), 1);
    EXPECT_EQ(Var("c"), 1);
}

// The arguments of callargs are reached as @2 and @3. @3 stands for the variable $a itself, not a
// copy, so the callee adds it to $b first and then overwrites it in the caller.
TEST_F(ScenarioTest, NestedCallsWithAndWithoutArgumentsReturnAcrossFiles) {
    Assemble(std::string("file main\n"
                         "set $a 1\n"
                         "call first@lib\n"  // plain call into another file
                         "add $a 100\n"
                         "callargs sum@lib 20 $a\n"  // call with arguments
                         "set $c 1\n") +
             kHalt +
             "file lib\n"
             "first:\nadd $a 10\ncall second\nadd $a 1000\nret\n"
             "second:\nmul $a 2\nret\n"
             "entry sum\nset $b @2\nadd $b @3\nset @3 7\nret\n");
    // The halt closes the main file, so lib runs only through the calls.
    Start("main");
    ASSERT_TRUE(Frame());
    // (1 + 10) * 2 + 1000 + 100 = 1122; b = 20 + 1122; the callee wrote 7 through @3 into a.
    EXPECT_EQ(Var("b"), 1142);
    EXPECT_EQ(Var("a"), 7);
    EXPECT_EQ(Var("c"), 1);
    EXPECT_STREQ(Work()->GetScriptName(), "main");
    // Both stacks must be empty again: the returns took off the call places and also the arguments
    // pushed by callargs.
    EXPECT_EQ(GetLocalSceneParam()->GetCallStackDepth(), 0u);
    EXPECT_EQ(Work()->GetParamAccess()->GetStackCount(), 0u);
}

// The jump lands behind the nop, so the first round adds 1 to 5. Advancing past the last entry
// goes back to the first entry of the same file, not to the file that jumped here, and reports it
// through the flag.
TEST_F(ScenarioTest, JumpsIntoAnotherFileAndWrapsAtTheEnd) {
    Assemble(
        "file main\nset $a 5\njump there@other\n"
        "file other\nnop\nthere:\nadd $a 1\nop 202\n");
    table[202] = [](CTaskInfo*, CTWork_Scenario* w, BYTE* continueNow) {
        bool wrapped = false;
        // Since the script has no halt, letting it continue at once would loop inside a single
        // frame without end.
        HRESULT hr = w->NextCommand(&wrapped, 0);
        if (wrapped) *GetScenarioVariable("b") += 1;
        *continueNow = 0;  // one round per frame
        return hr;
    };
    Start("main");
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Var("a"), 6);
    EXPECT_EQ(Var("b"), 1);
    EXPECT_STREQ(GetLocalSceneParam()->GetScenarioName(), "other");
    ASSERT_TRUE(Frame());  // from the first entry of "other": nop, add, wrap
    EXPECT_EQ(Var("a"), 7);
    EXPECT_EQ(Var("b"), 2);
}

// The second argument of wait decides whether input can cut it short. Afterwards $rv tells the two
// endings apart: 0 when the time ran out, 1 when it was cut.
TEST_F(ScenarioTest, TimedWaitsRunOnTheFrameClock) {
    Assemble(
        std::string("file main\nwait 50\nset $a $rv\nset $g 1\nwait 1000 1\nset $b $rv\nset $g 2\n"
                    "endframe\nset $g 3\n") +
        kHalt);
    Start("main");
    // The wait starts in the first frame; 50 ms at 16 ms a frame end it four frames later.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(Frame());
        EXPECT_EQ(Var("g"), 0) << i;
    }
    // The loop covered the starting frame and 16, 32 and 48 ms; this frame reaches 64 ms, past the
    // 50. The second wait begins in this same frame.
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Var("g"), 1);
    EXPECT_EQ(Var("a"), 0);
    // A click cuts the interruptible wait: rv = 1.
    ScriptInputSource input;
    // Static, so that the lambda below can read it without a capture.
    static DWORD pushed = 0;
    input.pushed = [] { return pushed; };
    SetScriptInputSource(input);
    // Without a click the long wait holds, which shows that the next frame ends it because of the
    // click.
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Var("g"), 1);
    pushed = 0x1;
    ASSERT_TRUE(Frame());
    // The click lasts one frame only, so it cannot act on anything later.
    pushed = 0;
    EXPECT_EQ(Var("b"), 1);
    EXPECT_EQ(Var("g"), 2);  // the frame break stops before "set $g 3"
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Var("g"), 3);
    // The input source and the skip flag are global and would carry over into later tests.
    SetScriptInputSource(ScriptInputSource{});
    SetSkipFlag(0);
}

// $rv starts at 9 so that the 0 at the end must have been written by the wait. The loop covers the
// starting frame and 16 and 32 ms; the fourth frame reaches 48 ms, past the 40.
TEST_F(ScenarioTest, AWaitThatCannotBeCutIgnoresClicksAndSkipMode) {
    Assemble(std::string("file main\nset $rv 9\nwait 40 0\nset $a 1\n") + kHalt);
    Start("main");
    SetTrayModeToggle(1, 1);
    // Skip mode is on before the wait starts, so the wait meets it from its first frame.
    SetSkipFlag(1);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Frame());
        EXPECT_EQ(Var("a"), 0) << i;
    }
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Var("a"), 1);
    EXPECT_EQ(Var("rv"), 0);
}

// 300 lies inside the table but has no handler, 410 lies past its end. In each round $a must stay
// at 1, which shows that the command before the bad one ran and the one after it did not.
TEST_F(ScenarioTest, AnEmptySlotOrANumberPastTheTableEndsTheProgram) {
    for (const char* op : {"op 300", "op 410", "op 1"}) {
        Assemble(std::string("file main\nset $a 1\n") + op + "\nset $a 2\n" + kHalt);
        // The exit error outlasts a round, so it is cleared first; otherwise the code checked
        // below could come from the round before.
        ClearTaskExitError();
        Start("main");
        EXPECT_FALSE(Frame()) << op;
        EXPECT_EQ(Var("a"), 1) << op;
        EXPECT_NE(GetTaskExitError().code, 0u) << op;
        // A program that has ended cannot simply be started again: the tasks and the scenario
        // system are released, then the controller is set up anew with an idle root step. The
        // variables are checked before this.
        controller.ReleaseAll();
        ReleaseScenarioSystem();
        ASSERT_TRUE(controller.Init(&ui, &graphics));
        controller.GetRoot()->SetStep(IdleStep, nullptr);
    }
    EXPECT_TRUE(log.Contains("ID=410"));
    EXPECT_TRUE(log.Contains("ID=300"));
}

TEST_F(ScenarioTest, UnreadArgumentsAreWalkedOverAndReservedCommandsContinueNextFrame) {
    // A test command that reads none of its three arguments; then a reserved command.
    table[203] = [](CTaskInfo*, CTWork_Scenario* w, BYTE* continueNow) {
        // The advance itself walks over the three unread arguments; otherwise they would be taken
        // for the next commands.
        HRESULT hr = w->NextCommand(nullptr, 0);
        *continueNow = 1;
        return hr;
    };
    Assemble(std::string("file main\nop 203 1 \"two\" $a\nset $a 4\nreserved\nset $b 1\n") + kHalt);
    Start("main");
    // This frame stops at the reserved command, which does nothing but end the frame, so $b is set
    // only in the next one.
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Var("a"), 4);
    EXPECT_EQ(Var("b"), 0);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Var("b"), 1);
}

// With no call to go back to, ret fails and the frame reports the end of the program.
TEST_F(ScenarioTest, ReturnWithoutCallEndsTheProgram) {
    Assemble("file main\nret\n");
    Start("main");
    EXPECT_FALSE(Frame());
}

TEST_F(ScenarioTest, ReadTextFlagsAreKeptPerScenarioFile) {
    table[210] = MarkRead;
    // The flags are global, so they are emptied before the test, and again after it.
    GetReadTextFlags()->Clear();
    Assemble(std::string("file main\nop 210 3\ncall sub@other\nop 210 2048\n") + kHalt +
             "file other\nsub:\nop 210 3\nop 210 4\nret\n");
    Start("main");
    ASSERT_TRUE(Frame());
    CBitSwitchDynamic* flags = GetReadTextFlags();
    EXPECT_TRUE(flags->GetBit("main", 3));
    // Text 4 was marked only while the script was in the other file, so main must not show it.
    EXPECT_FALSE(flags->GetBit("main", 4));
    EXPECT_TRUE(flags->GetBit("main", 2048));
    // 64 words hold bits 0 to 2047. Text 2048 is the first one outside, so the entry of main has
    // grown to 128 words while that of other stays at 64.
    EXPECT_EQ(flags->FindEntry("main")->wordCount, 128u);
    EXPECT_TRUE(flags->GetBit("other", 3));
    EXPECT_TRUE(flags->GetBit("other", 4));
    EXPECT_EQ(flags->FindEntry("other")->wordCount, 64u);
    flags->Clear();
}

// The three numbers are the first past the global set, the first past the local set and the
// highest possible one. The command fails before the next line runs, so $a is still 0.
TEST_F(ScenarioTest, VariableNumbersOutsideTheirSetReachNoCell) {
    // 20 global cells (0x0000-0x0013) and 300 local ones (0x8000-0x812B).
    for (const char* number : {"0x14", "0x812C", "0xFFFF"}) {
        Assemble(std::string("file main\nset $") + number + " 1\nset $a 2\n" + kHalt);
        ClearTaskExitError();
        Start("main");
        EXPECT_FALSE(Frame()) << number;
        EXPECT_EQ(Var("a"), 0) << number;
        controller.ReleaseAll();
        ReleaseScenarioSystem();
        ASSERT_TRUE(controller.Init(&ui, &graphics));
        controller.GetRoot()->SetStep(IdleStep, nullptr);
    }
    // The last number of each set must still work: 0x13 is global cell 19 and 0x812B is local cell
    // 299.
    Assemble(std::string("file main\nset $0x13 5\nset $0x812B 6\n") + kHalt);
    Start("main");
    ASSERT_TRUE(Frame());
    EXPECT_EQ(GetGlobalVariables()->GetValues()[19], 5u);
    EXPECT_EQ(GetLocalVariables()->GetValues()[299], 6u);
}
