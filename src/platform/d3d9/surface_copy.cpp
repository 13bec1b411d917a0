// Copies and fills between surfaces on the CPU (StretchRect, UpdateSurface, UpdateTexture,
// GetRenderTargetData, ColorFill, Clear).
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/d3d9/device.h"
#include "platform/d3d9/fill_words.h"
#include "platform/d3d9/pixel_formats.h"

namespace platform::d3d9 {
namespace {

// Source position of destination index i in 1/256 units, centres matched:
// ((2i + 1) * srcLen * 128) / dstLen, floor.
std::int64_t SourcePosition(LONG i, LONG srcLen, LONG dstLen) {
    // Shrinking 4 texels to 2 gives 256 and 768, that is 1.0 and 3.0. For i below dstLen the
    // result stays under srcLen * 256, so shifting it right by 8 yields a valid index. The 64-bit
    // product keeps large sizes from overflowing.
    return ((2 * static_cast<std::int64_t>(i) + 1) * srcLen * 128) / dstLen;
}

}  // namespace

// Copies sr to dr, converting the format and scaling where they differ. The rectangles must lie
// inside their surfaces, as only empty ones are caught here. Equal sizes skip the filter
// altogether.
void StretchSurface(const Surface& src, const RECT& sr, Surface& dst, const RECT& dr,
                    D3DTEXTUREFILTERTYPE filter) {
    LONG sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    LONG dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    std::vector<std::uint32_t> row(static_cast<std::size_t>(std::max(sw, dw)));
    if (sw == dw && sh == dh) {
        for (LONG y = 0; y < dh; ++y) {
            const std::uint8_t* s = src.Row(sr.top + y) + sr.left * src.bytesPerPixel();
            std::uint8_t* d = dst.Row(dr.top + y) + dr.left * dst.bytesPerPixel();
            // Equal formats need no decoding; memmove is used because the two rows can overlap if
            // src and dst are the same surface.
            if (src.format() == dst.format()) {
                // Copies the unused alpha bytes of X8R8G8B8 as they are.
                std::memmove(d, s, static_cast<std::size_t>(dw) * dst.bytesPerPixel());
                // The alpha bytes came along, so dst stays known as opaque only if src is.
                if (!src.alphaKnownOpaque()) dst.SetAlphaKnownOpaque(false);
            } else {
                DecodeRow(src.format(), s, row.data(), dw);
                EncodeRow(dst.format(), row.data(), d, dw);
            }
        }
        return;
    }
    std::vector<std::uint32_t> a(sw), b(sw), out(dw);
    for (LONG y = 0; y < dh; ++y) {
        if (filter == D3DTEXF_LINEAR) {
            // Taking off half a texel measures from texel centres. Stretching 2 rows to 4, row 0
            // gives 64 - 128 = -64, so y0 is -1 and y1 is 0, and both clamp to the edge row. Row 1
            // gives 64: y0 is 0 and a quarter comes from row 1.
            std::int64_t py = SourcePosition(y, sh, dh) - 128;
            LONG y0 = static_cast<LONG>(py >> 8), y1 = y0 + 1;
            auto fy = static_cast<std::uint32_t>(py & 255);
            y0 = std::clamp<LONG>(y0, 0, sh - 1);
            y1 = std::clamp<LONG>(y1, 0, sh - 1);
            DecodeRow(src.format(), src.Row(sr.top + y0) + sr.left * src.bytesPerPixel(), a.data(),
                      sw);
            DecodeRow(src.format(), src.Row(sr.top + y1) + sr.left * src.bytesPerPixel(), b.data(),
                      sw);
            for (LONG x = 0; x < dw; ++x) {
                // Same reckoning across the row; fx is the weight of the right-hand texel in 1/256
                // units.
                std::int64_t px = SourcePosition(x, sw, dw) - 128;
                LONG x0 = static_cast<LONG>(px >> 8), x1 = x0 + 1;
                auto fx = static_cast<std::uint32_t>(px & 255);
                x0 = std::clamp<LONG>(x0, 0, sw - 1);
                x1 = std::clamp<LONG>(x1, 0, sw - 1);
                out[x] = BilinearTexel(a[x0], a[x1], b[x0], b[x1], fx, fy);
            }
        } else {
            // Any filter but linear takes the texel that holds the centre, which needs no
            // clamping.
            LONG sy = static_cast<LONG>(SourcePosition(y, sh, dh) >> 8);
            DecodeRow(src.format(), src.Row(sr.top + sy) + sr.left * src.bytesPerPixel(), a.data(),
                      sw);
            for (LONG x = 0; x < dw; ++x) out[x] = a[SourcePosition(x, sw, dw) >> 8];
        }
        EncodeRow(dst.format(), out.data(), dst.Row(dr.top + y) + dr.left * dst.bytesPerPixel(),
                  dw);
    }
}

// Encodes the color once and repeats its bytes. r must lie inside dst; an empty r does nothing.
void FillSurface(Surface& dst, const RECT& r, D3DCOLOR color) {
    UINT bpp = dst.bytesPerPixel();
    std::uint8_t pixel[4] = {};
    EncodePixel(dst.format(), color, pixel);
    LONG w = r.right - r.left;
    if (w <= 0 || r.bottom <= r.top) return;
    const bool whole = r.left == 0 && r.top == 0 && r.right == static_cast<LONG>(dst.width()) &&
                       r.bottom == static_cast<LONG>(dst.height());
    if (bpp == 4) {
        std::uint32_t value;
        std::memcpy(&value, pixel, 4);
        // A whole fill may just be recorded; if DeferFill refuses, the rows are written below.
        if (whole && dst.DeferFill(value)) {
            dst.SetAlphaKnownOpaque(true);
            return;
        }
        for (LONG y = r.top; y < r.bottom; ++y)
            FillWords(reinterpret_cast<std::uint32_t*>(dst.Row(y)) + r.left,
                      static_cast<std::size_t>(w), value);
    } else {
        // Other pixel sizes build one row and copy it to each line.
        std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * bpp);
        for (LONG x = 0; x < w; ++x) std::memcpy(row.data() + x * bpp, pixel, bpp);
        for (LONG y = r.top; y < r.bottom; ++y)
            std::memcpy(dst.Row(y) + r.left * bpp, row.data(), row.size());
    }
    // A partial fill leaves the flag alone, as it says nothing about the pixels outside r.
    if (whole) dst.SetAlphaKnownOpaque(true);  // X8R8G8B8 writes its alpha byte as 0xFF
}

}  // namespace platform::d3d9
