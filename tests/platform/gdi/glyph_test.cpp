// Glyph bitmaps: sizes, row padding and levels of the four formats under the four matrices the
// text code uses, ABC widths against the metrics, characters the face lacks, "@" faces and the
// reference pictures of a few glyphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "support/png_image.h"

namespace {

// The two face names differ only in the leading "@", which asks GDI for the vertical form of the
// same face.
const char kGothicFace[] = "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";
const char kVerticalGothicFace[] = "@\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";

// Builds a GDI matrix from whole numbers. FIXED holds its fraction first and its integer part
// second, so each entry has a zero fraction. Matrix(0, -1, 1, 0) sets eM12 to -1 and eM21 to 1,
// which maps a point (x, y) with y upward to (y, -x), a clockwise quarter turn.
MAT2 Matrix(int m11, int m12, int m21, int m22) {
    auto f = [](int v) { return FIXED{0, static_cast<SHORT>(v)}; };
    return MAT2{f(m11), f(m12), f(m21), f(m22)};
}
const MAT2 kIdentity = Matrix(1, 0, 0, 1);
const MAT2 kQuarter = Matrix(0, -1, 1, 0);  // the text code's turn for vertical writing
const MAT2 kDouble = Matrix(2, 0, 0, 2);
const MAT2 kDoubleQuarter = Matrix(0, -2, 2, 0);

// A memory DC with a font of that cell height and face selected.
class FontDc {
public:
    // A positive height asks CreateFontA for a cell height, internal leading included, so the em
    // is smaller by that leading. A constructor can't use ASSERT macros, which return from the
    // function, so failures are left for ok() to report.
    FontDc(int height, const char* face, int weight = FW_NORMAL) {
        dc_ = CreateCompatibleDC(nullptr);
        font_ = CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, 0, 0, 0,
                            FIXED_PITCH | FF_MODERN, face);
        old_ = SelectObject(dc_, font_);
    }
    // The first object goes back into the DC before the font is deleted, because a font should not
    // be deleted while a DC still has it selected.
    ~FontDc() {
        SelectObject(dc_, old_);
        DeleteObject(font_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }
    bool ok() const { return dc_ && font_ && old_; }

private:
    HDC dc_ = nullptr;
    HFONT font_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

struct Bitmap {
    // Starts as a failure, so a Fetch that stops after its size query already reads as failed.
    DWORD result = GDI_ERROR;
    GLYPHMETRICS gm{};
    std::vector<BYTE> bits;
    // Kept with the bits because at() needs it to tell one-bit rows from byte rows.
    UINT format = 0;
    // Level of pixel (x, y) from the top-left: 0/1 for GGO_BITMAP.
    int at(UINT x, UINT y) const {
        // One bit per pixel, the leftmost pixel in the high bit, rows padded to 32 bits. A box 33
        // wide has a pitch of (33 + 31) / 32 * 4 = 8 bytes; x = 10 is in byte 1 and is shifted
        // right by 7 - 2 = 5.
        if (format == GGO_BITMAP) {
            const UINT pitch = (gm.gmBlackBoxX + 31) / 32 * 4;
            return (bits[y * pitch + x / 8] >> (7 - x % 8)) & 1;
        }
        // The grey formats use one byte per pixel with rows padded to 4 bytes, so a box 13 wide
        // has a pitch of 16.
        const UINT pitch = (gm.gmBlackBoxX + 3) / 4 * 4;
        return bits[y * pitch + x];
    }
};

// Asks for the size first, then for the bitmap, and expects both calls to report the same metrics.
// On return, result is either the exact size of bits or GDI_ERROR. A failed size query leaves bits
// empty, so callers check result before they use at().
Bitmap Fetch(HDC dc, UINT code, UINT format, const MAT2& m, bool wide = false) {
    Bitmap b;
    b.format = format;
    // The A and W forms have the same signature, so one pointer serves both.
    auto call = wide ? GetGlyphOutlineW : GetGlyphOutlineA;
    const DWORD size = call(dc, code, format, &b.gm, 0, nullptr, &m);
    if (size == GDI_ERROR) return b;
    // Guard bytes after the buffer show a write past the size.
    b.bits.assign(size + 16, 0xCD);
    GLYPHMETRICS again{};
    // A glyph without ink, such as the space, has size 0. It passes a null buffer here, and the
    // returned 0 equals size, so it counts as success and not as an error.
    b.result = call(dc, code, format, &again, size, size ? b.bits.data() : nullptr, &m);
    EXPECT_EQ(std::memcmp(&again, &b.gm, sizeof again), 0);
    for (DWORD i = size; i < size + 16; ++i) EXPECT_EQ(b.bits[i], 0xCD) << "written past the size";
    // The guard bytes are dropped so that bits holds only glyph data; tests check its length and
    // compare whole vectors.
    b.bits.resize(size);
    if (b.result != size) b.result = GDI_ERROR;
    return b;
}

// The level of a fully covered pixel. The grey formats count from 0 up to and including 4, 16 or
// 64, so they have 5, 17 and 65 levels. A format not listed falls through to 64, which is how
// GGO_GRAY8_BITMAP gets its value.
int TopLevel(UINT format) {
    return format == GGO_BITMAP         ? 1
           : format == GGO_GRAY2_BITMAP ? 4
           : format == GGO_GRAY4_BITMAP ? 16
                                        : 64;
}

struct Character {
    const char* label;
    // For the A form this is a single byte or a double-byte code with the lead byte high: 0x82A0
    // is lead byte 0x82 followed by 0xA0.
    UINT code;
    bool wide;  // a UTF-16 code for the W form
    bool stem;  // has a stroke wide enough to cover whole pixels
};
const Character kCharacters[] = {
    {"g (descender)", 'g', false, false},
    {"hiragana a", 0x82A0, false, false},
    {"kanji kan", 0x8ABF, false, true},
    {"kanji one", 0x88EA, false, true},
    {"full-width plus", 0x817B, false, false},  // strokes under a pixel at 16
    {"space", 0x20, false, false},
    {"half-width katakana a", 0xB1, false, false},
    {"heavy heart (W)", 0x2764, true, true},
};

TEST(Glyphs, FormatsSizesAndMatricesAgree) {
    const UINT formats[] = {GGO_BITMAP, GGO_GRAY2_BITMAP, GGO_GRAY4_BITMAP, GGO_GRAY8_BITMAP};
    for (int height : {16, 24, 32}) {
        FontDc font(height, kGothicFace);
        ASSERT_TRUE(font.ok());
        for (const Character& c : kCharacters) {
            for (UINT format : formats) {
                // Three heights, eight characters and four formats make 96 combinations, so each
                // failure needs to say which one it came from.
                SCOPED_TRACE(std::string(c.label) + " height " + std::to_string(height) +
                             " format " + std::to_string(format));
                const Bitmap id = Fetch(font.dc(), c.code, format, kIdentity, c.wide);
                const Bitmap quarter = Fetch(font.dc(), c.code, format, kQuarter, c.wide);
                const Bitmap twice = Fetch(font.dc(), c.code, format, kDouble, c.wide);
                const Bitmap twiceTurned = Fetch(font.dc(), c.code, format, kDoubleQuarter, c.wide);
                for (const Bitmap* b : {&id, &quarter, &twice, &twiceTurned}) {
                    ASSERT_NE(b->result, GDI_ERROR);
                    const UINT w = b->gm.gmBlackBoxX, h = b->gm.gmBlackBoxY;
                    // A space has no bitmap data, yet its black box is 1 x 1 under each matrix.
                    // The pixel checks below would have nothing to read, so this goes on to the
                    // next matrix.
                    if (c.code == 0x20) {
                        EXPECT_EQ(b->bits.size(), 0u);
                        EXPECT_EQ(w, 1u);
                        EXPECT_EQ(h, 1u);
                        continue;
                    }
                    // The pitch is worked out from the box width alone and must account for the
                    // whole buffer. This is an ASSERT because the loops below index bits by w, h
                    // and pitch and would run past the end of a shorter buffer.
                    const UINT pitch = format == GGO_BITMAP ? (w + 31) / 32 * 4 : (w + 3) / 4 * 4;
                    ASSERT_EQ(b->bits.size(), static_cast<size_t>(pitch) * h);
                    int top = 0;
                    for (UINT y = 0; y < h; ++y)
                        for (UINT x = 0; x < w; ++x) top = std::max(top, b->at(x, y));
                    EXPECT_LE(top, TopLevel(format));
                    if (c.stem) {
                        EXPECT_EQ(top, TopLevel(format)) << "a solid stem reaches the top level";
                    }
                    EXPECT_GT(top, 0);
                    // Padding is zero.
                    for (UINT y = 0; y < h; ++y) {
                        if (format == GGO_BITMAP) {
                            // Here x counts bits, hence pitch * 8: a box 13 wide has a 4-byte
                            // pitch, and bits 13 to 31 must be clear.
                            for (UINT x = w; x < pitch * 8; ++x)
                                EXPECT_EQ((b->bits[y * pitch + x / 8] >> (7 - x % 8)) & 1, 0);
                        } else {
                            for (UINT x = w; x < pitch; ++x) EXPECT_EQ(b->bits[y * pitch + x], 0);
                        }
                    }
                }
                // Cell increments follow the matrix; a quarter turn swaps the black box.
                EXPECT_EQ(id.gm.gmCellIncY, 0);
                EXPECT_GT(id.gm.gmCellIncX, 0);
                EXPECT_EQ(quarter.gm.gmCellIncX, 0);
                // The turn sends the advance (cx, 0) to (0, -cx): y is positive upward, so a line
                // set to the right now runs down.
                EXPECT_EQ(quarter.gm.gmCellIncY, -id.gm.gmCellIncX);
                EXPECT_EQ(twice.gm.gmCellIncX, 2 * id.gm.gmCellIncX);
                EXPECT_EQ(twiceTurned.gm.gmCellIncY, -2 * id.gm.gmCellIncX);
                // The space has been checked as far as it can be. Its box does not swap or scale,
                // and its empty bits can't go through the pixel comparison below.
                if (c.code == 0x20) continue;
                EXPECT_EQ(quarter.gm.gmBlackBoxX, id.gm.gmBlackBoxY);
                EXPECT_EQ(quarter.gm.gmBlackBoxY, id.gm.gmBlackBoxX);
                EXPECT_EQ(twiceTurned.gm.gmBlackBoxX, twice.gm.gmBlackBoxY);
                EXPECT_EQ(twiceTurned.gm.gmBlackBoxY, twice.gm.gmBlackBoxX);
                // The tolerance leaves room for rounding at each size. Ink from 1.4 to 9.2 touches
                // 9 pixels; doubled, it runs from 2.8 to 18.4 and touches 17, not 18.
                EXPECT_NEAR(static_cast<int>(twice.gm.gmBlackBoxX),
                            2 * static_cast<int>(id.gm.gmBlackBoxX), 2);
                EXPECT_NEAR(static_cast<int>(twice.gm.gmBlackBoxY),
                            2 * static_cast<int>(id.gm.gmBlackBoxY), 2);
                // The turn is clockwise: the identity's pixel (x, y) lands at (h - 1 - y, x).
                if (format == GGO_GRAY8_BITMAP) {
                    const UINT h = id.gm.gmBlackBoxY;
                    // Differing pixels are counted so that a bad turn gives one failure and not
                    // hundreds. A difference of one level in 64 is allowed for rounding. With h =
                    // 3, pixel (0, 0) is looked up at (2, 0) in the turned bitmap.
                    int off = 0;
                    for (UINT y = 0; y < h; ++y)
                        for (UINT x = 0; x < id.gm.gmBlackBoxX; ++x)
                            if (std::abs(id.at(x, y) - quarter.at(h - 1 - y, x)) > 1) ++off;
                    EXPECT_EQ(off, 0);
                    // The upright box spans origin.y - h to origin.y vertically. After (x, y) goes
                    // to (y, -x), that lower edge becomes the left edge and the old left edge
                    // becomes the top. An origin of (2, 12) with h = 14 turns into (-2, -2).
                    EXPECT_EQ(quarter.gm.gmptGlyphOrigin.x,
                              id.gm.gmptGlyphOrigin.y - static_cast<LONG>(h));
                    EXPECT_EQ(quarter.gm.gmptGlyphOrigin.y, -id.gm.gmptGlyphOrigin.x);
                }
            }
            // GetCharABCWidthsA takes code-page codes, so a UTF-16 code has no place in the check
            // below.
            if (c.wide) continue;
            // A + B + C is the cell increment and B the black-box width.
            const Bitmap id = Fetch(font.dc(), c.code, GGO_GRAY8_BITMAP, kIdentity);
            ABC abc{};
            ASSERT_TRUE(GetCharABCWidthsA(font.dc(), c.code, c.code, &abc)) << c.label;
            // abcB is unsigned while abcA and abcC may be negative; the cast keeps the sum signed.
            // The space passes as well, with its 1-pixel box as B.
            EXPECT_EQ(abc.abcA + static_cast<int>(abc.abcB) + abc.abcC, id.gm.gmCellIncX)
                << c.label;
            EXPECT_EQ(abc.abcB, id.gm.gmBlackBoxX) << c.label;
            EXPECT_EQ(abc.abcA, id.gm.gmptGlyphOrigin.x) << c.label;
        }
    }
}

TEST(Glyphs, CellIncrementsAndBoxesMatchTheTextMetrics) {
    FontDc font(24, kGothicFace);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(font.dc(), &tm));
    // A full-width kanji advances one em, a single-byte letter half of it; both lie in the cell.
    const Bitmap kanji = Fetch(font.dc(), 0x8ABF, GGO_GRAY8_BITMAP, kIdentity);
    const Bitmap letter = Fetch(font.dc(), 'g', GGO_GRAY8_BITMAP, kIdentity);
    // Cell height less internal leading is the em in pixels.
    EXPECT_EQ(kanji.gm.gmCellIncX, tm.tmHeight - tm.tmInternalLeading);
    // The letter is doubled rather than the kanji halved, because integer division would hide an
    // odd em: 21 / 2 gives 10, but no letter width doubles to 21.
    EXPECT_EQ(letter.gm.gmCellIncX * 2, kanji.gm.gmCellIncX);
    for (const Bitmap* b : {&kanji, &letter}) {
        EXPECT_LE(b->gm.gmptGlyphOrigin.y, tm.tmAscent);
        // The origin's y is the top of the box above the baseline, so y minus the box height is
        // its bottom: 10 - 14 = -4 is four pixels below. tmDescent is a positive distance, hence
        // the minus sign. The cast keeps the unsigned height from making the result wrap.
        EXPECT_GE(b->gm.gmptGlyphOrigin.y - static_cast<LONG>(b->gm.gmBlackBoxY), -tm.tmDescent);
    }
    // The descender goes below the baseline.
    EXPECT_LT(letter.gm.gmptGlyphOrigin.y - static_cast<LONG>(letter.gm.gmBlackBoxY), 0);
    // ABC widths of a range, double-byte codes too.
    ABC range[3]{};
    // Both ends of the range are included, so these codes fill exactly three entries.
    ASSERT_TRUE(GetCharABCWidthsA(font.dc(), 0x82A0, 0x82A2, range));
    for (const ABC& abc : range)
        EXPECT_EQ(abc.abcA + static_cast<int>(abc.abcB) + abc.abcC, kanji.gm.gmCellIncX);
}

TEST(Glyphs, SyntheticBoldIsOnePixelWider) {
    FontDc regular(24, kGothicFace), bold(24, kGothicFace, FW_BOLD);
    for (UINT code : {UINT{'l'}, UINT{0x8ABF}}) {
        const Bitmap r = Fetch(regular.dc(), code, GGO_GRAY8_BITMAP, kIdentity);
        const Bitmap b = Fetch(bold.dc(), code, GGO_GRAY8_BITMAP, kIdentity);
        // The advance must grow by exactly one pixel, but the box may grow by 0 to 2, since the
        // thicker edge can fall within a pixel already touched. The height stays the same because
        // the thickening is horizontal only.
        EXPECT_EQ(b.gm.gmCellIncX, r.gm.gmCellIncX + 1);
        EXPECT_NEAR(static_cast<int>(b.gm.gmBlackBoxX), static_cast<int>(r.gm.gmBlackBoxX) + 1, 1);
        EXPECT_EQ(b.gm.gmBlackBoxY, r.gm.gmBlackBoxY);
        // The sum of the levels stands for the amount of ink. It shows that the strokes themselves
        // got heavier, which a wider box alone would not prove.
        int inkR = 0, inkB = 0;
        for (BYTE v : r.bits) inkR += v;
        for (BYTE v : b.bits) inkB += v;
        EXPECT_GT(inkB, inkR);
    }
}

TEST(Glyphs, CharactersTheFaceLacksComeFromAnotherFace) {
    FontDc font(24, kGothicFace);
    // U+2764 is in no IPA face; the W form finds it elsewhere at the same size.
    const Bitmap heart = Fetch(font.dc(), 0x2764, GGO_GRAY8_BITMAP, kIdentity, true);
    ASSERT_NE(heart.result, GDI_ERROR);
    // These bounds are loose because the shape depends on which other face supplies the character;
    // they only rule out a tiny or oversized glyph.
    EXPECT_GT(heart.gm.gmBlackBoxX, 8u);
    EXPECT_LT(heart.gm.gmBlackBoxX, 30u);
    EXPECT_GT(heart.gm.gmBlackBoxY, 8u);
    EXPECT_LT(heart.gm.gmBlackBoxY, 30u);
    // It takes the selected face's full-width cell (a kanji's), not the other face's advance, and
    // its ink lies inside that cell.
    const Bitmap kanji = Fetch(font.dc(), 0x8ABF, GGO_GRAY8_BITMAP, kIdentity);
    ASSERT_NE(kanji.result, GDI_ERROR);
    EXPECT_EQ(heart.gm.gmCellIncX, kanji.gm.gmCellIncX);
    EXPECT_GE(heart.gm.gmptGlyphOrigin.x, 1);
    EXPECT_LE(heart.gm.gmptGlyphOrigin.x + static_cast<LONG>(heart.gm.gmBlackBoxX),
              kanji.gm.gmCellIncX);
    // It is not the face's missing-glyph shape (what a code that does not decode draws).
    const Bitmap missing = Fetch(font.dc(), 0x80, GGO_GRAY8_BITMAP, kIdentity);
    ASSERT_NE(missing.result, GDI_ERROR);
    EXPECT_NE(heart.bits, missing.bits);
}

TEST(Glyphs, RefusedCalls) {
    FontDc font(16, kGothicFace);
    GLYPHMETRICS gm{};
    // These are size queries with no buffer, so the refusal must come from the one bad argument in
    // each call and not from a buffer that is too small.
    EXPECT_EQ(GetGlyphOutlineA(font.dc(), 'A', 3, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(font.dc(), 'A', 7, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(font.dc(), 'A', GGO_GRAY8_BITMAP, &gm, 0, nullptr, nullptr),
              GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(font.dc(), 'A', GGO_GRAY8_BITMAP, nullptr, 0, nullptr, &kIdentity),
              GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(reinterpret_cast<HDC>(0x7777), 'A', GGO_GRAY8_BITMAP, &gm, 0,
                               nullptr, &kIdentity),
              GDI_ERROR);
    ABC abc{};
    EXPECT_FALSE(GetCharABCWidthsA(reinterpret_cast<HDC>(0x7777), 'A', 'A', &abc));
    // A buffer one byte short is refused and left alone.
    const DWORD size =
        GetGlyphOutlineA(font.dc(), 'A', GGO_GRAY8_BITMAP, &gm, 0, nullptr, &kIdentity);
    // The size must be above 1 so that size - 1 below is not 0, which would turn the short-buffer
    // call into a plain size query.
    ASSERT_GT(size, 1u);
    std::vector<BYTE> buffer(size, 0xCD);
    EXPECT_EQ(GetGlyphOutlineA(font.dc(), 'A', GGO_GRAY8_BITMAP, &gm, size - 1, buffer.data(),
                               &kIdentity),
              GDI_ERROR);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xCD), static_cast<long>(size));
}

TEST(Glyphs, VerticalFacesTurnFullWidthCharactersOnly) {
    FontDc horizontal(24, kGothicFace), vertical(24, kVerticalGothicFace);
    char name[40] = {};
    ASSERT_GT(GetTextFaceA(vertical.dc(), sizeof name, name), 0);
    EXPECT_EQ(name[0], '@');
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(vertical.dc(), &tm));
    // Single-byte characters stay upright, the same bitmap as in the plain face.
    for (UINT code : {UINT{'A'}, UINT{'g'}, UINT{0xB1}}) {
        // Both metrics and bits are compared, so a shifted origin would fail even if the picture
        // were the same.
        const Bitmap a = Fetch(horizontal.dc(), code, GGO_GRAY8_BITMAP, kIdentity);
        const Bitmap b = Fetch(vertical.dc(), code, GGO_GRAY8_BITMAP, kIdentity);
        EXPECT_EQ(std::memcmp(&a.gm, &b.gm, sizeof a.gm), 0) << code;
        EXPECT_EQ(a.bits, b.bits) << code;
    }
    // A kanji comes turned counter-clockwise and advances by the cell height; the text code's own
    // clockwise turn stands it upright again.
    for (UINT code : {UINT{0x8ABF}, UINT{0x82A0}}) {
        const Bitmap plain = Fetch(horizontal.dc(), code, GGO_GRAY8_BITMAP, kIdentity);
        const Bitmap turned = Fetch(vertical.dc(), code, GGO_GRAY8_BITMAP, kIdentity);
        const Bitmap upright = Fetch(vertical.dc(), code, GGO_GRAY8_BITMAP, kQuarter);
        // The advance is the full cell height, internal leading included, unlike the em-wide
        // advance of the plain face.
        EXPECT_EQ(turned.gm.gmCellIncX, tm.tmHeight);
        EXPECT_EQ(turned.gm.gmBlackBoxX, plain.gm.gmBlackBoxY);
        EXPECT_EQ(turned.gm.gmBlackBoxY, plain.gm.gmBlackBoxX);
        // The box sizes are an ASSERT here because the loop below reads the upright bitmap with
        // the plain one's width and height.
        ASSERT_EQ(upright.gm.gmBlackBoxX, plain.gm.gmBlackBoxX);
        ASSERT_EQ(upright.gm.gmBlackBoxY, plain.gm.gmBlackBoxY);
        const UINT w = plain.gm.gmBlackBoxX, h = plain.gm.gmBlackBoxY;
        // Each bitmap is compared with the plain one through its own mapping: with w = 20, pixel
        // (0, 0) is looked up at (0, 19) in the turned bitmap and at (0, 0) in the upright one.
        int offTurned = 0, offUpright = 0;
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x) {
                // Counter-clockwise: (x, y) lands at (y, w - 1 - x).
                if (std::abs(plain.at(x, y) - turned.at(y, w - 1 - x)) > 1) ++offTurned;
                if (std::abs(plain.at(x, y) - upright.at(x, y)) > 1) ++offUpright;
            }
        EXPECT_EQ(offTurned, 0) << code;
        EXPECT_EQ(offUpright, 0) << code;
        // Turned, the glyph lies across the line: within the cell from its start.
        EXPECT_GE(turned.gm.gmptGlyphOrigin.x, 0);
        EXPECT_LE(turned.gm.gmptGlyphOrigin.x + static_cast<LONG>(w), tm.tmHeight);
    }
}

// Glyphs as grey pictures: each glyph in a 64 x 64 cell with its origin at (20, 40).
TEST(Glyphs, ReferencePictures) {
    // A shot's place in this list is its cell in the picture, so adding or reordering entries
    // changes the image that the reference must match.
    struct Shot {
        const char* face;
        UINT code;
        const MAT2* m;
        UINT format;
    } shots[] = {
        {kGothicFace, 0x8ABF, &kIdentity, GGO_GRAY8_BITMAP},
        {kGothicFace, 0x82A0, &kIdentity, GGO_GRAY4_BITMAP},
        {kGothicFace, 'g', &kIdentity, GGO_GRAY2_BITMAP},
        {kGothicFace, 0x8ABF, &kIdentity, GGO_BITMAP},
        {kGothicFace, 0x8ABF, &kQuarter, GGO_GRAY8_BITMAP},
        {kVerticalGothicFace, 0x8ABF, &kIdentity, GGO_GRAY8_BITMAP},
        {kVerticalGothicFace, 0x8ABF, &kQuarter, GGO_GRAY8_BITMAP},
        {kVerticalGothicFace, 'A', &kIdentity, GGO_GRAY8_BITMAP},
    };
    const UINT cell = 64;
    kqtest::Image img;
    // One row of cells: eight shots give a picture of 512 x 64.
    img.width = cell * static_cast<UINT>(std::size(shots));
    img.height = cell;
    // Opaque black, with alpha in the top byte; glyph pixels replace it with grey.
    img.pixels.assign(static_cast<size_t>(img.width) * img.height, 0xFF000000u);
    for (size_t i = 0; i < std::size(shots); ++i) {
        FontDc font(24, shots[i].face);
        const Bitmap b = Fetch(font.dc(), shots[i].code, shots[i].format, *shots[i].m);
        ASSERT_NE(b.result, GDI_ERROR);
        const int top = TopLevel(shots[i].format);
        for (UINT y = 0; y < b.gm.gmBlackBoxY; ++y)
            for (UINT x = 0; x < b.gm.gmBlackBoxX; ++x) {
                // Cell left edge, plus the origin column 20, plus the glyph's own offset: shot 2
                // with origin x = 1 and x = 3 lands at 128 + 20 + 1 + 3 = 152.
                const int px =
                    static_cast<int>(i * cell) + 20 + b.gm.gmptGlyphOrigin.x + static_cast<int>(x);
                // GDI's origin is positive upward while picture rows run downward, so it is
                // subtracted: an origin y of 18 puts the first row at 40 - 18 = 22.
                const int py = 40 - b.gm.gmptGlyphOrigin.y + static_cast<int>(y);
                // Pixels outside the shot's own cell are dropped, so a glyph can't spill into its
                // neighbour or index outside the image.
                if (px < static_cast<int>(i * cell) || px >= static_cast<int>((i + 1) * cell) ||
                    py < 0 || py >= static_cast<int>(cell))
                    continue;
                // Brings the formats' different ranges to 0..255: level 2 of 4 gives 127 and the
                // top level 255. Multiplying first matters, since b.at(x, y) / top would be 0 for
                // each level below the top.
                const std::uint32_t v = static_cast<std::uint32_t>(b.at(x, y) * 255 / top);
                img.pixels[static_cast<size_t>(py) * img.width + static_cast<size_t>(px)] =
                    0xFF000000u | v << 16 | v << 8 | v;
            }
    }
    EXPECT_EQ(kqtest::CompareWithReferencePng("platform_gdi", "glyphs", img, {0}), "");
}

}  // namespace
