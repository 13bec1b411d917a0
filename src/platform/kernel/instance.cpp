#include "platform/kernel/instance.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/kernel/callback_boundary.h"

namespace platform {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int kAnswerTimeoutMs = 2000;

std::mutex g_handlerLock;
std::function<void()> g_handler;
std::function<void()> g_lockFileOpenedHook;  // under g_handlerLock

// A folder of ours: made with 0700 when missing; refused when it is a link, not a folder, not the
// user's, or open to others.
bool EnsurePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 0077) != 0) return false;
    return true;
}

std::string NameHash(const char* name) {
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (const char* p = name; *p != 0; ++p) {
        hash ^= static_cast<unsigned char>(*p);
        hash *= 1099511628211ull;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(hash));
    return buffer;
}

// The file name for a mutex name: letters, digits, '.', '_' and '-' stay, every other byte is
// %XX; long names are shortened with a hash (under another prefix, so they meet no short name).
std::string FileStem(const char* name) {
    std::string stem = "mutex-";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
        unsigned char c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '_' || c == '-' ||
            (c == '.' && p != reinterpret_cast<const unsigned char*>(name))) {
            stem += static_cast<char>(c);
        } else {
            stem += '%';
            stem += kHexDigits[c >> 4];
            stem += kHexDigits[c & 15];
        }
    }
    if (stem.size() > 64) stem = "mutexh-" + stem.substr(6, 32) + "-" + NameHash(name);
    return stem;
}

// The activation socket of a name; a shorter hashed form when the path would not fit a socket
// address.
std::string SocketPath(const std::string& folder, const char* name) {
    std::string path = folder + "/" + FileStem(name) + ".sock";
    if (path.size() >= sizeof(sockaddr_un::sun_path)) path = folder + "/s-" + NameHash(name);
    return path;
}

bool SocketAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.size() >= sizeof address->sun_path) return false;
    std::memcpy(address->sun_path, path.data(), path.size());
    return true;
}

void SetTimeouts(int fd, int ms) {
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The listening socket and the pipe that stops its thread. Shared by the lock and the thread, so
// a thread that outlives the lock (the handler closed the last handle) still has its descriptors.
struct Listener {
    int listenFd = -1;
    int stopPipe[2] = {-1, -1};
    ~Listener() {
        if (listenFd >= 0) ::close(listenFd);
        if (stopPipe[0] >= 0) ::close(stopPipe[0]);
        if (stopPipe[1] >= 0) ::close(stopPipe[1]);
    }
};

void Serve(std::shared_ptr<Listener> listener) {
    for (;;) {
        pollfd fds[2] = {{listener->listenFd, POLLIN, 0}, {listener->stopPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        int client = ::accept4(listener->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        SetTimeouts(client, kAnswerTimeoutMs);
        char request = 0;
        char answer = '0';
        if (::read(client, &request, 1) == 1 && request == 'A') {
            // An activation that fails is told; the other start is still answered.
            CallbackBoundary("activation", [&] {
                std::function<void()> handler;
                {
                    std::lock_guard<std::mutex> guard(g_handlerLock);
                    handler = g_handler;
                }
                if (handler) {
                    handler();
                    answer = '1';
                }
            });
        }
        if (::send(client, &answer, 1, MSG_NOSIGNAL) < 0) {
            // the asking process gave up
        }
        ::close(client);
    }
}

}  // namespace

// Holds the flock of one named mutex and answers activation requests on its socket.
class InstanceLock {
public:
    InstanceLock(int lockFd, std::string lockPath, std::string socketPath)
        : lockFd_(lockFd), lockPath_(std::move(lockPath)), socketPath_(std::move(socketPath)) {
        Listen();
    }
    ~InstanceLock() {
        if (listener_) {
            // No new requests reach us once the socket name is gone.
            ::unlink(socketPath_.c_str());
            char stop = 's';
            if (::write(listener_->stopPipe[1], &stop, 1) < 0) {
                // a full pipe already holds a stop
            }
            // The handler itself may close the last handle: the thread cannot wait for itself,
            // it ends on its own at the stop.
            if (thread_.get_id() == std::this_thread::get_id()) {
                thread_.detach();
            } else {
                thread_.join();
            }
        }
        // The lock file goes while it is still locked: a process that opened it before is told,
        // once it has the lock, that the name no longer leads to it, and opens the name anew
        // (InstanceTryLock).
        ::unlink(lockPath_.c_str());
        ::close(lockFd_);
    }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    void Listen() {
        sockaddr_un address;
        if (!SocketAddress(socketPath_, &address)) return;
        auto listener = std::make_shared<Listener>();
        listener->listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener->listenFd < 0) return;
        // We hold the lock, so a socket left by an earlier holder is stale.
        ::unlink(socketPath_.c_str());
        if (::bind(listener->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) !=
                0 ||
            ::listen(listener->listenFd, 4) != 0 || ::pipe2(listener->stopPipe, O_CLOEXEC) != 0)
            return;
        listener_ = listener;
        thread_ = std::thread(Serve, listener);
    }

    int lockFd_;
    std::string lockPath_;
    std::string socketPath_;
    std::shared_ptr<Listener> listener_;
    std::thread thread_;
};

std::string InstanceRuntimeFolder() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    std::string folder;
    if (xdg != nullptr && xdg[0] == '/') {
        folder = std::string(xdg) + "/kq7735";
    } else {
        folder = "/tmp/kq7735-" + std::to_string(::getuid());
    }
    return EnsurePrivateFolder(folder) ? folder : std::string();
}

std::shared_ptr<InstanceLock> InstanceTryLock(const char* name, bool* alreadyHeld) {
    *alreadyHeld = false;
    std::string folder = InstanceRuntimeFolder();
    if (folder.empty() || name == nullptr) return nullptr;
    const std::string base = folder + "/" + FileStem(name);
    const std::string lockPath = base + ".lock";
    // The holder removes the file before it lets go: a lock taken on a file that the name no
    // longer leads to is worth nothing, and the name is opened again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return nullptr;
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> guard(g_handlerLock);
            hook = g_lockFileOpenedHook;
        }
        if (hook) hook();
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            *alreadyHeld = errno == EWOULDBLOCK;
            ::close(fd);
            return nullptr;
        }
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) == 0 && ::lstat(lockPath.c_str(), &named) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
            return std::make_shared<InstanceLock>(fd, lockPath, SocketPath(folder, name));
        }
        ::close(fd);
    }
    return nullptr;
}

void InstanceSetActivateHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> guard(g_handlerLock);
    g_handler = std::move(handler);
}

void InstanceSetLockFileOpenedHookForTest(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(g_handlerLock);
    g_lockFileOpenedHook = std::move(hook);
}

bool InstanceRequestActivate(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    std::string folder = InstanceRuntimeFolder();
    if (folder.empty()) return false;
    sockaddr_un address;
    if (!SocketAddress(SocketPath(folder, name), &address)) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    SetTimeouts(fd, kAnswerTimeoutMs);
    bool activated = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        char request = 'A';
        char answer = 0;
        activated = ::send(fd, &request, 1, MSG_NOSIGNAL) == 1 && ::read(fd, &answer, 1) == 1 &&
                    answer == '1';
    }
    ::close(fd);
    return activated;
}

}  // namespace platform
