// Every program answers --help with its syntax on stdout and exit status 0, writes nothing to
// stderr, and does nothing else (no folder, no dialog, no patch run).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/test_folders.h"

namespace fs = std::filesystem;

namespace {

std::string BinDir() {
    return kqtest::ProgramFolder();
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/kq_tool_help_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        path_ = made != nullptr ? made : "";
    }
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

// Runs program with one argument in folder, headless, with stdout and stderr kept in files
// outside that folder; ended after 30 s.
Outcome RunProgram(const std::string& program, const std::string& argument, const fs::path& folder,
                   const fs::path& outputs) {
    const std::string outPath = (outputs / "stdout").string();
    const std::string errPath = (outputs / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<std::string> env = {"KQ_HEADLESS=1", "HOME=" + outputs.string(),
                                    "KQ_REGISTRY_FILE=" + (outputs / "registry").string(),
                                    "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = program, arg1 = argument;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    Outcome outcome;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return outcome;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    outcome.out = ReadText(outputs / "stdout");
    outcome.err = ReadText(outputs / "stderr");
    return outcome;
}

}  // namespace

TEST(ToolHelp, EveryProgramPrintsItsSyntaxAndDoesNothingElse) {
    struct Case {
        const char* program;
        std::vector<const char*> mentions;  // what the full syntax names
    };
    const std::vector<Case> cases = {
        {"arc_tool", {"arc_tool pack FOLDER ARCHIVE", "pack-volumes", "extract", "verify"}},
        {"script_asm", {"--out DIR", "--def-to-dtfa", "Script assembler syntax", "callargs"}},
        {"shader_asm", {"shader_asm SOURCE OUTPUT", "ps_2_0", "texld", "_sat", "x_bx2"}},
        {"paf_tool",
         {"paf_tool paf DESCRIPTION.txt OUT.paf", "varcpatch", "kloak PLAIN",
          "Patch description syntax", "srcfolder \"FOLDER\"", "registry ROOT", "raw CODE"}},
        {"make_demo", {"make_demo STAGING_FOLDER", "CDFiles.arc", "silent.bin", "k0000.bin", "BM0000.bin", "BV0000"}},
        {"sound_pack", {"sound_pack OUT.bin MEMBER", "ogg:FILE.ogg", "tone:HZ:MS", "@LOOP_START"}},
        {"save_tool", {"save_tool dump FILE", "settings [--version V]", "global", "scene OUT"}},
        {"movie_tool", {"movie_tool movie OUT", "pack OUT RECORD=MOVIE", "index OUT", "sidecar FILE"}},
        {"effect_tool", {"effect_tool anm OUT.cd3", "--layout 0|1", "--se DELAY:NUMBER", "--images ID",
                         "FRAME:HOLD:STEP"}},
        {"Mendrel", {"Mendrel PATCH.paf"}},
    };
    const TempFolder temp;
    ASSERT_FALSE(temp.path().empty());
    const fs::path& outputs = temp.path();
    const fs::path folder = outputs / "cwd";
    fs::create_directories(folder);
    for (const Case& c : cases) {
        const std::string program = BinDir() + "/" + c.program;
        ASSERT_TRUE(fs::exists(program)) << program;
        for (const char* argument : {"--help", "-h"}) {
            const Outcome o = RunProgram(program, argument, folder, outputs);
            EXPECT_EQ(o.status, 0) << c.program << " " << argument;
            EXPECT_EQ(o.err, "") << c.program << " " << argument;
            EXPECT_EQ(o.out.rfind("usage:", 0), 0u) << c.program << " " << argument << ":\n"
                                                    << o.out;
            for (const char* mention : c.mentions) {
                EXPECT_NE(o.out.find(mention), std::string::npos)
                    << c.program << " does not mention " << mention;
            }
            // Nothing made where it ran (no folder named after the option, no log).
            EXPECT_TRUE(fs::is_empty(folder)) << c.program << " " << argument;
            fs::remove_all(folder);
            fs::create_directories(folder);
        }
    }
}
