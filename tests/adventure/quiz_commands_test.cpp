// The quiz commands run from assembled scripts: Quiz hands the adventure a boot object over the
// character variable and the mark flags (bad arguments end the program), and the three-way
// selection's waiter answers in "rv" once a choice is confirmed.
#include <gtest/gtest.h>

#include <string>

#include "adventure/adventure_work.h"
#include "adventure/command_table.h"
#include "adventure/commands_quiz.h"
#include "core/task_utility.h"
#include "games/assort_select.h"
#include "games/quiz_task.h"
#include "scenario_fixture.h"

namespace {

using AdvPart::CSelaAssortSelectHandler;
using AdvPart::TBoot_CQuiz;

CTaskWorkAlloc<CTWork_AssortSelect> g_selectionAlloc;
CTaskInfo* g_selection = nullptr;

// Stands in for the AssortSelect command: a selection that only holds its result.
HRESULT FakeAssortSelect(CTaskInfo* /*task*/, CTWork_Scenario* work, BYTE* continueNow) {
    auto* handler = new CSelaAssortSelectHandler;
    CTaskInfo* t = CreateTask(SOURCE_POS, &handler->assortTask, "selection");
    AttachTaskWork(t, DeleteWorkRelease, &g_selectionAlloc, "CTWork_AssortSelect");
    g_selection = t;
    work->SetCommandWork(handler);
    work->SetCommandStep(&AdvPart::WaitAssortSelect, nullptr);
    *continueNow = 0;
    return S_OK;
}

class QuizCommands : public ScenarioTest {
protected:
    void SetUp() override {
        ScenarioTest::SetUp();
        std::copy(GetCommandTable(), GetCommandTable() + GetCommandCount(), table);
        // The adventure's task stands still: its steps (the fade before the boot) never run.
        adventure.task = CreateTask(SOURCE_POS, nullptr, "adventure");
        LinkTask(nullptr, adventure.task, 1);
        adventure.task->SuspendMove();
    }
    void TearDown() override {
        delete adventure.bootObject;
        adventure.bootObject = nullptr;
        ScenarioTest::TearDown();
    }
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

    AdvPart::CTWork_Adventure adventure;
};

TEST_F(QuizCommands, QuizBootsWithTheCharacterVariableAndTheMarkFlags) {
    Run("set $b 3\nset $c 5\nQuiz $b 0 $c 0 0 0 1");
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Var("rv"), -1);
    EXPECT_EQ(adventure.busy, 1u);
    auto* boot = dynamic_cast<TBoot_CQuiz*>(adventure.bootObject);
    ASSERT_NE(boot, nullptr);
    EXPECT_EQ(boot->characterCell, GetScenarioVariable("b"));
    EXPECT_EQ(boot->flags, 0x22u);
    // The boot object makes the quiz task over the same cell and flags.
    CTaskInfo* quiz = nullptr;
    ASSERT_EQ(boot->CreatePartTask(&quiz), S_OK);
    auto* work = dynamic_cast<TWork_CQuiz*>(quiz->GetWork());
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->characterCell, GetScenarioVariable("b"));
    EXPECT_EQ(work->flags, 0x22u);
    ReleaseTask(quiz, __FILE__, __LINE__);
    // The script waits while the adventure is away.
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Var("a"), 0);
}

TEST_F(QuizCommands, ABadCharacterArgumentEndsTheProgram) {
    for (const char* script : {"set $b 7\nop 173 $b", "op 173 3", "set $b -1\nop 173 $b"}) {
        SCOPED_TRACE(script);
        Run(script);
        EXPECT_FALSE(Frame());
        EXPECT_EQ(adventure.bootObject, nullptr);
        EXPECT_EQ(Var("rv"), 0);  // untouched
        EXPECT_TRUE(log.Contains("0x80070057"));
        log.lines.clear();
        ClearTaskExitError();
        EndTask(task);
        task = nullptr;
        ReleaseScenarioSystem();
    }
}

TEST_F(QuizCommands, TheSelectionAnswersTheChosenOptionInRv) {
    table[390] = &FakeAssortSelect;
    Run("set $rv 9\nop 390");
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Frame());
        EXPECT_EQ(Var("a"), 0);  // waiting while undecided
    }
    EXPECT_EQ(Var("rv"), 9);
    dynamic_cast<CTWork_AssortSelect*>(g_selection->GetWork())->finalChoice = 0;
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Var("rv"), 1);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Var("a"), 1);
}

}  // namespace
