/*
 * Starts Linux programs through the Windows process calls and keeps one shared record for each
 * child. CreateProcessA splits the command line, finds and checks the program file and the working
 * folder, and only then spawns. A detached thread running Reap blocks on the child and publishes
 * its end through ChangeWaitState, for the process handle and the thread handle alike.
 * GetExitCodeProcess and TerminateProcess work on the same record under the wait lock, so the exit
 * status is collected in one place.
 */
#include "platform/kernel/process.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/kernel/cp932.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/win_error.h"

extern char** environ;

namespace platform {
namespace {

// One child, shared by its handles and by the thread that waits for it. ended_ goes from false to
// true once and never back, so the object stays signalled for every later wait, whichever thread
// asks.
class ProcessObject : public Waitable {
public:
    explicit ProcessObject(pid_t pid) : pid_(pid) {}
    bool IsSignalled(DWORD) const override { return ended_; }
    pid_t Pid() const { return pid_; }

    // Under the wait lock.
    bool ended_ = false;
    // Final only once ended_ is set; Reap writes both in one locked step.
    DWORD exitCode_ = STILL_ACTIVE;
    // Set by TerminateProcess so that Reap reports the requested code instead of 128 + 9 = 137.
    bool terminated_ = false;
    DWORD terminateCode_ = 0;

private:
    const pid_t pid_;
};

// The handle of the process's main thread: signalled with the process.
class ProcessThreadObject : public Waitable {
public:
    explicit ProcessThreadObject(std::shared_ptr<ProcessObject> process)
        : process_(std::move(process)) {}
    bool IsSignalled(DWORD threadId) const override { return process_->IsSignalled(threadId); }

private:
    // Keeps the record alive even when the process handle is closed first.
    std::shared_ptr<ProcessObject> process_;
};

void Reap(std::shared_ptr<ProcessObject> process) {
    int status = 0;
    pid_t rc;
    // A signal handler may interrupt the wait while the child still runs, so the wait is taken up
    // again.
    do {
        rc = ::waitpid(process->Pid(), &status, 0);
    } while (rc < 0 && errno == EINTR);
    // Code and flag change together, so a reader under the lock never sees an ended process with
    // the old code.
    ChangeWaitState([&] {
        DWORD code = 0;
        if (rc < 0) {
            code = 0;
        } else if (WIFEXITED(status)) {
            // Linux passes on only the low 8 bits of an exit status: exit(256) reads 0 here.
            code = static_cast<DWORD>(WEXITSTATUS(status));
        } else if (WIFSIGNALED(status)) {
            code = 128u + static_cast<DWORD>(WTERMSIG(status));
            // The requested code counts only if SIGKILL really ended the child; one that exited by
            // itself just before keeps its own status.
            if (process->terminated_ && WTERMSIG(status) == SIGKILL) code = process->terminateCode_;
        }
        process->exitCode_ = code;
        process->ended_ = true;
    });
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}

// stat follows symbolic links, so a link to a program counts as a regular file.
bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EndsWithExe(std::string_view name) {
    if (name.size() < 4) return false;
    std::string_view tail = name.substr(name.size() - 4);
    // Setting bit 0x20 turns 'E' (0x45) into 'e' (0x65), so ".EXE" matches too.
    return tail[0] == '.' && (tail[1] | 0x20) == 'e' && (tail[2] | 0x20) == 'x' &&
           (tail[3] | 0x20) == 'e';
}

// True when a CP932 program name holds a folder part (a separator or a drive).
bool HasFolder(std::string_view name) {
    // A colon (0x3A) lies below 0x40, where CP932 trail bytes start, so it is never half of a
    // character.
    if (name.size() >= 2 && name[1] == ':') return true;
    for (std::size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        // Steps over the trail byte: the pair 0x83 0x5C is one character, not a separator.
        if (IsCp932LeadByte(c) && i + 1 < name.size()) {
            ++i;
            continue;
        }
        if (c == '\\' || c == '/') return true;
    }
    return false;
}

std::string OwnFolder() {
    char buffer[4096];
    // readlink writes no terminator, so the length comes from its result. A failure gives an empty
    // folder, which FindProgram skips.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::string();
    std::string path(buffer, static_cast<std::size_t>(n));
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The Linux file of a program name (CP932), or empty.
std::string FindProgram(std::string_view program) {
    // "tool.exe" is tried as given, then as "tool". The second name stays empty for other endings,
    // and for ".exe" alone, and is then skipped.
    std::string names[2] = {std::string(program), std::string()};
    if (EndsWithExe(program)) names[1] = std::string(program.substr(0, program.size() - 4));
    if (HasFolder(program)) {
        for (const std::string& name : names) {
            if (name.empty()) continue;
            std::string mapped = MapPath(name);
            if (IsRegularFile(mapped)) return mapped;
        }
        return std::string();
    }
    // A bare name: the program's own folder, the current folder, then PATH.
    std::string folders = OwnFolder() + ":.";
    if (const char* path = std::getenv("PATH")) folders += std::string(":") + path;
    // Names are the outer loop: "tool.exe" is looked for in all folders before "tool" is looked
    // for in the first.
    for (const std::string& name : names) {
        if (name.empty()) continue;
        const std::string utf8 = Cp932ToUtf8(name);
        std::size_t start = 0;
        while (start <= folders.size()) {
            std::size_t end = folders.find(':', start);
            // The last folder runs to the end of the text; start then lies beyond it and the loop
            // ends.
            if (end == std::string::npos) end = folders.size();
            std::string folder = folders.substr(start, end - start);
            start = end + 1;
            if (folder.empty()) continue;
            // Only the current folder goes through MapPath and its look without regard to case; in
            // the other folders the name is used as spelled.
            std::string candidate = folder == "." ? MapPath(name) : folder + "/" + utf8;
            if (IsRegularFile(candidate)) return candidate;
        }
    }
    return std::string();
}

}  // namespace

// The result has at least one word: an empty line gives one empty program name, so a caller may
// read words[0] unchecked.
std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    const std::size_t n = line.size();
    // The program name.
    std::string first;
    // The closing quote ends the name even without a blank after it: "a b"c gives the name a b and
    // then the argument c.
    if (i < n && line[i] == '"') {
        ++i;
        while (i < n && line[i] != '"') first += line[i++];
        if (i < n) ++i;
    } else {
        while (i < n && !IsSpace(line[i])) {
            if (IsCp932LeadByte(static_cast<unsigned char>(line[i])) && i + 1 < n &&
                line[i + 1] != '\0') {
                first += line[i++];
            }
            first += line[i++];
        }
    }
    words.push_back(first);
    // The arguments.
    for (;;) {
        while (i < n && IsSpace(line[i])) ++i;
        if (i >= n) break;
        std::string word;
        bool quoted = false;
        while (i < n) {
            char c = line[i];
            // Whole characters are copied before the tests below, so a trail byte 0x5C is never
            // counted as a backslash.
            if (IsCp932LeadByte(static_cast<unsigned char>(c)) && i + 1 < n &&
                line[i + 1] != '\0') {
                word += c;
                word += line[i + 1];
                i += 2;
                continue;
            }
            if (!quoted && IsSpace(c)) break;
            if (c == '\\') {
                std::size_t slashes = 0;
                while (i < n && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                // Three backslashes and a quote give one backslash and a literal quote. Four give
                // two backslashes, and the quote is left unread so that the next round opens or
                // closes with it.
                if (i < n && line[i] == '"') {
                    word.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        word += '"';
                        ++i;
                    }
                } else {
                    word.append(slashes, '\\');
                }
                continue;
            }
            if (c == '"') {
                // "a""b" gives a"b with the quotes still open after the pair. Outside quotes the
                // first one just opens.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    word += '"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            word += c;
            ++i;
        }
        // Pushed even when empty, so "" passes an empty argument. A quote that is never closed
        // runs to the end of the line.
        words.push_back(std::move(word));
    }
    return words;
}

}  // namespace platform

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID environment, LPCSTR currentDirectory,
                    LPSTARTUPINFOA, LPPROCESS_INFORMATION info) {
    if (info == nullptr || environment != nullptr ||
        (commandLine == nullptr && applicationName == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::string> words =
        platform::SplitCommandLine(commandLine != nullptr ? commandLine : applicationName);
    // An application name alone picks the file; argv[0] still comes from the command line when
    // there is one.
    const std::string program =
        applicationName != nullptr ? std::string(applicationName) : words[0];
    if (program.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    const std::string file = platform::FindProgram(program);
    if (file.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (::access(file.c_str(), X_OK) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::string folder;
    // Checked before the spawn, since a failed change of folder would come back as ENOENT and read
    // as a missing program.
    if (currentDirectory != nullptr && currentDirectory[0] != '\0') {
        folder = platform::MapPath(currentDirectory);
        if (!platform::IsFolder(folder)) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
    }

    std::vector<std::string> args;
    args.reserve(words.size());
    for (const std::string& word : words) args.push_back(platform::Cp932ToUtf8(word));
    std::vector<char*> argv;
    // The pointers lead into args, so they are taken once it is complete, and it must not change
    // until the spawn.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A new program inherits blocked and ignored signals. Without the empty mask and these
    // defaults, a child of a process that ignores SIGPIPE would ignore it too.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, file.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (rc != 0) {
        switch (rc) {
            case ENOENT:
                SetLastError(ERROR_FILE_NOT_FOUND);
                break;
            case EACCES:
            case EPERM:
            case ENOEXEC:
                SetLastError(ERROR_ACCESS_DENIED);
                break;
            default:
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                break;
        }
        return FALSE;
    }
    auto process = std::make_shared<platform::ProcessObject>(pid);
    // Reap holds its own reference, so the child is still waited for, and leaves no zombie, when
    // the caller closes both handles at once.
    std::thread(platform::Reap, process).detach();
    info->hProcess = platform::RegisterHandle(process);
    info->hThread =
        platform::RegisterHandle(std::make_shared<platform::ProcessThreadObject>(process));
    info->dwProcessId = static_cast<DWORD>(pid);
    // On Linux the first thread of a process has the process's number.
    info->dwThreadId = static_cast<DWORD>(pid);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE handle, LPDWORD exitCode) {
    auto process = platform::LookupHandleAs<platform::ProcessObject>(handle);
    if (!process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (exitCode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The lock pairs the flag with its code. A plain exit status is at most 255, so only a code
    // given to TerminateProcess can look like STILL_ACTIVE (259) after the end.
    std::lock_guard<std::mutex> guard(platform::WaitLock());
    *exitCode = process->ended_ ? process->exitCode_ : STILL_ACTIVE;
    return TRUE;
}

DWORD GetProcessId(HANDLE handle) {
    // Process objects are made for children only, so the caller's own handle is answered first.
    if (handle == GetCurrentProcess()) return GetCurrentProcessId();
    auto process = platform::LookupHandleAs<platform::ProcessObject>(handle);
    if (!process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(process->Pid());
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}

BOOL TerminateProcess(HANDLE handle, UINT exitCode) {
    auto process = platform::LookupHandleAs<platform::ProcessObject>(handle);
    if (!process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    bool ended = false;
    // The code is stored before the signal goes out, so Reap finds it however fast the child dies.
    // A process already seen to have ended keeps its code, and the call fails.
    platform::ChangeWaitState([&] {
        ended = process->ended_;
        if (!ended) {
            process->terminated_ = true;
            process->terminateCode_ = exitCode;
        }
    });
    if (ended) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    ::kill(process->Pid(), SIGKILL);
    return TRUE;
}
