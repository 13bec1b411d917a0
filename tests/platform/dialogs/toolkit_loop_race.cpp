// Run by scripts/tsan only: a race between code of ours that the toolkit's main loop calls (as it
// calls a dialog procedure) and another thread of ours. ThreadSanitizer must report it, although
// GLib is on the stack of one side: tests/tsan.supp leaves out only races inside the toolkit.
// CTest passes the program when the report names the race.
#include <glib.h>
#include <unistd.h>

#include <thread>

namespace {

int g_shared = 0;  // written by both sides without a lock

gboolean WriteFromTheLoop(gpointer loop) {
    g_shared = 1;
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
    std::thread other([] { g_shared = 2; });
    usleep(100 * 1000);  // no synchronisation: the other side has written by now
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_idle_add(WriteFromTheLoop, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    other.join();
    return 0;
}
