// The program's start-up on the demo data, headless: from the entry routine to the first
// presented frame (wall time; the program's own clock is virtual, so its sleeps cost nothing).
// Besides the mean it reports the fastest, the median and the slowest start (min_ms, median_ms,
// max_ms): a start must be steady, not only fast on average.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_main.h"
#include "app/app_state.h"
#include "app/main_loop.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/folders.h"
#include "platform/user/headless.h"

namespace {

void BM_StartupToFirstFrame(benchmark::State& state) {
    namespace hl = platform::user::headless;
    hl::UseHeadless();
    platform::ClockUseVirtual(1000);
    char name[] = "kq7735";
    char* argv[] = {name, nullptr};
    platform::SetCommandLineArguments(1, argv);
    std::vector<double> times;
    for (auto _ : state) {
        char pattern[] = "/tmp/kq_frame_bench_XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            state.SkipWithError("no temporary folder");
            break;
        }
        setenv("KQ_DOCUMENTS_DIR", pattern, 1);
        auto start = std::chrono::steady_clock::now();
        double seconds = 0;
        bool first = true;
        SetFrameObserver([&] {
            if (!first) return;
            first = false;
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            hl::Close(g_MainWindow);
        });
        WinMain(nullptr, nullptr, GetCommandLineA(), 1);
        SetFrameObserver(nullptr);
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
        std::filesystem::remove_all(pattern);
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
