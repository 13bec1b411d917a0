// The four enemies of a battle. The battle tells an enemy when the player is aiming, when a spell
// has landed and when the time has run out, and waits until the enemy reports its reaction over;
// the enemy decides by itself whether the target point lay on it, counts its damage, shakes the
// background and tells the battle when it has been defeated.
#pragma once

#include <cstdint>
#include <memory>

#include "games/battle_random.h"
#include "games/sprite_cell.h"

// What an enemy needs of its battle.
class IBattleEnemyHost {
public:
    virtual void GetBattleTarget(int32_t& x, int32_t& y) const = 0;
    virtual void PlaySoundEffect(int32_t number) = 0;
    virtual void SetBgShake(int32_t x, int32_t y) = 0;
    virtual void ResetBgShake() = 0;
    virtual void SetBattleWon() = 0;
    virtual CBattleRandom& Random() = 0;

protected:
    ~IBattleEnemyHost() = default;
};

// The battle's containment test: start <= v < start + length.
inline bool BattleSpanContains(int32_t start, int32_t length, int32_t v) {
    return start <= v && v < start + length;
}

class CBattleEnemy {
public:
    virtual ~CBattleEnemy() = default;
    CBattleEnemy(const CBattleEnemy&) = delete;
    CBattleEnemy& operator=(const CBattleEnemy&) = delete;

    // One 17 ms tick: the sprite, then the phase.
    virtual void Tick() = 0;
    virtual void SetActive(bool active) { active_ = active ? 1 : 0; }
    void Hit() { hitRequest_ = 1; }
    void Attack() { attackRequest_ = 1; }
    // False while the reaction runs; else `reset` is the last hit result and the flag is taken.
    bool IsReactionDone(bool& reset);

    // Whether the target point (x, y) lies on the enemy as it stands now.
    virtual bool HitTest(int32_t x, int32_t y) const = 0;

    int32_t Hp() const { return hp_; }
    bool Defeated() const { return defeated_; }
    int32_t ShakeX() const { return shakeX_; }
    int32_t ShakeY() const { return shakeY_; }

protected:
    CBattleEnemy(IBattleEnemyHost& host, int32_t hp) : host_(host), hp_(hp) {}
    // A new random offset rand() % 20 - 10 on each axis.
    void Shake();
    void StopShake() { shakeX_ = shakeY_ = 0; }
    bool TargetHits() const {
        int32_t x = 0, y = 0;
        host_.GetBattleTarget(x, y);
        return HitTest(x, y);
    }
    int32_t Rand() { return host_.Random().Next(); }
    void Defeat(int32_t sound);
    // The hit check of a phase: on a hit the hit sound and 20 ticks of damage; on a miss the
    // reaction is over. True on a hit.
    bool TakeHit();
    // One tick of the damage: shakes and returns true while it runs; on its last tick stops the
    // shake, ends the reaction and returns false.
    bool ShakeWhileDamaged();
    // Takes one hit point; at none left the enemy is defeated with `sound`. True when defeated.
    bool LoseHp(int32_t sound);

    IBattleEnemyHost& host_;
    int32_t hp_;
    int32_t active_ = 0;
    int32_t attackRequest_ = 0;
    int32_t hitRequest_ = 0;
    int32_t reactionDone_ = 0;
    int32_t hitResult_ = 0;
    int32_t counter_ = 0;
    int32_t shakeX_ = 0, shakeY_ = 0;
    bool defeated_ = false;
};

// The static description of one enemy.
struct SBattleEnemyDesc {
    int32_t id;               // the sheet "M_SP%d.png" in "kq7730.bin"
    int32_t spriteFileCount;  // times the sheet is added
    int32_t extraCount;
    const char* const* extraNames;  // in "bu0000.4ag"
    float drainFactor;              // multiplies the time step after each spell that goes on
};

inline constexpr int32_t kBattleEnemyCount = 4;
// The descriptor of enemy `index` (0..3), or null outside.
const SBattleEnemyDesc* GetBattleEnemyDesc(int32_t index);

// Makes enemy `index` (0..3) with `hp`; null outside the range.
std::unique_ptr<CBattleEnemy> CreateBattleEnemy(int32_t index, IBattleEnemyHost& host, int32_t hp);

// An enemy that attacks by leaping off the top of the screen, shaking the background while it
// stays up, and falling back.
class CBattleLeapingEnemy : public CBattleEnemy {
public:
    float PosX() const { return posX_; }
    float PosY() const { return posY_; }
    bool ShowsAttackPicture() const { return attackPicture_; }

protected:
    using CBattleEnemy::CBattleEnemy;
    // The steps of the leap; each returns true on the tick its phase is over.
    bool RiseStep();    // 10 ticks up, then 30 ticks of waiting
    bool StrikeStep();  // the background shakes until the count runs out
    bool FallStep();    // 10 ticks down; the attack and the reaction end

    float posX_ = 512.0f, posY_ = 375.0f;
    float velX_ = 0.0f, velY_ = 0.0f;
    bool attackPicture_ = false;
    bool rerun_ = false;
};

// The first enemy: hops about, falls on the player from above.
class CBattleEnemy01 final : public CBattleLeapingEnemy {
public:
    CBattleEnemy01(IBattleEnemyHost& host, int32_t hp);
    void Tick() override;
    bool HitTest(int32_t x, int32_t y) const override;
    bool Attacking() const { return attacking_ != 0; }
    const CSprite7730T<SPRANM2_T>& Sprite() const { return sprite_; }
    // The shadow of the current frame.
    const SPRCELL_T& ShadowCell() const;

private:
    using Phase = void (CBattleEnemy01::*)();
    void SetPhase(Phase phase, Phase next = nullptr);
    void RunPhase();
    void Idle();
    void MoveStart();
    void Moving();
    void Settle();
    void HitCheck();
    void Damaged();
    void AttackStart();
    void Rise();
    void Wait();
    void Strike();
    void Fall();
    void Done() {}
    void Stand();

    Phase phase_ = nullptr;
    Phase nextPhase_ = nullptr;
    int32_t attacking_ = 0;
    CSprite7730T<SPRANM2_T> sprite_;
    const SPRCELL_T* const* shadowCells_ = nullptr;
};

// The second enemy: a looping ghost gliding between random points.
class CBattleEnemy02 final : public CBattleLeapingEnemy {
public:
    CBattleEnemy02(IBattleEnemyHost& host, int32_t hp);
    void Tick() override;
    bool HitTest(int32_t x, int32_t y) const override;
    bool Gliding() const { return phase_ == &CBattleEnemy02::Glide; }
    const CSprite7730T<SPRANM_T>& Sprite() const { return sprite_; }

private:
    using Phase = void (CBattleEnemy02::*)();
    void SetPhase(Phase phase, Phase next = nullptr);
    void RunPhase();
    void IdleStart();
    void IdleWait();
    void Glide();
    void HitCheck();
    void Damaged();
    void AttackStart();
    void Rise();
    void Wait();
    void Strike();
    void Fall();
    void Done() {}

    Phase phase_ = nullptr;
    Phase nextPhase_ = nullptr;
    CSprite7730T<SPRANM_T> sprite_;
};

// The third enemy: a picture in stages; the first two can be hit, the third cannot.
class CBattleEnemy03 final : public CBattleEnemy {
public:
    CBattleEnemy03(IBattleEnemyHost& host, int32_t hp);
    void Tick() override;
    void SetActive(bool) override {}
    bool HitTest(int32_t x, int32_t y) const override;
    int32_t Stage() const { return stage_; }

private:
    using Phase = void (CBattleEnemy03::*)();
    void RunPhase();
    void Idle();
    void HitCheck();
    void Damaged();
    void Attacking();
    void Done() {}

    Phase phase_ = nullptr;
    int32_t stage_ = 0;
    int32_t previousStage_ = 0;
};

// The fourth enemy: three targets, each destroyed by one hit.
class CBattleEnemy04 final : public CBattleEnemy {
public:
    CBattleEnemy04(IBattleEnemyHost& host, int32_t hp);
    void Tick() override;
    void SetActive(bool) override {}
    bool HitTest(int32_t x, int32_t y) const override { return TargetAt(x, y) >= 0; }
    // The first live target containing (x, y), or -1.
    int32_t TargetAt(int32_t x, int32_t y) const;
    bool TargetDestroyed(int32_t i) const { return targetDestroyed_[i] != 0; }
    int32_t TargetsGone() const { return targetsGone_; }
    int32_t DamagedTarget() const { return damagedTarget_; }
    // The damaged target's alpha while it fades.
    int32_t DamagedAlpha() const { return counter_ * 255 >> 5; }

private:
    using Phase = void (CBattleEnemy04::*)();
    void RunPhase();
    void Idle();
    void HitCheck();
    void Damaged();
    void Attacking();
    void Done() {}

    Phase phase_ = nullptr;
    int32_t targetsGone_ = 0;
    int32_t damagedTarget_ = -1;
    int32_t targetDestroyed_[3] = {0, 0, 0};
};
