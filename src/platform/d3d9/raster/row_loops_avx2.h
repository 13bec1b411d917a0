// The row loops of the rasteriser's specialised loops in 256-bit AVX2 form, built in their own
// file with -mavx2 and used only when the processor has AVX2. Each processes whole groups of eight
// pixels and returns how many it did; the caller finishes the row. The arithmetic is the same as
// the per-pixel row loop's (see rasterizer.h).
#pragma once

#include <cstdint>

namespace platform::d3d9 {

// Blend kinds in the order of the rasteriser's BlendKind: none, normal, add, sub, multi.
bool HaveAvx2();
// Tests: false makes HaveAvx2 answer false, so the SSE2 loops can be compared with the general
// path on processors that have AVX2. Process-wide; true by default.
void SetAvx2RowLoopsEnabled(bool enabled);
// Blends a whole row (the last pixels through a lane mask); returns n.
int RowBlendAvx2(int kind, bool modulate, std::uint32_t* dst, const std::uint32_t* src, int n,
                 std::uint32_t k, std::uint32_t srcOr, std::uint32_t dstOr,
                 std::uint32_t threshold);

using RowBlendFn = int (*)(std::uint32_t* dst, const std::uint32_t* src, int n, std::uint32_t k,
                           std::uint32_t srcOr, std::uint32_t dstOr, std::uint32_t threshold);
// The row loop RowBlendAvx2 runs for a kind, for callers that blend many rows of one kind; null
// without AVX2.
RowBlendFn RowBlendAvx2Loop(int kind, bool modulate);

// PickColumnGroupsAvx2 and then the row loop RowBlendAvx2Loop(kind, modulate) gives, in one pass:
// the picked texels blended into dst as they are picked, whole groups of eight; returns how many
// it did (the caller picks and blends the rest). Null without AVX2.
using PickBlendFn = int (*)(const std::uint32_t* row, const std::int32_t* column,
                            const std::int32_t* left, const std::int32_t* index, int n,
                            std::uint32_t* dst, std::uint32_t k, std::uint32_t srcOr,
                            std::uint32_t dstOr, std::uint32_t threshold);
PickBlendFn PickBlendAvx2Loop(int kind, bool modulate);

// n copies of one texel blended into dst as RowBlendAvx2(kind, modulate) blends them: returns n,
// or 0 (nothing done) for the copy and multiply kinds and without AVX2.
int OneTexelBlendAvx2(int kind, bool modulate, std::uint32_t* dst, std::uint32_t texel, int n,
                      std::uint32_t k, std::uint32_t srcOr, std::uint32_t dstOr,
                      std::uint32_t threshold);

// The normal blend, modulated by k, alpha-tested and blended into dst as RowBlendAvx2(normal,
// modulated) blends them, of n white texels whose alpha is alpha[0 .. n) (an AlphaPlane's row):
// returns n, or 0 (nothing done) without AVX2.
int AlphaRowBlendAvx2(std::uint32_t* dst, const std::uint8_t* alpha, int n, std::uint32_t k,
                      std::uint32_t dstOr, std::uint32_t threshold);

// An alpha plane's row (see AlphaPlane): alpha[k] = texels[k] >> 24, in groups of 32; returns
// how many it did, with *misfit true when one of those texels is neither white nor transparent.
int AlphaOfWhiteAvx2(const std::uint32_t* texels, int n, std::uint8_t* alpha, bool* misfit);

// Vertical step of the bilinear scale: out[j] = ((upper[j] (256 - fy) + lower[j] fy + 128) >> 8
// per channel) | orMask.
int BlendRowsDownAvx2(const std::uint32_t* upper, const std::uint32_t* lower, std::uint32_t fy,
                      int n, std::uint32_t* out, std::uint32_t orMask);

// Horizontal step of the bilinear scale: out[k] from columns[column[k]] and the texel after it,
// weighted by pair[k] = w << 16 | (256 - w), rounded as BilinearTexel does.
int SampleAcrossAvx2(const std::uint32_t* columns, const std::uint32_t* column,
                     const std::uint32_t* pair, int n, std::uint32_t* out);

// SampleAcrossAvx2 and then the normal blend of its outputs into dst, taken as opaque (their
// alpha 255) and modulated by k, as RowBlendAvx2(normal, modulated) with an opaque srcOr does:
// in one pass, in groups of eight; returns how many it did.
int SampleAcrossBlendNormalAvx2(const std::uint32_t* columns, const std::uint32_t* column,
                                const std::uint32_t* pair, int n, std::uint32_t* dst,
                                std::uint32_t k, std::uint32_t dstOr);

// Colours stepped along a row: channel c (0 blue .. 3 alpha) of pixel k is
// clamp((start[c] + k step[c]) >> 16, 0, 255), in groups of eight; returns how many it did. The
// caller keeps start[c] + k step[c] within 32 bits over the row and the group after it.
int ShadeColoursAvx2(const std::int32_t start[4], const std::int32_t step[4], int n,
                     std::uint32_t* out);

// How many of texels[0 .. n) from the start, in whole groups of eight, equal texels[0]: it stops
// at the first group with another texel.
int SameTexelGroupsAvx2(const std::uint32_t* texels, int n);

// Point sampling along a row of texels: out[k] = row[column[k]] (each column below width), in
// groups of eight; returns how many it did.
int PickColumnsAvx2(const std::uint32_t* row, int width, const std::int32_t* column, int n,
                    std::uint32_t* out);

// The same for rows that all read the same columns: each group of eight columns g reads the
// texels left[g] + index[8 g + j], all sixteen from left[g] in the row, or, when left[g] is
// negative, row[column[8 g + j]].
int PickColumnGroupsAvx2(const std::uint32_t* row, const std::int32_t* column,
                         const std::int32_t* left, const std::int32_t* index, int n,
                         std::uint32_t* out);

}  // namespace platform::d3d9
