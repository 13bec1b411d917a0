// The first touch of a scene's memory: a scene change frees the pictures, textures and surfaces of
// one scene and allocates and fills those of the next, by the megabyte. With the C library's own
// settings the large blocks are mapped anew and their pages faulted in on first touch; with the
// heap kept for reuse (KeepFreedHeapForReuse, as the game starts) the next scene reuses pages
// already in. Each run is a fresh process (the settings are the process's), and only the scene
// changes after the first load are timed.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/heap_reuse.h"

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kPage = 4096;
constexpr int kChanges = 4;

// Two scenes in turn, about 20 MB each: screen-sized surfaces, a large texture and small ones.
const std::vector<std::size_t>& SceneBlocks(int scene) {
    static const std::vector<std::size_t> kScenes[2] = {
        {3 * kMiB, 3 * kMiB, 8 * kMiB, 4 * kMiB, 1 * kMiB, 1 * kMiB},
        {3 * kMiB, 3 * kMiB, 4 * kMiB, 4 * kMiB, 4 * kMiB, 2 * kMiB},
    };
    return kScenes[scene % 2];
}

void Load(int scene, std::vector<char*>* blocks) {
    for (std::size_t size : SceneBlocks(scene)) {
        auto* block = static_cast<char*>(std::malloc(size));
        if (block == nullptr) std::abort();
        for (std::size_t at = 0; at < size; at += kPage) block[at] = static_cast<char>(at);
        blocks->push_back(block);
    }
    benchmark::DoNotOptimize(blocks->data());
}

void Unload(std::vector<char*>* blocks) {
    for (char* block : *blocks) std::free(block);
    blocks->clear();
}

// In a child process: the seconds of kChanges scene changes after a first load.
double SceneChangesInAFreshProcess(bool keepHeap) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        if (keepHeap) {
            KeepFreedHeapForReuse();
            // The reserve is touched in the background while the game shows its first screens.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        std::vector<char*> blocks;
        Load(0, &blocks);
        const auto start = std::chrono::steady_clock::now();
        for (int scene = 1; scene <= kChanges; ++scene) {
            Unload(&blocks);
            Load(scene, &blocks);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const bool written = write(pipeEnds[1], &seconds, sizeof seconds) == sizeof seconds;
        _exit(written ? 0 : 1);
    }
    close(pipeEnds[1]);
    double seconds = -1;
    if (child < 0 || read(pipeEnds[0], &seconds, sizeof seconds) != sizeof seconds) seconds = -1;
    close(pipeEnds[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    return seconds;
}

// Argument 0: the C library's settings; 1: the heap kept for reuse. Time per scene change. Three
// processes each: a process is the unit, and the C library's takes seconds on a slow host.
void BM_SceneChangeFirstTouch(benchmark::State& state) {
    const bool keepHeap = state.range(0) != 0;
    for (auto _ : state) {
        const double seconds = SceneChangesInAFreshProcess(keepHeap);
        if (seconds < 0) {
            state.SkipWithError("the child process failed");
            break;
        }
        state.SetIterationTime(seconds / kChanges);
    }
    state.SetLabel(keepHeap ? "heap kept for reuse" : "C library settings");
}
BENCHMARK(BM_SceneChangeFirstTouch)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
