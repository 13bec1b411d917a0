// Two small timers of the animations: a linear move of three values after a delay, and a counter
// of blinks that alternate two phase lengths.
#pragma once

#include "platform/kernel/win_types.h"

// Nothing in the programs sets up a linear motion yet: no code gives one its channels, delay and
// duration. The blink counter below is the choice list's.
class CLinearMotion {
public:
    struct Channel {
        INT start;
        INT end;
        INT current;
    };
    static constexpr DWORD kIdle = 0;
    static constexpr DWORD kWaiting = 1;
    static constexpr DWORD kMoving = 2;
    static constexpr DWORD kDone = 3;

    CLinearMotion() = default;
    virtual ~CLinearMotion() = default;

    // Start and end of channel i (0-2); the current value becomes the start.
    bool SetChannel(DWORD i, INT start, INT end);
    void SetTiming(DWORD delay, DWORD duration) {
        delay_ = delay;
        duration_ = duration;
        elapsed_ = 0;
    }
    // false for a state of 4 or more.
    bool SetState(DWORD state);
    bool Update(DWORD ms);

    DWORD GetState() const { return state_; }
    INT GetCurrent(DWORD i) const { return i < 3 ? channels_[i].current : 0; }
    bool HasChanged() const { return (changed_ & 1) != 0; }
    DWORD GetElapsed() const { return elapsed_; }

private:
    using StateStep = bool (CLinearMotion::*)(DWORD ms);
    bool StepIdle(DWORD ms);
    bool StepWaiting(DWORD ms);
    bool StepMoving(DWORD ms);

    Channel channels_[3] = {};
    DWORD delay_ = 0;
    DWORD duration_ = 0;
    DWORD elapsed_ = 0;
    StateStep stateStep_ = &CLinearMotion::StepIdle;
    DWORD changed_ = 0;
    DWORD state_ = kIdle;
};

struct CBlinkCounter {
    static constexpr DWORD kEnded = 0x1;
    static constexpr DWORD kPhaseEnded = 0x2;
    static constexpr DWORD kOddPhase = 0x4;

    // Blinks of oddPhaseMs lit separated by evenPhaseMs dark; false (and stopped) for 0 blinks.
    bool Start(DWORD evenPhaseMs, DWORD oddPhaseMs, DWORD blinks);
    void Stop() { phasesLeft = 0; }
    DWORD Advance(DWORD ms);

    DWORD evenPhaseMs = 0;
    DWORD oddPhaseMs = 0;
    DWORD phasesLeft = 0;
    INT timeLeft = 0;
};
