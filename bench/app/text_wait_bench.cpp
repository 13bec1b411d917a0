// A frame of the demo story in the running program, headless, on the software device, in two
// moments of the first line: while the message window reveals it (the frames in which text
// appeared), and once it is all shown and the story waits for a click (nothing moves but the
// wait icon, a few times a second). Each frame is timed from the end of one to the end of the
// next (wall time, the processor time of all the program's threads, and of the program's own
// thread; the benchmark's checks between frames are left out, and so is the cost of reading the
// program thread's clock, measured in the same run). The story begins once the program's
// start-up work on other threads is over (the heap's first touch, the loader). The program runs
// once; both benchmarks report from that run. The program's own thread should spend a tenth of
// a revealing frame or less on a waiting one (main_cpu_ratio_to_revealing): a frame that draws
// what the frame before drew is not drawn again. The wall and process figures
// (ratio_to_revealing, cpu_ratio_to_revealing) also count the sound threads, which fill the
// scene's music while the first line reveals and mix on while it waits.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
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

constexpr int kWaitFrames = 600;
constexpr int kSettleFrames = 10;
constexpr DWORD kTextSpeed = 50;  // after the line is all shown, before the waiting is timed
// Start-up is over when the other threads used less than this in each of so many frames running.
constexpr double kQuietOthersMs = 0.2;
constexpr int kQuietFrames = 30;
constexpr int kMostStartFrames = 5000;

struct Moment {
    std::vector<double> wallMs, cpuMs, mainCpuMs;
    int frames = 0;
    std::uint64_t draws = 0;  // the device's draw calls in the last timed frame
    int pictureChanges = 0;   // frames whose presented picture differs from the frame before's
    // (text appearing while the line reveals; none while the story waits)
};

struct StoryRun {
    bool done = false;
    bool ok = false;
    Moment revealing, waiting;
    double mainClockReadingMs = 0;  // taken off each frame's program-thread figure
};

double CpuMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}
double ProcessCpuMs() {
    return CpuMs(CLOCK_PROCESS_CPUTIME_ID);
}
double MainCpuMs() {
    return CpuMs(CLOCK_THREAD_CPUTIME_ID);
}

// What one reading of the program thread's clock costs on that clock. A frame's figure runs from
// inside the reading that closes the frame before to inside the one that closes it, so it holds
// the end of one reading and the start of the next: about one reading's cost, which back-to-back
// readings measure exactly. (A reading is a system call; on a virtual machine it may cost a
// microsecond or more, a tenth of a waiting frame.)
double MainClockReadingMs() {
    constexpr int kReadings = 2000;
    const double first = MainCpuMs();
    for (int i = 0; i < kReadings; ++i) MainCpuMs();
    return (MainCpuMs() - first) / (kReadings + 1);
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
    int frame = 0, doneFrames = 0, quietFrames = 0;
    double readingMs = -1;  // measured on the program thread, on its first frame
    std::uint64_t lastSerial = 0, lastDraws = 0;
    auto last = std::chrono::steady_clock::now();
    double lastCpu = ProcessCpuMs(), lastMainCpu = MainCpuMs();
    kqbench::RunProgram([&] {
        // The program thread's clock is read first here and last below: its frames do not carry
        // the reading of the process's clock (a walk over all the threads).
        const auto now = std::chrono::steady_clock::now();
        const double mainCpu = MainCpuMs();
        const double cpu = ProcessCpuMs();
        const double wallMs = std::chrono::duration<double, std::milli>(now - last).count();
        if (readingMs < 0) readingMs = run.mainClockReadingMs = MainClockReadingMs();
        const double cpuMs = cpu - lastCpu;
        const double mainCpuMs = std::max(0.0, mainCpu - lastMainCpu - readingMs);
        ++frame;
        // Whether the picture presented this frame differs from the one before: a frame that
        // drew what the frame before drew is presented again as the same frame, serial and all.
        // (Not by reading the pixels: a pass over the whole picture between frames would leave
        // every timed frame to begin on cold caches.)
        bool changed = false;
        const std::uint64_t draws =
            platform::d3d9::GetDeviceCallCounts(g_Graphics.GetDevice()).draws;
        if (auto shown = platform::d3d9::SharePresentedFrame(g_Graphics.GetDevice())) {
            changed = shown->serial != lastSerial;
            lastSerial = shown->serial;
        }
        quietFrames = cpuMs - mainCpuMs < kQuietOthersMs ? quietFrames + 1 : 0;
        GetGameSystemInf()->SetConfirmEnabled(8, false);
        // A fresh settings file shows each line at once: the line is revealed at a reading pace.
        GetGameSystemInf()->SetTextSpeed(kTextSpeed);
        if (frame > 20000 || static_cast<int>(run.waiting.wallMs.size()) >= kWaitFrames) {
            hl::Close(g_MainWindow);
        } else if (!begun) {
            begun = kqbench::BeginNewAdventure(
                &initialRan, quietFrames >= kQuietFrames || frame > kMostStartFrames);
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
                    // While the line reveals, the frames in which text appeared are timed (the
                    // first follows frames of other work: not timed); all of the waiting ones.
                    const bool timed = moment == &run.waiting || (moment->frames > 0 && changed);
                    if (timed) {
                        moment->wallMs.push_back(wallMs);
                        moment->cpuMs.push_back(cpuMs);
                        moment->mainCpuMs.push_back(mainCpuMs);
                        moment->draws = draws - lastDraws;
                    }
                    moment->pictureChanges += changed ? 1 : 0;
                    ++moment->frames;
                }
            }
        }
        lastDraws = draws;
        lastCpu = ProcessCpuMs();
        lastMainCpu = MainCpuMs();
        last = std::chrono::steady_clock::now();
    });
    // The line must really reveal (its picture changing over many frames), then wait.
    run.ok = run.revealing.wallMs.size() >= 10 && run.revealing.frames >= 20 &&
             static_cast<int>(run.waiting.wallMs.size()) >= kWaitFrames;
    return run;
}

// Why a run is not usable: what the first line did instead of revealing over frames and waiting.
const std::string& FailureText(const StoryRun& run) {
    static const std::string text =
        "the first line did not reveal over frames and then wait (revealing: " +
        std::to_string(run.revealing.frames) + " frames, " +
        std::to_string(run.revealing.wallMs.size()) + " with text appearing; waiting: " +
        std::to_string(run.waiting.wallMs.size()) + " frames)";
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
