// The linear motion's states and values, and the blink counter's phases.
#include <gtest/gtest.h>

#include <vector>

#include "dialogs/linear_motion.h"

namespace {

TEST(BlinkCounter, SixBlinksOfFiftyMsStepByStep) {
    CBlinkCounter c;
    ASSERT_TRUE(c.Start(50, 50, 6));
    EXPECT_EQ(c.phasesLeft, 11u);
    // 16 ms frames: lit, lit, lit, then the first dark phase begins.
    std::vector<DWORD> got;
    for (int i = 0; i < 4; ++i) got.push_back(c.Advance(16));
    EXPECT_EQ(got, (std::vector<DWORD>{4, 4, 4, 2}));

    // Whole phases from here on: dark and lit alternate until the eleventh ends.
    DWORD last = 0;
    int phaseEnds = 1;
    for (int i = 0; i < 100 && !(last & CBlinkCounter::kEnded); ++i) {
        last = c.Advance(50);
        if (last & CBlinkCounter::kPhaseEnded) ++phaseEnds;
    }
    EXPECT_EQ(phaseEnds, 11);
    EXPECT_EQ(last, CBlinkCounter::kEnded | CBlinkCounter::kPhaseEnded);
    EXPECT_EQ(c.Advance(16), CBlinkCounter::kEnded);
}

TEST(BlinkCounter, UnevenPhasesZeroBlinksAndStop) {
    CBlinkCounter c;
    EXPECT_FALSE(c.Start(50, 50, 0));
    EXPECT_EQ(c.Advance(16), CBlinkCounter::kEnded);

    // Lit phases of 30 ms, dark ones of 10 ms.
    ASSERT_TRUE(c.Start(10, 30, 2));
    EXPECT_EQ(c.Advance(30), CBlinkCounter::kPhaseEnded);  // lit over, dark
    EXPECT_EQ(c.timeLeft, 10);
    EXPECT_EQ(c.Advance(10), CBlinkCounter::kPhaseEnded | CBlinkCounter::kOddPhase);
    EXPECT_EQ(c.timeLeft, 30);
    c.Stop();
    EXPECT_EQ(c.Advance(1), CBlinkCounter::kEnded);
}

TEST(LinearMotion, DelayThenMoveKeepsTheOvershoot) {
    CLinearMotion m;
    m.SetChannel(0, 0, 256);
    m.SetChannel(1, 100, -100);
    m.SetChannel(2, 7, 7);
    m.SetTiming(100, 200);
    ASSERT_TRUE(m.SetState(CLinearMotion::kWaiting));
    EXPECT_TRUE(m.Update(60));
    EXPECT_EQ(m.GetState(), CLinearMotion::kWaiting);
    EXPECT_EQ(m.GetCurrent(0), 0);
    // 150 ms in all: 50 ms into the move, f = 64.
    EXPECT_TRUE(m.Update(90));
    EXPECT_EQ(m.GetState(), CLinearMotion::kMoving);
    EXPECT_EQ(m.GetCurrent(0), 64);
    EXPECT_EQ(m.GetCurrent(1), 50);
    EXPECT_EQ(m.GetCurrent(2), 7);
    EXPECT_TRUE(m.HasChanged());
    EXPECT_TRUE(m.Update(1000));
    EXPECT_EQ(m.GetState(), CLinearMotion::kDone);
    EXPECT_EQ(m.GetCurrent(0), 256);
    EXPECT_EQ(m.GetCurrent(1), -100);
    // Done: nothing changes any more.
    EXPECT_TRUE(m.Update(10));
    EXPECT_EQ(m.GetCurrent(0), 256);
}

TEST(LinearMotion, NegativeSpansShiftArithmetically) {
    CLinearMotion m;
    m.SetChannel(0, 0, -3);
    m.SetTiming(0, 256);
    m.SetState(CLinearMotion::kMoving);
    m.Update(1);  // f = 1: (-3 * 1) >> 8 rounds toward minus infinity
    EXPECT_EQ(m.GetCurrent(0), -1);
    EXPECT_TRUE(m.HasChanged());
    m.Update(1);
    EXPECT_EQ(m.GetCurrent(0), -1);
    EXPECT_FALSE(m.HasChanged());
}

TEST(LinearMotion, ZeroDurationEndsAtOnceAndBadStatesAreRefused) {
    CLinearMotion m;
    m.SetChannel(0, 10, 20);
    m.SetTiming(0, 0);
    ASSERT_TRUE(m.SetState(CLinearMotion::kWaiting));
    EXPECT_TRUE(m.Update(0));
    EXPECT_EQ(m.GetState(), CLinearMotion::kDone);
    EXPECT_EQ(m.GetCurrent(0), 20);

    EXPECT_FALSE(m.SetState(4));
    EXPECT_EQ(m.GetState(), CLinearMotion::kDone);
    EXPECT_FALSE(m.SetChannel(3, 0, 1));
}

}  // namespace
