// The program's start-up on the demo data, headless: from the entry routine to the first
// presented frame (wall time; the program's own clock is virtual, so its sleeps cost nothing).
// Besides the mean it reports the fastest, the median and the slowest start (min_ms, median_ms,
// max_ms): a start must be steady, not only fast on average.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "program_bench.h"

namespace {

void BM_StartupToFirstFrame(benchmark::State& state) {
    kqbench::UseHeadlessProgram(1000);
    std::vector<double> times;
    for (auto _ : state) {
        kqbench::TempDocuments documents("kq_frame_bench");
        if (!documents.Made()) {
            state.SkipWithError("no temporary folder");
            break;
        }
        auto start = std::chrono::steady_clock::now();
        double seconds = 0;
        bool first = true;
        kqbench::RunProgram([&] {
            if (!first) return;
            first = false;
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            kqbench::CloseProgramWindow();
        });
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
    }
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    state.counters["min_ms"] = times.front();
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
