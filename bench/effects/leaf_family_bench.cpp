// One frame of the leaf family's heaviest draws at 1024 x 576 on the headless software device,
// drawn straight into the virtual screen: the leaf gust (the background bent through its grid
// and 80 leaves from the atlas), the sparks (125 glow fans) and the looping overlay (one
// translucent full-screen picture). The scene below them is not drawn.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "../headless_graphics.h"
#include "core/task_services.h"
#include "effects/anime_effect.h"
#include "effects/leaf.h"
#include "effects/spark.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"
#include "graphics/vfs.h"
#include "platform/kernel/crt.h"

namespace {

struct LeafBench {
    CVTexture* background = nullptr;
    CVTexture* atlas = nullptr;
    bool ok = false;

    LeafBench() {
        if (!kqbench::CreateVirtualScreenGraphics()) return;
        background = kqbench::MakeFilledTexture(1024, [](UINT x, UINT y) {
            return 0xFF000000u | ((x * 255 / 1024) << 16) | ((y % 576 * 255 / 576) << 8) | 0x60;
        });
        // Leaves: opaque discs in every 20-pixel cell on a clear atlas.
        atlas = kqbench::MakeFilledTexture(512, [](UINT x, UINT y) {
            const int dx = static_cast<int>(x % 20) - 10, dy = static_cast<int>(y % 20) - 10;
            return dx * dx + dy * dy < 64 ? 0xFFD07020u : 0x00000000u;
        });
        ok = background != nullptr && atlas != nullptr;
    }
};

LeafBench& TheBench() {
    static LeafBench* bench = new LeafBench;
    return *bench;
}

template <class F>
void DrawFrames(benchmark::State& state, F&& draw) {
    if (!TheBench().ok) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        g_VFS.BeginRender();
        {
            CDrawScope scope(&g_Graphics);
            if (SUCCEEDED(scope.Begin2D())) draw(scope.GetDevice());
        }
        g_VFS.EndRender();
    }
}

// The gust at its widest bend with all 80 leaves on screen.
void BM_LeafGust(benchmark::State& state) {
    LeafBench& bench = TheBench();
    static TWork_CEffectLeaf gust;
    static STextureLoadEntry atlas;
    static bool made = false;
    if (!made) {
        made = true;
        crt_srand(1);
        for (int t = 0; t < 22; ++t) gust.Update();  // sway angle 88: nearly the full bend
        for (CLeafFactor& leaf : gust.leaves) leaf.y = static_cast<float>(crt_rand() % 576);
        atlas.video = bench.atlas;
        gust.effectImage = &atlas;
        gust.sceneTexture = bench.background;
    }
    DrawFrames(state, [](IDirect3DDevice9* device) { gust.Draw(device); });
}

// 125 sparks spread over the screen.
void BM_Sparks125(benchmark::State& state) {
    TheBench();
    static TWork_CEffectSpark sparks;
    static bool made = false;
    if (!made) {
        made = true;
        InitSparkHexagon();
        crt_srand(2);
        for (int t = 0; t < 60; ++t) sparks.Update();
        for (Spark& spark : sparks.sparks) spark.y = static_cast<float>(crt_rand() % 576);
    }
    DrawFrames(state, [](IDirect3DDevice9* device) {
        ApplyVertexColourState(device);
        sparks.Draw(device);
    });
}

// The overlay at definition 2's alpha over the whole screen.
void BM_LoopingOverlay(benchmark::State& state) {
    LeafBench& bench = TheBench();
    static TWork_CEffectAnime overlay;
    static STextureLoadEntry picture;
    static bool made = false;
    if (!made) {
        made = true;
        overlay.SetupAnime(2);
        picture.video = bench.background;
        overlay.textures.reset(new STextureLoadEntry*[overlay.anime->fileCount]);
        for (DWORD i = 0; i < overlay.anime->fileCount; ++i) overlay.textures[i] = &picture;
        overlay.fader.value = 127;
    }
    DrawFrames(state, [](IDirect3DDevice9* device) { overlay.Draw(device); });
}

}  // namespace

BENCHMARK(BM_LeafGust)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sparks125)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopingOverlay)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
