// Drawing one sprite of a sequence: the cells of a group as textured quads around the sprite's
// pivot, in one of two alpha modes (a constant alpha over the sheet's own, or the cells' colours
// over black with a constant alpha, transparent parts included).
#pragma once

#include "games/sprite_sequence.h"

class CTexture;
struct IDirect3DDevice9;

// Where and how a sprite stands.
struct SSprite7734Placement {
    float x = 0.0f, y = 0.0f;              // the pivot
    float originX = 0.0f, originY = 0.0f;  // the pivot inside the sprite
    float scaleX = 1.0f, scaleY = 1.0f;
    float rotation = 0.0f;  // radians
    float shiftX = 0.0f, shiftY = 0.0f;
};

// Sets stage 0 and the blend for `alpha` (0..255 normal; above is clamped and stored back;
// negative: the dark mode with min(-alpha, 255)).
void ApplySprite7734Alpha(IDirect3DDevice9* device, SHORT* alpha);
// Draws group `group` (1-based) of `sequence` with sheets[image - 1]; a cell whose sheet is
// missing is skipped. The caller holds an open 2D scope and has applied the alpha.
void DrawSprite7734Cells(IDirect3DDevice9* device, CTexture* const sheets[5],
                         const CSequence7734& sequence, DWORD group,
                         const SSprite7734Placement& at);
