// The layout of the battle's HUD and background: the gauge's moving strip and time bar, the
// bare strips a shaken background leaves, the background's tint and the capsules drawn between
// the star's nodes. Each gives the quads to draw; the draw steps only hand them to the device.
#pragma once

#include <cstdint>

#include "graphics/vertex2d.h"

// One 1024-sheet quad: a width x height quad drawn at (x, y), scaled horizontally by scaleX,
// textured with source src.
struct SBattleQuad {
    float x, y;
    int width, height;
    float scaleX;
    int src[4];
    // Its drawn width in pixels.
    float Width() const { return static_cast<float>(width) * scaleX; }
};

// The gauge frame (drawn unscaled at (20, 462)).
inline constexpr int kGaugeFrameSrc[4] = {1, 533, 750, 130};
inline constexpr float kGaugeFrameX = 20.0f, kGaugeFrameY = 462.0f;

// The strip's two quads for scroll s (0..620).
void LayoutGaugeStrip(int32_t s, SBattleQuad out[2]);
// The time bar's two quads for scroll s and the time left r (0..1): 620 x r pixels from x 85.
void LayoutTimeBar(int32_t s, float r, SBattleQuad out[2]);

// The background's texture factor for `tint` (255 none, 0 pure red).
inline uint32_t BattleBgTintFactor(int32_t tint) {
    return 0xFFFF0000u + static_cast<uint32_t>(tint) * 0x0101u;
}
// The quads of the background shaken by (shakeX, shakeY), in drawing order: the strips the moved
// picture leaves bare, drawn in place, then the whole picture moved. Returns their number (1..3);
// each quad is unscaled (scaleX 1) and its y is its screen row.
int LayoutBattleBg(int32_t shakeX, int32_t shakeY, SBattleQuad out[3]);

// Six vertices of a capsule around p1..p2 at angle a (half-width w), as a strip of 4 triangles.
void BuildLineStrip(float x1, float y1, float x2, float y2, float a, float w, uint32_t colour,
                    CTransformVertexNT out[6]);
