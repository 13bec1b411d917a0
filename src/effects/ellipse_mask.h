// Discs filled into 8-bit mask planes: the midpoint circle gives the half-width of every row
// offset and the disc is written as horizontal spans, clipped to the target area.
//
// Nothing in the programs draws with it yet: no effect of the game uses the mask, so only its own
// tests reach it. The save thumbnail does not either: it hides a round mosaic area by the area's
// whole rectangle, which hides no less than the screen does.
#pragma once

#include "platform/kernel/win_types.h"

class CAlphaSurface;

// The buffer FillCircle writes: `altBits` (rows `altPitch` apart) when set, else `bits` (rows
// `pitch` apart); width x height pixels of bytesPerPixel bytes.
struct MaskTarget {
    INT width = 0;
    INT height = 0;
    BYTE* altBits = nullptr;
    INT altPitch = 0;
    BYTE* bits = nullptr;
    INT pitch = 0;
    INT bytesPerPixel = 1;
};

// halfWidth[0..r] (zero beforehand) receives the circle's half-width at each row offset.
void CircleHalfWidths(DWORD r, INT* halfWidth);
// The disc of |radius| around column cx, between rows cy - 1 and cy, written with value; scratch
// (at least |radius| + 1 entries) or a buffer of its own holds the half-widths.
void FillCircle(const MaskTarget* target, INT cx, INT cy, INT radius, BYTE value, INT* scratch);
// One run of count + 1 pixels from byte offset `first` on the row at byte offset `row`, written
// only when the row lies inside the row bounds.
void DrawMaskSpan(BYTE* bits, INT bytesPerPixel, const RECT* bounds, INT first, INT row, INT count,
                  BYTE value);
// Fills the disc (cx, cy relative to the area's top-left corner) into `area` of `mask` (the
// whole mask without one), or into `alt` when it is given and is not the mask. False without a
// mask or with an alt smaller than the area; true otherwise, also when nothing was drawn.
bool FillCircleMask(CAlphaSurface* alt, RECT* outArea, CAlphaSurface* mask, const RECT* area,
                    INT cx, INT cy, INT radius, BYTE value, INT* scratch);
