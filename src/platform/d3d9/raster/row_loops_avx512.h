// The two normal-blend row loops that most of a text frame's pixels go through, in 512-bit
// form (AVX-512 F, BW and VL): glyph pages from their alpha plane, and one texel along a row (a
// window's middle and edges). Built in their own file with those instructions and used only when
// the processor has them; the arithmetic is that of their AVX2 forms, sixteen pixels a step.
#pragma once

#include <cstdint>

namespace platform::d3d9 {

// Whether the processor has AVX-512 F, BW and VL and the AVX2 row loops are on (HaveAvx2).
bool HaveAvx512();
// Tests: false makes HaveAvx512 answer false, so the AVX2 row loops can be compared with the
// per-pixel row loop on processors that have AVX-512. Process-wide; true by default.
void SetAvx512RowLoopsEnabled(bool enabled);

// The row loops are called only where HaveAvx2 answered true (from the AVX2 ones).
// AlphaRowBlendAvx2 (see row_loops_avx2.h) sixteen pixels a step: returns n, or 0 (nothing
// done) without AVX-512.
int AlphaRowBlendAvx512(std::uint32_t* dst, const std::uint8_t* alpha, int n, std::uint32_t k,
                        std::uint32_t dstOr, std::uint32_t threshold);

// OneTexelBlendAvx2 of the normal blend (kind 1): returns n, or 0 (nothing done) without
// AVX-512.
int OneTexelNormalAvx512(std::uint32_t* dst, std::uint32_t texel, int n, bool modulate,
                         std::uint32_t k, std::uint32_t srcOr, std::uint32_t dstOr,
                         std::uint32_t threshold);

}  // namespace platform::d3d9
