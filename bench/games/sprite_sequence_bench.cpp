// One frame of 64 sequence sprites, each a group of 8 cells of 64 x 64 from two sheets, drawn
// straight into the virtual screen of the headless software device (the target: under 4 ms, a
// quarter of a 60 Hz frame, on one core).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../headless_graphics.h"
#include "core/task_services.h"
#include "formats/sequence_writer.h"
#include "games/sprite_sequence_draw.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "graphics/vfs.h"

namespace {

struct SpriteBench {
    CVTexture* sheets[2] = {};
    CSequence7734 sequence;
    bool ok = false;

    SpriteBench() {
        if (!kqbench::CreateVirtualScreenGraphics()) return;
        // Discs on clear texels in every 64-texel cell.
        auto disc = [](UINT x, UINT y) -> std::uint32_t {
            const int dx = static_cast<int>(x % 64) - 32, dy = static_cast<int>(y % 64) - 32;
            return dx * dx + dy * dy < 28 * 28 ? 0xFFD07020u : 0x00000000u;
        };
        sheets[0] = kqbench::MakeFilledTexture(512, disc);
        sheets[1] = kqbench::MakeFilledTexture(512, disc);
        kqtools::SequenceDesc d;
        d.images = {"a", "b"};
        std::vector<kqtools::SequenceCellDesc> group;
        for (int i = 0; i < 8; ++i)
            group.push_back({static_cast<WORD>(1 + i % 2), 64, 64, static_cast<WORD>(64 * i), 0,
                             static_cast<SHORT>(-64 + 16 * (i % 4)),
                             static_cast<SHORT>(-64 + 16 * (i / 4))});
        d.groups = {group};
        d.timeline = {{100, 1}};
        std::vector<BYTE> file;
        std::string error;
        ok = sheets[0] != nullptr && sheets[1] != nullptr &&
             kqtools::BuildSequenceFile(kqtools::SequenceRecords(d), &file, &error) &&
             SUCCEEDED(sequence.LoadFromMemory(file.data(), static_cast<DWORD>(file.size()),
                                               "bench.Sprite7734.cd3"));
    }
};

SpriteBench& TheSpriteBench() {
    static SpriteBench* bench = new SpriteBench;
    return *bench;
}

void BM_Sprites64x8(benchmark::State& state) {
    SpriteBench& bench = TheSpriteBench();
    if (!bench.ok) {
        state.SkipWithError("no device");
        return;
    }
    CTexture* sheets[5] = {bench.sheets[0], bench.sheets[1], nullptr, nullptr, nullptr};
    std::vector<SSprite7734Placement> placements;
    for (int i = 0; i < 64; ++i) {
        SSprite7734Placement at;
        at.x = static_cast<float>(64 + (i % 8) * 120);
        at.y = static_cast<float>(96 + (i / 8) * 64);
        at.rotation = state.range(1) == 1 ? 0.05f * static_cast<float>(i % 5) : 0.0f;
        placements.push_back(at);
    }
    for (auto _ : state) {
        g_VFS.BeginRender();
        {
            CDrawScope scope(&g_Graphics);
            if (SUCCEEDED(scope.Begin2D())) {
                IDirect3DDevice9* device = scope.GetDevice();
                for (int i = 0; i < state.range(0); ++i) {
                    SHORT alpha = static_cast<SHORT>(state.range(1) == 2 ? -200 : 200);
                    ApplySprite7734Alpha(device, &alpha);
                    DrawSprite7734Cells(device, sheets, bench.sequence, 1, placements[i]);
                }
            }
        }
        g_VFS.EndRender();
    }
}

}  // namespace

// Arguments: the number of sprites (0 measures the frame around them) and the kind: 0 upright
// with a constant alpha, 1 turned, 2 the dark mode (cells over black).
BENCHMARK(BM_Sprites64x8)
    ->Args({0, 0})
    ->Args({64, 0})
    ->Args({64, 1})
    ->Args({64, 2})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
