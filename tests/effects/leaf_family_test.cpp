// The leaf family's ticks without a device: the gust's wind and fade, the petals' fade, the
// single leaf's drift, the candles' loops, the sparks and lamps, and the snake's fades.
#include <gtest/gtest.h>

#include <cmath>

#include "core/task_info.h"
#include "effects/candle.h"
#include "effects/cherry.h"
#include "effects/lamp.h"
#include "effects/leaf.h"
#include "effects/leaf_with.h"
#include "effects/snake.h"
#include "effects/spark.h"
#include "platform/kernel/crt.h"

namespace {

// A task holding the work, as the task-level functions see it.
struct WorkTask {
    // The work is a local of the test, declared before the holder, so the holder goes first at the
    // end of the scope. Its destructor detaches the work while both still exist, and the task
    // member then dies without a pointer to it.
    explicit WorkTask(ITaskWork* work) { task.SetWork(work); }
    ~WorkTask() { task.SetWork(nullptr); }
    CTaskInfo task;
};

// The comparison is exact on purpose: multiples of 32 this small are whole numbers a float holds
// without rounding, so a row that was left alone matches bit for bit and any shift shows.
bool OnLattice(const TWork_CEffectLeaf& w, int r) {
    for (int c = 0; c < kGridCols; ++c)
        if (w.grid[r][c].x != 32.0f * c || w.grid[r][c].y != 32.0f * r) return false;
    return true;
}

TEST(LeafGust, LeavesFadeOverTicks136To225AndTheGustIsDoneFromThen) {
    crt_srand(2);
    TWork_CEffectLeaf w;
    WorkTask holder(&w);
    for (int tick = 1; tick <= 135; ++tick) {
        w.Update();
        ASSERT_EQ(w.alpha, 255) << tick;
        ASSERT_FALSE(IsLeafEffectDone(&holder.task)) << tick;
    }
    // The fade spans ticks 136 to 225, and its alpha is the rest of the fade times 255 over 90,
    // cut to an integer: on tick 136 that is 89 * 255 / 90 = 252.
    EXPECT_EQ(w.fadeTotal, 90u);
    w.Update();  // tick 136
    EXPECT_EQ(w.alpha, 252);
    for (int tick = 137; tick < 225; ++tick) {
        w.Update();
        ASSERT_FALSE(IsLeafEffectDone(&holder.task)) << tick;
        // The product comes before the division. Dividing first would give 0 for each tick of the
        // fade, where tick 180 needs 45 * 255 / 90 = 127.
        ASSERT_EQ(w.alpha, (225 - tick) * 255 / 90) << tick;
    }
    w.Update();  // tick 225
    EXPECT_EQ(w.alpha, 0);
    EXPECT_TRUE(IsLeafEffectDone(&holder.task));
    for (int i = 0; i < 50; ++i) w.Update();
    EXPECT_TRUE(IsLeafEffectDone(&holder.task));
    // 225 ticks and 50 more make 275, at 4 degrees each. The sum of 1100 also shows that the angle
    // is not wrapped at 360.
    EXPECT_EQ(w.swayAngle, 275u * 4);  // the wind goes on
}

TEST(LeafGust, OnlyTheTopSevenRowsBend) {
    crt_srand(4);
    TWork_CEffectLeaf w;
    // At 4 degrees a tick, 60 ticks turn the angle through 240 degrees, so the rows below the
    // seventh are watched while the top ones bend one way and then the other.
    for (int tick = 0; tick < 60; ++tick) {
        w.Update();
        for (int r = 7; r < kGridRows; ++r) ASSERT_TRUE(OnLattice(w, r)) << tick << " " << r;
    }
    // At full bend (90 degrees) the rows shift by these, every column alike.
    const float shifts[7] = {2.3f, -3.61f, -7.0f, -7.58f, -5.94f, -3.26f, -0.93f};
    // The angle is set by hand and SwayTopRows called directly, since Update would move the angle
    // on before the check.
    w.swayAngle = 90;
    w.SwayTopRows();
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < kGridCols; c += 8) {
            EXPECT_NEAR(w.grid[r][c].x - 32.0f * c, shifts[r], 0.01f) << r;
            EXPECT_EQ(w.grid[r][c].y, 32.0f * r);
        }
    // At multiples of 180 degrees the rows must be back on the lattice, although the call before
    // left them bent. So each call places the points from the lattice instead of adding to the
    // last shift. The small tolerance covers a sine that is not quite 0 for a rounded pi.
    for (DWORD angle : {0u, 180u, 360u, 540u}) {
        w.swayAngle = angle;
        w.SwayTopRows();
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < kGridCols; ++c)
                ASSERT_NEAR(w.grid[r][c].x, 32.0f * c, 1e-4f) << angle << " " << r;
    }
}

TEST(CherryPetals, AFadeOfOneSecondRunsSixtyTicksFrom250) {
    TWork_CEffectCherry w;
    WorkTask holder(&w);
    crt_srand(6);
    w.Update();
    SetCherryEffectFadeOut(&holder.task, 1000);
    // 1000 ms become 60 ticks. The first leaves 59 * 255 / 60 = 250 after truncation, and the
    // sixtieth reaches 0, which is when the fade counts as done.
    EXPECT_EQ(w.fadeTotal, 60u);
    w.Update();
    EXPECT_EQ(w.alpha, 250);
    for (int tick = 2; tick < 60; ++tick) {
        w.Update();
        ASSERT_FALSE(IsCherryEffectFadeOutDone(&holder.task));
    }
    w.Update();
    EXPECT_EQ(w.alpha, 0);
    EXPECT_TRUE(IsCherryEffectFadeOutDone(&holder.task));
}

TEST(SingleLeaf, DriftsToTheBottomLeftAndLandsOnTick267) {
    TWork_CEffectLeafWith w;
    for (int tick = 1; tick < 267; ++tick) {
        w.Update();
        ASSERT_FALSE(w.IsLanded()) << tick << " y " << w.y;
    }
    w.Update();
    EXPECT_TRUE(w.IsLanded());
    EXPECT_GE(w.y, 596.0f);
    EXPECT_NEAR(w.x, 0.0f, 10.0f);  // about 690 pixels left of its start
    // The position is kept right after landing, and a further Update must leave it exactly equal,
    // so the landed state has to stop both the fall and the drift.
    const float x = w.x, y = w.y;
    w.Update();
    EXPECT_EQ(w.x, x);  // landed: nothing moves any more
    EXPECT_EQ(w.y, y);
}

TEST(CandleGlow, EachFlameLoopsItsOwnSequence) {
    const int lengths[4] = {32, 30, 32, 35};
    for (int i = 0; i < 4; ++i) {
        int n = 0;
        while (CandleSequence(i)[n].duration > 0) ++n;
        EXPECT_EQ(n, lengths[i]);
    }
    TWork_CEffectCandle w;
    w.Update();  // the flames take their places
    EXPECT_EQ(w.flames[2].x, 160.0f);
    EXPECT_EQ(w.flames[3].y, 323.0f);
    // The first Update only places the flames, so the count starts after it. Four ticks then move
    // each flame one entry on, and each wraps at its own length: after 35 steps flame 0 is at
    // entry 3, flame 1 at 5 and flame 3 back at 0.
    for (int k = 1; k <= 35; ++k) {
        for (int t = 0; t < 4; ++t) w.Update();
        for (int i = 0; i < 4; ++i) ASSERT_EQ(w.flames[i].entry, k % lengths[i]) << k << " " << i;
    }
    EXPECT_EQ(&w.flames[1].Frame(), &CandleFrames[4]);  // flame 1, entry 5: frame 4
}

TEST(Sparks, RiseUntilAboveTheTopAndReEnterBelowTheBottom) {
    crt_srand(8);
    for (float y : {-10.0f, -10.5f}) {
        Spark s;
        s.SparkSpawn();
        // With no speed, the rise leaves y at the value under test. The limit itself, -10, still
        // counts as rising, and only a spark beyond it changes state.
        s.vy = 0.0f;
        s.y = y;
        s.SparkRise();
        if (y == -10.0f) {
            EXPECT_TRUE(s.state == &Spark::SparkRise);
            continue;
        }
        ASSERT_TRUE(s.state == &Spark::SparkRespawn);
        // The depth is noted because a respawn gives the spark a new height but must keep its
        // depth.
        const float depth = s.depth;
        s.SparkRespawn();
        EXPECT_GE(s.y, 576.0f);
        EXPECT_LE(s.y, 585.0f);
        EXPECT_EQ(s.depth, depth);
        EXPECT_TRUE(s.state == &Spark::SparkRise);
    }
}

TEST(Sparks, GlowIsFullNearTheBottomAndDarkAboveTheTop) {
    InitSparkHexagon();
    struct Case {
        float y;
        int brightness;  // -1: anything
    };
    const Case cases[] = {{415.0f, 255}, {900.0f, 255}, {-0.5f, 0}, {-200.0f, 0}, {300.0f, -1}};
    crt_srand(10);
    for (const Case& c : cases) {
        Spark s;
        s.x = 100.0f;
        s.y = c.y;
        s.depth = 0.0f;
        // The glow is drawn many times for each height, so the limits must hold along the whole
        // seeded random sequence and not just for one lucky value.
        for (int i = 0; i < 200; ++i) {
            ColourVertex fan[8];
            s.SparkGlow(fan);
            // The centre's alpha is the brightness b. Red stays full, green equals b and blue is b
            // / 2, so a dimmer spark turns redder as it fades. The rim is red with alpha 0, and
            // vertex 7 repeats vertex 1 to close the hexagon.
            const DWORD b = fan[0].colour >> 24;
            if (c.brightness >= 0) {
                ASSERT_EQ(b, static_cast<DWORD>(c.brightness)) << c.y;
            }
            EXPECT_EQ(fan[0].colour & 0x00FF0000u, 0x00FF0000u);
            EXPECT_EQ((fan[0].colour >> 8) & 0xFF, b);
            EXPECT_EQ(fan[0].colour & 0xFF, b / 2);
            EXPECT_EQ(fan[1].colour, 0x00FF0000u);
            EXPECT_FLOAT_EQ(fan[1].x, 110.0f);  // radius 10 at depth 0
            EXPECT_EQ(fan[7].x, fan[1].x);
        }
    }
}

TEST(Sparks, AFadeOfZeroArmsNothing) {
    TWork_CEffectSpark w;
    WorkTask holder(&w);
    crt_srand(12);
    // A fade of 0 is neither an instant one nor a finished one: the alpha stays full and the done
    // check stays false, so a caller must not wait for it after passing 0.
    SetSparkEffectFadeOut(&holder.task, 0);
    for (int i = 0; i < 100; ++i) w.Update();
    EXPECT_EQ(w.alpha, 255);
    EXPECT_FALSE(IsSparkEffectFadeOutDone(&holder.task));
}

TEST(Lamps, LayoutByVariantAndFlickerWidensTheDiamond) {
    struct Case {
        DWORD variant;
        DWORD count;
    };
    for (const Case& c : {Case{1, 15}, Case{2, 8}, Case{0, 8}, Case{3, 8}, Case{0xFFFFFFFF, 8}}) {
        TWork_CEffectLamp w;
        // A flicker is set beforehand to show that choosing a layout clears it. Only variant 1
        // selects the layout of 15 lamps; any other tried value, even 0xFFFFFFFF, falls back to
        // the one of 8.
        w.flicker[0] = 2;
        w.SetLampLayout(c.variant);
        EXPECT_EQ(w.lampCount, c.count) << c.variant;
        EXPECT_EQ(w.lamps, c.count == 15 ? LampLayout1 : LampLayout2);
        EXPECT_EQ(w.flicker[0], 0);
    }
    TWork_CEffectLamp w;
    w.SetLampLayout(2);
    // The flicker is added to both half sizes: 5.02 + 3 = 8.02 and 17.52 + 3 = 20.52, about the
    // centre (306, 141). Vertex 5 repeats vertex 1 to close the diamond.
    w.flicker[4] = 3;  // half width 5.02, half height 17.52
    ColourVertex fan[6];
    w.LampFan(4, fan);
    EXPECT_EQ(fan[0].colour, 0x80FFFF00u);
    EXPECT_NEAR(fan[2].x - 306.0f, 8.02f, 1e-4f);
    EXPECT_NEAR(306.0f - fan[4].x, 8.02f, 1e-4f);
    EXPECT_NEAR(141.0f - fan[1].y, 20.52f, 1e-4f);
    EXPECT_EQ(fan[5].y, fan[1].y);
    EXPECT_EQ(fan[3].colour, 0x00FFFF00u);
    crt_srand(14);
    for (int i = 0; i < 50; ++i) {
        w.Update();
        // The flicker is an unsigned byte, so a step below 0 would wrap to 255 and fail this check
        // as well.
        for (BYTE f : w.flicker) ASSERT_LE(f, 3);
    }
}

TEST(Snake, FadesInAndOutOverTwoHundredFiftySixTicks) {
    TWork_CEffectSnake w;
    EXPECT_EQ(w.alpha, 0);
    int ticks = 0;
    int peak = 0;
    // The snake starts at alpha 0 and must still not count as done, or this loop would end with no
    // ticks. The limit of 1000 keeps a fade that never ends from hanging the test.
    while (!w.IsSnakeDone() && ticks < 1000) {
        w.Update();
        ++ticks;
        // This keeps the last tick at full alpha, so 128 means that the fall starts right after
        // the middle.
        if (w.alpha == 255) peak = ticks;
    }
    EXPECT_EQ(ticks, 256);
    EXPECT_EQ(peak, 128);
    EXPECT_EQ(w.alpha, 0);
    EXPECT_NEAR(w.rotation, 2.56f, 0.001f);
    // The front quad covers the 800 x 600 area from the top-left corner.
    CVertex2D front;
    w.FrontQuad(&front);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (int i = 0; i < 4; ++i) {
        minX = std::fmin(minX, front.Vertices()[i].x);
        maxX = std::fmax(maxX, front.Vertices()[i].x);
        minY = std::fmin(minY, front.Vertices()[i].y);
        maxY = std::fmax(maxY, front.Vertices()[i].y);
    }
    // Direct3D up to version 9 has its pixel centres at whole coordinates, so a quad that covers
    // the pixels 0 to 799 exactly runs from -0.5 to 799.5.
    EXPECT_EQ(minX, -0.5f);
    EXPECT_EQ(maxX, 799.5f);
    EXPECT_EQ(minY, -0.5f);
    EXPECT_EQ(maxY, 599.5f);
}

}  // namespace
