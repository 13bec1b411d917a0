#include "image/red_blue_swap.h"

namespace {

// Copies count pixels of `taken` bytes (0..3 of them reversed in the first three) from source
// pixels of srcBitsPerPixel bits.
bool SwapRedBlue(BYTE* dst, const BYTE* src, DWORD srcBitsPerPixel, int count, DWORD taken) {
    const DWORD step = srcBitsPerPixel / 8;
    if (step < taken) return false;
    for (int i = 0; i < count; ++i, src += step, dst += taken) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        if (taken == 4) dst[3] = src[3];
    }
    return true;
}

}  // namespace

bool SwapRedBlue32(BYTE* dst, const BYTE* src, DWORD srcBitsPerPixel, int count) {
    return SwapRedBlue(dst, src, srcBitsPerPixel, count, 4);
}

bool SwapRedBlue24(BYTE* dst, const BYTE* src, DWORD srcBitsPerPixel, int count) {
    return SwapRedBlue(dst, src, srcBitsPerPixel, count, 3);
}
