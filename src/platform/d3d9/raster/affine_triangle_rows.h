// The rows of affine triangles (rhw 1, no depth, fog or second stage) on a 32-bit target whose
// stage 0 is a 32-bit texture read straight, times one constant colour (turned and distorted
// textures, as the wave grids and turned sprites draw), or no texture and the colour stepped across
// the triangle (focus lines, glows and other shaded shapes). The rasteriser sets a triangle up
// once; the loop then steps its edges down the rows, starts each row's texture positions from their
// planes and draws the row eight pixels at a time. The values are those of the per-pixel loop, bit
// for bit (see rasterizer.h): the same edge steps, row starts rounded as Dda::Init rounds them,
// positions in 1/256 texel stepped in 16.16 fixed point, the texture read (point or bilinear),
// Mul255 modulation, the alpha test and the blends. Built in 256-bit AVX2 form (no FMA: every
// product is rounded before its sum), used only when the processor has it.
#pragma once

#include <cstdint>

namespace platform::d3d9 {

// One side of the rows as the rasteriser steps its edge down them (its AffineEdgeStep): q =
// floor(K / D) is the last column inside a right edge, minus the first inside a left one; it
// grows by qs a row, its remainder r by rs.
struct AffineRowSide {
    std::int64_t q, r, qs, rs, D;
};

struct AffineTriangleRows {
    // Rows y .. yEnd, each from column -left.q to right.q (both started on row y) within the
    // clip. A side of two edges is bounded by the upper one above row ySwitch, the first at or
    // below their shared corner, and by the lower one, `lower` (started on row ySwitch), from
    // there on. ySwitch > yEnd when no side changes.
    AffineRowSide left, right, lower;
    bool switchLeft;  // the side of two edges is the left one
    std::int64_t y, yEnd, ySwitch;
    std::int64_t anchor;               // column every row's positions start from
    std::int64_t clipLeft, clipRight;  // columns [clipLeft, clipRight)
    // Texture positions: pixel (x, y) of a row starting at xl reads
    // u = (U + (x - xl) uStep + 32768) >> 16 with U = floor(P(anchor, y) scale 65536 + 0.5) +
    // (xl - anchor) uStep, P(x, y) = a x + b y + c; v likewise. The caller keeps every such
    // value over the triangle's rows and eight pixels past them within +-2^30.
    double ua, ub, uc, uScale, va, vb, vc, vScale;
    std::int64_t uStep, vStep;
    // The texture; null for the untextured form, whose source is the stepped colour.
    const std::uint8_t* texels;
    int pitch, width, height;
    std::uint32_t texelOr;  // ORed into every texel read (opaque forms)
    bool wrapU, wrapV;      // wrap over a power of two, else clamp
    bool linear;
    // The untextured form's colour: channel c (0 blue .. 3 alpha) of pixel x of a row starting
    // at xl is clamp((C + (x - xl) cStep[c] + 32768) >> 16, 0, 255) with
    // C = floor(Q(anchor, y) 65536 + 0.5) + (xl - anchor) cStep[c], Q(x, y) = ca x + cb y + cc,
    // as the per-pixel row loop steps it. The caller keeps those sums, and the eight pixels past a
    // row, within 32 bits (ColoursFitIn32Bits).
    double ca[4], cb[4], cc[4];
    std::int64_t cStep[4];
    // Stage 0, alpha test and blend.
    std::uint32_t modulate;   // each texel times this (0xFFFFFFFF: as it is)
    std::uint32_t threshold;  // alpha test as alpha >= threshold (257: never)
    std::uint32_t dstOr;      // 0xFF000000 for X8R8G8B8 targets
    int blend;                // none, normal, add, sub, multi
    // The target: row y starts at target + y pitch.
    std::uint8_t* target;
    std::int64_t targetPitch;
};

// Draws the triangle's rows; false, with nothing drawn, without AVX2 (see HaveAvx2).
bool DrawAffineTriangleRowsAvx2(const AffineTriangleRows& t);

}  // namespace platform::d3d9
