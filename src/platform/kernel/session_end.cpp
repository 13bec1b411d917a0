#include "platform/kernel/session_end.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/kernel/callback_boundary.h"

namespace platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr char kSignalByte = 's';
constexpr char kStopByte = 'q';

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");

std::atomic<int> g_signal{0};
// The write end of the pipe the handler writes to, -1 while no object lives. The pipe itself is
// made once and kept for the life of the process: a handler that read the number just before the
// object went never writes into a file that took the number over.
std::atomic<int> g_writeFd{-1};
int g_pipe[2] = {-1, -1};
std::once_flag g_pipeMade;

void OnSessionEndSignal(int sig) {
    const int savedErrno = errno;
    int none = 0;
    if (!g_signal.compare_exchange_strong(none, sig)) {
        // A second signal while the program ends: the process ends now, as the signal ends it
        // without a handler (blocked in here, it comes as soon as the handler returns).
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(sig, &fallback, nullptr);
        raise(sig);
        errno = savedErrno;
        return;
    }
    const int fd = g_writeFd.load();
    if (fd >= 0 && write(fd, &kSignalByte, 1) < 0) {
        // a full pipe already holds a wake-up
    }
    errno = savedErrno;
}

bool MakePipe() {
    std::call_once(g_pipeMade, [] {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        // The handler never waits for room.
        if (fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK) != 0) {
            close(fds[0]);
            close(fds[1]);
            return;
        }
        g_pipe[0] = fds[0];
        g_pipe[1] = fds[1];
    });
    return g_pipe[0] >= 0;
}

}  // namespace

// The wakes that live, newest first.
struct detail::SessionEndWakes {
    static std::mutex& Lock() {
        static auto* lock = new std::mutex();
        return *lock;
    }
    static SessionEndWake*& First() {
        static SessionEndWake* first = nullptr;
        return first;
    }
    static void Add(SessionEndWake* wake) {
        std::lock_guard<std::mutex> guard(Lock());
        wake->next_ = First();
        if (First() != nullptr) First()->prev_ = wake;
        First() = wake;
    }
    static void Remove(SessionEndWake* wake) {
        std::lock_guard<std::mutex> guard(Lock());
        if (wake->prev_ != nullptr)
            wake->prev_->next_ = wake->next_;
        else
            First() = wake->next_;
        if (wake->next_ != nullptr) wake->next_->prev_ = wake->prev_;
    }
    // Under the lock: a wake that goes waits until this has run it.
    static void RunAll() {
        std::lock_guard<std::mutex> guard(Lock());
        for (SessionEndWake* wake = First(); wake != nullptr; wake = wake->next_)
            if (wake->wake_) CallbackBoundary("session end wake", [&] { wake->wake_(); });
    }
};

namespace {

// Reads the pipe until the stop: each signal's byte runs the request, then wakes the loops that
// wait.
void Watch(int readFd, const std::function<void()>& onRequest) {
    for (;;) {
        char byte = 0;
        const ssize_t n = read(readFd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1 || byte == kStopByte) return;
        // A byte a handler wrote just as an earlier object went asks for nothing now.
        if (g_signal.load() == 0) continue;
        CallbackBoundary("session end", [&] { onRequest(); });
        detail::SessionEndWakes::RunAll();
    }
}

}  // namespace

SessionEndWake::SessionEndWake(std::function<void()> wake) noexcept : wake_(std::move(wake)) {
    detail::SessionEndWakes::Add(this);
}

SessionEndWake::~SessionEndWake() {
    detail::SessionEndWakes::Remove(this);
}

struct SessionEndSignals::State {
    std::function<void()> onRequest;
    std::thread watcher;
    struct sigaction before[kSignalCount] = {};
    bool installed[kSignalCount] = {};
};

SessionEndSignals::SessionEndSignals(std::function<void()> onRequest) {
    // One object at a time; without the pipe the signals keep their defaults.
    int none = -1;
    if (!MakePipe() || !g_writeFd.compare_exchange_strong(none, g_pipe[1])) return;
    try {
        auto state = std::make_unique<State>();
        state->onRequest = std::move(onRequest);
        state->watcher = std::thread(Watch, g_pipe[0], std::cref(state->onRequest));
        state_ = std::move(state);
    } catch (...) {
        // Nothing would answer a signal: they keep their defaults.
        g_writeFd = -1;
        return;
    }
    g_signal = 0;
    struct sigaction action {};
    action.sa_handler = &OnSessionEndSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals) sigaddset(&action.sa_mask, sig);
    for (int i = 0; i < kSignalCount; ++i) {
        if (sigaction(kSignals[i], nullptr, &state_->before[i]) != 0) continue;
        const bool ignored = (state_->before[i].sa_flags & SA_SIGINFO) == 0 &&
                             state_->before[i].sa_handler == SIG_IGN;
        if (ignored) continue;
        state_->installed[i] = sigaction(kSignals[i], &action, nullptr) == 0;
    }
}

SessionEndSignals::~SessionEndSignals() {
    if (!state_) return;
    for (int i = 0; i < kSignalCount; ++i)
        if (state_->installed[i]) sigaction(kSignals[i], &state_->before[i], nullptr);
    g_writeFd = -1;
    while (write(g_pipe[1], &kStopByte, 1) < 0 && errno == EINTR) {
    }
    state_->watcher.join();
    g_signal = 0;
}

int SessionEndSignal() {
    return g_signal.load();
}

}  // namespace platform
