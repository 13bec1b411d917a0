// A program frame at a text wait against one while a page reveals, in the running program,
// headless, on the software device. The program is clicked through the demo story up to 湊's
// line that brings the second stand-up in (the letter question takes its default answer); the
// frames while that line reveals are timed, then the frames while it waits for a click and
// nothing but the wait icon moves. Each frame is timed from one frame's end to the next (the
// move pass, the drawing and the present). The target: a frame at the wait costs at most a tenth
// of a revealing one (run it under taskset).
#include <SDL_scancode.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/task_controller.h"
#include "data/game_system_inf.h"
#include "program_bench.h"
#include "text/adv_text_info_pack.h"
#include "text/adv_window.h"
#include "ui/ui_control.h"
#include "ui/ui_item.h"

namespace {

namespace hl = platform::user::headless;
using AdvPart::CTWork_Adventure;

constexpr DWORD kTwoStandUpLine = 5;
constexpr int kTimedFrames = 120;

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

struct FrameTimes {
    std::vector<double> revealing, waiting;        // wall ms
    std::vector<double> revealingCpu, waitingCpu;  // process CPU ms
    bool ran = false;
};

// One run of the program, shared by both benchmarks.
FrameTimes& Run() {
    static FrameTimes t;
    if (t.ran) return t;
    t.ran = true;
    kqbench::UseHeadlessProgram(1000);
    kqbench::TempDocuments documents("kq_text_wait_bench");
    if (!documents.Made()) return t;
    bool initialRan = false, begun = false;
    int frame = 0, waitedFrom = 0, clickAt = -100;
    auto last = std::chrono::steady_clock::now();
    double lastCpu = ProcessCpuMs();
    kqbench::RunProgram([&] {
        const auto now = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - last).count();
        const double cpu = ProcessCpuMs();
        const double cpuMs = cpu - lastCpu;
        last = now;
        lastCpu = cpu;
        ++frame;
        GetGameSystemInf()->SetConfirmEnabled(8, false);
        GetGameSystemInf()->SetAutoSelectDefault(true);
        if (frame > 20000 || static_cast<int>(t.waiting.size()) >= kTimedFrames) {
            hl::Close(g_MainWindow);
            return;
        }
        if (!begun) {
            begun = kqbench::BeginNewAdventure(&initialRan);
            return;
        }
        CTWork_Adventure* adv = kqbench::ProgramAdventure();
        CAdvTextInfoPack* pack = GetAdvTextInfoPackOfWindow(0);
        if (adv == nullptr || pack == nullptr) return;
        const bool done =
            adv->windowTasks[0] != nullptr && IsAdvWindowTextDone(adv->windowTasks[0]);
        if (pack->HasText() && pack->GetMessagePosition() == kTwoStandUpLine) {
            // The first frames of the line and of the wait settle; then each kind is timed.
            (done ? t.waiting : t.revealing).push_back(ms);
            (done ? t.waitingCpu : t.revealingCpu).push_back(cpuMs);
            return;
        }
        DuVUR::CItem* box =
            g_UiControl.GetRootItem() != nullptr ? g_UiControl.GetRootItem()->FindChild(120) : nullptr;
        if (box != nullptr && !box->IsDisabled()) {
            if (frame % 60 == 0) {
                hl::Focus(g_MainWindow, true);
                hl::KeyPress(SDL_SCANCODE_RETURN);
            }
            return;
        }
        if (frame == clickAt) hl::MouseButton(1, true, g_MainWindow);
        if (frame == clickAt + 1) hl::MouseButton(1, false, g_MainWindow);
        const bool waits = !pack->HasText() || done;
        if (!waits) {
            waitedFrom = 0;
            return;
        }
        if (waitedFrom == 0) waitedFrom = frame;
        if ((frame - waitedFrom) % 80 == 79) {
            hl::Focus(g_MainWindow, true);
            hl::MouseMove(500, 300, g_MainWindow);
            clickAt = frame + 2;
        }
    });
    return t;
}

void Report(benchmark::State& state, std::vector<double> times, std::vector<double> cpu) {
    // The first frames of each kind are left out: the line's first frame lays it out, and the
    // wait's first frames still finish the reveal.
    const std::size_t skip = std::min<std::size_t>(4, times.size());
    times.erase(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(skip));
    cpu.erase(cpu.begin(), cpu.begin() + static_cast<std::ptrdiff_t>(skip));
    if (times.size() < 10) return state.SkipWithError("the story never reached the line's wait");
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    for (auto _ : state) state.SetIterationTime(times[times.size() / 2] / 1000);
    state.counters["frames"] = static_cast<double>(times.size());
    state.counters["min_ms"] = times.front();
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["median_cpu_ms"] = cpu[cpu.size() / 2];
}

void BM_FrameRevealingText(benchmark::State& state) {
    FrameTimes& t = Run();
    Report(state, t.revealing, t.revealingCpu);
}
BENCHMARK(BM_FrameRevealingText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FrameAtTextWait(benchmark::State& state) {
    FrameTimes& t = Run();
    Report(state, t.waiting, t.waitingCpu);
}
BENCHMARK(BM_FrameAtTextWait)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
