// The synthetic 3D frame (synthetic_scene.h) on the software device at 1024 x 576: time per
// frame on one core; items are the pixels of three full screens. The benchmark also writes the
// frame of the device and of the llvmpipe peer as synthetic_scene_device.ppm and
// synthetic_scene_llvmpipe.ppm in the build folder (the peer's when EGL starts). The Threads
// forms draw the frame on N threads (the device's KQ_DRAW_THREADS, llvmpipe's LP_NUM_THREADS),
// timed on the wall clock. The DemoRoom forms draw the demo's clock shop in the same way.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/d3d9/bench_device.h"
#include "platform/d3d9/gl_peer.h"
#include "platform/d3d9/raster/row_loops_avx2.h"
#include "platform/d3d9/synthetic_scene.h"

namespace {

void WritePpm(const std::string& path, UINT w, UINT h, const std::vector<std::uint32_t>& px) {
    if (px.size() != static_cast<std::size_t>(w) * h) return;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%u %u\n255\n", w, h);
    for (std::uint32_t p : px) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                      static_cast<unsigned char>(p >> 8),
                                      static_cast<unsigned char>(p)};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

void BM_Scene_SyntheticFrame(benchmark::State& state) {
    const d3d9bench::SyntheticScene scene = d3d9bench::MakeSyntheticScene();
    const d3d9bench::DrawThreadsSetting one(1);
    d3d9bench::DeviceScene device(scene);
    for (auto _ : state) device.Draw();
    state.SetItemsProcessed(state.iterations() * 3 * scene.width * scene.height);
    const std::string folder = KQ_BENCH_OUTPUT_DIR;
    WritePpm(folder + "/synthetic_scene_device.ppm", scene.width, scene.height, device.Pixels());
    d3d9bench::GlPeer& peer = d3d9bench::GlPeer::Get();
    if (peer.ok())
        WritePpm(folder + "/synthetic_scene_llvmpipe.ppm", scene.width, scene.height,
                 peer.RenderScene(scene));
}
BENCHMARK(BM_Scene_SyntheticFrame)->Unit(benchmark::kMillisecond);

// The synthetic frame drawn by llvmpipe with `threads` (0: the calling thread alone), after
// `warmUp` frames outside the timing (set-up and read-back left out).
void TimeLlvmpipeFrames(benchmark::State& state, int threads, int warmUp,
                        d3d9bench::SyntheticScene (*make)() = d3d9bench::MakeSyntheticScene) {
    const d3d9bench::SyntheticScene scene = make();
    if (scene.vertices.empty()) {
        state.SkipWithError("the scene cannot be made");
        return;
    }
    d3d9bench::GlPeer& peer = d3d9bench::GlPeer::Get(threads);
    if (!peer.ok()) {
        state.SkipWithError(("llvmpipe peer skipped: " + peer.error()).c_str());
        return;
    }
    constexpr int kFrames = 4;
    for (auto _ : state) {
        double seconds = 0;
        peer.RenderScene(scene, kFrames, &seconds, warmUp);
        state.SetIterationTime(seconds / kFrames);
    }
    state.SetItemsProcessed(state.iterations() * 3 * scene.width * scene.height);
}

// The same frame drawn by llvmpipe on the calling thread.
void BM_Scene_SyntheticFrameLlvmpipe(benchmark::State& state) {
    TimeLlvmpipeFrames(state, 0, 0);
}
BENCHMARK(BM_Scene_SyntheticFrameLlvmpipe)->UseManualTime()->Unit(benchmark::kMillisecond);

// The frame drawn on N threads (the calling one among them).
void BM_Scene_SyntheticFrameThreads(benchmark::State& state) {
    const d3d9bench::SyntheticScene scene = d3d9bench::MakeSyntheticScene();
    const d3d9bench::DrawThreadsSetting threads(static_cast<int>(state.range(0)));
    d3d9bench::DeviceScene device(scene);
    device.Draw();  // the drawing threads start
    for (auto _ : state) device.Draw();
    state.SetItemsProcessed(state.iterations() * 3 * scene.width * scene.height);
}
BENCHMARK(BM_Scene_SyntheticFrameThreads)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// llvmpipe with LP_NUM_THREADS=N, its shaders compiled in a frame before the timed ones.
void BM_Scene_SyntheticFrameLlvmpipeThreads(benchmark::State& state) {
    TimeLlvmpipeFrames(state, static_cast<int>(state.range(0)), 1);
    d3d9bench::GlPeer::Get(0);  // the other benchmarks' peer again
}
BENCHMARK(BM_Scene_SyntheticFrameLlvmpipeThreads)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The demo's clock shop (378 triangles, see MakeDemoRoomScene) on N threads, and llvmpipe with
// LP_NUM_THREADS=N drawing the same triangles: items are triangles.
void BM_Scene_DemoRoomThreads(benchmark::State& state) {
    const d3d9bench::SyntheticScene scene = d3d9bench::MakeDemoRoomScene();
    if (scene.vertices.empty()) {
        state.SkipWithError("the demo room cannot be read");
        return;
    }
    const d3d9bench::DrawThreadsSetting threads(static_cast<int>(state.range(0)));
    d3d9bench::DeviceScene device(scene);
    device.Draw();  // the drawing threads start
    for (auto _ : state) device.Draw();
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(scene.indices.size() / 3));
    if (state.range(0) == 1) {
        const std::string folder = KQ_BENCH_OUTPUT_DIR;
        WritePpm(folder + "/demo_room_device.ppm", scene.width, scene.height, device.Pixels());
    }
}
BENCHMARK(BM_Scene_DemoRoomThreads)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Scene_DemoRoomLlvmpipeThreads(benchmark::State& state) {
    TimeLlvmpipeFrames(state, static_cast<int>(state.range(0)), 1, d3d9bench::MakeDemoRoomScene);
    state.SetItemsProcessed(
        state.iterations() *
        static_cast<std::int64_t>(d3d9bench::MakeDemoRoomScene().indices.size() / 3));
    d3d9bench::GlPeer::Get(0);  // the other benchmarks' peer again
}
BENCHMARK(BM_Scene_DemoRoomLlvmpipeThreads)
    ->Arg(1)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same frame through the SSE2 row loop, as on processors without AVX2.
void BM_Scene_SyntheticFrameSse2(benchmark::State& state) {
    const d3d9bench::SyntheticScene scene = d3d9bench::MakeSyntheticScene();
    const d3d9bench::DrawThreadsSetting one(1);
    d3d9bench::DeviceScene device(scene);
    platform::d3d9::SetAvx2RowLoopsEnabled(false);
    for (auto _ : state) device.Draw();
    platform::d3d9::SetAvx2RowLoopsEnabled(true);
    state.SetItemsProcessed(state.iterations() * 3 * scene.width * scene.height);
}
BENCHMARK(BM_Scene_SyntheticFrameSse2)->Unit(benchmark::kMillisecond);

}  // namespace
