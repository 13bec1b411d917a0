// Timed integer interpolation on the frame clock: from -> to over duration milliseconds from a
// start time; and the arc value, a quantity that rises to a peak and falls back under constant
// deceleration.
#pragma once

#include "platform/kernel/win_types.h"

class CTimedLerp {
public:
    void Set(LONG from, LONG to, DWORD duration) {
        from_ = from;
        to_ = to;
        duration_ = duration;
    }
    void SetRange(LONG from, LONG to) {
        from_ = from;
        to_ = to;
    }
    void Start(DWORD now) { start_ = now; }
    void Start(DWORD now, DWORD duration) {
        start_ = now;
        duration_ = duration;
    }
    // min(now - start, duration), unsigned (a start in the future counts as the whole time).
    DWORD GetElapsed(DWORD now) const {
        const DWORD elapsed = now - start_;
        return elapsed < duration_ ? elapsed : duration_;
    }
    // duration - (now - start) while that is positive, else 0.
    DWORD GetRemaining(DWORD now) const {
        const DWORD elapsed = now - start_;
        return elapsed < duration_ ? duration_ - elapsed : 0;
    }
    // out = the value at now; true once the whole duration has passed. A duration of 0 is
    // finished at once at `to`.
    bool Update(LONG* out, DWORD now) const {
        const DWORD elapsed = GetElapsed(now);
        if (duration_ == 0) {
            *out = to_;
            return true;
        }
        *out = from_ +
               static_cast<LONG>(static_cast<LONGLONG>(to_ - from_) *
                                 static_cast<LONGLONG>(elapsed) / static_cast<LONGLONG>(duration_));
        return now - start_ >= duration_;
    }

    // As Update, in unsigned arithmetic (for ranges of unsigned values).
    bool UpdateUnsigned(DWORD* out, DWORD now) const {
        const DWORD elapsed = GetElapsed(now);
        if (duration_ == 0) {
            *out = static_cast<DWORD>(to_);
            return true;
        }
        const DWORD from = static_cast<DWORD>(from_), to = static_cast<DWORD>(to_);
        *out = from + static_cast<DWORD>(static_cast<ULONGLONG>(to - from) * elapsed / duration_);
        return now - start_ >= duration_;
    }

    DWORD start() const { return start_; }
    DWORD duration() const { return duration_; }
    LONG from() const { return from_; }
    LONG to() const { return to_; }

private:
    DWORD start_ = 0;
    DWORD duration_ = 0;
    LONG from_ = 0;
    LONG to_ = 0;
};

// pos(t) = velocity * t + acceleration * t^2 / 2: 0 at t = 0, the peak at t = T, 0 again at 2T.
class CArcValue {
public:
    void Set(float T, float peak) {
        velocity_ = 2.0f * peak / T;
        acceleration_ = 2.0f * (peak - velocity_ * T) / (T * T);
        pos_ = 0.0f;
    }
    void Update(float t) { pos_ = velocity_ * t + acceleration_ * t * t / 2.0f; }
    float Get() const { return pos_; }

private:
    float velocity_ = 0.0f;
    float acceleration_ = 0.0f;
    float pos_ = 0.0f;
};
