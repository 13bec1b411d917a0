// A frame of the demo story in the running program, headless, on the software device, in two
// moments of the first line: while the message window reveals it (text appears from frame to
// frame), and once it is all shown and the story waits for a click (nothing moves). Each frame is
// timed from the end of one to the end of the next (wall time and the processor time of all the
// program's threads; the benchmark's own checks between frames are left out). The program runs
// once; both benchmarks report from that run. The waiting frame should cost a tenth of the
// revealing one or less (ratio_to_revealing): a frame that draws what the frame before drew is
// not drawn again.
#include <SDL_scancode.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "data/game_system_inf.h"
#include "graphics/graphics.h"
#include "platform/d3d9/headless.h"
#include "program_bench.h"
#include "text/adv_text_info_pack.h"
#include "text/adv_window.h"

namespace {

namespace hl = platform::user::headless;
using AdvPart::CTWork_Adventure;

constexpr int kWaitFrames = 120;
constexpr int kSettleFrames = 10;  // after the line is all shown, before the waiting is timed

struct Moment {
    std::vector<double> wallMs, cpuMs;
    int frames = 0;
    int pictureChanges = 0;  // frames whose presented picture differs from the frame before's
};

struct StoryRun {
    bool done = false;
    bool ok = false;
    Moment revealing, waiting;
};

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

const StoryRun& RunStory() {
    static StoryRun run;
    if (run.done) return run;
    run.done = true;
    kqbench::UseHeadlessProgram(1000);
    kqbench::TempDocuments documents("kq_text_wait_bench");
    if (!documents.Made()) return run;
    bool initialRan = false, begun = false;
    int frame = 0, doneFrames = 0;
    std::shared_ptr<const platform::d3d9::PresentedFrame> shown;
    auto last = std::chrono::steady_clock::now();
    double lastCpu = ProcessCpuMs();
    kqbench::RunProgram([&] {
        const auto now = std::chrono::steady_clock::now();
        const double cpu = ProcessCpuMs();
        const double wallMs = std::chrono::duration<double, std::milli>(now - last).count();
        const double cpuMs = cpu - lastCpu;
        ++frame;
        // The picture presented this frame, and whether it differs from the one before.
        auto next = platform::d3d9::SharePresentedFrame(g_Graphics.GetDevice());
        const bool changed = next && (!shown || next.get() != shown.get()) &&
                             (!shown || next->pixels != shown->pixels);
        shown = std::move(next);
        GetGameSystemInf()->SetConfirmEnabled(8, false);
        if (frame > 20000 || static_cast<int>(run.waiting.wallMs.size()) >= kWaitFrames) {
            hl::Close(g_MainWindow);
        } else if (!begun) {
            begun = kqbench::BeginNewAdventure(&initialRan);
        } else if (CTWork_Adventure* adv = kqbench::ProgramAdventure()) {
            CAdvTextInfoPack* pack = GetAdvTextInfoPackOfWindow(0);
            CTaskInfo* window = adv->windowTasks[0];
            if (pack != nullptr && pack->HasText() && window != nullptr) {
                Moment* moment = nullptr;
                if (!IsAdvWindowTextDone(window)) {
                    if (doneFrames == 0) moment = &run.revealing;
                } else if (++doneFrames > kSettleFrames) {
                    moment = &run.waiting;
                }
                if (moment != nullptr) {
                    // The first revealing frame follows frames of other work: not timed.
                    if (moment->frames > 0 || moment == &run.waiting) {
                        moment->wallMs.push_back(wallMs);
                        moment->cpuMs.push_back(cpuMs);
                        moment->pictureChanges += changed ? 1 : 0;
                    }
                    ++moment->frames;
                }
            }
        }
        last = std::chrono::steady_clock::now();
        lastCpu = ProcessCpuMs();
    });
    // The line must really reveal (its picture changing over many frames) and then stand still.
    run.ok = run.revealing.wallMs.size() >= 10 &&
             run.revealing.pictureChanges * 2 >= static_cast<int>(run.revealing.wallMs.size()) &&
             static_cast<int>(run.waiting.wallMs.size()) >= kWaitFrames;
    return run;
}

void Report(benchmark::State& state, const Moment& m) {
    state.counters["frames"] = static_cast<double>(m.wallMs.size());
    state.counters["picture_changes"] = m.pictureChanges;
    state.counters["median_ms"] = Median(m.wallMs);
    state.counters["median_cpu_ms"] = Median(m.cpuMs);
}

void BM_FrameRevealingText(benchmark::State& state) {
    const StoryRun& run = RunStory();
    for (auto _ : state) {
        if (!run.ok) {
            state.SkipWithError("the first line did not reveal over frames and then wait");
            return;
        }
        state.SetIterationTime(Median(run.revealing.wallMs) / 1000);
    }
    Report(state, run.revealing);
}
BENCHMARK(BM_FrameRevealingText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FrameAtTextWait(benchmark::State& state) {
    const StoryRun& run = RunStory();
    for (auto _ : state) {
        if (!run.ok) {
            state.SkipWithError("the first line did not reveal over frames and then wait");
            return;
        }
        state.SetIterationTime(Median(run.waiting.wallMs) / 1000);
    }
    Report(state, run.waiting);
    state.counters["ratio_to_revealing"] =
        Median(run.waiting.wallMs) / std::max(1e-9, Median(run.revealing.wallMs));
    state.counters["cpu_ratio_to_revealing"] =
        Median(run.waiting.cpuMs) / std::max(1e-9, Median(run.revealing.cpuMs));
}
BENCHMARK(BM_FrameAtTextWait)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
