/*
 * Answers the program's questions about its surroundings: documents folder, executable or library
 * path, current directory and command line. Paths are worked out as Linux strings and pass through
 * ToProgramPath only at the Windows-style entry points, which then apply their own buffer-size
 * rules. The command line is one shared, mutex-guarded record that Build fills, first during
 * static initialization and again whenever SetCommandLineArguments is called; __argc, __argv and
 * GetCommandLineA all expose that record's storage.
 */
#include "platform/kernel/folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/kernel/cp932.h"
#include "platform/kernel/module.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/win_error.h"

// Both have constant initializers, so they are in place before g_argumentsAtStart runs and cannot
// overwrite what it stores.
int __argc = 0;
char** __argv = nullptr;

namespace platform {
namespace {

// An empty HOME counts as unset; the password entry is next, and "/" is the last resort.
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return home;
    const passwd* pw = ::getpwuid(::getuid());
    return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "/";
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs in the XDG config folder.
std::string FromUserDirs(const std::string& home) {
    // A relative XDG_CONFIG_HOME is ignored. A file that cannot be opened reads as empty text,
    // which gives "".
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string config = (xdg != nullptr && xdg[0] == '/') ? xdg : home + "/.config";
    std::ifstream in(config + "/user-dirs.dirs", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return DocumentsFolderFromUserDirs(text, home);
}

// Creates each missing level in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 skips the
// leading slash.
bool MakeFolders(const std::string& path) {
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        std::string folder = path.substr(0, i);
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also reported for a plain file, so only this check proves that the result is a
    // folder.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Copies text with a terminator when it fits `size` (with the terminator).
bool CopyIfFits(const std::string& text, LPSTR out, DWORD size) {
    if (text.size() + 1 > size) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// Owns the bytes behind __argv and GetCommandLineA; `pointers` points into `args`, so the two must
// be rebuilt together.
struct CommandLine {
    std::mutex lock;
    bool set = false;
    std::vector<std::string> args;
    std::vector<char*> pointers;
    std::string line;
};

CommandLine& Line() {
    // Never destroyed, so pointers handed out stay usable during exit.
    static CommandLine* line = new CommandLine;
    return *line;
}

// The caller holds c.lock. Pointers handed out from an earlier build must not be used afterwards.
void Build(CommandLine& c, const std::vector<std::string>& utf8Args) {
    c.args.clear();
    for (const std::string& a : utf8Args) c.args.push_back(ToProgramName(a));
    c.pointers.clear();
    // Taken only once `args` is complete, since growing the vector can move the strings and their
    // bytes.
    for (std::string& a : c.args) c.pointers.push_back(a.data());
    // argv[argc] is null, as C programs expect; __argc does not count it.
    c.pointers.push_back(nullptr);
    c.line.clear();
    for (std::size_t i = 0; i < c.args.size(); ++i) {
        if (i != 0) c.line += ' ';
        c.line += QuoteWindowsArgument(c.args[i]);
    }
    __argc = static_cast<int>(c.args.size());
    __argv = c.pointers.data();
    c.set = true;
}

std::vector<std::string> ProcCommandLine() {
    std::vector<std::string> args;
    // Arguments here end in a NUL byte, so splitting on it keeps empty arguments and blanks within
    // arguments.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    return args;
}

// Fills __argc/__argv before main from /proc/self/cmdline, for programs (and tests) that never
// call SetCommandLineArguments.
struct ArgumentsAtStart {
    ArgumentsAtStart() {
        CommandLine& c = Line();
        std::lock_guard<std::mutex> guard(c.lock);
        // Arguments already set by another static initializer are kept.
        if (!c.set) Build(c, ProcCommandLine());
    }
} g_argumentsAtStart;

}  // namespace

std::string QuoteWindowsArgument(std::string_view a) {
    if (!a.empty() && a.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(a);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto b = static_cast<unsigned char>(a[i]);
        // The second byte of a CP932 pair can have the value of a backslash, so the pair is copied
        // whole and ends any run of backslashes.
        if (IsCp932LeadByte(b) && i + 1 < a.size()) {
            out += a[i];
            out += a[++i];
            backslashes = 0;
        } else if (b == '\\') {
            ++backslashes;
            out += '\\';
        } else if (b == '"') {
            // The run is already written once; adding as many again plus one gives 2n+1. One
            // backslash before a quote thus becomes three, read back as one backslash and a
            // literal quote.
            out.append(backslashes + 1, '\\');
            out += '"';
            backslashes = 0;
        } else {
            out += a[i];
            backslashes = 0;
        }
    }
    out.append(backslashes, '\\');
    out += '"';
    return out;
}

void SetCommandLineArguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) args.push_back(argv[i]);
    CommandLine& c = Line();
    std::lock_guard<std::mutex> guard(c.lock);
    Build(c, args);
}

std::string DocumentsFolderFromUserDirs(std::string_view text, const std::string& home) {
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        std::size_t start = line.find_first_not_of(" \t");
        // 18 is the length of the key with its equals sign. A line starting with # does not match,
        // and the first matching line decides the result.
        if (start == std::string::npos || line.compare(start, 18, "XDG_DOCUMENTS_DIR=") != 0)
            continue;
        std::string value = line.substr(start + 18);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // With home /home/u, "$HOME/Docs/" becomes /home/u/Docs/ and, once trimmed, /home/u/Docs.
        if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
        if (value.empty() || value[0] != '/') return {};
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        // Compared after trimming, so "$HOME/" is recognized as home too.
        if (value == home) return {};  // a documents folder set to home means "none"
        return value;
    }
    return {};
}

std::string DocumentsFolder() {
    std::string folder;
    if (const char* env = std::getenv("KQ_DOCUMENTS_DIR"); env != nullptr && env[0] == '/') {
        folder = env;
    } else if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR");
               xdg != nullptr && xdg[0] == '/') {
        folder = xdg;
    } else {
        std::string home = HomeFolder();
        folder = FromUserDirs(home);
        // A home of "/" is dropped here to give /Documents, not //Documents.
        if (folder.empty()) folder = (home == "/" ? "" : home) + "/Documents";
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return MakeFolders(folder) ? folder : std::string();
}

std::string ProgramFolder() {
    char buf[PATH_MAX];
    // readlink writes no terminator; the returned length delimits the path.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string path(buf, static_cast<std::size_t>(n));
    std::size_t slash = path.find_last_of('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace platform

BOOL SHGetSpecialFolderPathA(HWND, LPSTR path, int csidl, BOOL) {
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (csidl != CSIDL_PERSONAL) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // The last parameter is ignored: the folder is created when missing whatever the caller
    // passes.
    std::string folder = platform::DocumentsFolder();
    if (folder.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (!platform::CopyIfFits(platform::ToProgramPath(folder), path, MAX_PATH)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    std::string linuxPath;
    if (module == nullptr) {
        char buf[PATH_MAX];
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return 0;
        }
        linuxPath.assign(buf, static_cast<std::size_t>(n));
    } else {
        linuxPath = platform::ModuleLinuxPath(module);
        if (linuxPath.empty()) return 0;
    }
    std::string text = platform::ToProgramPath(linuxPath);
    if (fileName == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // With a 10-byte path and size 8, 7 bytes and the terminator are written and 8 is returned. A
    // path that fits returns less than `size`, so the result alone tells the cases apart.
    if (text.size() + 1 > size) {
        std::memcpy(fileName, text.data(), size - 1);
        fileName[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) == nullptr) {
        SetLastError(Win32ErrorFromErrno(errno));
        return 0;
    }
    std::string text = platform::ToProgramPath(buf);
    // A 10-byte path needs 11: size 10 returns 11 and writes nothing, size 11 returns 10. A null
    // buffer just asks for the needed size.
    if (buffer == nullptr || text.size() + 1 > size) return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

LPSTR GetCommandLineA() {
    auto& c = platform::Line();
    std::lock_guard<std::mutex> guard(c.lock);
    // The lock covers only fetching the pointer; the text belongs to the shared record and lasts
    // until the next Build.
    return c.line.data();
}
