/*
 * Turns elapsed milliseconds into animation values: three channels move linearly from start to end
 * after a delay, and a separate counter alternates two phase lengths. SetState picks the step that
 * Update calls, and the waiting and moving steps change the state themselves. Set the channels and
 * timing before entering the waiting state, since SetState does not clear the elapsed time.
 */
#include "dialogs/linear_motion.h"

#include <cstdint>

bool CLinearMotion::SetChannel(DWORD i, INT start, INT end) {
    if (i >= 3) return false;
    channels_[i] = {start, end, start};
    return true;
}

bool CLinearMotion::SetState(DWORD state) {
    static constexpr StateStep kSteps[4] = {&CLinearMotion::StepIdle, &CLinearMotion::StepWaiting,
                                            &CLinearMotion::StepMoving, &CLinearMotion::StepIdle};
    if (state >= 4) return false;
    state_ = state;
    stateStep_ = kSteps[state];
    return true;
}

bool CLinearMotion::Update(DWORD ms) {
    return (this->*stateStep_)(ms);
}

bool CLinearMotion::StepIdle(DWORD) {
    return true;
}

bool CLinearMotion::StepWaiting(DWORD ms) {
    const std::uint64_t sum = static_cast<std::uint64_t>(elapsed_) + ms;
    if (sum < delay_) {
        elapsed_ = static_cast<DWORD>(sum);
        return true;
    }
    // Time past the delay counts towards the move: with a delay of 100, 90 elapsed and a step of
    // 30, the move starts 20 ms in.
    const DWORD overshoot = static_cast<DWORD>(sum - delay_);
    elapsed_ = 0;
    SetState(kMoving);
    return StepMoving(overshoot);
}

bool CLinearMotion::StepMoving(DWORD ms) {
    std::uint64_t t = static_cast<std::uint64_t>(elapsed_) + ms;
    // A move without duration ends at once at its end values.
    if (t >= duration_) {
        t = duration_;
        SetState(kDone);
    }
    // Progress in 256ths: 250 of 1000 ms gives 64, so a span of 200 has advanced by 50. At 256 the
    // end value is met exactly.
    const std::int64_t f = duration_ == 0 ? 256 : static_cast<std::int64_t>(t * 256 / duration_);
    DWORD changed = 0;
    for (Channel& c : channels_) {
        const std::int64_t span = static_cast<std::int64_t>(c.end) - c.start;
        const INT next = static_cast<INT>(c.start + ((span * f) >> 8));
        if (next != c.current) changed = 1;
        c.current = next;
    }
    changed_ = changed;
    elapsed_ = static_cast<DWORD>(t);
    return true;
}

bool CBlinkCounter::Start(DWORD evenMs, DWORD oddMs, DWORD blinks) {
    if (blinks == 0) {
        phasesLeft = 0;
        return false;
    }
    evenPhaseMs = evenMs;
    oddPhaseMs = oddMs;
    // The run begins and ends with an odd phase, so 3 blinks take 5 phases: three odd and two
    // even.
    phasesLeft = 2 * blinks - 1;
    timeLeft = static_cast<INT>(oddMs);
    return true;
}

DWORD CBlinkCounter::Advance(DWORD ms) {
    if (phasesLeft == 0) return kEnded;
    DWORD result = 0;
    timeLeft -= static_cast<INT>(ms);
    if (timeLeft < 1) {
        --phasesLeft;
        result |= kPhaseEnded;
        // The new phase gets its full length; time overrun in the old one is not carried over.
        timeLeft = static_cast<INT>((phasesLeft & 1) ? oddPhaseMs : evenPhaseMs);
    }
    if (phasesLeft == 0) result |= kEnded;
    if (phasesLeft & 1) result |= kOddPhase;
    return result;
}
