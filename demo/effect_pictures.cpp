/*
 * Paints scene effect pictures pixel by pixel into RGBA buffers and saves them as PNG files.
 * WriteLeafFamilyPictures asks a builder for a picture and hands it to Write, which encodes and
 * stores it. The builders start from a transparent canvas and paint through Put, directly or by
 * way of the shape helpers, so later shapes replace earlier ones. Frame numbers are drawn into the
 * pictures, which makes a wrong cell or a wrong order visible on screen.
 */
#include "effect_pictures.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include "formats/gaf4_writer.h"

namespace fs = std::filesystem;
using kqtools::RgbaImage;

namespace {

RgbaImage Blank(UINT width, UINT height) {
    // The zero fill makes the canvas transparent, so whatever a builder leaves unpainted stays
    // see-through.
    return RgbaImage{width, height, std::vector<BYTE>(static_cast<size_t>(width) * height * 4, 0)};
}

// Replaces the pixel, alpha included, instead of blending; SnakeFront relies on this to cut holes
// with alpha 0. Points outside the picture are dropped, so the shape helpers need no clipping of
// their own.
void Put(RgbaImage* img, int x, int y, DWORD rgb, BYTE a) {
    if (x < 0 || y < 0 || x >= static_cast<int>(img->width) || y >= static_cast<int>(img->height))
        return;
    BYTE* p = &img->rgba[(static_cast<size_t>(y) * img->width + x) * 4];
    p[0] = static_cast<BYTE>(rgb >> 16), p[1] = static_cast<BYTE>(rgb >> 8);
    p[2] = static_cast<BYTE>(rgb), p[3] = a;
}

// x1 and y1 are exclusive: a box from 0 to 4 covers four pixels, and adjoining boxes can share a
// bound.
void Box(RgbaImage* img, int x0, int y0, int x1, int y1, DWORD rgb, BYTE a = 255) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) Put(img, x, y, rgb, a);
}

// An ellipse, opaque inside.
void Oval(RgbaImage* img, double cx, double cy, double rx, double ry, DWORD rgb) {
    // The bounds reach a little past the ellipse, and the distance test below decides which pixels
    // belong to it. Both radii must be above zero, as they are divisors.
    for (int y = static_cast<int>(cy - ry); y <= static_cast<int>(cy + ry) + 1; ++y)
        for (int x = static_cast<int>(cx - rx); x <= static_cast<int>(cx + rx) + 1; ++x) {
            // Measured from the pixel's centre, hence the 0.5. With cx 20 and rx 20, column 39
            // gives 0.975 and is inside, column 40 gives 1.025 and is outside, so the oval keeps
            // to its 40-pixel cell.
            const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            if (dx * dx + dy * dy <= 1.0) Put(img, x, y, rgb, 255);
        }
}

// A glow: the colour with alpha falling from the centre to the rim.
void Glow(RgbaImage* img, double cx, double cy, double rx, double ry, DWORD rgb) {
    for (int y = static_cast<int>(cy - ry); y <= static_cast<int>(cy + ry) + 1; ++y)
        for (int x = static_cast<int>(cx - rx); x <= static_cast<int>(cx + rx) + 1; ++x) {
            const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            const double d = dx * dx + dy * dy;
            // d is the squared distance, so alpha drops slowly near the centre and faster at the
            // rim: halfway out d is 0.25 and alpha 191.
            if (d <= 1.0) Put(img, x, y, rgb, static_cast<BYTE>(255 * (1.0 - d)));
        }
}

// A number in digits of 3 x 5 blocks of `block` pixels, its top-left corner at (x, y).
void Number(RgbaImage* img, int x, int y, int n, int digits, int block, DWORD rgb) {
    // Five rows of three characters per digit, read from the top left; a '1' is a filled block.
    static const char* const kDigits[10] = {"111101101101111", "010110010010111", "111001111100111",
                                            "111001111001111", "101101111001001", "111100111001111",
                                            "111100111101111", "111001001001001", "111101111101111",
                                            "111101111001111"};
    // Works from the last digit to the first, padding with leading zeros: 13 in three digits gives
    // 013. Digits beyond the given count are lost, and n must not be negative because n % 10
    // indexes the table.
    for (int d = digits - 1; d >= 0; --d, n /= 10) {
        const char* glyph = kDigits[n % 10];
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 3; ++c)
                if (glyph[r * 3 + c] == '1') {
                    // A digit takes four blocks of width, three for the glyph and one for the gap.
                    const int bx = x + d * 4 * block + c * block, by = y + r * block;
                    Box(img, bx, by, bx + block, by + block, rgb);
                }
    }
}

struct Cell {
    int x, y, w, h;
};

// A leaf or petal cell: an oval that narrows and widens with the frame (a turning leaf), its
// number in the middle.
void LeafCell(RgbaImage* img, const Cell& c, int frame, int phase, DWORD rgb) {
    // The width factor repeats every 8 phases: 1.0 at phase 0, narrowest at phase 4 with 0.3, and
    // 1.0 again at phase 8. The 0.3 floor keeps the oval from vanishing.
    const double turn = 0.3 + 0.7 * std::fabs(std::cos(phase * 3.14159265 / 8));
    Oval(img, c.x + c.w / 2.0, c.y + c.h / 2.0, c.w / 2.0 * turn, c.h / 2.0 - 0.5, rgb);
    const int block = c.w >= 30 && c.h >= 30 ? 2 : 1;
    const int digits = frame >= 10 ? 2 : 1;
    // The gap after the last digit is not counted, so the number is truly centred: two digits at
    // block 2 are 14 pixels wide.
    const int width = (digits * 4 - 1) * block;
    Number(img, c.x + (c.w - width) / 2, c.y + (c.h - 5 * block) / 2, frame, digits, block,
           0x202020);
}

RgbaImage LeafAtlas() {
    RgbaImage img = Blank(512, 512);
    for (int i = 0; i < 8; ++i) LeafCell(&img, {40 * i, 0, 40, 40}, i, i, 0xD07020);
    // Four-frame runs pass 2 * i as the phase, so they cover the same turn as eight frames in half
    // the steps.
    for (int i = 0; i < 4; ++i) LeafCell(&img, {360 + 20 * i, 0, 20, 20}, i, 2 * i, 0xC0A030);
    // This run goes from right to left: frame 0 lies at x 420, frame 3 at x 360.
    for (int i = 0; i < 4; ++i) LeafCell(&img, {420 - 20 * i, 20, 20, 20}, i, 2 * i, 0x90B040);
    for (int i = 0; i < 8; ++i) LeafCell(&img, {50 * i, 40, 50, 60}, i, i, 0xF4A0C0);
    // From here on the frame numbers no longer start at 0, so the loop's start is subtracted to
    // get the column.
    for (int i = 10; i < 18; ++i) LeafCell(&img, {30 * (i - 10), 100, 30, 40}, i, i, 0xF0B8D0);
    for (int i = 20; i < 24; ++i)
        LeafCell(&img, {260 + 10 * (i - 20), 100, 10, 20}, i, 2 * i, 0xE890B0);
    for (int i = 25; i < 32; ++i) LeafCell(&img, {60 * (i - 25), 140, 60, 80}, i, i, 0xF8C8D8);
    for (int i = 35; i < 40; ++i) LeafCell(&img, {60 * (i - 35), 220, 60, 40}, i, i, 0xE8A8C8);
    return img;
}

// A candle cell: a warm glow whose size follows the frame, its number at the top left.
void CandleCell(RgbaImage* img, const Cell& c, int frame) {
    // Runs from 0.75 to 0.95 in steps of five frames and starts over, so the glow stays inside its
    // cell.
    const double grow = 0.75 + 0.05 * (frame % 5);
    Glow(img, c.x + c.w / 2.0, c.y + c.h / 2.0, c.w / 2.0 * grow, c.h / 2.0 * grow, 0xFFC060);
    // Must follow the glow, which would otherwise overwrite it.
    Oval(img, c.x + c.w / 2.0, c.y + c.h / 2.0 + 8, 6, 14, 0xFFF0C0);
    Number(img, c.x + 4, c.y + 4, frame, 2, 3, 0xFFFFFF);
}

RgbaImage CandleAtlasA() {
    RgbaImage img = Blank(512, 512);
    const Cell cells[8] = {{0, 0, 150, 133},   {150, 0, 150, 133},   {300, 0, 150, 133},
                           {0, 133, 150, 133}, {150, 133, 150, 133}, {300, 133, 150, 133},
                           {0, 266, 150, 133}, {150, 266, 150, 133}};
    for (int i = 0; i < 8; ++i) CandleCell(&img, cells[i], i);
    return img;
}

RgbaImage CandleAtlasB() {
    RgbaImage img = Blank(512, 512);
    const Cell cells[6] = {{0, 0, 190, 122},   {190, 0, 190, 122},   {0, 122, 190, 122},
                           {0, 244, 200, 111}, {200, 244, 200, 111}, {0, 355, 200, 111}};
    // Numbering continues from the first atlas, which ends at 7. The cells come in two sizes, so
    // they are listed instead of computed.
    for (int i = 0; i < 6; ++i) CandleCell(&img, cells[i], 8 + i);
    return img;
}

// The snake's front picture: a frame of the colour with three transparent windows.
RgbaImage SnakeFront(int number, DWORD rgb) {
    RgbaImage img = Blank(640, 480);
    Box(&img, 0, 0, 640, 480, rgb);
    // The stripes come before the windows, which then cut through them too.
    for (int y = 0; y < 480; y += 40) Box(&img, 0, y, 640, y + 4, 0x202020);
    Box(&img, 40, 60, 280, 420, 0, 0);
    Box(&img, 360, 60, 600, 220, 0, 0);
    // The third window is an ellipse. Oval cannot cut it, since it writes alpha 255.
    for (int y = 260; y < 420; ++y)
        for (int x = 360; x < 600; ++x) {
            const double dx = (x - 480) / 120.0, dy = (y - 340) / 80.0;
            if (dx * dx + dy * dy <= 1.0) Put(&img, x, y, 0, 0);
        }
    Number(&img, 300, 20, number, 1, 6, 0xFFFFFF);
    return img;
}

// The turning picture: diagonal scales in two colours with a bright cross through the centre,
// so that its turn shows.
RgbaImage SnakeBack(int number, DWORD a, DWORD b) {
    RgbaImage img = Blank(640, 480);
    // The parity of two diagonal stripe counts gives the diamonds. Adding 480 keeps x - y from
    // going negative, where integer division would round the other way. At (20, 20) the counts are
    // 1 and 12, an odd sum, so colour a.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            Put(&img, x, y, ((x + y) / 40 + (x - y + 480) / 40) % 2 ? a : b, 255);
    Box(&img, 0, 232, 640, 248, 0xF0F0F0);
    Box(&img, 312, 0, 328, 480, 0xF0F0F0);
    Number(&img, 40, 40, number, 1, 10, 0xFFFF40);
    return img;
}

// An overlay frame: soft bands that move with the frame and its number large in the middle.
RgbaImage OverlayFrame(int number, int index) {
    RgbaImage img = Blank(1024, 576);
    for (int y = 0; y < 576; ++y) {
        // Bands are 48 rows high and rise 16 rows per index, repeating after 6. Twelve frames are
        // two full periods, so the step from the last frame back to the first matches the others.
        const int band = ((y + index * 16) / 48) % 2;
        for (int x = 0; x < 1024; ++x) Put(&img, x, y, band != 0 ? 0xFFE8B0 : 0xFFB060, 255);
    }
    Number(&img, 512 - 11 * 24 / 2, 288 - 5 * 24 / 2, number, 3, 24, 0x403020);
    return img;
}

// The folder must already exist, as opening the stream does not create it. An empty encoding or a
// stream that fails to open gives false.
bool Write(const fs::path& path, const RgbaImage& image) {
    const std::vector<BYTE> bytes = kqtools::EncodePng(image);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return !bytes.empty() && static_cast<bool>(out);
}

}  // namespace

bool WriteLeafFamilyPictures(const fs::path& effects, const fs::path& overlay) {
    bool ok = Write(effects / "Leaf.png", LeafAtlas());
    // &= does not short-circuit, so one failure does not stop the remaining pictures from being
    // written.
    ok &= Write(effects / "g_sp04a.png", CandleAtlasA());
    ok &= Write(effects / "g_sp04b.png", CandleAtlasB());
    ok &= Write(effects / "HEBI1.png", SnakeFront(1, 0x305030));
    ok &= Write(effects / "HEBI1BG.png", SnakeBack(1, 0x40A040, 0x206020));
    ok &= Write(effects / "HEBI2.png", SnakeFront(2, 0x503030));
    ok &= Write(effects / "HEBI2BG.png", SnakeBack(2, 0xA04040, 0x602020));
    // The numbers 1 and 4 are left out. File name and drawn number come from this list, while the
    // bands use the plain index and so move evenly across the gaps.
    const int numbers[12] = {0, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    for (int i = 0; i < 12; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Anm591_%03d.png", numbers[i]);
        ok &= Write(overlay / name, OverlayFrame(numbers[i], i));
    }
    return ok;
}
