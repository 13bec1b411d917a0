// Reading and writing the pixels of the bitmaps DCs draw into.
#include <cstring>

#include "platform/gdi/gdi_internal.h"

namespace platform::gdi::detail {

namespace {

// Repeats the top bits in the freed low ones so that the full range is reached: 31 gives 248 | 7 =
// 255, where the shift alone would stop at 248.
std::uint32_t Expand5(std::uint32_t v) {
    return (v << 3) | (v >> 2);
}
std::uint32_t Expand6(std::uint32_t v) {
    return (v << 2) | (v >> 4);
}

// The threshold is 3 * 128, the channels weighing the same: grey 0x808080 sums to 384 and counts
// as white, 0x7F7F7F sums to 381 and does not, nor does pure red with 255.
bool NearerWhite(std::uint32_t rgb) {
    return ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF) >= 384;
}

}  // namespace

int Bitmap::BitsPerPixel() const {
    switch (format) {
        case PixelFormat::Mono1:
            return 1;
        case PixelFormat::Rgb555:
        case PixelFormat::Rgb565:
            return 16;
        case PixelFormat::Rgb888:
            return 24;
        case PixelFormat::Xrgb8888:
            return 32;
    }
    return 32;
}

// Gives the pixel as 0x00RRGGBB whatever the format. Nothing is clipped here: the caller keeps x
// and y inside the bitmap and makes sure that bits is set.
std::uint32_t Bitmap::Read(int x, int y) const {
    const std::uint8_t* row = bits + static_cast<std::ptrdiff_t>(y) * pitch;
    switch (format) {
        case PixelFormat::Mono1:
            // The leftmost pixel is the high bit of its byte: x = 10 reads byte 1 with mask 0x20.
            return (row[x >> 3] & (0x80 >> (x & 7))) ? 0xFFFFFFu : 0u;
        case PixelFormat::Rgb555: {
            // Pixels are put together byte by byte, low byte first, so the result depends neither
            // on the host's byte order nor on the row's alignment.
            const std::uint32_t p = row[2 * x] | (std::uint32_t{row[2 * x + 1]} << 8);
            return (Expand5((p >> 10) & 31) << 16) | (Expand5((p >> 5) & 31) << 8) |
                   Expand5(p & 31);
        }
        case PixelFormat::Rgb565: {
            const std::uint32_t p = row[2 * x] | (std::uint32_t{row[2 * x + 1]} << 8);
            return (Expand5((p >> 11) & 31) << 16) | (Expand6((p >> 5) & 63) << 8) |
                   Expand5(p & 31);
        }
        case PixelFormat::Rgb888: {
            const std::uint8_t* p = row + 3 * x;
            return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
        }
        case PixelFormat::Xrgb8888: {
            const std::uint8_t* p = row + 4 * x;
            return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
        }
    }
    return 0;
}

void Bitmap::Write(int x, int y, std::uint32_t rgb) {
    Fill(x, y, 1, rgb);
}

// Sets count pixels of one row, starting at x. A count of 0 or less writes nothing, but a run past
// the row's end is not cut, so callers clip first, as FillRect does.
void Bitmap::Fill(int x, int y, int count, std::uint32_t rgb) {
    std::uint8_t* row = bits + static_cast<std::ptrdiff_t>(y) * pitch;
    const std::uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    switch (format) {
        case PixelFormat::Mono1: {
            const bool white = NearerWhite(rgb);
            for (int i = x; i < x + count; ++i) {
                const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (i & 7));
                if (white)
                    row[i >> 3] = static_cast<std::uint8_t>(row[i >> 3] | bit);
                else
                    row[i >> 3] = static_cast<std::uint8_t>(row[i >> 3] & ~bit);
            }
            break;
        }
        case PixelFormat::Rgb555:
        case PixelFormat::Rgb565: {
            // Packing drops the low bits of each channel. In Rgb565, 0xFF8040 becomes 31 << 11 |
            // 32 << 5 | 8 = 0xFC08, and Read then gives back 0xFF8242, not the colour written.
            const std::uint32_t p = format == PixelFormat::Rgb555
                                        ? ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)
                                        : ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
            for (int i = x; i < x + count; ++i) {
                row[2 * i] = static_cast<std::uint8_t>(p);
                row[2 * i + 1] = static_cast<std::uint8_t>(p >> 8);
            }
            break;
        }
        case PixelFormat::Rgb888:
            for (int i = x; i < x + count; ++i) {
                row[3 * i] = static_cast<std::uint8_t>(b);
                row[3 * i + 1] = static_cast<std::uint8_t>(g);
                row[3 * i + 2] = static_cast<std::uint8_t>(r);
            }
            break;
        case PixelFormat::Xrgb8888: {
            // GDI leaves 0 in the fourth byte of what it draws.
            const std::uint32_t v = rgb & 0x00FFFFFFu;
            std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v),
                                     static_cast<std::uint8_t>(v >> 8),
                                     static_cast<std::uint8_t>(v >> 16), 0};
            for (int i = x; i < x + count; ++i) std::memcpy(row + 4 * i, bytes, 4);
            break;
        }
    }
}

}  // namespace platform::gdi::detail
