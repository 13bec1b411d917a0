// One frame of the task controller over a tree of 10 000 tasks: the move pass, the draw pass and
// the end-of-frame walks, with trivial steps so the figure is the controller's own cost. And the
// creation of many top-level tasks with draw steps, at a few move and draw priorities each, so that
// every one goes into the middle of both rings: the time of n tasks against that of n / 10 tells
// whether creation stays linear.
#include <benchmark/benchmark.h>

#include "app_test_support.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "platform/kernel/thread.h"

namespace {

int g_drawn = 0;
TaskResult* CountDraw(TaskResult* out, CTaskInfo*) {
    ++g_drawn;
    *out = TASK_DONE;
    return out;
}

void BM_TaskFrame(benchmark::State& state) {
    const int topLevel = 100;
    const int childrenEach = static_cast<int>(state.range(0)) / topLevel - 1;
    SetMainThreadId(GetCurrentThreadId());
    FakeGraphics graphics;
    FakeUi ui;
    CTaskController controller;
    controller.Init(&ui, &graphics);
    SetTaskController(&controller);
    controller.GetRoot()->SetStep(IdleStep, nullptr);
    DWORD prio = 0;
    for (int t = 0; t < topLevel; ++t) {
        CTaskInfo* parent = CreateTask(SOURCE_POS, nullptr, "");
        parent->SetPriority(prio++ % 7);
        parent->SetStep(IdleStep, nullptr);
        parent->SetDrawStep(CountDraw, nullptr);
        parent->SetDrawPriority(prio % 13);
        ShowTask(parent);
        LinkTask(nullptr, parent, 1);
        for (int c = 0; c < childrenEach; ++c) {
            CTaskInfo* child = CreateTask(SOURCE_POS, nullptr, "");
            child->SetPriority(prio++ % 11);
            child->SetStep(IdleStep, nullptr);
            child->SetDrawStep(CountDraw, nullptr);
            child->SetDrawPriority(prio % 17);
            ShowTask(child);
            LinkTask(parent, child, 1);
        }
    }
    controller.Step();  // the tasks' first frame (linked: not moved yet)
    for (auto _ : state) {
        g_drawn = 0;
        controller.Step();
        benchmark::DoNotOptimize(g_drawn);
    }
    state.counters["tasks"] = static_cast<double>(topLevel * (childrenEach + 1));
    state.counters["drawn"] = g_drawn;
    controller.ReleaseAll();
    SetTaskController(nullptr);
}
BENCHMARK(BM_TaskFrame)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_CreateTasks(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    SetMainThreadId(GetCurrentThreadId());
    FakeGraphics graphics;
    FakeUi ui;
    for (auto _ : state) {
        state.PauseTiming();
        CTaskController controller;
        controller.Init(&ui, &graphics);
        SetTaskController(&controller);
        controller.GetRoot()->SetStep(IdleStep, nullptr);
        state.ResumeTiming();
        for (int i = 0; i < count; ++i) {
            CTaskInfo* task = CreateTask(SOURCE_POS, nullptr, "");
            task->SetPriority(static_cast<DWORD>(i * 5 % 7));
            task->SetStep(IdleStep, nullptr);
            task->SetDrawStep(CountDraw, nullptr);
            task->SetDrawPriority(static_cast<DWORD>(i * 3 % 13));
            ShowTask(task);
            LinkTask(nullptr, task, 1);
        }
        state.PauseTiming();
        controller.ReleaseAll();
        SetTaskController(nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CreateTasks)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
