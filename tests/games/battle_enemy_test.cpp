// The battle's enemies: their hit boxes, damage and defeat, attacks, and how they move, on a
// seeded random source and a fake battle.
#include <vector>

#include <gtest/gtest.h>

#include "games/battle_enemy.h"

namespace {

class FakeBattle : public IBattleEnemyHost {
public:
    explicit FakeBattle(uint32_t seed = 7) : random(seed) {}
    void GetBattleTarget(int32_t& x, int32_t& y) const override {
        x = targetX;
        y = targetY;
    }
    void PlaySoundEffect(int32_t number) override { sounds.push_back(number); }
    void SetBgShake(int32_t, int32_t) override { ++bgShakes; }
    void ResetBgShake() override { ++bgResets; }
    void SetBattleWon() override { ++won; }
    CBattleRandom& Random() override { return random; }

    CBattleRandom random;
    int32_t targetX = 0, targetY = 0;
    std::vector<int32_t> sounds;
    int bgShakes = 0, bgResets = 0, won = 0;
};

// Ticks until the enemy reports its reaction; the tick count (1-based), or -1 after `limit`.
int TicksToReaction(CBattleEnemy& e, bool& reset, int limit = 400) {
    for (int t = 1; t <= limit; ++t) {
        e.Tick();
        if (e.IsReactionDone(reset)) return t;
    }
    return -1;
}

// Aims at (x, y), lands a spell and waits for the reaction; true when it was a hit.
bool Strike(FakeBattle& battle, CBattleEnemy& e, int32_t x, int32_t y) {
    battle.targetX = x;
    battle.targetY = y;
    e.Hit();
    bool reset = false;
    EXPECT_GT(TicksToReaction(e, reset), 0);
    return reset;
}

TEST(BattleEnemy, HitBoxEdges) {
    struct Case {
        int32_t enemy;
        int32_t x, y;
        bool hit;
    };
    // Starting positions (512, 375) for the first two; the third in stage 0; the fourth's boxes.
    const Case cases[] = {
        {0, 472, 374, true},  {0, 551, 295, true},  {0, 552, 374, false}, {0, 471, 374, false},
        {0, 472, 375, false}, {0, 472, 294, false}, {1, 464, 374, true},  {1, 583, 215, true},
        {1, 584, 374, false}, {1, 463, 374, false}, {1, 464, 375, false}, {1, 464, 214, false},
        {2, 270, 160, true},  {2, 349, 299, true},  {2, 350, 160, false}, {2, 270, 300, false},
        {3, 284, 201, true},  {3, 370, 418, true},  {3, 371, 201, false}, {3, 408, 130, true},
        {3, 549, 560, true},  {3, 550, 300, false}, {3, 629, 170, true},  {3, 709, 170, false},
        {3, 629, 450, false}, {3, 100, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "enemy " << c.enemy << " at " << c.x << "," << c.y);
        FakeBattle battle;
        auto enemy = CreateBattleEnemy(c.enemy, battle, 5);
        ASSERT_NE(enemy, nullptr);
        EXPECT_EQ(enemy->HitTest(c.x, c.y), c.hit);
        enemy->SetActive(true);  // the first two stand still
        EXPECT_EQ(Strike(battle, *enemy, c.x, c.y), c.hit);
    }
}

TEST(BattleEnemy, OutsideTheTableThereIsNoEnemy) {
    FakeBattle battle;
    EXPECT_EQ(CreateBattleEnemy(-1, battle, 1), nullptr);
    EXPECT_EQ(CreateBattleEnemy(4, battle, 1), nullptr);
    EXPECT_EQ(GetBattleEnemyDesc(4), nullptr);
    ASSERT_NE(GetBattleEnemyDesc(2), nullptr);
    EXPECT_FLOAT_EQ(GetBattleEnemyDesc(2)->drainFactor, 1.25f);
    EXPECT_EQ(GetBattleEnemyDesc(0)->extraCount, 2);
}

TEST(BattleEnemy, HitTakesTwentyTicksAndTheLastHpWins) {
    FakeBattle battle;
    CBattleEnemy01 enemy(battle, 2);
    enemy.SetActive(true);
    battle.targetX = 512;
    battle.targetY = 350;
    enemy.Hit();
    bool reset = false;
    // One tick to see the request, one for the test, twenty of damage.
    EXPECT_EQ(TicksToReaction(enemy, reset), 22);
    EXPECT_TRUE(reset);
    EXPECT_EQ(enemy.Hp(), 1);
    EXPECT_EQ(battle.won, 0);
    EXPECT_EQ(enemy.ShakeX(), 0);

    // A miss answers on the test's tick with reset 0.
    battle.targetX = 0;
    enemy.Hit();
    EXPECT_EQ(TicksToReaction(enemy, reset), 2);
    EXPECT_FALSE(reset);

    battle.targetX = 512;
    EXPECT_TRUE(Strike(battle, enemy, 512, 350));
    EXPECT_EQ(battle.won, 1);
    EXPECT_TRUE(enemy.Defeated());
    EXPECT_EQ(battle.sounds, (std::vector<int32_t>{21, 21, 25}));
    // Defeated: it does nothing more.
    enemy.Attack();
    EXPECT_EQ(TicksToReaction(enemy, reset), -1);
}

TEST(BattleEnemy, ThirdEnemyWithThreeHpCannotBeBeaten) {
    FakeBattle battle;
    CBattleEnemy03 enemy(battle, 3);
    EXPECT_TRUE(Strike(battle, enemy, 300, 200));
    EXPECT_EQ(enemy.Stage(), 1);
    EXPECT_FALSE(Strike(battle, enemy, 300, 200));  // stage 0's box is gone
    EXPECT_TRUE(Strike(battle, enemy, 100, 400));
    EXPECT_EQ(enemy.Stage(), 2);
    EXPECT_EQ(enemy.Hp(), 1);
    for (auto [x, y] : {std::pair{300, 200}, std::pair{100, 400}, std::pair{512, 300}})
        EXPECT_FALSE(Strike(battle, enemy, x, y));
    EXPECT_EQ(battle.won, 0);

    // With two hp the second hit wins.
    FakeBattle other;
    CBattleEnemy03 weak(other, 2);
    EXPECT_TRUE(Strike(other, weak, 300, 200));
    EXPECT_TRUE(Strike(other, weak, 100, 400));
    EXPECT_EQ(other.won, 1);
    EXPECT_EQ(other.sounds.back(), 27);
}

TEST(BattleEnemy, FourthEnemyFallsToThreeTargetsWhateverItsHp) {
    FakeBattle battle;
    CBattleEnemy04 enemy(battle, 1);
    EXPECT_TRUE(Strike(battle, enemy, 300, 300));
    EXPECT_TRUE(enemy.TargetDestroyed(0));
    EXPECT_EQ(battle.won, 0);
    EXPECT_FALSE(Strike(battle, enemy, 300, 300));  // a destroyed target is not hit again
    EXPECT_EQ(enemy.TargetAt(300, 300), -1);
    EXPECT_TRUE(Strike(battle, enemy, 650, 300));
    EXPECT_EQ(battle.won, 0);
    EXPECT_EQ(enemy.TargetsGone(), 2);

    // The hit target fades over 32 ticks.
    battle.targetX = 450;
    battle.targetY = 300;
    enemy.Hit();
    enemy.Tick();
    enemy.Tick();
    EXPECT_EQ(enemy.DamagedTarget(), 1);
    EXPECT_EQ(enemy.DamagedAlpha(), 255);
    bool reset = false;
    EXPECT_EQ(TicksToReaction(enemy, reset), 32);
    EXPECT_EQ(battle.won, 1);
    EXPECT_TRUE(enemy.Defeated());
}

TEST(BattleEnemy, FirstEnemysAttackComesBackToItsPlace) {
    FakeBattle battle;
    CBattleEnemy01 enemy(battle, 3);
    enemy.SetActive(true);
    enemy.Attack();
    enemy.Tick();  // the idle phase sees the request
    EXPECT_FALSE(enemy.Attacking());
    enemy.Tick();
    EXPECT_TRUE(enemy.Attacking());
    EXPECT_FLOAT_EQ(enemy.PosY(), 375.0f - 50.0f);  // the first rise is in the same tick
    bool reset = false;
    // Rise 10 (the first already done), wait 30, strike 60, fall 10.
    EXPECT_EQ(TicksToReaction(enemy, reset), 109);
    EXPECT_FALSE(enemy.Attacking());
    EXPECT_FLOAT_EQ(enemy.PosY(), 375.0f);
    EXPECT_EQ(battle.sounds, (std::vector<int32_t>{24, 16}));
    EXPECT_EQ(battle.bgShakes, 59);
    EXPECT_EQ(battle.bgResets, 1);
}

TEST(BattleEnemy, ActiveEnemiesHoldStillIdleOnesMove) {
    for (int32_t index : {0, 1}) {
        SCOPED_TRACE(index);
        FakeBattle battle(12345);
        auto e = CreateBattleEnemy(index, battle, 3);
        e->SetActive(true);
        auto pos = [&] {
            return index == 0 ? std::pair{static_cast<CBattleEnemy01&>(*e).PosX(),
                                          static_cast<CBattleEnemy01&>(*e).PosY()}
                              : std::pair{static_cast<CBattleEnemy02&>(*e).PosX(),
                                          static_cast<CBattleEnemy02&>(*e).PosY()};
        };
        for (int t = 0; t < 1000; ++t) {
            e->Tick();
            if (index == 0) {
                // Standing: never the figure in the air nor its small shadow, never a hop sound.
                auto& first = static_cast<CBattleEnemy01&>(*e);
                const SPRANM2_T* frame = first.Sprite().CurrentRecord();
                ASSERT_NE(frame, nullptr);
                ASSERT_NE(frame->cell->x, 360);
                ASSERT_EQ(first.ShadowCell().w, 120);
            }
        }
        EXPECT_EQ(pos(), (std::pair{512.0f, 375.0f}));
        EXPECT_TRUE(battle.sounds.empty());
        e->SetActive(false);
        bool moved = false;
        for (int t = 0; t < 1000 && !moved; ++t) {
            e->Tick();
            moved = pos() != std::pair{512.0f, 375.0f};
        }
        EXPECT_TRUE(moved);
    }
}

TEST(BattleEnemy, SecondEnemyFinishesAGlideWhenAimedAt) {
    FakeBattle battle(99);
    CBattleEnemy02 enemy(battle, 3);
    int t = 0;
    while (!enemy.Gliding() && t++ < 1000) enemy.Tick();
    ASSERT_TRUE(enemy.Gliding());
    enemy.SetActive(true);
    while (enemy.Gliding() && t++ < 2000) enemy.Tick();
    EXPECT_FALSE(enemy.Gliding());
    const auto x = enemy.PosX();
    EXPECT_NE(x, 512.0f);
    for (int i = 0; i < 1000; ++i) enemy.Tick();
    EXPECT_EQ(enemy.PosX(), x);
    EXPECT_FALSE(enemy.Gliding());
}

TEST(BattleEnemy, TheSameSeedReplaysTheSameFight) {
    auto run = [](uint32_t seed) {
        FakeBattle battle(seed);
        CBattleEnemy01 enemy(battle, 3);
        std::vector<float> xs;
        for (int t = 0; t < 600; ++t) {
            enemy.Tick();
            xs.push_back(enemy.PosX());
        }
        return xs;
    };
    EXPECT_EQ(run(5), run(5));
    EXPECT_NE(run(5), run(6));
}

}  // namespace
