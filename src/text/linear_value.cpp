#include "text/linear_value.h"

#include "core/input.h"
#include "data/game_system_inf.h"

namespace {
// The fast-forward input for read and unread text.
constexpr DWORD kFastForward = 0x1000;
}  // namespace

void CLinearValue::Start(INT durationMs, SHORT from, SHORT to) {
    remaining_ = durationMs;
    if (durationMs < 1) {
        step_ = 0;
        value_ = to * 65536;
    } else {
        // In 64 bits: the span of two 16-bit values times 65536 does not fit 32.
        step_ = static_cast<INT>(static_cast<long long>(to - from) * 65536 / durationMs);
        value_ = from * 65536;
    }
    target_ = to;
    if (from == to) Finish();
}

bool CLinearValue::Advance(DWORD elapsedMs) {
    if (remaining_ > 0) {
        // The remaining time is counted in 64 bits so that a long frame cannot wrap it.
        const long long left = static_cast<long long>(remaining_) - elapsedMs;
        if (left < 1) {
            Finish();
        } else {
            remaining_ = static_cast<INT>(left);
            value_ = static_cast<INT>(value_ + static_cast<long long>(elapsedMs) * step_);
        }
    }
    return remaining_ > 0;
}

bool CLinearValue::AdvanceOrSkip(DWORD elapsedMs) {
    if (g_Input.IsHold(kFastForward) || !GetGameSystemInf()->IsInterfaceAnimation()) Finish();
    return Advance(elapsedMs);
}

void CLinearValue::Finish() {
    remaining_ = 0;
    value_ = target_ * 65536;
}
