// Writes the demo's start-up data into a staging folder, one sub-folder per archive:
//   wnd/      layouts of the screens, window skins (skin.def and their image set) and dialog
//             images                                                   -> wnd.arc
//   gd/       the logo, the title, the place selection and the extras pictures -> gd.arc
//   CDFiles/  the variable database (the build assembles the story's scripts from
//             demo/story/ into it)                                     -> CDFiles.arc
//   effects/  the scene effects' pictures (basin sprites, pentagram, the leaf family's
//             atlases and the snake's pictures), the battle's HUD and enemy sheets and the
//             full-screen animations                                    -> kq7730.bin
//   kq7734/   the cat's sprite sequence and its two sheets              -> kq7734.bin
//   am/       the looping overlay's twelve frames                       -> am.bin
//   kq7710/   the layouts of the button tray and the pop-up menu, the gallery's CG information
//             (the build adds the application configuration)          -> kq7710.bin
//   model/    the skinned figure "tiny_4anim_.x" and its two pictures    -> model.varc
//   loose/    files read loose from the data folder: the external characters' fonts and their
//             definition, image sets (backgrounds, stand-up pictures), "silent.bin" (one second
//             of silence, looped for the whole run) and the packs of the five sound banks:
//             "BM0000.bin" (BGM 1-3 and the short loops 4-24, of which the music
//             room offers 1-17 and 22-24),
//             "k0000.bin" (the six system sounds, which
//             are also SE 1-6, and more SE), "BV0000" (the story's voice lines),
//             "cgv.bin" (gallery voices) and "bi0001.bin" (background voices)
//   story_assets.kqs  the story's pictures and sounds by name, as "const" lines for the assembler
// The build packs each sub-folder into its archive in the data folder and copies loose/ there.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "data/md5.h"
#include "dialog_data.h"
#include "effect_pictures.h"
#include "extra_assets.h"
#include "extra_pictures.h"
#include "formats/anm_writer.h"
#include "formats/back_log_layout_writer.h"
#include "formats/cd3_writer.h"
#include "formats/cg_info_writer.h"
#include "formats/config_layout_writer.h"
#include "formats/demo_model.h"
#include "formats/gaf4_writer.h"
#include "formats/save_load_layout_writer.h"
#include "formats/sound_pack_writer.h"
#include "formats/ttf_writer.h"
#include "formats/x_writer.h"
#include "image/gaf4_format.h"
#include "place_pictures.h"
#include "quiz_pictures.h"
#include "screen_labels.h"
#include "script_asm/script_assembler.h"
#include "sprite_pictures.h"
#include "story_assets.h"
#include "title_pictures.h"

namespace fs = std::filesystem;

namespace {

bool WriteBytes(const fs::path& path, const std::vector<BYTE>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool WriteText(const fs::path& path, const std::string& text) {
    return WriteBytes(path, std::vector<BYTE>(text.begin(), text.end()));
}

// The back log's layout and picture.
bool WriteBackLog(const fs::path& wnd) {
    std::string error;
    if (!kqtools::WriteBackLogLayout((wnd / "BackLog.rcinfo.cd3").string(),
                                     kqtools::DemoBackLogLayout(), &error) ||
        !kqtools::WriteGaf4((wnd / "Log.4ag").string(), demo::BackLogImages(), &error)) {
        std::fprintf(stderr, "make_demo: back log: %s\n", error.c_str());
        return false;
    }
    return true;
}

// The configuration screen's layout and its image.
bool WriteConfigLayout(const fs::path& path, const fs::path& imagePath) {
    std::vector<BYTE> bytes;
    std::string error;
    if (!kqtools::BuildConfigLayout(demo::ConfigLayout(), &bytes, &error) ||
        !kqtools::WriteGaf4(imagePath.string(), demo::ConfigImages(), &error)) {
        std::fprintf(stderr, "make_demo: %s: %s\n", path.string().c_str(), error.c_str());
        return false;
    }
    return WriteBytes(path, bytes);
}

// The save/load screen's layout and its two one-image sets.
bool WriteSaveLoadScreen(const fs::path& folder) {
    std::vector<BYTE> bytes;
    std::string error;
    if (!kqtools::BuildSaveLoadLayout(kqtools::DemoSaveLoadLayout(), &bytes, &error) ||
        !WriteBytes(folder / "SaveMode.rcinfo.cd3", bytes)) {
        std::fprintf(stderr, "make_demo: SaveMode.rcinfo.cd3: %s\n", error.c_str());
        return false;
    }
    for (bool save : {true, false}) {
        const fs::path path = folder / (save ? "Save.4ag" : "Load.4ag");
        if (!kqtools::WriteGaf4(path.string(), demo::SaveLoadImages(save), &error)) {
            std::fprintf(stderr, "make_demo: %s: %s\n", path.string().c_str(), error.c_str());
            return false;
        }
    }
    return true;
}

// A glyph of boxes {left, bottom, right, top} in units of an em of 1000.
kqtools::TtfGlyph BoxGlyph(char32_t character, int advance,
                           std::initializer_list<std::array<int, 4>> boxes) {
    kqtools::TtfGlyph g;
    g.character = character;
    g.advance = advance;
    for (const auto& b : boxes) g.contours.push_back(kqtools::TtfRectangle(b[0], b[1], b[2], b[3]));
    return g;
}

// Writes the font and answers its MD5 as 32 hexadecimal digits ("" on failure).
std::string WriteFont(const fs::path& path, const kqtools::TtfFont& font) {
    std::vector<BYTE> bytes;
    std::string error;
    if (!kqtools::BuildTtf(font, &bytes, &error) || !WriteBytes(path, bytes)) {
        std::fprintf(stderr, "make_demo: %s: %s\n", path.string().c_str(), error.c_str());
        return "";
    }
    CMD5 md5;
    md5.Init();
    md5.Update(bytes.data(), static_cast<DWORD>(bytes.size()), nullptr);
    BYTE digest[16];
    char hex[33];
    md5.Final(digest);
    MD5ToHex(hex, digest);
    return hex;
}

// The two external-character fonts: single-byte "x-glyph [velk-a68s]" with glyphs at '!' .. '$',
// double-byte "ばんてろ文字" with glyphs at U+E000 .. U+E002 (codes 0xF040 .. 0xF042), and the
// definition that maps a few user-area codes of the texts to them.
bool WriteExternalCharacters(const fs::path& folder) {
    kqtools::TtfFont single;
    single.family = "x-glyph [velk-a68s]";
    single.unitsPerEm = 1000;
    single.ascent = 800;
    single.descent = 200;
    single.glyphs = {BoxGlyph(U'!', 500, {{{100, 0, 400, 100}}, {{200, 100, 300, 700}}}),
                     BoxGlyph(U'"', 500, {{{100, 300, 400, 400}}, {{200, 0, 300, 700}}}),
                     BoxGlyph(U'#', 500, {{{100, 0, 400, 700}}}),
                     BoxGlyph(U'$', 500, {{{50, 0, 150, 700}}, {{350, 0, 450, 700}}})};
    kqtools::TtfFont dbl;
    dbl.family = "\xE3\x81\xB0\xE3\x82\x93\xE3\x81\xA6\xE3\x82\x8D\xE6\x96\x87\xE5\xAD\x97";
    dbl.unitsPerEm = 1000;
    dbl.ascent = 880;
    dbl.descent = 120;
    dbl.glyphs = {BoxGlyph(U'\uE000', 1000,
                           {{{100, 0, 900, 100}}, {{100, 600, 900, 700}}, {{450, 0, 550, 700}}}),
                  BoxGlyph(U'\uE001', 1000,
                           {{{100, 0, 200, 700}}, {{800, 0, 900, 700}}, {{100, 300, 900, 400}}}),
                  BoxGlyph(U'\uE002', 1000, {{{100, 0, 900, 700}}})};
    const std::string singleMd5 = WriteFont(folder / "eudc1.bin", single);
    const std::string doubleMd5 = WriteFont(folder / "eudc2.bin", dbl);
    if (singleMd5.empty() || doubleMd5.empty()) return false;
    // Keys: the two bytes of the text's code. Single-byte entries: text code (the character shown
    // where the font is missing), glyph; double-byte entries: glyph code, unused.
    const std::string def = "ExternalSingleByteFont 0 \"" + singleMd5 +
                            "\" {\n"
                            "  char \"\xF0\x40\" 0x81A0 0x21;\n"
                            "  char \"\xF0\x41\" 0x81A0 0x22;\n"
                            "  char \"\xF0\x42\" 0x81A0 0x23;\n"
                            "  char \"\xF0\x43\" 0x81A0 0x24;\n"
                            "}\n"
                            "ExternalDoubleByteFont 0 \"" +
                            doubleMd5 +
                            "\" {\n"
                            "  char \"\xF1\x40\" 0xF040 0;\n"
                            "  char \"\xF1\x41\" 0xF041 0;\n"
                            "  char \"\xF8\xFC\" 0xF042 0;\n"
                            "}\n";
    return WriteText(folder / "eudd.def", def);
}

using kqtools::RgbaImage;

void Fill(RgbaImage* img, UINT x0, UINT y0, UINT x1, UINT y1, DWORD rgb) {
    for (UINT y = y0; y < y1; ++y)
        for (UINT x = x0; x < x1; ++x) {
            BYTE* p = &img->rgba[(static_cast<size_t>(y) * img->width + x) * 4];
            p[0] = static_cast<BYTE>(rgb >> 16), p[1] = static_cast<BYTE>(rgb >> 8),
            p[2] = static_cast<BYTE>(rgb), p[3] = 255;
        }
}

void Disc(RgbaImage* img, int cx, int cy, int rx, int ry, DWORD rgb) {
    for (int y = cy - ry; y <= cy + ry; ++y)
        for (int x = cx - rx; x <= cx + rx; ++x) {
            const double dx = double(x - cx) / rx, dy = double(y - cy) / ry;
            if (dx * dx + dy * dy <= 1.0 && x >= 0 && y >= 0 && x < int(img->width) &&
                y < int(img->height))
                Fill(img, x, y, x + 1, y + 1, rgb);
        }
}

// Digits of 3 x 5 blocks, row by row.
const char* const kDigits[10] = {
    "111101101101111", "010110010010111", "111001111100111", "111001111001111", "101101111001001",
    "111100111001111", "111100111101111", "111001001001001", "111101111101111", "111101111001111"};

// The number n in digits of 3 x 5 blocks of `block` pixels, its top-left corner at (x, y).
void Number(RgbaImage* img, UINT x, UINT y, UINT n, UINT block, DWORD rgb) {
    const std::string text = std::to_string(n);
    for (std::size_t d = 0; d < text.size(); ++d) {
        const char* glyph = kDigits[text[d] - '0'];
        for (UINT r = 0; r < 5; ++r)
            for (UINT c = 0; c < 3; ++c)
                if (glyph[r * 3 + c] == '1') {
                    const UINT bx = x + static_cast<UINT>(d) * 4 * block + c * block;
                    const UINT by = y + r * block;
                    Fill(img, bx, by, bx + block, by + block, rgb);
                }
    }
}

// Background 0: sky above a light band across the middle (rows 248-327), ground below, a sun in
// the sky's right part. Flat colours, so that the frame tests can pin its pixels.
RgbaImage DemoBackground() {
    RgbaImage img{1024, 576, std::vector<BYTE>(1024 * 576 * 4)};
    Fill(&img, 0, 0, 1024, 248, 0x203858);
    Fill(&img, 0, 248, 1024, 328, 0x70A8D8);
    Fill(&img, 0, 328, 1024, 576, 0x304020);
    Disc(&img, 820, 120, 50, 50, 0xF0D070);
    return img;
}

// Background 1: an evening sky, stored as JPEG.
RgbaImage DemoEvening() {
    RgbaImage img{1024, 576, std::vector<BYTE>(1024 * 576 * 4)};
    for (UINT y = 0; y < 576; ++y)
        Fill(&img, 0, y, 1024, y + 1, (0x60 + y / 6) << 16 | (0x30 + y / 8) << 8 | 0x50);
    Disc(&img, 300, 420, 120, 40, 0x202028);
    return img;
}

// A second stand-up, 320 x 560: a figure outline on a vertical gradient that fades out, with
// one to four marks in its corners (clockwise from the top-left) so that a misplaced or turned
// picture shows.
RgbaImage DemoOutlineFigure() {
    RgbaImage img{320, 560, std::vector<BYTE>(320 * 560 * 4)};
    for (UINT y = 0; y < 560; ++y)
        for (UINT x = 0; x < 320; ++x) {
            BYTE* p = &img.rgba[(static_cast<size_t>(y) * 320 + x) * 4];
            const double dx = (double(x) - 160) / 70, dy = (double(y) - 110) / 80;
            const double body = std::abs(double(x) - 160) - (50 + (double(y) - 200) / 4);
            const bool head = std::abs(dx * dx + dy * dy - 1.0) < 0.08;
            const bool torso = y >= 200 && y < 540 && std::abs(body) < 3;
            if (head || torso) {
                p[0] = 0x20, p[1] = 0x20, p[2] = 0x30, p[3] = 255;
            } else {
                p[0] = static_cast<BYTE>(0x60 + y / 8), p[1] = 0x90, p[2] = 0xD0;
                p[3] = static_cast<BYTE>(200 - y * 150 / 560);
            }
        }
    const UINT corners[4][2] = {{4, 4}, {300, 4}, {300, 540}, {4, 540}};
    for (UINT c = 0; c < 4; ++c)
        for (UINT m = 0; m <= c; ++m)
            Fill(&img, corners[c][0], corners[c][1] + m * 4, corners[c][0] + 14,
                 corners[c][1] + m * 4 + 2, 0xFFFFFF);
    return img;
}

// The basin's sprite sheet "g_sp03.png": 54 cells of 80 x 60, eight to a row, on a transparent
// 1024 x 1024 page; each cell a disc whose colour turns with the cell, its number written in
// digits of 3 x 5 blocks of 4 pixels.
RgbaImage BasinSprites() {
    RgbaImage img{1024, 1024, std::vector<BYTE>(1024 * 1024 * 4, 0)};
    for (UINT i = 0; i < 54; ++i) {
        const UINT x0 = 80 * (i % 8), y0 = 60 * (i / 8);
        const DWORD hue = 0x4080C0u + i * 0x030507u;
        Disc(&img, static_cast<int>(x0) + 32, static_cast<int>(y0) + 24, 28, 22, hue & 0xFFFFFF);
        for (UINT d = 0; d < 2; ++d) {
            const char* glyph = kDigits[d == 0 ? i / 10 : i % 10];
            for (UINT r = 0; r < 5; ++r)
                for (UINT c = 0; c < 3; ++c)
                    if (glyph[r * 3 + c] == '1') {
                        const UINT x = x0 + 20 + d * 16 + c * 4, y = y0 + 14 + r * 4;
                        Fill(&img, x, y, x + 4, y + 4, 0xFFFFFF);
                    }
        }
    }
    return img;
}

// "Pentagram.png": the magic circle the pentagram effect reveals, 572 x 583 on a transparent
// page: a gold ring, an inner ring and a five-pointed star of thick lines between them.
RgbaImage PentagramPicture() {
    const int w = 572, h = 583;
    RgbaImage img{w, h, std::vector<BYTE>(static_cast<size_t>(w) * h * 4, 0)};
    const double cx = 286, cy = 291, outer = 280, inner = 250;
    auto gold = [&](int x, int y) {
        BYTE* p = &img.rgba[(static_cast<size_t>(y) * w + x) * 4];
        p[0] = 0xF0, p[1] = 0xD0, p[2] = 0x70, p[3] = 0xFF;
    };
    double px[5], py[5];
    for (int k = 0; k < 5; ++k) {  // every second corner of a pentagon, from the top
        px[k] = cx + inner * std::cos(-1.5707963 + k * 4 * 3.14159265 / 5);
        py[k] = cy + inner * std::sin(-1.5707963 + k * 4 * 3.14159265 / 5);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double r = std::hypot(x - cx, y - cy);
            bool on = (r <= outer && r >= outer - 8) || (r <= inner + 3 && r >= inner - 3);
            for (int k = 0; k < 5 && !on; ++k) {
                const double ax = px[k], ay = py[k], bx = px[(k + 1) % 5], by = py[(k + 1) % 5];
                const double t = std::clamp(((x - ax) * (bx - ax) + (y - ay) * (by - ay)) /
                                                ((bx - ax) * (bx - ax) + (by - ay) * (by - ay)),
                                            0.0, 1.0);
                on = std::hypot(x - (ax + t * (bx - ax)), y - (ay + t * (by - ay))) <= 4.0;
            }
            if (on) gold(x, y);
        }
    return img;
}

// One picture of the animations and the scroll: a diagonal gradient in the picture's own hue,
// a frame and a grid of 100 pixels (so that a seam or a stretch shows), a disc that moves with
// the picture's number and the number itself in large digits. w x h pixels.
RgbaImage NumberedPicture(UINT w, UINT h, UINT number) {
    RgbaImage img{w, h, std::vector<BYTE>(static_cast<size_t>(w) * h * 4)};
    const DWORD hues[6] = {0xC04040, 0x40A040, 0x4060C0, 0xC0A030, 0xA040B0, 0x30A0A0};
    const DWORD hue = hues[number % 6];
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) {
            const UINT shade = 64 + (x + y) * 128 / (w + h);
            const DWORD r = ((hue >> 16) & 0xFF) * shade / 192,
                        g = ((hue >> 8) & 0xFF) * shade / 192, b = (hue & 0xFF) * shade / 192;
            const bool line = x % 100 == 0 || y % 100 == 0;
            Fill(&img, x, y, x + 1, y + 1, line ? 0xE0E0E0 : (r << 16 | g << 8 | b));
        }
    Fill(&img, 0, 0, w, 6, 0xFFFFFF);
    Fill(&img, 0, h - 6, w, h, 0xFFFFFF);
    Fill(&img, 0, 0, 6, h, 0xFFFFFF);
    Fill(&img, w - 6, 0, w, h, 0xFFFFFF);
    Disc(&img, static_cast<int>(w / 8 + (number % 4) * w / 4), static_cast<int>(h * 3 / 4),
         static_cast<int>(w / 12), static_cast<int>(w / 12), 0xF0F0F0);
    const UINT block = h / 12, digits = static_cast<UINT>(std::to_string(number).size());
    Number(&img, w / 2 - (4 * digits - 1) * block / 2, h / 2 - 3 * block, number, block, 0x101010);
    return img;
}

// Copies the rectangle {sx, sy, width, height} of src to (dx, dy) of dst.
void Blit(RgbaImage* dst, UINT dx, UINT dy, const RgbaImage& src, UINT sx, UINT sy, UINT width,
          UINT height) {
    for (UINT y = 0; y < height; ++y)
        std::copy_n(&src.rgba[((static_cast<size_t>(sy) + y) * src.width + sx) * 4], width * 4,
                    &dst->rgba[((static_cast<size_t>(dy) + y) * dst->width + dx) * 4]);
}

// A pair of 800 x 600 pictures (numbers first and first + 1) on a 1024 x 1024 page, each cut in
// four pieces: the left half, the upper right and the two halves of the lower right.
RgbaImage SplitPicturePair(UINT first) {
    RgbaImage page{1024, 1024, std::vector<BYTE>(1024 * 1024 * 4, 0)};
    for (UINT k = 0; k < 2; ++k) {
        const RgbaImage picture = NumberedPicture(800, 600, first + k);
        const UINT col = 1 + 402 * k;  // the halves of the two pictures side by side
        Blit(&page, col, 1, picture, 0, 0, 400, 600);
        Blit(&page, col, 603, picture, 400, 0, 400, 420);
        Blit(&page, 805, 1 + 364 * k, picture, 400, 420, 200, 180);
        Blit(&page, 805, 183 + 364 * k, picture, 600, 420, 200, 180);
    }
    return page;
}

// Three pictures of 640 x 480 on a 1024 x 1024 page (numbers first .. first + 2): the first at
// (0, 0), the second at (0, 480), the third cut into its left half at (640, 0) and its right half
// at (640, 480).
RgbaImage ThreePicturePage(UINT first) {
    RgbaImage page{1024, 1024, std::vector<BYTE>(1024 * 1024 * 4, 0)};
    Blit(&page, 0, 0, NumberedPicture(640, 480, first), 0, 0, 640, 480);
    Blit(&page, 0, 480, NumberedPicture(640, 480, first + 1), 0, 0, 640, 480);
    const RgbaImage third = NumberedPicture(640, 480, first + 2);
    Blit(&page, 640, 0, third, 0, 0, 320, 480);
    Blit(&page, 640, 480, third, 320, 0, 320, 480);
    return page;
}

// The background images of "bg0000.4ag" after the two scenes (image n has id n + 1):
//   2, 3  picture pairs 1-2 and 3-4 for the scroll, in its split layout
//   4-7   the four pictures of animation 1 (1024 x 576 each)
//   8, 9  the three-picture pages of animation 2, pictures 1-3 and 4-6
// The memory's old photographs (the first full-screen animation): faded sepia prints in a white
// border on a dark album page, the slope and its bakery long ago. 1: the slope with a figure
// waving at its top; 2: the bakery with its awning; 3: the station's clock; 4: two children on
// the slope, seen from below.
RgbaImage OldPhotograph(UINT k) {
    RgbaImage img{1024, 576, std::vector<BYTE>(1024 * 576 * 4)};
    Fill(&img, 0, 0, 1024, 576, 0x2A2018);
    Fill(&img, 172 + k * 6, 40, 852 + k * 6, 540, 0xF4EEDC);  // the print's border
    const int x0 = 196 + static_cast<int>(k) * 6, y0 = 64, x1 = x0 + 632, y1 = 516;
    // Sepia: a warm sky fading into the ground.
    for (int y = y0; y < y1; ++y) {
        const int t = (y - y0) * 40 / (y1 - y0);
        Fill(&img, x0, y, x1, y + 1,
             static_cast<DWORD>((0xC8 - t) << 16 | (0xB0 - t) << 8 | (0x88 - t)));
    }
    const DWORD ink = 0x5A4430, mid = 0x8A7050;
    if (k == 1 || k == 4) {  // the slope rising to the right
        for (int x = x0; x < x1; ++x) {
            const int top = y1 - 60 - (x - x0) * 220 / (x1 - x0);
            Fill(&img, x, top, x + 1, y1, mid);
        }
    }
    if (k == 1) {  // a figure at the top, one arm raised
        Disc(&img, x1 - 90, y1 - 330, 12, 12, ink);
        Fill(&img, x1 - 98, y1 - 318, x1 - 82, y1 - 276, ink);
        Fill(&img, x1 - 82, y1 - 350, x1 - 76, y1 - 314, ink);
    } else if (k == 2) {  // the bakery: walls, an awning of stripes, a door and a window
        Fill(&img, x0 + 140, y0 + 160, x1 - 140, y1, mid);
        for (int i = 0; i < 8; ++i)
            Fill(&img, x0 + 120 + i * 49, y0 + 130, x0 + 145 + i * 49, y0 + 170,
                 i % 2 ? ink : 0xE0D0B0);
        Fill(&img, x0 + 280, y1 - 160, x0 + 350, y1, ink);
        Fill(&img, x0 + 170, y1 - 200, x0 + 250, y1 - 120, 0xE8DCC0);
    } else if (k == 3) {  // the station's clock on its post
        Fill(&img, x0 + 310, y0 + 200, x0 + 322, y1, ink);
        Disc(&img, x0 + 316, y0 + 160, 80, 80, ink);
        Disc(&img, x0 + 316, y0 + 160, 70, 70, 0xEEE4CC);
        Fill(&img, x0 + 313, y0 + 100, x0 + 319, y0 + 163, ink);
        Fill(&img, x0 + 316, y0 + 157, x0 + 366, y0 + 163, ink);
    } else {  // two children on the slope
        for (int c = 0; c < 2; ++c) {
            const int cx = x0 + 220 + c * 90, base = y1 - 60 - (cx - x0) * 220 / (x1 - x0);
            Disc(&img, cx, base - 96, 14, 14, ink);
            Fill(&img, cx - 12, base - 82, cx + 12, base, ink);
        }
    }
    // Age: a darker rim and a few spots.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const int edge = std::min(std::min(x - x0, x1 - 1 - x), std::min(y - y0, y1 - 1 - y));
            BYTE* p = &img.rgba[(static_cast<size_t>(y) * 1024 + x) * 4];
            if (edge < 24)
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<BYTE>(p[c] * (200 + edge * 55 / 24) / 255);
            if ((x * 7919 + y * 104729 + static_cast<int>(k) * 31) % 4099 == 0)
                Disc(&img, x, y, 2, 2, 0xE8E0C8);
        }
    return img;
}

constexpr DWORD kFirstAnmImageId = 5;
constexpr DWORD kFirstAnmPageId = 9;

// The full-screen animations: 1 shows the four pictures of images 4-7, each faded in over 16
// ticks and held for 30 (the last for 60), with SE 7 after 30 ticks; 2 shows the six pictures of
// the two three-picture pages, faded in over 8 ticks and held for 20 (the last for 40).
bool WriteAnimations(const fs::path& folder) {
    kqtools::AnmDefinition one;
    one.seDelay = 30;
    one.seNumber = 7;
    for (DWORD k = 0; k < 4; ++k) {
        one.imageIds.push_back(kFirstAnmImageId + k);
        one.pictures.push_back({k, k == 3 ? 60u : 30u, 16});
    }
    kqtools::AnmDefinition two;
    two.layout = 1;
    two.imageIds = {kFirstAnmPageId, kFirstAnmPageId + 1};
    for (DWORD k = 0; k < 6; ++k) two.pictures.push_back({k, k == 5 ? 40u : 20u, 32});
    std::string error;
    for (const auto& [name, anm] : {std::pair{"Anm001.cd3", &one}, std::pair{"Anm002.cd3", &two}})
        if (!kqtools::WriteAnmFile((folder / name).string(), *anm, &error)) {
            std::fprintf(stderr, "make_demo: %s: %s\n", name, error.c_str());
            return false;
        }
    return true;
}

bool WriteImageSets(const fs::path& folder, demo::StoryConstants* story) {
    kqtools::Gaf4File bg;
    bg.images.resize(2);
    bg.images[0].chunks = {
        kqtools::PictChunk(kqtools::EncodePng(DemoBackground(), 2), kGaf4CodecPng),
        kqtools::TextChunk("FTAG", "demo\\bg_day.png")};
    bg.images[1].chunks = {
        kqtools::PictChunk(kqtools::EncodeJpeg(DemoEvening(), 2, 90), kGaf4CodecJpeg),
        kqtools::TextChunk("FTAG", "demo\\bg_evening.jpg")};
    const auto add = [&bg](const RgbaImage& picture, const char* tag) {
        bg.images.emplace_back().chunks = {
            kqtools::PictChunk(kqtools::EncodePng(picture, 2), kGaf4CodecPng),
            kqtools::TextChunk("FTAG", tag)};
    };
    add(SplitPicturePair(1), "demo\\scroll_1_2.png");
    add(SplitPicturePair(3), "demo\\scroll_3_4.png");
    for (UINT k = 1; k <= 4; ++k)
        add(OldPhotograph(k), ("demo\\anm1_" + std::to_string(k) + ".png").c_str());
    add(ThreePicturePage(1), "demo\\anm2_1_3.png");
    add(ThreePicturePage(4), "demo\\anm2_4_6.png");
    // A stand-up figure: colour without alpha, the outline in an extra alpha picture.
    RgbaImage figure{300, 500, std::vector<BYTE>(300 * 500 * 4)};
    RgbaImage alpha{300, 500, std::vector<BYTE>(300 * 500 * 4)};
    Fill(&figure, 0, 0, 300, 500, 0x8090A0);
    Disc(&figure, 150, 300, 110, 190, 0xC04060);
    Disc(&figure, 150, 90, 70, 80, 0xF0C8A0);
    Fill(&alpha, 0, 0, 300, 500, 0x000000);
    Disc(&alpha, 150, 300, 110, 190, 0xFFFFFF);
    Disc(&alpha, 150, 90, 70, 80, 0xFFFFFF);
    kqtools::Gaf4File bu;
    bu.images.resize(2);
    bu.images[0].chunks = {
        kqtools::PictChunk(kqtools::EncodePng(figure, 2), kGaf4CodecPng, POINT{362, 76}),
        kqtools::ExalChunk(kqtools::EncodePng(alpha, 0), kGaf4CodecPng),
        kqtools::MosaicChunk(kqtools::BuildMoz0({{kMosaicCircle, 150, 90, 40, 30, 0.0f}})),
        kqtools::TextChunk("FTAG", "demo\\figure.png")};
    bu.images[1].chunks = {
        kqtools::PictChunk(kqtools::EncodePng(DemoOutlineFigure(), 6), kGaf4CodecPng),
        kqtools::TextChunk("FTAG", "demo\\outline.png")};
    demo::AddStoryBackgrounds(&bg, story);
    demo::AddExtraBackgrounds(&bg, story);
    demo::AddStoryWindowBackground(&bg, story);
    demo::AddStoryStandUps(&bu, story);
    AddBattleExtraImages(&bu);
    std::string error;
    for (const auto& [name, set] : {std::pair{"bg0000.4ag", &bg}, std::pair{"bu0000.4ag", &bu}})
        if (!kqtools::WriteGaf4((folder / name).string(), *set, &error)) {
            std::fprintf(stderr, "make_demo: %s\n", error.c_str());
            return false;
        }
    return true;
}

// The window skins' image set: image 0 holds the frame cells of the message window (a 64 x 64
// nine-slice block at 0,0: 16-pixel borders, a 32-pixel centre) and of the name window (the same
// at 64,0); image 1 the wait icon strips, one row of five 16 x 16 cells per kind; image 2 a
// 32 x 32 emblem drawn as a fixed picture.
kqtools::Gaf4File DemoSkinImages() {
    RgbaImage cells{128, 64, std::vector<BYTE>(128 * 64 * 4)};
    for (UINT block = 0; block < 2; ++block) {
        const UINT x = block * 64;
        const DWORD edge = block == 0 ? 0x8090C0 : 0xC09060,
                    inner = block == 0 ? 0x182040 : 0x402818;
        Fill(&cells, x, 0, x + 64, 64, edge);
        Fill(&cells, x + 3, 3, x + 61, 61, 0xE0E8F0);
        Fill(&cells, x + 6, 6, x + 58, 58, inner);
        // Tick marks along the edge cells so that tiling shows.
        for (UINT t = 16; t < 48; t += 8) {
            Fill(&cells, x + t, 0, x + t + 2, 3, 0xFFFFFF);
            Fill(&cells, x + t, 61, x + t + 2, 64, 0xFFFFFF);
            Fill(&cells, x, t, x + 3, t + 2, 0xFFFFFF);
            Fill(&cells, x + 61, t, x + 64, t + 2, 0xFFFFFF);
        }
    }
    // The centre cells are translucent, so that the window opacity shows.
    for (UINT block = 0; block < 2; ++block)
        for (UINT y = 16; y < 48; ++y)
            for (UINT x = block * 64 + 16; x < block * 64 + 48; ++x)
                cells.rgba[(static_cast<size_t>(y) * 128 + x) * 4 + 3] = 0xC0;
    RgbaImage icons{80, 112, std::vector<BYTE>(80 * 112 * 4)};
    const DWORD colours[7] = {0xFFFFFF, 0xFFE060, 0x80FF80, 0x80C0FF, 0xFF8080, 0xFF80FF, 0xC0C0C0};
    for (UINT kind = 0; kind < 7; ++kind)
        for (UINT frame = 0; frame < 5; ++frame) {
            const UINT x = frame * 16, y = kind * 16, d = 2 + frame;
            Fill(&icons, x + 8 - d / 2 - 1, y + 3, x + 8 + d / 2 + 1, y + 13, colours[kind]);
        }
    for (size_t i = 0; i < icons.rgba.size(); i += 4)
        if (icons.rgba[i] == 0 && icons.rgba[i + 1] == 0 && icons.rgba[i + 2] == 0)
            icons.rgba[i + 3] = 0;
    RgbaImage emblem{32, 32, std::vector<BYTE>(32 * 32 * 4)};
    Disc(&emblem, 16, 16, 14, 14, 0xF0D070);
    Disc(&emblem, 16, 16, 8, 8, 0x806020);
    for (size_t i = 0; i < emblem.rgba.size(); i += 4)
        if (emblem.rgba[i] == 0 && emblem.rgba[i + 1] == 0 && emblem.rgba[i + 2] == 0)
            emblem.rgba[i + 3] = 0;
    kqtools::Gaf4File set;
    set.images.resize(3);
    set.images[0].chunks = {kqtools::PictChunk(kqtools::EncodePng(cells, 6), kGaf4CodecPng)};
    set.images[1].chunks = {kqtools::PictChunk(kqtools::EncodePng(icons, 6), kGaf4CodecPng)};
    set.images[2].chunks = {kqtools::PictChunk(kqtools::EncodePng(emblem, 6), kGaf4CodecPng)};
    return set;
}

// One window's frame layer over the 64 x 64 cell block at x; its right and bottom edges are
// anchored as `edges` says (the name box is laid out over the whole window's rectangle).
std::string DemoFrameLayer(int x, const char* blend, const char* edges) {
    auto cell = [x](const char* part, int cx, int cy, const char* h, const char* v) {
        return std::string("        ") + part + " " + std::to_string(x + cx) + " " +
               std::to_string(cy) + " " + h + " " + v + ";\n";
    };
    return std::string("    Variable {\n      Opacity Base;\n      Blend ") + blend +
           ";\n      Image 0;\n"
           "      AreaMargin { Left Begin 0; Top Begin 0; " +
           edges +
           " }\n"
           "      Frame { Left 16; Right 16; Top 16; Bottom 16; HCenter 32; VCenter 32; }\n"
           "      Parts {\n" +
           cell("TopLeft", 0, 0, "Fixed", "Fixed") + cell("TopRight", 48, 0, "Fixed", "Fixed") +
           cell("BottomLeft", 0, 48, "Fixed", "Fixed") +
           cell("BottomRight", 48, 48, "Fixed", "Fixed") + cell("Top", 16, 0, "Wrap", "Fixed") +
           cell("Bottom", 16, 48, "Wrap", "Fixed") + cell("Left", 0, 16, "Fixed", "Wrap") +
           cell("Right", 48, 16, "Fixed", "Wrap") + cell("Center", 16, 16, "Stretch", "Stretch") +
           "      }\n    }\n";
}

std::string DemoSkin(const char* name, const char* blend) {
    static const char* const kKinds[7] = {"Push", "Break", "PageEnd", "Auto",
                                          "Skip", "Fast",  "Voice"};
    std::string s = std::string("Skin \"") + name +
                    "\" {\n  Option NameExist;\n  ImageSet \"wnd_skin.4ag\";\n"
                    "  MessageWindow {\n    MinSize 200 100;\n    MaxSize 1024 576;\n"
                    "    DefaultSize 800 160;\n"
                    "    Text {\n      AreaMargin 28 24 28 20;\n      FontFace Gothic;\n"
                    "      TextFontSize 24;\n      TextFontWeight Normal;\n"
                    "      RubyFontSize 10;\n      RubyFontWeight Normal;\n"
                    "      LineSpace 8;\n      LineHeight Default;\n      CharSpace 0;\n"
                    "      CharAline Start;\n    }\n" +
                    DemoFrameLayer(0, blend, "Right End 0; Bottom End 0;") +
                    "    Fixed {\n      Opacity Frame;\n      Blend Normal;\n"
                    "      Image 2 0 0 32 32;\n"
                    "      AreaMargin { Left End -44; Top Begin 10; }\n    }\n  }\n"
                    "  NameWindow {\n    Position Begin 16 Begin -40;\n"
                    "    Size { LeftMargin 14; RightMargin 14; WidthMin 120; WidthMax 400; "
                    "Height 40; }\n"
                    "    Text {\n      AreaMargin 14 8 14 8;\n      FontFace Gothic;\n"
                    "      TextFontSize 22;\n    }\n" +
                    DemoFrameLayer(64, blend, "Right Begin 180; Bottom Begin 40;") + "  }\n";
    for (int k = 0; k < 7; ++k)
        for (int hidden = 0; hidden < 2; ++hidden) {
            const std::string y = std::to_string(k * 16);
            s += std::string("  WaitIcon ") + (hidden ? "Hidden" : "") + kKinds[k] + " {\n" +
                 (hidden ? "    Option Screen HRight VBottom;\n"
                           "    AreaMargin { Left End -40; Top End -40; }\n"
                         : "    Option TextEnd HLeft VTop;\n"
                           "    AreaMargin { Left Begin 4; Top Begin 4; }\n") +
                 "    Opacity Frame;\n    Blend Normal;\n    Image 1 0 " + y +
                 " 16 16;\n    Animation { Frame 5; Interval 100; NextCell 16 0; }\n  }\n";
        }
    return s + "}\n";
}

// "skin.def": the skin "Normal" a new game starts with and "Bright", whose frames blend Add.
bool WriteWindowSkins(const fs::path& folder) {
    const std::string def =
        "# window skins of the demo\n" + DemoSkin("Normal", "Normal") + DemoSkin("Bright", "Add");
    std::string error;
    if (!WriteText(folder / "skin.def", def)) return false;
    if (!kqtools::WriteGaf4((folder / "wnd_skin.4ag").string(), DemoSkinImages(), &error)) {
        std::fprintf(stderr, "make_demo: %s\n", error.c_str());
        return false;
    }
    return true;
}

constexpr int kRate = 44100;

int Ms(double ms) {
    return static_cast<int>(ms * kRate / 1000.0);
}

// Adds two PCM blocks of the same layout sample by sample (the shorter padded with silence).
std::vector<std::int16_t> Mix(std::vector<std::int16_t> a, const std::vector<std::int16_t>& b) {
    if (a.size() < b.size()) a.resize(b.size(), 0);
    for (std::size_t i = 0; i < b.size(); ++i) {
        int v = a[i] + b[i];
        a[i] = static_cast<std::int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
    }
    return a;
}

// loopStarts: the loop-start sample of each member (0 for the rest).
bool WritePack(const fs::path& path, const std::vector<std::vector<std::int16_t>>& sounds,
               const std::vector<std::uint32_t>& loopStarts = {}) {
    std::vector<kqtools::SoundPackMember> members(sounds.size());
    std::string error;
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        if (!kqtools::EncodeOggVorbis(sounds[i], 2, kRate, 0.4f, &members[i].ogg, &error)) break;
        if (i < loopStarts.size()) members[i].loopStart = loopStarts[i];
    }
    if (error.empty() && kqtools::WriteSoundPack(path.string(), members, &error)) return true;
    std::fprintf(stderr, "make_demo: %s: %s\n", path.string().c_str(), error.c_str());
    return false;
}

// The system sounds, by the screens' numbers: 0 focus, 1 decide, 2 cancel, 3 dialog opened,
// 4 a second click, 5 the opening swish.
std::vector<std::vector<std::int16_t>> SystemSounds() {
    using kqtools::NoisePcm;
    using kqtools::TonePcm;
    const int fade = Ms(2);
    return {
        Mix(NoisePcm(Ms(25), 2, kRate, 0.25, fade, 5, 7),
            TonePcm(Ms(25), 2, kRate, 2400, 2400, 0.2, fade, 6)),
        Mix(NoisePcm(Ms(20), 2, kRate, 0.2, fade, 4, 11),
            Mix(TonePcm(Ms(220), 2, kRate, 1318.5, 1318.5, 0.3, fade, 70),
                TonePcm(Ms(220), 2, kRate, 1975.5, 1975.5, 0.15, fade, 50))),
        TonePcm(Ms(180), 2, kRate, 330, 220, 0.4, Ms(5), 90),
        Mix(TonePcm(Ms(450), 2, kRate, 880, 880, 0.25, fade, 160),
            TonePcm(Ms(450), 2, kRate, 1318.5, 1318.5, 0.2, fade, 120)),
        Mix(NoisePcm(Ms(18), 2, kRate, 0.18, fade, 4, 13),
            TonePcm(Ms(18), 2, kRate, 1600, 1600, 0.15, fade, 5)),
        Mix(NoisePcm(Ms(600), 2, kRate, 0.3, Ms(250), 0, 17),
            TonePcm(Ms(600), 2, kRate, 300, 1200, 0.1, Ms(250), 0)),
    };
}

// Notes one after another (each `beat` ms, a soft decay), as a stereo block.
std::vector<std::int16_t> Phrase(const std::vector<double>& hz, double beat, double level) {
    std::vector<std::int16_t> out;
    for (double f : hz) {
        std::vector<std::int16_t> note =
            kqtools::TonePcm(Ms(beat), 2, kRate, f, f, level, Ms(4), beat * 0.6);
        out.insert(out.end(), note.begin(), note.end());
    }
    return out;
}

// Two BGM tunes: an intro bar, then a loop of four bars (loop start after the intro).
std::vector<std::vector<std::int16_t>> BgmTunes() {
    const std::vector<double> intro1 = {261.6, 329.6, 392.0, 523.3};
    const std::vector<double> loop1 = {261.6, 329.6, 392.0, 329.6, 220.0, 261.6, 329.6, 261.6,
                                       174.6, 220.0, 261.6, 220.0, 196.0, 246.9, 293.7, 246.9};
    const std::vector<double> intro2 = {220.0, 196.0, 174.6, 164.8};
    const std::vector<double> loop2 = {220.0, 261.6, 329.6, 261.6, 196.0, 246.9, 293.7, 246.9,
                                       174.6, 220.0, 261.6, 220.0, 164.8, 207.7, 246.9, 207.7};
    std::vector<std::vector<std::int16_t>> tunes;
    for (const auto* parts : {&intro1, &intro2}) {
        const auto& loop = parts == &intro1 ? loop1 : loop2;
        std::vector<std::int16_t> tune = Phrase(*parts, 250, 0.25);
        std::vector<std::int16_t> body = Phrase(loop, 250, 0.25);
        tune.insert(tune.end(), body.begin(), body.end());
        tunes.push_back(tune);
    }
    return tunes;
}

// The other tracks, up to BGM 24: a short arpeggio each, a step higher per number, looping from
// the start. The music room offers twenty of them: its track table plays BGM 1-17 and 22-24, so
// 18-21 are in the pack but not in the room.
void AddMusicRoomTunes(std::vector<std::vector<std::int16_t>>* bgm,
                       std::vector<std::uint32_t>* loops) {
    for (int n = static_cast<int>(bgm->size()) + 1; n <= 24; ++n) {
        const double root = 196.0 * std::pow(2.0, (n - 3) / 12.0);
        bgm->push_back(Phrase({root, root * 1.25, root * 1.5, root * 1.25}, 200, 0.2));
        loops->push_back(0);
    }
}

// SE 7-18 after the system sounds: a chime, a knock, a rising sweep, blips, and the two sounds
// of the pentagram (14 its flash, 18 its trace).
std::vector<std::vector<std::int16_t>> MoreSe() {
    using kqtools::NoisePcm;
    using kqtools::TonePcm;
    return {
        Phrase({1046.5, 1318.5, 1568.0}, 120, 0.3),
        Mix(NoisePcm(Ms(60), 2, kRate, 0.4, Ms(2), 15, 23),
            TonePcm(Ms(60), 2, kRate, 120, 90, 0.4, Ms(2), 20)),
        TonePcm(Ms(500), 2, kRate, 200, 1600, 0.25, Ms(20), 0),
        // 10-13: short blips, one pitch each.
        TonePcm(Ms(150), 2, kRate, 523.3, 523.3, 0.25, Ms(5), 40),
        TonePcm(Ms(150), 2, kRate, 587.3, 587.3, 0.25, Ms(5), 40),
        TonePcm(Ms(150), 2, kRate, 659.3, 659.3, 0.25, Ms(5), 40),
        TonePcm(Ms(150), 2, kRate, 698.5, 698.5, 0.25, Ms(5), 40),
        // 14: the pentagram's flash, a bright chord over a burst of noise.
        Mix(NoisePcm(Ms(700), 2, kRate, 0.2, Ms(300), 150, 29),
            Mix(TonePcm(Ms(700), 2, kRate, 1568.0, 1568.0, 0.25, Ms(250), 300),
                TonePcm(Ms(700), 2, kRate, 2093.0, 2093.0, 0.2, Ms(250), 300))),
        // 15-17: more blips.
        TonePcm(Ms(150), 2, kRate, 784.0, 784.0, 0.25, Ms(5), 40),
        TonePcm(Ms(150), 2, kRate, 880.0, 880.0, 0.25, Ms(5), 40),
        TonePcm(Ms(150), 2, kRate, 987.8, 987.8, 0.25, Ms(5), 40),
        // 18: the pentagram's trace, a glide upwards that dies away within two seconds.
        Mix(TonePcm(Ms(1800), 2, kRate, 220, 880, 0.25, Ms(400), 900),
            TonePcm(Ms(1800), 2, kRate, 330, 1320, 0.12, Ms(400), 900)),
    };
}

// SE 24-27 after the extra scene's: what the battle plays beyond the numbers it shares with the
// sounds before them (24 the first enemy falling on the player, 25-27 an enemy's defeat).
std::vector<std::vector<std::int16_t>> BattleSe() {
    using kqtools::NoisePcm;
    using kqtools::TonePcm;
    return {
        Mix(NoisePcm(Ms(500), 2, kRate, 0.35, Ms(5), 300, 31),
            TonePcm(Ms(500), 2, kRate, 90, 45, 0.35, Ms(5), 300)),
        TonePcm(Ms(1200), 2, kRate, 1200, 150, 0.25, Ms(10), 600),
        TonePcm(Ms(1200), 2, kRate, 900, 120, 0.25, Ms(10), 600),
        Mix(TonePcm(Ms(1500), 2, kRate, 1500, 100, 0.2, Ms(10), 800),
            NoisePcm(Ms(1500), 2, kRate, 0.12, Ms(10), 800, 37)),
    };
}
constexpr size_t kBattleSeFirst = 24;

// The extras: their pictures, with the gallery's thumbnails made from the backgrounds they stand
// for, and the gallery's CG information. Category 1: the library (with a voice), the slope and
// the platform, one entry each, so that every picture the story shows has a thumbnail of its
// own, and the scrolled pair that the story never shows; category 2: the evening. Sheet 0 holds
// the thumbnails of the library, the slope, the platform and the pair (cells 0-3), sheet 1 the
// evening's (cell 0).
bool WriteExtras(const fs::path& gd, const fs::path& kq7710, const demo::StoryConstants& story) {
    auto thumb = [](const RgbaImage& picture, UINT w, UINT h) {
        return demo::ScalePicture(picture, w, h, 128, 72);
    };
    demo::ExtraThumbnails thumbs;
    thumbs.sheet0 = {thumb(demo::StoryBackgroundPicture("BG_LIBRARY"), 1024, 576),
                     thumb(demo::StoryBackgroundPicture("BG_SLOPE"), 1024, 576),
                     thumb(demo::StoryBackgroundPicture("BG_PLATFORM"), 1024, 576),
                     thumb(NumberedPicture(800, 600, 3), 800, 600)};
    thumbs.sheet1 = {thumb(DemoEvening(), 1024, 576)};
    thumbs.replay1 = thumb(demo::StoryBackgroundPicture("BG_SLOPE"), 1024, 576);
    bool ok = demo::WriteExtraPictures(gd, thumbs);

    auto entry = [](LONG voice, LONG sheet, LONG cell, std::vector<kqtools::CgVariationDesc> v) {
        kqtools::CgEntryDesc e;
        e.voice = voice;
        e.sheet = sheet;
        e.cell = cell;
        e.variations = std::move(v);
        return e;
    };
    const auto bg = [&story](const char* name) { return demo::StoryConstantValue(story, name); };
    kqtools::CgInfoDesc info;
    info.layout = {2, 128, 72, 1, 1, 4, 4, 300, 80, 20, 30, 4, 3};
    info.categories = {
        {{entry(100004, 0, 0, {{0, bg("BG_LIBRARY")}}), entry(0, -1, -1, {{0, bg("BG_SLOPE")}}),
          entry(0, -1, -1, {{0, bg("BG_PLATFORM")}}), entry(0, -1, -1, {{1, 4}})}},
        {{entry(0, 1, 0, {{0, 2}})}}};
    std::string error;
    if (!kqtools::WriteCgInfo((kq7710 / "ExtraCG.CGInfo.cd3").string(), info, &error)) {
        std::fprintf(stderr, "make_demo: ExtraCG.CGInfo.cd3: %s\n", error.c_str());
        ok = false;
    }
    return ok;
}

}  // namespace

const char kUsage[] = R"(usage:
  make_demo STAGING_FOLDER
      writes the demo's start-up data into STAGING_FOLDER (made when missing), one sub-folder
      per archive that the build then packs with arc_tool into the data folder:
        wnd/      layouts of the screens, window skins and dialog images   -> wnd.arc
        gd/       the logo, the title, the place selection and the extras pictures -> gd.arc
        CDFiles/  the variable database (the story's scripts join it)   -> CDFiles.arc
        effects/  the scene effects' pictures (basin sprites, pentagram, the leaf family's
                  atlases and the snake's pictures), the battle's sheets and the
                  full-screen animations Anm001.cd3 and Anm002.cd3        -> kq7730.bin
        kq7734/   the cat's sprite sequence and its sheets               -> kq7734.bin
        am/       the looping overlay's twelve frames                     -> am.bin
        kq7710/   the layouts of the button tray and the pop-up menu and the gallery's CG
                  information (the build adds the application configuration)
                                                                          -> kq7710.bin
        model/    the skinned figure "tiny_4anim_.x" and its two pictures    -> model.varc
      and loose/, files the build copies into the data folder as they are: the external
      characters' fonts and definition, image sets, and the sound packs
        silent.bin  one second of silence, looped for the whole run
        BM0000.bin  BGM 1-3, looping after a one-second intro; the story's BGM 4; the short
                    loops 5-24, 13 the quiz's (the music room offers 1-17 and 22-24)
        QG.varc     the quiz screens' pictures
        k0000.bin   the six system sounds (also SE 1-6), SE 7-18, the story's SE 19-23 and
                    the battle's SE 24-27
        BV0000      the story's voice lines 1-9
        cgv.bin     two gallery voices
        bi0001.bin  two background voices
      and story_assets.kqs, the story's pictures and sounds by name ("const NAME VALUE")
  make_demo --help
      prints this text

Exit status: 0 success, 1 a file that cannot be written, 2 wrong arguments.
)";

// The story's asset table: what make_demo adds to the sets and packs, by the names the story's
// scripts use; written as "story_assets.kqs" beside the staging folders.
bool WriteStoryConstants(const fs::path& path, const demo::StoryConstants& names) {
    return WriteText(path, demo::StoryConstantsSource(names));
}

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    fs::path root = argv[1];
    for (const char* sub :
         {"wnd", "gd", "CDFiles", "effects", "am", "kq7710", "kq7734", "model", "loose"})
        fs::create_directories(root / sub);
    bool ok = true;
    ok &= WriteBackLog(root / "wnd");
    ok &= WriteConfigLayout(root / "wnd" / "Config1.rcinfo.cd3", root / "wnd" / "Config1.4ag");
    ok &= WriteWindowSkins(root / "wnd");
    ok &= demo::WriteDialogData(root / "wnd", root / "kq7710");
    ok &= WriteSaveLoadScreen(root / "wnd");
    ok &= demo::WriteTitlePictures(root / "gd");
    ok &= demo::WritePlacePictures(root / "gd");
    ok &= WriteBytes(root / "CDFiles" / "Variable.vdb",
                     kqtools::BuildVariableDatabase({{"gFlag", 0},
                                                     {"nCheat", 0x8000},
                                                     {"rv", 0x8001},
                                                     {"chara", 0x8002},
                                                     {"place", 0x8003},
                                                     {"riddle", 0x8004}}));
    ok &= WriteBytes(root / "effects" / "g_sp03.png", kqtools::EncodePng(BasinSprites()));
    ok &= WriteBytes(root / "effects" / "Pentagram.png", kqtools::EncodePng(PentagramPicture()));
    ok &= WriteLeafFamilyPictures(root / "effects", root / "am");
    ok &= WriteBattlePictures(root / "effects");
    ok &= WriteSpriteSequences(root / "kq7734");
    const std::string model = kqtools::WriteXText(kqtools::DemoFigureModel());
    ok &= WriteBytes(root / "model" / kqtools::kDemoModelMember,
                     std::vector<BYTE>(model.begin(), model.end()));
    for (const kqtools::DemoTexture& t : kqtools::DemoFigureTextures())
        ok &= WriteBytes(root / "model" / t.name, kqtools::EncodePng(t.image));
    ok &= WriteAnimations(root / "effects");
    ok &= WriteExternalCharacters(root / "loose");
    demo::StoryConstants story;
    ok &= WriteImageSets(root / "loose", &story);
    ok &= WriteExtras(root / "gd", root / "kq7710", story);
    ok &= WritePack(root / "loose" / "silent.bin", {kqtools::SilencePcm(kRate, 2)});
    std::vector<std::vector<std::int16_t>> se = SystemSounds();
    for (auto& sound : MoreSe()) se.push_back(std::move(sound));
    demo::AddStorySe(&se, kRate, &story);
    demo::AddExtraSe(&se, kRate, &story);
    if (se.size() + 1 != kBattleSeFirst) {
        std::fprintf(stderr, "make_demo: the battle's sounds would not start at SE %zu\n",
                     kBattleSeFirst);
        return 1;
    }
    for (auto& sound : BattleSe()) se.push_back(std::move(sound));
    demo::AddRainSe(&se, kRate, &story);
    ok &= demo::WriteSoundLibraryFiles(root / "loose", kRate);
    ok &= WritePack(root / "loose" / "k0000.bin", se);
    std::vector<std::vector<std::int16_t>> bgm = BgmTunes();
    demo::AddStoryBgm(&bgm, kRate, &story);
    std::vector<std::uint32_t> bgmLoops(bgm.size(), static_cast<std::uint32_t>(kRate));
    AddMusicRoomTunes(&bgm, &bgmLoops);
    // BGM 13, the quiz's selection music: a short bright loop.
    bgm[12] = Phrase({523.3, 659.3, 784.0, 659.3, 587.3, 698.5, 880.0, 698.5}, 200, 0.22);
    ok &= WritePack(root / "loose" / "BM0000.bin", bgm, bgmLoops);
    std::vector<std::vector<std::int16_t>> voices;
    demo::AddStoryVoices(&voices, kRate, &story);
    ok &= WritePack(root / "loose" / "BV0000", voices);
    ok &= WritePack(root / "loose" / "cgv.bin",
                    {Phrase({392.0, 440.0, 392.0}, 150, 0.3), Phrase({294.0, 262.0}, 200, 0.3)});
    ok &= WritePack(root / "loose" / "bi0001.bin", {Phrase({150.0, 160.0, 150.0, 140.0}, 300, 0.15),
                                                    Phrase({180.0, 170.0, 190.0}, 300, 0.15)});
    ok &= demo::WriteQuizPictures(root / "loose" / "QG.varc");
    ok &= WriteStoryConstants(root / "story_assets.kqs", story);
    return ok ? 0 : 1;
}
