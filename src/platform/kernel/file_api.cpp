/*
 * Serves the Win32 file calls and the C runtime's _find calls with POSIX ones. A name is mapped to
 * a Linux path, the file is opened, and the descriptor goes into a FileObject that the program
 * reaches through a HANDLE. Linux does not enforce share modes, so a process-wide table of opens,
 * keyed by device and inode, is asked before a file is opened, deleted, copied or moved. The
 * table's lock spans the check and the act that follows from it, except where a copy has to let it
 * go; each FileObject has a second lock for its position. Searches read and sort the whole folder
 * at the first call, and later calls step through that list.
 */
#include "platform/kernel/file_api.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/kernel/cp932.h"
#include "platform/kernel/file_mapping.h"
#include "platform/kernel/folder_cache.h"
#include "platform/kernel/full_disk.h"
#include "platform/kernel/output_file.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/process.h"

namespace platform {
namespace {

// Access and share bits in one layout: read 1, write 2, delete 4 (as FILE_SHARE_*).
constexpr unsigned kRead = 1;
constexpr unsigned kWrite = 2;
constexpr unsigned kDelete = 4;

// One open as the share table sees it. Device and inode stand for the file, so two names of one
// file (a hard link, say) meet here where their paths would not. `owner` is only compared by
// address, to find the entry again when its FileObject leaves.
struct OpenEntry {
    dev_t dev;
    ino_t ino;
    // Both use the kRead, kWrite, kDelete layout, so one open's access can be masked directly with
    // another's share.
    unsigned access;
    unsigned share;
    const void* owner;
};

// The files open in this process, for share modes.
struct ShareTable {
    // Guards `entries`. The mutex is not recursive and the destructor of a listed FileObject takes
    // it, so whoever holds it must not drop the last reference to a listed object.
    std::mutex lock;
    std::vector<OpenEntry> entries;
};

ShareTable& Shares() {
    static ShareTable* table = new ShareTable;  // never destroyed: files may close during exit
    return *table;
}

// True when an open with (access, share) is refused by the opens already there. Caller locks.
bool ShareConflict(dev_t dev, ino_t ino, unsigned access, unsigned share) {
    for (const OpenEntry& e : Shares().entries) {
        if (e.dev != dev || e.ino != ino) continue;
        // Both directions have to agree. Against an earlier reader that shares only reading
        // (access 1, share 1), a writer that shares everything (access 2, share 7) gives 2 & ~1 &
        // 7 = 2 and is refused. A second reader with share 1 gives 0 both ways and passes.
        if ((access & ~e.share & 7u) != 0 || (e.access & ~share & 7u) != 0) return true;
    }
    return false;
}

// The read-only attribute lives in the owner's write bit alone. SetFileAttributesA gives back that
// same bit when it clears the attribute, so the two must change together.
bool IsReadOnly(const struct stat& st) {
    return (st.st_mode & S_IWUSR) == 0;
}

DWORD ErrorForPath(int err, const std::string& path) {
    return Win32ErrorFromErrno(err, path.c_str());
}

DWORD AttributesOf(const struct stat& st) {
    // A folder is reported as a folder and nothing more, even without its write bit, which fits
    // SetFileAttributesA leaving folders alone.
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    return IsReadOnly(st) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

// Lets a refusal be a single return statement: it records the last error and passes the call's own
// failure value through unchanged.
template <class T>
T Fail(DWORD error, T result) {
    SetLastError(error);
    return result;
}

// The read and write bits of an access mask.
unsigned DataAccessOf(DWORD desiredAccess) {
    // Executing counts as reading and appending as writing. A mask with none of these bits, such
    // as DELETE alone, gives 0: the file is then still opened with O_RDONLY, but ReadFile and
    // WriteFile refuse the handle because CanRead and CanWrite are false.
    unsigned access = 0;
    if (desiredAccess & (GENERIC_READ | GENERIC_ALL | GENERIC_EXECUTE | FILE_READ_DATA))
        access |= kRead;
    if (desiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA))
        access |= kWrite;
    return access;
}

}  // namespace

// An open descriptor, closed with the last file object over it.
struct Descriptor {
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    ~Descriptor() { ::close(fd); }
    // A copy would close the same number a second time, and by then the number may belong to
    // another file. Objects share the descriptor through a shared_ptr instead.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    const int fd;
};

// An open file. It takes part in share modes (and deletes its file on close when asked to) once
// it is listed in the share table, which is the last step of an open: an object whose open failed
// on the way is never listed, and goes without taking the share table's lock its maker holds.
class FileObject : public KernelObject {
public:
    FileObject(std::shared_ptr<const Descriptor> descriptor, const struct stat& st, unsigned access,
               unsigned share, std::string path, bool deleteOnClose)
        : fd_(descriptor->fd),
          descriptor_(std::move(descriptor)),
          dev_(st.st_dev),
          ino_(st.st_ino),
          openedStat_(st),
          access_(access),
          share_(share),
          path_(std::move(path)),
          deleteOnClose_(deleteOnClose) {}
    // Another object over the descriptor `of` holds, with a position of its own (at the file's
    // start); the descriptor stays open while either is. Listed, it takes part in share modes as
    // an open of the file with the same access and share would; unlisted, it stops no one from
    // opening, deleting or replacing the file.
    struct OverDescriptorOf {};
    // Delete on close stays with the object that opened the file, so closing this one never
    // removes it. The position is not taken from `of`; it starts at 0 through the member's
    // default.
    FileObject(OverDescriptorOf, const FileObject& of)
        : fd_(of.fd_),
          descriptor_(of.descriptor_),
          dev_(of.dev_),
          ino_(of.ino_),
          openedStat_(of.openedStat_),
          access_(of.access_),
          share_(of.share_),
          path_(of.path_),
          deleteOnClose_(false),
          sharesDescriptor_(true) {}
    ~FileObject() override {
        // Unlist clears this flag too, so an object taken out of the table by hand neither locks
        // nor deletes here. For a listed object the lock is taken in this destructor, so its last
        // reference has to go while the current thread does not hold that lock.
        if (!listed_) return;
        std::lock_guard<std::mutex> guard(Shares().lock);
        Unlist();
        // Only the file this handle opened, not one that took its name since.
        struct stat st {};
        if (deleteOnClose_ && ::stat(path_.c_str(), &st) == 0 && st.st_dev == dev_ &&
            st.st_ino == ino_ && ::unlink(path_.c_str()) == 0)
            ForgetFolderOf(path_);
    }
    FileObject(const FileObject&) = delete;
    FileObject& operator=(const FileObject&) = delete;

    // Into the share table and out of it; the caller holds its lock, and has made room for the
    // entry (ReserveShareEntry).
    void List() {
        Shares().entries.push_back(OpenEntry{dev_, ino_, access_, share_, this});
        listed_ = true;
    }
    void Unlist() {
        auto& v = Shares().entries;
        // Matches by owner and not by file, so other opens of the same file keep their entries. A
        // second call finds nothing and changes nothing.
        v.erase(std::remove_if(v.begin(), v.end(),
                               [this](const OpenEntry& e) { return e.owner == this; }),
                v.end());
        listed_ = false;
    }

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    dev_t device() const { return dev_; }
    ino_t inode() const { return ino_; }
    const struct stat& openedStat() const { return openedStat_; }
    // The position (caller holds lock()). A regular file whose descriptor no other layer has
    // keeps it here alone: reads and writes go to it with pread and pwrite and a seek only sets
    // it, so no call to the system moves or asks for it. Otherwise (a pipe, a device, or a
    // descriptor handed to a library, which may move it) the system's position is used, and
    // known here only while the handle's own calls are the last to have moved it.
    bool Positioned() const { return regular_ && !handedOut_; }
    bool PositionKnown() const { return Positioned() || positionKnown_; }
    std::int64_t Position() const { return position_; }
    void SetPosition(std::int64_t position) {
        // Once the descriptor has been handed out, the value is stored but not marked as known,
        // since its other holder may move the file at any moment. The next seek from the current
        // position then asks the system again.
        position_ = position;
        positionKnown_ = !handedOut_;
    }
    // Harmless when the position is not known: the sum is then not read until SetPosition has
    // replaced it.
    void Advance(DWORD bytes) { position_ += bytes; }
    void ForgetPosition() { positionKnown_ = false; }
    // Before the descriptor leaves: the system's position is made the handle's. A handle over
    // another's descriptor keeps its own position: the system's belongs to none of them.
    void HandOut() {
        // Leaving before handedOut_ is set keeps Positioned true, so such a handle goes on reading
        // and writing with pread and pwrite at its own position.
        if (sharesDescriptor_) return;
        std::lock_guard<std::mutex> guard(lock_);
        // Happens at the first hand-out only. After it handedOut_ makes Positioned false, so a
        // later call does not overwrite a position the descriptor's other holder has moved.
        if (Positioned()) ::lseek(fd_, position_, SEEK_SET);
        handedOut_ = true;
        positionKnown_ = false;
    }
    bool CanRead() const { return (access_ & kRead) != 0; }
    bool CanWrite() const { return (access_ & kWrite) != 0; }
    std::mutex& lock() { return lock_; }

private:
    // Has to stay declared before descriptor_. Members are initialised in the order of
    // declaration, and the constructor reads the number from the shared pointer before moving that
    // pointer into descriptor_; the other way round it would read through a null pointer.
    int fd_;
    std::shared_ptr<const Descriptor> descriptor_;
    dev_t dev_;
    ino_t ino_;
    struct stat openedStat_;
    unsigned access_;
    unsigned share_ = 0;
    // The path as it was at the open. A later rename is not followed, which is why the destructor
    // compares device and inode before it deletes by this name.
    std::string path_;
    bool deleteOnClose_;
    bool sharesDescriptor_ = false;  // made over another object's descriptor
    bool listed_ = false;            // in the share table
    std::mutex lock_;
    std::int64_t position_ = 0;  // a file is opened at its start
    bool positionKnown_ = true;
    bool handedOut_ = false;
    // Computed from openedStat_, so it has to be declared after it.
    bool regular_ = S_ISREG(openedStat_.st_mode);
};

namespace {

// The object of a descriptor just opened; memory that runs out closes the descriptor.
std::shared_ptr<FileObject> NewFileObject(int fd, const struct stat& st, unsigned access,
                                          unsigned share, const std::string& path,
                                          bool deleteOnClose) {
    std::shared_ptr<const Descriptor> descriptor;
    try {
        // Until the Descriptor exists nothing owns `fd`, hence the close by hand in the handler.
        // From then on the Descriptor closes it, also when the make_shared for the FileObject
        // throws, and a close by hand there would be a second one.
        descriptor = std::make_shared<const Descriptor>(fd);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        throw;
    }
    return std::make_shared<FileObject>(std::move(descriptor), st, access, share, path,
                                        deleteOnClose);
}

// Room for one more entry in the share table (caller locks), so that listing an open cannot fail.
void ReserveShareEntry() {
    auto& v = Shares().entries;
    // Grows to twice the size plus 8: room for 8 entries from empty, then for 24 when those 8 are
    // taken, so a run of opens does not copy the table each time.
    if (v.size() == v.capacity()) v.reserve(v.size() * 2 + 8);
}

// The handle of a new file object, which is listed in the share table when `listed`. The caller
// holds the share table's lock. Memory that runs out leaves the object in neither table.
HANDLE RegisterFile(const std::shared_ptr<FileObject>& file, bool listed) {
    // The order matters: the two steps that may run out of memory come first and the entry last.
    // Listing before the handle is registered would leave a failed open to be destroyed as a
    // listed object, and its destructor would wait for the lock the caller already holds.
    if (listed) ReserveShareEntry();
    HANDLE handle = RegisterHandle(file);
    if (listed) file->List();
    return handle;
}

// Removes the file an open made (O_EXCL) before it failed, when it is still the one at the path.
void RemoveMadeFile(const std::string& path, const struct stat& made) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_dev == made.st_dev && st.st_ino == made.st_ino &&
        ::unlink(path.c_str()) == 0)
        ForgetFolderOf(path);
}

std::shared_ptr<FileObject> LookupFile(HANDLE handle) {
    auto object = LookupHandle(handle);
    // A handle of another kind, such as a search handle, fails the cast and is reported like an
    // unknown one. The returned pointer keeps the object, and so its descriptor, alive for the
    // rest of a call even if another thread closes the handle meanwhile.
    auto file = std::dynamic_pointer_cast<FileObject>(object);
    if (!file) SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

// Common to CreateFileA, CreateFileW and OpenExistingLinuxFile. It refuses on the arguments first,
// then on the state of the file, and only then opens, registers and, where asked, cuts the file.
// Running out of memory leaves it as std::bad_alloc, which the callers turn into a failed call
// with FailingWhenMemoryRunsOut.
HANDLE OpenFile(const std::string& path, DWORD desiredAccess, DWORD shareMode, DWORD disposition,
                DWORD flags) {
    if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
    // The five dispositions are consecutive values from CREATE_NEW to TRUNCATE_EXISTING, so a
    // range check covers them.
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING)
        return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    unsigned access = DataAccessOf(desiredAccess);
    const bool deleteOnClose = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    // The system's open knows no delete access. The bit counts in the read-only check and in share
    // modes, so a delete-on-close open is refused while another open of the file does not share
    // deletion.
    if ((desiredAccess & (DELETE | GENERIC_ALL)) || deleteOnClose) access |= kDelete;
    const unsigned share = shareMode & 7u;
    if (disposition == TRUNCATE_EXISTING && !(access & kWrite))
        return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);

    ShareTable& table = Shares();
    // Held until the open is finished, so no other thread can open, delete or move the file
    // through these calls between the share check and the new entry.
    std::lock_guard<std::mutex> guard(table.lock);

    // Reading a file that must exist: it is opened first and what was opened is looked at, the
    // same refusals as below with one look at the file fewer.
    if (disposition == OPEN_EXISTING && access == kRead && !deleteOnClose) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return Fail(ErrorForPath(errno, path), INVALID_HANDLE_VALUE);
        // Device and inode are taken from the descriptor and not from the path, so the share check
        // is about the very file that was opened, whatever happens to the name meanwhile.
        struct stat now {};
        DWORD refusal = ERROR_SUCCESS;
        // Linux opens a folder with O_RDONLY without complaint, so the refusal has to be made
        // here.
        if (::fstat(fd, &now) != 0 || S_ISDIR(now.st_mode))
            refusal = ERROR_ACCESS_DENIED;
        else if (ShareConflict(now.st_dev, now.st_ino, access, share))
            refusal = ERROR_SHARING_VIOLATION;
        if (refusal != ERROR_SUCCESS) {
            ::close(fd);
            return Fail(refusal, INVALID_HANDLE_VALUE);
        }
        // No handler is needed for memory running out: nothing was created, and the descriptor is
        // closed by NewFileObject or by the object that owns it.
        HANDLE handle = RegisterFile(NewFileObject(fd, now, access, share, path, false), true);
        SetLastError(ERROR_SUCCESS);
        return handle;
    }

    struct stat st {};
    bool exists = false;
    int fd = -1;
    // Twice at most: a file that appears between the look and the exclusive create (another
    // process) is then opened as an existing file.
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        exists = ::stat(path.c_str(), &st) == 0;
        if (!exists) {
            int err = errno;
            // Only a missing name may go on to a create, and only for dispositions that create. A
            // missing folder in the path gives ENOENT here as well; the create below then fails
            // and reports it.
            if (err != ENOENT || disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)
                return Fail(ErrorForPath(err, path), INVALID_HANDLE_VALUE);
        } else {
            if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
            if (disposition == CREATE_NEW) return Fail(ERROR_FILE_EXISTS, INVALID_HANDLE_VALUE);
            const bool overwrite = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
            // Decided from the mode bits and not left to open, which lets the superuser write
            // regardless of them and has no notion of delete access.
            if (IsReadOnly(st) && ((access & (kWrite | kDelete)) || overwrite))
                return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
            if (ShareConflict(st.st_dev, st.st_ino, access, share))
                return Fail(ERROR_SHARING_VIOLATION, INVALID_HANDLE_VALUE);
            // Cutting a file under a live mapping would leave pages beyond its end, and touching
            // those raises SIGBUS. Windows refuses the cut with this same error.
            if (overwrite && HasMappingOf(st.st_dev, st.st_ino))
                return Fail(ERROR_USER_MAPPED_FILE, INVALID_HANDLE_VALUE);
        }

        int oflags = O_CLOEXEC;
        if (access & kWrite) {
            oflags |= (access & kRead) ? O_RDWR : O_WRONLY;
        } else {
            oflags |= O_RDONLY;
        }
        // O_EXCL makes `exists` reliable: if it is false after a successful open, this call made
        // the file. RemoveMadeFile depends on that, as without it a failed open could delete a
        // file made by another process.
        if (!exists) oflags |= O_CREAT | O_EXCL;
        // The mode applies to later opens only, so a file created read-only can still be written
        // through the handle that creates it. The process's umask narrows both values further.
        const mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
        fd = ::open(path.c_str(), oflags, mode);
        if (fd < 0) {
            int err = errno;
            // `fd` is still negative, so the loop looks at the path afresh. A link to a missing
            // target comes here both times, because stat follows the link and finds nothing while
            // O_EXCL refuses the name; the second time it ends with ERROR_FILE_EXISTS.
            if (err == EEXIST && attempt == 0) continue;
            return Fail(err == EEXIST ? ERROR_FILE_EXISTS : ErrorForPath(err, path),
                        INVALID_HANDLE_VALUE);
        }
    }
    if (!exists) ForgetFolderOf(path);
    // The look above was at the path, this one is at the opened file, and it supplies the device
    // and inode that the object is listed under.
    struct stat now {};
    if (::fstat(fd, &now) != 0 || S_ISDIR(now.st_mode)) {
        ::close(fd);
        return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    }
    // The handle is made before the file is cut, so that an open that runs out of memory leaves
    // an existing file whole, and removes the file it made.
    std::shared_ptr<FileObject> file;
    HANDLE handle = INVALID_HANDLE_VALUE;
    try {
        file = NewFileObject(fd, now, access, share, path, deleteOnClose);
        handle = RegisterFile(file, true);
    } catch (const std::bad_alloc&) {
        // The object is not listed yet, so dropping it closes the descriptor without taking the
        // lock held here and without acting on delete on close.
        file.reset();
        if (!exists) RemoveMadeFile(path, now);
        throw;
    }
    if (exists && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) &&
        ::ftruncate(fd, 0) != 0) {
        const int err = errno;
        // The entry has to go first. The last reference to the object is dropped while `guard` is
        // still held, and a listed object would try to lock the table again in its destructor.
        // Unlisting also keeps delete on close from removing a file that this open failed to cut.
        file->Unlist();
        UnregisterHandle(handle);
        return Fail(ErrorForPath(err, path), INVALID_HANDLE_VALUE);
    }
    // An existing file is no failure for these two dispositions: the handle is valid, and the last
    // error is how the caller learns that the file was already there.
    SetLastError(exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return handle;
}

// ---- searches ----

struct FoundEntry {
    std::string name;  // program form (CP932)
    std::string key;   // folded name for ordering
    struct stat st;
};

// A search as the first call found it. The entries are not read again, so files made or deleted
// later do not change what the following calls return; `next` is the index of the entry to give
// out next.
class FindObject : public KernelObject {
public:
    std::vector<FoundEntry> entries;
    std::size_t next = 0;
};

std::size_t CodePointLength(std::string_view s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The lead byte tells the length, capped at what is left so that a truncated character does
    // not lead past the end: a three-byte lead with one byte after it gives min(3, 2) = 2. `i` has
    // to be inside `s`.
    return std::min(n, s.size() - i);
}

char Fold(char c) {
    // Works byte by byte on UTF-8, because the bytes of a multibyte character are all 0x80 or
    // above and pass through unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Wildcard match on UTF-8 text ignoring ASCII case; a pattern ending in ".*" also matches where
// the name ends.
bool WildMatch(std::string_view p, std::string_view s) {
    while (true) {
        if (p.empty()) return s.empty();
        if (p[0] == '*') {
            while (!p.empty() && p[0] == '*') p.remove_prefix(1);
            if (p.empty()) return true;
            // Tries the rest of the pattern at each character of the text and finally at its empty
            // end. Steps are whole characters, so a later '?' does not start in the middle of one.
            // With "*.txt" on "a.txt", '.' fails against 'a' at 0 and the rest matches at 1.
            for (std::size_t i = 0;; i += CodePointLength(s, i)) {
                if (WildMatch(p, s.substr(i))) return true;
                if (i >= s.size()) return false;
            }
        }
        // Text used up with pattern left over. "foo.*" on "foo" arrives here with exactly ".*" and
        // matches, and so does "*.*" on "readme" once the star has taken the whole name. A
        // leftover '?' does not match.
        if (s.empty()) return p == ".*";
        if (p[0] == '?') {
            p.remove_prefix(1);
            s.remove_prefix(CodePointLength(s, 0));
            continue;
        }
        if (Fold(p[0]) != Fold(s[0])) return false;
        p.remove_prefix(1);
        s.remove_prefix(1);
    }
}

// Lists the entries matching a program-form pattern; false with the Win32 error otherwise.
bool Search(const char* pattern, std::vector<FoundEntry>* out, DWORD* error) {
    // The pattern is converted before it is cut because the second byte of a CP932 character can
    // be 0x5C, the code of the backslash; searching the CP932 bytes could split a name inside a
    // character.
    std::string utf8 = Cp932ToUtf8(pattern);
    std::size_t cut = utf8.find_last_of("\\/");
    std::string folder;
    std::string pat;
    if (cut == std::string::npos) {
        // A drive without a separator: "C:*.txt" becomes folder "C:" and pattern "*.txt".
        if (utf8.size() >= 2 && utf8[1] == ':') {
            folder = utf8.substr(0, 2);
            pat = utf8.substr(2);
        } else {
            pat = utf8;
        }
    } else {
        // The separator stays with the folder, so "\*.dat" keeps "\" as its folder and is not
        // taken for a search in the current one.
        folder = utf8.substr(0, cut + 1);
        pat = utf8.substr(cut + 1);
    }
    std::string linuxFolder = folder.empty() ? "." : MapPathUtf8(folder);
    // Closed however the listing ends, memory running out on the way included.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(linuxFolder.c_str()), ::closedir);
    if (dir == nullptr) {
        *error = errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
        return false;
    }
    if (linuxFolder.back() != '/') linuxFolder += '/';
    while (dirent* e = ::readdir(dir.get())) {
        std::string name = ToProgramName(e->d_name);
        // The find structures hold MAX_PATH bytes with the terminator. FillFindData copies names
        // without checking their length and depends on longer ones being dropped here.
        if (name.size() >= MAX_PATH) continue;
        std::string display = Cp932ToUtf8(name);
        // Matching uses the name as the program sees it, converted back to UTF-8, and not the raw
        // name on disk. An empty pattern, from a path ending in a separator, matches nothing and
        // so ends in ERROR_FILE_NOT_FOUND.
        if (pat.empty() || !WildMatch(pat, display)) continue;
        FoundEntry found;
        found.name = std::move(name);
        found.key = display;
        std::transform(found.key.begin(), found.key.end(), found.key.begin(), Fold);
        // No file name contains a zero byte, so these keys put "." first and ".." second, before
        // all other entries.
        if (found.name == ".") found.key.assign(1, '\0');
        if (found.name == "..") found.key.assign(2, '\0');
        std::string full = linuxFolder + e->d_name;
        // stat fails for a link whose target is gone, and lstat then describes the link itself. An
        // entry deleted since readdir returned it fails both and is left out.
        if (::stat(full.c_str(), &found.st) != 0 && ::lstat(full.c_str(), &found.st) != 0) continue;
        out->push_back(std::move(found));
    }
    dir.reset();
    if (out->empty()) {
        *error = ERROR_FILE_NOT_FOUND;
        return false;
    }
    // readdir promises no order, so the sort gives one that does not depend on the file system.
    // Names that differ only in ASCII case have equal keys and are ordered by their own bytes,
    // which keeps the result fixed.
    std::sort(out->begin(), out->end(), [](const FoundEntry& a, const FoundEntry& b) {
        return a.key != b.key ? a.key < b.key : a.name < b.name;
    });
    return true;
}

void FillFindData(const FoundEntry& e, WIN32_FIND_DATAA* data) {
    // Clearing also supplies the terminator, which the copy of the name below leaves out, and the
    // size of 0 that a folder reports.
    std::memset(data, 0, sizeof(*data));
    data->dwFileAttributes = AttributesOf(e.st);
    // struct stat has no creation time; the time of the last status change stands in for it.
    data->ftCreationTime = FileTimeFromUnix(e.st.st_ctim.tv_sec, e.st.st_ctim.tv_nsec);
    data->ftLastAccessTime = FileTimeFromUnix(e.st.st_atim.tv_sec, e.st.st_atim.tv_nsec);
    data->ftLastWriteTime = FileTimeFromUnix(e.st.st_mtim.tv_sec, e.st.st_mtim.tv_nsec);
    if (!S_ISDIR(e.st.st_mode)) {
        auto size = static_cast<std::uint64_t>(e.st.st_size);
        data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(size);
    }
    std::memcpy(data->cFileName, e.name.data(), e.name.size());
}

void FillFindData(const FoundEntry& e, _finddata64i32_t* data) {
    std::memset(data, 0, sizeof(*data));
    if (S_ISDIR(e.st.st_mode)) {
        data->attrib = _A_SUBDIR;
    } else {
        data->attrib = IsReadOnly(e.st) ? _A_RDONLY : _A_NORMAL;
        data->size = static_cast<_fsize_t>(e.st.st_size);
    }
    // These fields count Unix seconds, so the times go over without the conversion to the 1601
    // epoch that the Win32 form needs.
    data->time_create = e.st.st_ctim.tv_sec;
    data->time_access = e.st.st_atim.tv_sec;
    data->time_write = e.st.st_mtim.tv_sec;
    std::memcpy(data->name, e.name.data(), e.name.size());
}

// Copies `from` to `to` through an output file; keeps mode and times. The caller holds no lock
// of the share table (the output file takes it).
DWORD CopyThroughTemporary(const std::string& from, const std::string& to) {
    std::vector<char> buffer(1 << 16);
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return ErrorForPath(errno, from);
    struct stat st {};
    ::fstat(in, &st);
    OutputFile out;
    if (!out.Open(to)) {
        const DWORD error = GetLastError();
        ::close(in);
        return error;
    }
    DWORD error = ERROR_SUCCESS;
    while (error == ERROR_SUCCESS) {
        // An interrupted read is tried again, 0 is the end of the file and leaves `error` at
        // success, and a failed write ends the loop through its condition.
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = ERROR_READ_FAULT;
        if (n <= 0) break;
        if (!out.Write(buffer.data(), static_cast<std::size_t>(n))) error = GetLastError();
    }
    ::close(in);
    if (error != ERROR_SUCCESS) return error;  // the output file is abandoned
    // Times and mode are set after the last write, which would otherwise move the modification
    // time again, and before Commit puts the file in place.
    const int fd = FileDescriptorOf(out.Handle());
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(fd, times);
    ::fchmod(fd, st.st_mode & 07777);
    return out.Commit() ? ERROR_SUCCESS : GetLastError();
}

// Checks that `to` may be replaced: not a folder, not read-only, not open against deletion.
// Caller locks the share table. Returns 0 when `to` does not exist or may go.
DWORD CheckReplaceable(const struct stat& st) {
    if (S_ISDIR(st.st_mode) || IsReadOnly(st)) return ERROR_ACCESS_DENIED;
    // Asks as an opener that wants to delete and shares everything (access 4, share 7). The second
    // test is then always 0, and only an earlier open whose share lacks the delete bit refuses.
    if (ShareConflict(st.st_dev, st.st_ino, kDelete, 7u)) return ERROR_SHARING_VIOLATION;
    return ERROR_SUCCESS;
}

}  // namespace

bool LookupOpenFile(HANDLE file, OpenFileRef* out) {
    auto f = LookupFile(file);
    if (!f) return false;
    // Comes before the descriptor is passed on: the caller finds the system's position where the
    // handle stood, and the handle stops relying on its own count, unless it shares another
    // object's descriptor.
    f->HandOut();
    out->object = f;
    out->fd = f->fd();
    out->readable = f->CanRead();
    out->writable = f->CanWrite();
    out->device = f->device();
    out->inode = f->inode();
    return true;
}

int FileDescriptorOf(HANDLE file) {
    auto f = LookupFile(file);
    if (!f) return -1;
    f->HandOut();
    return f->fd();
}

// Unlike FileDescriptorOf this does not hand the descriptor out, so the handle keeps its own
// position and the system's may differ from it; the caller should neither use nor count on the
// latter. The stat is the one taken at the open, so its size may be out of date.
int FileDescriptorAndStatOf(HANDLE file, struct stat* opened) {
    auto f = LookupFile(file);
    if (!f) return -1;
    *opened = f->openedStat();
    return f->fd();
}

FILETIME FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds) {
    constexpr std::int64_t kEpochDifference = 11644473600;  // 1601-01-01 to 1970-01-01
    // Counts steps of 100 ns since 1601. The Unix time 0 gives 11644473600 * 10000000 =
    // 116444736000000000; a remainder below 100 ns is dropped, and times before 1601 become 0.
    std::int64_t ticks = (seconds + kEpochDifference) * 10000000 + nanoseconds / 100;
    if (ticks < 0) ticks = 0;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks));
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    return ft;
}

HANDLE OpenSharedDescriptor(HANDLE file, bool takesShareModes) {
    auto f = LookupFile(file);
    if (!f) return INVALID_HANDLE_VALUE;
    // Only a regular file can be read at a position of the object's own. On a pipe or device both
    // objects would be moving the one position the system keeps.
    if (!S_ISREG(f->openedStat().st_mode))
        return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    return FailingWhenMemoryRunsOut(INVALID_HANDLE_VALUE, [&] {
        // ShareConflict is not asked, so this succeeds even for a file opened with no sharing,
        // where a second open by name would be refused.
        ShareTable& table = Shares();
        std::lock_guard<std::mutex> guard(table.lock);
        return RegisterFile(std::make_shared<FileObject>(FileObject::OverDescriptorOf{}, *f),
                            takesShareModes);
    });
}

HANDLE OpenExistingLinuxFile(const std::string& linuxPath, DWORD desiredAccess, DWORD shareMode) {
    return FailingWhenMemoryRunsOut(INVALID_HANDLE_VALUE, [&] {
        return OpenFile(linuxPath, desiredAccess, shareMode, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    });
}

namespace {

// Creates a file or fails, without looking at the path beforehand. No share check is needed:
// O_EXCL means the file is new, and while the table's lock is held no other open can have been
// listed for it.
HANDLE CreateFresh(const std::string& linuxPath, DWORD desiredAccess, DWORD shareMode) {
    if (linuxPath.empty()) return Fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
    const unsigned access = DataAccessOf(desiredAccess);
    int oflags = O_CLOEXEC | O_CREAT | O_EXCL | O_NOFOLLOW;
    if (access & kWrite)
        oflags |= (access & kRead) ? O_RDWR : O_WRONLY;
    else
        oflags |= O_RDONLY;
    ShareTable& table = Shares();
    std::lock_guard<std::mutex> guard(table.lock);
    // Whatever stands at the name (a link, a folder, another's file) makes it fail: nothing is
    // opened through it and nothing is removed.
    const int fd = ::open(linuxPath.c_str(), oflags, 0666);
    if (fd < 0) {
        const int err = errno;
        return Fail(err == EEXIST ? ERROR_FILE_EXISTS : ErrorForPath(err, linuxPath),
                    INVALID_HANDLE_VALUE);
    }
    ForgetFolderOf(linuxPath);
    struct stat now {};
    if (::fstat(fd, &now) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(linuxPath.c_str());
        return Fail(ErrorForPath(err, linuxPath), INVALID_HANDLE_VALUE);
    }
    const unsigned share = shareMode & 7u;
    HANDLE handle = INVALID_HANDLE_VALUE;
    try {
        handle = RegisterFile(NewFileObject(fd, now, access, share, linuxPath, false), true);
    } catch (const std::bad_alloc&) {
        // The descriptor is closed by this point, by NewFileObject or by its owner during
        // unwinding, so only the name is left to remove.
        RemoveMadeFile(linuxPath, now);
        throw;
    }
    SetLastError(ERROR_SUCCESS);
    return handle;
}

}  // namespace

HANDLE CreateFreshLinuxFile(const std::string& linuxPath, DWORD desiredAccess, DWORD shareMode) {
    return FailingWhenMemoryRunsOut(
        INVALID_HANDLE_VALUE, [&] { return CreateFresh(linuxPath, desiredAccess, shareMode); });
}

namespace {

// A disk that pretends to be full for chosen files. SimulateFullDisk fills it in and WriteFile
// asks it through OnFullDisk; no real space is involved.
struct FullDisk {
    // Read before the lock is taken, so that an ordinary write costs one atomic load while no full
    // disk is set up.
    std::atomic<bool> on{false};
    std::mutex lock;
    std::string folder;           // with its closing '/'
    std::string prefix;           // of the names of the files it holds that are full
    unsigned long long left = 0;  // bytes the disk still takes
};

FullDisk& TheFullDisk() {
    static auto* disk = new FullDisk();
    return *disk;
}

// Whether a write of `bytes` to the file at path finds the disk full; one that fits takes its
// bytes from what is left.
bool OnFullDisk(const std::string& path, DWORD bytes) {
    FullDisk& d = TheFullDisk();
    if (!d.on.load(std::memory_order_relaxed)) return false;
    std::lock_guard<std::mutex> guard(d.lock);
    // The folder is tested again under the lock, since the simulation may have been switched off
    // after `on` was read. Subfolders count too: with folder "/save/" and prefix "a", both
    // "/save/a1" and "/save/sub/a1" are on the full disk.
    if (d.folder.empty() || path.compare(0, d.folder.size(), d.folder) != 0) return false;
    const std::size_t slash = path.rfind('/');
    if (path.compare(slash + 1, d.prefix.size(), d.prefix) != 0) return false;
    // A write that does not fit takes nothing. With 100 bytes left, one of 150 is refused, and a
    // later one of 80 still passes and leaves 20.
    if (bytes > d.left) return true;
    d.left -= bytes;
    return false;
}

}  // namespace

void SimulateFullDisk(const std::string& linuxFolder, const std::string& namePrefix,
                      unsigned long long bytesLeft) {
    FullDisk& d = TheFullDisk();
    std::lock_guard<std::mutex> guard(d.lock);
    d.folder = linuxFolder;
    d.prefix = namePrefix;
    d.left = bytesLeft;
    // The closing slash keeps the folder "/save" from also matching "/save2/x". An empty folder
    // switches the simulation off.
    if (!d.folder.empty() && d.folder.back() != '/') d.folder += '/';
    d.on = !d.folder.empty();
}

}  // namespace platform

using platform::Fail;
using platform::FileObject;

// The security attributes and the template handle are accepted and ignored.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
    if (fileName == nullptr) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    return FailingWhenMemoryRunsOut(INVALID_HANDLE_VALUE, [&] {
        return platform::OpenFile(platform::MapPath(fileName), desiredAccess, shareMode,
                                  creationDisposition, flagsAndAttributes);
    });
}

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
    if (fileName == nullptr) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    return FailingWhenMemoryRunsOut(INVALID_HANDLE_VALUE, [&] {
        return platform::OpenFile(platform::MapPathUtf8(platform::Utf16ToUtf8(fileName)),
                                  desiredAccess, shareMode, creationDisposition,
                                  flagsAndAttributes);
    });
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped) {
    if (bytesRead) *bytesRead = 0;
    // Overlapped calls are not supported, so the count is the only way to report how much was read
    // and has to be given.
    if (overlapped != nullptr || bytesRead == nullptr || (buffer == nullptr && bytesToRead != 0))
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    auto f = platform::LookupFile(file);
    if (!f) return FALSE;
    if (!f->CanRead()) return Fail(ERROR_ACCESS_DENIED, FALSE);
    // Held for the whole transfer, so two threads reading through one handle get successive pieces
    // and not the same bytes twice.
    std::lock_guard<std::mutex> guard(f->lock());
    auto out = static_cast<char*>(buffer);
    DWORD done = 0;
    // Holds for the whole call, because HandOut needs the same lock before it can change the
    // answer.
    const bool positioned = f->Positioned();
    while (done < bytesToRead) {
        // The handle's position moves once, after the loop, so the bytes already read are added to
        // the offset here. A short read goes round again until the request is filled or the file
        // ends.
        ssize_t n = positioned ? ::pread(f->fd(), out + done, bytesToRead - done,
                                         static_cast<off_t>(f->Position() + done))
                               : ::read(f->fd(), out + done, bytesToRead - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *bytesRead = done;
            // What was read before the error still counts. On the system's position it is not
            // certain where the failed call left the file, so the next seek from the current
            // position has to ask.
            if (positioned)
                f->Advance(done);
            else
                f->ForgetPosition();
            return Fail(ERROR_READ_FAULT, FALSE);
        }
        // The end of the file is no error: the call succeeds with a smaller count, or with 0 when
        // it began there.
        if (n == 0) break;
        done += static_cast<DWORD>(n);
    }
    f->Advance(done);
    *bytesRead = done;
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped) {
    if (bytesWritten) *bytesWritten = 0;
    if (overlapped != nullptr || bytesWritten == nullptr ||
        (buffer == nullptr && bytesToWrite != 0))
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    auto f = platform::LookupFile(file);
    if (!f) return FALSE;
    if (!f->CanWrite()) return Fail(ERROR_ACCESS_DENIED, FALSE);
    // Asked before anything is written, so a simulated full disk refuses the whole request and
    // leaves file and position untouched.
    if (bytesToWrite > 0 && platform::OnFullDisk(f->path(), bytesToWrite))
        return Fail(ERROR_DISK_FULL, FALSE);
    std::lock_guard<std::mutex> guard(f->lock());
    auto in = static_cast<const char*>(buffer);
    DWORD done = 0;
    const bool positioned = f->Positioned();
    while (done < bytesToWrite) {
        ssize_t n = positioned ? ::pwrite(f->fd(), in + done, bytesToWrite - done,
                                          static_cast<off_t>(f->Position() + done))
                               : ::write(f->fd(), in + done, bytesToWrite - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes no bytes counts as a failure as well, otherwise the loop could turn
        // forever. errno has a meaning only for a negative result, hence the test of `n` before it
        // is compared.
        if (n <= 0) {
            *bytesWritten = done;
            if (positioned)
                f->Advance(done);
            else
                f->ForgetPosition();
            return Fail(n < 0 && errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT, FALSE);
        }
        done += static_cast<DWORD>(n);
    }
    f->Advance(done);
    *bytesWritten = done;
    return TRUE;
}

namespace {

// Moves the position; false with the last error set (the position is then unchanged).
bool Seek(FileObject& f, std::int64_t distance, DWORD method, std::int64_t* result, bool fitIn32) {
    std::int64_t base;
    if (method == FILE_BEGIN) {
        base = 0;
    } else if (method == FILE_CURRENT) {
        // A failed lseek gives -1, as the failed fstat below does; both end at the check for a
        // negative base.
        base = f.PositionKnown() ? f.Position() : ::lseek(f.fd(), 0, SEEK_CUR);
    } else if (method == FILE_END) {
        struct stat st {};
        base = ::fstat(f.fd(), &st) == 0 ? st.st_size : -1;
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (base < 0) {
        SetLastError(ERROR_SEEK);
        return false;
    }
    std::int64_t target;
    // Signed overflow is undefined in C++, so the sum is made by a builtin that reports it.
    if (__builtin_add_overflow(base, distance, &target)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return false;
    }
    // A caller that passed no high word could not be told a position above 32 bits, so the seek is
    // refused before anything moves: 0xFFFFFFFF still passes, 0x100000000 does not.
    if (fitIn32 && target > 0xFFFFFFFFll) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Asking where the file stands moves nothing; a file that keeps its own position only
    // takes the new one.
    if ((method == FILE_CURRENT && distance == 0) || f.Positioned()) {
        f.SetPosition(target);
        *result = target;
        return true;
    }
    if (::lseek(f.fd(), target, SEEK_SET) < 0) {
        SetLastError(errno == EINVAL ? ERROR_INVALID_PARAMETER : ERROR_SEEK);
        return false;
    }
    f.SetPosition(target);
    *result = target;
    return true;
}

}  // namespace

DWORD SetFilePointer(HANDLE file, LONG distanceToMove, LPLONG distanceToMoveHigh,
                     DWORD moveMethod) {
    auto f = platform::LookupFile(file);
    if (!f) return INVALID_SET_FILE_POINTER;
    // With a high word, the low one is an unsigned half and has to lose its sign before the two
    // are joined: high 1 and low -1 make 0x1FFFFFFFF. Without one, the low word is a signed
    // distance, and -1 means one byte back.
    std::int64_t distance =
        distanceToMoveHigh != nullptr
            ? static_cast<std::int64_t>(
                  (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distanceToMoveHigh))
                   << 32) |
                  static_cast<std::uint32_t>(distanceToMove))
            : static_cast<std::int64_t>(distanceToMove);
    std::lock_guard<std::mutex> guard(f->lock());
    std::int64_t position = 0;
    if (!Seek(*f, distance, moveMethod, &position, distanceToMoveHigh == nullptr))
        return INVALID_SET_FILE_POINTER;
    if (distanceToMoveHigh != nullptr) *distanceToMoveHigh = static_cast<LONG>(position >> 32);
    auto low = static_cast<DWORD>(static_cast<std::uint64_t>(position));
    // 0xFFFFFFFF can also be the low half of a real position. Clearing the last error lets the
    // caller tell that from a failure.
    if (low == INVALID_SET_FILE_POINTER) SetLastError(ERROR_SUCCESS);
    return low;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distanceToMove, PLARGE_INTEGER newFilePointer,
                      DWORD moveMethod) {
    auto f = platform::LookupFile(file);
    if (!f) return FALSE;
    std::lock_guard<std::mutex> guard(f->lock());
    std::int64_t position = 0;
    // The result has 64 bits, so the limit for callers without a high word does not apply.
    if (!Seek(*f, distanceToMove.QuadPart, moveMethod, &position, false)) return FALSE;
    if (newFilePointer != nullptr) newFilePointer->QuadPart = position;
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
    auto f = platform::LookupFile(file);
    if (!f) return INVALID_FILE_SIZE;
    struct stat st {};
    // Asked of the system each time, as the size recorded at the open does not follow later
    // writes.
    if (::fstat(f->fd(), &st) != 0) return Fail(ERROR_INVALID_HANDLE, INVALID_FILE_SIZE);
    auto size = static_cast<std::uint64_t>(st.st_size);
    if (fileSizeHigh != nullptr) *fileSizeHigh = static_cast<DWORD>(size >> 32);
    auto low = static_cast<DWORD>(size);
    // As with SetFilePointer, a size whose low half equals the failure value is told apart by a
    // cleared last error.
    if (low == INVALID_FILE_SIZE) SetLastError(ERROR_SUCCESS);
    return low;
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER fileSize) {
    if (fileSize == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    auto f = platform::LookupFile(file);
    if (!f) return FALSE;
    struct stat st {};
    if (::fstat(f->fd(), &st) != 0) return Fail(ERROR_INVALID_HANDLE, FALSE);
    fileSize->QuadPart = st.st_size;
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    auto f = platform::LookupFile(file);
    if (!f) return FALSE;
    if (!f->CanWrite()) return Fail(ERROR_ACCESS_DENIED, FALSE);
    // Writes out the data and what is needed to read it back, such as a changed size, but not
    // necessarily the times.
    if (::fdatasync(f->fd()) != 0)
        return Fail(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT, FALSE);
    return TRUE;
}

BOOL SetEndOfFile(HANDLE file) {
    auto f = platform::LookupFile(file);
    if (!f) return FALSE;
    if (!f->CanWrite()) return Fail(ERROR_ACCESS_DENIED, FALSE);
    std::lock_guard<std::mutex> guard(f->lock());
    off_t position = f->PositionKnown() ? f->Position() : ::lseek(f->fd(), 0, SEEK_CUR);
    struct stat st {};
    // Only a cut is refused while the file is mapped; growing it takes nothing away from a
    // mapping. ftruncate does both, and fills the added part with zeros.
    if (position >= 0 && ::fstat(f->fd(), &st) == 0 && position < st.st_size &&
        platform::HasMappingOf(f->device(), f->inode()))
        return Fail(ERROR_USER_MAPPED_FILE, FALSE);
    if (position < 0 || ::ftruncate(f->fd(), position) != 0)
        return Fail(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT, FALSE);
    return TRUE;
}

BOOL DeleteFileA(LPCSTR fileName) {
    return FailingWhenMemoryRunsOut(FALSE, [&] {
        if (fileName == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
        std::string path = platform::MapPath(fileName);
        if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND, FALSE);
        auto& table = platform::Shares();
        std::lock_guard<std::mutex> guard(table.lock);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return Fail(platform::ErrorForPath(errno, path), FALSE);
        // unlink removes a link and leaves its target, so the target's read-only state and its
        // opens do not matter.
        if (!S_ISLNK(st.st_mode)) {
            DWORD error = platform::CheckReplaceable(st);
            if (error != ERROR_SUCCESS) return Fail(error, FALSE);
        }
        // The name disappears at once, even while handles that share deletion are open; they go on
        // working through their descriptors until they are closed.
        if (::unlink(path.c_str()) != 0) return Fail(platform::ErrorForPath(errno, path), FALSE);
        platform::ForgetFolderOf(path);
        return TRUE;
    });
}

namespace {

// Maps both names of a copy or a move: ERROR_SUCCESS, or the error the call fails with.
DWORD MapPathPair(LPCSTR existingFileName, LPCSTR newFileName, std::string* from, std::string* to) {
    if (existingFileName == nullptr || newFileName == nullptr) return ERROR_INVALID_PARAMETER;
    *from = platform::MapPath(existingFileName);
    *to = platform::MapPath(newFileName);
    return from->empty() || to->empty() ? ERROR_PATH_NOT_FOUND : ERROR_SUCCESS;
}

}  // namespace

BOOL CopyFileA(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists) {
    return FailingWhenMemoryRunsOut(FALSE, [&] {
        std::string from, to;
        DWORD mapped = MapPathPair(existingFileName, newFileName, &from, &to);
        if (mapped != ERROR_SUCCESS) return Fail(mapped, FALSE);
        auto& table = platform::Shares();
        std::unique_lock<std::mutex> guard(table.lock);
        struct stat src {};
        if (::stat(from.c_str(), &src) != 0)
            return Fail(platform::ErrorForPath(errno, from), FALSE);
        if (S_ISDIR(src.st_mode)) return Fail(ERROR_ACCESS_DENIED, FALSE);
        // Asks as a reader that shares everything, so only an earlier open that does not share
        // reading stands in the way.
        if (platform::ShareConflict(src.st_dev, src.st_ino, platform::kRead, 7u))
            return Fail(ERROR_SHARING_VIOLATION, FALSE);
        struct stat dst {};
        if (::stat(to.c_str(), &dst) == 0) {
            if (failIfExists) return Fail(ERROR_FILE_EXISTS, FALSE);
            // Compared by device and inode, which also catches a file named through a link or a
            // different spelling of its path.
            if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino)
                return Fail(ERROR_SHARING_VIOLATION, FALSE);
            if (S_ISDIR(dst.st_mode) || platform::IsReadOnly(dst))
                return Fail(ERROR_ACCESS_DENIED, FALSE);
            // Share 0 means that an earlier open with any read, write or delete access stops the
            // copy, even one that shares everything itself.
            if (platform::ShareConflict(dst.st_dev, dst.st_ino,
                                        platform::kWrite | platform::kDelete, 0u))
                return Fail(ERROR_SHARING_VIOLATION, FALSE);
        }
        guard.unlock();  // the copy's output file takes the lock (and its rename checks `to` again)
        DWORD error = platform::CopyThroughTemporary(from, to);
        platform::ForgetFolderOf(to);
        if (error != ERROR_SUCCESS) return Fail(error, FALSE);
        return TRUE;
    });
}

BOOL MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags) {
    return FailingWhenMemoryRunsOut(FALSE, [&] {
        std::string from, to;
        DWORD mapped = MapPathPair(existingFileName, newFileName, &from, &to);
        if (mapped != ERROR_SUCCESS) return Fail(mapped, FALSE);
        return platform::MoveLinuxFile(from, to, flags);
    });
}

BOOL platform::MoveLinuxFile(const std::string& from, const std::string& to, DWORD flags) {
    return FailingWhenMemoryRunsOut(FALSE, [&] {
        auto& table = platform::Shares();
        std::unique_lock<std::mutex> guard(table.lock);
        struct stat src {};
        // lstat, because rename moves a link itself and not what it points to.
        if (::lstat(from.c_str(), &src) != 0)
            return Fail(platform::ErrorForPath(errno, from), FALSE);
        if (platform::ShareConflict(src.st_dev, src.st_ino, platform::kDelete, 7u))
            return Fail(ERROR_SHARING_VIOLATION, FALSE);
        struct stat dst {};
        // A target that is the source itself is not in the way: rename on two names of one file
        // succeeds and changes nothing, so neither the replace flag nor the checks apply.
        if (::lstat(to.c_str(), &dst) == 0 &&
            !(dst.st_dev == src.st_dev && dst.st_ino == src.st_ino)) {
            if (!(flags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS, FALSE);
            DWORD error = platform::CheckReplaceable(dst);
            if (error != ERROR_SUCCESS) return Fail(error, FALSE);
        }
        if (::rename(from.c_str(), to.c_str()) == 0) {
            platform::ForgetFolderOf(from);
            platform::ForgetFolderOf(to);
            return TRUE;
        }
        // rename cannot cross file systems. That one error may lead to a copy, when the flags
        // allow it and the source is not a folder.
        if (errno != EXDEV) return Fail(platform::ErrorForPath(errno, to), FALSE);
        if (!(flags & MOVEFILE_COPY_ALLOWED) || S_ISDIR(src.st_mode))
            return Fail(ERROR_NOT_SAME_DEVICE, FALSE);
        guard.unlock();  // the copy's output file takes the lock
        DWORD error = platform::CopyThroughTemporary(from, to);
        platform::ForgetFolderOf(to);
        // The source is removed only after the copy has been committed, so a failed copy leaves it
        // where it was.
        if (error != ERROR_SUCCESS) return Fail(error, FALSE);
        ::unlink(from.c_str());
        platform::ForgetFolderOf(from);
        return TRUE;
    });
}

DWORD GetFileAttributesA(LPCSTR fileName) {
    if (fileName == nullptr) return Fail(ERROR_INVALID_PARAMETER, INVALID_FILE_ATTRIBUTES);
    return FailingWhenMemoryRunsOut(INVALID_FILE_ATTRIBUTES, [&] {
        platform::MappedPath known;
        std::string path = platform::MapPath(fileName, &known);
        // What MapPath learned about the name while mapping it is used here, so a missing file or
        // folder is reported without a stat.
        if (path.empty() || known == platform::MappedPath::kPathMissing)
            return Fail(ERROR_PATH_NOT_FOUND, INVALID_FILE_ATTRIBUTES);
        if (known == platform::MappedPath::kMissing)
            return Fail(ERROR_FILE_NOT_FOUND, INVALID_FILE_ATTRIBUTES);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return Fail(platform::ErrorForPath(errno, path), INVALID_FILE_ATTRIBUTES);
        return platform::AttributesOf(st);
    });
}

BOOL SetFileAttributesA(LPCSTR fileName, DWORD attributes) {
    if (fileName == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    return FailingWhenMemoryRunsOut(FALSE, [&] {
        std::string path = platform::MapPath(fileName);
        if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND, FALSE);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return Fail(platform::ErrorForPath(errno, path), FALSE);
        // A folder's read-only attribute does not stop files being made in it on Windows: leave
        // folders alone.
        if (S_ISDIR(st.st_mode)) return TRUE;
        mode_t mode = st.st_mode & 07777;
        // Setting read-only takes all three write bits, but clearing it gives back only the
        // owner's: 0664 becomes 0444 and then 0644. Other attributes are ignored.
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            mode &= ~static_cast<mode_t>(0222);
        } else {
            mode |= S_IWUSR;
        }
        // chmod is left to the owner of a file, so a call that changes nothing skips it and
        // succeeds for others as well.
        if (mode != (st.st_mode & 07777) && ::chmod(path.c_str(), mode) != 0)
            return Fail(platform::ErrorForPath(errno, path), FALSE);
        return TRUE;
    });
}

BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES) {
    if (pathName == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    return FailingWhenMemoryRunsOut(FALSE, [&] {
        std::string path = platform::MapPath(pathName);
        if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND, FALSE);
        if (::mkdir(path.c_str(), 0777) != 0) {
            int err = errno;
            // Also the answer when a file, not a folder, has the name. mkdir makes one level only,
            // so a missing parent is a missing path.
            if (err == EEXIST) return Fail(ERROR_ALREADY_EXISTS, FALSE);
            if (err == ENOENT || err == ENOTDIR) return Fail(ERROR_PATH_NOT_FOUND, FALSE);
            return Fail(platform::ErrorForPath(err, path), FALSE);
        }
        platform::ForgetFolderOf(path);
        return TRUE;
    });
}

BOOL RemoveDirectoryA(LPCSTR pathName) {
    if (pathName == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    return FailingWhenMemoryRunsOut(FALSE, [&] {
        std::string path = platform::MapPath(pathName);
        if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND, FALSE);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return Fail(platform::ErrorForPath(errno, path), FALSE);
        // lstat does not follow links, so a link to a folder is refused here and not removed.
        if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY, FALSE);
        if (::rmdir(path.c_str()) != 0) {
            int err = errno;
            // POSIX allows either error for a folder that still has entries.
            if (err == ENOTEMPTY || err == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY, FALSE);
            return Fail(platform::ErrorForPath(err, path), FALSE);
        }
        platform::ForgetFolderOf(path);
        return TRUE;
    });
}

HANDLE FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findData) {
    if (fileName == nullptr || findData == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    return FailingWhenMemoryRunsOut(INVALID_HANDLE_VALUE, [&] {
        auto find = std::make_shared<platform::FindObject>();
        DWORD error = ERROR_SUCCESS;
        if (!platform::Search(fileName, &find->entries, &error))
            return Fail(error, INVALID_HANDLE_VALUE);
        HANDLE handle = platform::RegisterHandle(find);
        // Search succeeds only with at least one match, so the first entry exists.
        platform::FillFindData(find->entries[0], findData);
        find->next = 1;
        return handle;
    });
}

BOOL FindNextFileA(HANDLE findFile, LPWIN32_FIND_DATAA findData) {
    if (findData == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    auto find = platform::LookupHandleAs<platform::FindObject>(findFile);
    if (!find) return Fail(ERROR_INVALID_HANDLE, FALSE);
    if (find->next >= find->entries.size()) return Fail(ERROR_NO_MORE_FILES, FALSE);
    platform::FillFindData(find->entries[find->next++], findData);
    return TRUE;
}

BOOL FindClose(HANDLE findFile) {
    // The type is checked first, so a file's handle passed here by mistake is refused and stays
    // open.
    if (!platform::LookupHandleAs<platform::FindObject>(findFile))
        return Fail(ERROR_INVALID_HANDLE, FALSE);
    return platform::UnregisterHandle(findFile) ? TRUE : FALSE;
}

intptr_t _findfirst64i32(const char* fileSpec, _finddata64i32_t* fileInfo) {
    if (fileSpec == nullptr || fileInfo == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // Failures of this family go to errno, so running out of memory is caught here and not by the
    // helper the Win32 calls use.
    try {
        auto find = std::make_shared<platform::FindObject>();
        DWORD error = ERROR_SUCCESS;
        if (!platform::Search(fileSpec, &find->entries, &error)) {
            // Whatever kept Search from finding something, a missing folder or no match, is
            // reported as ENOENT.
            errno = ENOENT;
            return -1;
        }
        HANDLE handle = platform::RegisterHandle(find);
        platform::FillFindData(find->entries[0], fileInfo);
        find->next = 1;
        // The same kind of handle as FindFirstFileA gives, carried as an integer; _findnext64i32
        // and _findclose turn it back.
        return reinterpret_cast<intptr_t>(handle);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return -1;
    }
}

int _findnext64i32(intptr_t handle, _finddata64i32_t* fileInfo) {
    auto find = platform::LookupHandleAs<platform::FindObject>(reinterpret_cast<HANDLE>(handle));
    if (!find || fileInfo == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (find->next >= find->entries.size()) {
        // This is how the end of the list is told, as opposed to EINVAL for a bad handle.
        errno = ENOENT;
        return -1;
    }
    platform::FillFindData(find->entries[find->next++], fileInfo);
    return 0;
}

int _findclose(intptr_t handle) {
    auto h = reinterpret_cast<HANDLE>(handle);
    if (!platform::LookupHandleAs<platform::FindObject>(h)) {
        errno = EINVAL;
        return -1;
    }
    platform::UnregisterHandle(h);
    return 0;
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    // Only fixed memory is offered, where the handle is the address itself; other flags, such as
    // those for movable memory, are refused.
    if ((flags & ~GMEM_ZEROINIT) != GMEM_FIXED) return Fail(ERROR_INVALID_PARAMETER, HGLOBAL{});
    // A request for 0 bytes allocates 1, because the allocator may answer 0 with null, and null
    // means failure here.
    void* p = (flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1)
                                      : std::malloc(bytes ? bytes : 1);
    if (p == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY, HGLOBAL{});
    return p;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
    // Takes memory that came from GlobalAlloc, whose blocks are malloc's or calloc's. Null is
    // allowed, and the null result means success.
    std::free(memory);
    return nullptr;
}
