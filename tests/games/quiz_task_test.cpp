// The quiz task: what it asks the selection for, the cancel, backing out, a chosen method with the
// quiz proper missing, and the wait for a quiz proper (a test task) with and without its result
// record. The selection's ending is played by setting the controller's block directly.
#include "games/quiz_task.h"
#include "core/task_utility.h"
#include "data/application_title.h"
#include "data/global_variables.h"
#include "games/chara_select.h"
#include "quiz_screen_fixture.h"
#include "support/report_recorder.h"

namespace {

class QuizTaskTest : public gamestest::QuizScreenTest {
public:
    void SetUp() override {
        QuizScreenTest::SetUp();
        ASSERT_EQ(CreateGlobalVariables(20), S_OK);
        ASSERT_EQ(AddGlobalVariableName("rv", 0), S_OK);
        rv = GetGlobalVariablePtr("rv");
        *rv = 0xFFFFFFFFu;
    }
    void TearDown() override {
        SetApplicationTitleId(0);
        QuizScreenTest::TearDown();
        ReleaseGlobalVariables();
    }
    TWork_CQuiz* Quiz() { return dynamic_cast<TWork_CQuiz*>(slot->GetWork()); }
    void Start(DWORD character, DWORD flags) {
        cell = character;
        ASSERT_EQ(CreateQuizTask(&slot, &cell, flags), S_OK);
        ASSERT_NE(slot, nullptr);
        LinkTask(nullptr, slot, 1);
        ASSERT_TRUE(StepUntil([&] { return Selection() != nullptr; }, 16, 5));
    }
    CCharaSelectCtrlWork* Selection() {
        CTaskInfo* t = Quiz()->selectTask;
        return t != nullptr ? dynamic_cast<CCharaSelectCtrlWork*>(t->GetWork()) : nullptr;
    }
    // The selection ends with this character and answer method.
    void EndSelection(DWORD character, DWORD answer) {
        CCharaSelectCtrlWork* s = Selection();
        ASSERT_NE(s, nullptr);
        s->param.character = character;
        s->param.answer = answer;
        s->state = CCharaSelectCtrlWork::kReleased;
    }

    DWORD* rv = nullptr;
    DWORD cell = 0;
};

TEST_F(QuizTaskTest, TheVariableDecidesWhatIsAsked) {
    struct Case {
        DWORD character, pending;
        bool record;
    };
    for (const Case c :
         {Case{0, kCharaSelectPendingCharacter, false}, Case{3, kCharaSelectPendingMethod, true}}) {
        SCOPED_TRACE(c.character);
        Start(c.character, 0x22);
        CCharaSelectCtrlWork* s = Selection();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->param.pending, c.pending);
        EXPECT_EQ(s->param.character, c.character);
        EXPECT_EQ(s->param.markMask, 0x22u);
        EXPECT_EQ(s->param.movePriority, 10000u);
        EXPECT_EQ(s->param.questionRecord, c.record ? &g_QuizCore.progress[2] : nullptr);
        EndTask(slot);
        slot = nullptr;
        Step();
    }
}

TEST_F(QuizTaskTest, ACancelAnswersZeroAndBackingOutAsksAgain) {
    Start(0, 0);
    EndSelection(4, 0);  // backed out of the answer method
    Step();
    ASSERT_TRUE(StepUntil([&] { return Selection() != nullptr; }, 16, 5));  // asked again
    EXPECT_EQ(cell, 0u);
    EXPECT_EQ(g_QuizCore.progress[3].answeredMask, 0u);
    EXPECT_EQ(Selection()->param.pending, kCharaSelectPendingCharacter);
    EXPECT_EQ(*rv, 0xFFFFFFFFu);

    ReportRecorder log;
    EndSelection(0, 0);  // cancelled
    Step();
    EXPECT_EQ(*rv, 0u);
    EXPECT_EQ(cell, 0u);
    for (const CQuizProgress& p : g_QuizCore.progress) EXPECT_EQ(p.answeredMask, 0u);
    Step();
    EXPECT_FALSE(log.Contains("quiz"));  // a result was set: no warning
}

TEST_F(QuizTaskTest, AChosenMethodCountsAndTheMissingQuizAnswersZero) {
    Start(0, 0);
    ReportRecorder log;
    EndSelection(2, 3);
    for (int i = 0; i < 4; ++i) Step();
    EXPECT_EQ(cell, 2u);
    EXPECT_EQ(g_QuizCore.progress[1].answeredMask, 1u << 3);
    EXPECT_TRUE(log.Contains("0x80004001"));
    EXPECT_TRUE(log.Contains("the quiz proper is not part of this system"));
    EXPECT_TRUE(log.Contains("InterQuiz"));  // the warning of a missing result
    EXPECT_EQ(*rv, 0u);
}

TEST_F(QuizTaskTest, TheWaitForTheQuizTakesItsResultRecord) {
    CTaskInfo* quiz = nullptr;
    ASSERT_EQ(CreateQuizTask(&quiz, &cell, 0), S_OK);
    auto* w = dynamic_cast<TWork_CQuiz*>(quiz->GetWork());
    ASSERT_NE(w, nullptr);
    struct Case {
        int title;
        DWORD first;
        TaskResult result;
        DWORD rv;
    };
    for (const Case c : {Case{APPLICATION_TITLE_QUIZ, 7, TASK_DONE, 2},
                         Case{APPLICATION_TITLE_QUIZ, 0, TASK_DONE, 1},
                         Case{APPLICATION_TITLE_ADVENTURE, 0, TASK_ERROR, 0xFFFFFFFFu}}) {
        SCOPED_TRACE(c.rv);
        *rv = 0xFFFFFFFFu;
        SetApplicationTitleId(0);
        SetApplicationTitleId(c.title);
        if (CQuizResultParam* r = GetQuizResultParam()) r->values[0] = c.first;
        // The quiz proper in its slot, which its release clears.
        CTaskInfo* proper = CreateTask(SOURCE_POS, &w->quizTask, "proper");
        LinkTask(nullptr, proper, 1);
        TaskResult out = TASK_ERROR;
        QuizStepWaitQuiz(&out, quiz);
        EXPECT_EQ(out, TASK_DONE);  // waits while the quiz runs
        EXPECT_EQ(*rv, 0xFFFFFFFFu);
        EndTask(proper);
        Step();
        ReportRecorder log;
        QuizStepWaitQuiz(&out, quiz);
        EXPECT_EQ(out, c.result);
        EXPECT_EQ(*rv, c.rv);
        if (c.result == TASK_ERROR) {
            EXPECT_TRUE(log.Contains("0x80040203"));
        }
    }
    ReleaseTask(quiz, __FILE__, __LINE__);
}

}  // namespace
