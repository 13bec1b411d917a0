// The session's end signals: the first one of the three asks the program to end (on a thread of
// the object's own), the handlers found before come back afterwards, a signal ignored before
// stays ignored, and a second signal ends the process by that signal.
#include "platform/kernel/session_end.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

std::atomic<int> g_earlierHandlerRuns{0};

void EarlierHandler(int) {
    ++g_earlierHandlerRuns;
}

// Puts a disposition in place for a test and the one before it back afterwards.
class Disposition {
public:
    Disposition(int sig, void (*handler)(int)) : sig_(sig) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, &before_);
    }
    ~Disposition() { sigaction(sig_, &before_, nullptr); }
    Disposition(const Disposition&) = delete;
    Disposition& operator=(const Disposition&) = delete;

private:
    int sig_;
    struct sigaction before_ {};
};

TEST(SessionEnd, EachSignalAsksTheProgramToEndAndTheEarlierHandlerComesBack) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        Disposition earlier(sig, &EarlierHandler);
        g_earlierHandlerRuns = 0;
        std::promise<std::thread::id> asked;
        {
            platform::SessionEndSignals signals(
                [&asked] { asked.set_value(std::this_thread::get_id()); });
            EXPECT_EQ(platform::SessionEndSignal(), 0);
            // To this thread: its handler has run when raise returns.
            raise(sig);
            EXPECT_EQ(platform::SessionEndSignal(), sig);
            std::future<std::thread::id> answer = asked.get_future();
            ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
            EXPECT_NE(answer.get(), std::this_thread::get_id());
        }
        EXPECT_EQ(platform::SessionEndSignal(), 0);
        EXPECT_EQ(g_earlierHandlerRuns, 0);
        raise(sig);
        EXPECT_EQ(g_earlierHandlerRuns, 1);
    }
}

// A loop that waits in a wait of its own learns of the first signal from its wake, which runs on
// the object's thread; a wake that has gone runs no more.
TEST(SessionEnd, TheWakesThatLiveRunAfterTheFirstSignal) {
    std::promise<std::thread::id> woken;
    std::atomic<int> goneRuns{0};
    platform::SessionEndSignals signals([] {});
    {
        const platform::SessionEndWake gone([&goneRuns] { ++goneRuns; });
    }
    const platform::SessionEndWake wake([&woken] { woken.set_value(std::this_thread::get_id()); });
    raise(SIGTERM);
    std::future<std::thread::id> answer = woken.get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_NE(answer.get(), std::this_thread::get_id());
    EXPECT_EQ(goneRuns, 0);
}

// A program started under nohup keeps running when the terminal goes.
TEST(SessionEnd, ASignalIgnoredBeforeStaysIgnored) {
    Disposition ignored(SIGHUP, SIG_IGN);
    platform::SessionEndSignals signals([] {});
    raise(SIGHUP);
    EXPECT_EQ(platform::SessionEndSignal(), 0);
}

void EndTwice(int first, int second) {
    platform::SessionEndSignals signals([] {});
    raise(first);
    raise(second);
    std::exit(0);
}

TEST(SessionEnd, ASecondSignalEndsTheProcessByThatSignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the object's thread
    EXPECT_EXIT(EndTwice(SIGTERM, SIGHUP), ::testing::KilledBySignal(SIGHUP), "");
    EXPECT_EXIT(EndTwice(SIGINT, SIGINT), ::testing::KilledBySignal(SIGINT), "");
}

}  // namespace
