// The screen fade: its opacity over time, its end states, restarts, pausing and bad arguments.
#include "effects/fade.h"
#include "effects_fixture.h"
#include "graphics/blend_func.h"
#include "graphics/draw_sprite.h"

namespace fxtest {
namespace {

using ScreenFade = EffectsTest;

// A failed cast is recorded but does not stop the test, and callers dereference the result at
// once, so pass the task of a fade.
CTWrok_Fade* Fade(CTaskInfo* task) {
    CTWrok_Fade* work = nullptr;
    EXPECT_EQ(CastTaskWork<CTWrok_Fade>(task, &work), S_OK);
    return work;
}

TEST_F(ScreenFade, OutToBlackIsHalfwayAt400MsAndStaysOpaqueUntilItsOwnerEndsIt) {
    ShowScene(0);
    ASSERT_EQ(CreateFadeTask(&slot, nullptr, 800, 0x000000, false, 0, 0, 0xFFFFFFFF), S_OK);
    EXPECT_STREQ(slot->GetWork()->GetName(), "CTWork_Fade");
    Frame(100);  // linked this frame: its first move comes next frame
    EXPECT_EQ(Fade(slot)->alpha, 0);
    // Half of the 800 ms is 2048 of 4096 parts, and 255 * 2048 >> 12 gives 127, rounded down from
    // 127.5.
    for (int i = 0; i < 4; ++i) Frame(100);
    EXPECT_EQ(Fade(slot)->elapsed, 400u);
    EXPECT_EQ(Fade(slot)->alpha, 127);
    // Black at 127 over the picture: each channel keeps 128 / 255 of itself.
    const std::uint32_t under = OldPicture(300, 300), got = Screen().at(300, 300);
    // Blue, green and red sit at bits 0, 8 and 16. A channel of 200 should come out as 200 * 128 /
    // 255 = 100, with 2 either way left for rounding.
    for (int s : {0, 8, 16}) {
        const int expect = static_cast<int>(((under >> s) & 0xFF) * 128 / 255);
        EXPECT_NEAR(static_cast<int>((got >> s) & 0xFF), expect, 2);
    }
    for (int i = 0; i < 4; ++i) Frame(100);
    EXPECT_EQ(Fade(slot)->alpha, 255);
    EXPECT_FALSE(IsFadeRunning(slot));
    // A finished fade no longer counts as running, yet its task lives on and must keep the screen
    // black.
    Frame(100);
    Frame(100);
    EXPECT_TRUE(slot->IsAlive());
    EXPECT_EQ(Screen().at(300, 300) & 0xFFFFFF, 0u);
}

// A fade in the multiplying kind, as the flash and the surprise's flash also fill the screen:
// the picture is multiplied by the fade's colour, which its opacity fades toward white (no
// change). That colour is the kind's colour for untextured drawing.
TEST_F(ScreenFade, AMultiplyingFadeTintsThePictureByItsColourFadedTowardWhite) {
    ShowScene(0);
    const BYTE red = 0xE0, green = 0x80, blue = 0x30;
    // The colour goes in with red in the low byte, 0x3080E0 here, while screen pixels hold red at
    // bit 16; tint below is therefore packed the other way round.
    ASSERT_EQ(CreateFadeTask(&slot, nullptr, 800, red | green << 8 | blue << 16, false, BLEND_MULTI,
                             0, kEffectPriority),
              S_OK);
    Frame(100);
    struct Step {
        int frames;  // of 100 ms
        BYTE alpha;
    } const steps[] = {{4, 127}, {4, 255}};
    // Both steps run on the same fade, so their frames add up: 400 ms after the first, 800 ms
    // after the second.
    for (const Step& step : steps) {
        for (int i = 0; i < step.frames; ++i) Frame(100);
        ASSERT_EQ(Fade(slot)->alpha, step.alpha);
        // At alpha 127 green 128 becomes 128 + 127 * 128 / 255 = 191; at alpha 255 the added part
        // is 0 and the colour stays as given.
        auto faded = [&step](DWORD c) { return c + (255 - c) * (255 - step.alpha) / 255; };
        const DWORD tint = 0xFF000000u | faded(red) << 16 | faded(green) << 8 | faded(blue);
        DWORD untextured = 0;
        ASSERT_EQ(CGsSprite::GetBlendFunc(BLEND_MULTI)
                      ->GetColorNT(&untextured, red, green, blue, step.alpha),
                  S_OK);
        EXPECT_EQ(untextured, tint) << "alpha " << int{step.alpha};
        const Image screen = Screen();
        for (const POINT at : {POINT{100, 100}, POINT{300, 280}, POINT{300, 300}}) {
            const std::uint32_t under = OldPicture(at.x, at.y), got = screen.at(at.x, at.y);
            for (int s : {0, 8, 16}) {
                // Multiplying a picture channel of 200 by a tint channel of 191 gives 200 * 191 /
                // 255 = 149.
                const int expect =
                    static_cast<int>(((under >> s) & 0xFF) * ((tint >> s) & 0xFF) / 255);
                EXPECT_NEAR(static_cast<int>((got >> s) & 0xFF), expect, 1)
                    << "alpha " << int{step.alpha} << " at " << at.x << ", " << at.y;
            }
        }
    }
}

TEST_F(ScreenFade, InEndsTransparentAndAZeroDurationTakesOneMillisecond) {
    struct Case {
        DWORD duration;
        bool fromColour;
        DWORD frames;  // 10 ms frames to the end
        // The 50000 ms case is cut to 30000 ms, hence 3000 frames of 10 ms. A duration of 0
        // becomes 1 ms, so one frame already passes the end.
        BYTE finalAlpha;
    } const cases[] = {
        {100, true, 10, 0}, {0, true, 1, 0}, {0, false, 1, 255}, {50000, false, 3000, 255}};
    for (const Case& c : cases) {
        CTaskInfo* task = nullptr;
        ASSERT_EQ(CreateFadeTask(&task, nullptr, c.duration, 0xFFFFFF, c.fromColour, 0, 0, 5000),
                  S_OK);
        CTWrok_Fade* fade = Fade(task);
        EXPECT_EQ(fade->alpha, c.fromColour ? 255 : 0);
        EXPECT_EQ(fade->duration, c.duration == 0 ? 1u : std::min<DWORD>(c.duration, 30000));
        // The work is updated directly, not through the controller, so no frame is lost to linking
        // the task.
        for (DWORD i = 0; i < c.frames; ++i) fade->Update(10);
        EXPECT_EQ(fade->alpha, c.finalAlpha) << c.duration;
        EXPECT_FALSE(IsFadeRunning(task));
        EndTask(task);
    }
}

TEST_F(ScreenFade, ARestartInTheSameSlotBeginsAgainAndPausingHoldsItRunning) {
    ASSERT_EQ(CreateFadeTask(&slot, nullptr, 800, 0, false, 0, 0, 0xFFFFFFFF), S_OK);
    CTaskInfo* task = slot;
    Frame(16);
    for (int i = 0; i < 4; ++i) Frame(100);
    EXPECT_EQ(Fade(slot)->alpha, 127);
    // The slot still holds a live fade, so the same task is set up again with new values and its
    // time goes back to 0.
    ASSERT_EQ(CreateFadeTask(&slot, nullptr, 200, 0x102030, true, 1, 0, 0xFFFFFFFF), S_OK);
    EXPECT_EQ(slot, task);
    EXPECT_EQ(Fade(slot)->alpha, 255);
    EXPECT_EQ(Fade(slot)->elapsed, 0u);
    EXPECT_EQ(Fade(slot)->blend, 1u);
    EXPECT_EQ(Fade(slot)->rgb, 0x102030u);

    EXPECT_EQ(SetFadePaused(slot, true), S_OK);
    // These two frames would cover the whole 200 ms if the pause did not hold the time.
    Frame(100);
    Frame(100);
    EXPECT_EQ(Fade(slot)->alpha, 255);
    EXPECT_TRUE(IsFadeRunning(slot));
    EXPECT_EQ(SetFadePaused(slot, false), S_OK);
    // The restarted task was linked long ago, so this frame counts in full: 100 of 200 ms.
    Frame(100);
    EXPECT_EQ(Fade(slot)->alpha, 127);  // 255 + (-255 * 2048 >> 12), the shift rounding down

    EXPECT_FALSE(IsFadeRunning(nullptr));
    EXPECT_EQ(SetFadePaused(nullptr, true), S_FALSE);
    ReportRecorder log;
    CTaskInfo* other = nullptr;
    // Blend kind 10 is refused before a task is made, which leaves the caller's pointer null.
    EXPECT_EQ(CreateFadeTask(&other, nullptr, 800, 0, false, 10, 0, 0), E_INVALIDARG);
    EXPECT_EQ(other, nullptr);
}

}  // namespace
}  // namespace fxtest
