/*
 * Runs the four battle enemies as state machines: a tick calls the member function held in phase_,
 * which counts counter_ down and picks the next phase. The idle phases poll attackRequest_ and
 * hitRequest_, so a request that arrives during a move or reaction waits until the enemy idles
 * again, and an attack wins over a hit. When a miss, a hit reaction or an attack is over,
 * reactionDone_ is raised and IsReactionDone hands it to the caller once. Background shake, sounds
 * and the win go out through the host. counter_ is shared by the phases, so a phase has to load it
 * before handing over.
 */
#include "games/battle_enemy.h"

#include <cmath>

namespace {

// Sound effects of the enemies.
constexpr int32_t kSeHit = 21;
constexpr int32_t kSeHop = 23;
constexpr int32_t kSeAttackCall = 16;
constexpr int32_t kSeAttack01 = 24;
constexpr int32_t kSeAttack02 = 22;
constexpr int32_t kSeAttack03 = 17;
constexpr int32_t kSeDefeat01 = 25;
constexpr int32_t kSeDefeat02 = 26;
constexpr int32_t kSeDefeat03 = 27;

// The horizontal origin 60 is half of the width 120, so the figure is centred on its position.
// Only the vertical origin varies, which the hop uses for its height.
constexpr SPRCELL_T Figure(int16_t x, int16_t y, int16_t originY = 110) {
    return SPRCELL_T{x, y, 120, 160, 60, originY, 0, 0, 1.0f, 1.0f};
}

// The first enemy's figure cells and their shadows.
constexpr SPRCELL_T kE1Rest = Figure(0, 0);
constexpr SPRCELL_T kE1Lean = Figure(480, 0);
constexpr SPRCELL_T kE1Crouch = Figure(480, 160);
constexpr SPRCELL_T kE1Low = Figure(120, 0);
constexpr SPRCELL_T kE1Jump = Figure(240, 0);
// The hop's arc comes from the vertical origin, which grows from 130 to 170 here and shrinks back
// to 110 in kE1Down. posY_ takes no part in it, so the box in HitTest does not follow the arc.
constexpr SPRCELL_T kE1Up[4] = {Figure(360, 0, 130), Figure(360, 0, 150), Figure(360, 0, 162),
                                Figure(360, 0, 170)};
constexpr SPRCELL_T kE1Down[5] = {Figure(240, 0, 170), Figure(240, 0, 162), Figure(240, 0, 150),
                                  Figure(240, 0, 130), Figure(240, 0, 110)};
constexpr SPRCELL_T kE1RestShadow = Figure(0, 320);
constexpr SPRCELL_T kE1LeanShadow = Figure(0, 480);
constexpr SPRCELL_T kE1CrouchShadow = Figure(120, 480);
constexpr SPRCELL_T kE1LowShadow = Figure(120, 320);
constexpr SPRCELL_T kE1JumpShadow = Figure(240, 320);
constexpr SPRCELL_T kE1AirShadow{480, 480, 70, 20, 35, 10, 0, 0, 1.0f, 1.0f};

constexpr SPRANM2_T kE1Standing[16] = {
    {&kE1Rest, 90, 255},  {&kE1Lean, 2, 255}, {&kE1Crouch, 2, 255}, {&kE1Low, 4, 255},
    {&kE1Crouch, 2, 255}, {&kE1Lean, 2, 255}, {&kE1Rest, 10, 255},  {&kE1Lean, 3, 255},
    {&kE1Crouch, 3, 255}, {&kE1Low, 8, 255},  {&kE1Crouch, 3, 255}, {&kE1Lean, 3, 255},
    {&kE1Rest, 60, 255},  {&kE1Lean, 2, 255}, {&kE1Crouch, 4, 255}, {&kE1Lean, 2, 255}};
// Runs parallel to kE1Standing: ShadowCell indexes it with the sprite's frame number, so a frame
// added or moved there needs the same change here.
constexpr const SPRCELL_T* kE1StandingShadows[16] = {
    &kE1RestShadow,   &kE1LeanShadow, &kE1CrouchShadow, &kE1LowShadow,
    &kE1CrouchShadow, &kE1LeanShadow, &kE1RestShadow,   &kE1LeanShadow,
    &kE1CrouchShadow, &kE1LowShadow,  &kE1CrouchShadow, &kE1LeanShadow,
    &kE1RestShadow,   &kE1LeanShadow, &kE1CrouchShadow, &kE1LeanShadow};

// The frame times add up to 64 (12 + 4 + 16 + 20 + 12), matching the 16 + 32 + 16 ticks of
// MoveStart, Moving and Settle. The first seven frames take 16, so the travel begins with the
// first raised cell. Change the times and the counters together.
constexpr SPRANM2_T kE1Hop[22] = {
    {&kE1Lean, 2, 255},    {&kE1Crouch, 2, 255},  {&kE1Low, 2, 255},     {&kE1Crouch, 2, 255},
    {&kE1Lean, 2, 255},    {&kE1Rest, 2, 255},    {&kE1Jump, 4, 255},    {&kE1Up[0], 4, 255},
    {&kE1Up[1], 4, 255},   {&kE1Up[2], 4, 255},   {&kE1Up[3], 4, 255},   {&kE1Down[0], 4, 255},
    {&kE1Down[1], 4, 255}, {&kE1Down[2], 4, 255}, {&kE1Down[3], 4, 255}, {&kE1Down[4], 4, 255},
    {&kE1Rest, 2, 255},    {&kE1Lean, 2, 255},    {&kE1Crouch, 2, 255},  {&kE1Low, 2, 255},
    {&kE1Crouch, 2, 255},  {&kE1Lean, 2, 255}};
// Indexed by the frame number of kE1Hop. The nine entries of kE1AirShadow line up with the four
// kE1Up and five kE1Down frames.
constexpr const SPRCELL_T* kE1HopShadows[22] = {
    &kE1LeanShadow,   &kE1CrouchShadow, &kE1LowShadow,  &kE1CrouchShadow, &kE1LeanShadow,
    &kE1RestShadow,   &kE1JumpShadow,   &kE1AirShadow,  &kE1AirShadow,    &kE1AirShadow,
    &kE1AirShadow,    &kE1AirShadow,    &kE1AirShadow,  &kE1AirShadow,    &kE1AirShadow,
    &kE1AirShadow,    &kE1RestShadow,   &kE1LeanShadow, &kE1CrouchShadow, &kE1LowShadow,
    &kE1CrouchShadow, &kE1LeanShadow};

// The second enemy's looping cells and frames.
constexpr SPRCELL_T Ghost(int16_t x, int16_t y) {
    return SPRCELL_T{x, y, 140, 220, 70, 200, 0, 0, 1.0f, 1.0f};
}
constexpr SPRCELL_T kE2Cells[9] = {Ghost(605, 1),   Ghost(605, 223), Ghost(605, 445),
                                   Ghost(605, 667), Ghost(747, 1),   Ghost(747, 223),
                                   Ghost(747, 445), Ghost(747, 667), Ghost(463, 667)};
// The first number of a frame is an index into kE2Cells, so reordering the cells changes the
// animation.
constexpr SPRANM_T kE2Anim[9] = {{0, 4, 200}, {1, 4, 180}, {2, 4, 160}, {3, 4, 180}, {4, 4, 228},
                                 {5, 4, 188}, {6, 4, 168}, {7, 4, 128}, {8, 4, 158}};

// The fourth enemy's target boxes {x, y, w, h}, in the order they are tested.
constexpr int32_t kE4Boxes[3][4] = {{284, 201, 87, 218}, {408, 130, 142, 431}, {629, 170, 80, 280}};

constexpr const char* kE1Extras[2] = {"m_enemy011b.png", "m_enemy012b.png"};
// The third number is the count of names behind the pointer that follows it: 2 for kE1Extras, 0
// beside nullptr. The order of the rows has to match the cases in CreateBattleEnemy.
constexpr SBattleEnemyDesc kEnemyDescs[kBattleEnemyCount] = {{0, 1, 2, kE1Extras, 1.0f},
                                                             {1, 1, 0, nullptr, 1.0f},
                                                             {2, 1, 0, nullptr, 1.25f},
                                                             {3, 1, 0, nullptr, 1.0f}};

// The float corner is cut toward zero before the test, so a left edge of 60.7 counts as 60.
bool BoxContains(float left, float top, int32_t w, int32_t h, int32_t x, int32_t y) {
    return BattleSpanContains(static_cast<int32_t>(left), w, x) &&
           BattleSpanContains(static_cast<int32_t>(top), h, y);
}

}  // namespace

// Returns a pointer into the constant table, which the caller must not free, or null for an index
// outside it.
const SBattleEnemyDesc* GetBattleEnemyDesc(int32_t index) {
    return index >= 0 && index < kBattleEnemyCount ? &kEnemyDescs[index] : nullptr;
}

// An unknown index gives an empty pointer, so the caller has to check the result. The enemy
// receives the host by reference and calls it from its phases, so the host must outlive it.
std::unique_ptr<CBattleEnemy> CreateBattleEnemy(int32_t index, IBattleEnemyHost& host, int32_t hp) {
    switch (index) {
        case 0:
            return std::make_unique<CBattleEnemy01>(host, hp);
        case 1:
            return std::make_unique<CBattleEnemy02>(host, hp);
        case 2:
            return std::make_unique<CBattleEnemy03>(host, hp);
        case 3:
            return std::make_unique<CBattleEnemy04>(host, hp);
        default:
            return nullptr;
    }
}

// Reading the flag clears it, so a finished reaction is reported once. reset is written only when
// the result is true and then tells whether the last hit check struck.
bool CBattleEnemy::IsReactionDone(bool& reset) {
    if (reactionDone_ == 0) return false;
    reset = hitResult_ != 0;
    reactionDone_ = 0;
    return true;
}

// With a non-negative Rand() each offset lies between -10 and 9.
void CBattleEnemy::Shake() {
    shakeX_ = Rand() % 20 - 10;
    shakeY_ = Rand() % 20 - 10;
}

// A sound of 0 means a silent defeat, which the fourth enemy uses.
void CBattleEnemy::Defeat(int32_t sound) {
    if (sound != 0) host_.PlaySoundEffect(sound);
    defeated_ = true;
    host_.SetBattleWon();
}

// A miss ends the reaction at once. A hit leaves reactionDone_ alone and loads the 20 ticks that
// ShakeWhileDamaged counts down, so the caller must go on to its damage phase for the reaction to
// finish.
bool CBattleEnemy::TakeHit() {
    const bool hit = TargetHits();
    hitResult_ = hit ? 1 : 0;
    if (!hit) {
        reactionDone_ = 1;
        return false;
    }
    host_.PlaySoundEffect(kSeHit);
    counter_ = 20;
    return true;
}

// Returns true while the shaking lasts. A counter of 20 gives 19 shaken ticks, and the 20th stops
// the shake and reports the reaction as done. The counter must start at 1 or more, because only
// reaching exactly 0 ends it.
bool CBattleEnemy::ShakeWhileDamaged() {
    if (--counter_ != 0) {
        Shake();
        return true;
    }
    StopShake();
    reactionDone_ = 1;
    return false;
}

// Takes one point and returns true if that was the last: from 2 the enemy lives on with 1, from 1
// it is defeated.
bool CBattleEnemy::LoseHp(int32_t sound) {
    hp_ -= 1;
    if (hp_ >= 1) return false;
    Defeat(sound);
    return true;
}

// ---- the leap of the first two enemies ----

bool CBattleLeapingEnemy::RiseStep() {
    // With the counter at 10 and velY_ at -50 the ten steps lift the enemy by 500 pixels. The last
    // step still moves, and it loads the 30 ticks for the wait at the top.
    const bool over = --counter_ == 0;
    if (over) counter_ = 30;
    posY_ += velY_;
    return over;
}

// Shakes the background until the counter runs out, then prepares FallStep: ten steps of +50 undo
// the 500 pixels of the rise. The counts and speeds of both legs must stay equal in product, or
// the enemy lands at another height after each attack.
bool CBattleLeapingEnemy::StrikeStep() {
    if (--counter_ != 0) {
        const int32_t sx = Rand() % 20 - 10;
        const int32_t sy = Rand() % 20 - 10;
        host_.SetBgShake(sx, sy);
        return false;
    }
    velY_ = 50.0f;
    counter_ = 10;
    attackPicture_ = false;
    host_.ResetBgShake();
    return true;
}

bool CBattleLeapingEnemy::FallStep() {
    const bool over = --counter_ == 0;
    if (over) {
        // The request stays set for the whole leap and is dropped only here, before the enemy
        // idles again. Otherwise the idle phase would start the same attack anew.
        attackRequest_ = 0;
        reactionDone_ = 1;
    }
    posY_ += velY_;
    return over;
}

// ---- first enemy ----

CBattleEnemy01::CBattleEnemy01(IBattleEnemyHost& host, int32_t hp) : CBattleLeapingEnemy(host, hp) {
    phase_ = &CBattleEnemy01::Idle;
}

// Until Stand or a hop has chosen a table, the resting shadow is used. Afterwards the frame number
// must lie within the chosen table, so the animation and shadowCells_ are always switched
// together.
const SPRCELL_T& CBattleEnemy01::ShadowCell() const {
    if (shadowCells_ == nullptr) return kE1RestShadow;
    return *shadowCells_[sprite_.Frame()];
}

// A null phase means "go on with the stored follow-up phase". That is valid only while nextPhase_
// is set, as Idle does when it queues HitCheck, since RunPhase calls phase_ without a check. Each
// call also replaces nextPhase_.
void CBattleEnemy01::SetPhase(Phase phase, Phase next) {
    phase_ = phase != nullptr ? phase : nextPhase_;
    nextPhase_ = next;
}

void CBattleEnemy01::RunPhase() {
    (this->*phase_)();
}

void CBattleEnemy01::Tick() {
    do {
        // Cleared before the phase runs, so a phase that wants another pass in the same tick must
        // set it itself. The extra pass advances the sprite again too.
        rerun_ = false;
        sprite_.Tick();
        RunPhase();
    } while (rerun_);
}

void CBattleEnemy01::Stand() {
    sprite_.SetAnimation(kE1Standing, 16, nullptr);
    shadowCells_ = kE1StandingShadows;
}

void CBattleEnemy01::Idle() {
    if (attackRequest_ != 0) {
        SetPhase(&CBattleEnemy01::AttackStart);
        return;
    }
    if (hitRequest_ != 0) {
        hitRequest_ = 0;
        SetPhase(&CBattleEnemy01::HitCheck, &CBattleEnemy01::Idle);
        return;
    }
    // New movement is chosen only when the current animation has ended, while the requests above
    // are answered at any frame.
    if (!sprite_.IsStopped()) return;
    sprite_.PlayOnce();
    if (active_ != 0) {
        Stand();
        return;
    }
    sprite_.SetAnimation(kE1Hop, 22, nullptr);
    shadowCells_ = kE1HopShadows;
    // Five of the seven remainders lead to a real move with sound. With the other two the hop
    // plays on the spot and the enemy stays in Idle, still open to requests.
    if (Rand() % 7 >= 2) {
        host_.PlaySoundEffect(kSeHop);
        counter_ = 16;
        SetPhase(&CBattleEnemy01::MoveStart);
    }
}

void CBattleEnemy01::MoveStart() {
    if (sprite_.IsStopped()) sprite_.PlayOnce();
    if (--counter_ != 0) return;
    // The target lies within x 25 to 774 and y 300 to 487. The distance is split over 32 steps:
    // from (100, 300) to (420, 460) the speed is 10 and 5 pixels per tick. A target equal to the
    // position gives speed 0, with no division by the distance.
    const int32_t tx = Rand() % 750 + 25;
    const int32_t ty = Rand() % 188 + 300;
    const int32_t dx = tx - static_cast<int32_t>(posX_);
    const int32_t dy = ty - static_cast<int32_t>(posY_);
    const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
    const double a = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
    counter_ = 32;
    velX_ = static_cast<float>(std::cos(a) * d / 32.0);
    velY_ = static_cast<float>(std::sin(a) * d / 32.0);
    SetPhase(&CBattleEnemy01::Moving);
}

void CBattleEnemy01::Moving() {
    if (sprite_.IsStopped()) sprite_.PlayOnce();
    posX_ += velX_;
    posY_ += velY_;
    if (--counter_ == 0) {
        counter_ = 16;
        SetPhase(&CBattleEnemy01::Settle);
    }
}

void CBattleEnemy01::Settle() {
    if (--counter_ != 0) return;
    Stand();
    sprite_.PlayOnce();
    SetPhase(&CBattleEnemy01::Idle);
}

bool CBattleEnemy01::HitTest(int32_t x, int32_t y) const {
    // The box is centred on posX_ and reaches from 80 pixels above posY_ down to it.
    return BoxContains(posX_ - 40.0f, posY_ - 80.0f, 80, 80, x, y);
}

void CBattleEnemy01::HitCheck() {
    // On a hit the stored follow-up is passed along so that SetPhase does not lose it. On a miss
    // the null phase returns to it directly.
    if (TakeHit())
        SetPhase(&CBattleEnemy01::Damaged, nextPhase_);
    else
        SetPhase(nullptr);
}

void CBattleEnemy01::Damaged() {
    if (ShakeWhileDamaged()) return;
    SetPhase(LoseHp(kSeDefeat01) ? &CBattleEnemy01::Done : &CBattleEnemy01::Idle);
}

void CBattleEnemy01::AttackStart() {
    velY_ = -50.0f;
    counter_ = 10;
    attacking_ = 1;
    SetPhase(&CBattleEnemy01::Rise);
    // Lets Rise make its first step in this same tick.
    rerun_ = true;
}

void CBattleEnemy01::Rise() {
    if (RiseStep()) SetPhase(&CBattleEnemy01::Wait);
}

void CBattleEnemy01::Wait() {
    if (--counter_ != 0) return;
    host_.PlaySoundEffect(kSeAttack01);
    host_.PlaySoundEffect(kSeAttackCall);
    counter_ = 60;
    attackPicture_ = true;
    SetPhase(&CBattleEnemy01::Strike);
}

void CBattleEnemy01::Strike() {
    if (StrikeStep()) SetPhase(&CBattleEnemy01::Fall);
}

void CBattleEnemy01::Fall() {
    if (!FallStep()) return;
    attacking_ = 0;
    SetPhase(&CBattleEnemy01::Idle);
}

// ---- second enemy ----

CBattleEnemy02::CBattleEnemy02(IBattleEnemyHost& host, int32_t hp)
    : CBattleLeapingEnemy(host, hp), sprite_(kE2Anim, 9, kE2Cells) {
    phase_ = &CBattleEnemy02::IdleStart;
}

// Works as in the first enemy: null selects nextPhase_, which IdleWait sets to IdleStart before a
// hit check.
void CBattleEnemy02::SetPhase(Phase phase, Phase next) {
    phase_ = phase != nullptr ? phase : nextPhase_;
    nextPhase_ = next;
}

void CBattleEnemy02::RunPhase() {
    (this->*phase_)();
}

void CBattleEnemy02::Tick() {
    do {
        rerun_ = false;
        sprite_.Tick();
        RunPhase();
    } while (rerun_);
}

void CBattleEnemy02::IdleStart() {
    counter_ = Rand() % 60 + 60;
    SetPhase(&CBattleEnemy02::IdleWait);
}

void CBattleEnemy02::IdleWait() {
    if (attackRequest_ != 0) {
        SetPhase(&CBattleEnemy02::AttackStart);
        return;
    }
    if (hitRequest_ != 0) {
        hitRequest_ = 0;
        SetPhase(&CBattleEnemy02::HitCheck, &CBattleEnemy02::IdleStart);
        return;
    }
    // While active_ is set the countdown is not evaluated, so the waiting time is frozen rather
    // than used up.
    if (active_ != 0 || --counter_ > 0) return;
    // A random point within 188 pixels; the playing field always holds one, the bound keeps a
    // broken random source from hanging the frame.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const int32_t tx = Rand() % 750 + 25;
        const int32_t ty = Rand() % 188 + 300;
        const int32_t dx = tx - static_cast<int32_t>(posX_);
        const int32_t dy = ty - static_cast<int32_t>(posY_);
        const int32_t d = static_cast<int32_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
        if (d > 188) continue;
        // Half the distance as the tick count gives about 2 pixels per tick: an offset of (60, 80)
        // is 100 pixels, so 50 ticks at 1.2 and 1.6. A distance of 0 or 1 would give 0 ticks, so
        // the loop is left before the division and the enemy rests for 240 to 299 ticks.
        counter_ = d / 2;
        if (counter_ < 1) break;
        velX_ = static_cast<float>(dx) / static_cast<float>(counter_);
        velY_ = static_cast<float>(dy) / static_cast<float>(counter_);
        SetPhase(&CBattleEnemy02::Glide);
        return;
    }
    counter_ = Rand() % 60 + 240;
}

void CBattleEnemy02::Glide() {
    posX_ += velX_;
    posY_ += velY_;
    if (--counter_ <= 0) {
        counter_ = Rand() % 60 + 240;
        SetPhase(&CBattleEnemy02::IdleWait);
    }
}

bool CBattleEnemy02::HitTest(int32_t x, int32_t y) const {
    // The box is not centred: it reaches 48 pixels to the left of posX_ and 72 to the right, and
    // ends at posY_.
    return BoxContains(posX_ - 48.0f, posY_ - 160.0f, 120, 160, x, y);
}

void CBattleEnemy02::HitCheck() {
    if (TakeHit())
        SetPhase(&CBattleEnemy02::Damaged, nextPhase_);
    else
        SetPhase(nullptr);
}

void CBattleEnemy02::Damaged() {
    if (ShakeWhileDamaged()) return;
    SetPhase(LoseHp(kSeDefeat02) ? &CBattleEnemy02::Done : &CBattleEnemy02::IdleStart);
}

void CBattleEnemy02::AttackStart() {
    velX_ = 0.0f;
    velY_ = -50.0f;
    counter_ = 10;
    SetPhase(&CBattleEnemy02::Rise);
    rerun_ = true;
}

void CBattleEnemy02::Rise() {
    if (RiseStep()) SetPhase(&CBattleEnemy02::Wait);
}

void CBattleEnemy02::Wait() {
    if (--counter_ != 0) return;
    host_.PlaySoundEffect(kSeAttackCall);
    host_.PlaySoundEffect(kSeAttack02);
    counter_ = 60;
    attackPicture_ = true;
    SetPhase(&CBattleEnemy02::Strike);
}

void CBattleEnemy02::Strike() {
    if (StrikeStep()) SetPhase(&CBattleEnemy02::Fall);
}

void CBattleEnemy02::Fall() {
    if (FallStep()) SetPhase(&CBattleEnemy02::IdleStart);
}

// ---- third enemy ----

CBattleEnemy03::CBattleEnemy03(IBattleEnemyHost& host, int32_t hp) : CBattleEnemy(host, hp) {
    phase_ = &CBattleEnemy03::Idle;
}

void CBattleEnemy03::RunPhase() {
    (this->*phase_)();
}

void CBattleEnemy03::Tick() {
    RunPhase();
}

void CBattleEnemy03::Idle() {
    if (attackRequest_ != 0) {
        host_.PlaySoundEffect(kSeAttackCall);
        host_.PlaySoundEffect(kSeAttack03);
        counter_ = 60;
        phase_ = &CBattleEnemy03::Attacking;
        return;
    }
    if (hitRequest_ != 0) {
        hitRequest_ = 0;
        phase_ = &CBattleEnemy03::HitCheck;
    }
}

bool CBattleEnemy03::HitTest(int32_t x, int32_t y) const {
    // The boxes are fixed screen areas that depend on the stage. Stages 2 and 3 have none, so
    // HitTest fails there.
    switch (stage_) {
        case 0:
            return BoxContains(270.0f, 160.0f, 80, 140, x, y);
        case 1:
            return BoxContains(90.0f, 320.0f, 160, 195, x, y);
        default:
            return false;
    }
}

void CBattleEnemy03::HitCheck() {
    if (!TakeHit()) {
        phase_ = &CBattleEnemy03::Idle;
        return;
    }
    // Stage 3 serves for the time of the damage shake and has no box. The old stage is kept
    // because Damaged computes the next one from it.
    previousStage_ = stage_;
    stage_ = 3;
    phase_ = &CBattleEnemy03::Damaged;
}

void CBattleEnemy03::Damaged() {
    if (ShakeWhileDamaged()) return;
    // Moves one stage on and stops at 2: 0 becomes 1, 1 becomes 2.
    stage_ = previousStage_ + 1 < 2 ? previousStage_ + 1 : 2;
    phase_ = LoseHp(kSeDefeat03) ? &CBattleEnemy03::Done : &CBattleEnemy03::Idle;
}

void CBattleEnemy03::Attacking() {
    if (--counter_ != 0) {
        Shake();
        // The background gets the same offsets as the enemy, so both shake as one.
        host_.SetBgShake(shakeX_, shakeY_);
        return;
    }
    StopShake();
    host_.ResetBgShake();
    attackRequest_ = 0;
    reactionDone_ = 1;
    phase_ = &CBattleEnemy03::Idle;
}

// ---- fourth enemy ----

CBattleEnemy04::CBattleEnemy04(IBattleEnemyHost& host, int32_t hp) : CBattleEnemy(host, hp) {
    phase_ = &CBattleEnemy04::Idle;
}

void CBattleEnemy04::RunPhase() {
    (this->*phase_)();
}

void CBattleEnemy04::Tick() {
    RunPhase();
}

// Returns the index of the standing target under the point, or -1. Destroyed targets are skipped,
// so a shot at their place counts as a miss.
int32_t CBattleEnemy04::TargetAt(int32_t x, int32_t y) const {
    for (int32_t i = 0; i < 3; ++i) {
        if (targetDestroyed_[i] != 0) continue;
        const int32_t* box = kE4Boxes[i];
        if (BattleSpanContains(box[0], box[2], x) && BattleSpanContains(box[1], box[3], y))
            return i;
    }
    return -1;
}

void CBattleEnemy04::Idle() {
    if (attackRequest_ != 0) {
        host_.PlaySoundEffect(kSeAttackCall);
        counter_ = 60;
        phase_ = &CBattleEnemy04::Attacking;
        return;
    }
    if (hitRequest_ != 0) {
        hitRequest_ = 0;
        phase_ = &CBattleEnemy04::HitCheck;
    }
}

// Does the work of TakeHit itself because it needs to know which target was struck, and loads 32
// ticks for the shake instead of 20.
void CBattleEnemy04::HitCheck() {
    int32_t x = 0, y = 0;
    host_.GetBattleTarget(x, y);
    const int32_t target = TargetAt(x, y);
    hitResult_ = target >= 0 ? 1 : 0;
    if (target < 0) {
        reactionDone_ = 1;
        phase_ = &CBattleEnemy04::Idle;
        return;
    }
    host_.PlaySoundEffect(kSeHit);
    damagedTarget_ = target;
    counter_ = 32;
    phase_ = &CBattleEnemy04::Damaged;
}

void CBattleEnemy04::Damaged() {
    if (ShakeWhileDamaged()) return;
    // The target counts as destroyed only after the shake. The index must be used before it is
    // reset to -1.
    targetDestroyed_[damagedTarget_] = 1;
    damagedTarget_ = -1;
    targetsGone_ += 1;
    // Defeat depends on the three targets being gone; hp_ is not touched by this enemy's phases.
    if (targetsGone_ >= 3) {
        Defeat(0);
        phase_ = &CBattleEnemy04::Done;
        return;
    }
    phase_ = &CBattleEnemy04::Idle;
}

void CBattleEnemy04::Attacking() {
    if (--counter_ != 0) {
        // Only the background is shaken here; the enemy's own offsets stay as they are.
        const int32_t sx = Rand() % 20 - 10;
        const int32_t sy = Rand() % 20 - 10;
        host_.SetBgShake(sx, sy);
        return;
    }
    host_.ResetBgShake();
    attackRequest_ = 0;
    reactionDone_ = 1;
    phase_ = &CBattleEnemy04::Idle;
}
