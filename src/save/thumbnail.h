// Save thumbnails: the captured screen scaled down on the CPU by a whole box factor, with the
// screen's mosaic areas laid again over the result as square cells of the thumbnail's own size.
// The save screen keeps two of them, 128 x 72 (cells of 6 pixels) and 512 x 288 (cells of 10).
#pragma once

#include "platform/kernel/win_types.h"

class CEsMosaicArea;
class CSSurface;
class CSurface;

constexpr UINT SMALL_THUMBNAIL_CELL = 6;
constexpr UINT LARGE_THUMBNAIL_CELL = 10;

// dest becomes a width x height surface of the display format, filled with colour 0, holding
// source scaled down by max(source width / width, source height / height); the areas of mosaic
// (may be null) come out as cells of cellSize (1..255) pixels. When the cells cannot be made the
// areas are filled with colour 0 instead (a failure to make the working copy is still returned),
// so a thumbnail never shows what the screen hid.
HRESULT CreateThumbnail(CSSurface* dest, UINT width, UINT height, CSurface* source,
                        const CEsMosaicArea* mosaic, UINT cellSize);
// Each destination pixel inside source / factor the average of factor x factor source pixels.
// The destination must hold source / factor in both directions (else E_INVALIDARG); a pixel
// format without RGB masks is 0x80004005.
HRESULT DownscaleBox(CSurface* dest, CSurface* source, UINT factor);
// Turns rect (null: the whole surface) into cells of cellWidth x cellHeight filled with their
// average colour; strips narrower than a cell at the right and bottom keep their pixels.
HRESULT MosaicRect(CSurface* surface, const RECT* rect, UINT cellWidth, UINT cellHeight);

// The two thumbnails of the save screen, made blank at device start and freed at its end.
HRESULT InitThumbnails();
void ReleaseThumbnails();
CSSurface* GetSmallThumbnail();
CSSurface* GetLargeThumbnail();
