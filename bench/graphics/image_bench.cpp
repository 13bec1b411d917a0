// Image loading beside the libraries it is built on: a 1024 x 576 background and a 600 x 900
// stand-up picture with an extra alpha picture decoded from a GAF4 set into a 32-bit texture
// buffer, against libpng / libjpeg-turbo decoding the same picture from a plain file into the
// same buffer; and dirty-area merging against pixman's region union.
#include <benchmark/benchmark.h>

#include <pixman.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "formats/gaf4_writer.h"
#include "image/dirty_area.h"
#include "image/gaf4_format.h"
#include "image/gaf4_loader.h"
#include "image/gaf4_utility.h"
#include "platform/kernel/path_map.h"
#include "support/temp_path.h"

namespace {

using kqtools::RgbaImage;

// A picture with smooth areas and edges, like a drawn background.
RgbaImage Scene(UINT w, UINT h, bool figure) {
    RgbaImage img{w, h, std::vector<BYTE>(static_cast<size_t>(w) * h * 4)};
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) {
            BYTE* p = &img.rgba[(static_cast<size_t>(y) * w + x) * 4];
            // The ellipse has half-axes w / 3 and h / 2.5, which is 200 and 360 px for the 600 x
            // 900 figure. Converting to double before subtracting the centre avoids unsigned
            // wrap-around to the left of it and above it.
            const double dx = (double(x) - w / 2.0) / (w / 3.0),
                         dy = (double(y) - h / 2.0) / (h / 2.5);
            const bool inside = dx * dx + dy * dy < 1.0;
            p[0] = static_cast<BYTE>(inside ? 200 - y / 8 : 40 + y / 5);
            p[1] = static_cast<BYTE>(inside ? 90 + x / 9 : 70 + (x ^ y) % 16);
            p[2] = static_cast<BYTE>(((x / 32 + y / 32) & 1) != 0 ? 160 : 120);
            p[3] = figure ? (inside ? 255 : 0) : 255;
        }
    return img;
}

struct Fixture {
    kqtest::ScopedTempFolder scratch{"kq-image-bench"};
    std::string folder;
    std::string bgSet, buSet, bgPng, bgJpeg, buPng;
    Fixture() {
        folder = scratch.path();
        const RgbaImage bg = Scene(1024, 576, false), bu = Scene(600, 900, true);
        RgbaImage alpha = bu;
        // Only red receives the alpha value, 255 inside the figure and 0 outside; green and blue
        // keep the picture's colours.
        for (size_t i = 0; i < alpha.rgba.size(); i += 4) alpha.rgba[i] = alpha.rgba[i + 3];
        const std::vector<BYTE> png = kqtools::EncodePng(bg, 2),
                                jpeg = kqtools::EncodeJpeg(bg, 2, 90);
        const std::vector<BYTE> buRgba = kqtools::EncodePng(bu, 6);
        kqtools::Gaf4File bgFile;
        bgFile.images.resize(2);
        // The same bytes are also written as plain files below, so both decoders of a background
        // unpack an identical stream. Image 0 is the PNG and image 1 the JPEG, the indices handed
        // to Gaf4Decode.
        bgFile.images[0].chunks = {kqtools::PictChunk(png, kGaf4CodecPng)};
        bgFile.images[1].chunks = {kqtools::PictChunk(jpeg, kGaf4CodecJpeg)};
        kqtools::Gaf4File buFile;
        buFile.images.resize(1);
        // In the set the stand-up is two PNG streams, picture and alpha, while bu.png is a single
        // one, so the two stand-up benchmarks differ in the number of streams they decode.
        buFile.images[0].chunks = {kqtools::PictChunk(kqtools::EncodePng(bu, 2), kGaf4CodecPng),
                                   kqtools::ExalChunk(kqtools::EncodePng(alpha, 0), kGaf4CodecPng)};
        bgSet = folder + "/bg0000.4ag";
        buSet = folder + "/bu0000.4ag";
        kqtools::WriteGaf4(bgSet, bgFile, nullptr);
        kqtools::WriteGaf4(buSet, buFile, nullptr);
        bgPng = Write("bg.png", png);
        bgJpeg = Write("bg.jpg", jpeg);
        buPng = Write("bu.png", buRgba);
    }
    std::string Write(const char* name, const std::vector<BYTE>& bytes) const {
        const std::string path = folder + "/" + name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a decoder opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
};

// Built on the first call, which happens while a benchmark evaluates its arguments, so encoding
// and writing the files stay outside the timed loops; later benchmarks reuse them.
const Fixture& Files() {
    static const Fixture fixture;
    return fixture;
}

// The locked level of a 1024 x 1024 A8R8G8B8 texture.
std::vector<BYTE>& Texture() {
    // One buffer serves the decoders in turn, with 4096 bytes per row, of which a 600 px wide
    // picture fills 2400. Being static, its 4 MB are allocated once and not per iteration.
    static std::vector<BYTE> bits(1024 * 1024 * 4);
    return bits;
}

void Gaf4Decode(benchmark::State& state, const std::string& path, UINT image) {
    std::vector<BYTE>& bits = Texture();
    BYTE key[kGaf4KeyBufferSize];
    // The loader opens the program's form of the path (the temporary folder may hold any name).
    const std::string program = platform::ToProgramPath(path);
    // The key is made from the path once, before the loop. Opening the file and setting the
    // content key are timed, just as the library versions open their file in each iteration.
    const UINT keyLength = Make4agKeyFromPath(program.c_str(), key);
    for (auto _ : state) {
        CGaf004Loader loader;
        if (loader.OpenFile(program.c_str(), key, keyLength) != 0 ||
            FAILED(SetGaf4ContentKey(&loader))) {
            state.SkipWithError("open");
            return;
        }
        Gaf4PlaneDesc plane{};
        plane.size = kGaf4PlaneDescSize;
        plane.kind = kGaf4PlaneMasked;
        plane.pitch = 4096;
        // These masks put blue in the lowest byte, so on a little-endian machine memory holds B,
        // G, R, A, the order that the libpng and libjpeg functions below also ask for.
        plane.channelR = 0xFF0000, plane.channelG = 0xFF00, plane.channelB = 0xFF,
        plane.channelA = 0xFF000000;
        plane.bytesPerPixel = 4;
        plane.bits = bits.data();
        if (loader.Decode(image, &plane, 1, nullptr, nullptr) != 0) {
            state.SkipWithError("decode");
            return;
        }
        benchmark::DoNotOptimize(bits.data());
    }
}

// libpng straight into the texture rows: BGRA output, an opaque filler for RGB.
void LibpngDecode(benchmark::State& state, const std::string& path) {
    std::vector<BYTE>& bits = Texture();
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // libpng reports errors by jumping back here, so this has to be set before the first
        // reading call, and again for each new png structure, which holds the jump buffer.
        if (setjmp(png_jmpbuf(png))) {
            state.SkipWithError("libpng");
            png_destroy_read_struct(&png, &info, nullptr);
            std::fclose(f);
            return;
        }
        png_init_io(png, f);
        png_read_info(png, info);
        // Transformations must be requested after png_read_info and before png_read_update_info.
        // The filler is for RGB only: an RGBA row already has four bytes per pixel.
        png_set_bgr(png);
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB)
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_read_update_info(png, info);
        const png_uint_32 h = png_get_image_height(png, info);
        for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, bits.data() + 4096 * y, nullptr);
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        benchmark::DoNotOptimize(bits.data());
    }
}

void LibjpegDecode(benchmark::State& state, const std::string& path) {
    std::vector<BYTE>& bits = Texture();
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        // The error handler must be in place before jpeg_create_decompress. The standard one ends
        // the process on a fatal error, so no failure comes back to this loop.
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, f);
        jpeg_read_header(&cinfo, TRUE);
        // jpeg_read_header sets a default output colour space, so the BGRA choice, an extension of
        // libjpeg-turbo, has to come after it and before jpeg_start_decompress.
        cinfo.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = bits.data() + 4096 * cinfo.output_scanline;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(f);
        benchmark::DoNotOptimize(bits.data());
    }
}

void BM_BackgroundPng_Gaf4(benchmark::State& s) {
    Gaf4Decode(s, Files().bgSet, 0);
}
void BM_BackgroundPng_Libpng(benchmark::State& s) {
    LibpngDecode(s, Files().bgPng);
}
void BM_BackgroundJpeg_Gaf4(benchmark::State& s) {
    Gaf4Decode(s, Files().bgSet, 1);
}
void BM_BackgroundJpeg_Libjpeg(benchmark::State& s) {
    LibjpegDecode(s, Files().bgJpeg);
}
void BM_StandUpWithAlpha_Gaf4(benchmark::State& s) {
    Gaf4Decode(s, Files().buSet, 0);
}
void BM_StandUpWithAlpha_Libpng(benchmark::State& s) {
    LibpngDecode(s, Files().buPng);
}
BENCHMARK(BM_BackgroundPng_Gaf4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackgroundPng_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackgroundJpeg_Gaf4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackgroundJpeg_Libjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandUpWithAlpha_Gaf4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandUpWithAlpha_Libpng)->Unit(benchmark::kMillisecond);

// 200 random rectangles on the 1024 x 576 screen.
const std::vector<RECT>& RandomRects() {
    static const std::vector<RECT> rects = [] {
        // The fixed seed gives both benchmarks the same rectangles on each run. x reaches 999 and
        // the width 63, so a rectangle may extend to 1062, past the right edge, and likewise to
        // 602 at the bottom.
        std::mt19937 rng(7);
        std::vector<RECT> out;
        for (int i = 0; i < 200; ++i) {
            const LONG x = static_cast<LONG>(rng() % 1000), y = static_cast<LONG>(rng() % 560);
            const LONG w = 4 + static_cast<LONG>(rng() % 60), h = 4 + static_cast<LONG>(rng() % 40);
            out.push_back(RECT{x, y, x + w, y + h});
        }
        return out;
    }();
    return rects;
}

void BM_DirtyArea_AddRect200(benchmark::State& state) {
    CDirtyArea area;
    area.Create(64, 64);
    const SIZE size{1024, 576};
    area.SetSize(&size);
    for (auto _ : state) {
        // Emptying the area makes each iteration merge the 200 rectangles from nothing; otherwise
        // later iterations would add them to an area that already covers them.
        area.Clear();
        for (const RECT& r : RandomRects()) area.AddRect(&r);
        benchmark::DoNotOptimize(area.GetBounds());
    }
}

void BM_DirtyArea_PixmanUnion200(benchmark::State& state) {
    for (auto _ : state) {
        pixman_region32_t region;
        pixman_region32_init(&region);
        // The region is both source and destination, which pixman allows. The call takes a width
        // and a height in place of right and bottom, hence the subtractions.
        for (const RECT& r : RandomRects())
            pixman_region32_union_rect(&region, &region, r.left, r.top,
                                       static_cast<unsigned>(r.right - r.left),
                                       static_cast<unsigned>(r.bottom - r.top));
        benchmark::DoNotOptimize(pixman_region32_extents(&region));
        // Frees the box list the region has allocated; without it each iteration would leak.
        pixman_region32_fini(&region);
    }
}
BENCHMARK(BM_DirtyArea_AddRect200);
BENCHMARK(BM_DirtyArea_PixmanUnion200);

}  // namespace

BENCHMARK_MAIN();
