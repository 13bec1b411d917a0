// make_o3d: draws the pictures of the demo's 3D room and writes them as the image set
// "room0000.4ag", in the order of the room's texture names: wall, floor, water, glow, sky, detail.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "formats/gaf4_writer.h"
#include "image/gaf4_format.h"

namespace {

using kqtools::RgbaImage;

constexpr UINT kSize = 64;

template <class Paint>
RgbaImage Draw(Paint paint) {
    RgbaImage img{kSize, kSize, {}};
    for (UINT y = 0; y < kSize; ++y)
        for (UINT x = 0; x < kSize; ++x) {
            const unsigned argb = paint(static_cast<int>(x), static_cast<int>(y));
            img.rgba.insert(img.rgba.end(), {BYTE(argb >> 16), BYTE(argb >> 8), BYTE(argb), BYTE(argb >> 24)});
        }
    return img;
}

unsigned Rgb(int r, int g, int b, int a = 255) {
    auto c = [](int v) { return static_cast<unsigned>(v < 0 ? 0 : v > 255 ? 255 : v); };
    return (c(a) << 24) | (c(r) << 16) | (c(g) << 8) | c(b);
}

const char kHelp[] =
    "usage:\n"
    "  make_o3d OUT/room0000.4ag\n"
    "      Draws the six pictures of the demo's 3D room (wall, floor, water, glow, sky, detail,\n"
    "      in the order of the room's texture names) and writes them as an image set, keyed by\n"
    "      its file name.\n"
    "  make_o3d --help\n"
    "      Prints this text.\n"
    "\n"
    "Exit status: 0 success, 1 the set cannot be written, 2 usage.\n";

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
    const RgbaImage pictures[] = {
        // Bricks: rows of 16, offset every other row, with mortar lines.
        Draw([](int x, int y) {
            const int row = y / 16, bx = (x + (row % 2) * 16) % 32;
            if (y % 16 == 0 || bx == 0) return Rgb(200, 196, 188);
            return Rgb(150 + (row * 23 % 30), 78 + (bx * 3 % 20), 60);
        }),
        // Floor boards: a warm checker with a darker grain.
        Draw([](int x, int y) {
            const bool dark = ((x / 32) + (y / 32)) % 2 != 0;
            const int grain = static_cast<int>(12 * std::sin(y * 0.7 + x * 0.05));
            return dark ? Rgb(120 + grain, 82 + grain, 50) : Rgb(190 + grain, 150 + grain, 100);
        }),
        // Water: blue waves, half transparent.
        Draw([](int x, int y) {
            const double w = std::sin(x * 0.3) + std::sin((x + 2 * y) * 0.19);
            return Rgb(40 + static_cast<int>(30 * w), 110 + static_cast<int>(40 * w), 220, 180);
        }),
        // Glow: a warm disc fading out to the edge.
        Draw([](int x, int y) {
            const double d = std::hypot(x - 31.5, y - 31.5) / 32.0;
            const int v = static_cast<int>(255 * std::fmax(0.0, 1.0 - d));
            return Rgb(v, v * 4 / 5, v / 2, v);
        }),
        // Sky: a gradient from deep blue to pale at the horizon, with two clouds.
        Draw([](int x, int y) {
            const double c1 = std::hypot((x - 16) * 0.5, y - 20), c2 = std::hypot((x - 46) * 0.4, y - 28);
            if (c1 < 6 || c2 < 5) return Rgb(240, 240, 245);
            return Rgb(60 + y * 2, 100 + y * 2, 200 + y / 2);
        }),
        // Detail: a fine grey grain that the floor multiplies in.
        Draw([](int x, int y) {
            const int v = 200 + ((x * 37 + y * 91) % 56);
            return Rgb(v, v, v);
        }),
    };
    kqtools::Gaf4File set;
    for (const RgbaImage& picture : pictures) {
        kqtools::Gaf4Image image;
        image.chunks = {kqtools::PictChunk(kqtools::EncodePng(picture, 6), kGaf4CodecPng)};
        set.images.push_back(image);
    }
    std::string error;
    if (!kqtools::WriteGaf4(argv[1], set, &error)) return std::fprintf(stderr, "make_o3d: %s\n", error.c_str()), 1;
    return 0;
}
