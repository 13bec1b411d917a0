// Eased values (constant speed, accelerating, decelerating, finished at once, skipped when the
// interface is not animated) and the cursor sound trigger.
#include <gtest/gtest.h>

#include "data/game_system_inf.h"
#include "ui/ease_value.h"

namespace {

TEST(EaseValue, MovesByItsMode) {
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
    EXPECT_FALSE(e.Update(0.25f));
    EXPECT_EQ(e.GetValue(), 1.0f);
    EXPECT_FALSE(e.IsMoving());
    EXPECT_FALSE(e.Update(0.25f)) << "already at the end";
}

TEST(EaseValue, NothingToMoveEndsAtOnce) {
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
    settings->SetInterfaceAnimation(false);
    EXPECT_FALSE(e.UpdateMs(100));
    EXPECT_EQ(e.GetValue(), 10.0f);
    settings->SetInterfaceAnimation(saved);
}

int g_played = 0;
LONG g_lastSe = -1;

TEST(CursorSeTrigger, PlaysOnceForEachNewItem) {
    SetCursorSeRequest([](LONG index) {
        ++g_played;
        g_lastSe = index;
        return true;
    });
    CCursorSeTrigger trigger;
    trigger.SetItem(0, 2);
    trigger.PlayIfChanged(1);
    EXPECT_EQ(g_played, 1);
    EXPECT_EQ(g_lastSe, 1);
    trigger.PlayIfChanged(1);
    EXPECT_EQ(g_played, 1) << "no new item";
    trigger.SetItem(0, 2);
    trigger.PlayIfChanged(1);
    EXPECT_EQ(g_played, 1) << "the same item again";
    trigger.SetItem(0, 3);
    trigger.PlayIfChanged(0);
    EXPECT_EQ(g_played, 2);
    trigger.SetItem(1, 3);
    trigger.PlayIfChanged(0);
    EXPECT_EQ(g_played, 3) << "a new group starts afresh";
    SetCursorSeRequest(nullptr);
}

}  // namespace
