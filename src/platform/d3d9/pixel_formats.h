// Pixel formats of the software device: sizes, and conversion of rows to and from 32-bit ARGB.
//
// Colour arithmetic of the whole device is 8 bits a channel. Conversions:
// - widening a 4, 5 or 6-bit channel replicates its high bits (5-bit v gives v << 3 | v >> 2, so
//   0 and full scale map to 0 and 255 exactly);
// - narrowing an 8-bit channel to n bits rounds to nearest: (c * (2^n - 1) + 127) / 255;
// - formats without alpha (X8R8G8B8, R5G6B5, X1R5G5B5, X4R4G4B4, R8G8B8) read as alpha 255 and
//   write their unused bits as ones; A8 reads as black with its alpha.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"

namespace platform::d3d9 {

// Bytes per pixel of a colour, depth or A8 format; 0 for formats the device does not know.
UINT BytesPerPixel(D3DFORMAT format);

// Formats a texture, surface or render target may have (the colour formats the device converts).
bool IsColorFormat(D3DFORMAT format);
bool IsDepthFormat(D3DFORMAT format);

// Rows: `count` pixels from `src` (format bytes) into 0xAARRGGBB values, and back.
void DecodeRow(D3DFORMAT format, const std::uint8_t* src, std::uint32_t* dst, UINT count);
void EncodeRow(D3DFORMAT format, const std::uint32_t* src, std::uint8_t* dst, UINT count);

std::uint32_t DecodePixel(D3DFORMAT format, const std::uint8_t* src);
void EncodePixel(D3DFORMAT format, std::uint32_t argb, std::uint8_t* dst);

// The device's one rounding product of two 8-bit values: x * y / 255 rounded to nearest
// (exact for all inputs 0..255; 255 is the identity).
inline std::uint32_t Mul255(std::uint32_t x, std::uint32_t y) {
    std::uint32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

// Bilinear filtering of four texels (c00 c10 on the upper row, c01 c11 on the lower) with 8-bit
// weights fx, fy in 0..256: first down the columns, then across, each step rounded:
//   v = (upper (256 - fy) + lower fy + 128) >> 8,  out = (v0 (256 - fx) + v1 fx + 128) >> 8.
inline std::uint32_t BilinearTexel(std::uint32_t c00, std::uint32_t c10, std::uint32_t c01,
                                   std::uint32_t c11, std::uint32_t fx, std::uint32_t fy) {
    std::uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) {
        std::uint32_t v0 = (((c00 >> s) & 255) * (256 - fy) + ((c01 >> s) & 255) * fy + 128) >> 8;
        std::uint32_t v1 = (((c10 >> s) & 255) * (256 - fy) + ((c11 >> s) & 255) * fy + 128) >> 8;
        out |= ((v0 * (256 - fx) + v1 * fx + 128) >> 8) << s;
    }
    return out;
}

}  // namespace platform::d3d9
