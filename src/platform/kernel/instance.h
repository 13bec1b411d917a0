// One instance per user: the named mutexes of CreateMutexA and the activation request.
//
// A named mutex is a lock file (flock) in the user's runtime folder: $XDG_RUNTIME_DIR/kq7735, or
// /tmp/kq7735-<uid> when that is not set (made with mode 0700; refused when it is not a folder
// owned by the user). The name becomes the file name with every byte other than letters, digits,
// '.', '_' and '-' written as %XX, so a name can never reach another folder. The lock is held
// while this process keeps a handle to the mutex; the file is removed when the last handle closes
// (and left, unlocked, by a process that ends without closing it).
//
// The first process also listens on a unix socket next to the lock file. A second process calls
// InstanceRequestActivate(name); the first runs its activate handler (on a listener thread of its
// own) and answers.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

// The handler the first instance runs when a second one asks it to come to the front. Runs on a
// listener thread; an empty function removes it.
void InstanceSetActivateHandler(std::function<void()> handler);

// Asks the process holding the named mutex to come to the front. True when it ran its handler
// (false when no process holds the name, none answers within about two seconds, or it has no
// handler).
bool InstanceRequestActivate(const char* name);

// The runtime folder of the lock files (made on first use); empty when none can be used.
std::string InstanceRuntimeFolder();

// For the sync layer: takes the per-user lock of a named mutex. Returns an opaque lock that holds
// it (and runs the activation listener) for as long as it lives, or null when another process
// holds it already (*alreadyHeld true) or the lock file cannot be made (*alreadyHeld false).
class InstanceLock;
std::shared_ptr<InstanceLock> InstanceTryLock(const char* name, bool* alreadyHeld);

// Runs `hook` in InstanceTryLock after the lock file is opened and before it is locked: the
// moment where another process may let go of the name and a third take it, which tests make
// happen there every time. An empty function removes it.
void InstanceSetLockFileOpenedHookForTest(std::function<void()> hook);

}  // namespace platform
