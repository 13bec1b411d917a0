// A frame of the demo story in the running program, headless, on the software device, in two
// moments of the first line (story_moments.h): while the message window reveals it, and once it
// is all shown and the story waits for a click. The program runs once; both benchmarks report
// from that run. The program's own thread should spend a tenth of a revealing frame or less on
// a waiting one (main_cpu_ratio_to_revealing): a frame that draws what the frame before drew is
// not drawn again. The wall and process figures (ratio_to_revealing, cpu_ratio_to_revealing)
// also count the sound threads, which fill the scene's music while the first line reveals and
// mix on while it waits.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "story_moments.h"

namespace {

using kqbench::Median;
using kqbench::Moment;
using kqbench::StoryRun;

const StoryRun& RunStory() {
    static const StoryRun run = kqbench::RunStoryMoments("kq_text_wait_bench");
    return run;
}

// Why a run is not usable: what the first line did instead of revealing over frames and waiting.
const std::string& FailureText(const StoryRun& run) {
    static const std::string text =
        "the first line did not reveal over frames and then wait (revealing: " +
        std::to_string(run.revealing.frames) + " frames, " +
        std::to_string(run.revealing.wallMs.size()) +
        " with text appearing; waiting: " + std::to_string(run.waiting.wallMs.size()) + " frames)";
    return text;
}

void Report(benchmark::State& state, const Moment& m) {
    state.counters["frames"] = m.frames;
    state.counters["timed_frames"] = static_cast<double>(m.wallMs.size());
    state.counters["picture_changes"] = m.pictureChanges;
    state.counters["draw_calls"] = static_cast<double>(m.draws);
    state.counters["median_ms"] = Median(m.wallMs);
    state.counters["median_cpu_ms"] = Median(m.cpuMs);
    // The program's own thread alone (the sound mixer and decoder turn on their other threads).
    state.counters["median_main_cpu_ms"] = Median(m.mainCpuMs);
}

void BM_FrameRevealingText(benchmark::State& state) {
    const StoryRun& run = RunStory();
    for (auto _ : state) {
        if (!run.ok) {
            state.SkipWithError(FailureText(run).c_str());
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
            state.SkipWithError(FailureText(run).c_str());
            return;
        }
        state.SetIterationTime(Median(run.waiting.wallMs) / 1000);
    }
    Report(state, run.waiting);
    state.counters["ratio_to_revealing"] =
        Median(run.waiting.wallMs) / std::max(1e-9, Median(run.revealing.wallMs));
    state.counters["cpu_ratio_to_revealing"] =
        Median(run.waiting.cpuMs) / std::max(1e-9, Median(run.revealing.cpuMs));
    state.counters["main_cpu_ratio_to_revealing"] =
        Median(run.waiting.mainCpuMs) / std::max(1e-9, Median(run.revealing.mainCpuMs));
    state.counters["main_clock_reading_ms"] = run.mainClockReadingMs;
}
BENCHMARK(BM_FrameAtTextWait)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
