// Whole runs of one 32-bit word: the clears of colour and depth surfaces and the rows a draw
// fills before drawing over them. Vector stores of 16 bytes (32 where the processor has AVX2,
// see HaveAvx2); the loose words at either end one at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::d3d9 {

void FillWords(std::uint32_t* dst, std::size_t count, std::uint32_t value);
void FillWords(float* dst, std::size_t count, float value);

}  // namespace platform::d3d9
