/*
 * Draws one crt_rand() value per element in index order, so any draw made earlier during global
 * construction would shift the contents.
 */
#include "core/noise_table.h"

#include <array>

#include "platform/kernel/crt.h"

namespace {

std::array<std::int8_t, kNoiseTableSize> MakeNoise() {
    std::array<std::int8_t, kNoiseTableSize> table{};
    for (std::int8_t& b : table) b = static_cast<std::int8_t>(crt_rand() & 0xFF);
    return table;
}

const std::array<std::int8_t, kNoiseTableSize> g_Noise = MakeNoise();

}  // namespace

const std::int8_t* const NoiseTable = g_Noise.data();
