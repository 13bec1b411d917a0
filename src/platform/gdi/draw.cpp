// Drawing into DCs: block transfers, rectangle fills and lines.
#include <algorithm>
#include <cstring>

#include "platform/gdi/gdi_internal.h"

namespace platform::gdi::detail {

namespace {

// 0x00BBGGRR -> 0x00RRGGBB.
std::uint32_t RgbOf(COLORREF c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

Bitmap* TargetOf(Dc* dc) {
    return DcPicture(dc);
}

void CopyBlock(const Bitmap& src, int sx, int sy, Bitmap* dst, int dx, int dy, int w, int h) {
    const bool sameBits = src.bits == dst->bits;
    if (src.format == dst->format && src.format != PixelFormat::Mono1) {
        const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(src.BitsPerPixel() / 8);
        const int bpp = src.BitsPerPixel() / 8;
        // Rows in the order that never reads a row already overwritten.
        const bool upward = sameBits && dy > sy;
        for (int i = 0; i < h; ++i) {
            const int row = upward ? h - 1 - i : i;
            const std::uint8_t* from =
                src.bits + static_cast<std::ptrdiff_t>(sy + row) * src.pitch + sx * bpp;
            std::uint8_t* to =
                dst->bits + static_cast<std::ptrdiff_t>(dy + row) * dst->pitch + dx * bpp;
            std::memmove(to, from, bytes);
        }
        return;
    }
    // Between formats (and monochrome): through colours, from a copy when the two overlap.
    std::vector<std::uint32_t> block(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            block[static_cast<size_t>(y) * w + x] = src.Read(sx + x, sy + y);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t c = block[static_cast<size_t>(y) * w + x];
            // Into monochrome, only the background colour (white) gives a set bit.
            if (dst->format == PixelFormat::Mono1 && src.format != PixelFormat::Mono1)
                c = c == 0xFFFFFFu ? 0xFFFFFFu : 0u;
            dst->Write(dx + x, dy + y, c);
        }
}

// Rounds num / den (den > 0) to the nearest integer, halves downward. Wide enough for lines
// between the extremes of 32-bit coordinates.
long long RoundHalfDown(__int128 num, __int128 den) {
    // floor((2 num + den - 1) / (2 den))
    const __int128 n = 2 * num + den - 1, d = 2 * den;
    return static_cast<long long>(n >= 0 ? n / d : -((-n + d - 1) / d));
}

// The pixels of the line from (x0, y0) to (x1, y1), the end excluded, that lie in the bitmap.
// A pixel's minor coordinate is the exact one rounded, halves toward the smaller value, so a
// line drawn the other way covers the same pixels between its ends.
void DrawLine(Bitmap* b, long long x0, long long y0, long long x1, long long y1,
              std::uint32_t rgb) {
    const long long dx = x1 - x0, dy = y1 - y0;
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const long long length = xMajor ? std::llabs(dx) : std::llabs(dy);
    if (length == 0) return;
    const long long majorStart = xMajor ? x0 : y0;
    const long long minorStart = xMajor ? y0 : x0;
    const long long majorStep = (xMajor ? dx : dy) > 0 ? 1 : -1;
    const long long minorDelta = xMajor ? dy : dx;
    const long long majorLimit = xMajor ? b->width : b->height;
    const long long minorLimit = xMajor ? b->height : b->width;
    // Only the steps whose major coordinate lies inside: at most the bitmap's size.
    long long kFirst = 0, kLast = length - 1;
    if (majorStep > 0) {
        kFirst = std::max(kFirst, -majorStart);
        kLast = std::min(kLast, majorLimit - 1 - majorStart);
    } else {
        kFirst = std::max(kFirst, majorStart - (majorLimit - 1));
        kLast = std::min(kLast, majorStart);
    }
    for (long long k = kFirst; k <= kLast; ++k) {
        const long long major = majorStart + majorStep * k;
        const long long minor =
            minorStart + RoundHalfDown(static_cast<__int128>(k) * minorDelta, length);
        if (minor < 0 || minor >= minorLimit) continue;
        if (xMajor)
            b->Write(static_cast<int>(major), static_cast<int>(minor), rgb);
        else
            b->Write(static_cast<int>(minor), static_cast<int>(major), rgb);
    }
}

}  // namespace

}  // namespace platform::gdi::detail

using namespace platform::gdi::detail;

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    Dc* to = FindDc(dest);
    Dc* from = FindDc(source);
    if (!to || !from) return FALSE;
    if (rop != SRCCOPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Bitmap* dst = TargetOf(to);
    Bitmap* src = TargetOf(from);
    if (!dst || !src || width <= 0 || height <= 0) return TRUE;
    // Clip against both pictures, moving the two rectangles together.
    long long dx = x, dy = y, sx = sourceX, sy = sourceY, w = width, h = height;
    auto clip = [&](long long* a, long long* b, long long* extent, long long limitA,
                    long long limitB) {
        const long long lowShift = std::max({0LL, -*a, -*b});
        *a += lowShift;
        *b += lowShift;
        *extent -= lowShift;
        *extent = std::min({*extent, limitA - *a, limitB - *b});
    };
    clip(&dx, &sx, &w, dst->width, src->width);
    clip(&dy, &sy, &h, dst->height, src->height);
    if (w <= 0 || h <= 0) return TRUE;
    CopyBlock(*src, static_cast<int>(sx), static_cast<int>(sy), dst, static_cast<int>(dx),
              static_cast<int>(dy), static_cast<int>(w), static_cast<int>(h));
    return TRUE;
}

int FillRect(HDC handle, const RECT* rect, HBRUSH brush) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    Dc* dc = FindDc(handle);
    auto b = FindObject(brush);
    if (!dc || !rect || !b || b->type != OBJ_BRUSH) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Bitmap* dst = TargetOf(dc);
    if (!dst || b->style == BS_NULL) return 1;
    const int left = std::max<LONG>(rect->left, 0), top = std::max<LONG>(rect->top, 0);
    const int right = std::min<LONG>(rect->right, dst->width);
    const int bottom = std::min<LONG>(rect->bottom, dst->height);
    if (left >= right || top >= bottom) return 1;
    const std::uint32_t rgb = RgbOf(b->colour);
    for (int row = top; row < bottom; ++row) dst->Fill(left, row, right - left, rgb);
    return 1;
}

BOOL MoveToEx(HDC handle, int x, int y, POINT* previous) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    Dc* dc = FindDc(handle);
    if (!dc) return FALSE;
    if (previous) *previous = dc->position;
    dc->position = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC handle, int x, int y) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    Dc* dc = FindDc(handle);
    if (!dc) return FALSE;
    const POINT from = dc->position;
    dc->position = POINT{x, y};
    Bitmap* dst = TargetOf(dc);
    if (!dst || !dc->pen || dc->pen->style == PS_NULL) return TRUE;
    DrawLine(dst, from.x, from.y, x, y, RgbOf(dc->pen->colour));
    return TRUE;
}
