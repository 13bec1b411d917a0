// The answer-method selection on the virtual clock: taken methods greyed and dead, the choice of a
// card through its four phases, backing out with the second button, the explanation windows with
// one and two pages, the skip key, the hidden start and the staggered drop-in; pictures of the
// open screen, a page wipe at its half and the chosen card's glow.
#include "games/question_select.h"
#include "games_test_support.h"
#include "quiz_screen_fixture.h"

using gamestest::g_systemSounds;

namespace {

constexpr POINT PanelCentre(int slot) {
    return {348 + 77 * slot + 37, 300};
}
constexpr POINT ButtonCentre(int slot) {
    return {345 + 77 * slot + 41, 522};
}

class QuestionSelectTest : public gamestest::QuizScreenTest {
public:
    void SetUp() override {
        QuizScreenTest::SetUp();
        param.character = 3;
        param.movePriority = 10;
        param.drawPriority = 200;
    }
    CQuestionSelectWork* Work() { return WorkOf<CQuestionSelectWork>(); }
    void Create(bool hidden = false, bool noCancel = false) {
        ASSERT_EQ(CreateQuestionSelectTask(&slot, nullptr, &param, hidden, noCancel), S_OK);
        ASSERT_NE(Work(), nullptr);
    }
    // Until the open animation has run out and input is taken.
    void UntilOpen() {
        ASSERT_TRUE(StepUntil([&] {
            return Work()->dropEase[4].GetValue() == 1.0f &&
                   (Work()->buttons[4].GetColor() >> 24) == 255;
        }));
        Step();
        Step();
    }
    void Click(POINT p, DWORD button = 0x1) {
        MoveTo(p.x, p.y);
        Press(button);
    }
    // Milliseconds of 10 ms frames until the result is written.
    int MsUntilResult() {
        int ms = 0;
        while (param.result != kCharaSelectOver && ms < 5000) Step(10), ms += 10;
        return ms;
    }
    SCharaSelectParam param;
};

TEST_F(QuestionSelectTest, TakenMethodsAreGreyAndTheChoiceRunsItsFourPhases) {
    g_QuizCore.progress[2].answeredMask = 1u << 5 | 1u << 1;  // character 3: methods 5 and 1
    Create();
    UntilOpen();
    CQuestionSelectWork* w = Work();
    EXPECT_EQ(w->panels[0].state, 0);
    EXPECT_EQ(w->panels[4].state, 0);
    EXPECT_EQ(w->buttons[0].state, 0);
    EXPECT_EQ(w->buttons[1].state, 1);
    EXPECT_EQ(w->panels[1].placement.y, 102);
    EXPECT_EQ(w->header.GetY(), 576 - 160);
    EXPECT_EQ(gamestest::CompareWithReference("question_select_open", Screen()), "");

    // The grey slots: no hover, no sound, no press.
    g_systemSounds.clear();
    for (POINT p : {PanelCentre(0), ButtonCentre(4), PanelCentre(4)}) Click(p);
    EXPECT_TRUE(g_systemSounds.empty());
    EXPECT_EQ(w->mode, CQuestionSelectWork::kWaitInput);
    EXPECT_EQ(w->windowOpen, 0);

    MoveTo(PanelCentre(1).x, PanelCentre(1).y);
    EXPECT_EQ(w->panels[1].state, 2);
    Press(0x1);
    EXPECT_EQ(g_systemSounds, (std::vector<LONG>{0, 1}));
    const int ms = MsUntilResult();
    EXPECT_GE(ms, 1950);  // 400 shrink + 400 move + 800 glow + 400 vanish
    EXPECT_LE(ms, 2100);
    EXPECT_EQ(param.answer, 4u);
    EXPECT_EQ(w->mode, CQuestionSelectWork::kFinished);
    // The screen stays until its owner ends it.
    for (int i = 0; i < 10; ++i) Step();
    EXPECT_NE(Work(), nullptr);
}

TEST_F(QuestionSelectTest, TheChosenCardGlowsInTheMiddle) {
    Create();
    UntilOpen();
    Click(PanelCentre(2));
    ASSERT_TRUE(StepUntil([&] { return Work()->glowOn != 0 && Work()->glow.GetCount() == 1; }, 10));
    // Falling from its top: the glow at about 0.9.
    Step(10), Step(10), Step(10), Step(10);
    EXPECT_EQ(Work()->panels[2].placement.scaleX, 1.5f);
    EXPECT_EQ(gamestest::CompareWithReference("question_select_glow", Screen()), "");
}

TEST_F(QuestionSelectTest, TheSecondButtonBacksOutOnlyWhenCancelIsAllowed) {
    for (const bool noCancel : {false, true}) {
        SCOPED_TRACE(noCancel);
        param = SCharaSelectParam{};
        param.character = 3;
        Create(false, noCancel);
        UntilOpen();
        g_systemSounds.clear();
        Press(0x2);
        Step();
        if (noCancel) {
            EXPECT_EQ(param.result, kCharaSelectUndecided);
            EXPECT_TRUE(g_systemSounds.empty());
        } else {
            EXPECT_EQ(param.result, kCharaSelectOver);
            EXPECT_EQ(param.answer, 0u);
            EXPECT_EQ(g_systemSounds, (std::vector<LONG>{2}));
        }
        EndTask(slot);
        Step();
    }
}

TEST_F(QuestionSelectTest, ExplanationWindowsTurnTheirPagesAndClose) {
    Create();
    UntilOpen();
    CQuestionSelectWork* w = Work();
    // Slot 0: two pages.
    Click(ButtonCentre(0));
    ASSERT_TRUE(StepUntil([&] { return w->window != nullptr && w->mode == 0; }));
    EXPECT_EQ(w->window->pageCount, 2);
    EXPECT_EQ(w->window->scaleX, 1.0f);
    EXPECT_EQ(w->window->x, 512 - 753 / 2);
    Press(0x2);  // the second button acts like the first with a window open
    EXPECT_EQ(w->window->page, 2);
    EXPECT_EQ(w->mode, CQuestionSelectWork::kTurnPage);
    for (int t = 32; t < 300; t += 10) Step(10);
    EXPECT_EQ(w->mode, CQuestionSelectWork::kTurnPage);
    EXPECT_EQ(gamestest::CompareWithReference("question_select_page_wipe", Screen()), "");
    int ms = 300;
    while (w->mode == CQuestionSelectWork::kTurnPage && ms < 2000) Step(10), ms += 10;
    EXPECT_GE(ms, 590);
    EXPECT_LE(ms, 640);
    EXPECT_EQ(w->window->pageQuad[1].GetVisible(), 0);
    Click(PanelCentre(3));  // closes, whatever the cursor is on
    ASSERT_TRUE(StepUntil([&] { return w->window == nullptr; }));
    EXPECT_EQ(w->windowOpen, 0);
    EXPECT_EQ(w->selected, -1);
    EXPECT_EQ(param.result, kCharaSelectUndecided);

    // Slot 2: one page, closed by the first press.
    Click(ButtonCentre(2));
    ASSERT_TRUE(StepUntil([&] { return w->window != nullptr && w->mode == 0; }));
    EXPECT_EQ(w->window->pageCount, 1);
    Press(0x1);
    EXPECT_EQ(w->mode, CQuestionSelectWork::kCloseWindow);
    ASSERT_TRUE(StepUntil([&] { return w->window == nullptr; }));
}

TEST_F(QuestionSelectTest, TheSkipKeyEndsEveryPhaseButTheGlow) {
    Create();
    ASSERT_TRUE(StepUntil([&] { return Work()->header.GetTexture() != nullptr; }, 1));
    CQuestionSelectWork* w = Work();
    // Reveal, drop-in and buttons: one frame each.
    for (int i = 0; i < 3; ++i) Step(16, EASE_SKIP_BUTTON);
    EXPECT_EQ(w->buttons[0].GetColor() >> 24, 255u);
    EXPECT_EQ(w->panels[4].placement.y, 102);
    Step(16, EASE_SKIP_BUTTON);
    MoveTo(PanelCentre(0).x, PanelCentre(0).y);
    Step(16, 0x1);
    // Shrink and move end at once; the glow takes its 800 ms; the vanish one frame.
    int ms = 0;
    while (param.result != kCharaSelectOver && ms < 3000) Step(10, EASE_SKIP_BUTTON), ms += 10;
    EXPECT_GE(ms, 790);
    EXPECT_LE(ms, 850);
    EXPECT_EQ(param.answer, 5u);
}

TEST_F(QuestionSelectTest, AHiddenScreenWaitsAndPanelsDropOneAfterAnother) {
    Create(true);
    for (int i = 0; i < 60; ++i) {
        Step(16, i % 2 == 0 ? 0x1 : 0);
        Sleep(1);
    }
    CQuestionSelectWork* w = Work();
    EXPECT_TRUE(w->loader.CheckLoaded());
    EXPECT_EQ(w->header.GetTexture(), nullptr);  // not set up
    EXPECT_EQ(w->mode, CQuestionSelectWork::kHidden);
    ASSERT_EQ(SetQuestionSelectHidden(slot, false), S_OK);
    Step(10);
    EXPECT_NE(w->header.GetTexture(), nullptr);
    // The header's reveal (500 ms), then each card starts once the one before is 60 % down.
    int ms = 0;
    int started[kAnswerMethodSlots] = {-1, -1, -1, -1, -1};
    while (ms < 2000 && started[4] < 0) {
        Step(10), ms += 10;
        for (int i = 0; i < kAnswerMethodSlots; ++i)
            if (started[i] < 0 && w->dropEase[i].GetValue() > 0.0f) started[i] = ms;
    }
    for (int i = 1; i < kAnswerMethodSlots; ++i)
        EXPECT_NEAR(started[i] - started[i - 1], 150, 10) << i;
}

}  // namespace
