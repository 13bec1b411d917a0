/*
 * Turns one character code into a coverage plane through GDI, derives the outline and ring planes
 * from it, and works out where the pieces lie relative to the character position. Rendering runs
 * in two passes over the same glyph: a metrics query that sizes the body plane, then a fill. The
 * effect planes are built from the finished body plane, so changed attributes can be applied later
 * without asking GDI again. The placement step depends on metrics stored just before it, and the
 * getters at the end combine what it left in the members.
 */
#include "text/char_image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/lib_utility.h"
#include "core/report.h"

namespace {

// Qualities 1-3 and 4-6 share the same three grey levels; the upper group adds 3 to mark
// supersampling, so 6 is level 3 at double size.
constexpr DWORD kQualityTop = 6;
// Full-width yen sign: drawn as U+2764 at the supersampled qualities.
constexpr DWORD kYenCode = 0x818F;
constexpr UINT kYenStandIn = 0x2764;

// FIXED holds the fraction first and the whole part second, so this is a whole number with no
// fraction.
FIXED Fixed(int value) {
    return FIXED{0, static_cast<SHORT>(value)};
}

// Scaling and turning go into one matrix, so GDI rasterises the outline directly at its final size
// and direction and no pixels are rotated afterwards.
MAT2 Transform(int scale, bool quarterTurn) {
    if (quarterTurn) return MAT2{Fixed(0), Fixed(-scale), Fixed(scale), Fixed(0)};
    return MAT2{Fixed(scale), Fixed(0), Fixed(0), Fixed(scale)};
}

// Level 0 has no grey format and must be handled by the caller; anything other than 1 or 2 is
// taken as level 3.
UINT GrayFormat(DWORD level) {
    return level == 1 ? GGO_GRAY2_BITMAP : level == 2 ? GGO_GRAY4_BITMAP : GGO_GRAY8_BITMAP;
}

// Left shift of a grey level onto 0..255 (levels 0-4, 0-16, 0-64).
int GrayShift(DWORD level) {
    // The shift equals the log2 of the format's top level, so the top maps exactly to 255: 16 *
    // 255 >> 4 = 255.
    return level == 1 ? 2 : level == 2 ? 4 : 6;
}

RECT Union(const RECT& a, const RECT& b) {
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// The glyph bytes at the caller's pitch through the gamma curve.
void CopyGray(BYTE* dst, INT dstPitch, const BYTE* src, size_t srcPitch, UINT width, UINT height,
              int shift) {
    const BYTE* gamma = GlyphGamma();
    for (UINT y = 0; y < height; ++y) {
        const BYTE* from = src + y * srcPitch;
        BYTE* to = dst + static_cast<ptrdiff_t>(y) * dstPitch;
        // Multiplying before shifting keeps the precision: level 8 of 16 gives 2040 >> 4 = 127,
        // which the curve lifts to 197. The clamp keeps the index inside the 256-entry table.
        for (UINT x = 0; x < width; ++x) to[x] = gamma[std::min(255, (from[x] * 255) >> shift)];
    }
}

}  // namespace

const BYTE* GlyphGamma() {
    // Built once, on the first call; the static vector owns the bytes, so callers may keep the
    // pointer but must not free it.
    static const auto table = [] {
        std::vector<BYTE> t(256);
        t[0] = 0;
        t[255] = 255;
        for (int i = 1; i <= 254; ++i) {
            // A square root brightened by a tenth: 1 becomes 17 and 64 becomes 140. The result
            // passes 255 from input 211 on, so the clamp is needed before the narrowing to BYTE.
            const float v = std::sqrt(static_cast<float>(i) / 255.0f) * 255.0f * 1.1f;
            t[i] = v > 255.0f ? 255 : static_cast<BYTE>(v);
        }
        return t;
    }();
    return table.data();
}

// The result occupies (width + 1) / 2 by (height + 1) / 2 pixels and keeps the old pitch; rows are
// not packed together, so a reader must go on using that pitch.
void DownsampleHalf(BYTE* plane, INT width, INT height, INT pitch) {
    if (plane == nullptr || width <= 0 || height <= 0) return;
    const INT halfW = width / 2, halfH = height / 2;
    auto in = [&](INT x, INT y) -> int { return plane[static_cast<ptrdiff_t>(y) * pitch + x]; };
    auto out = [&](INT x, INT y) -> BYTE& { return plane[static_cast<ptrdiff_t>(y) * pitch + x]; };
    // Rows top to bottom and columns left to right: each output lies at or before its inputs.
    for (INT y = 0; y < halfH; ++y) {
        for (INT x = 0; x < halfW; ++x)
            out(x, y) = static_cast<BYTE>((in(2 * x, 2 * y) + in(2 * x + 1, 2 * y) +
                                           in(2 * x, 2 * y + 1) + in(2 * x + 1, 2 * y + 1)) >>
                                          2);
        // For an odd width the missing neighbour counts as zero and the upper pixel stands for
        // both rows: (2a + 0) / 4 is a >> 1. Width 5 gives two full blocks plus this third column.
        if (width % 2) out(halfW, y) = static_cast<BYTE>(in(width - 1, 2 * y) >> 1);
    }
    // The last row has no partner below it, so its left pixel stands for the pair; the corner
    // lacks neighbours both ways and keeps a quarter.
    if (height % 2) {
        for (INT x = 0; x < halfW; ++x)
            out(x, halfH) = static_cast<BYTE>(in(2 * x, height - 1) >> 1);
        if (width % 2) out(halfW, halfH) = static_cast<BYTE>(in(width - 1, height - 1) >> 2);
    }
}

// Asks GDI twice: first for the size and metrics, then for the bitmap. The destination must
// already fit the black box, which callers learn from an earlier call with a null dst.
bool RenderGlyphDirect(BYTE* dst, INT pitch, HDC dc, DWORD code, DWORD level, DWORD flags,
                       GLYPHMETRICS* metrics) {
    const MAT2 mat = Transform(1, (flags & kCharVertical) != 0);
    const UINT format = level == 0 ? GGO_BITMAP : GrayFormat(level);
    GLYPHMETRICS gm{};
    const DWORD size = GetGlyphOutlineA(dc, code, format, &gm, 0, nullptr, &mat);
    if (size == GDI_ERROR) {
        DebugPrintSystemError(GetLastError());
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // A glyph without a bitmap, such as a space, must report an empty box, because Render tests
    // the box size to decide whether to create a body plane.
    if (size == 0) gm.gmBlackBoxX = gm.gmBlackBoxY = 0;
    if (metrics) *metrics = gm;
    // A blank glyph with a destination succeeds and leaves the destination untouched; a null
    // destination with a metrics record is a plain size query.
    if (size == 0 || dst == nullptr) {
        if (dst || metrics) return true;
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    std::vector<BYTE> buffer(size);
    if (GetGlyphOutlineA(dc, code, format, &gm, size, buffer.data(), &mat) == GDI_ERROR) {
        DebugPrintSystemError(GetLastError());
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    const UINT w = gm.gmBlackBoxX, h = gm.gmBlackBoxY;
    if (format == GGO_BITMAP) {
        // GGO_BITMAP rows are padded to 32 bits: 10 pixels take 4 bytes, 33 take 8.
        const size_t srcPitch = (w + 31) / 32 * 4;
        for (UINT y = 0; y < h; ++y) {
            const BYTE* from = buffer.data() + y * srcPitch;
            BYTE* to = dst + static_cast<ptrdiff_t>(y) * pitch;
            // The leftmost pixel is the high bit, so x = 10 reads bit 5 of byte 1. The values 0
            // and 255 are fixed points of the gamma curve, so no lookup is needed.
            for (UINT x = 0; x < w; ++x) to[x] = (from[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
        }
    } else {
        // Grey formats hold one byte per pixel with rows padded to 4 bytes: 10 pixels take 12.
        CopyGray(dst, pitch, buffer.data(), (w + 3) / 4 * 4, w, h, GrayShift(level));
    }
    return true;
}

// Has GDI draw at double scale, then averages 2 x 2 blocks, which yields more grey steps than the
// format alone. Metrics are halved to match, so callers see the same units as from
// RenderGlyphDirect. The level must be 1-3.
bool RenderGlyphSupersampled(BYTE* dst, INT pitch, HDC dc, DWORD code, DWORD level, DWORD flags,
                             GLYPHMETRICS* metrics) {
    const MAT2 mat = Transform(2, (flags & kCharVertical) != 0);
    const UINT format = GrayFormat(level);
    auto outline = [&](GLYPHMETRICS* gm, DWORD size, void* buffer) {
        return code == kYenCode ? GetGlyphOutlineW(dc, kYenStandIn, format, gm, size, buffer, &mat)
                                : GetGlyphOutlineA(dc, code, format, gm, size, buffer, &mat);
    };
    GLYPHMETRICS big{};
    const DWORD size = outline(&big, 0, nullptr);
    if (size == GDI_ERROR) {
        DebugPrintSystemError(GetLastError());
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    GLYPHMETRICS half = big;
    // Rounds up to agree with what DownsampleHalf writes for odd sizes: 11 columns become 6.
    // Rounding down would lose the last column.
    half.gmBlackBoxX = size == 0 ? 0 : (big.gmBlackBoxX + 1) / 2;
    half.gmBlackBoxY = size == 0 ? 0 : (big.gmBlackBoxY + 1) / 2;
    // The shift rounds towards minus infinity, unlike a division: an origin of -3 becomes -2, not
    // -1, so glyphs left of or below the origin are rounded the same way as others.
    half.gmptGlyphOrigin.x = big.gmptGlyphOrigin.x >> 1;
    half.gmptGlyphOrigin.y = big.gmptGlyphOrigin.y >> 1;
    half.gmCellIncX = static_cast<SHORT>(big.gmCellIncX >> 1);
    half.gmCellIncY = static_cast<SHORT>(big.gmCellIncY >> 1);
    if (metrics) *metrics = half;
    if (size == 0 || dst == nullptr) {
        if (dst || metrics) return true;
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    std::vector<BYTE> buffer(size);
    if (outline(&big, size, buffer.data()) == GDI_ERROR) {
        DebugPrintSystemError(GetLastError());
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    const INT bigPitch = static_cast<INT>((big.gmBlackBoxX + 3) / 4 * 4);
    // Averaging works on the raw grey levels; the gamma curve comes afterwards in CopyGray.
    // Swapping the two would change the brightness of edges.
    DownsampleHalf(buffer.data(), static_cast<INT>(big.gmBlackBoxX),
                   static_cast<INT>(big.gmBlackBoxY), bigPitch);
    CopyGray(dst, pitch, buffer.data(), static_cast<size_t>(bigPitch), half.gmBlackBoxX,
             half.gmBlackBoxY, GrayShift(level));
    return true;
}

bool RenderGlyph(BYTE* dst, INT pitch, HDC dc, DWORD code, DWORD quality, DWORD flags,
                 GLYPHMETRICS* metrics) {
    // The clamp comes first so that quality - 3 stays within 1-3: quality 9 acts as 6 and becomes
    // level 3.
    quality = std::min(quality, kQualityTop);
    if (quality <= 3) return RenderGlyphDirect(dst, pitch, dc, code, quality, flags, metrics);
    return RenderGlyphSupersampled(dst, pitch, dc, code, quality - 3, flags, metrics);
}

// The old planes are dropped before anything can fail, so a failed render does not leave the
// previous glyph's planes behind. Attributes are required even for code 0.
bool CTextCharaImage::Render(HFONT font, const TEXTMETRICA* metrics, const SCharAttr* attrs) {
    body_.Free();
    outline_.Free();
    ring_.Free();
    if (attrs == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // Code 0 has no glyph and succeeds without GDI. The layout size is not touched, so values
    // given through SetLayoutSize survive.
    if (code_ == 0) {
        imageRect_ = RECT{};
        imageX_ = imageY_ = 0;
        abcA_ = 0;
        abcB_ = 0;
        abcC_ = 0;
        return true;
    }
    // The main window's DC (the owner of the program's message boxes).
    const HWND window = GetReportMainWindow();
    HDC dc = GetDC(window);
    if (dc == nullptr) {
        ReportHResult(HResultFromLastError(), SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    HGDIOBJ old = SelectObject(dc, font);
    bool ok = false;
    // Runs once; a break on failure leads to the shared clean-up below, which restores the old
    // font and releases the DC on every path.
    do {
        TEXTMETRICA tm{};
        if (metrics) {
            tm = *metrics;
        } else if (!GetTextMetricsA(dc, &tm)) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            break;
        }
        // The low 16 bits affect rasterising; the upper ones select effects and layout and are not
        // passed on.
        const DWORD glyphFlags = attrs->flags & 0xFFFF;
        GLYPHMETRICS gm{};
        if (!RenderGlyph(nullptr, 0, dc, code_, attrs->quality, glyphFlags, &gm)) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            break;
        }
        INT dx = 0, dy = 0, w = 0, h = 0;
        // For a blank glyph no plane is created and the offsets and size stay 0, but the widths
        // and advances below are still recorded so that it takes up room in the line.
        if (gm.gmBlackBoxX != 0 && gm.gmBlackBoxY != 0) {
            if (!body_.Create(gm.gmBlackBoxX, gm.gmBlackBoxY, 4, false)) {
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                break;
            }
            if (!RenderGlyph(body_.GetFirstLine(), body_.GetPitch(), dc, code_, attrs->quality,
                             glyphFlags, nullptr)) {
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                break;
            }
            // Reads the body plane, so it has to follow the fill above.
            if (!BuildEffects(*attrs, &dx, &dy, &w, &h)) {
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                break;
            }
        }
        ABC abc{};
        if (!GetCharABCWidthsA(dc, code_, code_, &abc)) {
            ReportHResult(HResultFromLastError(), SOURCE_POS, REPORT_ERROR, kTextError);
            break;
        }
        cellHeight_ = static_cast<WORD>(
            (attrs->flags & kCharFixedCellHeight) ? attrs->fixedCellHeight : tm.tmHeight);
        abcA_ = abc.abcA;
        abcB_ = abc.abcB;
        abcC_ = abc.abcC;
        // A and C can be negative where the glyph overhangs its cell, so the unsigned B is cast to
        // keep the sum signed: -1 + 12 + 1 = 12.
        advance_ = static_cast<WORD>(abc.abcA + static_cast<INT>(abc.abcB) + abc.abcC);
        ascent_ = static_cast<WORD>(tm.tmAscent);
        internalLeading_ = static_cast<WORD>(tm.tmInternalLeading);
        cellAdvanceX_ = gm.gmCellIncX;
        cellAdvanceY_ = gm.gmCellIncY;
        glyphOriginX_ = static_cast<SHORT>(gm.gmptGlyphOrigin.x);
        glyphOriginY_ = static_cast<SHORT>(gm.gmptGlyphOrigin.y);
        // Must come last: it reads the cell height, advance, ascent, leading and glyph origin
        // stored just above.
        PlaceImage(dx, dy, w, h, *attrs);
        ok = true;
    } while (false);
    // The font must be out of the DC before the DC is released.
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return ok;
}

// First computes the box that encloses body, outline and shadow, then fills the planes. On success
// dx, dy is the body's top-left corner inside that box. The body plane is only read, which is what
// lets ApplyAttributes call this repeatedly.
bool CTextCharaImage::BuildEffects(const SCharAttr& a, INT* dx, INT* dy, INT* w, INT* h) {
    outline_.Free();
    ring_.Free();
    const INT bw = static_cast<INT>(body_.GetWidth()), bh = static_cast<INT>(body_.GetHeight());
    *dx = *dy = 0;
    *w = bw;
    *h = bh;
    const RECT bodyRect{0, 0, bw, bh};
    RECT r1 = bodyRect;
    if (a.flags & kCharOutline)
        r1 = RECT{-a.outlineX, -a.outlineY, bw + a.outlineX, bh + a.outlineY};
    RECT r2 = bodyRect;
    if (a.flags & kCharShadow) {
        // A shadow cast by the outline or ring is as large as the outlined glyph, so it starts
        // from that box instead of the body's.
        if ((a.flags & kCharOutline) &&
            (a.flags & (kCharShadowOutlineShape | kCharShadowRingShape)))
            r2 = r1;
        r2.left += a.shadowX;
        r2.right += a.shadowX;
        r2.top += a.shadowY;
        r2.bottom += a.shadowY;
    }
    // Example: a 20 x 24 body, outline 2, 2 and a body-shaped shadow at 3, 3 give (-2, -2, 22, 26)
    // and (3, 3, 23, 27). The union is (-2, -2, 23, 27), so dx = dy = 2 and the image is 25 x 29.
    const RECT u = Union(r1, r2);
    *dx = -u.left;
    *dy = -u.top;
    *w = u.right - u.left;
    *h = u.bottom - u.top;
    if (a.flags & kCharOutline) {
        const INT ox = std::abs(static_cast<INT>(a.outlineX)),
                  oy = std::abs(static_cast<INT>(a.outlineY));
        if (!outline_.Create(static_cast<UINT>(bw + 2 * ox), static_cast<UINT>(bh + 2 * oy), 4,
                             false)) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return false;
        }
        // The loops below add to what is already there, so the plane has to start at zero.
        outline_.Clear();
        // The ring plane is needed when it is drawn itself and also when only the shadow takes its
        // shape.
        const bool wantRing = (a.flags & (kCharRingOnly | kCharShadowRingShape)) != 0;
        if (wantRing && !ring_.Create(outline_.GetWidth(), outline_.GetHeight(), 4, false)) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return false;
        }
        const BYTE* src = body_.GetFirstLine();
        const INT srcPitch = body_.GetPitch();
        BYTE* grown = outline_.GetFirstLine();
        const INT grownPitch = outline_.GetPitch();
        // Stamps the body at every offset of a (2 * ox + 1) by (2 * oy + 1) grid, adding a third
        // of its coverage each time and saturating at 255. A solid pixel adds 85, so three
        // overlapping stamps make it opaque, while fewer leave a soft rim. The work grows with the
        // grid area times the body area.
        for (INT j = 0; j <= 2 * oy; ++j)
            for (INT i = 0; i <= 2 * ox; ++i)
                for (INT y = 0; y < bh; ++y) {
                    const BYTE* from = src + static_cast<ptrdiff_t>(y) * srcPitch;
                    BYTE* to = grown + static_cast<ptrdiff_t>(y + j) * grownPitch + i;
                    for (INT x = 0; x < bw; ++x)
                        to[x] = static_cast<BYTE>(std::min(255, to[x] + from[x] / 3));
                }
        // The ring is the grown shape minus the body, made on a copy because the outline plane is
        // still needed whole. The body sits at ox, oy inside the grown plane; the clamp at 0 stops
        // thin spots from wrapping round to bright ones.
        if (wantRing) {
            BYTE* ring = ring_.GetFirstLine();
            const INT ringPitch = ring_.GetPitch();
            for (UINT y = 0; y < outline_.GetHeight(); ++y)
                std::memcpy(ring + static_cast<ptrdiff_t>(y) * ringPitch,
                            grown + static_cast<ptrdiff_t>(y) * grownPitch, outline_.GetWidth());
            for (INT y = 0; y < bh; ++y) {
                const BYTE* from = src + static_cast<ptrdiff_t>(y) * srcPitch;
                BYTE* to = ring + static_cast<ptrdiff_t>(y + oy) * ringPitch + ox;
                for (INT x = 0; x < bw; ++x)
                    to[x] = static_cast<BYTE>(std::max(0, to[x] - from[x]));
            }
        }
    }
    attrs_ = a;
    return true;
}

// Subtracts the effect offset from the image position so that the body stays put however far the
// effects reach. With baseline 20, glyph origin 15 and dy 2 the image starts at 3 and the body at
// 3 + 2 = 5, the same as without effects.
void CTextCharaImage::PlaceImage(INT dx, INT dy, INT w, INT h, const SCharAttr& a) {
    const INT baseline = ascent_ + internalLeading_;
    if (a.flags & kCharVertical) {
        // Vertical text puts the cell to the left of the character position, one pixel further
        // than its height: height 24 gives -25. Cell height and advance also swap roles as layout
        // width and height.
        cellOriginX_ = static_cast<SHORT>(-(cellHeight_ + 1));
        cellOriginY_ = 0;
        imageX_ = glyphOriginX_ - baseline - dx - 1;
        imageY_ = -dy - glyphOriginY_;
        layoutWidth_ = static_cast<SHORT>(cellHeight_);
        layoutHeight_ = static_cast<SHORT>(advance_);
    } else {
        cellOriginX_ = cellOriginY_ = 0;
        imageX_ = glyphOriginX_ - dx;
        imageY_ = baseline - glyphOriginY_ - dy;
        layoutWidth_ = static_cast<SHORT>(advance_);
        layoutHeight_ = static_cast<SHORT>(cellHeight_);
    }
    bodyOffsetX_ = static_cast<SHORT>(dx);
    bodyOffsetY_ = static_cast<SHORT>(dy);
    imageRect_ = RECT{0, 0, w, h};
    attrs_ = a;
}

// Works from the stored body plane, without a font or DC. A failed rebuild returns before
// PlaceImage, so the stored attributes and placement stay as they were.
bool CTextCharaImage::ApplyAttributes(const SCharAttr* a, bool* rebuilt) {
    if (a == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    SCharAttr next = *a;
    next.quality = attrs_.quality;
    next.fixedCellHeight = attrs_.fixedCellHeight;
    // The glyph is not rasterised again, so the bits that shaped it are kept: stored 0x10001 with
    // a request of 0x20000 gives 0x20001.
    next.flags = (a->flags & 0xFFFF0000u) | (attrs_.flags & 0xFFFF);
    // Compares the caller's whole flag word, so a difference in the low bits also triggers a
    // rebuild, although those bits are not taken over.
    const bool rebuild = a->flags != attrs_.flags ||
                         ((a->flags & kCharOutline) &&
                          (a->outlineX != attrs_.outlineX || a->outlineY != attrs_.outlineY));
    if (rebuild) {
        INT dx = 0, dy = 0, w = 0, h = 0;
        // A blank glyph has nothing to build from; the zero offsets and size then match what
        // Render passes for it.
        if (!body_.IsEmpty() && !BuildEffects(next, &dx, &dy, &w, &h)) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return false;
        }
        PlaceImage(dx, dy, w, h, next);
    } else {
        // The stored rectangle starts at 0, 0, so its right and bottom are the width and height.
        PlaceImage(bodyOffsetX_, bodyOffsetY_, imageRect_.right, imageRect_.bottom, next);
    }
    if (rebuilt) *rebuilt = rebuild;
    return true;
}

// Describes the planes as one strip, side by side in the order body, outline, ring. A body 20 wide
// and an outline 24 wide put the outline at u = 20 and the ring at u = 44. Whoever copies the
// planes into the strip must keep that order. The plane pointers refer to members of this object
// and hold until it is rendered again, rebuilt or destroyed.
bool CTextCharaImage::GetLayers(SGlyphLayers* out) const {
    if (out == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    *out = SGlyphLayers{};
    for (const CTextCharaAlpha* plane : {&body_, &outline_, &ring_}) {
        if (plane->IsEmpty()) continue;
        out->stripWidth += static_cast<INT>(plane->GetWidth());
        out->stripHeight = std::max(out->stripHeight, static_cast<INT>(plane->GetHeight()));
        out->planes[out->planeCount++] = plane;
    }
    const DWORD f = attrs_.flags;
    const bool outline = (f & kCharOutline) != 0, ringOnly = (f & kCharRingOnly) != 0;
    // Adding the body offset cancels the subtraction in PlaceImage and gives the body's own
    // corner.
    const INT bx = bodyOffsetX_ + imageX_, by = bodyOffsetY_ + imageY_;
    const INT sx = attrs_.shadowX, sy = attrs_.shadowY;
    const INT ox = attrs_.outlineX, oy = attrs_.outlineY;
    const INT OX = std::abs(ox), OY = std::abs(oy);
    const INT w1 = static_cast<INT>(body_.GetWidth()), h1 = static_cast<INT>(body_.GetHeight());
    const INT w2 = static_cast<INT>(outline_.GetWidth()),
              h2 = static_cast<INT>(outline_.GetHeight());
    const INT w3 = static_cast<INT>(ring_.GetWidth()), h3 = static_cast<INT>(ring_.GetHeight());
    // With an outline and the ring-only flag the body is not drawn, and its layer stays all zero.
    if (!(outline && ringOnly)) out->body = SGlyphLayer{bx, by, 0, 0, w1, h1};
    if (f & kCharShadow) {
        // The outline shape wins if both shape flags are set. Without an outline both are ignored
        // and the shadow takes the body's shape.
        if (outline && (f & kCharShadowOutlineShape))
            out->shadow = SGlyphLayer{sx + bx - ox, sy + by - oy, w1, 0, w2, h2};
        else if (!(outline && (f & kCharShadowRingShape)))
            out->shadow = SGlyphLayer{sx + bx, sy + by, 0, 0, w1, h1};
        else
            out->shadow = SGlyphLayer{sx + bx - ox, sy + by - oy, w1 + w2, 0, w3, h3};
    }
    if (outline) {
        // The grown planes have a margin of OX, OY around the body, so moving back by that much
        // lines them up with it.
        if (!ringOnly)
            out->outline = SGlyphLayer{bx - OX, by - OY, w1, 0, w2, h2};
        else
            out->outline = SGlyphLayer{bx - OX, by - OY, w1 + w2, 0, w3, h3};
    }
    return true;
}

// Moves the zero-based image box to its place relative to the character position; it covers the
// effects as well as the body.
bool CTextCharaImage::GetImageRect(RECT* out) const {
    if (out == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    *out = RECT{imageX_ + imageRect_.left, imageY_ + imageRect_.top, imageX_ + imageRect_.right,
                imageY_ + imageRect_.bottom};
    return true;
}

bool CTextCharaImage::GetCellRect(RECT* out) const {
    if (out == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // The body offset is added, so the cell's corner shifts with the effect margins while its size
    // does not.
    out->left = cellOriginX_ + bodyOffsetX_;
    out->top = cellOriginY_ + bodyOffsetY_;
    out->right = out->left + layoutWidth_;
    out->bottom = out->top + layoutHeight_;
    return true;
}

// These are GDI's own cell increments, halved for qualities 4-6, and are separate from GetAdvance,
// which is the sum of the ABC widths.
bool CTextCharaImage::GetCellAdvance(POINT* out) const {
    if (out == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    *out = POINT{cellAdvanceX_, cellAdvanceY_};
    return true;
}

bool CTextCharaImage::GetCellOriginOffset(POINT* out) const {
    if (out == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    *out = POINT{cellOriginX_, cellOriginY_};
    return true;
}

// After ApplyAttributes this can differ from what the caller passed in, since the quality, the
// fixed cell height and the low flag bits are kept from the render.
bool CTextCharaImage::GetAttributes(SCharAttr* out) const {
    if (out == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    *out = attrs_;
    return true;
}
