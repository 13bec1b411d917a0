// A frame of the first place selection screen's list: the full-screen background through the
// pixel shader (the software device's shader path), then about forty quads (preview, frame,
// character, caption, seven rows with plate, shadow, glow, label and cursor). The target is
// half a 60 Hz frame (8 ms) on one core.
#include <benchmark/benchmark.h>

#include "adventure/place_select.h"
#include "data/file_utils.h"
#include "graphics/pixel_shaders.h"
#include "headless_graphics.h"

namespace {

std::uint32_t Pattern(UINT x, UINT y) {
    return 0xFF000000u | ((x * 7 + y * 3) & 0xFF) << 16 | ((x ^ y) & 0xFF) << 8 | (y & 0xFF);
}

void BM_PlaceSelectFrame(benchmark::State& state, bool withShader) {
    if (!kqbench::CreateVirtualScreenGraphics()) {
        state.SkipWithError("no device");
        return;
    }
    SetDataFolder(KQ_BENCH_DATA_DIR "/");
    auto* task = new AdvPart::CSelectPlaceTask;
    STextureLoadEntry screen, chara;
    screen.video = kqbench::MakeFilledTexture(1024, Pattern);
    chara.video = kqbench::MakeFilledTexture(1024, Pattern);
    task->texScreen = &screen;
    task->texChara = &chara;
    if (FAILED(LoadPixelShader(g_Graphics.GetDevice(), &task->shader, "chromaNA_2_0.pso"))) {
        state.SkipWithError("no shader");
        return;
    }
    task->flags = 3;
    task->state = 4;
    task->decidedChara = 1;
    task->placeCount = 7;
    for (LONG i = 0; i < 7; ++i) task->placeList[i] = i;
    task->listTop = (552 - 7 * 68) >> 1;
    task->caption = {0, 0, 2, 2, 9, 9};
    task->focusRow = 3;
    task->glowAlpha = 64;
    if (!withShader) {
        task->shader->Release();
        task->shader = nullptr;
    }
    g_VFS.BeginRender();
    for (auto _ : state) {
        TaskResult result = TASK_DONE;
        AdvPart::DrawSelectPlace(&result, task);
    }
    g_VFS.EndRender();
    task->texScreen = task->texChara = nullptr;
    delete task;
    g_Graphics.ReleaseTexture(screen.video);
    g_Graphics.ReleaseTexture(chara.video);
}
BENCHMARK_CAPTURE(BM_PlaceSelectFrame, shader, true)->Unit(benchmark::kMillisecond);
// The same frame with the background drawn plainly: what the quads cost alone.
BENCHMARK_CAPTURE(BM_PlaceSelectFrame, plain, false)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
