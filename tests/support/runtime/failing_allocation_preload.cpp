// The failing operator new (failing_allocation.cpp) preloaded into a whole program, the game
// among them:
//   KQ_FAIL_ALLOCATION_AFTER_SIGNAL=N LD_PRELOAD=.../libkq_failing_allocation_preload.so kq7735
// Each SIGUSR1 arms it: the N-th allocation of the process from then on fails (std::bad_alloc,
// or null from the nothrow forms), whichever thread makes it. Stderr tells when the signal armed
// it, and, at SIGUSR2 and at the program's end, whether the armed allocation has failed.
// KQ_FAIL_ALLOCATION_FROM_START=N arms it for the N-th allocation from the program's start
// instead, and SIGUSR2 also tells how many allocations the process has made.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "support/failing_allocation.h"

namespace {

long g_nth = 0;

void Say(const char* text) {
    const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)written;
}

void OnSignal(int) {
    failing_allocation::FailNthOfProcessFromSignal(g_nth);
    Say("failing allocation: armed\n");
}

bool g_fromStart = false;

void Tell() {
    Say(failing_allocation::FailedInProcess() ? "failing allocation: the armed allocation failed\n"
                                              : "failing allocation: nothing failed\n");
    if (!g_fromStart) return;
    char line[64];
    long count = failing_allocation::AllocationsOfProcess();
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + count % 10);
        count /= 10;
    } while (count > 0);
    std::strcpy(line, "failing allocation: allocations made ");
    std::size_t at = std::strlen(line);
    while (n > 0) line[at++] = digits[--n];
    line[at++] = '\n';
    line[at] = '\0';
    Say(line);
}

void OnAsk(int) {
    Tell();
}

__attribute__((constructor)) void Arm() {
    if (const char* nth = std::getenv("KQ_FAIL_ALLOCATION_FROM_START"); nth != nullptr) {
        g_nth = std::atol(nth);
        g_fromStart = true;
        failing_allocation::StartCountingProcess();
        failing_allocation::FailNthOfProcessFromSignal(g_nth);
    }
    struct sigaction ask {};
    ask.sa_handler = OnAsk;
    ask.sa_flags = SA_RESTART;
    sigemptyset(&ask.sa_mask);
    sigaction(SIGUSR2, &ask, nullptr);
    const char* nth = std::getenv("KQ_FAIL_ALLOCATION_AFTER_SIGNAL");
    if (nth == nullptr || std::atol(nth) <= 0) return;
    g_nth = std::atol(nth);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, nullptr);
}

__attribute__((destructor)) void TellAtTheEnd() {
    if (g_nth > 0) Tell();
}

}  // namespace
