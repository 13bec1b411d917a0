/*
 * Drives the battle through two member function pointers that run side by side: phase_ follows the
 * player's input and state_ runs the timed effects. Each tick calls the phase, then the state,
 * then the enemy and the light, so a request made by the first two is set before the enemy ticks.
 * The phases and states steer each other: a phase installs the state it needs, and PhaseG waits
 * until the state has become StateIdle. The enemy answers through IsReactionDone and SetBattleWon,
 * and the ending phases finally set the flags that stop the ticks.
 */
#include "games/battle_logic.h"

#include <cmath>

#include "core/report.h"
#include "games/battle_cells.h"
#include "games/battle_pentagram.h"

namespace {

// The spirits start from this point, and the star's nodes are measured from it. It matches the
// starting x and y in SBattleSpirit, so the two must change together.
constexpr int32_t kCentreX = 512, kCentreY = 288;
constexpr int32_t kSeTarget = 18;
constexpr int32_t kSeCancel = 19;
constexpr int32_t kSeNode = 20;
constexpr int32_t kSeSpell = 14;
constexpr int32_t kSeSpirit = 13;

}  // namespace

// The caller's result must outlive the battle, since it is written here and at the end. The value
// -1 means undecided: ResultSet casts it to unsigned, where it is the one value not below
// 0xFFFFFFFF.
CBattle7730::CBattle7730(const SBattleParams& params, int32_t* result, IBattleOutput* output)
    : params_(params),
      result_(result),
      output_(output),
      random_(params.seed),
      markerSprite_(kBattleMarkerAnim, kMarkerFrames, kBattleMarkerCells),
      cursorSprite_(kBattleCursorAnim, kCursorFrames, kBattleCursorCells),
      timeStep_(params.timeStep),
      livesTotal_(params.lives),
      livesLeft_(params.lives) {
    *result_ = -1;
}

CBattle7730::~CBattle7730() = default;

// Has to succeed before play starts, because PhaseH reads descriptor_ without testing it.
HRESULT CBattle7730::Setup() {
    descriptor_ = GetBattleEnemyDesc(params_.enemyIndex);
    if (descriptor_ == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextErrorParam,
                             params_.enemyIndex, params_.enemyIndex);
    enemy_ = CreateBattleEnemy(params_.enemyIndex, *this, params_.enemyHp);
    return S_OK;
}

void CBattle7730::PlaySoundEffect(int32_t number) {
    if (output_ != nullptr) output_->PlaySoundEffect(number);
}

void CBattle7730::SetBattleWon() {
    *result_ = 1;
}

char CBattle7730::PhaseName() const {
    struct Name {
        Routine phase;
        char name;
    };
    static const Name kNames[] = {
        {&CBattle7730::PhaseA, 'A'},    {&CBattle7730::PhaseB, 'B'},
        {&CBattle7730::PhaseC, 'C'},    {&CBattle7730::PhaseD, 'D'},
        {&CBattle7730::PhaseE, 'E'},    {&CBattle7730::PhaseF, 'F'},
        {&CBattle7730::PhaseG, 'G'},    {&CBattle7730::PhaseH, 'H'},
        {&CBattle7730::PhaseEnd1, '1'}, {&CBattle7730::PhaseEnd2, '2'},
        {&CBattle7730::PhaseEnd3, '3'}, {&CBattle7730::PhaseEnd4, '4'},
    };
    for (const Name& n : kNames)
        if (n.phase == phase_) return n.name;
    return '-';
}

void CBattle7730::Start(const SBattleInput& input) {
    inputMode_ = 0;
    // No position on the screen equals -1, so the first latched tick sees the mouse as moved and
    // selects mouse mode.
    lastMouseX_ = lastMouseY_ = -1;
    held_ = triggered_ = 0;
    cursorX_ = input.mouseX;
    cursorY_ = input.mouseY;
    RunFrame(input, 1);
}

void CBattle7730::RunFrame(const SBattleInput& input, int ticks) {
    for (int i = 0; i < ticks; ++i) Update(i == 0, input);
}

void CBattle7730::Update(bool latching, const SBattleInput& input) {
    if (IsClosed()) return;  // the ticks stop once the closing fade is over
    if (latching) {
        held_ = input.held;
        triggered_ = input.triggered;
        mouseX_ = input.mouseX;
        mouseY_ = input.mouseY;
        // The mouse wins when both are used: a move or a held mouse button selects mode 1, and
        // only otherwise do the direction, decide and cancel bits (0x1F8) select mode 0. With no
        // input the mode stays as it was.
        if (mouseX_ != lastMouseX_ || mouseY_ != lastMouseY_ || (held_ & 0x03u) != 0)
            inputMode_ = 1;
        else if ((held_ & 0x1F8u) != 0)
            inputMode_ = 0;
    }
    (this->*phase_)();
    (this->*state_)();
    if (enemy_ != nullptr && !childrenStopped_) enemy_->Tick();
    if (!childrenStopped_) light_.RunPhase();
    // A press is dropped after the first tick, so it acts once even if the frame runs several
    // ticks; held_ stays, so the keys keep moving the cursor on the later ones.
    if (latching) {
        triggered_ = 0;
        lastMouseX_ = mouseX_;
        lastMouseY_ = mouseY_;
    }
}

// Keys move the cursor 3 pixels per tick on each axis and are clamped to 1024 x 576, with left and
// up winning over their opposites. The mouse position is taken as it comes. Only an actual move
// offers a spark to the light.
void CBattle7730::MoveCursor() {
    const int32_t oldX = cursorX_, oldY = cursorY_;
    if (inputMode_ == 1) {
        cursorX_ = mouseX_;
        cursorY_ = mouseY_;
    } else {
        if ((held_ & kBattleLeft) != 0)
            cursorX_ -= 3;
        else if ((held_ & kBattleRight) != 0)
            cursorX_ += 3;
        if ((held_ & kBattleUp) != 0)
            cursorY_ -= 3;
        else if ((held_ & kBattleDown) != 0)
            cursorY_ += 3;
        cursorX_ = cursorX_ < 0 ? 0 : (cursorX_ > 1023 ? 1023 : cursorX_);
        cursorY_ = cursorY_ < 0 ? 0 : (cursorY_ > 575 ? 575 : cursorY_);
    }
    if (cursorX_ != oldX || cursorY_ != oldY)
        light_.AddSpark(static_cast<float>(cursorX_), static_cast<float>(cursorY_));
}

// On true the phase and state have already been switched, so the caller must return at once
// without setting a phase of its own.
bool CBattle7730::TimeUp() {
    if (timeLeft_ > 0) return false;
    state_ = &CBattle7730::StateAttack;
    draw_ = EBattleDraw::TimeUp;
    SetPhase(&CBattle7730::PhaseG);
    return true;
}

// A null phase takes the stored one. The store is overwritten on every call, so a follow-up lasts
// for one change only: PhaseC sets D with A stored, and D's SetPhase(nullptr) then goes to A.
void CBattle7730::SetPhase(Routine phase, Routine next) {
    phase_ = phase != nullptr ? phase : nextPhase_;
    nextPhase_ = next;
}

void CBattle7730::OpenCircle() {
    circleSprite_.SetAnimation(kBattleCircleOpen, kCircleFrames, kBattleCircleCells);
    circleSprite_.PlayOnce();
}

void CBattle7730::CloseCircle() {
    circleSprite_.SetAnimation(kBattleCircleClose, kCircleFrames, kBattleCircleCells);
    circleSprite_.PlayOnce();
}

void CBattle7730::NewAttempt(bool reset) {
    state_ = &CBattle7730::StateRunning;
    overlayLevel_ = 255;
    spiritCount_ = 0;
    stateCounter_ = 60;
    // Nodes left by an attempt the time ran out on must not fill the next one's star.
    light_.ClearNodes();
    // Without a reset the time left and the scroll carry over into the next attempt.
    if (reset) {
        timeLeft_ = kBattleFullTime;
        gaugeScroll_ = 620;
    }
}

// ---- states ----

void CBattle7730::StateRunning() {
    // At the default step of 120 the full 72000 lasts 600 ticks, about 10.2 seconds.
    timeLeft_ -= timeStep_;
    if (timeLeft_ < 0) timeLeft_ = 0;
    gaugeScroll_ -= 2;
    if (gaugeScroll_ < 1) gaugeScroll_ = 620;
    circleSprite_.Tick();
    markerSprite_.Tick();
    cursorSprite_.Tick();
}

void CBattle7730::StateAttack() {
    if (enemy_ != nullptr) enemy_->Attack();
    state_ = &CBattle7730::StateAttackWait;
}

void CBattle7730::StateAttackWait() {
    bool reset = false;
    // IsReactionDone takes the flag when it returns true, so it must not be asked again
    // afterwards. Until then the attack is requested anew on each tick.
    if (enemy_ != nullptr && !enemy_->IsReactionDone(reset)) {
        enemy_->Attack();
        return;
    }
    // On the last life there is no further tint to fade to, so the state goes straight to idle,
    // which releases PhaseG.
    if (livesLeft_ < 2) {
        state_ = &CBattle7730::StateIdle;
        return;
    }
    stateCounter_ = 10;
    state_ = &CBattle7730::StateTint;
}

// Fades the tint over 10 ticks, while livesLeft_ still includes the life being lost, as PhaseG
// takes it afterwards. With 4 lives the first fade runs from 255 to 128, the next to 64 and the
// third to 0. The special case for a full count makes the first fade start at the untinted 255.
void CBattle7730::StateTint() {
    stateCounter_ -= 1;
    const float total = static_cast<float>(livesTotal_);
    const float a =
        static_cast<float>(livesLeft_ - (livesLeft_ == livesTotal_ ? 0 : 1)) * 255.0f / total;
    const float b = static_cast<float>(livesLeft_ - 2) * 255.0f / total;
    bgTint_ =
        static_cast<int32_t>(a + (b - a) * static_cast<float>(10 - stateCounter_) / 10.0f + 0.5f);
    if (stateCounter_ < 1) state_ = &CBattle7730::StateIdle;
}

// Releases one spirit per tick and ticks it in the same call through StateFlash. Each spirit
// starts one tick later and waits one tick longer than the one before, so they launch two ticks
// apart. The state changes at the fifth, before the index could pass the array.
void CBattle7730::StateCast() {
    SBattleSpirit& s = spirits_[spiritCount_];
    s.flags |= 1u;
    s.counter = s.index + 30;
    s.state = SBattleSpirit::State::Wait;
    spiritCount_ += 1;
    if (spiritCount_ >= 5) state_ = &CBattle7730::StateFlash;
    StateFlash();
}

void CBattle7730::StateFlash() {
    overlayLevel_ -= 8;
    if (overlayLevel_ < 0) overlayLevel_ = 0;
    for (int32_t i = 0; i < spiritCount_; ++i) TickSpirit(spirits_[i]);
}

// Whole fresh spirits are stored, which also clears the arrived bits of the last spell; left set,
// they would let PhaseF pass at once.
void CBattle7730::InitSpirits() {
    for (int32_t i = 0; i < 5; ++i) {
        SBattleSpirit s;
        s.index = i;
        s.targetX = targetX_;
        s.targetY = targetY_;
        s.alpha = 255 - 63 * i;
        spirits_[i] = s;
    }
}

void CBattle7730::TickSpirit(SBattleSpirit& s) {
    switch (s.state) {
        case SBattleSpirit::State::Dormant:
        case SBattleSpirit::State::Arrived:
            return;
        case SBattleSpirit::State::Wait:
            if (--s.counter < 1) s.state = SBattleSpirit::State::Launch;
            return;
        // The speed covers the way from the centre in 30 ticks: for a target at (812, 288) d is
        // 300 and the angle 0, so vx is 10 and vy 0. The first spirit keeps alpha 255 and makes
        // the sound; the others drop to 80, 60, 40 and 20.
        case SBattleSpirit::State::Launch: {
            s.counter = 30;
            const double dx = s.targetX - kCentreX, dy = s.targetY - kCentreY;
            const double d = std::sqrt(dx * dx + dy * dy);
            const double a = std::atan2(dy, dx);
            s.vx = static_cast<float>(std::cos(a) * d / 30.0);
            s.vy = static_cast<float>(std::sin(a) * d / 30.0);
            if (s.index >= 1)
                s.alpha = 100 - 20 * s.index;
            else
                PlaySoundEffect(kSeSpirit);
            s.state = SBattleSpirit::State::Fly;
            return;
        }
        case SBattleSpirit::State::Fly:
            // The move below still runs on the tick the count reaches 0, which makes the full 30
            // steps to the target.
            if (--s.counter < 1) {
                s.flags = (s.flags | 2u) & ~1u;
                s.state = SBattleSpirit::State::Arrived;
            }
            s.x += s.vx;
            s.y += s.vy;
            s.scale *= 0.85f;
            s.rotation += 2048.0f;
            return;
    }
}

// ---- phases ----

void CBattle7730::PhaseA() {
    MoveCursor();
    // The time is tested first, so a press on the tick it runs out is ignored.
    if (TimeUp() || !Confirm()) return;
    targetX_ = cursorX_;
    targetY_ = cursorY_;
    PlaySoundEffect(kSeTarget);
    if (enemy_ != nullptr) enemy_->SetActive(true);
    OpenCircle();
    draw_ = EBattleDraw::CircleAndTarget;
    SetPhase(&CBattle7730::PhaseB);
}

void CBattle7730::PhaseB() {
    MoveCursor();
    if (TimeUp()) return;
    // The circle is ticked only by StateRunning, so that state must be active for this phase and
    // PhaseD to end.
    if (circleSprite_.IsStopped()) SetPhase(&CBattle7730::PhaseC);
}

void CBattle7730::PhaseC() {
    MoveCursor();
    if (TimeUp()) return;
    if (Cancel()) {
        PlaySoundEffect(kSeCancel);
        if (enemy_ != nullptr) enemy_->SetActive(false);
        CloseCircle();
        SetPhase(&CBattle7730::PhaseD, &CBattle7730::PhaseA);
        return;
    }
    if (Confirm()) {
        PlaySoundEffect(kSeNode);
        light_.AddNode(static_cast<float>(cursorX_), static_cast<float>(cursorY_));
        draw_ = EBattleDraw::StarLines;
        SetPhase(&CBattle7730::PhaseE);
    }
}

void CBattle7730::PhaseD() {
    MoveCursor();
    // The time is not tested here although it still drains; PhaseA catches a timeout on its first
    // tick.
    if (circleSprite_.IsStopped()) {
        draw_ = EBattleDraw::GaugeAndCursor;
        SetPhase(nullptr);
    }
}

void CBattle7730::PhaseE() {
    MoveCursor();
    if (TimeUp()) return;
    if (Cancel()) {
        light_.ClearNodes();
        PlaySoundEffect(kSeCancel);
        if (enemy_ != nullptr) enemy_->SetActive(false);
        CloseCircle();
        draw_ = EBattleDraw::CircleOnly;
        SetPhase(&CBattle7730::PhaseD, &CBattle7730::PhaseA);
        return;
    }
    if (!Confirm()) return;
    light_.AddNode(static_cast<float>(cursorX_), static_cast<float>(cursorY_));
    if (!light_.IsNodeSetFull()) {
        PlaySoundEffect(kSeNode);
        return;
    }
    // The sixth node completes the star. Its nodes are passed as offsets from the screen centre,
    // in the order they were placed.
    float dx[6], dy[6];
    for (int32_t i = 0; i < 6; ++i) {
        float x = 0, y = 0;
        light_.GetNodePosition(i, &x, &y);
        dx[i] = x - static_cast<float>(kCentreX);
        dy[i] = y - static_cast<float>(kCentreY);
    }
    if (IsPentagram(dx, dy)) {
        InitSpirits();
        PlaySoundEffect(kSeSpell);
        state_ = &CBattle7730::StateCast;
        draw_ = EBattleDraw::Spell;
        SetPhase(&CBattle7730::PhaseF);
    } else {
        // A failed star costs no life, but the time already used is not given back.
        if (enemy_ != nullptr) enemy_->SetActive(false);
        draw_ = EBattleDraw::GaugeAndCursor;
        SetPhase(&CBattle7730::PhaseA);
    }
    // Done after the positions are read and on both outcomes, so that the next star starts empty.
    light_.ClearNodes();
}

// Waits until all five spirits have arrived. The gauge stands still meanwhile, because the casting
// states have replaced StateRunning.
void CBattle7730::PhaseF() {
    for (const SBattleSpirit& s : spirits_)
        if ((s.flags & 2u) == 0) return;
    state_ = &CBattle7730::StateSpellIdle;
    if (enemy_ != nullptr) enemy_->Hit();
    SetPhase(&CBattle7730::PhaseH);
}

void CBattle7730::PhaseH() {
    bool reset = false;
    if (enemy_ != nullptr && !enemy_->IsReactionDone(reset)) return;
    MoveCursor();
    if (ResultSet()) {
        overlayLevel_ = 255;
        draw_ = EBattleDraw::Ending;
        SetPhase(&CBattle7730::PhaseEnd1);
    } else {
        NewAttempt(reset);
        // The step carries over from spell to spell, so the factor compounds, and the fraction is
        // cut off. A factor of 1.5, for example, would take 120 to 180 and then 270.
        timeStep_ = static_cast<int32_t>(static_cast<float>(timeStep_) * descriptor_->drainFactor);
        draw_ = EBattleDraw::GaugeAndCursor;
        SetPhase(&CBattle7730::PhaseA);
    }
    if (enemy_ != nullptr) enemy_->SetActive(false);
}

void CBattle7730::PhaseG() {
    MoveCursor();
    // StateIdle marks the end of both the enemy's attack and the tint fade. Taking the life any
    // earlier would change livesLeft_ while StateTint computes with it.
    if (state_ != &CBattle7730::StateIdle) return;
    if (enemy_ != nullptr) enemy_->SetActive(false);
    livesLeft_ -= 1;
    if (livesLeft_ > 0) {
        NewAttempt(true);
        draw_ = EBattleDraw::GaugeAndCursor;
        SetPhase(&CBattle7730::PhaseA);
        return;
    }
    *result_ = 0;
    draw_ = EBattleDraw::Ending;
    SetPhase(&CBattle7730::PhaseEnd1);
}

// Takes 32 ticks from 255 to 0. The state is an idle one by now, so nothing else changes the
// overlay level.
void CBattle7730::PhaseEnd1() {
    overlayLevel_ -= 8;
    if (overlayLevel_ < 1) {
        overlayLevel_ = 0;
        flags_ |= 1u;
        SetPhase(&CBattle7730::PhaseEnd2);
    }
}

void CBattle7730::PhaseEnd2() {
    // Update tests this after the phase has run, so the enemy and the light already miss this
    // tick.
    childrenStopped_ = true;
    SetPhase(&CBattle7730::PhaseEnd3);
}

void CBattle7730::PhaseEnd3() {
    overlayGrey_ -= 4;
    if (overlayGrey_ < 1) {
        overlayGrey_ = 0;
        draw_ = EBattleDraw::OverlayOnly;
        SetPhase(&CBattle7730::PhaseEnd4);
    }
}

// Climbs from the 0 left by PhaseEnd1 to 255 in 64 ticks. The top flag makes IsClosed true, and
// Update returns at once from the next tick on.
void CBattle7730::PhaseEnd4() {
    overlayLevel_ += 4;
    if (overlayLevel_ >= 255) {
        overlayLevel_ = 255;
        flags_ |= 0x80000000u;
        SetPhase(&CBattle7730::PhaseNone);
    }
}
