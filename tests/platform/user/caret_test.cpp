// The system caret: its hide count, position and owner, its blink on the clock, and its inverted
// pixels in the frames presented to its window.
#include <gtest/gtest.h>

#include <vector>

#include "platform/kernel/clock.h"
#include "platform/user/caret.h"
#include "platform/user/present.h"
#include "user_fixture.h"

namespace {

using kqtest::UserTest;
using platform::user::GetCaretState;

// With no caret made, moving, showing and destroying it all fail, and CreateCaret refuses a handle
// that is no window. The rest follows one caret through its life, so each step relies on the hide
// count left by the one before.
TEST_F(UserTest, CaretCountsItsShowsAndHidesAndBelongsToItsWindow) {
    EXPECT_FALSE(SetCaretPos(1, 1));
    EXPECT_FALSE(ShowCaret(window_));
    EXPECT_FALSE(DestroyCaret());
    EXPECT_FALSE(CreateCaret(reinterpret_cast<HWND>(0x7777), nullptr, 2, 20));
    ASSERT_TRUE(CreateCaret(window_, nullptr, 2, 24));
    EXPECT_EQ(GetCaretState().hideCount, 1);  // made hidden
    EXPECT_FALSE(GetCaretState().visible);
    ASSERT_TRUE(SetCaretPos(30, 40));
    POINT at{};
    ASSERT_TRUE(GetCaretPos(&at));
    EXPECT_EQ(at.x, 30);
    EXPECT_EQ(at.y, 40);
    EXPECT_FALSE(ShowCaret(reinterpret_cast<HWND>(0x7777)));
    ASSERT_TRUE(ShowCaret(window_));
    EXPECT_TRUE(GetCaretState().visible);
    // Null stands for the window that owns the caret, so both forms move one count: from 0 to 1
    // and 2, back to 1 at the next show, and to 0 at the last.
    ASSERT_TRUE(HideCaret(nullptr));
    ASSERT_TRUE(HideCaret(window_));
    ASSERT_TRUE(ShowCaret(nullptr));
    EXPECT_FALSE(GetCaretState().visible);  // hidden twice, shown once
    ASSERT_TRUE(ShowCaret(window_));
    EXPECT_TRUE(GetCaretState().visible);
    const platform::user::CaretState s = GetCaretState();
    EXPECT_EQ(s.window, window_);
    EXPECT_EQ(s.width, 2);
    EXPECT_EQ(s.height, 24);
    ASSERT_TRUE(DestroyCaret());
    EXPECT_FALSE(GetCaretState().exists);
    EXPECT_FALSE(GetCaretPos(&at));
}

TEST_F(UserTest, CaretBlinksInTheFramesOfItsWindow) {
    const UINT blink = GetCaretBlinkTime();
    // A blink time of 0 would make the clock steps below change nothing.
    ASSERT_GT(blink, 0u);
    constexpr int kW = 64, kH = 48;
    const std::vector<std::uint32_t> frame(kW * kH, 0xFF102030u);
    // Presents the same untouched frame at each call, so whatever differs in the pixels read back
    // was drawn by the caret. The checks are EXPECT because an ASSERT cannot return from a lambda
    // that gives a value.
    auto present = [&] {
        std::vector<std::uint32_t> shown;
        int w = 0, h = 0;
        EXPECT_TRUE(platform::user::PresentFrame(window_, frame.data(), kW, kH, kW * 4));
        EXPECT_TRUE(platform::user::ReadWindowPixels(window_, &shown, &w, &h));
        return shown;
    };
    ASSERT_TRUE(CreateCaret(window_, nullptr, 2, 10));
    ASSERT_TRUE(SetCaretPos(5, 7));
    EXPECT_EQ(present(), frame) << "a hidden caret draws nothing";
    ASSERT_TRUE(ShowCaret(window_));
    std::vector<std::uint32_t> lit = present();
    // Guards the indexing in the loop below.
    ASSERT_EQ(lit.size(), frame.size());
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // A 2 x 10 caret at 5, 7 covers columns 5 and 6 and rows 7 to 16.
            const bool in = x >= 5 && x < 7 && y >= 7 && y < 17;
            // The colour bytes are inverted (10 to EF, 20 to DF, 30 to CF) and the alpha stays FF.
            ASSERT_EQ(lit[y * kW + x], in ? 0xFFEFDFCFu : 0xFF102030u) << x << "," << y;
        }
    platform::ClockAdvanceMs(blink);
    EXPECT_EQ(present(), frame) << "the dark phase";
    platform::ClockAdvanceMs(blink);
    EXPECT_EQ(present(), lit);
    // A move starts the lit phase again.
    platform::ClockAdvanceMs(blink);
    // The position is the same as before, yet setting it must bring back the lit phase one blink
    // after a lit frame.
    ASSERT_TRUE(SetCaretPos(5, 7));
    EXPECT_EQ(present(), lit);
    // Destroyed while lit, so the plain frame that follows cannot be taken for the dark phase.
    ASSERT_TRUE(DestroyCaret());
    EXPECT_EQ(present(), frame);
}

}  // namespace
