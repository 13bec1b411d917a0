/*
 * Sends each pixel through a switch on its format, with 32-bit ARGB as the common form between any
 * two formats. The row functions handle the two 32-bit colour formats themselves and pass the
 * others pixel by pixel to DecodePixel and EncodePixel, stepping by BytesPerPixel. An unlisted
 * format raises no error: its size is 0, it decodes to 0 and encoding writes nothing. No state is
 * kept between calls, so their order does not matter.
 */
#include "platform/d3d9/pixel_formats.h"

#include <cstring>

namespace platform::d3d9 {
namespace {

// Expects v in 0..31, as nothing is masked here: 16 gives 128 | 4 = 132.
inline std::uint32_t Widen5(std::uint32_t v) {
    return (v << 3) | (v >> 2);
}
inline std::uint32_t Widen6(std::uint32_t v) {
    return (v << 2) | (v >> 4);
}
// Times 17 equals v << 4 | v, so 10 (0xA) gives 170 (0xAA).
inline std::uint32_t Widen4(std::uint32_t v) {
    return v * 17;
}
inline std::uint32_t Widen1(std::uint32_t v) {
    return v ? 255 : 0;
}
// Adding 127, half of 255, makes the truncating division round to nearest. With max 31, c = 128
// gives 4095 / 255 = 16; its widened form 132 gives 4219 / 255 = 16 again, so decoding and
// encoding once more does not drift.
inline std::uint32_t Narrow(std::uint32_t c, std::uint32_t max) {
    return (c * max + 127) / 255;
}

// Each channel must already be within 0..255, since a larger one would spill into its neighbour.
inline std::uint32_t Argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

}  // namespace

UINT BytesPerPixel(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_D32:
        case D3DFMT_D24S8:
        case D3DFMT_D24X8:
        case D3DFMT_D24X4S4:
            return 4;
        case D3DFMT_R8G8B8:
            return 3;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_D16:
        case D3DFMT_D16_LOCKABLE:
        case D3DFMT_D15S1:
            return 2;
        case D3DFMT_A8:
            return 1;
        default:
            return 0;
    }
}

// These are the formats that DecodePixel and EncodePixel have cases for; a format added here needs
// a case in both, and a size in BytesPerPixel.
bool IsColorFormat(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_R8G8B8:
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_A8:
            return true;
        default:
            return false;
    }
}

// Depth formats have a size but no conversion: DecodePixel returns 0 for them.
bool IsDepthFormat(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_D16:
        case D3DFMT_D16_LOCKABLE:
        case D3DFMT_D15S1:
        case D3DFMT_D24S8:
        case D3DFMT_D24X8:
        case D3DFMT_D24X4S4:
        case D3DFMT_D32:
            return true;
        default:
            return false;
    }
}

std::uint32_t DecodePixel(D3DFORMAT format, const std::uint8_t* p) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
            return ReadLE32(p);
        case D3DFMT_X8R8G8B8:
            return ReadLE32(p) | 0xFF000000u;
        case D3DFMT_R8G8B8:
            // The bytes lie blue, green, red in memory, so red comes from p[2].
            return Argb(255, p[2], p[1], p[0]);
        case D3DFMT_R5G6B5: {
            std::uint32_t v = ReadLE16(p);
            return Argb(255, Widen5(v >> 11), Widen6((v >> 5) & 63), Widen5(v & 31));
        }
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: {
            std::uint32_t v = ReadLE16(p);
            // Both formats share one layout and differ only in the top bit: 0x7C00 decodes to
            // 0x00FF0000 with alpha and to 0xFFFF0000 without.
            std::uint32_t a = format == D3DFMT_A1R5G5B5 ? Widen1(v >> 15) : 255;
            return Argb(a, Widen5((v >> 10) & 31), Widen5((v >> 5) & 31), Widen5(v & 31));
        }
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4: {
            std::uint32_t v = ReadLE16(p);
            // With alpha, 0x8F00 decodes to 0x88FF0000; without it, the top four bits are ignored.
            std::uint32_t a = format == D3DFMT_A4R4G4B4 ? Widen4(v >> 12) : 255;
            return Argb(a, Widen4((v >> 8) & 15), Widen4((v >> 4) & 15), Widen4(v & 15));
        }
        case D3DFMT_A8:
            return static_cast<std::uint32_t>(p[0]) << 24;
        default:
            return 0;
    }
}

void EncodePixel(D3DFORMAT format, std::uint32_t c, std::uint8_t* p) {
    std::uint32_t a = c >> 24, r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
    switch (format) {
        case D3DFMT_A8R8G8B8:
            WriteLE32(p, c);
            break;
        case D3DFMT_X8R8G8B8:
            WriteLE32(p, c | 0xFF000000u);
            break;
        case D3DFMT_R8G8B8:
            p[0] = static_cast<std::uint8_t>(b);
            p[1] = static_cast<std::uint8_t>(g);
            p[2] = static_cast<std::uint8_t>(r);
            break;
        case D3DFMT_R5G6B5:
            // Narrow never exceeds its max for 8-bit input, so the shifted fields cannot overlap.
            WriteLE16(p, static_cast<std::uint16_t>((Narrow(r, 31) << 11) | (Narrow(g, 63) << 5) |
                                                    Narrow(b, 31)));
            break;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: {
            // The threshold of 128 agrees with Narrow(a, 1): 127 gives 254 / 255 = 0 and 128 gives
            // 255 / 255 = 1.
            std::uint32_t top = format == D3DFMT_A1R5G5B5 ? (a >= 128 ? 1u : 0u) : 1u;
            WriteLE16(p, static_cast<std::uint16_t>((top << 15) | (Narrow(r, 31) << 10) |
                                                    (Narrow(g, 31) << 5) | Narrow(b, 31)));
            break;
        }
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4: {
            std::uint32_t top = format == D3DFMT_A4R4G4B4 ? Narrow(a, 15) : 15u;
            WriteLE16(p, static_cast<std::uint16_t>((top << 12) | (Narrow(r, 15) << 8) |
                                                    (Narrow(g, 15) << 4) | Narrow(b, 15)));
            break;
        }
        case D3DFMT_A8:
            p[0] = static_cast<std::uint8_t>(a);
            break;
        default:
            break;
    }
}

void DecodeRow(D3DFORMAT format, const std::uint8_t* src, std::uint32_t* dst, UINT count) {
    if (format == D3DFMT_A8R8G8B8) {
        std::memcpy(dst, src, count * 4u);
        return;
    }
    if (format == D3DFMT_X8R8G8B8) {
        std::memcpy(dst, src, count * 4u);
        // Alpha is forced after the copy, in dst, because the source's unused byte may hold
        // anything.
        for (UINT i = 0; i < count; ++i) dst[i] |= 0xFF000000u;
        return;
    }
    // For an unknown format bpp is 0 and DecodePixel reads nothing, so dst is filled with count
    // zeros.
    UINT bpp = BytesPerPixel(format);
    for (UINT i = 0; i < count; ++i) dst[i] = DecodePixel(format, src + i * bpp);
}

void EncodeRow(D3DFORMAT format, const std::uint32_t* src, std::uint8_t* dst, UINT count) {
    if (format == D3DFMT_A8R8G8B8) {
        std::memcpy(dst, src, count * 4u);
        return;
    }
    if (format == D3DFMT_X8R8G8B8) {
        auto* d = reinterpret_cast<std::uint32_t*>(dst);
        for (UINT i = 0; i < count; ++i) d[i] = src[i] | 0xFF000000u;
        return;
    }
    // For an unknown format dst is left as it was.
    UINT bpp = BytesPerPixel(format);
    for (UINT i = 0; i < count; ++i) EncodePixel(format, src[i], dst + i * bpp);
}

}  // namespace platform::d3d9
