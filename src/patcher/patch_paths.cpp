/*
 * Turns names taken from a patch into open folders and files below a root folder, and copies files
 * into place there. A code page 932 name is decoded to UTF-8 and split into components;
 * PlaceUnderRoot walks these from the root's descriptor and leaves an open folder plus a last name
 * in a PlacedName. OpenFileUnderRoot builds on that walk to open a source, and CopyIntoFolder
 * takes such a placement as its destination. The root is opened first with OpenRootFolder and must
 * stay open while names are placed.
 */
#include "patcher/patch_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/kernel/cp932.h"
#include "platform/kernel/folder_cache.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/win_error.h"
#include "platform/kernel/writer_tag.h"

namespace patcher {

namespace {

// The components of a UTF-8 relative name; false when one is empty, "." or "..".
bool SplitComponents(const std::string& utf8, std::vector<std::string>* parts) {
    // Both separators count, so "data\sub/a.txt" gives three parts. A separator at the end leaves
    // an empty last part and so fails; parts found before a failure stay in the vector.
    std::size_t start = 0;
    while (true) {
        const std::size_t end = utf8.find_first_of("\\/", start);
        std::string part = utf8.substr(start, end == std::string::npos ? end : end - start);
        if (part.empty() || part == "." || part == "..") return false;
        parts->push_back(std::move(part));
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

}  // namespace

std::size_t MaxPatchNameLength() {
    return PATH_MAX - 1;
}

bool NameTooLong(std::string_view name) {
    std::string utf8;
    // The limit is on the decoded form, which can be longer than the raw bytes: a kanji of 2 bytes
    // becomes 3 in UTF-8, so 2000 of them take 4000 bytes raw but 6000 decoded.
    if (!platform::Cp932ToUtf8Strict(name, &utf8)) return name.size() > MaxPatchNameLength();
    return utf8.size() > MaxPatchNameLength();
}

bool CheckRelativeName(std::string_view name, bool allowTrailingSeparator, bool allowEmpty) {
    if (name.empty()) return allowEmpty;
    std::string utf8;
    if (!platform::Cp932ToUtf8Strict(name, &utf8)) return false;
    if (utf8.size() > MaxPatchNameLength()) return false;
    // One separator is dropped at most: "data\" passes as "data", while "data\\" still ends in a
    // separator and is refused by the split below.
    if (allowTrailingSeparator && (utf8.back() == '\\' || utf8.back() == '/')) utf8.pop_back();
    if (utf8.empty()) return false;
    for (const char c : utf8) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return false;
        switch (c) {
            case ':':
            case '*':
            case '?':
            case '"':
            case '<':
            case '>':
            case '|':
                return false;
            default:
                break;
        }
    }
    // (an empty first component is a leading separator: an absolute name)
    std::vector<std::string> parts;
    return SplitComponents(utf8, &parts);
}

std::string AbsoluteFolderOf(const std::string& programPath) {
    std::string linuxPath = platform::MapPath(programPath);
    const std::size_t slash = linuxPath.find_last_of('/');
    // "/a/b.exe" gives "/a", "/b.exe" gives "/", and a bare "b.exe" gives the current folder.
    std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : linuxPath.substr(0, slash));
    char buffer[PATH_MAX];
    if (realpath(folder.c_str(), buffer) == nullptr) return "";
    std::string program = platform::ToProgramPath(buffer);
    if (program.empty() || program.back() != '\\') program += '\\';
    return program;
}

// The held descriptor is closed first, so fd must not be that same one.
void UniqueFd::Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

namespace {

// Finds `name` in the open folder: its own spelling when that exists, else the first entry in
// byte order that equals it without regard to case. 0 with *found and *st (not following a
// link), or an errno (ENOENT when nothing matches).
int FindEntry(int folder, const std::string& name, std::string* found, struct stat* st) {
    // The exact spelling wins, which matters where "Data" and "data" exist side by side.
    if (::fstatat(folder, name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0) {
        *found = name;
        return 0;
    }
    if (errno != ENOENT) return errno;
    // The walk's folders are opened with O_PATH and cannot be listed, so the same folder is opened
    // again for reading.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return errno;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        // Taken before close, which may change errno. Once fdopendir succeeds, the listing belongs
        // to dir and closedir closes it.
        const int error = errno;
        ::close(listing);
        return error;
    }
    bool matched = false;
    std::string best;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view entryName = entry->d_name;
        if (entryName == "." || entryName == "..") continue;
        // readdir gives no fixed order, so the smallest match is kept to make the choice
        // repeatable: for "data", "DATA" is taken before "Data".
        if (platform::NamesEqualIgnoreCase(entryName, name) && (!matched || entryName < best)) {
            best = entryName;
            matched = true;
        }
    }
    ::closedir(dir);
    if (!matched) return ENOENT;
    if (::fstatat(folder, best.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    *found = best;
    return 0;
}

// Why an open of `name` in `folder` without following links failed.
PathResult OpenFailure(int folder, const std::string& name, int error, bool asFolder) {
    struct stat st {};
    // Asked first because a link opened with O_DIRECTORY and O_NOFOLLOW fails with ENOTDIR, which
    // would otherwise read as kNotFolder.
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return PathResult::kLink;
    if (error == ELOOP) return PathResult::kLink;
    if (error == ENOENT) return asFolder ? PathResult::kNotFolder : PathResult::kMissing;
    if (error == ENOTDIR) return PathResult::kNotFolder;
    return PathResult::kFailed;
}

}  // namespace

bool OpenRootFolder(const std::string& programPath, UniqueFd* out) {
    std::string linuxPath = platform::MapPath(programPath);
    while (linuxPath.size() > 1 && linuxPath.back() == '/') linuxPath.pop_back();
    if (linuxPath.empty()) {
        errno = ENOENT;
        return false;
    }
    const int fd = ::open(linuxPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    out->Reset(fd);
    return true;
}

PathResult PlaceUnderRoot(int rootFd, std::string_view cp932Name, PlacedName* out) {
    // Cleared first, so a PlacedName used again holds nothing from the last name; the folder is
    // filled in only on kOk.
    out->folder.Reset();
    out->leaf.clear();
    out->exists = false;
    out->st = {};
    out->error = 0;
    std::string utf8;
    if (!platform::Cp932ToUtf8Strict(cp932Name, &utf8)) return PathResult::kBadName;
    if (utf8.size() > MaxPatchNameLength()) return PathResult::kTooLong;
    std::vector<std::string> parts;
    if (!SplitComponents(utf8, &parts)) return PathResult::kBadName;
    // Opening "." gives the walk a descriptor of its own to close, and rootFd stays open for the
    // caller.
    UniqueFd folder(::openat(rootFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid()) {
        out->error = errno;
        return PathResult::kFailed;
    }
    // Each folder on the way is opened relative to the one before, never through a link.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        // For "data\bgm\a.ogg" the loop opens "data" and then "bgm"; the last part is left for the
        // look-up after it.
        std::string found;
        struct stat st {};
        const int error = FindEntry(folder.Get(), parts[i], &found, &st);
        if (error != 0) {
            out->error = error;
            return error == ENOENT ? PathResult::kNotFolder : PathResult::kFailed;
        }
        if (S_ISLNK(st.st_mode)) return PathResult::kLink;
        if (!S_ISDIR(st.st_mode)) return PathResult::kNotFolder;
        // O_NOFOLLOW covers an entry replaced by a link since FindEntry looked at it.
        const int next =
            ::openat(folder.Get(), found.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            out->error = errno;
            return OpenFailure(folder.Get(), found, out->error, true);
        }
        folder.Reset(next);
    }
    std::string found;
    const int error = FindEntry(folder.Get(), parts.back(), &found, &out->st);
    if (error == 0) {
        if (S_ISLNK(out->st.st_mode)) return PathResult::kLink;
        out->exists = true;
        out->leaf = found;
    } else if (error == ENOENT) {
        out->st = {};
        // A new file takes the spelling the patch gives.
        out->leaf = parts.back();
    } else {
        out->error = error;
        return PathResult::kFailed;
    }
    out->folder = std::move(folder);
    return PathResult::kOk;
}

PathResult OpenFileUnderRoot(int rootFd, std::string_view cp932Name, UniqueFd* file,
                             PlacedName* placed) {
    PlacedName local;
    PlacedName& p = placed != nullptr ? *placed : local;
    const PathResult placedResult = PlaceUnderRoot(rootFd, cp932Name, &p);
    if (placedResult != PathResult::kOk) return placedResult;
    if (!p.exists) {
        p.error = ENOENT;
        return PathResult::kMissing;
    }
    if (!S_ISREG(p.st.st_mode)) return PathResult::kNotFile;
    // O_NONBLOCK: should a FIFO have been put in its place meanwhile, the open does not wait for
    // a writer; the type is checked again on what was opened.
    UniqueFd opened(::openat(p.folder.Get(), p.leaf.c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!opened.Valid()) {
        p.error = errno;
        return OpenFailure(p.folder.Get(), p.leaf, p.error, false);
    }
    // Looks at what was opened, not at what the walk saw, as the name may have been replaced in
    // between.
    struct stat st {};
    if (::fstat(opened.Get(), &st) != 0) {
        p.error = errno;
        return PathResult::kFailed;
    }
    if (!S_ISREG(st.st_mode)) return PathResult::kNotFile;
    // O_NONBLOCK was for the open alone; later reads go back to blocking.
    const int flags = ::fcntl(opened.Get(), F_GETFL);
    if (flags >= 0) ::fcntl(opened.Get(), F_SETFL, flags & ~O_NONBLOCK);
    p.st = st;
    *file = std::move(opened);
    return PathResult::kOk;
}

std::string ShownPath(const std::string& programPath) {
    return platform::ToProgramName(platform::MapPath(programPath));
}

// The path holds only while fd stays open, and "self" means whichever process looks it up.
std::string DescriptorPath(int fd, const std::string& leaf) {
    std::string linuxPath = "/proc/self/fd/" + std::to_string(fd);
    if (!leaf.empty()) linuxPath += "/" + leaf;
    return platform::ToProgramPath(linuxPath);
}

namespace {

// Copies every byte of `from` to `to`; 0 or the Win32 error code.
unsigned CopyBytes(int from, int to) {
    std::vector<char> buffer(1 << 16);
    while (true) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ERROR_READ_FAULT;
        if (n == 0) return 0;
        // write may take less than asked: after 4096 of 65536 bytes, the next call offers the
        // remaining 61440.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
            done += w;
        }
    }
}

constexpr char kCopyPrefix[] = ".kq-copy-";

std::atomic<FreeBytesQuery> g_freeBytesQuery{nullptr};

}  // namespace

bool FreeBytesOf(int folder, std::uint64_t* bytes) {
    // An installed query has the last word, a false from it included.
    if (const FreeBytesQuery query = g_freeBytesQuery.load()) return query(folder, bytes);
    // f_bavail leaves out blocks reserved for the superuser; 1000 such blocks with a fragment size
    // of 4096 give 4096000 bytes.
    struct statvfs vfs {};
    if (::fstatvfs(folder, &vfs) != 0) return false;
    *bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return true;
}

void SetFreeBytesQuery(FreeBytesQuery query) {
    g_freeBytesQuery = query;
}

// The order matters: abandoned copies are removed before the room is measured, so their space can
// count as free, and the new copy is complete before the rename puts it in the old file's place.
unsigned CopyIntoFolder(int source, const PlacedName& destination) {
    // A folder or a read-only file (no owner write bit) in the way is not replaced.
    if (destination.exists &&
        (S_ISDIR(destination.st.st_mode) || (destination.st.st_mode & S_IWUSR) == 0)) {
        return ERROR_ACCESS_DENIED;
    }
    struct stat st {};
    if (::fstat(source, &st) != 0) return ::Win32ErrorFromErrno(errno);
    const int folder = destination.folder.Get();
    // ".kq-copy-PID-N": a copy whose process is gone is removed, a running one's kept.
    platform::RemoveLeftTemporaries(folder, kCopyPrefix, "");
    // The copy is whole beside the old file until the rename: it needs its full size.
    std::uint64_t room = 0;
    // When the room cannot be told the copy goes ahead, and a full disk then shows up in
    // CopyBytes.
    if (FreeBytesOf(folder, &room) && static_cast<std::uint64_t>(st.st_size) > room)
        return ERROR_DISK_FULL;
    std::string temp;
    int out = -1;
    // O_EXCL refuses a name already in use, and a new tag is tried, up to 100 times. Another error
    // ends the copy at once.
    for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
        temp = kCopyPrefix + platform::NewWriterTag();
        out = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       0600);
        if (out < 0 && errno != EEXIST) return ::Win32ErrorFromErrno(errno);
    }
    if (out < 0) return ERROR_WRITE_FAULT;
    unsigned error = CopyBytes(source, out);
    if (error == 0) {
        // The times are set after the last write, which would have changed them. The mask drops
        // the file type from the mode: 0100644 becomes 0644.
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
        ::fchmod(out, st.st_mode & 07777);
        // The data is flushed before the rename, so that a crash does not leave the name on a
        // half-written file.
        if (::fdatasync(out) != 0) error = ERROR_WRITE_FAULT;
    }
    // close runs in either case, but an earlier error is the one reported.
    if (::close(out) != 0 && error == 0) error = ERROR_WRITE_FAULT;
    if (error == 0 && ::renameat(folder, temp.c_str(), folder, destination.leaf.c_str()) != 0) {
        error = ::Win32ErrorFromErrno(errno);
    }
    if (error != 0) ::unlinkat(folder, temp.c_str(), 0);
    // Later look-ups by path in this process see the new name at once.
    char linked[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(folder);
    const ssize_t n = ::readlink(self.c_str(), linked, sizeof linked - 1);
    if (n > 0)
        platform::ForgetFolderOf(std::string(linked, static_cast<std::size_t>(n)) + "/" +
                                 destination.leaf);
    return error;
}

}  // namespace patcher
