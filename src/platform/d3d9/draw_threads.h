// The threads a device splits its large draws over: a fixed number of workers, started when the
// device first needs them and joined when it goes, that run the bands of one draw at a time
// beside the calling thread. KQ_DRAW_THREADS sets how many threads draw (the calling thread
// included); without it, as many as the process may run on, at most eight.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::d3d9 {

// The number of drawing threads for a device starting now (KQ_DRAW_THREADS, else the cores).
int DrawThreadCount();

// Draws covering fewer pixels than this (rows x width of their screen bounds) stay on the
// calling thread: handing them over costs more than it saves.
std::int64_t DrawSplitArea();

class DrawThreads {
public:
    // `count` threads draw, the calling thread among them (count - 1 workers).
    explicit DrawThreads(int count);
    ~DrawThreads();
    DrawThreads(const DrawThreads&) = delete;
    DrawThreads& operator=(const DrawThreads&) = delete;

    int count() const { return static_cast<int>(workers_.size()) + 1; }
    // Runs task(0) .. task(tasks - 1), each once, on the workers and the calling thread; returns
    // when all have finished. One call at a time.
    void Run(int tasks, const std::function<void(int)>& task);

private:
    void Work();
    // Takes and runs tasks of the current round until none is left.
    void TakeTasks();
    // Waits for `done` without sleeping for a short while (a thread woken from sleep starts
    // late); returns when done or when that while is over.
    template <typename Done>
    static void SpinUntil(Done done);
    static constexpr std::chrono::microseconds kSpin{50};

    std::mutex mutex_;
    std::condition_variable wake_;  // a new round, or the end
    std::condition_variable done_;  // the round's last task finished
    const std::function<void(int)>* task_ = nullptr;
    int tasks_ = 0;
    int next_ = 0;                         // the next task to hand out
    std::atomic<int> unfinished_{0};       // tasks of the round not yet finished
    std::atomic<std::uint64_t> round_{0};  // changed (under the mutex) for each round
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace platform::d3d9
