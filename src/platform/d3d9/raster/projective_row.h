// One row of the projective path in vector form, for draws whose stage 0 is a 32-bit texture
// times a constant or the diffuse colour (and whose stage 1, if on, combines a second texture with
// that), on a 32-bit target. The values are those of the
// rasteriser's per-pixel loop, bit for bit: every plane is evaluated as start + step * k in double
// precision, attributes stored times rhw are multiplied by 1 / rhw of each pixel, and each
// rounding is floor(x + 0.5) as there. Depth test, texture read (point or bilinear), modulation,
// fog, alpha test, blending and the depth write all run in the vector loop.
#pragma once

#include <cstdint>

namespace platform::d3d9 {

// A texture read by one stage: a 32-bit level, wrapped over a power-of-two size or clamped, at
// coordinates interpolated from their planes.
struct ProjectiveTexture {
    double u0, uStep, v0, vStep;  // coordinates times rhw
    bool haveCoords;              // false: the coordinates are 0
    const std::uint8_t* texels;
    int pitch, width, height;
    std::uint32_t texelOr;  // 0xFF000000 for X8R8G8B8
    bool wrapU, wrapV, linear;
    double uScale, vScale;                                // size * 256: positions in 1/256 texel
    std::int64_t uFixed, uFixedStep, vFixed, vFixedStep;  // with fixedSteps (see below)
};

struct ProjectiveRow {
    double q0, qStep;                    // rhw
    double z0, zStep;                    // depth, linear on the screen
    double fog0, fogStep;                // fog factor times rhw
    double diffuse0[4], diffuseStep[4];  // channels b, g, r, a times rhw
    bool constDiffuse;
    std::uint32_t diffuse;  // the colour when constDiffuse
    ProjectiveTexture stage[2];
    unsigned colorSource, alphaSource;  // stage 0's factor: 0 white, 1 diffuse, 2 TFACTOR
    std::uint32_t textureFactor;
    // Stage 1 on its texture (first argument) and the current colour (second), alpha kept:
    // 0 none, else a D3DTOP of MODULATE, MODULATE2X, MODULATE4X, ADD, SELECTARG1, SELECTARG2.
    std::uint32_t stage1Op;
    bool fog;
    std::uint32_t fogColor;
    std::uint32_t threshold;  // alpha test as alpha >= threshold
    std::uint32_t dstOr;      // 0xFF000000 for X8R8G8B8 targets
    int blend;                // none, normal, add, sub, multi
    float* depth;             // the row's depth values, or null
    double depthMax;
    std::uint32_t depthFunc;
    bool depthWrite;
    // Rows of affine triangles (rhw 1, no depth or fog) may also give the positions in 1/256
    // texel and the colour channels as 16.16 fixed-point values, start and step per pixel, whose
    // rounded values (v + k * step + 32768) >> 16 stay within +-2^30 over the row and the group
    // after it; the AVX2 loop then steps them in integers, with the same values.
    bool fixedSteps;
    std::int64_t diffuseFixed[4], diffuseFixedStep[4];
};

// Shades pixels [from, n) of the row whose first pixel is dst[0] (and depth[0]), in groups of the
// vector width; stops early at a group whose texture position leaves the 32-bit range. Returns the
// first pixel not drawn, which the caller draws with the per-pixel loop before calling again.
int ShadeProjectiveRowAvx2(const ProjectiveRow& r, int from, int n, std::uint32_t* dst);
int ShadeProjectiveRowSse2(const ProjectiveRow& r, int from, int n, std::uint32_t* dst);

// The AVX2 loop for rows like r, chosen once for a triangle whose rows differ only in their
// start values and depth row (r.depth need only be null or not).
using ProjectiveRowFn = int (*)(const ProjectiveRow& r, int from, int n, std::uint32_t* dst);
ProjectiveRowFn PickProjectiveRowAvx2(const ProjectiveRow& r);

// Up to eight pixels of a triangle's rows, packed into one group of the AVX2 loop whatever rows
// they lie on (the short rows of small triangles fill no group alone): lane j is pixel k[j] of a
// row whose start values (its planes at its first pixel, as ProjectiveRow's) are given, written
// at dst[j] and depth[j]. Each lane gets the value the row loop gives that pixel.
struct ProjectiveLanes {
    double q0[8], z0[8], fog0[8], diffuse0[4][8], u0[2][8], v0[2][8];
    double k[8];
    std::uint32_t* dst[8];
    float* depth[8];
    int count;  // 1..8
};

// Draws the lanes for rows like r (whose start values and depth row are not read): false, with
// nothing drawn, when a pixel to draw lies outside the loop's range. Null where the processor
// lacks AVX2 or no such loop exists for r.
using ProjectiveLanesFn = bool (*)(const ProjectiveRow& r, const ProjectiveLanes& lanes);
ProjectiveLanesFn PickProjectiveLanesAvx2(const ProjectiveRow& r);

}  // namespace platform::d3d9
