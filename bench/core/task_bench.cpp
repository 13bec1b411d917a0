// Creating and linking tasks into the tree: N tasks, each with a move and a draw step, their
// priorities taken from a handful of values as the program's tasks have them. The time of
// 100 000 tasks against 10 000 shows whether linking a task walks the rings.
#include <benchmark/benchmark.h>

#include "core/report.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "platform/kernel/thread.h"

namespace {

class NoGraphics : public ITaskGraphics {
public:
    bool HasDevice() override { return true; }
    void ApplyStateBlock() override {}
    bool ResetViewport() override { return true; }
    void SetDefaultTransform() override {}
    HRESULT Clear() override { return S_OK; }
    void GetViewport(TaskViewport* out) override { *out = TaskViewport{}; }
    void SetViewport(const TaskViewport&) override {}
    HRESULT CopyBackBufferToTexture(CVTexture*) override { return S_OK; }
    HRESULT CopyBackBufferToSurface(CVSurface*) override { return S_OK; }
    HRESULT TestCooperativeLevel() override { return S_OK; }
    bool IsDeviceLost() override { return false; }
    HRESULT TryReset(bool) override { return S_OK; }
    void ClearResetMark() override {}
    bool HasPendingUpdates() override { return false; }
    HRESULT UpdateVideoResources() override { return S_OK; }
    // The controller only keeps the area it is given.
    CEsMosaicArea* CreateMosaicArea(UINT, UINT, UINT) override {
        return reinterpret_cast<CEsMosaicArea*>(&mosaic_);
    }
    void ClearMosaicArea(CEsMosaicArea*) override {}
    void DestroyMosaicArea(CEsMosaicArea*) override {}
    UINT CopyMosaicArea(CEsMosaicArea*, const CEsMosaicArea*) override { return 0; }

private:
    long long mosaic_ = 0;
};

class NoUi : public ITaskUiControl {
public:
    void Update(DWORD) override {}
    void PushLayer() override {}
    void PopLayer() override {}
};

TaskResult* NoStep(TaskResult* out, CTaskInfo*) {
    *out = TASK_DONE;
    return out;
}

void BM_CreateTasks(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    SetMainThreadId(GetCurrentThreadId());
    for (auto _ : state) {
        state.PauseTiming();
        NoGraphics graphics;
        NoUi ui;
        CTaskController controller;
        if (!controller.Init(&ui, &graphics)) return state.SkipWithError("no controller");
        SetTaskController(&controller);
        state.ResumeTiming();
        for (int i = 0; i < count; ++i) {
            CTaskInfo* task = CreateTask(SOURCE_POS, nullptr, "");
            task->SetPriority(static_cast<DWORD>(i * 7 % 5) * 0x100);
            task->SetStep(NoStep, nullptr);
            task->SetDrawPriority(static_cast<DWORD>(i * 3 % 8) * 0x1000);
            task->SetDrawStep(NoStep, nullptr);
            LinkTask(nullptr, task, 0);
        }
        state.PauseTiming();
        controller.ReleaseAll();
        SetTaskController(nullptr);
        state.ResumeTiming();
    }
    SetMainThreadId(0);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CreateTasks)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
