#include "platform/kernel/folder_cache.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>

#include "platform/kernel/cp932.h"
#include "platform/kernel/dir_stream.h"
#include "platform/kernel/path_map.h"

namespace platform {
namespace {

std::string FoldAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The key a Linux name is found by: its program form decoded again, ASCII letters folded.
std::string KeyOf(std::string_view linuxName) {
    const bool ascii = std::all_of(linuxName.begin(), linuxName.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Plain ASCII names are their own program form.
    return FoldAscii(ascii ? std::string(linuxName) : Cp932ToUtf8(ToProgramName(linuxName)));
}

struct Match {
    std::string name;      // the first matching Linux name in byte order
    bool several = false;  // more than one name has this key
};
using Names = std::unordered_map<std::string, Match>;

struct Listing {
    std::string folder;
    dev_t dev = 0;
    ino_t ino = 0;
    std::int64_t modified = 0;
    Names names;
};

std::int64_t Nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t Now() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return Nanoseconds(t);
}

std::string Join(const std::string& folder, std::string_view name) {
    std::string out = folder;
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

// Reads every name of the folder; false when it cannot be opened.
bool ReadNames(const std::string& folder, Names* names) {
    const DirStream dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir) return false;
    while (dirent* e = ::readdir(dir.get())) {
        std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        Match& m = (*names)[KeyOf(name)];
        if (m.name.empty()) {
            m.name.assign(name);
        } else {
            m.several = true;
            if (name < m.name) m.name.assign(name);
        }
    }
    return true;
}

FolderMatch Answer(const std::string& folder, std::string_view wanted, const Match* match,
                   std::string* linuxName) {
    if (match == nullptr) return FolderMatch::kAbsent;
    // The given spelling wins over an earlier one that differs only in case.
    struct stat st {};
    if (match->several && match->name != wanted &&
        ::lstat(Join(folder, wanted).c_str(), &st) == 0) {
        linuxName->assign(wanted);
    } else {
        *linuxName = match->name;
    }
    return FolderMatch::kFound;
}

class FolderCache {
public:
    FolderMatch Find(const std::string& folder, std::string_view wanted, std::string* linuxName) {
        // The time is taken before the folder's stat, so it is no later than the moment the
        // listing below reflects.
        const std::int64_t readAt = Now();
        struct stat st {};
        if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0)
            return errno == ENOENT || errno == ENOTDIR ? FolderMatch::kNoFolder
                                                       : FolderMatch::kUnknown;
        if (!S_ISDIR(st.st_mode)) return FolderMatch::kNoFolder;
        const std::int64_t modified = Nanoseconds(st.st_mtim);
        const std::string key = FoldAscii(wanted);
        const std::uint64_t generation = generation_.load(std::memory_order_acquire);
        bool cached = false;
        std::optional<Match> match;
        {
            std::lock_guard<std::mutex> guard(lock_);
            auto it = index_.find(folder);
            if (it != index_.end()) {
                Listing& l = *it->second;
                if (l.dev == st.st_dev && l.ino == st.st_ino && l.modified == modified) {
                    order_.splice(order_.begin(), order_, it->second);
                    cached = true;
                    auto m = l.names.find(key);
                    if (m != l.names.end()) match = m->second;
                } else {
                    Erase(it);
                }
            }
        }
        if (cached) return Answer(folder, wanted, match ? &*match : nullptr, linuxName);

        // A folder changed within the margin may be changed again within the same tick of the
        // file system's clock without its time moving, so it is read on every lookup until it
        // has been quiet for the margin; then the existing spelling is the cheap first try.
        const bool trusted = Trusted(modified, readAt, st.st_mtim.tv_nsec);
        struct stat exact {};
        if (!trusted && ::lstat(Join(folder, wanted).c_str(), &exact) == 0) {
            linuxName->assign(wanted);
            return FolderMatch::kFound;
        }
        auto listing = std::make_unique<Listing>();
        if (!ReadNames(folder, &listing->names)) {
            // An unreadable folder: only the given spelling can be found.
            if (::lstat(Join(folder, wanted).c_str(), &exact) != 0)
                return errno == ENOENT ? FolderMatch::kAbsent : FolderMatch::kUnknown;
            linuxName->assign(wanted);
            return FolderMatch::kFound;
        }
        auto m = listing->names.find(key);
        FolderMatch result =
            Answer(folder, wanted, m == listing->names.end() ? nullptr : &m->second, linuxName);
        if (trusted && listing->names.size() <= kFolderCacheNames) {
            listing->folder = folder;
            listing->dev = st.st_dev;
            listing->ino = st.st_ino;
            listing->modified = modified;
            Store(std::move(listing), generation);
        }
        return result;
    }

    void Forget(const std::string& folder, const std::string& self) {
        struct stat st {};
        const bool exists = ::stat(folder.empty() ? "." : folder.c_str(), &st) == 0;
        std::lock_guard<std::mutex> guard(lock_);
        // A listing being read right now by another thread may predate the change: it is not
        // stored (see Store).
        generation_.fetch_add(1, std::memory_order_acq_rel);
        for (auto it = order_.begin(); it != order_.end();) {
            auto next = std::next(it);
            if (it->folder == folder || it->folder == self ||
                (exists && it->dev == st.st_dev && it->ino == st.st_ino))
                Erase(index_.find(it->folder));
            it = next;
        }
    }

    // Every listing goes (a change whose folder cannot be named for want of memory).
    void ForgetAll() {
        std::lock_guard<std::mutex> guard(lock_);
        generation_.fetch_add(1, std::memory_order_acq_rel);
        index_.clear();
        order_.clear();
        names_ = 0;
    }

    std::size_t Count() {
        std::lock_guard<std::mutex> guard(lock_);
        return order_.size();
    }

private:
    using Order = std::list<Listing>;

    // Whether a listing read at `readAt` of a folder last modified at `modified` can be kept.
    //
    // The file system stamps a change with its clock's current tick, which may lag the real time
    // by up to a tick (a few milliseconds). A change made after `readAt` is therefore stamped no
    // earlier than `readAt` minus a tick; when the folder's time is older than `readAt` by more
    // than a tick, any later change - by this process or another - moves the folder's time and
    // the listing is read again. A folder whose time is within the margin of `readAt` may still
    // take a change that keeps its time, which the listing would miss, so it is not kept. Times
    // with no fraction of a second come from file systems that keep whole (or even two) seconds,
    // whose tick is the second: they get a margin of seconds. (A network file system stamped by
    // a server whose clock is behind ours by more than the margin is not covered.)
    static bool Trusted(std::int64_t modified, std::int64_t readAt, long fraction) {
        const std::int64_t margin = fraction == 0 ? kCoarseTrustMarginNs : kFolderTrustMarginNs;
        return modified < readAt - margin;
    }

    void Store(std::unique_ptr<Listing> listing, std::uint64_t generation) {
        std::lock_guard<std::mutex> guard(lock_);
        // Something this process changed since the folder was stat'ed: the listing may predate it.
        if (generation_.load(std::memory_order_acquire) != generation) return;
        auto old = index_.find(listing->folder);
        if (old != index_.end()) Erase(old);
        // The listing's place in the order and its index entry are both made before it joins the
        // order: memory that runs out on the way leaves every listing indexed.
        Order node;
        node.push_back(std::move(*listing));
        index_.emplace(node.front().folder, node.begin());
        order_.splice(order_.begin(), node);
        names_ += order_.front().names.size();
        while (order_.size() > kFolderCacheFolders || names_ > kFolderCacheNames)
            Erase(index_.find(order_.back().folder));
    }

    void Erase(std::unordered_map<std::string, Order::iterator>::iterator it) {
        names_ -= it->second->names.size();
        Order::iterator listing = it->second;
        index_.erase(it);
        order_.erase(listing);
    }

    std::mutex lock_;
    std::atomic<std::uint64_t> generation_{0};
    Order order_;  // most recently used first
    std::unordered_map<std::string, Order::iterator> index_;
    std::size_t names_ = 0;
};

FolderCache& Cache() {
    static FolderCache* cache = new FolderCache();  // used until exit, from any thread
    return *cache;
}

std::string ParentOf(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    std::size_t cut = p.rfind('/');
    if (cut == std::string::npos) return {};
    if (cut == 0) return "/";
    return p.substr(0, cut);
}

}  // namespace

FolderMatch FindInFolder(const std::string& folder, std::string_view wanted,
                         std::string* linuxName) {
    return Cache().Find(folder, wanted, linuxName);
}

void ForgetFolderOf(const std::string& linuxPath) noexcept {
    try {
        std::string self = linuxPath;
        while (self.size() > 1 && self.back() == '/') self.pop_back();
        Cache().Forget(ParentOf(self), self);
    } catch (const std::bad_alloc&) {
        Cache().ForgetAll();
    }
}

std::size_t CachedFolderCount() {
    return Cache().Count();
}

}  // namespace platform
