#include "place_pictures.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "formats/gaf4_writer.h"
#include "platform/kernel/cp932_literal.h"
#include "story_assets.h"
#include "title_pictures.h"

namespace fs = std::filesystem;
using kqtools::RgbaImage;

namespace {

RgbaImage PlaceBlank(UINT w, UINT h) {
    return RgbaImage{w, h, std::vector<BYTE>(static_cast<size_t>(w) * h * 4, 0)};
}

const char* const kPlaceNames[7] = {KQ_CP932("図書室"), KQ_CP932("坂の上"), KQ_CP932("駅前"),
                                    KQ_CP932("時計屋"), KQ_CP932("公園"),   KQ_CP932("商店街"),
                                    KQ_CP932("学校")};
// Label rows of the first sheet by place bit.
constexpr int kFirstLabelY[7] = {710, 756, 802, 848, 894, 940, 664};

// The stand-ups' width, the scale of the rows taken from them.
constexpr int kStandUpSource = demo::kStandUpWidth;
constexpr DWORD kCharaColour[2] = {0xE07050, 0x5070D0};  // 灯, 湊
const char* const kCharaNames[2] = {KQ_CP932("灯"), KQ_CP932("湊")};

// The evening street: a sky from violet to orange, a hill and rooftops.
void DrawTown(RgbaImage* img, int w, int h) {
    for (int y = 0; y < h; ++y) {
        const int t = y * 255 / h;
        const DWORD sky = static_cast<DWORD>(0x40 + t * 3 / 4) << 16 |
                          static_cast<DWORD>(0x30 + t / 3) << 8 | static_cast<DWORD>(0x80 - t / 3);
        demo::DrawBox(img, 0, y, w, y + 1, sky);
    }
    for (int x = 0; x < w; ++x) {
        const int hill = h * 3 / 5 + static_cast<int>(40 * std::sin(x / 160.0));
        demo::DrawBox(img, x, hill, x + 1, h, 0x30402A);
    }
    for (int i = 0; i < 9; ++i) {
        const int x = i * w / 9 + 10, top = h * 2 / 3 + (i % 3) * 18;
        demo::DrawBox(img, x, top, x + w / 12, h, 0x2A2430);
        demo::DrawBox(img, x + 12, top + 16, x + 26, top + 30, 0xF0D080);
    }
}

// The character as the story shows her or him: the rows [0, rows) of the first stand-up,
// scaled to w x h with its top-left at (x, y); its transparent pixels leave the sheet as it was.
void DrawStandUp(RgbaImage* img, int x, int y, int w, int h, int chara, int rows) {
    const RgbaImage from = demo::StoryStandUpPicture(chara == 0 ? "BU_AKARI_1" : "BU_MINATO_1");
    for (int dy = 0; dy < h; ++dy)
        for (int dx = 0; dx < w; ++dx) {
            const int sx = dx * static_cast<int>(from.width) / w, sy = dy * rows / h;
            const BYTE* p = &from.rgba[(static_cast<size_t>(sy) * from.width + sx) * 4];
            if (p[3] != 0)
                demo::DrawBox(img, x + dx, y + dy, x + dx + 1, y + dy + 1,
                              static_cast<DWORD>(p[0]) << 16 | p[1] << 8 | p[2], p[3]);
        }
}

void Label(RgbaImage* img, int x, int y, int w, int h, DWORD fill, DWORD text, const char* s,
           int size) {
    demo::DrawBox(img, x, y, x + w, y + h, fill);
    demo::DrawCentredLabel(img, x + w / 2, y + (h - size) / 2, size, 700, s, text);
}

RgbaImage FirstSheet() {
    RgbaImage img = PlaceBlank(1024, 1024);
    DrawTown(&img, 1024, 576);
    // Caption cells 0..18: "を選んでください。" (0..8), "行先" (9, 10), "いっしょに行く人"
    // (11..18).
    const char* const cells[19] = {KQ_CP932("を"), KQ_CP932("選"), KQ_CP932("ん"), KQ_CP932("で"),
                                   KQ_CP932("く"), KQ_CP932("だ"), KQ_CP932("さ"), KQ_CP932("い"),
                                   KQ_CP932("。"), KQ_CP932("行"), KQ_CP932("先"), KQ_CP932("い"),
                                   KQ_CP932("っ"), KQ_CP932("し"), KQ_CP932("ょ"), KQ_CP932("に"),
                                   KQ_CP932("行"), KQ_CP932("く"), KQ_CP932("人")};
    for (int c = 0; c < 19; ++c)
        demo::DrawCentredLabel(&img, 1 + 38 * c + 18, 579, 28, 700, cells[c], 0xFFFFFF);
    // The list plate, its glow and the cursor.
    demo::DrawBox(&img, 469, 710, 705, 771, 0x203050, 230);
    demo::DrawBox(&img, 471, 712, 703, 769, 0x304870, 230);
    demo::DrawBox(&img, 469, 647, 705, 708, 0xFFF0A0, 120);
    for (int y = 0; y < 37; ++y) {
        const int half = 18 - std::abs(y - 18);
        demo::DrawBox(&img, 707 + 10, 710 + y, 707 + 10 + half * 2, 710 + y + 1, 0xFFD040);
    }
    // The frame tiles: a gold border 8 pixels wide with a darker line inside it, clear within: the
    // corner and edge pieces cut from them are thin lines along the preview's edges, over the
    // preview (an edge stretched from 8 texels moves by half a texel of its stretch, so three of
    // them stop short of the next corner).
    for (const RECT& r : {RECT{469, 773, 565, 781}, RECT{469, 861, 565, 869},
                          RECT{469, 773, 477, 869}, RECT{557, 773, 565, 869}})
        demo::DrawBox(&img, r.left, r.top, r.right, r.bottom, 0xC8A040);
    for (const RECT& r : {RECT{477, 781, 557, 783}, RECT{477, 859, 557, 861},
                          RECT{477, 781, 479, 861}, RECT{555, 781, 557, 861}})
        demo::DrawBox(&img, r.left, r.top, r.right, r.bottom, 0x806020);
    // The place labels: normal, focused, chosen.
    for (int p = 0; p < 7; ++p) {
        const int y = kFirstLabelY[p];
        Label(&img, 1, y, 154, 44, 0x203048, 0xE0E0E0, kPlaceNames[p], 28);
        Label(&img, 157, y, 154, 44, 0x406090, 0xFFF080, kPlaceNames[p], 28);
        Label(&img, 313, y, 154, 44, 0x805020, 0xFFFFFF, kPlaceNames[p], 28);
    }
    return img;
}

RgbaImage CharaSheet() {
    RgbaImage img = PlaceBlank(1024, 1024);
    // The character pictures (389 x 510 from x 1 + 391c): the stand-up down to the knees, the
    // name on a plate in the character's colour right of the skirt or coat, clear of the switch
    // button that covers the picture's lower-left corner and of the caption beside it.
    for (int c = 0; c < 2; ++c) {
        const int x = 1 + 391 * c;
        DrawStandUp(&img, x + 60, 12, 270, 473, c, 473 * kStandUpSource / 270);
        Label(&img, x + 274, 380, 112, 60, kCharaColour[c], 0xFFFFFF, kCharaNames[c], 40);
        // The glow: a soft halo around the figure's place.
        for (int r = 0; r < 12; ++r)
            demo::DrawBox(&img, x + r * 4, 513 + r * 4, x + 389 - r * 4, 1023 - r * 4, 0xFFFFFF,
                          12);
    }
    // The switch button: a round plate, then its ring drawn over it (tinted when focused).
    demo::DrawBox(&img, 783, 1, 932, 170, 0x283858, 220);
    demo::DrawBox(&img, 783, 172, 932, 341, 0xFFFFFF, 0);
    for (int y = 0; y < 169; ++y)
        for (int x = 0; x < 149; ++x) {
            const int dx = x - 74, dy = y - 84;
            const int d = dx * dx + dy * dy;
            if (d >= 66 * 66 && d < 74 * 74)
                demo::DrawBox(&img, 783 + x, 172 + y, 784 + x, 173 + y, 0xFFFFFF);
        }
    demo::DrawCentredLabel(&img, 857, 300, 24, 700, KQ_CP932("交代"), 0xFFFFFF);
    // The small pictures (116 x 132 cells): 灯 at y 343, 湊 at y 477, her or his face and the
    // name; the cell's last rows stay clear, so that "交代" under it shows.
    for (int c = 0; c < 2; ++c) {
        const int y = 343 + 134 * c;
        DrawStandUp(&img, 783 + 4, y + 4, 100, 100, c, kStandUpSource);
        Label(&img, 783 + 82, y + 70, 32, 32, kCharaColour[c], 0xFFFFFF, kCharaNames[c], 24);
    }
    return img;
}

RgbaImage SecondSheet() {
    RgbaImage img = PlaceBlank(1024, 1024);
    RgbaImage town = PlaceBlank(623, 354);
    DrawTown(&town, 623, 354);
    for (UINT y = 0; y < 354; ++y)
        std::copy_n(&town.rgba[y * 623 * 4], 623 * 4, &img.rgba[((y + 1) * 1024 + 1) * 4]);
    for (int p = 0; p < 7; ++p) {
        const int y = 357 + 74 * p;
        Label(&img, 1, y, 248, 72, 0x203048, 0xE0E0E0, kPlaceNames[p], 40);
        Label(&img, 251, y, 248, 72, 0x406090, 0xFFF080, kPlaceNames[p], 40);
        Label(&img, 501, y, 248, 72, 0x805020, 0xFFFFFF, kPlaceNames[p], 40);
    }
    for (int h = 0; h < 2; ++h) {
        const DWORD fill = h ? 0xD08030 : 0x805020;
        Label(&img, 626, 1 + 126 * h, 124, 124, fill, 0xFFFFFF, KQ_CP932("次へ"), 32);
        Label(&img, 752, 253 + 126 * h, 124, 124, fill, 0xFFFFFF, KQ_CP932("決定"), 32);
        Label(&img, 752, 505 + 72 * h, 70, 70, h ? 0x50A050 : 0x306030, 0xFFFFFF, KQ_CP932("記録"),
              20);
        Label(&img, 752, 1 + 126 * h, 124, 124, h ? 0x6080C0 : 0x304060, 0xFFFFFF, KQ_CP932("戻る"),
              32);
    }
    // The plate of the character screen's far corner (752, 649, 113 x 91) stays clear: the other
    // character's decide button takes that corner once the character is switched, so nothing
    // there may invite a click; the figures carry the switch's badge instead.
    return img;
}

RgbaImage Background() {
    RgbaImage img = PlaceBlank(1024, 576);
    DrawTown(&img, 1024, 576);
    demo::DrawBox(&img, 0, 0, 1024, 576, 0x000000, 90);
    return img;
}

// The figure sheets are drawn with their point (512, 576) at (512, 676) scale 1.3 or 1.4 when
// their character is shown, at (762, 476) or (262, 476) scale 0.7 when the other is, and at
// (237, 442) scale 0.75 on the list: the rows from kFigureTop to kFigureShownBottom reach the
// screen in every placement.
constexpr int kFigureTop = 100, kFigureShownBottom = 499;
// The stand-up's scale on the sheet, and the top of its picture (its hair begins 22 rows down).
constexpr int kFigureScaleNum = 6, kFigureScaleDen = 5;
constexpr int kFigurePictureTop = kFigureTop - 22 * kFigureScaleNum / kFigureScaleDen;
// The lowest row of the figure: its coat goes on below the stand-up's last row to here, just
// above the decoration cells, so that no placement shows where it ends.
constexpr int kFigureBottom = 918;
// The name plates beside the head, on the outer side of each character's place (灯 stands left,
// 湊 right), where the other figure in front of it never covers it.
constexpr RECT kNamePlates[2] = {{274, 232, 384, 288}, {640, 232, 750, 288}};
static_assert(kNamePlates[0].top >= kFigureTop && kNamePlates[0].bottom <= kFigureShownBottom &&
              kNamePlates[1].top >= kFigureTop && kNamePlates[1].bottom <= kFigureShownBottom);

// The "誰と？" badge, a decoration cell of each sheet: it comes to rest at the lower outside corner
// of the shown character's side (灯's cell 0 at (92, 415), 湊's cell 2 at (932, 415)), where no
// button of either layout lies, so a click on it switches the character and the badge moves to
// the mirrored corner, as the buttons do.
constexpr int kBadgeCell[2] = {0, 2};
void DrawWhoBadge(RgbaImage* img, int x0, int y0) {
    for (int y = 0; y < 102; ++y)
        for (int x = 0; x < 102; ++x) {
            const int dx = x - 51, dy = y - 51, d = dx * dx + dy * dy;
            if (d < 50 * 50)
                demo::DrawBox(img, x0 + x, y0 + y, x0 + x + 1, y0 + y + 1,
                              d < 46 * 46 ? 0x202838 : 0xE8B840, 235);
        }
    demo::DrawCentredLabel(img, x0 + 51, y0 + 18, 30, 700, KQ_CP932("誰と？"), 0xFFFFFF);
    demo::DrawCentredLabel(img, x0 + 51, y0 + 56, 16, 700, KQ_CP932("クリックで"), 0xFFF080);
    demo::DrawCentredLabel(img, x0 + 51, y0 + 74, 16, 700, KQ_CP932("交代"), 0xFFF080);
}

RgbaImage FigureSheet(int c) {
    RgbaImage img = PlaceBlank(1024, 1024);
    // The character as the story shows her or him, its coat carried on in its last row's width.
    const int w = kStandUpSource * kFigureScaleNum / kFigureScaleDen;
    const int h = demo::kStandUpHeight * kFigureScaleNum / kFigureScaleDen;
    const int left = 512 - w / 2;
    DrawStandUp(&img, left, kFigurePictureTop, w, h, c, demo::kStandUpHeight);
    const int last = kFigurePictureTop + h - 1;
    for (int y = last + 1; y < kFigureBottom; ++y)
        std::copy_n(&img.rgba[(static_cast<size_t>(last) * 1024 + left) * 4], w * 4,
                    &img.rgba[(static_cast<size_t>(y) * 1024 + left) * 4]);
    const RECT& n = kNamePlates[c];
    Label(&img, n.left, n.top, n.right - n.left, n.bottom - n.top, kCharaColour[c], 0xFFFFFF,
          kCharaNames[c], 44);
    // Three decoration cells: the badge, and a star-like diamond and a leaf in the character's
    // colour.
    for (int k = 0; k < 3; ++k) {
        const int x0 = 1 + 104 * k, y0 = 921;
        if (k == kBadgeCell[c]) {
            DrawWhoBadge(&img, x0, y0);
            continue;
        }
        const bool diamond = k == 1;
        for (int y = 0; y < 102; ++y)
            for (int x = 0; x < 102; ++x) {
                const int dx = x - 51, dy = y - 51;
                const bool on = diamond ? std::abs(dx) + std::abs(dy) < 46
                                        : dx * dx / 4 + dy * dy < 40 * 40 && std::abs(dx) < 30;
                if (on)
                    demo::DrawBox(&img, x0 + x, y0 + y, x0 + x + 1, y0 + y + 1,
                                  kCharaColour[c] | 0x202020, 200);
            }
    }
    return img;
}

bool WritePng(const fs::path& path, const RgbaImage& img) {
    const std::vector<BYTE> png = kqtools::EncodePng(img);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (png.empty() || !out) {
        std::fprintf(stderr, "make_demo: %s: cannot be written\n", path.string().c_str());
        return false;
    }
    return true;
}

}  // namespace

namespace demo {

bool WritePlacePictures(const fs::path& gd) {
    bool ok = WritePng(gd / "SelectPlace.png", FirstSheet());
    ok &= WritePng(gd / "SelectPlace.char.png", CharaSheet());
    ok &= WritePng(gd / "SelectPlace v2.png", SecondSheet());
    ok &= WritePng(gd / "bg02.png", Background());
    ok &= WritePng(gd / "bu01.png", FigureSheet(0));
    ok &= WritePng(gd / "bu02.png", FigureSheet(1));
    return ok;
}

}  // namespace demo
