// The game-command runners under a scenario task whose owner is an adventure work: test commands
// in free slots of the table hand their bodies to the runners, and the script around them shows
// when the next command starts.
#include <gtest/gtest.h>

#include <string>

#include "adventure/adventure_work.h"
#include "adventure/game_command_runner.h"
#include "core/part_boot.h"
#include "core/system_info.h"
#include "data/script_input.h"
#include "scenario_fixture.h"

namespace {

using AdvPart::CTWork_Adventure;

constexpr DWORD kRunWithStep = 390;
constexpr DWORD kRunWithoutStep = 391;
constexpr DWORD kKeep = 392;
constexpr DWORD kBoot = 393;
constexpr DWORD kOnAdventureNow = 394;
constexpr DWORD kOnAdventureLater = 395;

// What the bodies saw and what they are told to do.
struct BodyLog {
    int calls = 0;
    bool hadParams = false;
    DWORD count = 0;
    DWORD first = 0;
    DWORD entryValue = 0;
    int stepFrames = 0;  // frames the wait step has run
    int waitFor = 2;     // the wait step moves on at this call
    enum { KEEP, REPLACE, CLEAR } stepChoice = KEEP;
    HRESULT result = S_OK;
};
BodyLog g_body;

HRESULT CountingStep(CTaskInfo* task, CTWork_Scenario*, BYTE*) {
    if (++g_body.stepFrames < g_body.waitFor) return S_OK;
    return ScenarioNextCommand(task, nullptr, 0);
}

// Moves on at once: a replaced step.
HRESULT ImmediateStep(CTaskInfo* task, CTWork_Scenario*, BYTE* continueNow) {
    g_body.stepFrames = 100;
    *continueNow = 1;
    return ScenarioNextCommand(task, nullptr, 0);
}

HRESULT RecordingBody(CTaskInfo*, CParamCtrl3* params, DWORD entryValue,
                      ScriptCommandHandler* step) {
    ++g_body.calls;
    g_body.hadParams = params != nullptr;
    g_body.count = params != nullptr ? params->GetCount() : 0;
    g_body.first = params != nullptr ? params->GetValue(0) : 0;
    g_body.entryValue = entryValue;
    if (g_body.stepChoice == BodyLog::REPLACE) *step = &ImmediateStep;
    if (g_body.stepChoice == BodyLog::CLEAR) *step = nullptr;
    return g_body.result;
}

HRESULT RunWithStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return AdvPart::RunGameCommand(task, work, continueNow, &RecordingBody, &CountingStep);
}

HRESULT RunWithoutStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return AdvPart::RunGameCommand(task, work, continueNow, &RecordingBody, nullptr);
}

// The kept step reads the kept arguments and moves on.
HRESULT KeptStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    const SParamStack* kept = work->GetKeptParams();
    ++g_body.calls;
    g_body.count = kept != nullptr ? kept->Count() : 0;
    g_body.first = kept != nullptr ? work->GetParamAccess()->GetParamValue(0, kept) : 0;
    *continueNow = 1;
    return ScenarioNextCommand(task, nullptr, 0);
}

HRESULT Keep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return AdvPart::KeepParamsAndStep(task, work, continueNow, &KeptStep);
}

// A part that is never started; the body only takes it and suspends the adventure.
class IdleBoot final : public IBootInter {
public:
    HRESULT CreatePartTask(CTaskInfo** task) override {
        *task = nullptr;
        return E_NOTIMPL;
    }
};

HRESULT BootBody(CTaskInfo*, CParamCtrl3* params, DWORD entryValue, CTWork_Adventure* adv) {
    ++g_body.calls;
    g_body.first = params != nullptr ? params->GetValue(0) : 0;
    g_body.entryValue = entryValue;
    if (FAILED(g_body.result)) return g_body.result;
    adv->bootObject = new IdleBoot;
    adv->busy = 1;
    return S_OK;
}

HRESULT Boot(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return AdvPart::RunPartBootCommand(task, work, continueNow, &BootBody);
}

CTWork_Adventure* g_seenAdventure = nullptr;

HRESULT AdventureBody(CTWork_Adventure* adv, const CParamCtrl3& args) {
    ++g_body.calls;
    g_seenAdventure = adv;
    g_body.count = args.GetCount();
    g_body.first = args.GetValue(0);
    return g_body.result;
}

HRESULT OnAdventureNow(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return AdvPart::RunAdventureCommand(task, work, continueNow, &AdventureBody);
}

HRESULT OnAdventureLater(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return AdvPart::RunAdventureCommand(task, work, continueNow, &AdventureBody,
                                        AdvPart::NextCommandStart::NextFrame);
}

class GameCommandRunners : public ScenarioTest {
protected:
    void SetUp() override {
        ScenarioTest::SetUp();
        g_body = BodyLog{};
        table[kRunWithStep] = &RunWithStep;
        table[kRunWithoutStep] = &RunWithoutStep;
        table[kKeep] = &Keep;
        table[kBoot] = &Boot;
        table[kOnAdventureNow] = &OnAdventureNow;
        table[kOnAdventureLater] = &OnAdventureLater;
        g_seenAdventure = nullptr;
    }
    void TearDown() override {
        SetScriptInputSource(ScriptInputSource{});
        ScenarioTest::TearDown();
    }
    // "main": the body, then a = 1 and a halt; started with the adventure work as the owner.
    void Run(const std::string& body) {
        Assemble("file main\n" + body + "\nset $a 1\n" + kHalt);
        ASSERT_EQ(CreateScenarioTask(&task, nullptr, 100, GetGlobalVariables(), GetLocalVariables(),
                                     SCENARIO_LOCAL_BOUNDARY, table, SCRIPT_COMMAND_COUNT,
                                     ScriptStd_Next, nullptr, &adventure),
                  S_OK);
        ASSERT_EQ(ScenarioJumpToFilePosition(task, "main", 0), S_OK);
        ASSERT_EQ(ScenarioFetchAfterJump(task), S_OK);
        task->SetNew(false);
    }

    CTWork_Adventure adventure;
};

TEST_F(GameCommandRunners, AWaitStepHoldsTheScriptUntilItMovesOn) {
    Run("op 390 kind=0x12345 7 8 9");
    ASSERT_TRUE(Frame());
    EXPECT_EQ(g_body.calls, 1);
    EXPECT_TRUE(g_body.hadParams);
    EXPECT_EQ(g_body.count, 3u);
    EXPECT_EQ(g_body.first, 7u);
    EXPECT_EQ(g_body.entryValue, 0x12345u);
    EXPECT_EQ(Var("a"), 0);  // the step waits from the next frame on
    EXPECT_EQ(g_body.stepFrames, 0);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(g_body.stepFrames, 1);
    EXPECT_EQ(Var("a"), 0);
    ASSERT_TRUE(Frame());  // the step moves on; the next command starts a frame later
    EXPECT_EQ(g_body.stepFrames, 2);
    EXPECT_EQ(Var("a"), 0);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Var("a"), 1);
    EXPECT_EQ(g_body.calls, 1);
}

TEST_F(GameCommandRunners, TheBodyDecidesWhetherTheScriptWaits) {
    struct Case {
        const char* script;
        DWORD choice;
        bool hadParams;
        int waitFrames;  // frames before the one in which the next command runs
        int stepFrames;
    } cases[] = {
        {"op 391 5", BodyLog::KEEP, true, 0, 0},       // no wait step given: continues at once
        {"op 390 5", BodyLog::CLEAR, true, 0, 0},      // the body clears the wait step
        {"op 391", BodyLog::KEEP, false, 0, 0},        // no arguments: no reader
        {"op 390 5", BodyLog::REPLACE, true, 1, 100},  // the body's own step, from the next frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.script) + " choice " + std::to_string(c.choice));
        g_body = BodyLog{};
        g_body.stepChoice = static_cast<decltype(g_body.stepChoice)>(c.choice);
        Run(c.script);
        for (int i = 0; i < c.waitFrames; ++i) {
            ASSERT_TRUE(Frame());
            EXPECT_EQ(Var("a"), 0);
        }
        ASSERT_TRUE(Frame());
        EXPECT_EQ(g_body.calls, 1);
        EXPECT_EQ(g_body.hadParams, c.hadParams);
        EXPECT_EQ(g_body.stepFrames, c.stepFrames);
        EXPECT_EQ(Var("a"), 1);
        EndTask(task);
        task = nullptr;
        Frame();
        ReleaseScenarioSystem();
        log.lines.clear();
    }
}

TEST_F(GameCommandRunners, AFailingBodyOrArgumentEndsTheProgram) {
    g_body.result = E_FAIL;
    Run("op 390 1");
    EXPECT_FALSE(Frame());
    EXPECT_EQ(GetTaskExitError().code, static_cast<DWORD>(E_FAIL));
    EXPECT_EQ(Var("a"), 0);
}

TEST_F(GameCommandRunners, AnArgumentThatCannotBeReadEndsTheProgramBeforeTheBody) {
    // Argument reference @5 with no call in progress: the arguments cannot be fetched.
    Run("op 391 @5");
    EXPECT_FALSE(Frame());
    EXPECT_EQ(g_body.calls, 0);
    EXPECT_EQ(Var("a"), 0);
}

TEST_F(GameCommandRunners, AnAdventureBodyGetsTheWorkAndItsArgumentsAndMovesOn) {
    struct Case {
        const char* script;
        DWORD count, first;
        int waitFrames;  // frames before the one in which the next command runs
    } cases[] = {
        {"op 394 6 7", 2, 6, 0},
        {"op 394", 0, 0, 0},  // no arguments: every value reads 0
        {"op 395 9", 1, 9, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        g_body = BodyLog{};
        g_seenAdventure = nullptr;
        Run(c.script);
        for (int i = 0; i < c.waitFrames; ++i) {
            ASSERT_TRUE(Frame());
            EXPECT_EQ(Var("a"), 0);
        }
        ASSERT_TRUE(Frame());
        EXPECT_EQ(Var("a"), 1);
        EXPECT_EQ(g_body.calls, 1);
        EXPECT_EQ(g_seenAdventure, &adventure);
        EXPECT_EQ(g_body.count, c.count);
        EXPECT_EQ(g_body.first, c.first);
        EndTask(task);
        task = nullptr;
        Frame();
        ReleaseScenarioSystem();
        log.lines.clear();
    }
}

TEST_F(GameCommandRunners, AFailingAdventureBodyEndsTheProgram) {
    g_body.result = E_INVALIDARG;
    Run("op 395 1");
    EXPECT_FALSE(Frame());
    EXPECT_EQ(GetTaskExitError().code, static_cast<DWORD>(E_INVALIDARG));
    EXPECT_EQ(Var("a"), 0);
}

TEST_F(GameCommandRunners, KeptArgumentsReachTheStepInTheSameFrame) {
    Run("op 392 41 42");
    ASSERT_TRUE(Frame());
    EXPECT_EQ(g_body.calls, 1);
    EXPECT_EQ(g_body.count, 2u);
    EXPECT_EQ(g_body.first, 41u);
    EXPECT_EQ(Var("a"), 1);
}

TEST_F(GameCommandRunners, APartBootWaitsWhileTheAdventureIsBusy) {
    Run("op 393 kind=3 77");
    ASSERT_TRUE(Frame());
    EXPECT_EQ(g_body.calls, 1);
    EXPECT_EQ(g_body.first, 77u);
    EXPECT_EQ(g_body.entryValue, 3u);
    ASSERT_NE(adventure.bootObject, nullptr);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Frame());
    EXPECT_EQ(Var("a"), 0);
    adventure.busy = 0;  // the other part has ended
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Var("a"), 0);  // the next command starts on the following frame
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Var("a"), 1);
}

TEST_F(GameCommandRunners, AFailingBootBodyEndsTheProgram) {
    g_body.result = E_OUTOFMEMORY;
    Run("op 393 1");
    EXPECT_FALSE(Frame());
    EXPECT_EQ(adventure.bootObject, nullptr);
    EXPECT_EQ(Var("a"), 0);
}

TEST_F(GameCommandRunners, TheTwinWaitBehavesTheSame) {
    table[kBoot] = [](CTaskInfo*, CTWork_Scenario* w, BYTE* c) -> HRESULT {
        w->SetCommandStep(&AdvPart::WaitAdventureResumedAgain, nullptr);
        *c = 0;
        return S_OK;
    };
    adventure.busy = 1;
    Run("op 393");
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Var("a"), 0);
    adventure.busy = 0;
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Var("a"), 1);
}

DWORD g_runnerHeld = 0, g_runnerPushed = 0;

TEST_F(GameCommandRunners, SkipInputIsTheSkipKeyAnAdvanceKeyOrTheSkipMode) {
    SetScriptInputSource(
        ScriptInputSource{[] { return g_runnerHeld; }, [] { return g_runnerPushed; }, nullptr});
    struct Case {
        DWORD held, pushed;
        BYTE skipMode;
        bool skip;
    } cases[] = {
        {0, 0, 0, false},      {0x1000, 0, 0, true},  // the skip key held
        {0, 0x1000, 0, false},                        // pressed but not yet held: not the skip key
        {0, 0x01, 0, true},                           // an advance key newly pressed
        {0, 0x80, 0, true},    {0x81, 0, 0, false},   // an advance key only held
        {0, 0x02, 0, false},   {0, 0, 1, true},       // the tray's skip mode
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.held << " " << c.pushed << " " << int(c.skipMode));
        g_runnerHeld = c.held;
        g_runnerPushed = c.pushed;
        SetTrayModeToggle(1, c.skipMode);
        EXPECT_EQ(AdvPart::IsSkipInput(), c.skip);
    }
    SetTrayModeToggle(0, 1);  // the automatic mode is no skip
    SetTrayModeToggle(1, 0);
    g_runnerHeld = g_runnerPushed = 0;
    EXPECT_FALSE(AdvPart::IsSkipInput());
}

}  // namespace
