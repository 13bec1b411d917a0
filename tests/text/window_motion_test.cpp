// The fade of a message window: alpha steps of the frame time, the end exactly on 256 or 0,
// the links at the end, a zero duration, and updates after the end.
#include <gtest/gtest.h>

#include <vector>

#include "text/adv_text.h"
#include "text/window_motion.h"
#include "text/window_render.h"

namespace {

using AdvWindow::AdvWindowFadeParams;
using AdvWindow::CAdvWindowMotion_Fade;
using AdvWindow::CWindowRender;

// Each case feeds its frame times to one fade. The fade must be unfinished before every step and
// finished after the last, so the final entry of steps is the one that has to reach the duration.
TEST(WindowMotion, FadeSteps) {
    struct Case {
        const char* what;
        BYTE opening;
        DWORD duration;
        std::vector<DWORD> steps;
        // May be shorter than steps: steps without an entry skip the alpha check, and the end
        // value is checked in any case. Opening, 100 of 400 ms gives 256 * 100 / 400 = 64;
        // closing, 50 of 200 ms gives 256 - 64 = 192.
        std::vector<LONG> alphas;
    } cases[] = {
        {"opening, 400 ms in 16 ms frames ends on 256", 1, 400, std::vector<DWORD>(25, 16), {}},
        {"a long frame ends the opening", 1, 400, {100, 1000}, {64, 256}},
        {"closing", 0, 200, {50, 50, 500}, {192, 128, 0}},
        {"no duration ends at once", 1, 0, {16}, {256}},
        {"no duration, closing", 0, 0, {16}, {0}},
    };
    for (const Case& c : cases) {
        CWindowRender a, b;
        CAdvText ta, tb;
        const AdvWindowFadeParams params{c.opening, c.duration, &a, &b, &ta, &tb};
        CAdvWindowMotion_Fade fade;
        ASSERT_EQ(fade.Init(&params), S_OK) << c.what;
        EXPECT_EQ(fade.GetAlpha(), c.opening ? 0 : 256) << c.what;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            // Asked before the update, so a fade of zero duration also counts as running until its
            // first update.
            EXPECT_FALSE(fade.IsFinished()) << c.what << " step " << i;
            ASSERT_EQ(fade.Update(c.steps[i]), S_OK);
            if (i < c.alphas.size()) {
                EXPECT_EQ(fade.GetAlpha(), c.alphas[i]) << c.what << " step " << i;
            }
        }
        EXPECT_TRUE(fade.IsFinished()) << c.what;
        const LONG end = c.opening ? 256 : 0;
        EXPECT_EQ(fade.GetAlpha(), end) << c.what;
        EXPECT_EQ(a.GetAlpha(), static_cast<DWORD>(end)) << c.what;
        EXPECT_EQ(b.GetAlpha(), static_cast<DWORD>(end)) << c.what;
        EXPECT_EQ(tb.GetAlpha(), static_cast<DWORD>(end)) << c.what;
        EXPECT_EQ(fade.Update(16), S_OK) << c.what;
        EXPECT_EQ(fade.GetAlpha(), end) << c.what;
    }
}

TEST(WindowMotion, FinishAndRefusals) {
    CWindowRender a, b;
    CAdvText ta, tb;
    AdvWindowFadeParams params{1, 400, &a, &b, &ta, &tb};
    CAdvWindowMotion_Fade fade;
    ASSERT_EQ(fade.Init(&params), S_OK);
    // One frame of 400 ms brings the alpha only to about 10, so the 256 below can come only from
    // Finish.
    fade.Update(16);
    EXPECT_EQ(fade.Finish(), S_OK);
    EXPECT_EQ(a.GetAlpha(), 256u);
    EXPECT_FALSE(fade.IsFinished()) << "a forced finish leaves the motion to its owner";
    // The other fields are those the first Init accepted, so the one null target is the reason for
    // the refusal.
    params.textB = nullptr;
    EXPECT_EQ(fade.Init(&params), E_INVALIDARG);
    EXPECT_EQ(fade.Init(nullptr), E_INVALIDARG);
}

}  // namespace
