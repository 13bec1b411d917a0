// The noise table: 262 144 pseudo-random signed bytes, the low bytes of successive crt_rand()
// results taken once while the program's globals are constructed (before the start-up seeds the
// generator), so the table holds the generator's seed-1 sequence and is the same on every run.
#pragma once

#include <cstdint>

constexpr std::uint32_t kNoiseTableSize = 0x40000;

extern const std::int8_t* const NoiseTable;

// The byte at k & 0x3FFFF.
inline std::int8_t Noise(std::uint32_t k) {
    return NoiseTable[k & (kNoiseTableSize - 1)];
}
