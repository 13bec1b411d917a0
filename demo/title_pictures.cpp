/*
 * Draws the demo's logo and title graphics into RGBA buffers in memory, encodes them as PNG and
 * writes logo.png and Title.4ag. Boxes and glyphs alike reach a picture through one per-pixel
 * blend, which clips at the edges and keeps straight alpha, so later shapes lie over earlier ones
 * and drawing order matters. Text is CP932, rasterised glyph by glyph with GDI; centring measures
 * the line first with the same font settings and then draws it. The functions in namespace demo
 * expose these drawing helpers to other picture code.
 */
#include "title_pictures.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "image/gaf4_format.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/cp932_literal.h"

namespace fs = std::filesystem;
using kqtools::RgbaImage;

namespace {

RgbaImage TitleBlank(UINT width, UINT height) {
    // Zero bytes make every pixel transparent black, so whatever is not drawn on stays
    // see-through.
    return RgbaImage{width, height, std::vector<BYTE>(static_cast<size_t>(width) * height * 4, 0)};
}

// Blends rgb over the pixel with coverage a.
void TitleBlend(RgbaImage* img, int x, int y, DWORD rgb, BYTE a) {
    // Clipping here lets boxes and glyphs run past the picture's edges without checks in their
    // callers.
    if (x < 0 || y < 0 || x >= static_cast<int>(img->width) || y >= static_cast<int>(img->height) ||
        a == 0)
        return;
    BYTE* p = &img->rgba[(static_cast<size_t>(y) * img->width + x) * 4];
    const BYTE src[3] = {static_cast<BYTE>(rgb >> 16), static_cast<BYTE>(rgb >> 8),
                         static_cast<BYTE>(rgb)};
    // Source-over with straight alpha. Coverage 120 over a pixel of alpha 150 gives 120 + 150 *
    // 135 / 255 = 199; a red of 240 over 16 then becomes (28800 + 1270) / 199 = 151.
    const int outA = a + p[3] * (255 - a) / 255;
    for (int c = 0; c < 3; ++c) {
        const int mixed = outA == 0 ? 0 : (src[c] * a + p[c] * p[3] * (255 - a) / 255) / outA;
        p[c] = static_cast<BYTE>(mixed);
    }
    // Alpha is stored last because the colour loop still needs the old value.
    p[3] = static_cast<BYTE>(outA);
}

// x1 and y1 are exclusive, so a box from y to y + 1 paints a single row.
void TitleBox(RgbaImage* img, int x0, int y0, int x1, int y1, DWORD rgb, BYTE a = 255) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) TitleBlend(img, x, y, rgb, a);
}

// A CP932 line drawn with the GDI's glyphs; (x, y) is the top-left corner of the line's cell.
// Returns false when the face gives no glyphs.
bool TitleLabel(RgbaImage* img, int x, int y, int height, int weight, const char* text, DWORD rgb) {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, 0, 0,
                             0, 0, KQ_CP932("ＭＳ Ｐゴシック"));
    // The previous font is kept so that it can be selected back before the new one is deleted; GDI
    // objects must not be deleted while selected into a DC.
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    // Each FIXED is {fraction, integer}, so {0, 1} is 1.0 and glyphs come out unscaled and
    // unrotated.
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    bool ok = true;
    int penX = x;
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(text); *s != 0;) {
        UINT code = *s++;
        // A CP932 lead byte joins the byte after it: 0x83 0x66 becomes 0x8366. A lead byte right
        // before the terminator stays single, so the scan cannot step over the end.
        if (((code >= 0x81 && code <= 0x9F) || (code >= 0xE0 && code <= 0xFC)) && *s != 0)
            code = code * 256 + *s++;
        GLYPHMETRICS gm{};
        // Without a buffer the call returns the bitmap's size and fills the metrics. A blank such
        // as a space has size 0 but still moves the pen. On an error the loop stops, and glyphs
        // already drawn remain in the picture.
        const DWORD size = GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity);
        if (size == GDI_ERROR) {
            ok = false;
            break;
        }
        if (size > 0) {
            std::vector<BYTE> bits(size);
            GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &gm, size, bits.data(), &identity);
            // Glyph rows are padded to four bytes: a box 13 pixels wide has a pitch of 16.
            const UINT pitch = (gm.gmBlackBoxX + 3) / 4 * 4;
            const int left = penX + gm.gmptGlyphOrigin.x;
            // The glyph's origin is measured upwards from the baseline, which lies tmAscent below
            // the top of the cell.
            const int top = y + tm.tmAscent - gm.gmptGlyphOrigin.y;
            for (UINT row = 0; row < gm.gmBlackBoxY; ++row)
                for (UINT col = 0; col < gm.gmBlackBoxX; ++col) {
                    // Levels are scaled by 4, so 63 gives 252; 64 would give 256 and wrap to 0 in
                    // a BYTE, hence the clamp to 255.
                    const int level = bits[row * pitch + col];  // 0..64
                    TitleBlend(img, left + static_cast<int>(col), top + static_cast<int>(row), rgb,
                               static_cast<BYTE>(level >= 64 ? 255 : level * 4));
                }
        }
        penX += gm.gmCellIncX;
    }
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return ok;
}

// The width of a line as TitleLabel lays it out.
int TitleLabelWidth(int height, int weight, const char* text) {
    HDC dc = CreateCompatibleDC(nullptr);
    // These font settings and the byte pairing below must match TitleLabel, or centred lines
    // shift.
    HFONT font = CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, 0, 0,
                             0, 0, KQ_CP932("ＭＳ Ｐゴシック"));
    HGDIOBJ old = SelectObject(dc, font);
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    int width = 0;
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(text); *s != 0;) {
        UINT code = *s++;
        if (((code >= 0x81 && code <= 0x9F) || (code >= 0xE0 && code <= 0xFC)) && *s != 0)
            code = code * 256 + *s++;
        GLYPHMETRICS gm{};
        // A character without a glyph adds no width and measuring goes on, whereas TitleLabel
        // stops there.
        if (GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity) != GDI_ERROR)
            width += gm.gmCellIncX;
    }
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return width;
}

bool TitleCentredLabel(RgbaImage* img, int cx, int y, int height, int weight, const char* text,
                       DWORD rgb) {
    return TitleLabel(img, cx - TitleLabelWidth(height, weight, text) / 2, y, height, weight, text,
                      rgb);
}

// The pop-up menu's labels by item id; the menu draws its check box at the left of each row.
const char* TitlePopupLabel(int id) {
    switch (id) {
        case 1:
            return KQ_CP932("BGM");
        case 2:
            return KQ_CP932("効果音");
        case 3:
            return KQ_CP932("ボイス");
        case 4:
            return KQ_CP932("システム音");
        case 5:
            return KQ_CP932("環境設定");
        default:
            return KQ_CP932("画面モード切替");
    }
}

// The menu items by sheet row.
struct TitleSheetRow {
    int y;
    const char* text;
};

}  // namespace

namespace demo {

bool DrawLabel(RgbaImage* img, int x, int y, int height, int weight, const char* text, DWORD rgb) {
    return TitleLabel(img, x, y, height, weight, text, rgb);
}

bool DrawCentredLabel(RgbaImage* img, int cx, int y, int height, int weight, const char* text,
                      DWORD rgb) {
    return TitleCentredLabel(img, cx, y, height, weight, text, rgb);
}

int LabelWidth(int height, int weight, const char* text) {
    return TitleLabelWidth(height, weight, text);
}

RgbaImage LogoPicture() {
    RgbaImage img = TitleBlank(1024, 576);
    TitleBox(&img, 0, 0, 1024, 576, kLogoField);
    // The scanned square reaches 161 pixels from the centre, just enough to hold the ring's outer
    // radius of 160.
    for (int y = 288 - 161; y <= 288 + 161; ++y)
        for (int x = 512 - 161; x <= 512 + 161; ++x) {
            // Distance is taken from the pixel's centre. On row 288, x 631 is 119.5 away and
            // belongs to the disc, while x 632 at 120.5 keeps the field colour.
            const double d = std::hypot(x + 0.5 - 512, y + 0.5 - 288);
            if (d <= 120)
                TitleBlend(&img, x, y, kLogoDisc, 255);
            else if (d >= 150 && d <= 160)
                TitleBlend(&img, x, y, 0xFFFFFF, 255);
        }
    TitleCentredLabel(&img, 512, 470, 36, 700, KQ_CP932("デモ・スタジオ"), 0xFFFFFF);
    return img;
}

kqtools::Gaf4File TitleImages() {
    kqtools::Gaf4File set;
    set.images.resize(3);

    // Pop-up cells: normal, highlighted, pressed, grayed.
    RgbaImage popup = TitleBlank(640, 144);
    const DWORD popupInk[4] = {0xE8E8E8, 0xFFF080, 0xFFFFFF, 0x909090};
    // The text starts 22 pixels into its cell, leaving room for the check box. Item 3 in look 2 is
    // drawn at x 342, y 51.
    for (int id = 1; id <= 6; ++id)
        for (int look = 0; look < 4; ++look)
            TitleLabel(&popup, look * 160 + 22, (id - 1) * 24 + 3, 18, 400, TitlePopupLabel(id),
                       popupInk[look]);
    // The encoder gets 6 for the two pictures with transparent parts and 2 for the fully opaque
    // ones.
    set.images[0].chunks = {kqtools::PictChunk(kqtools::EncodePng(popup, 6), kGaf4CodecPng)};

    // The background: a dusk gradient with the title.
    RgbaImage bg = TitleBlank(1024, 576);
    for (int y = 0; y < 576; ++y) {
        // Integer steps run from (24, 32, 80) in the top row to (103, 71, 49) in row 575. Each row
        // is painted opaque, so no transparency is left in the background.
        const int r = 0x18 + y * 0x50 / 576, g = 0x20 + y * 0x28 / 576, b = 0x50 - y * 0x20 / 576;
        TitleBox(&bg, 0, y, 1024, y + 1, static_cast<DWORD>((r << 16) | (g << 8) | b));
    }
    TitleBox(&bg, 0, 120, 1024, 124, 0xF0C040);
    TitleCentredLabel(&bg, 512, 150, 64, 700, KQ_CP932("灯のゆくえ"), 0xFFFFFF);
    TitleCentredLabel(&bg, 512, 232, 22, 400, KQ_CP932("デモ版"), 0xF0C040);
    set.images[1].chunks = {kqtools::PictChunk(kqtools::EncodePng(bg, 2), kGaf4CodecPng)};

    // The menu's item sheet.
    RgbaImage sheet = TitleBlank(956, 512);
    // Rows are 57 apart, a 55-pixel cell and a 2-pixel gap; the last ends at 457 + 55 = 512, the
    // sheet's height.
    const TitleSheetRow rows[] = {
        {1, KQ_CP932("はじめから")}, {58, KQ_CP932("つづきから")}, {115, KQ_CP932("おまけ")},
        {172, KQ_CP932("おわる")},   {229, KQ_CP932("CG")},        {286, KQ_CP932("ムービー")},
        {343, KQ_CP932("回想")},     {400, KQ_CP932("音楽")},      {457, KQ_CP932("もどる")}};
    // Columns are 319 apart for cells 317 wide; the last ends at 639 + 317 = 956, the sheet's
    // width.
    const int lookX[3] = {1, 320, 639};
    const DWORD panel[3] = {0x101830, 0x304070, 0x704010};
    const BYTE panelAlpha[3] = {150, 210, 230};
    const DWORD ink[3] = {0xE0E0E0, 0xFFF080, 0xFFFFFF};
    for (const TitleSheetRow& row : rows)
        for (int look = 0; look < 3; ++look) {
            // Panel, underline and label are blended in this order, so the text ends up on top.
            // The underline covers the panel's last two rows.
            TitleBox(&sheet, lookX[look], row.y, lookX[look] + 317, row.y + 55, panel[look],
                     panelAlpha[look]);
            TitleBox(&sheet, lookX[look], row.y + 53, lookX[look] + 317, row.y + 55, 0xF0C040,
                     look == 0 ? 120 : 255);
            TitleCentredLabel(&sheet, lookX[look] + 158, row.y + 12, 30, 700, row.text, ink[look]);
        }
    set.images[2].chunks = {kqtools::PictChunk(kqtools::EncodePng(sheet, 6), kGaf4CodecPng)};
    return set;
}

bool WriteTitlePictures(const fs::path& gd) {
    const std::vector<BYTE> logo = kqtools::EncodePng(LogoPicture(), 2);
    std::ofstream out(gd / "logo.png", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(logo.data()),
              static_cast<std::streamsize>(logo.size()));
    // An empty encoding counts as a failure too. Title.4ag is attempted only after the logo
    // succeeded, and a later failure leaves logo.png in place.
    if (logo.empty() || !out) {
        std::fprintf(stderr, "make_demo: logo.png: cannot be written\n");
        return false;
    }
    std::string error;
    if (!kqtools::WriteGaf4((gd / "Title.4ag").string(), TitleImages(), &error)) {
        std::fprintf(stderr, "make_demo: Title.4ag: %s\n", error.c_str());
        return false;
    }
    return true;
}

void DrawBox(RgbaImage* img, int x0, int y0, int x1, int y1, DWORD rgb, BYTE a) {
    TitleBox(img, x0, y0, x1, y1, rgb, a);
}

}  // namespace demo
