// Small arithmetic shared by the transitions and screen effects: powers of two, integer powers of
// floats and the 16.16 fixed-point products of the animation code (64-bit products, arithmetic
// shifts).
#pragma once

#include <cstdint>

#include "platform/kernel/win_types.h"

namespace effects {

// The virtual screen the effects draw on.
inline constexpr RECT kScreenRect{0, 0, 1024, 576};

// The smallest power of two not below v; 0xFFFFFFFF when there is none in 32 bits.
inline DWORD RoundUpPow2(DWORD v) {
    if (v == 0) return 1;
    if (v > 0x80000000u) return 0xFFFFFFFFu;
    DWORD p = 1;
    while (p < v) p <<= 1;
    return p;
}

// x to the power n by repeated squaring.
inline float PowInt(float x, unsigned n) {
    float result = 1.0f;
    while (n != 0) {
        if ((n & 1) != 0) result *= x;
        x *= x;
        n >>= 1;
    }
    return result;
}

// (a * b) >> 16 with a 64-bit product.
inline std::int32_t MulShift16(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>((static_cast<std::int64_t>(a) * b) >> 16);
}

// from + ((to - from) * f) >> 16: the 16.16 interpolation of two values.
inline std::int32_t MulShiftAdd16(std::int32_t from, std::int32_t to, std::int32_t f) {
    return from + static_cast<std::int32_t>((static_cast<std::int64_t>(to) - from) * f >> 16);
}

}  // namespace effects
