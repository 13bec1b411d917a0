// The save screen's two thumbnails made from a 1024 x 576 capture with 20 mosaic areas: the
// 128 x 72 one with cells of 6 pixels and the 512 x 288 one with cells of 10 (target: each under
// 3 ms on one core).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "graphics/graphics.h"
#include "graphics/surface.h"
#include "headless_graphics.h"
#include "image/mosaic_area.h"
#include "save/thumbnail.h"

namespace {

// Times CreateThumbnail on one painted screen at two output sizes. The capture, a screen surface
// with a list of mosaic shapes, is built on first use and shared by both benchmarks, before their
// timed loops begin. Each benchmark hands its size and cell to a common routine, which skips with
// an error if the capture could not be made.
struct Capture {
    Capture() {
        ok = kqbench::CreateHeadlessGraphics() &&
             SUCCEEDED(screen.Create(&g_Graphics, 1024, 576, D3DFMT_X8R8G8B8));
        void* bits = nullptr;
        INT pitch = 0;
        if (!ok || FAILED(screen.Lock(nullptr, 0, &bits, &pitch))) {
            ok = false;
            return;
        }
        for (UINT y = 0; y < 576; ++y)
            for (UINT x = 0; x < 1024; ++x) {
                // Red ramps across x, green alternates in 16-pixel squares and blue follows y. At
                // x = 1023, y = 0 the square 63 + 0 is odd, so the pixel is 0xFFFFE000.
                const std::uint32_t c = 0xFF000000u | (x * 255 / 1023) << 16 |
                                        (((x / 16 + y / 16) % 2) ? 0xE0u : 0x20u) << 8 | (y & 0xFF);
                std::memcpy(static_cast<BYTE*>(bits) + static_cast<ptrdiff_t>(pitch) * y + x * 4,
                            &c, 4);
            }
        screen.Unlock();
        mosaic.Create(32, 1024, 576);
        // The shapes form a grid of five by four, every third one a circle. For i = 7 the values
        // are a = 440, b = 160, c = 75, d = 45, a rectangle.
        for (int i = 0; i < 20; ++i) {
            MosaicShape s{};
            s.kind = i % 3 == 0 ? kMosaicCircle : kMosaicRect;
            s.a = 40 + (i % 5) * 200;
            s.b = 30 + (i / 5) * 130;
            s.c = 30 + (i % 4) * 15;
            s.d = 25 + (i % 3) * 20;
            mosaic.Add(&s);
        }
    }
    CSSurface screen;
    CEsMosaicArea mosaic;
    bool ok = false;
};

Capture& TheCapture() {
    // Never deleted, so the surface is not released by a destructor during program exit.
    static Capture* capture = new Capture();
    return *capture;
}

void Thumbnail(benchmark::State& state, UINT width, UINT height, UINT cell) {
    Capture& c = TheCapture();
    if (!c.ok) {
        state.SkipWithError("no headless graphics");
        return;
    }
    CSSurface thumb;
    for (auto _ : state) {
        if (FAILED(CreateThumbnail(&thumb, width, height, &c.screen, &c.mosaic, cell))) {
            state.SkipWithError("CreateThumbnail failed");
            return;
        }
        benchmark::ClobberMemory();
    }
}

void BM_Thumbnail128x72(benchmark::State& state) {
    Thumbnail(state, 128, 72, SMALL_THUMBNAIL_CELL);
}
void BM_Thumbnail512x288(benchmark::State& state) {
    Thumbnail(state, 512, 288, LARGE_THUMBNAIL_CELL);
}
BENCHMARK(BM_Thumbnail128x72)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thumbnail512x288)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
