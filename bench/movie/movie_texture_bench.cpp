// Two 1024 x 576 movie textures playing, each uploading its frame every frame: the main thread's
// cost of their move steps (position, upload, events), against two plain UpdateTexture calls of
// the same textures on the device. Target: within 1.2 times the device's updates.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/path_utils.h"
#include "core/task_controller.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "graphics/graphics.h"
#include "graphics/task_graphics.h"
#include "graphics/texture.h"
#include "headless_graphics.h"
#include "movie/movie_source_filter.h"
#include "movie/movie_texture_task.h"
#include "movie_writer.h"
#include "platform/d3d9/d3d9.h"
#include "platform/kernel/thread.h"
#include "support/temp_path.h"

namespace {

class NoUi : public ITaskUiControl {
public:
    void Update(DWORD) override {}
    void PushLayer() override {}
    void PopLayer() override {}
};

// Writes a small movie pack and index into a temporary folder, then opens and starts two movie
// tasks from it. An early return in the constructor leaves ok false, and the destructor still
// runs, so it has to cope with a half-built scene.
struct Scene {
    bool ok = false;
    std::filesystem::path folder;
    std::string folderText;
    NoUi ui;
    std::unique_ptr<CTaskGraphicsAdapter> adapter;
    CTaskController controller;
    CTaskInfo* slots[2] = {};

    Scene() {
        if (!kqbench::CreateHeadlessGraphics()) return;
        folder = kqtest::NewTempFolder("kq_movie_texture_bench");
        // With an error code the copy reports a failure here instead of throwing out of the
        // constructor.
        std::error_code error;
        std::filesystem::copy_file(KQ_BENCH_SHADER_ARCHIVE, folder / "sh.bin", error);
        if (error) return;
        kqtools::MovieLayout layout;
        layout.width = 1024;
        layout.height = 576;
        layout.frames = 60;
        layout.sound = false;
        std::vector<std::uint8_t> movie;
        std::string text;
        if (!kqtools::MovieBytes((folder / "tmp").string(), layout, &movie, &text) ||
            !kqtools::WriteMoviePack((folder / "bi0000.bin").string(), {{0, movie}, {1, movie}},
                                     &text) ||
            !kqtools::WriteMovieIndex((folder / "bi.rf").string(), {{0, "a"}, {1, "b"}}, &text))
            return;
        folderText = folder.string() + "/";
        SetDataFolder(folderText.c_str());
        InstallMovieSourceFilter();
        SetMainThreadId(GetCurrentThreadId());
        adapter = std::make_unique<CTaskGraphicsAdapter>(&g_Graphics);
        if (!controller.Init(&ui, adapter.get())) return;
        SetTaskController(&controller);
        controller.GetRoot()->SetStep(IdleStep, nullptr);
        if (FAILED(CreateMovieTextureTask(&slots[0], nullptr, "a", 50, FALSE, 0, 0)) ||
            FAILED(CreateMovieTextureTask(&slots[1], nullptr, "b", 60, FALSE, 0, 0)))
            return;
        // The tasks have to be open before PlayMovieTexture is asked to start them, and a start
        // counts as successful only when it returns 1.
        for (int i = 0; i < 2; ++i) Step();  // opened
        if (PlayMovieTexture(slots[0], 0, TRUE, 255) != 1 ||
            PlayMovieTexture(slots[1], 0, TRUE, 255) != 1)
            return;
        Step();  // started
        // Both benchmarks use play.video without a check of their own, so the scene is usable only
        // when both textures exist.
        ok = Movie(0)->play.video != nullptr && Movie(1)->play.video != nullptr;
    }
    ~Scene() {
        // The tasks go while the device still exists, and the global controller pointer is cleared
        // before the controller member is destroyed. The folder is removed last, after the tasks
        // that play from it.
        controller.ReleaseAll();
        SetTaskController(nullptr);
        g_Graphics.Destroy();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // Gives null for an empty slot or a task of another type. Step checks for that; the benchmark
    // loops rely on ok instead.
    CMovieTextureTask* Movie(int i) { return dynamic_cast<CMovieTextureTask*>(slots[i]); }
    // Runs the sub-steps of the two tasks directly rather than through the controller, so the
    // controller's own work stays out of the measured time.
    void Step() {
        for (int i = 0; i < 2; ++i) {
            TaskResult r = TASK_DONE;
            if (Movie(i) != nullptr) Movie(i)->RunSubSteps(&r);
        }
    }
};

void BM_TwoMovieTexturesUploading(benchmark::State& state) {
    Scene scene;
    if (!scene.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        // Every frame counts as new, so each step uploads.
        scene.Movie(0)->play.lastShown = -1;
        scene.Movie(1)->play.lastShown = -1;
        scene.Step();
    }
}
BENCHMARK(BM_TwoMovieTexturesUploading)->Unit(benchmark::kMicrosecond);

void BM_TwoDeviceTextureUpdates(benchmark::State& state) {
    // The same scene as in the other benchmark, so both measure textures of the same size and
    // format.
    Scene scene;
    if (!scene.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    for (auto _ : state)
        for (int i = 0; i < 2; ++i) {
            // A new frame written into the system texture marks it dirty, as the renderer does.
            IDirect3DTexture9* frame = scene.Movie(i)->play.frame.GetD3DTexture();
            D3DLOCKED_RECT locked{};
            // UpdateTexture copies only the dirty part of its source. Locking the whole level for
            // writing marks all of it dirty; without this, later iterations would have nothing to
            // copy. No pixels are written, so only the lock itself adds to the time.
            if (SUCCEEDED(frame->LockRect(0, &locked, nullptr, 0))) frame->UnlockRect(0);
            device->UpdateTexture(frame, scene.Movie(i)->play.video->GetD3DTexture());
        }
}
BENCHMARK(BM_TwoDeviceTextureUpdates)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
