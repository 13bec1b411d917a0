/*
 * Maps a cell's rectangle, origin, scale and rotation onto a quad, taking the sheet to be square.
 */
#include "games/sprite_cell.h"

void PlaceSpriteCell(CVertex2D& quad, int sheetSize, const SPRCELL_T& cell, float x, float y) {
    const int src[4] = {cell.x, cell.y, cell.w, cell.h};
    quad.SetSprite(sheetSize, sheetSize, src, x, y, 0.0f, cell.originX, cell.originY, cell.scaleX,
                   cell.scaleY, static_cast<float>(cell.rotation));
}
