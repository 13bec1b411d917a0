// Kills a writer at a chosen moment: the writer runs in a forked child, saving one content after
// the other for ever; the parent lets it finish a seeded number of rounds (0 to 2), waits a seeded
// time within `window` and kills it. Counting rounds, not only time, makes the kills fall after
// either content however slowly a loaded machine writes.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

namespace save_test {

// `round(which)` saves content `which` (1, 0, 1, ...). True when the child was started and is gone.
template <class Round>
bool KillWriterAtSomeMoment(Round round, std::mt19937& rng, useconds_t window) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(pipeFds[0]);
        for (int which = 1;; which ^= 1) {
            round(which);
            const char done = 1;
            if (write(pipeFds[1], &done, 1) != 1) _exit(1);
        }
    }
    close(pipeFds[1]);
    const int rounds = std::uniform_int_distribution<int>(0, 2)(rng);
    for (int i = 0; i < rounds; ++i) {
        char done = 0;
        if (read(pipeFds[0], &done, 1) != 1) break;
    }
    usleep(std::uniform_int_distribution<useconds_t>(0, window)(rng));
    ::kill(child, SIGKILL);
    int status = 0;
    const bool gone = waitpid(child, &status, 0) == child;
    close(pipeFds[0]);
    return gone;
}

}  // namespace save_test
