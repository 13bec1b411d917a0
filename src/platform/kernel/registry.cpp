/*
 * Keeps a tree of registry keys in memory as a map from folded path to key, and backs the Win32
 * Reg* functions with it. A call takes the store's mutex, turns its handle into a folded path,
 * lets Refresh re-read a changed file, and then looks the path up in the map. Calls that change
 * something also hold FileLock from before Refresh until Save has renamed the new file into place.
 * Handles hold paths, not pointers, so they outlive a rebuilt map, and the lookup after Refresh
 * tells whether the key still exists.
 */
#include "platform/kernel/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "platform/kernel/cp932.h"
#include "platform/kernel/output_file.h"
#include "platform/kernel/writer_tag.h"

namespace platform {
namespace {

// First line of a store file, compared as a whole by Parse. Changing this text makes existing
// files fail to parse, and Refresh then sets them aside.
constexpr char kHeader[] = "kq-registry 1";

// One named value. The data is raw bytes and may hold zero bytes, so its length comes from the
// string's size and not from a terminator.
struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::string data;
};

// One key with its values. Its parent is found only through the path text; nothing links the two
// entries.
struct Key {
    std::string spelling;       // full path as created, "HKCU\Software\..."
    std::vector<Value> values;  // in creation order
};

// Case of ASCII letters folded; the trail byte of a double-byte character is left alone.
std::string Fold(std::string_view s) {
    std::string out(s);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto b = static_cast<unsigned char>(out[i]);
        // The pair is stepped over whole: the character 0x83 0x41 has the trail byte 'A', and
        // folding it would turn it into another character. A lead byte that ends the string has no
        // trail byte to skip and is kept as it is.
        if (IsCp932LeadByte(b) && i + 1 < out.size()) {
            ++i;
        } else if (b >= 'A' && b <= 'Z') {
            out[i] = static_cast<char>(b - 'A' + 'a');
        }
    }
    return out;
}

// Splits a sub key at backslashes that are characters of their own, dropping empty parts.
std::vector<std::string> SplitKey(std::string_view s) {
    std::vector<std::string> parts;
    std::string part;
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto b = static_cast<unsigned char>(s[i]);
        // A trail byte can equal the backslash, as in 0x95 0x5C. Both bytes go into the part
        // together, so such a character does not cut the name in two.
        if (IsCp932LeadByte(b) && i + 1 < s.size()) {
            part += s[i];
            part += s[++i];
        } else if (b == '\\') {
            if (!part.empty()) parts.push_back(std::move(part));
            // A moved-from string has unspecified contents, so it is emptied before the next part
            // is gathered.
            part.clear();
        } else {
            part += s[i];
        }
    }
    if (!part.empty()) parts.push_back(std::move(part));
    return parts;
}

// Makes one word without blanks out of any bytes, so Parse can split a line at white space. "Run
// 5%" becomes "=Run%205%25". The leading "=" keeps an empty string visible as a word of its own;
// without it an unnamed value would shift the fields after it.
std::string Escape(std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "=";
    for (char c : s) {
        auto b = static_cast<unsigned char>(c);
        if (b > 0x20 && b < 0x7F && b != '%') {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reverses Escape. False for a word without the leading "=", which includes the empty word left by
// a missing field, and for a "%" without two hex digits after it. On false, `out` may already hold
// part of the text.
bool Unescape(std::string_view s, std::string* out) {
    if (s.empty() || s[0] != '=') return false;
    out->clear();
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i] != '%') {
            *out += s[i];
            continue;
        }
        // Both digits must lie inside the word: in "=%4" the "%" is at 1 and the size is 3, so it
        // is refused, while "=%41" passes and gives "A".
        if (i + 2 >= s.size()) return false;
        int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
        if (hi < 0 || lo < 0) return false;
        *out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// The state shared by all calls. `lock` guards the other fields; the helpers that take a Store& do
// not lock it themselves and rely on their caller for that.
struct Store {
    std::mutex lock;
    std::string fileOverride;  // from SetRegistryFile
    bool loaded = false;
    // What stat told of the file when `keys` last matched it. Refresh compares these with the
    // file's present state to decide whether to read again.
    struct stat loadedStat {};
    bool loadedExisted = false;
    std::map<std::string, Key> keys;  // by folded path
    std::function<void(const std::string&)> onCorrupt;
    std::vector<std::string> corruptPending;  // set aside while no handler was installed
    // Open handles and the folded path each stands for. Several handles may name the same key, and
    // an entry stays until RegCloseKey, even when the key itself has gone.
    std::map<std::uintptr_t, std::string> handles;
    std::uintptr_t nextHandle = 0x10000;
    // The store files beside which this process has removed earlier builds' temporary files.
    std::set<std::string> earlierRemoved;
};

// The store is not destroyed at exit, so a call made while static objects are being torn down
// still finds it whole.
Store& GetStore() {
    static Store* store = new Store;
    return *store;
}

const char* RootName(HKEY root) {
    if (root == HKEY_CURRENT_USER) return "HKCU";
    if (root == HKEY_LOCAL_MACHINE) return "HKLM";
    return nullptr;
}

// Looks at the environment on each call. An empty variable counts as unset, a relative
// XDG_CONFIG_HOME is passed over, and without HOME the user's passwd entry gives the home folder.
std::string DefaultFile() {
    if (const char* env = std::getenv("KQ_REGISTRY_FILE"); env != nullptr && *env != '\0')
        return env;
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home == '\0') {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw != nullptr ? pw->pw_dir : "/tmp";
        }
        config = std::string(home) + "/.config";
    }
    return config + "/kq7735/registry";
}

std::string StoreFile(Store& s) {
    return s.fileOverride.empty() ? DefaultFile() : s.fileOverride;
}

// Runs after Parse, and emplace leaves an existing entry alone, so a root that was read from the
// file with values of its own keeps them.
void AddRoots(Store& s) {
    s.keys.emplace("hkcu", Key{"HKCU", {}});
    s.keys.emplace("hklm", Key{"HKLM", {}});
}

// Reads the lines Save writes: a "key" line opens a key and the "value" lines after it belong to
// that key. Blank lines are skipped, and any other kind of line fails the whole file. On false,
// `keys` may be partly filled and the caller must clear it.
bool Parse(const std::string& text, std::map<std::string, Key>* keys) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeader) return false;
    Key* current = nullptr;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "key") {
            std::string word, path;
            fields >> word;
            if (!Unescape(word, &path) || SplitKey(path).empty()) return false;
            // Reached by folded path, so a second "key" line for the same path goes on with the
            // same entry. Map entries do not move when others are added, so the pointer stays good
            // for the lines that follow.
            current = &(*keys)[Fold(path)];
            current->spelling = path;
        } else if (kind == "value") {
            std::string name, data, nameWord, dataWord;
            DWORD type = 0;
            fields >> type >> nameWord >> dataWord;
            // A type that is not a number stops the stream, which leaves both words empty;
            // Unescape refuses those, so the bad number needs no check of its own.
            if (current == nullptr || !Unescape(nameWord, &name) || !Unescape(dataWord, &data))
                return false;
            current->values.push_back(Value{name, type, data});
        } else if (!kind.empty()) {
            return false;
        }
    }
    return true;
}

// Reads the file when it changed since it was read (or was never read). Caller locks.
void Refresh(Store& s) {
    std::string file = StoreFile(s);
    struct stat st {};
    bool exists = ::stat(file.c_str(), &st) == 0;
    // Save renames a new file over the old one, so a change usually shows in the inode even when
    // size and time agree. A file that was missing and still is missing also counts as unchanged.
    if (s.loaded && exists == s.loadedExisted &&
        (!exists ||
         (st.st_ino == s.loadedStat.st_ino && st.st_dev == s.loadedStat.st_dev &&
          st.st_size == s.loadedStat.st_size && st.st_mtim.tv_sec == s.loadedStat.st_mtim.tv_sec &&
          st.st_mtim.tv_nsec == s.loadedStat.st_mtim.tv_nsec)))
        return;
    s.keys.clear();
    if (exists) {
        std::string text;
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char buf[8192];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
            ::close(fd);
        }
        if (!Parse(text, &s.keys)) {
            // Parse may have stored keys before it met the bad line; none of them are kept.
            s.keys.clear();
            const std::string setAside = file + ".corrupt";
            if (::rename(file.c_str(), setAside.c_str()) == 0) {
                if (s.onCorrupt) {
                    s.onCorrupt(setAside);
                } else {
                    s.corruptPending.push_back(setAside);
                }
            }
            // The state recorded below must be the one after the rename. With the file now
            // missing, the next call finds nothing changed and keeps the empty store.
            exists = ::stat(file.c_str(), &st) == 0;
        }
    }
    AddRoots(s);
    s.loaded = true;
    s.loadedExisted = exists;
    s.loadedStat = st;
}

// Makes each folder above the file, open to its owner only: for "/a/b/registry" that is "/a", then
// "/a/b". The scan starts at 1 to pass a leading slash. On false, errno still holds mkdir's
// reason, which Save translates.
bool MakeParentFolders(const std::string& file) {
    for (std::size_t i = 1; i < file.size(); ++i) {
        if (file[i] != '/') continue;
        std::string folder = file.substr(0, i);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Removes from the open folder the temporary files of the store that earlier builds wrote
// ("registry.tmp-XXXXXX", XXXXXX six letters or digits). Their writers wrote them only while they
// held the store's file lock, which the caller holds now: any such file is a killed writer's.
// This build never makes one, so a process looks for them once per store file.
void RemoveEarlierTemporaries(int folder, const std::string& leaf) {
    // Opened anew through "." because fdopendir takes over the descriptor it is given, and
    // `folder` still belongs to the caller. From then on closedir closes it.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return;
    }
    const std::string prefix = leaf + ".tmp-";
    // Names are gathered first and removed after the listing is closed, since readdir need not
    // behave predictably while entries disappear.
    std::vector<std::string> left;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // The length test comes first, so the iterator below cannot pass the end of the name. For
        // the leaf "registry" the prefix has 13 characters and a match has exactly 19.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        if (std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
            left.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : left) {
        struct stat st {};
        // Only regular files go. A symbolic link is judged as a link and not by its target, so it
        // stays, as does a folder.
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(folder, name.c_str(), 0);
    }
}

// Writes the store through a temporary file of this writer's own beside it ("registry.PID-N.tmp",
// the output files' form), renamed over it. Caller locks, and holds the store's file lock. A
// temporary file whose writer's process has gone (one killed before its rename) is removed first,
// and, at the process's first write of this file, the temporary files of earlier builds.
LSTATUS Save(Store& s) {
    std::string file = StoreFile(s);
    std::string text = std::string(kHeader) + "\n";
    for (const auto& [folded, key] : s.keys) {
        // Refresh adds both roots by itself, so a root without values need not be written. An
        // empty key further down is written, or it would be lost at the next read.
        if (key.values.empty() && SplitKey(key.spelling).size() == 1) continue;  // a bare root
        text += "key " + Escape(key.spelling) + "\n";
        for (const Value& v : key.values)
            text += "value " + std::to_string(v.type) + " " + Escape(v.name) + " " +
                    Escape(v.data) + "\n";
    }
    if (!MakeParentFolders(file)) return static_cast<LSTATUS>(Win32ErrorFromErrno(errno));
    const std::size_t slash = file.rfind('/');
    // Keeps its trailing slash, so the temporary file lands in the store's own folder, as rename
    // needs: it cannot cross file systems. A bare file name gives an empty folder, meaning the
    // current one.
    const std::string folder = slash == std::string::npos ? "" : file.substr(0, slash + 1);
    const std::string leaf = OutputTemporaryLeaf(file.substr(folder.size()));
    if (const int dir =
            ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir >= 0) {
        RemoveLeftTemporaries(dir, leaf + ".", kOutputTemporarySuffix);
        // insert reports true only the first time this path is seen, which limits the directory
        // scan to one per store file.
        if (s.earlierRemoved.insert(file).second) RemoveEarlierTemporaries(dir, leaf);
        ::close(dir);
    }
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + leaf + "." + NewWriterTag() + kOutputTemporarySuffix;
        // O_EXCL refuses a name that exists, so another writer's file is not overwritten; the loop
        // then asks for a new tag. Any other error ends the loop at once, with errno kept for the
        // return below.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return static_cast<LSTATUS>(Win32ErrorFromErrno(errno));
    bool ok = true;
    // A write may take only part of the text, so the loop goes on from `done`. An interrupted
    // write is repeated, and one that takes nothing counts as a failure.
    for (std::size_t done = 0; ok && done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    int err = errno;
    // The data must reach the disk before the rename; otherwise a crash could leave the store's
    // name on an incomplete file.
    ok = ok && ::fsync(fd) == 0;
    // close stands on the left so that it runs even when an earlier step failed.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), file.c_str()) != 0) {
        err = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        s.loaded = false;  // memory may be ahead of the file: read it again
        return static_cast<LSTATUS>(err == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
    }
    struct stat st {};
    // Records the file just written, so the next Refresh does not read this process's own change
    // back. The file lock is still held, which keeps other writers that use it from replacing the
    // file in between.
    s.loadedExisted = ::stat(file.c_str(), &st) == 0;
    s.loadedStat = st;
    return ERROR_SUCCESS;
}

// An advisory lock beside the store, held while a change is read, made and written.
class FileLock {
public:
    // Waits until no other process holds the lock. It sits on a separate ".lock" file because Save
    // replaces the store file: a lock on the store would stay with the old inode while the next
    // process locked the new one. The lock file is left in place afterwards.
    explicit FileLock(const std::string& file) {
        MakeParentFolders(file);
        fd_ = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~FileLock() {
        // Closing the only descriptor of this open file also releases the lock.
        if (fd_ >= 0) ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

// The folded path of an open key or root; false for an unknown handle. Caller locks.
bool KeyPath(Store& s, HKEY key, std::string* path) {
    if (const char* root = RootName(key)) {
        *path = Fold(root);
        return true;
    }
    auto it = s.handles.find(reinterpret_cast<std::uintptr_t>(key));
    if (it == s.handles.end()) return false;
    *path = it->second;
    return true;
}

// Numbers start at 0x10000 and go up by 4, so they stay multiples of four and cannot equal the two
// roots, which end in 1 and 2. Closing does not give a number back, so a stale handle does not
// soon turn into somebody else's key.
HKEY NewHandle(Store& s, const std::string& path) {
    std::uintptr_t value = s.nextHandle;
    s.nextHandle += 4;
    s.handles.emplace(value, path);
    return reinterpret_cast<HKEY>(value);
}

// A null name means the unnamed value, stored under "". The pointer leads into the key's vector
// and holds only until values are added or removed or the store is read again.
Value* FindValue(Key& key, LPCSTR name) {
    std::string folded = Fold(name != nullptr ? name : "");
    for (Value& v : key.values) {
        if (Fold(v.name) == folded) return &v;
    }
    return nullptr;
}

// Runs `edit(store, key)` on the key behind `handle` with the store and its file locked and the
// store re-read, so what the edit saves lands on the latest file. ERROR_INVALID_HANDLE for an
// unknown handle, ERROR_FILE_NOT_FOUND when the key has gone.
template <typename Edit>
LSTATUS EditKey(HKEY handle, Edit edit) {
    Store& s = GetStore();
    std::lock_guard<std::mutex> guard(s.lock);
    std::string path;
    if (!KeyPath(s, handle, &path)) return ERROR_INVALID_HANDLE;
    // Taken before Refresh. Were the file read first, another process could save between the read
    // and this lock, and the edit would then write over that change. Being declared after `guard`,
    // it is also released before the mutex.
    FileLock fileLock(StoreFile(s));
    Refresh(s);
    auto it = s.keys.find(path);
    if (it == s.keys.end()) return ERROR_FILE_NOT_FOUND;
    return edit(s, it->second);
}

}  // namespace

void RefreshRegistry() {
    Store& s = GetStore();
    std::lock_guard<std::mutex> guard(s.lock);
    Refresh(s);
}

void SetRegistryCorruptHandler(std::function<void(const std::string& setAside)> handler) {
    Store& s = GetStore();
    std::lock_guard<std::mutex> guard(s.lock);
    s.onCorrupt = std::move(handler);
    // Taking the handler away leaves the pending names in place for the next one installed.
    if (!s.onCorrupt) return;
    for (const std::string& setAside : s.corruptPending) s.onCorrupt(setAside);
    s.corruptPending.clear();
}

// Clearing `loaded` makes the next Refresh read the file whatever its stat says. The handles keep
// their paths and are looked up in the new store.
void SetRegistryFile(const std::string& linuxPath) {
    Store& s = GetStore();
    std::lock_guard<std::mutex> guard(s.lock);
    s.fileOverride = linuxPath;
    s.loaded = false;
}

std::string RegistryFile() {
    Store& s = GetStore();
    std::lock_guard<std::mutex> guard(s.lock);
    return StoreFile(s);
}

// Drops the keys only. Open handles and the names waiting for a corrupt handler remain.
void ReloadRegistry() {
    Store& s = GetStore();
    std::lock_guard<std::mutex> guard(s.lock);
    s.loaded = false;
    s.keys.clear();
}

}  // namespace platform

using platform::GetStore;
using platform::Store;

// Takes the mutex but no file lock: rename swaps the store in one step, so a reader sees either
// the old file or the new one whole. Each success gives a new handle, to be closed on its own.
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    Store& s = GetStore();
    std::lock_guard<std::mutex> guard(s.lock);
    std::string base;
    if (!platform::KeyPath(s, key, &base)) return ERROR_INVALID_HANDLE;
    platform::Refresh(s);
    std::string path = base;
    // From HKEY_CURRENT_USER, "Software\App\" gives "hkcu\software\app"; empty parts vanish, so a
    // trailing backslash does no harm. Only the full path is looked up, not the steps on the way.
    for (const std::string& part : platform::SplitKey(subKey != nullptr ? subKey : ""))
        path += "\\" + platform::Fold(part);
    if (s.keys.count(path) == 0) return ERROR_FILE_NOT_FOUND;
    *result = platform::NewHandle(s, path);
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                        PHKEY result, LPDWORD disposition) {
    if (result == nullptr || subKey == nullptr) return ERROR_INVALID_PARAMETER;
    Store& s = GetStore();
    std::lock_guard<std::mutex> guard(s.lock);
    std::string base;
    if (!platform::KeyPath(s, key, &base)) return ERROR_INVALID_HANDLE;
    platform::FileLock fileLock(platform::StoreFile(s));
    platform::Refresh(s);
    auto baseKey = s.keys.find(base);
    if (baseKey == s.keys.end()) return ERROR_FILE_NOT_FOUND;  // removed by another process
    std::string path = base;
    // Existing parts keep their stored spelling and new ones take the caller's. With
    // "HKCU\Software" present, creating "SOFTWARE\Foo" stores the spelling "HKCU\Software\Foo"
    // under the path "hkcu\software\foo".
    std::string spelling = baseKey->second.spelling;
    bool created = false;
    for (const std::string& part : platform::SplitKey(subKey)) {
        path += "\\" + platform::Fold(part);
        auto it = s.keys.find(path);
        if (it == s.keys.end()) {
            spelling += "\\" + part;
            s.keys.emplace(path, platform::Key{spelling, {}});
            created = true;
        } else {
            spelling = it->second.spelling;
        }
    }
    // Opening a path that is already complete writes nothing. When the save fails, the caller gets
    // neither a handle nor a disposition.
    if (created) {
        LSTATUS status = platform::Save(s);
        if (status != ERROR_SUCCESS) return status;
    }
    if (disposition != nullptr)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = platform::NewHandle(s, path);
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize) {
    if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
    Store& s = GetStore();
    std::lock_guard<std::mutex> guard(s.lock);
    std::string path;
    if (!platform::KeyPath(s, key, &path)) return ERROR_INVALID_HANDLE;
    platform::Refresh(s);
    auto it = s.keys.find(path);
    if (it == s.keys.end()) return ERROR_FILE_NOT_FOUND;  // the store changed under the key
    const platform::Value* v = platform::FindValue(it->second, valueName);
    if (v == nullptr) return ERROR_FILE_NOT_FOUND;
    // Set before the size is looked at, so the caller learns the type even when it only asks for
    // the size or its buffer is too small.
    if (type != nullptr) *type = v->type;
    auto size = static_cast<DWORD>(v->data.size());
    if (data == nullptr) {
        if (dataSize != nullptr) *dataSize = size;
        return ERROR_SUCCESS;
    }
    // The buffer stays untouched here. With 4 bytes stored and room for 3, the caller gets
    // ERROR_MORE_DATA and a size of 4, and can call again with enough room.
    if (*dataSize < size) {
        *dataSize = size;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, v->data.data(), size);
    *dataSize = size;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data,
                       DWORD dataSize) {
    // Null data with a size of 0 is allowed and stores an empty value.
    if (data == nullptr && dataSize != 0) return ERROR_INVALID_PARAMETER;
    return platform::EditKey(key, [&](Store& s, platform::Key& k) {
        std::string bytes(reinterpret_cast<const char*>(data), dataSize);
        if (platform::Value* v = platform::FindValue(k, valueName)) {
            // Type and data are replaced but the name is not, so the value keeps its first
            // spelling and its place in the order.
            v->type = type;
            v->data = std::move(bytes);
        } else {
            k.values.push_back(
                platform::Value{valueName != nullptr ? valueName : "", type, std::move(bytes)});
        }
        return platform::Save(s);
    });
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) {
    return platform::EditKey(key, [&](Store& s, platform::Key& k) -> LSTATUS {
        platform::Value* v = platform::FindValue(k, valueName);
        if (v == nullptr) return ERROR_FILE_NOT_FOUND;
        // FindValue's pointer leads into this same vector, so the difference from its start is the
        // index to erase. `v` must not be used after this.
        k.values.erase(k.values.begin() + (v - k.values.data()));
        return platform::Save(s);
    });
}

LSTATUS RegCloseKey(HKEY key) {
    // Roots are not in the handle table, so closing one succeeds and changes nothing; it can still
    // be used afterwards.
    if (platform::RootName(key) != nullptr) return ERROR_SUCCESS;
    Store& s = GetStore();
    std::lock_guard<std::mutex> guard(s.lock);
    // erase tells how many entries went, so closing a handle twice gives ERROR_INVALID_HANDLE the
    // second time. The key and the file are not touched.
    return s.handles.erase(reinterpret_cast<std::uintptr_t>(key)) != 0 ? ERROR_SUCCESS
                                                                       : ERROR_INVALID_HANDLE;
}
