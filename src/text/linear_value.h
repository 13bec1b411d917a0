// A 16-bit value moved linearly from a start to a target over some milliseconds, in 16.16 fixed
// point, for fades, slides and counters that advance by the frame time.
#pragma once

#include "platform/kernel/win_types.h"

class CLinearValue {
public:
    CLinearValue() = default;
    virtual ~CLinearValue() = default;

    // A duration below 1 ms, or from = to, lands on the target at once.
    void Start(INT durationMs, SHORT from, SHORT to);
    INT GetValue() const { return value_ >> 16; }
    // True while still moving; a step past the remaining time ends on the target.
    bool Advance(DWORD elapsedMs);
    // Advance, finishing first while fast-forward is held or interface animation is off.
    bool AdvanceOrSkip(DWORD elapsedMs);
    void Finish();

private:
    INT remaining_ = 0;
    INT step_ = 0;
    INT value_ = 0;
    SHORT target_ = 0;
};
