#include "dialog_data.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "image/gaf4_format.h"
#include "platform/kernel/cp932_literal.h"
#include "title_pictures.h"

namespace demo {

namespace {

using kqtools::RgbaImage;

RgbaImage Blank(UINT w, UINT h) {
    return RgbaImage{w, h, std::vector<BYTE>(static_cast<size_t>(w) * h * 4)};
}

void Paint(RgbaImage* img, int x0, int y0, int x1, int y1, DWORD rgb, BYTE alpha = 255) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            if (x < 0 || y < 0 || x >= int(img->width) || y >= int(img->height)) continue;
            BYTE* p = &img->rgba[(static_cast<size_t>(y) * img->width + x) * 4];
            p[0] = static_cast<BYTE>(rgb >> 16), p[1] = static_cast<BYTE>(rgb >> 8);
            p[2] = static_cast<BYTE>(rgb), p[3] = alpha;
        }
}

// A border of thickness t inside the rectangle.
void Border(RgbaImage* img, int x, int y, int w, int h, int t, DWORD rgb) {
    Paint(img, x, y, x + w, y + t, rgb);
    Paint(img, x, y + h - t, x + w, y + h, rgb);
    Paint(img, x, y, x + t, y + h, rgb);
    Paint(img, x + w - t, y, x + w, y + h, rgb);
}

// A vertical gradient from top to bottom colour.
void Gradient(RgbaImage* img, int x, int y, int w, int h, DWORD top, DWORD bottom, BYTE alpha) {
    for (int r = 0; r < h; ++r) {
        auto mix = [&](int shift) {
            const int a = (top >> shift) & 0xFF, b = (bottom >> shift) & 0xFF;
            return static_cast<DWORD>(a + (b - a) * r / (h > 1 ? h - 1 : 1)) << shift;
        };
        Paint(img, x, y + r, x + w, y + r + 1, mix(16) | mix(8) | mix(0), alpha);
    }
}

kqtools::Gaf4File OneSet(std::initializer_list<const RgbaImage*> images) {
    kqtools::Gaf4File set;
    for (const RgbaImage* img : images) {
        kqtools::Gaf4Image image;
        image.chunks = {kqtools::PictChunk(kqtools::EncodePng(*img, 6), kGaf4CodecPng)};
        set.images.push_back(image);
    }
    return set;
}

struct StatusLook {
    DWORD top, bottom, edge;
};
// The check box's caption (14 pixels a character, 126 in all) and where it begins in its
// 223-pixel cell: the box, 20 pixels before it, and the caption together are centred.
const char* const kCheckCaption = KQ_CP932("次回から表示しない");
constexpr int kCheckCaptionLeft = (223 - (20 + 126)) / 2 + 20;

// The shortcut menu's labels in their 160-pixel rows: after the check box column and 4 pixels
// short of the right edge (the one row with a submenu arrow at x 144, 巻き戻し, is short).
constexpr int kMenuLabelLeft = 28, kMenuLabelRoom = 160 - 4 - kMenuLabelLeft;
constexpr int kMenuLabelHeight = 18, kMenuLabelMinHeight = 12;

// The button tray's cells, 32 x 24, and the word on each function's button: automatic advance,
// skip, history, save, load, settings, hiding the windows, and the pin that keeps the tray shown.
constexpr int kTrayCellW = 32, kTrayCellH = 24;
const char* const kTrayWords[8] = {KQ_CP932("自動"), KQ_CP932("早送"), KQ_CP932("履歴"),
                                   KQ_CP932("保存"), KQ_CP932("読込"), KQ_CP932("設定"),
                                   KQ_CP932("消す"), KQ_CP932("固定")};

// Normal, focused, pressed, disabled.
constexpr StatusLook kLooks[4] = {{0x3A4C80, 0x1C2648, 0x8090C0},
                                  {0x5070B8, 0x2A3C70, 0xFFE080},
                                  {0x202C50, 0x34487C, 0xFFB040},
                                  {0x505050, 0x383838, 0x787878}};

}  // namespace

kqtools::Gaf4File DialogImages() {
    RgbaImage frame = Blank(128, 64);
    Gradient(&frame, 0, 0, 64, 64, 0x1A2850, 0x0C1230, 0xD8);
    Border(&frame, 64, 0, 64, 64, 3, 0x8090C0);
    Border(&frame, 67, 3, 58, 58, 1, 0xE0E8F0);
    for (int t = 16; t < 48; t += 8) {  // marks along the edges, so that stretching shows
        Paint(&frame, 64 + t, 0, 64 + t + 2, 3, 0xFFFFFF);
        Paint(&frame, 64 + t, 61, 64 + t + 2, 64, 0xFFFFFF);
    }

    RgbaImage parts = Blank(256, 256);
    // Cell of status s: 0 (120, 0), 1 (0, 39), 2 (120, 39), 3 (0, 0).
    const POINT cells[4] = {{120, 0}, {0, 39}, {120, 39}, {0, 0}};
    for (int s = 0; s < 4; ++s) {
        const StatusLook& k = kLooks[s];
        const int x = cells[s].x, y = cells[s].y;
        Gradient(&parts, x, y, 120, 39, k.top, k.bottom, 255);
        Border(&parts, x, y, 120, 39, 2, k.edge);
        Paint(&parts, x + 4, y + 3, x + 116, y + 4, 0xFFFFFF, 0x60);
    }
    // Check-box cells: a box, a tick when ticked, and the caption that says what ticking means,
    // the pair centred in the cell (the dialog centres the cell under its message).
    for (int i = 0; i < 8; ++i) {
        const int y = 80 + 15 * i;
        const StatusLook& k = kLooks[i & 3];
        const int box = kCheckCaptionLeft - 20;
        Paint(&parts, box, y + 1, box + 13, y + 14, 0x101828);
        Border(&parts, box, y + 1, 13, 13, 1, k.edge);
        if (i >= 4) Paint(&parts, box + 3, y + 4, box + 10, y + 11, k.edge);
        DrawLabel(&parts, kCheckCaptionLeft, y + 1, 14, 700, kCheckCaption,
                  (i & 3) == 3   ? 0x808080
                  : (i & 3) == 0 ? 0xE0E0E0
                                 : k.edge);
    }
    return OneSet({&frame, &parts});
}

kqtools::Gaf4File SelectionImages() {
    RgbaImage img = Blank(256, 128);
    for (int s = 0; s < 4; ++s) {
        const StatusLook& k = kLooks[s];
        Gradient(&img, 48 * s, 0, 48, 48, k.top, k.bottom, 0xE0);
        Border(&img, 48 * s, 48, 48, 48, 2, k.edge);
        Border(&img, 48 * s + 3, 51, 42, 42, 1, 0xE0E8F0);
    }
    return OneSet({&img});
}

kqtools::Gaf4File TrayImages() {
    RgbaImage img = Blank(256, 256);
    Border(&img, 0, 0, 32, 32, 2, 0x8090C0);
    Gradient(&img, 32, 0, 32, 32, 0x1A2850, 0x0C1230, 0xC0);
    // Each button's word, in the tray's order of functions.
    for (int f = 0; f < 8; ++f) {
        const int y = 32 + kTrayCellH * f;
        for (int c = 0; c < 8; ++c) {
            const int x = kTrayCellW * c;
            const StatusLook& k = kLooks[c & 3];
            Gradient(&img, x, y, kTrayCellW, kTrayCellH, k.top, k.bottom, 255);
            Border(&img, x, y, kTrayCellW, kTrayCellH, 1, k.edge);
            // Checked: a green field, grey-green while the button is disabled.
            if (c >= 4)
                Paint(&img, x + 2, y + 2, x + kTrayCellW - 2, y + kTrayCellH - 2,
                      (c & 3) == 3 ? 0x4A5A44 : 0x60A040);
            const DWORD ink = (c & 3) == 3 ? 0x989898 : (c & 3) == 0 ? 0xF0F4FF : 0xFFE080;
            DrawCentredLabel(&img, x + kTrayCellW / 2, y + 4, 15, 700, kTrayWords[f], ink);
        }
    }
    return OneSet({&img});
}

kqtools::RgbaImage MenuSkin() {
    RgbaImage img = Blank(256, 256);
    // Row backgrounds 160 x 24 by state at y 0, 24, 48, 72; the highlighted grayed row at 96.
    for (int s = 0; s < 4; ++s) {
        const StatusLook& k = kLooks[s];
        Gradient(&img, 0, 24 * s, 160, 24, k.top, k.bottom, 0xE8);
        if (s == 1 || s == 2) Border(&img, 0, 24 * s, 160, 24, 1, k.edge);
    }
    Gradient(&img, 0, 96, 160, 24, 0x585858, 0x404040, 0xE8);
    Border(&img, 0, 96, 160, 24, 1, 0x909090);
    // Separator 160 x 6 at y 120: a line in the middle.
    Paint(&img, 0, 120, 160, 126, 0x1C2648, 0xE8);
    Paint(&img, 8, 122, 152, 124, 0x8090C0);
    // Decorations 160 x 8: top at y 128, bottom at y 136.
    Gradient(&img, 0, 128, 160, 8, 0x8090C0, 0x1C2648, 0xF0);
    Gradient(&img, 0, 136, 160, 8, 0x1C2648, 0x8090C0, 0xF0);
    // 12 x 12 images by state (rows 0, 12, 24, 36): submenu arrow at x 168, its overlay at
    // x 184, check box at x 200, check mark at x 216.
    for (int s = 0; s < 4; ++s) {
        const int y = 12 * s;
        const DWORD c = s == 3 ? 0x808080 : (s == 0 ? 0xE0E8F0 : 0xFFE080);
        for (int r = 0; r < 5; ++r) Paint(&img, 171 + r, y + 1 + r, 172 + r, y + 11 - r, c);
        Paint(&img, 186, y + 5, 188, y + 7, 0xFFFFFF, 0xA0);
        Border(&img, 200, y, 12, 12, 1, c);
        Paint(&img, 219, y + 3, 225, y + 9, c);
    }
    // One decoration cell, 16 x 16 at (232, 0).
    Paint(&img, 232, 0, 248, 16, 0xF0D070);
    Paint(&img, 236, 4, 244, 12, 0x806020);
    return img;
}

kqtools::DialogLayoutDesc DialogLayout() {
    kqtools::DialogLayoutDesc d;
    d.sideMargin = 24;
    d.textTop = 24;
    d.lineSpace = 4;
    d.textGap = 18;
    d.bottomMargin = 18;
    d.fontHeight = 20;
    d.fontFace = 0;
    d.appearTime = 200;
    d.closeTime = 150;
    d.window[0] = kqtools::MakeBlockFrameForm(0, 0, 16, 32);
    d.window[1] = kqtools::MakeBlockFrameForm(64, 0, 16, 32);
    for (LONG i = 0; i < 8; ++i) d.checkOffsets[i] = POINT{0, 80 + 15 * i};
    return d;
}

kqtools::ChoiceLayoutDesc ChoiceLayout() {
    kqtools::ChoiceLayoutDesc d;
    d.choiceWidth = 480;
    d.choiceHeight = 44;
    d.gap = 12;
    d.textOffsetX = 24;
    d.textOffsetY = 10;
    for (int layer = 0; layer < 2; ++layer) {
        for (LONG s = 0; s < 4; ++s) d.statusOffsets[layer][s] = POINT{48 * s, 0};
        d.frames[layer] = kqtools::MakeBlockFrameForm(0, 48 * layer, 16, 16);
    }
    return d;
}

kqtools::TrayLayoutDesc TrayLayout() {
    kqtools::TrayLayoutDesc d;
    const DWORD bits[8] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x80, 0x100, 0x40};
    for (DWORD i = 0; i < 8; ++i) d.pairs.push_back({i, bits[i]});
    constexpr LONG kPitch = kTrayCellW + 4;
    d.position = POINT{1024 - (8 * kPitch + 8) - 16, 8};
    d.backgroundInset = POINT{2, 2};
    d.frame = RECT{0, 0, 8 * kPitch + 8, 36};
    d.hover = RECT{-24, -8, 24, 40};
    d.frameForm = kqtools::MakeBlockFrameForm(0, 0, 8, 16);
    d.backgroundForm = kqtools::MakeBlockFrameForm(32, 0, 8, 16);
    for (LONG f = 0; f < 8; ++f) {
        kqtools::TrayFunctionDesc& r = d.functions[f];
        r.item = RECT{4 + kPitch * f, 6, kTrayCellW, kTrayCellH};
        r.sprite = RECT{0, 0, kTrayCellW, kTrayCellH};
        for (LONG c = 0; c < 4; ++c) {
            r.cells[c] = POINT{kTrayCellW * c, 32 + kTrayCellH * f};
            r.checkedCells[c] = POINT{kTrayCellW * (4 + c), 32 + kTrayCellH * f};
        }
        r.hasChecked = f == 0 || f == 1 || f == 2 || f == 7;
    }
    return d;
}

// The labels of the adventure's shortcut menu: 160 x 24 cells, the four states side by side
// (normal, highlighted, pressed, grayed) at x 0, 160, 320, 480; rows as the layout's lists name
// them, with the rewind entries' pictures for the start position and one to three choices.
kqtools::RgbaImage MenuItemAdvImage() {
    RgbaImage img = Blank(1024, 512);
    const struct {
        int y;
        const char* label;
    } rows[] = {
        {0, KQ_CP932("オートセーブ１")},
        {24, KQ_CP932("オートセーブ２")},
        {48, KQ_CP932("オートセーブ３")},
        {72, KQ_CP932("セーブ")},
        {96, KQ_CP932("ロード")},
        {120, KQ_CP932("巻き戻し")},
        {144, KQ_CP932("ＢＧＭ")},
        {168, KQ_CP932("効果音")},
        {192, KQ_CP932("ボイス")},
        {216, KQ_CP932("システム音")},
        {240, KQ_CP932("開始位置に戻る")},
        {264, KQ_CP932("１つ前の選択に戻る")},
        {288, KQ_CP932("２つ前の選択に戻る")},
        {312, KQ_CP932("３つ前の選択に戻る")},
        {336, KQ_CP932("環境設定")},
        {360, KQ_CP932("画面モード切替")},
        {384, KQ_CP932("ウィンドウを消す")},
        {408, KQ_CP932("バックログ")},
        {432, KQ_CP932("タイトルへ戻る")},
    };
    const DWORD colours[4] = {0xF0F4FF, 0xFFE080, 0xFFA040, 0x808080};
    for (const auto& row : rows) {
        // A label too long for its row at the usual size is drawn smaller, so that every one
        // ends before the row's right edge.
        int height = kMenuLabelHeight;
        while (height > kMenuLabelMinHeight && LabelWidth(height, 400, row.label) > kMenuLabelRoom)
            --height;
        for (int s = 0; s < 4; ++s)
            DrawLabel(&img, 160 * s + kMenuLabelLeft, row.y + (24 - height) / 2, height, 400,
                      row.label, colours[s]);
    }
    return img;
}

kqtools::ShortcutMenuLayoutDesc ShortcutMenuLayout() {
    kqtools::ShortcutMenuLayoutDesc d;
    d.rowGap = 0;
    d.rowW = 160;
    d.rowH = 24;
    d.rowSource = {POINT{0, 0}, POINT{0, 24}, POINT{0, 48}, POINT{0, 72}};
    d.grayedHighlightSource = {0, 96};
    d.separatorW = 160;
    d.separatorH = 6;
    d.separatorSource = {0, 120};
    auto group = [](LONG x, LONG offsetX) {
        kqtools::MenuImageGroupDesc g;
        g.w = 12;
        g.h = 12;
        g.offsetX = offsetX;
        g.offsetY = 6;
        for (LONG s = 0; s < 4; ++s) g.source[s] = POINT{x, 12 * s};
        return g;
    };
    d.subMenuImage1 = group(168, 144);
    d.subMenuImage2 = group(184, 144);
    d.checkBox = group(200, 4);
    d.checkMark = group(216, 4);
    d.top = {0, 128, 160, 8};
    d.bottom = {0, 136, 160, 8};
    // The adventure part's items: base (0, 0), 160 x 24, the four states side by side, the
    // rewind entry third in the normal game's list.
    d.partWords = {0, 0, 160, 24, 0, 0, 160, 0, 320, 0, 480, 0, 2, 0, 240, 0, 264, 0, 288, 0, 312};
    d.partLists[0] = {{3, 0, 0, 0, 0}, {4, 0, 24, 0, 0}, {5, 0, 48, 0, 0}};
    d.partLists[1] = {{1, 0, 72, 0, 0},   {2, 0, 96, 0, 0},   {0, 0, 120, 1, 0},
                      {0, 0, 0, 0, 0},    {6, 0, 144, 0, 1},  {7, 0, 168, 0, 1},
                      {8, 0, 192, 0, 1},  {9, 0, 216, 0, 1},  {0, 0, 0, 0, 0},
                      {10, 0, 336, 0, 0}, {11, 0, 432, 0, 0}, {12, 0, 360, 0, 0},
                      {13, 0, 384, 0, 0}, {14, 0, 408, 0, 0}};
    d.partLists[2] = {{6, 0, 144, 0, 1},  {7, 0, 168, 0, 1},  {8, 0, 192, 0, 1},
                      {9, 0, 216, 0, 1},  {0, 0, 0, 0, 0},    {10, 0, 336, 0, 0},
                      {11, 0, 432, 0, 0}, {12, 0, 360, 0, 0}, {13, 0, 384, 0, 0},
                      {14, 0, 408, 0, 0}};
    // The title's menu: music, sound effects, voices and system sounds (checkable), then the
    // configuration screen and the screen mode; item k's picture is row k - 1 of the title's
    // pop-up cells (image 0 of "Title.4ag"), its four states side by side as above.
    d.partLists[3] = {{1, 0, 0, 0, 1}, {2, 0, 24, 0, 1}, {3, 0, 48, 0, 1}, {4, 0, 72, 0, 1},
                      {0, 0, 0, 0, 0}, {5, 0, 96, 0, 0}, {6, 0, 120, 0, 0}};
    d.cells = {{144, -4, 232, 0, 16, 16}};
    return d;
}

bool WriteDialogData(const std::filesystem::path& wnd, const std::filesystem::path& pack) {
    std::string error;
    bool ok = true;
    const struct {
        const char* name;
        kqtools::Gaf4File set;
    } sets[] = {{"dialog.4ag", DialogImages()},
                {"SelectionWnd.4ag", SelectionImages()},
                {"SystemTray.4ag", TrayImages()}};
    for (const auto& s : sets) {
        if (!kqtools::WriteGaf4((wnd / s.name).string(), s.set, &error)) {
            std::fprintf(stderr, "make_demo: %s: %s\n", s.name, error.c_str());
            ok = false;
        }
    }
    if (!kqtools::WriteDialogLayout((wnd / "Dialog.rcinfo.cd3").string(), DialogLayout(), &error)) {
        std::fprintf(stderr, "make_demo: Dialog.rcinfo.cd3: %s\n", error.c_str());
        ok = false;
    }
    if (!kqtools::WriteChoiceLayout((wnd / "SelectionWnd.rcinfo.cd3").string(), ChoiceLayout(),
                                    &error)) {
        std::fprintf(stderr, "make_demo: SelectionWnd.rcinfo.cd3: %s\n", error.c_str());
        ok = false;
    }
    const std::vector<BYTE> png = kqtools::EncodePng(MenuSkin(), 6);
    std::ofstream out(wnd / "MenuBase.png", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (png.empty() || !out) {
        std::fprintf(stderr, "make_demo: MenuBase.png: cannot be written\n");
        ok = false;
    }
    const std::vector<BYTE> labels = kqtools::EncodePng(MenuItemAdvImage(), 6);
    std::ofstream labelOut(wnd / "MenuItemAdv.png", std::ios::binary | std::ios::trunc);
    labelOut.write(reinterpret_cast<const char*>(labels.data()),
                   static_cast<std::streamsize>(labels.size()));
    if (labels.empty() || !labelOut) {
        std::fprintf(stderr, "make_demo: MenuItemAdv.png: cannot be written\n");
        ok = false;
    }
    if (!kqtools::WriteTrayLayout((pack / "TrayWnd.rcinfo.cd3").string(), TrayLayout(), &error)) {
        std::fprintf(stderr, "make_demo: TrayWnd.rcinfo.cd3: %s\n", error.c_str());
        ok = false;
    }
    if (!kqtools::WriteShortcutMenuLayout((pack / "ShortcutMenu.rcinfo.cd3").string(),
                                          ShortcutMenuLayout(), &error)) {
        std::fprintf(stderr, "make_demo: ShortcutMenu.rcinfo.cd3: %s\n", error.c_str());
        ok = false;
    }
    return ok;
}

}  // namespace demo
