// The tools run as processes of their own: a temporary folder, and one run of a program with its
// arguments, stdout and stderr kept in files outside the folder it runs in.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_path.h"
#include "support/test_folders.h"
#include "support/wait_until.h"

namespace tooltest {

namespace fs = std::filesystem;

inline std::string BinDir() {
    return kqtest::ProgramFolder();
}

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() { path_ = kqtest::NewTempFolder("kq_tool_test"); }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

struct Outcome {
    int status = -1;  // exit status; -1 when it did not exit by itself
    std::string out, err;
};

// Runs program (a path) with arguments in folder, headless, its home and the game's folders in
// outputs/home, stdout and stderr in outputs; ended after 30 s. environment adds NAME=VALUE
// entries.
inline Outcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const fs::path& folder, const fs::path& outputs,
                          const std::vector<std::string>& environment = {}) {
    const std::string outPath = (outputs / "stdout").string();
    const std::string errPath = (outputs / "stderr").string();
    const fs::path home = outputs / "home";
    fs::create_directories(home);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<std::string> env = {"KQ_HEADLESS=1",
                                    "HOME=" + home.string(),
                                    "XDG_CONFIG_HOME=" + (home / "config").string(),
                                    "XDG_RUNTIME_DIR=" + home.string(),
                                    "KQ_DOCUMENTS_DIR=" + (home / "documents").string(),
                                    "KQ_REGISTRY_FILE=" + (home / "registry").string(),
                                    "PATH=/usr/bin:/bin"};
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Outcome outcome;
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return outcome;
    int status = 0;
    if (!kqtest::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) != 0; },
                           std::chrono::seconds(30))) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return outcome;
    }
    if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    outcome.out = ReadText(outputs / "stdout");
    outcome.err = ReadText(outputs / "stderr");
    return outcome;
}

// A tool of the program folder by name.
inline Outcome RunTool(const std::string& tool, const std::vector<std::string>& arguments,
                       const fs::path& folder, const fs::path& outputs,
                       const std::vector<std::string>& environment = {}) {
    return RunProgram(BinDir() + "/" + tool, arguments, folder, outputs, environment);
}

}  // namespace tooltest
