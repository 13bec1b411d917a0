// The battle's play on the tick clock: the star test, input latched once a frame, lives and the
// background's tint, the time drain, and whole battles won and lost with scripted clicks.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "games/battle_logic.h"
#include "games/battle_pentagram.h"

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;
constexpr double kVertexAngles[5] = {-90.0, 126.0, -18.0, -162.0, 54.0};

struct Points {
    float dx[6], dy[6];
};

Points Star(int start, int dir, double radius = 200.0, double shift = 0.0) {
    Points p{};
    for (int n = 0; n < 6; ++n) {
        const double a = (kVertexAngles[((start + dir * n) % 5 + 5) % 5] + shift) * kDeg;
        p.dx[n] = static_cast<float>(radius * std::cos(a));
        p.dy[n] = static_cast<float>(radius * std::sin(a));
    }
    return p;
}

TEST(BattlePentagram, Cases) {
    struct Case {
        const char* name;
        Points points;
        bool pass;
    };
    std::vector<Case> cases;
    for (int v = 0; v < 5; ++v) {
        cases.push_back({"star forwards", Star(v, 1), true});
        cases.push_back({"star backwards", Star(v, -1), true});
    }
    // Pentagon order: adjacent vertices around the ring (-90, -18, 54, 126, -162, -90).
    Points pentagon{};
    const double ring[6] = {-90, -18, 54, 126, -162, -90};
    for (int n = 0; n < 6; ++n) {
        pentagon.dx[n] = static_cast<float>(200 * std::cos(ring[n] * kDeg));
        pentagon.dy[n] = static_cast<float>(200 * std::sin(ring[n] * kDeg));
    }
    cases.push_back({"pentagon order", pentagon, false});
    Points notClosed = Star(0, 1);
    notClosed.dx[5] = Star(1, 1).dx[0];
    notClosed.dy[5] = Star(1, 1).dy[0];
    cases.push_back({"not closed on the start", notClosed, false});
    cases.push_back({"radius 143", Star(0, 1, 143.0), true});
    cases.push_back({"radius 268", Star(0, 1, 268.0), false});
    cases.push_back({"radius 142.5", Star(0, 1, 142.5), false});
    cases.push_back({"+18 degrees", Star(2, 1, 200.0, 18.0), true});
    cases.push_back({"-18 degrees", Star(3, -1, 200.0, -18.0), true});
    cases.push_back({"+18.5 degrees", Star(2, 1, 200.0, 18.5), false});
    cases.push_back({"-18.5 degrees", Star(2, 1, 200.0, -18.5), false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsPentagram(c.points.dx, c.points.dy), c.pass);
    }
    // One point at 268 among good ones also fails.
    Points oneFar = Star(0, 1);
    oneFar.dx[3] *= 268.0f / 200.0f;
    oneFar.dy[3] *= 268.0f / 200.0f;
    EXPECT_FALSE(IsPentagram(oneFar.dx, oneFar.dy));
}

class Sounds : public IBattleOutput {
public:
    void PlaySoundEffect(int32_t number) override { played.push_back(number); }
    int Count(int32_t number) const {
        int n = 0;
        for (int32_t s : played) n += s == number ? 1 : 0;
        return n;
    }
    std::vector<int32_t> played;
};

// Drives a battle frame by frame, one tick a frame unless said otherwise.
class BattleDriver {
public:
    explicit BattleDriver(SBattleParams params) : battle(params, &result, &sounds) {
        EXPECT_EQ(battle.Setup(), S_OK);
        battle.Start(SBattleInput{500, 300, 0, 0});
        results.push_back(result);
    }
    void Frame(int ticks = 1) { Step(SBattleInput{mouseX, mouseY, 0, 0}, ticks); }
    void Click(int32_t x, int32_t y, int ticks = 1) {
        mouseX = x;
        mouseY = y;
        Step(SBattleInput{x, y, kBattleMouse1, kBattleMouse1}, ticks);
        Frame();
    }
    void Cancel() {
        Step(SBattleInput{mouseX, mouseY, kBattleMouse2, kBattleMouse2}, 1);
        Frame();
    }
    void Wait(int frames) {
        for (int i = 0; i < frames; ++i) Frame();
    }
    // Waits until `done` or `limit` frames.
    template <class F>
    bool WaitFor(F done, int limit = 5000) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            Frame();
        }
        return done();
    }
    void Star(int start, int dir) {
        for (int n = 0; n < 6; ++n) {
            const double a = kVertexAngles[((start + dir * n) % 5 + 5) % 5] * kDeg;
            Click(512 + static_cast<int32_t>(std::lround(200 * std::cos(a))),
                  288 + static_cast<int32_t>(std::lround(200 * std::sin(a))));
        }
    }
    // Aims at (x, y) and waits for the circle to open.
    void Aim(int32_t x, int32_t y) {
        Click(x, y);
        EXPECT_TRUE(WaitFor([&] { return battle.PhaseName() == 'C'; }, 40));
    }

    int32_t result = 0;
    std::vector<int32_t> results;
    Sounds sounds;
    CBattle7730 battle;
    int32_t mouseX = 500, mouseY = 300;

private:
    void Step(const SBattleInput& in, int ticks) {
        battle.RunFrame(in, ticks);
        if (results.back() != result) results.push_back(result);
    }
};

TEST(BattleLogic, ScriptedWinAgainstTheFirstEnemy) {
    BattleDriver d(SBattleParams{4, 0, 1, 120, 42});
    auto* enemy = static_cast<CBattleEnemy01*>(d.battle.Enemy());
    d.Wait(100);  // it hops about meanwhile
    // Aim at the middle of its body, where it stands now.
    d.Aim(static_cast<int32_t>(enemy->PosX()), static_cast<int32_t>(enemy->PosY()) - 40);
    EXPECT_EQ(d.battle.DrawStep(), EBattleDraw::CircleAndTarget);
    d.Star(1, -1);
    EXPECT_EQ(d.battle.PhaseName(), 'F');
    EXPECT_EQ(d.battle.DrawStep(), EBattleDraw::Spell);
    EXPECT_EQ(d.battle.Light().GetNodeCount(), 0);
    ASSERT_TRUE(d.WaitFor([&] { return d.battle.IsFinished(); }));
    EXPECT_EQ(d.result, 1);
    EXPECT_FALSE(d.battle.ChildrenStopped());  // stopped one tick after the white screen
    d.Frame();
    EXPECT_TRUE(d.battle.ChildrenStopped());
    ASSERT_TRUE(d.WaitFor([&] { return d.battle.IsClosed(); }));
    EXPECT_EQ(d.battle.DrawStep(), EBattleDraw::OverlayOnly);
    EXPECT_EQ(d.battle.OverlayLevel(), 255);
    EXPECT_EQ(d.battle.OverlayGrey(), 0);
    EXPECT_EQ(d.results, (std::vector<int32_t>{-1, 1}));  // written once
    // Target, five nodes and the spell, the first spirit, the hit and the defeat.
    EXPECT_EQ(d.sounds.Count(18), 1);
    EXPECT_EQ(d.sounds.Count(20), 5);
    EXPECT_EQ(d.sounds.Count(14), 1);
    EXPECT_EQ(d.sounds.Count(13), 1);
    EXPECT_EQ(d.sounds.Count(21), 1);
    EXPECT_EQ(d.sounds.Count(25), 1);
}

TEST(BattleLogic, TheSpiritsTakeAboutSixtyEightTicks) {
    BattleDriver d(SBattleParams{4, 2, 3, 10, 1});
    d.Aim(300, 200);
    d.Star(0, 1);
    int ticks = 0;
    ASSERT_TRUE(d.WaitFor(
        [&] {
            ++ticks;
            return d.battle.PhaseName() == 'H';
        },
        200));
    EXPECT_GE(ticks, 64);
    EXPECT_LE(ticks, 72);
    // Each spirit ends at the target.
    EXPECT_NEAR(d.battle.Spirit(4).x, 300.0f, 0.01f);
    EXPECT_NEAR(d.battle.Spirit(4).y, 200.0f, 0.01f);
}

TEST(BattleLogic, APressInAThreeTickFrameActsOnce) {
    BattleDriver d(SBattleParams{4, 3, 1, 10, 1});
    d.Aim(100, 100);
    const double a = -90.0 * kDeg;
    d.Click(512 + static_cast<int32_t>(200 * std::cos(a)),
            288 + static_cast<int32_t>(200 * std::sin(a)), 3);
    EXPECT_EQ(d.battle.Light().GetNodeCount(), 1);
    EXPECT_EQ(d.sounds.Count(20), 1);
    EXPECT_EQ(d.battle.PhaseName(), 'E');
}

TEST(BattleLogic, OneLifeLosesAtTheFirstTimeUpWithoutTint) {
    // A step of 7200 empties the gauge in ten ticks.
    BattleDriver d(SBattleParams{1, 3, 1, 7200, 1});
    ASSERT_TRUE(d.WaitFor([&] { return d.battle.IsClosed(); }));
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.battle.BgTint(), 255);
    EXPECT_EQ(d.battle.LivesLeft(), 0);
    EXPECT_EQ(d.results, (std::vector<int32_t>{-1, 0}));
}

TEST(BattleLogic, FourLivesTintTheBackgroundDownToRed) {
    BattleDriver d(SBattleParams{4, 3, 1, 7200, 1});
    std::vector<int32_t> tints;
    int32_t lives = 4;
    int32_t firstStep = 255;
    ASSERT_TRUE(d.WaitFor([&] {
        if (firstStep == 255) firstStep = d.battle.BgTint();
        if (d.battle.LivesLeft() != lives) {
            lives = d.battle.LivesLeft();
            tints.push_back(d.battle.BgTint());
        }
        return d.battle.IsClosed();
    }));
    EXPECT_EQ(tints, (std::vector<int32_t>{128, 64, 0, 0}));
    // The first loss fades from the untinted picture: a tenth of the way from 255 to 127.5.
    EXPECT_EQ(firstStep, 242);
    EXPECT_EQ(d.result, 0);
}

TEST(BattleLogic, ThirdEnemyDrainsTheTimeAfterEachSpell) {
    BattleDriver d(SBattleParams{4, 2, 3, 100, 1});
    std::vector<int32_t> steps;
    auto spell = [&](int32_t x, int32_t y) {
        d.Aim(x, y);
        d.Star(2, 1);
        EXPECT_TRUE(d.WaitFor([&] { return d.battle.PhaseName() == 'A'; }, 400));
        steps.push_back(d.battle.TimeStep());
    };
    spell(900, 100);  // a miss: no refill
    const int32_t afterMiss = d.battle.TimeLeft();
    spell(300, 200);  // a hit on the first stage: refilled
    EXPECT_LT(afterMiss, kBattleFullTime - 100 * 30);
    EXPECT_GT(d.battle.TimeLeft(), kBattleFullTime - 100 * 5);
    spell(100, 400);
    EXPECT_EQ(steps, (std::vector<int32_t>{125, 156, 195}));
    EXPECT_EQ(d.result, -1);  // unbeatable at stage 2 with 1 hp left
}

TEST(BattleLogic, DirectionAndDecideKeysTakeTheCursorFromTheMouse) {
    struct Case {
        const char* name;
        uint32_t key;
        int32_t dx, dy;
    };
    const Case cases[] = {
        {"up", kBattleUp, 0, -3},        {"down", kBattleDown, 0, 3},
        {"left", kBattleLeft, -3, 0},    {"right", kBattleRight, 3, 0},
        {"decide", kBattleDecide, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BattleDriver d(SBattleParams{4, 3, 1, 10, 1});
        ASSERT_EQ(d.battle.InputMode(), 1);  // the mouse was seen at the start
        // Held with the mouse still: keys move the cursor from where it is.
        d.battle.RunFrame(SBattleInput{500, 300, c.key, 0}, 1);
        EXPECT_EQ(d.battle.InputMode(), 0);
        EXPECT_EQ(d.battle.CursorX(), 500 + c.dx);
        EXPECT_EQ(d.battle.CursorY(), 300 + c.dy);
        // A mouse move takes the cursor back, the key still held.
        d.battle.RunFrame(SBattleInput{520, 310, c.key, 0}, 1);
        EXPECT_EQ(d.battle.InputMode(), 1);
        EXPECT_EQ(d.battle.CursorX(), 520);
    }
    // Back to the mouse from the keys: either button held over a still mouse, or a move up or down.
    for (const uint32_t mouse : {kBattleMouse1, kBattleMouse2, 0u}) {
        SCOPED_TRACE(mouse);
        BattleDriver d(SBattleParams{4, 3, 1, 10, 1});
        d.battle.RunFrame(SBattleInput{500, 300, kBattleUp, 0}, 1);
        ASSERT_EQ(d.battle.InputMode(), 0);
        d.battle.RunFrame(SBattleInput{500, mouse != 0 ? 300 : 320, mouse, 0}, 1);
        EXPECT_EQ(d.battle.InputMode(), 1);
    }
}

TEST(BattleLogic, CancelClosesTheCircleAndForgetsTheNodes) {
    BattleDriver d(SBattleParams{4, 3, 1, 10, 1});
    d.Aim(100, 100);
    d.Click(512, 88);
    d.Click(600, 400);
    ASSERT_EQ(d.battle.Light().GetNodeCount(), 2);
    d.Cancel();
    EXPECT_EQ(d.battle.Light().GetNodeCount(), 0);
    EXPECT_EQ(d.battle.DrawStep(), EBattleDraw::CircleOnly);
    EXPECT_EQ(d.sounds.Count(19), 1);
    ASSERT_TRUE(d.WaitFor([&] { return d.battle.PhaseName() == 'A'; }, 40));
    EXPECT_EQ(d.battle.DrawStep(), EBattleDraw::GaugeAndCursor);
}

TEST(BattleLogic, TheWaitingSpiritsShowFadingOutOneAfterAnother) {
    BattleDriver d(SBattleParams{4, 3, 1, 10, 1});
    d.Aim(300, 200);
    d.Star(0, 1);
    ASSERT_EQ(d.battle.PhaseName(), 'F');
    d.Wait(5);  // one spirit shows a tick, each waiting its index plus 30 ticks
    const int32_t alphas[5] = {255, 192, 129, 66, 3};
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.battle.Spirit(i).flags & 1u, 1u);
        EXPECT_EQ(d.battle.Spirit(i).state, SBattleSpirit::State::Wait);
        EXPECT_EQ(d.battle.Spirit(i).alpha, alphas[i]);
    }
}

TEST(BattleLogic, ACancelOrAStarOfTheWrongShapeLetsTheEnemyMoveAgain) {
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled before the first node" : "a pentagon drawn");
        BattleDriver d(SBattleParams{4, 1, 1, 10, 1});
        auto* enemy = static_cast<CBattleEnemy02*>(d.battle.Enemy());
        d.Aim(300, 200);
        if (cancel) {
            d.Cancel();
        } else {
            const double ring[6] = {-90, -18, 54, 126, -162, -90};
            for (double deg : ring)
                d.Click(512 + static_cast<int32_t>(std::lround(200 * std::cos(deg * kDeg))),
                        288 + static_cast<int32_t>(std::lround(200 * std::sin(deg * kDeg))));
        }
        ASSERT_TRUE(d.WaitFor([&] { return d.battle.PhaseName() == 'A'; }, 40));
        // A move under way when it was aimed at ends first: it stands still for a tick.
        float x = enemy->PosX(), y = enemy->PosY();
        ASSERT_TRUE(d.WaitFor(
            [&] {
                const bool still = enemy->PosX() == x && enemy->PosY() == y;
                x = enemy->PosX();
                y = enemy->PosY();
                return still;
            },
            600));
        EXPECT_TRUE(d.WaitFor([&] { return enemy->PosX() != x || enemy->PosY() != y; }, 600));
    }
}

TEST(BattleLogic, TheEndingGreysOutOverSixtyFourTicks) {
    BattleDriver d(SBattleParams{1, 3, 1, 7200, 1});
    ASSERT_TRUE(d.WaitFor([&] { return d.battle.PhaseName() == '3'; }));
    d.Frame();
    EXPECT_EQ(d.battle.OverlayGrey(), 251);
    int ticks = 1;
    ASSERT_TRUE(d.WaitFor([&] { return d.battle.PhaseName() != '3' || ++ticks > 100; }));
    EXPECT_EQ(ticks, 64);
    EXPECT_EQ(d.battle.OverlayGrey(), 0);
}

// The fourth enemy's attack on the tick clock, then the tint's ten steps starting the tick after
// the attack, and the life taken the tick after the last step: 74 ticks from the time-up.
TEST(BattleLogic, ALifeIsLostTenTicksOfTintAfterTheEnemysAttack) {
    BattleDriver d(SBattleParams{4, 3, 1, 7200, 1});
    ASSERT_TRUE(d.WaitFor([&] { return d.battle.TimeLeft() == 0; }));
    int ticks = 0;
    int tintSteps = 0;
    int32_t tint = d.battle.BgTint();
    ASSERT_TRUE(d.WaitFor([&] {
        if (d.battle.BgTint() != tint) ++tintSteps;
        tint = d.battle.BgTint();
        ++ticks;
        return d.battle.LivesLeft() == 3;
    }));
    EXPECT_EQ(tintSteps, 10);
    EXPECT_EQ(ticks, 74);
}

}  // namespace
