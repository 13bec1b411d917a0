// The image of a save slot's thumbnail: written as a one-picture GAF4 image set (a PNG inside,
// under the key of a fixed name), read back in that form or as the bare PNG that slots written
// by earlier builds hold. The slot file puts each behind its u32 length.
#pragma once

#include "platform/kernel/win_types.h"

class CSSurface;

// Writes the region (0, 0, width, height) of surface at the file's position; the file is left
// at the end of the image.
HRESULT WriteSlotThumbnailImage(HANDLE file, CSSurface* surface, UINT width, UINT height);
// Reads the image of length bytes at imageAt into surface (made at the image's size) after
// checking that it has the thumbnail's size, so a damaged length cannot make a huge surface;
// either form. A damaged or mis-sized image is 0x8007049C. The file is left just after it.
HRESULT ReadSlotThumbnailImage(HANDLE file, CSSurface* surface, UINT width, UINT height,
                               DWORD length, ULONGLONG imageAt);
