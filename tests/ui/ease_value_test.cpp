// Eased values (constant speed, accelerating, decelerating, finished at once, skipped when the
// interface is not animated).
#include <gtest/gtest.h>

#include "core/input.h"
#include "data/game_system_inf.h"
#include "ui/ease_value.h"

namespace {

TEST(EaseValue, MovesByItsMode) {
    // Each case makes a single update, so with t = step / duration, mode 0 covers t of the
    // distance, mode 1 covers t squared and mode -1 covers 1 - (1 - t) squared. For example, 0.5 s
    // of 2 s gives t = 0.25, and 1 - 0.75 * 0.75 = 0.4375 puts the value at 43.75.
    struct Case {
        float duration, from, to;
        INT mode;
        float step, expected;
        BOOL moving;
    } cases[] = {
        {0.5f, 0, 1, 0, 0.25f, 0.5f, TRUE},   // constant speed
        {1, 0, 100, 1, 0.5f, 25, TRUE},       // slow start
        {1, 0, 100, -1, 0.5f, 75, TRUE},      // slow end
        {1, 100, 0, -1, 0.5f, 25, TRUE},      // slow end, downwards
        {2, 0, 100, 1, 1.0f, 25, TRUE},       // slow start over two seconds
        {2, 0, 100, -1, 0.5f, 43.75f, TRUE},  // slow end over two seconds
        {1, 0, 100, 0, 1.0f, 100, FALSE},     // the end reached exactly
        {1, 0, 100, 5, 2.0f, 100, FALSE},     // past the end
    };
    for (const Case& c : cases) {
        CEaseValue e;
        e.Start(c.duration, c.from, c.to, c.mode);
        EXPECT_EQ(e.Update(c.step), c.moving) << c.mode << " " << c.step;
        EXPECT_NEAR(e.GetValue(), c.expected, 1e-4) << c.mode << " " << c.step;
        EXPECT_EQ(e.previous, c.from);
    }
    CEaseValue e;
    e.Start(0.5f, 0, 1, 0);
    e.Update(0.25f);
    // The two steps add up to the whole 0.5 s, and the update that arrives already answers FALSE.
    EXPECT_FALSE(e.Update(0.25f));
    EXPECT_EQ(e.GetValue(), 1.0f);
    EXPECT_FALSE(e.IsMoving());
    EXPECT_FALSE(e.Update(0.25f)) << "already at the end";
    e.Start(1, 0, 10, 0);  // started again: the time starts afresh
    EXPECT_TRUE(e.Update(0.25f));
    EXPECT_NEAR(e.GetValue(), 2.5f, 1e-5);
}

TEST(EaseValue, NothingToMoveEndsAtOnce) {
    // Both finish inside the start call, one for its equal ends and one for its zero duration, so
    // the final value can be read before any update.
    CEaseValue same, instant;
    same.Start(1, 7, 7, 1);
    EXPECT_FALSE(same.IsMoving());
    EXPECT_EQ(same.GetValue(), 7.0f);
    instant.StartMs(0, 3, 9, 0);
    EXPECT_EQ(instant.GetValue(), 9.0f);
    EXPECT_FALSE(instant.Update(0.016f));
    EXPECT_EQ(instant.GetValue(), 9.0f);
}

TEST(EaseValue, AnInterfaceWithoutAnimationJumpsToTheEnd) {
    CGameSystemInf* settings = GetGameSystemInf();
    const bool saved = settings->IsInterfaceAnimation();
    CEaseValue e;
    settings->SetInterfaceAnimation(true);
    e.StartMs(1000, 0, 10, 0);
    EXPECT_TRUE(e.UpdateMs(100));
    EXPECT_NEAR(e.GetValue(), 1.0f, 1e-5);
    // Switched off in mid-move, the setting acts at the next update: 200 ms of 1000 would give 2,
    // but the value goes straight to 10.
    settings->SetInterfaceAnimation(false);
    EXPECT_FALSE(e.UpdateMs(100));
    EXPECT_EQ(e.GetValue(), 10.0f);
    settings->SetInterfaceAnimation(saved);
}

// A game device whose button 0 is held while held is set.
class SkipPad : public IJoyStick {
public:
    bool Poll(BYTE buttons[64], BYTE analog[64]) override {
        // Both arrays are rewritten on every poll, so clearing held reads as a release.
        for (int i = 0; i < 64; ++i) buttons[i] = analog[i] = 0;
        if (held) buttons[0] = 0x80, analog[0] = 255;
        return true;
    }
    bool held = false;
};

TEST(EaseValue, HoldingTheSkipButtonJumpsToTheEnd) {
    CGameSystemInf* settings = GetGameSystemInf();
    const bool saved = settings->IsInterfaceAnimation();
    settings->SetInterfaceAnimation(true);
    SkipPad pad;
    ASSERT_TRUE(g_Input.SetDevice(0, &pad));
    ASSERT_TRUE(g_Input.AddAssignment(EASE_SKIP_BUTTON, 1, 0));
    g_Input.Update(true, false, 16);
    CEaseValue e;
    e.StartMs(1000, 0, 10, 1);
    EXPECT_TRUE(e.UpdateMs(500)) << "not held: it moves";
    EXPECT_NEAR(e.GetValue(), 2.5f, 1e-5);
    pad.held = true;
    // A change of held reaches the eased value only once g_Input has polled the pad again, hence
    // an input update after each change.
    g_Input.Update(true, false, 16);
    EXPECT_FALSE(e.UpdateMs(16));
    EXPECT_EQ(e.GetValue(), 10.0f);
    EXPECT_FALSE(e.IsMoving());
    // The release is polled before the device goes, so the button is not left held for later
    // tests. The pad is a local object, so it has to be detached before this function returns.
    pad.held = false;
    g_Input.Update(true, false, 16);
    g_Input.ClearDevices();
    settings->SetInterfaceAnimation(saved);
}

}  // namespace
