// The device lock in the running program's frames: the demo story's first line (story_moments.h)
// played with the device locking through the biased lock and through std::recursive_mutex,
// alternately, three times each, in one process. For the frames in which the message window
// reveals the line (the adventure frame: the background, two stand-ups, the window, the tray)
// and for those in which the story waits for a click (the text wait), each lock reports the
// median of the program thread's processor time over all its runs' frames, and the standard
// lock's figure as a ratio to the biased one's (std_to_biased: above 1 is what the biased lock
// gains). Pin it to one core (taskset).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/d3d9/device_mutex.h"
#include "story_moments.h"

namespace {

constexpr int kRunsPerLock = 3;

struct LockFrames {
    bool ok = true;
    std::vector<double> revealingMs, waitingMs;  // every timed frame of every run
    std::uint64_t revealingCalls = 0, waitingCalls = 0;
};

// [0] the biased lock, [1] std::recursive_mutex.
const LockFrames* RunBothLocks() {
    static LockFrames frames[2];
    static bool done = false;
    if (done) return frames;
    done = true;
    for (int i = 0; i < kRunsPerLock; ++i) {
        for (int standard = 0; standard < 2; ++standard) {
            platform::d3d9::UseStandardDeviceLock(standard != 0);
            const kqbench::StoryRun run = kqbench::RunStoryMoments("kq_device_lock_bench");
            platform::d3d9::UseStandardDeviceLock(false);
            LockFrames& f = frames[standard];
            f.ok = f.ok && run.ok;
            f.revealingMs.insert(f.revealingMs.end(), run.revealing.mainCpuMs.begin(),
                                 run.revealing.mainCpuMs.end());
            f.waitingMs.insert(f.waitingMs.end(), run.waiting.mainCpuMs.begin(),
                               run.waiting.mainCpuMs.end());
            f.revealingCalls = run.revealing.calls;
            f.waitingCalls = run.waiting.calls;
        }
    }
    return frames;
}

void ReportLock(benchmark::State& state, bool waiting) {
    const LockFrames* frames = RunBothLocks();
    const int standard = static_cast<int>(state.range(0));
    const LockFrames& f = frames[standard];
    const auto& ms = waiting ? f.waitingMs : f.revealingMs;
    for (auto _ : state) {
        if (!frames[0].ok || !frames[1].ok) {
            state.SkipWithError("the first line did not reveal over frames and then wait");
            return;
        }
        state.SetIterationTime(kqbench::Median(ms) / 1000);
    }
    state.SetLabel(standard != 0 ? "std::recursive_mutex" : "biased lock");
    state.counters["timed_frames"] = static_cast<double>(ms.size());
    state.counters["device_calls"] =
        static_cast<double>(waiting ? f.waitingCalls : f.revealingCalls);
    state.counters["median_main_cpu_ms"] = kqbench::Median(ms);
    const auto& biased = waiting ? frames[0].waitingMs : frames[0].revealingMs;
    state.counters["std_to_biased"] = kqbench::Median(ms) / std::max(1e-9, kqbench::Median(biased));
}

void BM_DeviceLockRevealingFrame(benchmark::State& state) {
    ReportLock(state, false);
}
BENCHMARK(BM_DeviceLockRevealingFrame)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_DeviceLockTextWaitFrame(benchmark::State& state) {
    ReportLock(state, true);
}
BENCHMARK(BM_DeviceLockTextWaitFrame)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
