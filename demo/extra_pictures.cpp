/*
 * Paints the pages as RGBA pictures in memory and saves them as PNG images in GAF4 sets. A builder
 * starts from a clear page, lays down boxes, frames and pasted thumbnails, then puts labels on
 * top. WriteExtraPictures hands the finished pages to WriteSet, where a page's place in the list
 * becomes its place in the set. Boxes and pastes replace pixels, alpha included, instead of
 * blending, so the later call wins and the order of drawing matters. Where a page has a screen
 * background it fills the top 576 rows, and the loose parts lie below it.
 */
#include "extra_pictures.h"

#include <cstdio>
#include <string>

#include "platform/kernel/cp932_literal.h"
#include "title_pictures.h"

using kqtools::RgbaImage;

namespace {

// All bytes zero means transparent black, so whatever a builder leaves unpainted stays clear. The
// cast comes first so that the product is computed in size_t.
RgbaImage ExtraBlank(UINT width, UINT height) {
    return RgbaImage{width, height, std::vector<BYTE>(static_cast<size_t>(width) * height * 4, 0)};
}

// Fills columns x0 to x1 - 1 and rows y0 to y1 - 1 with a 0xRRGGBB colour; an empty or reversed
// range draws nothing. The alpha is stored as given, so a panel with a = 230 stays translucent in
// the saved picture.
void ExtraBox(RgbaImage* img, int x0, int y0, int x1, int y1, DWORD rgb, BYTE a = 255) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            // Clips pixel by pixel before the address is formed. The size is cast to int because a
            // negative coordinate compared with an unsigned width would turn into a huge number.
            if (x < 0 || y < 0 || x >= static_cast<int>(img->width) ||
                y >= static_cast<int>(img->height))
                continue;
            BYTE* p = &img->rgba[(static_cast<size_t>(y) * img->width + x) * 4];
            p[0] = static_cast<BYTE>(rgb >> 16);
            p[1] = static_cast<BYTE>(rgb >> 8);
            p[2] = static_cast<BYTE>(rgb);
            p[3] = a;
        }
}

// A frame of width t: the border only, clear inside.
void ExtraFrame(RgbaImage* img, int x, int y, int w, int h, int t, DWORD rgb) {
    ExtraBox(img, x, y, x + w, y + t, rgb);
    ExtraBox(img, x, y + h - t, x + w, y + h, rgb);
    ExtraBox(img, x, y, x + t, y + h, rgb);
    ExtraBox(img, x + w - t, y, x + w, y + h, rgb);
}

// Copies colour only: the source's alpha is ignored and the result is opaque. Pixels that fall
// outside the target are dropped.
void ExtraPaste(RgbaImage* img, const RgbaImage& from, int x, int y) {
    for (UINT row = 0; row < from.height; ++row)
        for (UINT col = 0; col < from.width; ++col) {
            const int tx = x + static_cast<int>(col), ty = y + static_cast<int>(row);
            if (tx < 0 || ty < 0 || tx >= static_cast<int>(img->width) ||
                ty >= static_cast<int>(img->height))
                continue;
            const BYTE* s = &from.rgba[(static_cast<size_t>(row) * from.width + col) * 4];
            BYTE* d = &img->rgba[(static_cast<size_t>(ty) * img->width + tx) * 4];
            d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
        }
}

// A screen background: a vertical gradient with a title at the top left.
void ExtraBackground(RgbaImage* img, DWORD top, DWORD bottom, const char* title) {
    for (int y = 0; y < 576; ++y) {
        auto mix = [y](DWORD a, DWORD b, int shift) {
            // Signed, because a channel may fall from top to bottom: the gallery's blue goes from
            // 0x40 to 0x30, a difference of -16 that would wrap in a DWORD.
            const int ca = static_cast<int>((a >> shift) & 0xFF),
                      cb = static_cast<int>((b >> shift) & 0xFF);
            // Dividing by 575, the last row, makes row 0 exactly the top colour and row 575
            // exactly the bottom one. The shift puts the channel back in its place, so the three
            // results can be joined with OR.
            return static_cast<DWORD>(ca + (cb - ca) * y / 575) << shift;
        };
        ExtraBox(img, 0, y, 1024, y + 1,
                 mix(top, bottom, 16) | mix(top, bottom, 8) | mix(top, bottom, 0));
    }
    ExtraBox(img, 0, 40, 1024, 42, 0xF0C040);
    demo::DrawLabel(img, 40, 4, 30, 700, title, 0xFFFFFF);
}

const char* TabLabel(int tab) {
    switch (tab) {
        case 1:
            return KQ_CP932("CG");
        case 2:
            return KQ_CP932("回想");
        case 3:
            return KQ_CP932("音楽");
        case 4:
            return KQ_CP932("ムービー");
        // CommonImage counts tabs up to 5, so the fifth tab gets its label here.
        default:
            return KQ_CP932("もどる");
    }
}

RgbaImage CommonImage() {
    RgbaImage img = ExtraBlank(512, 256);
    // One column per look. Tabs are 140 wide, so the first ends at 141 and the next starts at 143,
    // leaving two clear columns between them.
    const int lookX[3] = {1, 143, 285};
    const DWORD panel[3] = {0x203060, 0x4060B0, 0xB08020};
    const DWORD ink[3] = {0xD0D0D0, 0xFFFFFF, 0xFFFFFF};
    for (int tab = 1; tab <= 5; ++tab)
        for (int look = 0; look < 3; ++look) {
            const int y = 1 + 49 * (tab - 1);
            ExtraBox(&img, lookX[look], y, lookX[look] + 140, y + 47, panel[look], 230);
            // Drawn after the panel, this replaces its bottom three rows and makes them opaque.
            ExtraBox(&img, lookX[look], y + 44, lookX[look] + 140, y + 47, 0xF0C040);
            demo::DrawCentredLabel(&img, lookX[look] + 70, y + 10, 24, 700, TabLabel(tab),
                                   ink[look]);
        }
    return img;
}

// The gallery's image 0: background, locked cell, focus frame, page numbers, control bar.
RgbaImage GalleryImage() {
    RgbaImage img = ExtraBlank(1024, 1024);
    ExtraBackground(&img, 0x102040, 0x301830, KQ_CP932("CG ギャラリー"));
    // Locked thumbnail and focus frame (132 x 76).
    ExtraBox(&img, 127, 867, 259, 943, 0x303038);
    // At 132 x 76 the frame is two pixels larger on each side than a 128 x 72 thumbnail.
    ExtraFrame(&img, 127, 867, 132, 76, 2, 0x606070);
    demo::DrawCentredLabel(&img, 193, 893, 20, 700, KQ_CP932("？"), 0x8080A0);
    ExtraFrame(&img, 261, 867, 132, 76, 3, 0xFFE060);
    // Page numbers 1-9: normal, focused, current rows.
    const DWORD pagePanel[3] = {0x304060, 0x5070C0, 0xC09020};
    const int pageY[3] = {867, 899, 931};
    for (int p = 1; p <= 9; ++p)
        for (int look = 0; look < 3; ++look) {
            const int x = 550 + 24 * (p - 1);
            ExtraBox(&img, x, pageY[look], x + 22, pageY[look] + 30, pagePanel[look]);
            demo::DrawCentredLabel(&img, x + 11, pageY[look] + 4, 20, 700,
                                   std::to_string(p).c_str(), 0xFFFFFF);
        }
    // The control bar: two ends, the stretch between them.
    ExtraBox(&img, 676, 816, 730, 854, 0x101010, 200);
    // The gold ends overwrite the translucent bar, so they must follow it.
    ExtraBox(&img, 676, 816, 678, 854, 0xF0C040);
    ExtraBox(&img, 728, 816, 730, 854, 0xF0C040);
    // Markers: locked, unlocked, focused, current.
    const DWORD marker[4] = {0x404040, 0x8090A0, 0xE0E0FF, 0xF0C040};
    for (int m = 0; m < 4; ++m)
        ExtraBox(&img, 676 + 22 * m + 4, 799, 676 + 22 * m + 16, 811, marker[m]);
    // Buttons by state (normal, focused, pressed): previous, next, close, hide.
    struct Button {
        int x, w;
        const char* label;
    };
    // Each x is the previous button's x + w + 2: 703 + 20 + 2 = 725, 725 + 20 + 2 = 747, 747 + 33
    // + 2 = 782. A changed width moves the buttons after it.
    const Button buttons[4] = {{703, 20, "<"}, {725, 20, ">"}, {747, 33, "x"}, {782, 18, "-"}};
    const DWORD buttonPanel[3] = {0x404860, 0x7080D0, 0xD0A030};
    for (const Button& b : buttons)
        for (int s = 0; s < 3; ++s) {
            const int y = 699 + 24 * s;
            ExtraBox(&img, b.x, y, b.x + b.w, y + 22, buttonPanel[s]);
            demo::DrawCentredLabel(&img, b.x + b.w / 2, y + 2, 16, 700, b.label, 0xFFFFFF);
        }
    return img;
}

// Thumbnail s goes to column s % 4 and row s / 4, in steps of 130 x 74; number 5, for example,
// lands at (131, 75). The pictures are pasted unscaled, so they must already be 128 x 72 to keep
// the gaps.
RgbaImage SheetImage(const std::vector<RgbaImage>& thumbs, bool withCategories) {
    RgbaImage img = ExtraBlank(1024, 1024);
    for (size_t s = 0; s < thumbs.size(); ++s)
        ExtraPaste(&img, thumbs[s], 1 + 130 * static_cast<int>(s % 4),
                   1 + 74 * static_cast<int>(s / 4));
    if (withCategories) {
        const DWORD panel[3] = {0x203050, 0x4060A0, 0xA07020};
        const int lookX[3] = {1, 208, 415};
        for (int i = 1; i <= 5; ++i)
            for (int look = 0; look < 3; ++look) {
                // The buttons start at 371 = 1 + 74 * 5, right below five rows of thumbnails. With
                // categories a sheet therefore holds at most 20 thumbnails; a 21st would be
                // painted over.
                const int y = 371 + 93 * (i - 1);
                ExtraBox(&img, lookX[look], y, lookX[look] + 205, y + 91, panel[look], 220);
                const std::string label = std::string(KQ_CP932("カテゴリ ")) + std::to_string(i);
                demo::DrawCentredLabel(&img, lookX[look] + 102, y + 30, 26, 700, label.c_str(),
                                       0xFFFFFF);
            }
    }
    return img;
}

RgbaImage ReplayListImage(const char* title, const RgbaImage& first) {
    RgbaImage img = ExtraBlank(1024, 1024);
    ExtraBackground(&img, 0x182818, 0x102030, title);
    for (int k = 1; k <= 21; ++k) {
        // Seven cells to a row: k = 21 gives c = 6, r = 2 and the corner (781, 726), which ends at
        // row 798, above the parts at 800.
        const int c = (k - 1) % 7, r = (k - 1) / 7;
        const int x = 1 + 130 * c, y = 578 + 74 * r;
        if (k == 1) {
            ExtraPaste(&img, first, x, y);
        } else {
            // Green grows by 8 per cell and reaches 0x50 + 21 * 8 = 0xF8 at the last one. A 22nd
            // cell would carry into red.
            ExtraBox(&img, x, y, x + 128, y + 72, 0x405060 + 0x000800 * static_cast<DWORD>(k));
            demo::DrawCentredLabel(&img, x + 64, y + 22, 24, 700, std::to_string(k).c_str(),
                                   0xFFFFFF);
        }
    }
    ExtraBox(&img, 131, 800, 259, 872, 0x303038);
    demo::DrawCentredLabel(&img, 195, 820, 24, 700, KQ_CP932("？"), 0x8080A0);
    ExtraFrame(&img, 261, 800, 132, 76, 3, 0xFFE060);
    return img;
}

RgbaImage BgmImage() {
    RgbaImage img = ExtraBlank(1024, 1024);
    ExtraBackground(&img, 0x281818, 0x182030, KQ_CP932("音楽室"));
    const DWORD panel[3] = {0x283048, 0x4868B0, 0xC08828};
    for (int look = 0; look < 3; ++look) {
        const int x = 1 + 252 * look;
        ExtraBox(&img, x, 578, x + 250, 614, panel[look], 230);
        ExtraFrame(&img, x, 578, 250, 36, 1, 0xF0C040);
    }
    return img;
}

RgbaImage BgmTitles() {
    RgbaImage img = ExtraBlank(512, 512);
    for (int k = 1; k <= 20; ++k) {
        const int c = (k - 1) / 10, r = (k - 1) % 10;
        // Skips BGM 18-21, which the music room does not offer: title 17 is BGM 17, title 18 is
        // BGM 22 and title 20 is BGM 24.
        const int bgm = k <= 17 ? k : k + 4;
        const std::string label =
            std::string(KQ_CP932("BGM ")) + (bgm < 10 ? "0" : "") + std::to_string(bgm);
        demo::DrawLabel(&img, 1 + 250 * c + 12, 1 + 36 * r + 6, 22, 700, label.c_str(), 0xFFFFFF);
    }
    return img;
}

// A failure is reported on stderr with the path and answered with false; the caller decides
// whether to go on.
bool WriteSet(const std::filesystem::path& path, const std::vector<RgbaImage>& images) {
    kqtools::Gaf4File set;
    for (const RgbaImage& img : images)
        set.images.emplace_back().chunks = {
            kqtools::PictChunk(kqtools::EncodePng(img, 6), kGaf4CodecPng)};
    std::string error;
    if (kqtools::WriteGaf4(path.string(), set, &error)) return true;
    std::fprintf(stderr, "make_demo: %s: %s\n", path.string().c_str(), error.c_str());
    return false;
}

}  // namespace

namespace demo {

RgbaImage ScalePicture(const RgbaImage& from, UINT w0, UINT h0, UINT w, UINT h) {
    RgbaImage out = ExtraBlank(w, h);
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) {
            // Multiplies before dividing to keep the fraction: from 800 to 128 columns, x = 3
            // reads column 18, not 3 * 6 = 18.75 rounded up. Width and height scale separately, so
            // an 800 x 600 picture is squeezed into 128 x 72.
            const UINT sx = x * w0 / w, sy = y * h0 / h;
            // Where the requested part reaches beyond the source, the output stays transparent.
            if (sx >= from.width || sy >= from.height) continue;
            const BYTE* s = &from.rgba[(static_cast<size_t>(sy) * from.width + sx) * 4];
            BYTE* d = &out.rgba[(static_cast<size_t>(y) * w + x) * 4];
            d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
        }
    return out;
}

bool WriteExtraPictures(const std::filesystem::path& gd, const ExtraThumbnails& thumbs) {
    bool ok = WriteSet(gd / "ExtraCommon.4ag", {CommonImage()});
    // The &= does not short-circuit, so the remaining sets are still written after a failure, and
    // one failure is enough to return false.
    ok &= WriteSet(gd / "ExtraCG.4ag", {GalleryImage(), SheetImage(thumbs.sheet0, false),
                                        SheetImage(thumbs.sheet1, true)});
    ok &= WriteSet(gd / "ExtraMemory.4ag",
                   {ReplayListImage(KQ_CP932("回想"), thumbs.replay1), ExtraBlank(16, 16)});
    ok &= WriteSet(gd / "ExtraMovie.4ag",
                   {ReplayListImage(KQ_CP932("ムービー"), thumbs.replay1), ExtraBlank(16, 16)});
    ok &= WriteSet(gd / "ExtraBGM.4ag", {BgmImage(), BgmTitles()});
    return ok;
}

}  // namespace demo
