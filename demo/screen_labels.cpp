#include "screen_labels.h"

#include <string>

#include "image/gaf4_format.h"
#include "platform/kernel/cp932_literal.h"
#include "title_pictures.h"

using kqtools::RgbaImage;

namespace {

DWORD PixelAt(const RgbaImage& img, int x, int y) {
    const BYTE* p = &img.rgba[(static_cast<size_t>(y) * img.width + static_cast<size_t>(x)) * 4];
    return static_cast<DWORD>(p[0]) << 16 | static_cast<DWORD>(p[1]) << 8 | p[2];
}

// Paints the inside of a face over (its own colour, taken from a plain pixel at its top left)
// and writes the word in its middle.
void RelabelFace(RgbaImage* img, int x, int y, int w, int h, int border, const char* text, int size,
                 DWORD ink) {
    const DWORD face = PixelAt(*img, x + border + 1, y + border + 1);
    demo::DrawBox(img, x + border, y + border, x + w - border, y + h - border, face);
    demo::DrawCentredLabel(img, x + w / 2, y + (h - size) / 2 - 1, size, 700, text, ink);
}

// The basic page's captions: the text and where it stands on the page; their pictures lie in
// the image's free rows from y 816, the left column's in rows of 22 at x 0, the right one's
// beside them at x 256.
struct ConfigCaption {
    const char* text;
    LONG x, y;
};
constexpr LONG kCaptionSrcY = 816, kCaptionRow = 22, kCaptionColumn = 256, kCaptionW = 240,
               kCaptionH = 20;
const ConfigCaption kCaptions[] = {
    {KQ_CP932("画面モード"), 100, 88},        {KQ_CP932("ウィンドウの濃さ"), 100, 142},
    {KQ_CP932("文字の速さ"), 100, 200},       {KQ_CP932("オートの待ち時間"), 100, 240},
    {KQ_CP932("文字数による待ち"), 100, 280}, {KQ_CP932("BGM"), 520, 88},
    {KQ_CP932("効果音"), 520, 136},           {KQ_CP932("音声"), 520, 184},
    {KQ_CP932("システム音"), 520, 232},       {KQ_CP932("背景音声"), 520, 280}};

// The voice page's name plates by row (the application configuration names them by position).
const char* const kPlateNames[4] = {KQ_CP932("先生"), KQ_CP932("灯"), KQ_CP932("湊"),
                                    KQ_CP932("？？？")};

}  // namespace

namespace demo {

kqtools::ConfigLayoutDesc ConfigLayout() {
    kqtools::ConfigLayoutDesc d = kqtools::DemoConfigLayout();
    LONG k = 0;
    for (const ConfigCaption& c : kCaptions) {
        d.groups[3].push_back({c.x, c.y, kCaptionColumn * (k / 5),
                               kCaptionSrcY + kCaptionRow * (k % 5), kCaptionW, kCaptionH});
        ++k;
    }
    return d;
}

kqtools::Gaf4File ConfigImages() {
    using namespace kqtools;
    RgbaImage img = DemoConfigImage();
    static const char* const kTabs[2] = {KQ_CP932("基本設定"), KQ_CP932("音声設定")};
    for (LONG p = 0; p < 2; ++p)
        for (LONG s = 0; s < 4; ++s)
            RelabelFace(&img, static_cast<int>(kConfigTabSrcX + kConfigTabW * p + 3),
                        static_cast<int>(kConfigTabSrcY + kConfigTabH * s + 3), kConfigTabW - 6,
                        kConfigTabH - 6, 2, kTabs[p], 18, s == 3 ? 0x909090 : 0xFFFFFF);
    static const char* const kButtons[4] = {KQ_CP932("取り消す"), KQ_CP932("決定"),
                                            KQ_CP932("初期設定に戻す"), KQ_CP932("詳細設定")};
    for (LONG b = 0; b < 4; ++b)
        for (LONG s = 0; s < 4; ++s)
            RelabelFace(&img, static_cast<int>(kConfigButtonW * s),
                        static_cast<int>(kConfigButtonSrcY + kConfigButtonH * b), kConfigButtonW,
                        kConfigButtonH, 2, kButtons[b], 20, s == 3 ? 0x909090 : 0xFFFFFF);
    for (int i = 0; i < 4; ++i)
        RelabelFace(&img, 0, 704 + 24 * i, 140, 24, 2, kPlateNames[i], 18,
                    i == 3 ? 0xA0A0A0 : 0xFFFFFF);
    int k = 0;
    for (const ConfigCaption& c : kCaptions) {
        DrawLabel(&img, static_cast<int>(kCaptionColumn * (k / 5)),
                  static_cast<int>(kCaptionSrcY + kCaptionRow * (k % 5)), 18, 700, c.text,
                  0xF0E0A0);
        ++k;
    }
    // The window-mode radio's options (in a window, full screen, and the unused third), eight
    // faces each: the word in place of the pictogram.
    static const char* const kModes[3] = {KQ_CP932("ウィンドウ"), KQ_CP932("全画面"),
                                          KQ_CP932("その他")};
    for (LONG o = 0; o < 3; ++o)
        for (LONG f = 0; f < 8; ++f)
            RelabelFace(&img, static_cast<int>(kConfigOptionW * f + 4),
                        static_cast<int>(kConfigOptionSrcY + kConfigOptionH * o + 4),
                        kConfigOptionW - 8, kConfigOptionH - 8, 2, kModes[o], 14,
                        f % 4 == 3 ? 0x909090 : 0xFFFFFF);
    Gaf4File set;
    set.images.emplace_back().chunks = {PictChunk(EncodePng(img, 6), kGaf4CodecPng)};
    return set;
}

kqtools::Gaf4File SaveLoadImages(bool saveMode) {
    using namespace kqtools;
    RgbaImage img = DemoSaveLoadImage(saveMode);
    const char* const kButtons[3] = {KQ_CP932("もどる"), KQ_CP932("削除"),
                                     saveMode ? KQ_CP932("セーブ") : KQ_CP932("ロード")};
    for (LONG b = 0; b < 3; ++b)
        for (LONG s = 0; s < 4; ++s)
            RelabelFace(&img, kSlButtonX,
                        static_cast<int>(kSlButtonY + kSlButtonStep * (4 * b + s)), 120, 32, 1,
                        kButtons[b], 20, s == 3 ? 0x909090 : 0xFFFFFF);
    // The tabs: page 10 c + r + 1 in the cell of column c, row r of each state's grid.
    for (LONG s = 0; s < 8; ++s)
        for (LONG c = 0; c < 2; ++c)
            for (LONG r = 0; r < 10; ++r) {
                const LONG x = kSlTabStateW * (s % 4) + 32 * c,
                           y = kSlTabGridY + kSlTabStateH * (s / 4) + 26 * r;
                RelabelFace(&img, static_cast<int>(x), static_cast<int>(y), 30, 24, 1,
                            std::to_string(10 * c + r + 1).c_str(), 16,
                            s % 4 == 3 ? 0x909090 : 0xFFFFFF);
            }
    Gaf4File set;
    set.images.emplace_back().chunks = {PictChunk(EncodePng(img, 6), kGaf4CodecPng)};
    return set;
}

kqtools::Gaf4File BackLogImages() {
    using namespace kqtools;
    RgbaImage img = DemoBackLogPicture();
    // The title plate (120 x 20 at (0, 160)), placed on the window's top edge.
    RelabelFace(&img, 0, 160, 120, 20, 2, KQ_CP932("バックログ"), 16, 0xE0E8F8);
    // The close button, 100 x 32 by state from (256, 0) down: one face in the button's own frame
    // colour, with the word on it.
    const DWORD ink[4] = {0xE0E8F8, 0xFFFFFF, 0xFFFFC0, 0x909090};
    for (int s = 0; s < 4; ++s) {
        const int x = 256, y = 32 * s;
        const DWORD edge = PixelAt(img, x, y);
        DrawBox(&img, x, y, x + 100, y + 32, edge);
        DrawBox(&img, x + 2, y + 2, x + 98, y + 30, edge ^ 0x202020);
        RelabelFace(&img, x, y, 100, 32, 4, KQ_CP932("閉じる"), 18, ink[s]);
    }
    Gaf4File set;
    set.images.emplace_back().chunks = {PictChunk(EncodePng(img, 6), kGaf4CodecPng)};
    return set;
}

}  // namespace demo
