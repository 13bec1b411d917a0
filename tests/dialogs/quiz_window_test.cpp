// The quiz window's phases and requests, and the values of its scroll motion.
#include <gtest/gtest.h>

#include "dialogs/quiz_window.h"

namespace {

// Feeds each motion a list of time steps and checks that its value, the text's alpha and the
// window's alpha agree after each one.
TEST(QuizWindowScroll, OpeningAndClosingValues) {
    struct Case {
        bool opening;
        DWORD duration;
        std::vector<DWORD> steps;
        std::vector<DWORD> values;
    };
    // Steps add up and the value is linear: 50 ms of 200 gives 50 * 256 / 200 = 64, 150 ms gives
    // 192, and 250 ms is held at 256. Closing runs the same line downwards. With a duration of 0
    // the first update lands on the end value, even with a step of 0.
    const Case cases[] = {
        {true, 200, {0, 50, 100, 100}, {0, 64, 192, 256}},
        {false, 200, {0, 50, 100, 100}, {256, 192, 64, 0}},
        {true, 0, {0}, {256}},
        {false, 0, {5}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.opening << " " << c.duration);
        CAdvText text;
        AdvWindow::CWindowRender render;
        // The motion is given the addresses of text and render, so both are declared before it and
        // outlive it.
        CQuizWindowMotion_Scroll m(c.opening, c.duration, &render, &text);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(m.Update(c.steps[i]), S_OK);
            EXPECT_EQ(m.GetValue(), c.values[i]) << i;
            EXPECT_EQ(text.GetAlpha(), c.values[i]);
            EXPECT_EQ(render.GetAlpha(), c.values[i]);
        }
        EXPECT_TRUE(m.IsFinished());
        // Finished: further updates change nothing.
        m.Update(100);
        EXPECT_EQ(m.GetValue(), c.values.back());
    }
}

TEST(QuizWindowScroll, FinishJumpsToTheEndValue) {
    CAdvText text;
    AdvWindow::CWindowRender render;
    CQuizWindowMotion_Scroll open(true, 1000, &render, &text);
    // 10 ms of 1000 is just the start of the motion, so the 256 below can only come from Finish.
    open.Update(10);
    EXPECT_FALSE(open.IsFinished());
    EXPECT_EQ(open.Finish(), S_OK);
    EXPECT_EQ(open.GetValue(), 256u);
    // Uses the same text and render, which the first motion left at 256, so the final 0 shows that
    // Finish also writes to them.
    CQuizWindowMotion_Scroll close(false, 1000, &render, &text);
    close.Update(10);
    EXPECT_EQ(close.Finish(), S_OK);
    EXPECT_EQ(close.GetValue(), 0u);
    EXPECT_EQ(render.GetAlpha(), 0u);
}

TEST(QuizWindow, AFadeRunsThroughThePhasesAndEnds) {
    CQuizWindowWork w;
    EXPECT_EQ(w.GetPhase(), 0u);
    const DWORD duration = 100;
    // The request sets phase 3, the shown flag and the motion at once, while the text is still at
    // alpha 0 until the phases run.
    ASSERT_EQ(w.RunRequest(CQuizWindowWork::kFadeIn, &duration), S_OK);
    EXPECT_EQ(w.GetPhase(), 3u);
    EXPECT_TRUE(w.GetFlags() & CQuizWindowWork::kFlagShown);
    ASSERT_NE(w.GetMotion(), nullptr);
    EXPECT_EQ(w.Text().GetAlpha(), 0u);

    // After three steps at most 96 of the 100 ms have passed, so the phase is still 5. The fourth
    // step goes past the end, drops the motion and rests in 1.
    const std::vector<DWORD> phases = {5, 5, 5, 1};
    std::vector<DWORD> got;
    for (DWORD ms : {16u, 40u, 40u, 40u}) {
        ASSERT_EQ(w.RunPhase(ms), S_OK);
        got.push_back(w.GetPhase());
    }
    EXPECT_EQ(got, phases);
    EXPECT_EQ(w.GetMotion(), nullptr);
    EXPECT_EQ(w.Text().GetAlpha(), 256u);

    ASSERT_EQ(w.RunRequest(CQuizWindowWork::kFadeOut, &duration), S_OK);
    // The flag changes with the request, not with the picture: the text is still at 256 here.
    EXPECT_FALSE(w.GetFlags() & CQuizWindowWork::kFlagShown);
    EXPECT_EQ(w.Text().GetAlpha(), 256u);
    // Finishing the motion early jumps to the end and forgets it.
    EXPECT_EQ(w.FinishMotion(), S_OK);
    EXPECT_EQ(w.GetMotion(), nullptr);
    EXPECT_EQ(w.Text().GetAlpha(), 0u);
    // 1 means there was no motion left to finish.
    EXPECT_EQ(w.FinishMotion(), 1);
    // Phase 3 goes on to 5, which without a motion rests in 1.
    ASSERT_EQ(w.RunPhase(16), S_OK);
    ASSERT_EQ(w.RunPhase(16), S_OK);
    EXPECT_EQ(w.GetPhase(), 1u);
}

TEST(QuizWindow, RequestsAtOnceAndRefusals) {
    CQuizWindowWork w;
    // The phase and the flag change even though the call returns E_NOTIMPL, so that result does
    // not mean the window was left as it was.
    EXPECT_EQ(w.RunRequest(CQuizWindowWork::kShowNow, nullptr), E_NOTIMPL);
    EXPECT_EQ(w.GetPhase(), 3u);
    EXPECT_TRUE(w.GetFlags() & CQuizWindowWork::kFlagShown);
    EXPECT_EQ(w.RunRequest(CQuizWindowWork::kHideNow, nullptr), E_NOTIMPL);
    EXPECT_EQ(w.GetPhase(), 4u);
    EXPECT_FALSE(w.GetFlags() & CQuizWindowWork::kFlagShown);
    ASSERT_EQ(w.RunPhase(16), S_OK);
    // Phase 4 leads on to 5, just as 3 does.
    EXPECT_EQ(w.GetPhase(), 5u);

    // A fade needs its duration, and 4 is not an accepted request. Neither call leaves a motion
    // behind.
    EXPECT_EQ(w.RunRequest(CQuizWindowWork::kFadeIn, nullptr), E_INVALIDARG);
    EXPECT_EQ(w.RunRequest(4, nullptr), E_INVALIDARG);
    EXPECT_EQ(w.GetMotion(), nullptr);
}

TEST(QuizWindow, TextDescriptionWords) {
    SQuizTextParams p{3, 28, 0xFFFFFF, 0, true, 4};
    STextDesc d;
    CQuizWindowWork::MakeTextDesc(p, "x", &d);
    EXPECT_EQ(d.faceId, 3u);
    EXPECT_EQ(d.height, 28);
    EXPECT_EQ(d.attrs.flags, 0x10000u);
    EXPECT_EQ(d.attrs.quality, 4);
    // The shadow and outline values are not among the parameters passed in.
    EXPECT_EQ(d.attrs.shadowX, 2);
    EXPECT_EQ(d.attrs.shadowY, 2);
    EXPECT_EQ(d.attrs.shadowAlpha, 200);
    EXPECT_EQ(d.attrs.outlineX, 1);
    EXPECT_EQ(d.attrs.outlineY, 1);
    EXPECT_EQ(d.alignFlags, 0x38u);
}

}  // namespace
