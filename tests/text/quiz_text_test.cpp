// The quiz's question text on the virtual clock: each line held for its own time and added to
// the text, an extra line as a line break, the fade through the skip-aware advance, and the end
// after a fade switching the task to its end step.
#include <gtest/gtest.h>

#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "layout_fixture.h"
#include "text/adv_text_info_pack.h"
#include "text/quiz_text.h"

namespace {

using texttest::LayoutTest;

class QuizTextTest : public LayoutTest {
protected:
    void SetUp() override {
        LayoutTest::SetUp();
        saved_ = *GetGameSystemInf();
        GetGameSystemInf()->SetTextSpeed(0);
        pack_.SetFontFace(static_cast<LONG>(texttest::kBoxFace));
    }
    void TearDown() override {
        work_.Release();
        *GetGameSystemInf() = saved_;
        LayoutTest::TearDown();
    }
    void Frames(int count, DWORD dt) {
        for (int i = 0; i < count; ++i) ASSERT_EQ(work_.Move(dt), S_OK);
    }

    CGameSystemInf saved_;
    CAdvTextInfoPack pack_;
    CQuizTextWork work_;
};

TEST_F(QuizTextTest, EachLineIsHeldForItsDurationThenTheNext) {
    const SQuizTextLine lines[] = {{0, 100, "AB"}, {1, 200, "C"}, {0, 50, "A\nBC"}};
    ASSERT_EQ(work_.Init(&pack_, lines, 3, nullptr), S_OK);
    work_.StartLines();
    Frames(1, 20);  // the first line is put at once
    EXPECT_EQ(work_.GetLineIndex(), 1u);
    EXPECT_EQ(work_.GetText().GetCharCount(), 2u);
    EXPECT_EQ(work_.GetText().GetLineCount(), 1u);
    Frames(4, 20);  // 80 ms of its 100
    EXPECT_EQ(work_.GetLineIndex(), 1u);
    Frames(1, 20);  // the hold ends: the next line follows on the next step
    EXPECT_EQ(work_.GetLineState(), 3u);
    Frames(1, 20);
    EXPECT_EQ(work_.GetLineIndex(), 2u);
    EXPECT_EQ(work_.GetText().GetCharCount(), 2u) << "the extra empty record adds a line feed";
    Frames(10, 20);  // 200 ms
    Frames(1, 20);
    EXPECT_EQ(work_.GetLineIndex(), 3u);
    EXPECT_EQ(work_.GetText().GetCharCount(), 4u);
    // Lines add to the text: "AB" "C" on one line, then the extra line's break, then "A", "BC".
    EXPECT_EQ(work_.GetText().GetLineCount(), 3u);
    Frames(3, 20);  // the last hold ends: the lines stop and start over from the first
    EXPECT_EQ(work_.GetLineState(), 0u);
    EXPECT_EQ(work_.GetLineIndex(), 0u);
}

// A long frame (a slow machine, the window dragged) counts whole for the hold: only the text's
// reveal is held to 100 ms a frame.
TEST_F(QuizTextTest, ALongFrameCountsWholeForTheHold) {
    const SQuizTextLine lines[] = {{0, 200, "AB"}, {0, 200, "C"}};
    ASSERT_EQ(work_.Init(&pack_, lines, 2, nullptr), S_OK);
    work_.StartLines();
    Frames(1, 20);   // the first line is put
    Frames(1, 250);  // a frame longer than its hold
    EXPECT_EQ(work_.GetLineState(), 3u) << "the hold ended in that frame";
}

TEST_F(QuizTextTest, NoLinesShowNothing) {
    ASSERT_EQ(work_.Init(&pack_, nullptr, 0, nullptr), S_OK);
    work_.StartLines();
    Frames(2, 20);
    EXPECT_EQ(work_.GetLineState(), 0u);
    EXPECT_EQ(work_.GetFlags() & CQuizTextWork::kFlagText, 0u);
    EXPECT_EQ(work_.Init(nullptr, nullptr, 0, nullptr), E_INVALIDARG);
}

TEST_F(QuizTextTest, FadesAndTheEndAfterAFade) {
    const SQuizTextLine lines[] = {{0, 100, "A"}};
    ASSERT_EQ(work_.Init(&pack_, lines, 1, nullptr), S_OK);
    GetGameSystemInf()->SetInterfaceAnimation(true);
    work_.StartFade(0, 256, 128, false);
    Frames(1, 64);
    EXPECT_EQ(work_.GetAlpha(), 128);
    EXPECT_EQ(work_.GetText().GetAlpha(), 128u);
    Frames(1, 64);
    EXPECT_EQ(work_.GetAlpha(), 256);
    EXPECT_EQ(work_.GetFadeState(), 0u);
    EXPECT_EQ(work_.GetFlags() & CQuizTextWork::kFlagEnd, 0u) << "no end without endAfter";

    // With interface animation off the fade finishes on its first step and ends the task.
    GetGameSystemInf()->SetInterfaceAnimation(false);
    work_.StartFade(256, 0, 1000, true);
    Frames(1, 10);
    EXPECT_EQ(work_.GetAlpha(), 0);
    EXPECT_NE(work_.GetFlags() & CQuizTextWork::kFlagEnd, 0u);

    // The move step sees the end and switches to the end step and the empty draw.
    CTaskInfo task;
    task.SetWork(&work_);
    TaskResult result = TASK_ERROR;
    QuizTextMoveStep(&result, &task);
    EXPECT_EQ(result, TASK_DONE);
    EXPECT_NE(task.GetStep(), &QuizTextMoveStep);
    task.SetWork(nullptr);
}

}  // namespace
