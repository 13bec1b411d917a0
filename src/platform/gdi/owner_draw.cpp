// The drawing helpers of owner-drawn controls: system colours, 3D edges, frames, the focus
// rectangle, a line of text and icons.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/gdi/gdi_internal.h"
#include "platform/user/cursor.h"

namespace platform::gdi::detail {
namespace {

// Draws on the bitmap behind a DC: edges, frames, focus rectangles, text and icons. Each drawing
// call takes the lock, finds the DC, gets its bitmap through DrawTarget and writes pixels clipped
// to that bitmap; a valid DC without a bitmap is not an error. Colours arrive as COLORREF, with
// red in the low byte, and ToRgb must turn them into the bitmap's 0xRRGGBB order before they are
// written. Text goes through two steps: LayOut collects glyph coverage and widths, then Render
// blends the glyphs in the DC's text colour, while measuring stops after the first step.
std::uint32_t ToRgb(COLORREF c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

Bitmap* DrawTarget(HDC handle) {
    Dc* dc = FindDc(handle);
    return DcPicture(dc);
}

// Pixels of [left, right) x [top, bottom) clipped to the picture.
void FillClipped(Bitmap* b, LONG left, LONG top, LONG right, LONG bottom, std::uint32_t rgb) {
    // Clipping may leave left beyond right or top beyond bottom; the loop condition then lets
    // nothing be filled, so Fill gets only positive widths.
    left = std::max<LONG>(left, 0);
    top = std::max<LONG>(top, 0);
    right = std::min<LONG>(right, b->width);
    bottom = std::min<LONG>(bottom, b->height);
    for (LONG y = top; y < bottom && left < right; ++y) b->Fill(left, y, right - left, rgb);
}

// Draws a frame one pixel thick just inside r, only on the sides named in flags. Bottom and right
// come last, so with all four sides the top-right and bottom-left corners take the bottomRight
// colour.
void Ring(Bitmap* b, const RECT& r, UINT flags, std::uint32_t topLeft, std::uint32_t bottomRight) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    if (flags & BF_TOP) FillClipped(b, r.left, r.top, r.right, r.top + 1, topLeft);
    if (flags & BF_LEFT) FillClipped(b, r.left, r.top, r.left + 1, r.bottom, topLeft);
    if (flags & BF_BOTTOM) FillClipped(b, r.left, r.bottom - 1, r.right, r.bottom, bottomRight);
    if (flags & BF_RIGHT) FillClipped(b, r.right - 1, r.top, r.right, r.bottom, bottomRight);
}

// Mixes each of the three channels by alpha, from 0 (all under) to 255 (all over). Adding 127
// before the division rounds to the nearest value: under 200, over 100 and alpha 64 give (6400 +
// 38200 + 127) / 255 = 175.
std::uint32_t Blend(std::uint32_t under, std::uint32_t over, unsigned alpha) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const unsigned u = under >> shift & 0xFF, o = over >> shift & 0xFF;
        out |= ((o * alpha + u * (255 - alpha) + 127) / 255) << shift;
    }
    return out;
}

// The first bytes of two-byte characters in code page 932. The gap from 0xA0 to 0xDF holds the
// single-byte katakana, which must not swallow the byte after them.
bool IsLeadByte(BYTE c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

}  // namespace
}  // namespace platform::gdi::detail

using namespace platform::gdi::detail;

// An index not listed gives 0, which is also the value of black, so a caller cannot tell the two
// apart.
DWORD GetSysColor(int index) {
    switch (index) {
        case COLOR_WINDOW:
            return RGB(255, 255, 255);
        case COLOR_WINDOWTEXT:
            return RGB(0, 0, 0);
        case COLOR_BTNFACE:
            return RGB(240, 240, 240);
        case COLOR_BTNSHADOW:
            return RGB(160, 160, 160);
        case COLOR_GRAYTEXT:
            return RGB(109, 109, 109);
        case COLOR_BTNTEXT:
            return RGB(0, 0, 0);
        case COLOR_BTNHIGHLIGHT:
            return RGB(255, 255, 255);
        case COLOR_3DDKSHADOW:
            return RGB(105, 105, 105);
        case COLOR_3DLIGHT:
            return RGB(227, 227, 227);
        default:
            return 0;
    }
}

// Draws up to two nested rings, outer then inner. If both the raised and the sunken bit of one
// ring are set, raised wins.
BOOL DrawEdge(HDC handle, RECT* rect, UINT edge, UINT flags) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    Bitmap* b = DrawTarget(handle);
    if (!FindDc(handle) || rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT r = *rect;
    const std::uint32_t light = ToRgb(GetSysColor(COLOR_3DLIGHT)),
                        dark = ToRgb(GetSysColor(COLOR_3DDKSHADOW)),
                        highlight = ToRgb(GetSysColor(COLOR_BTNHIGHLIGHT)),
                        shadow = ToRgb(GetSysColor(COLOR_BTNSHADOW));
    // Moves in only the sides that are drawn, so that the inner ring sits against the outer one
    // and an open side keeps its full length.
    auto shrink = [&] {
        if (flags & BF_LEFT) ++r.left;
        if (flags & BF_TOP) ++r.top;
        if (flags & BF_RIGHT) --r.right;
        if (flags & BF_BOTTOM) --r.bottom;
    };
    if (edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) {
        if (b) {
            if (edge & BDR_RAISEDOUTER)
                Ring(b, r, flags, light, dark);
            else
                Ring(b, r, flags, shadow, highlight);
        }
        // Runs even without a bitmap, because BF_ADJUST must return the same inner rectangle
        // either way. With both rings and all sides, (0, 0, 10, 10) becomes (2, 2, 8, 8).
        shrink();
    }
    if (edge & (BDR_RAISEDINNER | BDR_SUNKENINNER)) {
        if (b) {
            if (edge & BDR_RAISEDINNER)
                Ring(b, r, flags, highlight, shadow);
            else
                Ring(b, r, flags, dark, light);
        }
        shrink();
    }
    if (flags & BF_ADJUST) *rect = r;
    return TRUE;
}

int FrameRect(HDC handle, const RECT* rect, HBRUSH brush) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    auto o = FindObject(brush);
    if (!FindDc(handle) || rect == nullptr || !o || o->type != OBJ_BRUSH) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Bitmap* b = DrawTarget(handle);
    // A null brush or a DC without a bitmap draws nothing, yet the call still succeeds.
    if (b && o->style != BS_NULL) {
        const std::uint32_t c = ToRgb(o->colour);
        Ring(b, *rect, BF_RECT, c, c);
    }
    return 1;
}

// Inverts every second pixel along the border. Inverting twice gives the old colour back, so the
// same call again removes the rectangle where the bitmap stores colours exactly. For this to work,
// no pixel may be inverted twice within one call.
BOOL DrawFocusRect(HDC handle, const RECT* rect) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    if (!FindDc(handle) || rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Bitmap* b = DrawTarget(handle);
    if (!b) return TRUE;
    const RECT& r = *rect;
    auto invert = [b](LONG x, LONG y) {
        if (x >= 0 && y >= 0 && x < b->width && y < b->height)
            b->Write(x, y, ~b->Read(x, y) & 0xFFFFFFu);
    };
    for (LONG x = r.left; x < r.right; x += 2) {
        invert(x, r.top);
        // In a rectangle one pixel high, top and bottom are the same row; a second inversion would
        // wipe out the first.
        if (r.bottom - 1 > r.top) invert(x, r.bottom - 1);
    }
    // Starts two rows down and stops before the last row, since the loop above has already done
    // the corners. For (0, 0, 5, 5) the rows get x = 0, 2, 4 and the sides only y = 2.
    for (LONG y = r.top + 2; y < r.bottom - 1; y += 2) {
        invert(r.left, y);
        if (r.right - 1 > r.left) invert(r.right - 1, y);
    }
    return TRUE;
}

// The colour is kept as given and converted only when text is rendered. CLR_INVALID reports a bad
// DC.
COLORREF SetTextColor(HDC handle, COLORREF colour) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    Dc* dc = FindDc(handle);
    if (!dc) return CLR_INVALID;
    const COLORREF previous = dc->textColour;
    dc->textColour = colour;
    return previous;
}

namespace platform::gdi::detail {
namespace {

// One line of code page 932 text laid out in the DC's font: its glyphs and its width.
struct Placed {
    // Black box size, origin and advance of the glyph, as Render needs them to place it.
    GLYPHMETRICS gm;
    // Grey coverage from 0 to 64, in rows padded to 4 bytes; empty for a blank glyph such as a
    // space, which still moves the text on.
    std::vector<BYTE> bits;
};
struct Line {
    std::vector<Placed> glyphs;
    LONG width = 0;
    TEXTMETRICA tm{};
};

// Turns n bytes of text into glyphs and adds up their advances. False means that the font's
// metrics could not be read; a character without a glyph is skipped and adds no width.
bool LayOut(HDC handle, LPCSTR text, size_t n, Line* line) {
    if (!GetTextMetricsA(handle, &line->tm)) return false;
    // Each pair is a fraction followed by a whole part, so {0, 1} is 1.0 and the matrix leaves the
    // glyphs unscaled.
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    for (size_t i = 0; i < n; ++i) {
        UINT code = static_cast<BYTE>(text[i]);
        // Joins a lead byte with its trail byte, so 0x82 0xA0 becomes 0x82A0. A lead byte at the
        // very end of the text is looked up alone, so nothing past n is read.
        if (IsLeadByte(static_cast<BYTE>(code)) && i + 1 < n)
            code = code << 8 | static_cast<BYTE>(text[++i]);
        Placed p{};
        // The first call, with no buffer, asks only for the size; the second fetches the coverage
        // into a buffer of that size.
        const DWORD size =
            GetGlyphOutlineA(handle, code, GGO_GRAY8_BITMAP, &p.gm, 0, nullptr, &identity);
        if (size == GDI_ERROR) continue;
        p.bits.resize(size);
        if (size > 0 && GetGlyphOutlineA(handle, code, GGO_GRAY8_BITMAP, &p.gm, size, p.bits.data(),
                                         &identity) == GDI_ERROR)
            continue;
        line->width += p.gm.gmCellIncX;
        line->glyphs.push_back(std::move(p));
    }
    return true;
}

// Blends the line's glyphs in the text colour with the top of the cell at (x, top), within clip.
void Render(Dc* dc, Bitmap* b, const Line& line, LONG x, LONG top, const RECT& clip) {
    if (b == nullptr) return;
    const std::uint32_t colour = ToRgb(dc->textColour);
    for (const Placed& p : line.glyphs) {
        // Rounds the row length up to a multiple of 4, as the glyph data is laid out: a box 5
        // pixels wide has rows of 8 bytes.
        const LONG pitch = (static_cast<LONG>(p.gm.gmBlackBoxX) + 3) & ~3;
        // The glyph's origin is measured upwards from the baseline, which lies tmAscent below top.
        // With top 10, ascent 14 and origin 12, the first row lands on y = 12.
        const LONG gx = x + p.gm.gmptGlyphOrigin.x,
                   gy = top + line.tm.tmAscent - p.gm.gmptGlyphOrigin.y;
        for (LONG row = 0; !p.bits.empty() && row < static_cast<LONG>(p.gm.gmBlackBoxY); ++row)
            for (LONG col = 0; col < static_cast<LONG>(p.gm.gmBlackBoxX); ++col) {
                const unsigned level = p.bits[static_cast<size_t>(row * pitch + col)];
                const LONG px = gx + col, py = gy + row;
                if (level == 0 || px < clip.left || px >= clip.right || py < clip.top ||
                    py >= clip.bottom || px < 0 || py < 0 || px >= b->width || py >= b->height)
                    continue;
                // Scales coverage from 0..64 to an alpha of 0..255, so 32 becomes 127. The min
                // keeps alpha within 255, as Blend's unsigned 255 - alpha requires.
                b->Write(px, py, Blend(b->Read(px, py), colour, std::min(level, 64u) * 255 / 64));
            }
        x += p.gm.gmCellIncX;
    }
}

// A negative length means that the text ends at its terminating zero.
size_t TextLength(LPCSTR text, int length) {
    return length < 0 ? std::strlen(text) : static_cast<size_t>(length);
}

}  // namespace
}  // namespace platform::gdi::detail

// Draws the text as one line, clipped to rect, and returns the height of that line, or 0 on
// failure.
int DrawTextA(HDC handle, LPCSTR text, int length, RECT* rect, UINT format) {
    if (text == nullptr || rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::recursive_mutex> lock(Lock());
    Dc* dc = FindDc(handle);
    Line line;
    if (!dc || !LayOut(handle, text, TextLength(text, length), &line)) return 0;
    LONG x = rect->left, top = rect->top;
    if (format & DT_CENTER) x += (rect->right - rect->left - line.width) / 2;
    if ((format & DT_VCENTER) && (format & DT_SINGLELINE))
        top += (rect->bottom - rect->top - line.tm.tmHeight) / 2;
    Render(dc, DrawTarget(handle), line, x, top, *rect);
    return line.tm.tmHeight;
}

// Uses the same LayOut as the drawing calls, so the measured width is exactly the distance that
// Render advances. Unlike DrawTextA, it does not accept a negative length.
BOOL GetTextExtentPoint32A(HDC handle, LPCSTR text, int length, SIZE* size) {
    if (text == nullptr || size == nullptr || length < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> lock(Lock());
    Line line;
    if (!FindDc(handle) || !LayOut(handle, text, static_cast<size_t>(length), &line)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size->cx = line.width;
    size->cy = line.tm.tmHeight;
    return TRUE;
}

// Here (x, y) is the top left of the text cell, not the baseline. Caller-supplied spacing in dx is
// refused, and a rectangle is required as soon as an option uses it. Null text is allowed with
// length 0, which makes it possible to fill just the rectangle.
BOOL ExtTextOutA(HDC handle, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT length,
                 const INT* dx) {
    if ((text == nullptr && length > 0) || dx != nullptr ||
        ((options & (ETO_OPAQUE | ETO_CLIPPED)) && rect == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> lock(Lock());
    Dc* dc = FindDc(handle);
    Line line;
    if (!dc || !LayOut(handle, text != nullptr ? text : "", length, &line)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Bitmap* b = DrawTarget(handle);
    // The background must be filled before the text is blended, or it would cover the glyphs. The
    // fill covers the whole rectangle, however long the text is.
    if (b != nullptr && (options & ETO_OPAQUE))
        FillClipped(b, rect->left, rect->top, rect->right, rect->bottom, ToRgb(dc->backColour));
    // Without ETO_CLIPPED this rectangle takes the place of a clip, and Render's test against the
    // bitmap's size sets the real limit.
    const RECT everywhere{INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2};
    Render(dc, b, line, x, y, (options & ETO_CLIPPED) ? *rect : everywhere);
    return TRUE;
}

BOOL TextOutA(HDC handle, int x, int y, LPCSTR text, int length) {
    // Checked before the cast, which would turn -1 into a huge unsigned length.
    if (length < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ExtTextOutA(handle, x, y, 0, nullptr, text, static_cast<UINT>(length), nullptr);
}

// Sets the colour that ExtTextOutA fills with under ETO_OPAQUE; text drawn without that option
// leaves the background as it is.
COLORREF SetBkColor(HDC handle, COLORREF colour) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    Dc* dc = FindDc(handle);
    if (!dc) return CLR_INVALID;
    const COLORREF previous = dc->backColour;
    dc->backColour = colour;
    return previous;
}

BOOL DrawIcon(HDC handle, int x, int y, HICON icon) {
    std::vector<std::uint32_t> argb;
    int w = 0, h = 0;
    // Fetched before the GDI lock is taken, so that lock is not held by this call while the cursor
    // code runs.
    const bool picture = platform::user::CursorPicture(icon, &argb, &w, &h);
    std::lock_guard<std::recursive_mutex> lock(Lock());
    if (!FindDc(handle) || icon == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Bitmap* b = DrawTarget(handle);
    // An icon without a picture or a DC without a bitmap counts as success, with nothing drawn.
    if (!picture || !b) return TRUE;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            const int px = x + col, py = y + row;
            if (px < 0 || py < 0 || px >= b->width || py >= b->height) continue;
            const std::uint32_t p =
                argb[static_cast<size_t>(row) * static_cast<size_t>(w) + static_cast<size_t>(col)];
            // The top byte is the pixel's opacity. Blend multiplies the colour by it, so the
            // colour must not be multiplied by alpha beforehand.
            const unsigned alpha = p >> 24;
            if (alpha == 0) continue;
            b->Write(px, py, Blend(b->Read(px, py), p & 0xFFFFFFu, alpha));
        }
    return TRUE;
}

// Copies the DC's bitmap row by row from the top, without padding, so pixel (x, y) is at y * width
// + x. The top byte is set to 0xFF to make each pixel opaque. When the result is false, the
// outputs are left untouched.
bool platform::gdi::ReadDcPixels(HDC handle, std::vector<std::uint32_t>* pixels, int* width,
                                 int* height) {
    if (pixels == nullptr || width == nullptr || height == nullptr) return false;
    std::lock_guard<std::recursive_mutex> lock(Lock());
    Bitmap* b = DrawTarget(handle);
    if (b == nullptr || b->width <= 0 || b->height <= 0) return false;
    pixels->resize(static_cast<size_t>(b->width) * static_cast<size_t>(b->height));
    for (int y = 0; y < b->height; ++y)
        for (int x = 0; x < b->width; ++x)
            (*pixels)[static_cast<size_t>(y) * static_cast<size_t>(b->width) +
                      static_cast<size_t>(x)] = 0xFF000000u | b->Read(x, y);
    *width = b->width;
    *height = b->height;
    return true;
}
