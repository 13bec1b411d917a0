// The polygon effects: the fixed-tick clock and fade of their base, the snow and the rain.
#include <cmath>

#include "effects/rain.h"
#include "effects/snow.h"
#include "effects_fixture.h"
#include "platform/kernel/crt.h"

namespace fxtest {
namespace {

// Counts the ticks that the base class hands out, without drawing or moving anything.
class CountingPolygonEffect : public TWork_IEffectPolygon {
public:
    const char* GetName() override { return "CountingPolygonEffect"; }
    void Update() override { ++ticks; }
    int ticks = 0;
};

// The base folds the remainder into the start time: 1000 - 16 = 984. At 1100 this makes 116 ms,
// that is 6 ticks of 17 ms and a rest of 14.
TEST(PolygonEffectBase, TicksRunPerWholeIntervalAndKeepTheRemainder) {
    CountingPolygonEffect work;
    work.SetTickBase(1000, 16);
    EXPECT_EQ(work.RunTicks(1000 - 16 + 116), 14u);  // a 100 ms frame after a 16 ms remainder
    EXPECT_EQ(work.ticks, 6);
    EXPECT_EQ(work.tickBase, 984u);
    EXPECT_EQ(work.RunTicks(984), 0u);
    EXPECT_EQ(work.ticks, 6);
}

// The length is ms * 60 / 1000 in whole numbers: 16 ms give 0 ticks, 17 ms give 1 and 1000 ms give
// 60. A fade of 0 ticks does not finish and leaves alpha at 255.
TEST(PolygonEffectBase, FadeIsCountedInSixtiethsAndSteppedPerTick) {
    struct Case {
        DWORD ms;
        DWORD ticks;  // 0: never finishes
    };
    for (const Case& c : {Case{16, 0}, Case{17, 1}, Case{1000, 60}}) {
        SCOPED_TRACE(c.ms);
        CountingPolygonEffect work;
        EXPECT_FALSE(work.IsFadeOutDone());
        work.SetFadeOut(c.ms);
        EXPECT_EQ(work.fadeTotal, c.ticks);
        // Stops one step before the end. Written as i + 1 < ticks because ticks - 1 would wrap to
        // a huge unsigned number when ticks is 0.
        for (DWORD i = 0; i + 1 < c.ticks; ++i) work.StepFade();
        EXPECT_FALSE(work.IsFadeOutDone());
        if (c.ticks > 1) {
            EXPECT_GT(work.GetAlpha(), 0);
        }
        work.StepFade();
        EXPECT_EQ(work.IsFadeOutDone(), c.ticks != 0);
        EXPECT_EQ(work.GetAlpha(), c.ticks != 0 ? 0 : 255);
    }
}

// The first update spawns every flake but does not move it yet, so the start ranges can be checked
// directly.
TEST(SnowEffect, FlakesSpawnAboveTheTopAndMoveByAngleAndSpeedAdded) {
    crt_srand(11);
    TWork_CEffectSnow snow;
    snow.Update();
    const double deg = 0.01745329238474369;
    for (const SnowFlake& flake : snow.flakes) {
        EXPECT_TRUE(flake.state == &SnowFlake::Fall);
        EXPECT_GE(flake.y, -575.0f);
        EXPECT_LE(flake.y, 0.0f);
        EXPECT_GE(flake.x, -400.0f);
        EXPECT_LE(flake.x, 1023.0f);
        EXPECT_GE(flake.size, 0.0f);
        EXPECT_LE(flake.size, 1.99f);
        // The speed is added to both parts of the direction instead of multiplying them. With size
        // 0 it is 3, so at 100 degrees vx is about 2.83 and vy about 3.98.
        const float k = 3.0f / (flake.size + 1.0f);
        // Between 100 and 115 degrees both cosine and sine fall, so the lower limits come from
        // 115. The small margins absorb float rounding.
        EXPECT_GE(flake.vx - k, std::cos(115 * deg) - 1e-5);
        EXPECT_LE(flake.vx - k, std::cos(100 * deg) + 1e-5);
        EXPECT_GE(flake.vy - k, std::sin(115 * deg) - 1e-5);
        EXPECT_LE(flake.vy - k, std::sin(100 * deg) + 1e-5);
    }
    SnowFlake small;
    small.size = 1.99f;
    // The radius is 12 / (size + 1), so a larger size value means a smaller flake: 12 / 2.99 is
    // about 4.013.
    EXPECT_NEAR(small.Radius(), 4.013f, 1e-3);
    SnowFlake large;
    EXPECT_EQ(large.Radius(), 12.0f);
}

TEST(SnowEffect, AFlakeBelowTheBottomRespawnsAtTheTopInOneStillTick) {
    crt_srand(5);
    SnowFlake flake;
    flake.state = &SnowFlake::Fall;
    flake.x = 100;
    // Two falls of 3 pixels cross the limit. At 588 the upper rim lies exactly on 576 and the
    // flake still falls; at 591 the rim is at 579 and it has to respawn.
    flake.y = 576 + 12 - 3;
    flake.vx = 1;
    flake.vy = 3;
    flake.size = 0;
    flake.Fall();  // centre at 588, top of the rim at 576: still on screen
    EXPECT_TRUE(flake.state == &SnowFlake::Fall);
    flake.Fall();
    EXPECT_TRUE(flake.state == &SnowFlake::Respawn);
    flake.Respawn();
    EXPECT_TRUE(flake.state == &SnowFlake::Fall);
    EXPECT_GE(flake.y, -2.0f);
    EXPECT_LE(flake.y, 0.0f);
    // A respawn keeps the fall speed and sets a new height just above the screen.
    EXPECT_EQ(flake.vy, 3.0f);
}

// The drops enter one after the other, so after one tick the second is still waiting to spawn. The
// 200 further ticks are far more than needed and show that the number stops at 40.
TEST(RainEffect, DropsJoinOnePerTickUpToForty) {
    crt_srand(3);
    TWork_CEffectRain rain;
    rain.Update();
    ASSERT_EQ(rain.activeDrops, 1u);
    EXPECT_TRUE(rain.drops[0].state == &RainDrop::Fall);
    EXPECT_LE(rain.drops[0].y, 0);
    EXPECT_GE(rain.drops[0].y, -69);
    EXPECT_GE(rain.drops[0].angle, 95);
    EXPECT_LE(rain.drops[0].angle, 98);
    EXPECT_TRUE(rain.drops[1].state == &RainDrop::Spawn);
    for (int i = 0; i < 200; ++i) rain.Update();
    EXPECT_EQ(rain.activeDrops, 40u);
}

// Position and step are whole numbers, so no rounding builds up: the twelfth fall ends at exactly
// y = 828 and x = 428.
TEST(RainEffect, ADropFalls69PixelsATickAndRespawnsAfterItsTwelfthFall) {
    RainDrop drop;
    drop.state = &RainDrop::Fall;
    drop.x = 500;
    drop.y = 0;
    drop.angle = 95;
    for (int fall = 1; fall <= 12; ++fall) {
        SCOPED_TRACE(fall);
        ASSERT_TRUE(drop.state == &RainDrop::Fall);
        drop.Fall();
        EXPECT_EQ(drop.y, 69 * fall);
        EXPECT_EQ(drop.x, 500 - 6 * fall);
    }
    EXPECT_TRUE(drop.state == &RainDrop::Spawn);
}

using WeatherTask = EffectsTest;

// Follows one snow task through its life: created and hidden, started, faded out and ended. The
// bare scene is captured first, and the screen must equal it both before the start and after the
// fade.
TEST_F(WeatherTask, SnowIsHiddenUntilStartedThenFadesOutAndCanBeEnded) {
    ShowScene(0);
    Frame(16);
    const Image bare = Screen();
    crt_srand(21);
    ASSERT_EQ(CreateSnowEffect(&slot, sceneTask), S_OK);
    auto* snow = dynamic_cast<TWork_CEffectSnow*>(slot->GetWork());
    ASSERT_NE(snow, nullptr);
    for (int i = 0; i < 3; ++i) Frame(17);
    EXPECT_TRUE(snow->flakes[0].state == &SnowFlake::Spawn);
    EXPECT_TRUE(Screen().pixels == bare.pixels);

    StartSnowEffect(slot);
    Frame(17);
    EXPECT_TRUE(snow->flakes[0].state == &SnowFlake::Fall);
    for (int i = 0; i < 30; ++i) Frame(100);  // 176 ticks: the band has come down
    EXPECT_EQ(CompareWithReference("snow_falling", Screen()), "");

    SetSnowEffectFadeOut(slot, 1000);
    // The frames of 17 ms bring one tick each, and 1000 ms of fade are 60 ticks, so 59 frames must
    // leave it unfinished and one more ends it.
    for (int i = 0; i < 59; ++i) Frame(17);
    EXPECT_FALSE(IsSnowEffectFadeOutDone(slot));
    Frame(17);
    EXPECT_TRUE(IsSnowEffectFadeOutDone(slot));
    EXPECT_TRUE(Screen().pixels == bare.pixels);
    EndTask(slot);
    // Ending takes effect in the next frame, which also clears the slot.
    Frame(17);
    EXPECT_EQ(slot, nullptr);
}

TEST_F(WeatherTask, SnowComesInFromTheTop) {
    ShowScene(0);
    crt_srand(4);
    ASSERT_EQ(CreateSnowEffect(&slot, sceneTask), S_OK);
    StartSnowEffect(slot);
    for (int i = 0; i < 60; ++i) Frame(17);  // 60 ticks: the band has come a third of the way
    const Image screen = Screen();
    EXPECT_EQ(CompareWithReference("snow_entering", screen), "");
    // No flake can be down here yet. The fastest falls less than 4 pixels a tick, so from y = 0 it
    // gets no further than 240 in 60 ticks, plus a radius of at most 12, and the count starts at
    // 288.
    int lower = 0;
    for (UINT y = 288; y < 576; ++y)
        for (UINT x = 0; x < 1024; ++x)
            lower += (screen.at(x, y) & 0xFFFFFF) != (OldPicture(x, y) & 0xFFFFFF);
    EXPECT_EQ(lower, 0) << "nothing below the middle yet";
}

TEST_F(WeatherTask, AFlakeIsADecagonFanOpaqueAtItsCentreAndClearAtItsRim) {
    ASSERT_EQ(CreateSnowEffect(&slot, sceneTask), S_OK);  // builds the circle table
    // The two ends of the size range, which give the largest and the smallest radius.
    for (float size : {0.0f, 1.99f}) {
        SCOPED_TRACE(size);
        SnowFlake flake;
        flake.x = 100;
        flake.y = 50;
        flake.size = size;
        ColourVertex fan[23] = {};
        BuildSnowFan(flake, fan);
        EXPECT_EQ(fan[0].x, 100.0f);
        EXPECT_EQ(fan[0].y, 50.0f);
        EXPECT_EQ(fan[0].colour, 0xFFFFFFFFu);
        // Vertex j lies on corner j / 2 (every 36 degrees); the fan's triangle j runs from
        // vertex j to j + 1, so only the odd ones have an area: ten, one per side.
        for (int j = 1; j <= 21; ++j) {
            SCOPED_TRACE(j);
            const double a = (j / 2) * 36.0 * 3.14159265358979 / 180.0;
            EXPECT_NEAR(fan[j].x, 100 + std::cos(a) * flake.Radius(), 1e-3);
            EXPECT_NEAR(fan[j].y, 50 + std::sin(a) * flake.Radius(), 1e-3);
            // The rim is white with alpha 0, not black, so the colour stays white while the flake
            // fades out from its centre.
            EXPECT_EQ(fan[j].colour, 0x00FFFFFFu);
            EXPECT_EQ(fan[j].rhw, 1.0f);
        }
    }
}

TEST_F(WeatherTask, RainShowsNoDropAtTheStartAndStreaksLater) {
    ShowScene(0);
    crt_srand(8);
    ASSERT_EQ(CreateRainEffect(&slot, sceneTask), S_OK);
    auto* rain = dynamic_cast<TWork_CEffectRain*>(slot->GetWork());
    ASSERT_NE(rain, nullptr);
    StartRainEffect(slot);
    // One millisecond short of a tick, so the effect is running but no drop has joined.
    Frame(16);
    EXPECT_EQ(rain->activeDrops, 0u);
    // 2000 ms are at least 117 ticks, well over the 40 that bring in all the drops.
    for (int i = 0; i < 20; ++i) Frame(100);
    EXPECT_EQ(rain->activeDrops, 40u);
    EXPECT_EQ(CompareWithReference("rain_falling", Screen()), "");
    SetPolygonEffectFadeOut(slot, 500);
    // 500 ms of fade are 30 ticks, one for each of these frames.
    for (int i = 0; i < 30; ++i) Frame(17);
    EXPECT_TRUE(IsPolygonEffectFadeOutDone(slot));
}

}  // namespace
}  // namespace fxtest
