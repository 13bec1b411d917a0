// register_demo: the installation the game and the patch applier find in the registry store.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/kernel/path_map.h"
#include "platform/kernel/registry.h"
#include "support/temp_path.h"
#include "support/test_folders.h"

namespace fs = std::filesystem;

namespace {

// A shell word: the text in single quotes (built by appending: GCC 12 warns, wrongly, about
// "'" + std::string).
std::string Quoted(const std::string& text) {
    std::string word(1, '\'');
    word += text;
    word += '\'';
    return word;
}

class RegisterDemo : public ::testing::Test {
protected:
    void SetUp() override {
        tmp_ = kqtest::NewTempFolder("kq-register");
        ASSERT_FALSE(tmp_.empty());
        store_ = tmp_ / "registry";
    }
    void TearDown() override {
        platform::SetRegistryFile("");
        fs::remove_all(tmp_);
    }

    // A folder that holds a game program (or not).
    fs::path Folder(const std::string& name, bool withGame) {
        fs::create_directories(tmp_ / name);
        if (withGame) std::ofstream(tmp_ / name / "kq7735") << "game";
        return tmp_ / name;
    }

    // Runs the program with the store in the test's folder; the exit status.
    int Run(const std::string& args) {
        const std::string command = "KQ_REGISTRY_FILE='" + store_.string() + "' '" +
                                    kqtest::ProgramFolder() + "/register_demo' " + args + " >'" +
                                    (tmp_ / "out").string() + "' 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The registered "Install" value as the program reads it ("" when there is none).
    std::string Install() {
        platform::SetRegistryFile(store_.string());
        platform::ReloadRegistry();
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\VelkCorp\\kq7735", 0, KEY_QUERY_VALUE,
                          &key) != ERROR_SUCCESS)
            return {};
        char buffer[1024] = {};
        DWORD size = sizeof(buffer) - 1;
        DWORD type = 0;
        const LSTATUS status = RegQueryValueExA(key, "Install", nullptr, &type,
                                                reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        return status == ERROR_SUCCESS && type == REG_SZ ? std::string(buffer) : std::string();
    }

    fs::path tmp_;
    fs::path store_;
};

TEST_F(RegisterDemo, RegistersTheFolderOfTheGameInTheProgramsForm) {
    const fs::path game = Folder("game", true);
    EXPECT_EQ(Run(Quoted(game.string())), 0);
    EXPECT_EQ(Install(), platform::ToProgramPath(game.string()) + "\\");
    // Registering the same folder again changes nothing and succeeds.
    EXPECT_EQ(Run(Quoted(game.string())), 0);
    EXPECT_EQ(Install(), platform::ToProgramPath(game.string()) + "\\");
}

TEST_F(RegisterDemo, AFolderWithoutTheGameOrWrongArgumentsRegisterNothing) {
    const fs::path empty = Folder("empty", false);
    struct Case {
        std::string args;
        int status;
    };
    for (const Case& c :
         {Case{Quoted(empty.string()), 1}, Case{Quoted((tmp_ / "missing").string()), 1},
          Case{"", 2}, Case{"a b", 2}, Case{"--bogus", 2}}) {
        EXPECT_EQ(Run(c.args), c.status) << c.args;
        EXPECT_EQ(Install(), "") << c.args;
    }
}

TEST_F(RegisterDemo, KeepsAnotherLiveInstallationAndReplacesAGoneOne) {
    const fs::path first = Folder("first", true);
    const fs::path second = Folder("second", true);
    ASSERT_EQ(Run(Quoted(first.string())), 0);
    // Another installation that still holds the game stays registered.
    EXPECT_EQ(Run(Quoted(second.string())), 0);
    EXPECT_EQ(Install(), platform::ToProgramPath(first.string()) + "\\");
    // Once it is gone, the new folder takes its place.
    fs::remove_all(first);
    EXPECT_EQ(Run(Quoted(second.string())), 0);
    EXPECT_EQ(Install(), platform::ToProgramPath(second.string()) + "\\");
}

// A full disk under the store: the program fails, naming the store and the cause in words as the
// other tools do, and registers nothing. Root fills a small memory disk of its own, mounted in a
// child process's mount namespace, over a folder that then holds the store.
TEST_F(RegisterDemo, AFullDiskIsToldInWords) {
    const fs::path game = Folder("game", true);
    const fs::path full = Folder("full", false);
    store_ = full / "registry";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k") != 0)
            _exit(3);
        // Filled to the last block.
        FILE* filler = std::fopen((full / "filler").c_str(), "wb");
        if (filler == nullptr) _exit(4);
        const std::string block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
               std::fflush(filler) == 0) {
        }
        std::fclose(filler);
        _exit(Run(Quoted(game.string())));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no memory disk of its own here (not root)";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream in(tmp_ / "out");
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("register_demo: the registry store cannot be written: cannot write " +
                        store_.string() + ": no space left on the device"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("error 112"), std::string::npos) << said;
    EXPECT_EQ(Install(), "");  // the store's folder, without the disk, holds no store
}

TEST_F(RegisterDemo, HelpPrintsTheUsageOnStandardOutput) {
    const std::string command =
        Quoted(kqtest::ProgramFolder() + "/register_demo") + " --help 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    EXPECT_EQ(WEXITSTATUS(::pclose(pipe)), 0);
    EXPECT_NE(text.find("Software\\VelkCorp\\kq7735"), std::string::npos) << text;
}

}  // namespace
