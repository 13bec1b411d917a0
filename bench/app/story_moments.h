// The demo story's first line in the running program, headless, on the software device, timed
// frame by frame in two moments: while the message window reveals it (the frames in which text
// appeared), and once it is all shown and the story waits for a click (nothing moves but the
// wait icon, a few times a second). Each frame is timed from the end of one to the end of the
// next (wall time, the processor time of all the program's threads, and of the program's own
// thread; the benchmark's checks between frames are left out, and so is the cost of reading the
// program thread's clock, measured in the same run). The story begins once the program's
// start-up work on other threads is over (the heap's first touch, the loader).
#pragma once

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

namespace kqbench {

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
    std::uint64_t calls = 0;  // its state calls and draws in that frame
    int pictureChanges = 0;   // frames whose presented picture differs from the frame before's
    // (text appearing while the line reveals; none while the story waits)
};

struct StoryRun {
    bool ok = false;  // the line revealed over many frames, then waited
    Moment revealing, waiting;
    double mainClockReadingMs = 0;  // taken off each frame's program-thread figure
};

inline double CpuMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}
inline double ProcessCpuMs() {
    return CpuMs(CLOCK_PROCESS_CPUTIME_ID);
}
inline double MainCpuMs() {
    return CpuMs(CLOCK_THREAD_CPUTIME_ID);
}

// What one reading of the program thread's clock costs on that clock. A frame's figure runs from
// inside the reading that closes the frame before to inside the one that closes it, so it holds
// the end of one reading and the start of the next: about one reading's cost, which back-to-back
// readings measure exactly. (A reading is a system call; on a virtual machine it may cost a
// microsecond or more, a tenth of a waiting frame.)
inline double MainClockReadingMs() {
    constexpr int kReadings = 2000;
    const double first = MainCpuMs();
    for (int i = 0; i < kReadings; ++i) MainCpuMs();
    return (MainCpuMs() - first) / (kReadings + 1);
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs the program once through the two moments (its documents folder a fresh one named after
// prefix).
inline StoryRun RunStoryMoments(const char* prefix) {
    StoryRun run;
    kqbench::UseHeadlessProgram(1000);
    kqbench::TempDocuments documents(prefix);
    if (!documents.Made()) return run;
    bool initialRan = false, begun = false;
    int frame = 0, doneFrames = 0, quietFrames = 0;
    double readingMs = -1;  // measured on the program thread, on its first frame
    std::uint64_t lastSerial = 0, lastDraws = 0, lastCalls = 0;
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
        const platform::d3d9::DeviceCallCounts counts =
            platform::d3d9::GetDeviceCallCounts(g_Graphics.GetDevice());
        const std::uint64_t draws = counts.draws;
        const std::uint64_t calls = counts.renderStates + counts.stageStates +
                                    counts.samplerStates + counts.textures + counts.material +
                                    counts.lights + counts.transforms + counts.streams + draws;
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
                        moment->calls = calls - lastCalls;
                    }
                    moment->pictureChanges += changed ? 1 : 0;
                    ++moment->frames;
                }
            }
        }
        lastDraws = draws;
        lastCalls = calls;
        lastCpu = ProcessCpuMs();
        lastMainCpu = MainCpuMs();
        last = std::chrono::steady_clock::now();
    });
    // The line must really reveal (its picture changing over many frames), then wait.
    run.ok = run.revealing.wallMs.size() >= 10 && run.revealing.frames >= 20 &&
             static_cast<int>(run.waiting.wallMs.size()) >= kWaitFrames;
    return run;
}

}  // namespace kqbench
