// The random source of one battle: the familiar 15-bit linear congruential sequence, seeded once
// per battle so a test can replay a fight exactly.
#pragma once

#include <cstdint>

class CBattleRandom {
public:
    explicit CBattleRandom(uint32_t seed = 1) : state_(seed) {}
    void Seed(uint32_t seed) { state_ = seed; }
    // 0..32767.
    int32_t Next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int32_t>((state_ >> 16) & 0x7FFFu);
    }

private:
    uint32_t state_;
};
