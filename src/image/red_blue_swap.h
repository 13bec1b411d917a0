// Pixels copied with red and blue trading places: count pixels of srcBitsPerPixel / 8 bytes each
// into 4-byte pixels (bytes 2, 1, 0, 3 of the source pixel) or 3-byte pixels (bytes 2, 1, 0).
// A source pixel too small for the bytes taken (fewer than 4 or 3 bytes) is refused: nothing is
// copied and the answer is false. Nothing in the game calls them.
#pragma once

#include "platform/kernel/win_types.h"

bool SwapRedBlue32(BYTE* dst, const BYTE* src, DWORD srcBitsPerPixel, int count);
bool SwapRedBlue24(BYTE* dst, const BYTE* src, DWORD srcBitsPerPixel, int count);
