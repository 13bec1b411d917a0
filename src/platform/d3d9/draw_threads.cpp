#include "platform/d3d9/draw_threads.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/d3d9/headless.h"
#include "platform/kernel/callback_boundary.h"

namespace platform::d3d9 {
namespace {

constexpr int kMostDefaultThreads = 8;
constexpr int kMostThreads = 64;
// BM_Device_SpriteSplit: a sprite blended 1:1 (the cheapest pixels) drawn on four threads
// takes as long as on one at about 200 x 200 pixels (16 us against 20 at 181 x 181, 29 against
// 24 at 256 x 256); draws of dearer pixels gain from smaller sizes on.
constexpr std::int64_t kDefaultSplitArea = 48 * 1024;

std::atomic<std::int64_t> g_splitArea{kDefaultSplitArea};

int CoresOfProcess() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

int DrawThreadCount() {
    if (const char* v = std::getenv("KQ_DRAW_THREADS"); v != nullptr && *v != '\0') {
        char* end = nullptr;
        const long n = std::strtol(v, &end, 10);
        if (*end == '\0' && n >= 1) return static_cast<int>(std::min<long>(n, kMostThreads));
    }
    return std::min(CoresOfProcess(), kMostDefaultThreads);
}

std::int64_t DrawSplitArea() {
    return g_splitArea.load(std::memory_order_relaxed);
}

void SetDrawSplitArea(std::int64_t pixels) {
    g_splitArea = pixels < 0 ? kDefaultSplitArea : pixels;
}

DrawThreads::DrawThreads(int count) {
    for (int i = 1; i < count; ++i) workers_.emplace_back([this] { Work(); });
}

DrawThreads::~DrawThreads() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void DrawThreads::Run(int tasks, const std::function<void(int)>& task) {
    if (tasks <= 0) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task_ = &task;
        tasks_ = tasks;
        next_ = 0;
        unfinished_ = tasks;
        round_ = round_ + 1;
    }
    wake_.notify_all();
    TakeTasks();
    SpinUntil([this] { return unfinished_.load() == 0; });
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return unfinished_.load() == 0; });
    task_ = nullptr;
}

template <typename Done>
void DrawThreads::SpinUntil(Done done) {
    const auto end = std::chrono::steady_clock::now() + kSpin;
    for (int i = 1; !done(); ++i) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if (i % 64 == 0 && std::chrono::steady_clock::now() >= end) return;
    }
}

void DrawThreads::TakeTasks() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (next_ < tasks_) {
        const int i = next_++;
        const std::function<void(int)>& task = *task_;
        lock.unlock();
        // A piece that fails is told and left undrawn; the others go on.
        platform::CallbackBoundary("drawing", [&] { task(i); });
        lock.lock();
        if (--unfinished_ == 0) done_.notify_one();
    }
}

void DrawThreads::Work() {
    std::uint64_t seen = 0;
    for (;;) {
        // The next draw of a frame often follows at once: it is looked for a little while
        // before the thread sleeps.
        SpinUntil([&] { return round_.load() != seen; });
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || round_.load() != seen; });
            if (stopping_) return;
            seen = round_.load();
        }
        TakeTasks();
    }
}

}  // namespace platform::d3d9
