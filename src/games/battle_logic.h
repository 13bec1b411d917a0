// The battle's play on its fixed 17 ms ticks: input latched once per displayed frame, the phases
// of an attempt (aim, open the circle, place the star's nodes, cast, the enemy's reaction), the
// time gauge and the enemy's attack when it runs out, lives and the background's tint, the
// flying spirit circles, and the ending's fades. It owns the enemy and the light; the task, the
// loading and the drawing sit around it.
#pragma once

#include <cstdint>
#include <memory>

#include "games/battle_enemy.h"
#include "games/battle_light.h"
#include "games/battle_random.h"
#include "games/sprite_cell.h"

// Action bits of the key assignment.
inline constexpr uint32_t kBattleMouse1 = 0x01, kBattleMouse2 = 0x02, kBattleUp = 0x08,
                          kBattleDown = 0x10, kBattleLeft = 0x20, kBattleRight = 0x40,
                          kBattleDecide = 0x80, kBattleCancel = 0x100;

inline constexpr int32_t kBattleFullTime = 72000;
inline constexpr uint32_t kBattleTickMs = 17;

// One displayed frame's input: the mouse on the virtual screen and the action bits.
struct SBattleInput {
    int32_t mouseX = 0, mouseY = 0;
    uint32_t held = 0;
    uint32_t triggered = 0;
};

// What the battle plays and shows outside itself.
class IBattleOutput {
public:
    virtual void PlaySoundEffect(int32_t number) = 0;

protected:
    ~IBattleOutput() = default;
};

enum class EBattleDraw {
    GaugeAndCursor,
    CircleAndTarget,
    StarLines,
    CircleOnly,
    Spell,
    TimeUp,
    Ending,
    OverlayOnly,
};

struct SBattleSpirit {
    enum class State { Dormant, Wait, Launch, Fly, Arrived };
    State state = State::Dormant;
    uint32_t flags = 0;  // bit 0 visible, bit 1 arrived
    int32_t index = 0;
    int32_t targetX = 0, targetY = 0;
    float x = 512.0f, y = 288.0f;
    float vx = 0.0f, vy = 0.0f;
    float scale = 1.0f;
    float rotation = 0.0f;
    int32_t alpha = 255;
    int32_t counter = 0;
};

struct SBattleParams {
    int32_t lives = 4;
    int32_t enemyIndex = 0;
    int32_t enemyHp = 1000000;
    int32_t timeStep = 120;
    uint32_t seed = 1;
};

class CBattle7730 final : public IBattleEnemyHost {
public:
    // `result` is set to -1 now, and later to 1 (won) or 0 (lost) exactly once.
    CBattle7730(const SBattleParams& params, int32_t* result, IBattleOutput* output);
    ~CBattle7730();
    CBattle7730(const CBattle7730&) = delete;
    CBattle7730& operator=(const CBattle7730&) = delete;

    // Makes the enemy; E_INVALIDARG for an enemy index outside 0..3.
    HRESULT Setup();
    // After the fade-in: input cleared, the cursor at the mouse, one tick.
    void Start(const SBattleInput& input);
    // One displayed frame of `ticks` ticks (input latched on the first).
    void RunFrame(const SBattleInput& input, int ticks);

    bool IsFinished() const { return (flags_ & 1u) != 0; }
    bool IsClosed() const { return (flags_ & 0x80000000u) != 0; }
    bool ChildrenStopped() const { return childrenStopped_; }
    const SBattleParams& Params() const { return params_; }

    // IBattleEnemyHost
    void GetBattleTarget(int32_t& x, int32_t& y) const override {
        x = targetX_;
        y = targetY_;
    }
    void PlaySoundEffect(int32_t number) override;
    void SetBgShake(int32_t x, int32_t y) override {
        bgShakeX_ = x;
        bgShakeY_ = y;
    }
    void ResetBgShake() override { bgShakeX_ = bgShakeY_ = 0; }
    void SetBattleWon() override;
    CBattleRandom& Random() override { return random_; }

    // What the drawing reads.
    EBattleDraw DrawStep() const { return draw_; }
    int32_t CursorX() const { return cursorX_; }
    int32_t CursorY() const { return cursorY_; }
    int32_t TargetX() const { return targetX_; }
    int32_t TargetY() const { return targetY_; }
    int32_t TimeLeft() const { return timeLeft_; }
    int32_t TimeStep() const { return timeStep_; }
    int32_t GaugeScroll() const { return gaugeScroll_; }
    int32_t OverlayLevel() const { return overlayLevel_; }
    int32_t OverlayGrey() const { return overlayGrey_; }
    int32_t LivesLeft() const { return livesLeft_; }
    int32_t BgTint() const { return bgTint_; }
    int32_t BgShakeX() const { return bgShakeX_; }
    int32_t BgShakeY() const { return bgShakeY_; }
    int32_t InputMode() const { return inputMode_; }
    const SBattleSpirit& Spirit(int32_t i) const { return spirits_[i]; }
    const CSprite7730T<SPRANM_T>& CircleSprite() const { return circleSprite_; }
    const CSprite7730T<SPRANM_T>& MarkerSprite() const { return markerSprite_; }
    const CSprite7730T<SPRANM_T>& CursorSprite() const { return cursorSprite_; }
    const CBattleLight& Light() const { return light_; }
    CBattleEnemy* Enemy() const { return enemy_.get(); }
    // Which input phase runs (for tests and the debug view): 'A'..'H', or '1'..'4' for the ending.
    char PhaseName() const;

private:
    using Routine = void (CBattle7730::*)();

    void Update(bool latching, const SBattleInput& input);
    void MoveCursor();
    bool TimeUp();
    void SetPhase(Routine phase, Routine next = nullptr);
    void OpenCircle();
    void CloseCircle();
    void NewAttempt(bool reset);
    void InitSpirits();
    void TickSpirit(SBattleSpirit& s);
    bool Confirm() const { return (triggered_ & 0x81u) != 0; }
    bool Cancel() const { return (triggered_ & 0x102u) != 0; }
    bool ResultSet() const { return static_cast<uint32_t>(*result_) < 0xFFFFFFFFu; }

    // States.
    void StateRunning();
    void StateAttack();
    void StateAttackWait();
    void StateTint();
    void StateCast();
    void StateFlash();
    void StateIdle() {}
    void StateSpellIdle() {}

    // Phases.
    void PhaseA();
    void PhaseB();
    void PhaseC();
    void PhaseD();
    void PhaseE();
    void PhaseF();
    void PhaseG();
    void PhaseH();
    void PhaseEnd1();
    void PhaseEnd2();
    void PhaseEnd3();
    void PhaseEnd4();
    void PhaseNone() {}

    SBattleParams params_;
    int32_t* result_;
    IBattleOutput* output_;
    CBattleRandom random_;
    uint32_t flags_ = 0;
    Routine state_ = &CBattle7730::StateRunning;
    Routine phase_ = &CBattle7730::PhaseA;
    Routine nextPhase_ = nullptr;
    int32_t inputMode_ = 0;
    int32_t lastMouseX_ = -1, lastMouseY_ = -1;
    int32_t mouseX_ = 0, mouseY_ = 0;
    uint32_t held_ = 0, triggered_ = 0;
    EBattleDraw draw_ = EBattleDraw::GaugeAndCursor;
    const SBattleEnemyDesc* descriptor_ = nullptr;
    std::unique_ptr<CBattleEnemy> enemy_;
    CBattleLight light_;
    CSprite7730T<SPRANM_T> circleSprite_;
    CSprite7730T<SPRANM_T> markerSprite_;
    CSprite7730T<SPRANM_T> cursorSprite_;
    int32_t targetX_ = 0, targetY_ = 0;
    int32_t cursorX_ = 0, cursorY_ = 0;
    int32_t timeLeft_ = kBattleFullTime;
    int32_t timeStep_;
    int32_t gaugeScroll_ = 620;
    int32_t stateCounter_ = 0;
    int32_t overlayLevel_ = 255;
    int32_t overlayGrey_ = 255;
    SBattleSpirit spirits_[5];
    int32_t spiritCount_ = 0;
    int32_t livesTotal_, livesLeft_;
    int32_t bgTint_ = 255;
    int32_t bgShakeX_ = 0, bgShakeY_ = 0;
    bool childrenStopped_ = false;
};
