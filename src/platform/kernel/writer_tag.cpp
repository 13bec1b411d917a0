/*
 * Makes tags that mark a temporary file as belonging to one writer, and clears away files whose
 * process has ended. A tag joins the process id to a shared atomic counter, and the parser takes
 * it apart by the same rules. The clean-up lists a folder, cuts the tag out of each matching name,
 * asks the kernel whether that process exists, and unlinks only after the listing is done.
 */
#include "platform/kernel/writer_tag.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/kernel/dir_stream.h"

namespace platform {

namespace {

// A number in digits only, at most `largest`: false for anything else (blanks, signs, nothing,
// or a number out of range).
bool ParseDigits(std::string_view text, std::uint64_t largest, std::uint64_t* out) {
    if (text.empty()) return false;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        // Testing after each digit keeps value at or below largest, so the next multiplication by
        // 10 cannot wrap for the limits used here.
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > largest) return false;
    }
    *out = value;
    return true;
}

}  // namespace

std::string NewWriterTag() {
    static std::atomic<unsigned> counter{0};
    return std::to_string(static_cast<long>(::getpid())) + "-" +
           std::to_string(counter.fetch_add(1));
}

bool ParseWriterTag(std::string_view tag, pid_t* pid, unsigned* number) {
    const std::size_t dash = tag.find('-');
    if (dash == std::string_view::npos) return false;
    std::uint64_t id = 0, n = 0;
    if (!ParseDigits(tag.substr(0, dash), std::numeric_limits<pid_t>::max(), &id) || id == 0 ||
        !ParseDigits(tag.substr(dash + 1), std::numeric_limits<unsigned>::max(), &n))
        return false;
    *pid = static_cast<pid_t>(id);
    *number = static_cast<unsigned>(n);
    return true;
}

bool WriterIsGone(std::string_view tag) {
    pid_t pid = 0;
    unsigned number = 0;
    if (!ParseWriterTag(tag, &pid, &number) || pid == ::getpid()) return false;
    // Signal 0 delivers nothing and only tests the process; EPERM means it exists, so only ESRCH
    // counts as gone.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

int RemoveLeftTemporaries(int folder, std::string_view prefix, std::string_view suffix) {
    // fdopendir takes over this new descriptor, so the caller's folder stays usable for the
    // unlinks below.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return 0;
    const DirStream dir(::fdopendir(listing));
    if (!dir) {
        ::close(listing);
        return 0;
    }
    std::vector<std::string> left;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        // The name must leave at least one character for the tag: with "save." and ".tmp",
        // "save.12-3.tmp" gives "12-3".
        if (name.size() <= prefix.size() + suffix.size() ||
            name.substr(0, prefix.size()) != prefix ||
            name.substr(name.size() - suffix.size()) != suffix)
            continue;
        const std::string_view tag =
            name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (WriterIsGone(tag)) left.emplace_back(name);
    }
    int removed = 0;
    for (const std::string& name : left) {
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            ::unlinkat(folder, name.c_str(), 0) == 0)
            ++removed;
    }
    return removed;
}

}  // namespace platform
