// The session's end told while a box or a dialog waits for its answer: SIGTERM, raised on a thread
// of the test's own once the box or dialog is open. The handler runs on that thread, so the thread
// that waits in the box or dialog learns of it only as the program itself has it learn (its
// wake). Header only.
#pragma once

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "support/wait_until.h"

namespace kqtest {

class SessionEndWhenOpen {
public:
    // Raises `sig` once `open` holds, only while the program handles the signal (without a handler
    // it would end the test program); with `sig` 0 it raises nothing. When the wait has not ended
    // (Ended) within `limit` after that, `release` frees it (a click, an answer) and Released()
    // tells so: the test fails on that, not on a hang.
    SessionEndWhenOpen(std::function<bool()> open, std::function<void()> release, int sig = SIGTERM,
                       std::chrono::milliseconds limit = std::chrono::seconds(60))
        : thread_([this, open = std::move(open), release = std::move(release), sig, limit] {
              const bool opened = WaitUntil([&] { return ended_ || open(); }, limit);
              if (ended_) return;
              if (opened && sig != 0 && Handled(sig)) {
                  // Told before: what waits may end as soon as the handler has run.
                  sent_ = true;
                  raise(sig);
              }
              std::unique_lock<std::mutex> lock(mutex_);
              if (!opened || !ended_cv_.wait_for(lock, limit, [this] { return ended_.load(); })) {
                  lock.unlock();
                  release();
                  released_ = true;
              }
          }) {}
    ~SessionEndWhenOpen() {
        Ended();
        thread_.join();
    }
    SessionEndWhenOpen(const SessionEndWhenOpen&) = delete;
    SessionEndWhenOpen& operator=(const SessionEndWhenOpen&) = delete;

    // The box or dialog returned.
    void Ended() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            ended_ = true;
        }
        ended_cv_.notify_all();
    }
    // Whether the signal was raised, and whether the wait had to be freed by `release`.
    bool Sent() const { return sent_; }
    bool Released() const { return released_; }

private:
    static bool Handled(int sig) {
        struct sigaction now {};
        sigaction(sig, nullptr, &now);
        return now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN;
    }

    std::mutex mutex_;
    std::condition_variable ended_cv_;
    std::atomic<bool> ended_{false};
    std::atomic<bool> sent_{false};
    std::atomic<bool> released_{false};
    std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace kqtest
