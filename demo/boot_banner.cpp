// Draws the start-up dialog's banner, the product data library's bitmap 101, and writes it as
// the bytes of a C++ array initialiser for that library to build in:
//   make_boot_banner OUT
// The bitmap is 320 x 80: its width and height as little-endian 32-bit words, then the rows from
// the top, each pixel a little-endian 0x00RRGGBB word. The band goes from deep blue to violet,
// with the game's title, its "demo" line and a light rule near the foot.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/kernel/cp932_literal.h"
#include "title_pictures.h"

namespace {

constexpr UINT kWidth = 320, kHeight = 80;

kqtools::RgbaImage BannerPicture() {
    kqtools::RgbaImage img{kWidth, kHeight, std::vector<BYTE>(size_t{kWidth} * kHeight * 4)};
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x) {
            const DWORD r = 0x1C + x * 0x50 / kWidth, g = 0x2E, b = 0x6A + y * 0x40 / kHeight;
            demo::DrawBox(&img, static_cast<int>(x), static_cast<int>(y), static_cast<int>(x) + 1,
                          static_cast<int>(y) + 1, (r << 16) | (g << 8) | b);
        }
    demo::DrawBox(&img, 0, kHeight - 12, kWidth, kHeight - 10, 0xE8ECF4);
    demo::DrawCentredLabel(&img, kWidth / 2, 10, 36, 700, KQ_CP932("灯のゆくえ"), 0xFFFFFF);
    demo::DrawLabel(&img, 246, 50, 14, 400, KQ_CP932("デモ版"), 0xF0C040);
    return img;
}

const char kHelp[] =
    "usage: make_boot_banner OUT\n"
    "  Draws the start-up dialog's banner (the game's title over its gradient) and writes it to\n"
    "  OUT as the C++ array initialiser the product data library builds in.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc != 2) {
        std::fputs(kHelp, stderr);
        return 2;
    }
    const kqtools::RgbaImage img = BannerPicture();
    std::vector<std::uint32_t> words = {kWidth, kHeight};
    for (size_t i = 0; i < img.rgba.size(); i += 4)
        words.push_back(std::uint32_t{img.rgba[i]} << 16 | std::uint32_t{img.rgba[i + 1]} << 8 |
                        img.rgba[i + 2]);
    std::ofstream out(argv[1], std::ios::trunc);
    out << "// Made by make_boot_banner from demo/boot_banner.cpp.\n";
    int column = 0;
    for (std::uint32_t w : words)
        for (int k = 0; k < 4; ++k) {
            out << ((w >> (8 * k)) & 0xFF) << (++column % 24 == 0 ? ",\n" : ",");
        }
    out << "\n";
    if (!out) {
        std::fprintf(stderr, "make_boot_banner: %s: cannot be written\n", argv[1]);
        return 1;
    }
    return 0;
}
