// The falling leaves and petals: where and how a factor spawns by its depth band, how its
// animation advances and restarts, when it re-enters at the top, and the quad it fills.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "effects/leaf_factor.h"
#include "platform/kernel/crt.h"

namespace {

// The depth a spawned factor drew, recovered from its speed.
double DepthOf(const ILeafFactor& f) {
    // The drawn depth scales the speed the factor reports against its velocity: speed divided by
    // the length of (vx, vy) is 1 + depth. A speed of 3 with a velocity of length 2 gives 3 / 2 -
    // 1 = 0.5. The result carries float rounding, so callers must not compare it exactly with a
    // band limit.
    return f.speed / std::hypot(static_cast<double>(f.vx), static_cast<double>(f.vy)) - 1.0;
}

TEST(LeafFactor, DepthBandsChooseTheKind) {
    struct Case {
        float depth;
        int leafKind;
        int cherryKind;
    };
    // The depths come in pairs on either side of each band limit. The leaf changes kind between
    // 0.04 and 0.05 and between 0.8 and 0.81, the petal between 0.04 and 0.05 and between 0.6 and
    // 0.61. At 0.7 a leaf and a petal would both be kind 2, but for different bands.
    const Case cases[] = {{0.0f, 0, 1},  {0.04f, 0, 1}, {0.05f, 2, 3}, {0.6f, 2, 3},
                          {0.61f, 2, 2}, {0.8f, 2, 2},  {0.81f, 1, 2}, {1.99f, 1, 2}};
    crt_srand(3);
    for (const Case& c : cases) {
        CLeafFactor leaf;
        leaf.SelectKind(c.depth);
        EXPECT_EQ(leaf.kind, c.leafKind) << c.depth;
        EXPECT_EQ(leaf.restartKind, c.leafKind) << c.depth;
        CCherryFactor petal;
        petal.SelectKind(c.depth);
        EXPECT_EQ(petal.kind, c.cherryKind) << c.depth;
        // A petal of kind 3 draws its restart kind from 3 to 5, so only the range can be checked
        // here. The other kinds restart as themselves.
        if (c.cherryKind == 3) {
            EXPECT_GE(petal.restartKind, 3);
            EXPECT_LE(petal.restartKind, 5);
        } else {
            EXPECT_EQ(petal.restartKind, c.cherryKind) << c.depth;
        }
    }
}

TEST(LeafFactor, SpawnPlacesEveryFactorInItsRangesAndNeverOnTheEndMark) {
    crt_srand(11);
    std::set<int> leafKinds, restartKinds;
    std::set<int> bigEntries;
    for (int i = 0; i < 3000; ++i) {
        // A new factor's first Step both spawns it and makes its first fall move. The state is
        // therefore already Fall, and one velocity has to be taken off to get the spawn point
        // back.
        CLeafFactor leaf;
        leaf.Step();
        EXPECT_TRUE(leaf.state == &ILeafFactor::Fall);
        EXPECT_GE(leaf.frameTimer, 0);
        EXPECT_LT(leaf.frameTimer, 4);
        const float x0 = leaf.x - leaf.vx, y0 = leaf.y - leaf.vy;  // before the first move
        EXPECT_GE(x0, 0.0f);
        EXPECT_LE(x0, 1279.0f);
        EXPECT_GE(y0, -575.0f);
        EXPECT_LE(y0, 0.0f);
        EXPECT_LT(leaf.vx, 0.0f);  // 120 .. 135 degrees: left and down
        EXPECT_GT(leaf.vy, 0.0f);
        const double depth = DepthOf(leaf);
        // The limits 0.045 and 0.805 lie halfway between the depths 0.04 and 0.05 and the depths
        // 0.8 and 0.81, so rounding in the recovered depth cannot push a factor into the
        // neighbouring band.
        EXPECT_EQ(leaf.kind, depth < 0.045 ? 0 : (depth <= 0.805 ? 2 : 1)) << depth;
        EXPECT_LT(leaf.entry, leaf.kind == 0 ? 8 : 4);
        // A sequence closes with an entry of duration -1, so a positive duration shows that the
        // random start entry is not that end mark.
        EXPECT_GT(leaf.GetSequenceEntry()->duration, 0);
        leafKinds.insert(leaf.kind);
        if (leaf.kind == 0) bigEntries.insert(leaf.entry);

        CCherryFactor petal;
        petal.Step();
        EXPECT_GT(petal.GetSequenceEntry()->duration, 0);
        const float px0 = petal.x - petal.vx, py0 = petal.y - petal.vy;
        EXPECT_GE(px0, 0.0f);
        EXPECT_LE(px0, 1279.0f);
        EXPECT_LE(py0, 0.0f);
        if (petal.kind == 3) restartKinds.insert(petal.restartKind);
    }
    EXPECT_EQ(leafKinds, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(bigEntries.size(), 8u);  // the large leaf starts anywhere in its eight frames
    EXPECT_EQ(restartKinds, (std::set<int>{3, 4, 5}));
}

TEST(LeafFactor, FrameAdvancesWhenItsTicksAreSpent) {
    crt_srand(5);
    CLeafFactor leaf;
    leaf.Step();
    leaf.kind = 0;
    leaf.entry = 0;
    // The tick raises the timer from 3 to 4, which uses up the duration of 4: the entry moves to 1
    // and the timer returns to 0. From 2 it only reaches 3, so the second half sees the entry
    // stay.
    leaf.frameTimer = 3;  // durations of 4: the first fall tick moves on
    leaf.Step();
    EXPECT_EQ(leaf.entry, 1);
    EXPECT_EQ(leaf.frameTimer, 0);
    leaf.frameTimer = 2;
    leaf.Step();
    EXPECT_EQ(leaf.entry, 1);
    EXPECT_EQ(leaf.frameTimer, 3);
}

TEST(LeafFactor, AfterItsSequenceAFactorRestartsWithItsRestartKind) {
    crt_srand(5);
    struct Case {
        bool cherry;
        int kind, lastEntry, restartKind;
    };
    const Case cases[] = {
        {true, 3, 7, 4}, {true, 3, 7, 5}, {true, 3, 7, 3}, {false, 1, 3, 1}, {false, 0, 7, 0}};
    for (const Case& c : cases) {
        CLeafFactor leaf;
        CCherryFactor petal;
        ILeafFactor& f = c.cherry ? static_cast<ILeafFactor&>(petal) : leaf;
        // This Step uses up the spawn. Without it the next one would draw a new kind and entry
        // over the values set by hand below.
        f.Step();
        f.kind = c.kind;
        f.entry = c.lastEntry;
        f.restartKind = c.restartKind;
        // One tick short of the last frame's duration, so the next Step runs into the end mark.
        // The first case goes from kind 3, entry 7 to kind 4, entry 0.
        f.frameTimer = f.GetSequenceEntry()->duration - 1;
        f.Step();
        EXPECT_EQ(f.kind, c.restartKind);
        EXPECT_EQ(f.entry, 0);
        EXPECT_GT(f.GetSequenceEntry()->duration, 0);
    }
    // The middle band's restart kinds are the longer animations.
    EXPECT_EQ(CherrySequence(4)[13].duration, -1);
    // The end mark at index 8 leaves entries 0 to 7 before it; in kind 4 it stands at index 13.
    EXPECT_EQ(CherrySequence(5)[8].duration, -1);
}

TEST(LeafFactor, OnlyAFactorBelowTheMarginReEntersAtTheTop) {
    crt_srand(9);
    // The limit is strict and is compared before the move: 584.0 still falls, although that same
    // tick carries it past 584.
    for (float y : {584.0f, 584.5f}) {
        CLeafFactor leaf;
        leaf.Step();
        leaf.y = y;
        leaf.Step();
        if (y == 584.0f) {
            EXPECT_TRUE(leaf.state == &ILeafFactor::Fall);
            continue;
        }
        // Passing the limit only switches the state. The new position is set by the next Step,
        // which also makes a fall move, hence the velocity taken off below.
        ASSERT_TRUE(leaf.state == &ILeafFactor::Respawn);
        const float vx = leaf.vx, vy = leaf.vy;
        const int kind = leaf.kind, entry = leaf.entry;
        leaf.Step();
        EXPECT_TRUE(leaf.state == &ILeafFactor::Fall);
        EXPECT_GE(leaf.y - vy, -15.0f);
        EXPECT_LE(leaf.y - vy, -8.0f);
        EXPECT_EQ(leaf.y - vy, std::floor(leaf.y - vy + 0.001f));
        EXPECT_GE(leaf.x - vx, 0.0f);
        EXPECT_LT(leaf.x - vx, 1024.0f);
        EXPECT_EQ(leaf.vx, vx);  // velocity and animation are kept
        EXPECT_EQ(leaf.kind, kind);
        EXPECT_EQ(leaf.entry, entry);
    }
}

TEST(LeafFactor, AFactorLeavingSidewaysFallsOnUntilItPassesTheBottom) {
    crt_srand(13);
    CLeafFactor leaf;
    leaf.Step();
    leaf.x = -300.0f;
    leaf.y = 0.0f;
    // The loop ends because vy is positive. The factor starts far to the left and keeps drifting
    // left, so a test on x would break the assertion inside.
    while (leaf.y <= 584.0f) {
        leaf.Step();
        ASSERT_TRUE(leaf.state == &ILeafFactor::Fall) << leaf.y;
    }
    leaf.Step();
    EXPECT_TRUE(leaf.state == &ILeafFactor::Respawn);
}

TEST(LeafFactor, SpriteTakesTheFrameWithItsPivotScaledByAQuarter) {
    crt_srand(1);
    struct Case {
        bool cherry;
        int kind, entry;
    };
    // Petal frame 1 has pivot (0, -5) at scale 1.25; frame 36 pivot (3, -1) at 0.625; the leaf's
    // frames pivot at their corner.
    const Case cases[] = {{true, 1, 1}, {true, 5, 1}, {false, 0, 5}, {false, 2, 2}};
    for (const Case& c : cases) {
        CLeafFactor leaf;
        CCherryFactor petal;
        ILeafFactor& f = c.cherry ? static_cast<ILeafFactor&>(petal) : leaf;
        f.Step();
        f.kind = c.kind;
        f.entry = c.entry;
        f.x = 300.0f;
        f.y = 200.0f;
        const SpriteFrame* frame = f.GetFrame();
        CVertex2D quad, expected;
        f.SetupSprite(quad);
        const int src[4] = {frame->srcX, frame->srcY, frame->srcW, frame->srcH};
        // The pivot is enlarged by 1.25 before the frame's own scale is applied to the quad, so
        // (0, -5) is passed on as (0, -6.25).
        expected.SetSprite(512, 512, src, 300.0f, 200.0f, 0.0f, frame->originX * 1.25f,
                           frame->originY * 1.25f, frame->scaleX, frame->scaleY, 0.0f);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(quad.Vertices()[i].x, expected.Vertices()[i].x);
            EXPECT_FLOAT_EQ(quad.Vertices()[i].y, expected.Vertices()[i].y);
            EXPECT_FLOAT_EQ(quad.Vertices()[i].u, expected.Vertices()[i].u);
            EXPECT_FLOAT_EQ(quad.Vertices()[i].v, expected.Vertices()[i].v);
        }
    }
    // Petal frame 1 (50 x 60 at (50, 40), pivot (0, -5), scale 1.25): the top edge sits at
    // 200 + (5 * 1.25 - 0.5) * 1.25.
    CCherryFactor petal;
    petal.Step();
    petal.kind = 1;
    petal.entry = 1;
    petal.x = 300.0f;
    petal.y = 200.0f;
    CVertex2D quad;
    petal.SetupSprite(quad);
    // This comes to 200 + 5.75 * 1.25 = 207.1875. The half pixel is taken off before scaling, so
    // it grows with the frame.
    EXPECT_FLOAT_EQ(quad.Vertices()[1].y, 200.0f + (6.25f - 0.5f) * 1.25f);
    EXPECT_FLOAT_EQ(quad.Vertices()[1].u, 50.0f / 512.0f);
}

}  // namespace
