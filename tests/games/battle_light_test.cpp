// The battle's light (sparks and nodes) and the layout of its gauge, background and node lines.
#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "games/battle_hud.h"
#include "games/battle_light.h"
#include "support/report_recorder.h"

namespace {

// AddSpark is called on every tick, but RunPhase advances the count that decides when a spark may
// start, so the two calls must stay paired in this order for the expected ticks to hold.
TEST(BattleLight, CursorLeavesOneSparkEachEightTicksEachLivingThirtyTicks) {
    CBattleLight light;
    std::vector<int32_t> startedAt;
    for (int t = 0; t < 64; ++t) {
        // The next index moves on only when a slot was taken, so comparing it before and after the
        // call shows whether a spark started.
        const int32_t before = light.NextSpark();
        light.AddSpark(100.0f + t, 200.0f);  // the cursor moves every tick
        if (light.NextSpark() != before) startedAt.push_back(t);
        light.RunPhase();
    }
    EXPECT_EQ(startedAt, (std::vector<int32_t>{0, 8, 16, 24, 32, 40, 48, 56}));
    // A spark started at tick 0 is gone after 30 ticks; 56's is alive and drifted down.
    EXPECT_FALSE(light.Spark(0).alive);
    // The spark from tick 32 has had 32 phases by now, past its thirty, while the one from tick 40
    // has had 24.
    EXPECT_EQ(light.LiveSparks(), 3);  // 40, 48, 56
    // Slot 7 was filled at tick 56 and has run eight phases, ticks 56 to 63, at 1.5 down each: 200
    // + 12 = 212.
    EXPECT_FLOAT_EQ(light.Spark(7).y, 200.0f + 1.5f * 8);
    EXPECT_EQ(light.Spark(7).frame, 4);
}

TEST(BattleLight, LiveSlotIsNeverOverwritten) {
    CBattleLight light;
    // Forty calls within one eighth frame fill the ring; the next call finds slot 0 alive.
    for (int i = 0; i < 40; ++i) light.AddSpark(static_cast<float>(i), 0.0f);
    EXPECT_EQ(light.LiveSparks(), 40);
    // Forty starts bring the index round to 0, where the oldest spark still lives because no phase
    // has run.
    ASSERT_EQ(light.NextSpark(), 0);
    light.AddSpark(999.0f, 0.0f);
    // A refused call must leave both the index and the living spark's position as they were.
    EXPECT_EQ(light.NextSpark(), 0);
    EXPECT_EQ(light.Spark(0).x, 0.0f);
    // Once slot 0 has died the ring goes on from it, on the next eighth frame.
    for (int t = 0; t < 32; ++t) light.RunPhase();
    EXPECT_EQ(light.LiveSparks(), 0);
    // The 32 phases above do two jobs: they outlast the thirty-tick life, and as a multiple of
    // eight they land on a frame where a spark may start. With 30 this call would add nothing.
    light.AddSpark(7.0f, 0.0f);
    EXPECT_EQ(light.NextSpark(), 1);
    EXPECT_EQ(light.Spark(0).x, 7.0f);
}

TEST(BattleLight, NodesPulseClearAndRefuseASeventh) {
    CBattleLight light;
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(light.AddNode(10.0f * i, 20.0f));
    EXPECT_TRUE(light.IsNodeSetFull());
    // Created after the six good calls, so that the error it finds comes from the seventh.
    ReportRecorder log;
    EXPECT_FALSE(light.AddNode(1.0f, 1.0f));
    EXPECT_TRUE(log.Contains("error"));
    EXPECT_EQ(light.GetNodeCount(), 6);
    float x = 0, y = 0;
    light.GetNodePosition(3, &x, &y);
    EXPECT_EQ(x, 30.0f);
    std::vector<int32_t> frames;
    for (int t = 0; t < 6; ++t) {
        light.RunPhase();
        frames.push_back(light.Node(0).frame);
    }
    // One step per phase through five pictures, 0 to 4, then round again.
    EXPECT_EQ(frames, (std::vector<int32_t>{1, 2, 3, 4, 0, 1}));
    light.ClearNodes();
    EXPECT_EQ(light.GetNodeCount(), 0);
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(light.Node(i).alive);
    // Clearing gives the room back, so a full set accepts nodes again.
    EXPECT_TRUE(light.AddNode(1.0f, 1.0f));
}

TEST(BattleHud, TimeBarWidthAndStripWrap) {
    struct Case {
        int32_t s;
        float r;
        float left, right;  // drawn extent of the bar
    };
    // With s = 200 and r = 0.5 the bar is 620 * 0.5 = 310 wide and ends at 85 + 310 = 395. The s
    // values 0 and 620 are the ends of the scroll, where one piece of the strip has no width.
    for (const Case& c : {Case{0, 0.0f, 85, 85}, Case{0, 1.0f, 85, 705}, Case{300, 1.0f, 85, 705},
                          Case{620, 1.0f, 85, 705}, Case{200, 0.5f, 85, 395}}) {
        SCOPED_TRACE(testing::Message() << c.s << " " << c.r);
        SBattleQuad bar[2];
        LayoutTimeBar(c.s, c.r, bar);
        EXPECT_FLOAT_EQ(bar[0].x, c.left);
        EXPECT_FLOAT_EQ(bar[0].x + bar[0].Width(), bar[1].x);  // the halves meet
        EXPECT_FLOAT_EQ(bar[1].x + bar[1].Width(), c.right);
        // The source widths add up to 620 whatever r is, so a shorter bar is the whole picture
        // squeezed, not cut off.
        EXPECT_EQ(bar[0].src[2] + bar[1].src[2], 620);
        SBattleQuad strip[2];
        LayoutGaugeStrip(c.s, strip);
        EXPECT_FLOAT_EQ(strip[0].x + strip[0].Width(), strip[1].x);
        EXPECT_FLOAT_EQ(strip[1].x + strip[1].Width(), 705.0f);  // the strip always spans 620
        EXPECT_EQ(strip[0].src[0], 621 - c.s);
        EXPECT_EQ(strip[1].src[2], 620 - c.s);
        EXPECT_FLOAT_EQ(strip[1].x, 85.0f + c.s);
    }
}

TEST(BattleHud, ShakenBackgroundFillsTheBareEdge) {
    struct Case {
        int32_t dx, dy;
        std::vector<std::array<int, 4>> srcs;
        std::vector<std::pair<float, float>> at;
    };
    // Each filler is drawn where it lies in the unmoved picture, and the shifted picture comes
    // last. For (3, -4) the bare edges are the left 3 columns and the bottom 4 rows, from 576 - 4
    // = 572.
    const Case cases[] = {
        {0, 0, {{0, 0, 1024, 576}}, {{0, 0}}},
        {-7, 0, {{1017, 0, 7, 576}, {0, 0, 1024, 576}}, {{1017, 0}, {-7, 0}}},
        {5, 0, {{0, 0, 5, 576}, {0, 0, 1024, 576}}, {{0, 0}, {5, 0}}},
        {3,
         -4,
         {{0, 0, 3, 576}, {0, 572, 1024, 4}, {0, 0, 1024, 576}},
         {{0, 0}, {0, 572}, {3, -4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        SBattleQuad q[3];
        const int n = LayoutBattleBg(c.dx, c.dy, q);
        ASSERT_EQ(n, static_cast<int>(c.srcs.size()));
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ((std::array<int, 4>{q[i].src[0], q[i].src[1], q[i].src[2], q[i].src[3]}),
                      c.srcs[i]);
            EXPECT_EQ(q[i].x, c.at[i].first);
            EXPECT_EQ(q[i].y, c.at[i].second);
        }
    }
    // The level goes into green and blue while alpha and red stay full, so 128 gives 0x80 in both.
    EXPECT_EQ(BattleBgTintFactor(255), 0xFFFFFFFFu);
    EXPECT_EQ(BattleBgTintFactor(0), 0xFFFF0000u);
    EXPECT_EQ(BattleBgTintFactor(128), 0xFFFF8080u);
}

TEST(BattleHud, LineStripIsACapsuleAroundTheSegment) {
    CTransformVertexNT v[6];
    BuildLineStrip(100.0f, 100.0f, 200.0f, 100.0f, 0.0f, 3.5f, 0xC0C0C0FFu, v);
    // Tip, two side points at each end, then the far tip: the half width of 3.5 puts the tips at
    // 96.5 and 203.5 and the sides at 100 ± 3.5.
    const float expect[6][2] = {{96.5f, 100},  {100, 103.5f}, {100, 96.5f},
                                {200, 103.5f}, {200, 96.5f},  {203.5f, 100}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(v[i].x, expect[i][0], 1e-3);
        EXPECT_NEAR(v[i].y, expect[i][1], 1e-3);
        EXPECT_EQ(v[i].diffuse, 0xC0C0C0FFu);
    }
}

}  // namespace
