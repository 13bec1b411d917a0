#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/instance.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/win32.h"
#include "support/temp_path.h"

namespace {

namespace fs = std::filesystem;

// The helper in the program's form of a path.
const std::string kHelper = platform::ToProgramPath(KQ_KERNEL_TEST_HELPER);

// Runs the helper with the arguments; returns its exit code.
DWORD RunHelper(const std::string& args) {
    std::string line = "\"" + kHelper + "\" " + args;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                        nullptr, nullptr, &si, &pi))
        return 0xFFFFFFFF;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

// Each test gets a runtime folder of its own (the helper inherits it).
class Instance : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = getenv("XDG_RUNTIME_DIR");
        hadOld_ = old != nullptr;
        if (hadOld_) old_ = old;
        // Directly under /tmp, as short as a real runtime folder (/run/user/ID): the instance
        // lock's socket path must fit in 108 bytes, and the socket name test puts the folder at
        // 30 bytes, which no TMPDIR of more than a few characters would leave.
        folder_ = kqtest::NewTempFolderIn("/tmp", "kq-runtime");
        ASSERT_FALSE(folder_.empty());
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace);
        setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    }
    void TearDown() override {
        platform::InstanceSetActivateHandler(nullptr);
        if (hadOld_) {
            setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
        fs::remove_all(folder_);
    }
    fs::path folder_;
    bool hadOld_ = false;
    std::string old_;
};

TEST_F(Instance, SecondProcessSeesTheMutexTakenUntilTheFirstLetsGo) {
    const char* name = "kq7735-instance-test";
    EXPECT_EQ(RunHelper(std::string("mutex ") + name), 0u);  // free: the helper took and left it

    SetLastError(1234);
    HANDLE mine = CreateMutexA(nullptr, TRUE, name);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(RunHelper(std::string("mutex ") + name), 183u);
    EXPECT_EQ(RunHelper("mutex other-name"), 0u);

    // A child process started while we hold it does not inherit the lock.
    EXPECT_TRUE(CloseHandle(mine));
    EXPECT_EQ(RunHelper(std::string("mutex ") + name), 0u);
}

// The holder lets go of the name after a second process opened the lock file and before it
// locked it, and a third takes the name anew in that moment (the seam holds the second there).
// The second's lock is then on a file the name no longer leads to: it must open the name again
// and hold the third's file, or two processes would hold the name at once.
TEST_F(Instance, ALockFileLetGoWhileOpenedIsOpenedAnew) {
    const char* name = "kq7735-race-test";
    // The first holder stands for another process: this process's handles share one lock.
    bool held = true;
    std::shared_ptr<platform::InstanceLock> first = platform::InstanceTryLock(name, &held);
    ASSERT_NE(first, nullptr);
    ASSERT_FALSE(held);
    int opened = 0;
    DWORD third = 0xFFFFFFFF;
    platform::InstanceSetLockFileOpenedHookForTest([&] {
        if (++opened != 1) return;
        first.reset();
        third = RunHelper(std::string("mutex ") + name);  // takes the name, ends without closing
    });
    HANDLE second = CreateMutexA(nullptr, TRUE, name);
    platform::InstanceSetLockFileOpenedHookForTest(nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(opened, 2) << "the name is opened once more";
    EXPECT_EQ(third, 0u);
    // The name is held: no other process can take it.
    EXPECT_EQ(RunHelper(std::string("mutex ") + name), 183u);
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_EQ(RunHelper(std::string("mutex ") + name), 0u);
}

// The lock file and the socket go with the last handle of the name, also when the file was left
// by a process that ended holding it; the name can be taken again afterwards.
TEST_F(Instance, TheLastHandleClosedLeavesNothingBehind) {
    const char* name = "kq7735-leftovers-test";
    const fs::path lock = folder_ / "kq7735" / "mutex-kq7735-leftovers-test.lock";
    EXPECT_EQ(RunHelper(std::string("mutex ") + name), 0u);  // ended without closing it
    EXPECT_TRUE(fs::exists(lock));
    HANDLE first = CreateMutexA(nullptr, TRUE, name);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE second = CreateMutexA(nullptr, TRUE, name);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_EQ(RunHelper(std::string("mutex ") + name), 183u) << "let go before its last handle";
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_TRUE(fs::is_empty(folder_ / "kq7735"));
    EXPECT_EQ(RunHelper(std::string("mutex ") + name), 0u);
}

TEST_F(Instance, ActivationRequestReachesTheFirstProcess) {
    const char* name = "Global\\kq7735 \x83\x51\x81\x5B\x83\x80";  // any bytes are fine
    std::atomic<int> activations{0};
    platform::InstanceSetActivateHandler([&] { activations.fetch_add(1); });
    EXPECT_EQ(RunHelper(std::string("activate \"") + name + "\""), 1u);  // nobody holds it yet
    HANDLE mine = CreateMutexA(nullptr, TRUE, name);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(RunHelper(std::string("activate \"") + name + "\""), 0u);
    EXPECT_EQ(activations.load(), 1);
    // In this process too.
    EXPECT_TRUE(platform::InstanceRequestActivate(name));
    EXPECT_EQ(activations.load(), 2);
    // Without a handler the request is answered but not granted.
    platform::InstanceSetActivateHandler(nullptr);
    EXPECT_FALSE(platform::InstanceRequestActivate(name));
    CloseHandle(mine);
    EXPECT_FALSE(platform::InstanceRequestActivate(name));
    // The name never leaves the runtime folder.
    for (const auto& entry : fs::directory_iterator(folder_ / "kq7735")) {
        EXPECT_EQ(entry.path().parent_path(), folder_ / "kq7735");
        EXPECT_EQ(entry.path().filename().string().find('\\'), std::string::npos);
    }
}

TEST_F(Instance, AnyNameStaysInTheRuntimeFolderAndWorks) {
    const std::string names[] = {
        "../../escape",
        "/abs/path",
        std::string(300, 'x'),
        [] {
            std::string hiragana;
            for (int i = 0; i < 60; ++i) hiragana += "\x82\xA0";
            return hiragana;
        }(),
        "..",
    };
    std::atomic<int> activations{0};
    platform::InstanceSetActivateHandler([&] { activations.fetch_add(1); });
    for (const std::string& name : names) {
        HANDLE mine = CreateMutexA(nullptr, TRUE, name.c_str());
        ASSERT_NE(mine, nullptr);
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << name;
        EXPECT_EQ(RunHelper("mutex \"" + name + "\""), 183u) << name;
        const int before = activations.load();
        EXPECT_TRUE(platform::InstanceRequestActivate(name.c_str())) << name;
        EXPECT_EQ(activations.load(), before + 1);
        CloseHandle(mine);
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
        if (entry.path() == folder_ / "kq7735") continue;
        EXPECT_EQ(entry.path().parent_path(), folder_ / "kq7735") << entry.path();
    }
}

// The activation socket sits beside the lock file while its path fits a socket address (107
// bytes and the terminator); a longer runtime folder takes the shorter hashed name. The name's
// file stem is as long as it gets unhashed (64 bytes), so the socket path is the runtime folder's
// length plus 77: 30 is the last that fits, 31 the first that needs the shorter name, 81 the last
// whose shorter name fits.
TEST_F(Instance, ALongRuntimeFolderTakesTheShorterSocketName) {
    const std::string name(58, 'k');
    std::atomic<int> activations{0};
    platform::InstanceSetActivateHandler([&] { activations.fetch_add(1); });
    const struct {
        std::size_t length;  // of XDG_RUNTIME_DIR
        bool shorter;
    } cases[] = {{30, false}, {31, true}, {60, true}, {81, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string base = folder_.string() + "/";
        ASSERT_GT(c.length, base.size());
        const fs::path runtime = base + std::string(c.length - base.size(), 'r');
        ASSERT_TRUE(fs::create_directory(runtime));
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        HANDLE mine = CreateMutexA(nullptr, TRUE, name.c_str());
        ASSERT_NE(mine, nullptr);
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        const int before = activations.load();
        EXPECT_EQ(RunHelper("activate " + name), 0u);
        EXPECT_TRUE(platform::InstanceRequestActivate(name.c_str()));
        EXPECT_EQ(activations.load(), before + 2);
        std::vector<std::string> sockets;
        for (const auto& entry : fs::directory_iterator(runtime / "kq7735"))
            if (entry.is_socket()) sockets.push_back(entry.path().filename().string());
        ASSERT_EQ(sockets.size(), 1u);
        EXPECT_EQ(sockets[0].rfind("s-", 0) == 0, c.shorter) << sockets[0];
        EXPECT_LT((runtime / "kq7735" / sockets[0]).string().size(), 108u);
        CloseHandle(mine);
    }
}

TEST_F(Instance, HandlerMayCloseTheMutexItWasCalledFor) {
    const char* name = "kq7735-close-in-handler";
    HANDLE mine = CreateMutexA(nullptr, TRUE, name);
    ASSERT_NE(mine, nullptr);
    platform::InstanceSetActivateHandler([&] { CloseHandle(mine); });
    EXPECT_EQ(RunHelper(std::string("activate ") + name), 0u);
    // The lock went with the last handle.
    EXPECT_EQ(RunHelper(std::string("mutex ") + name), 0u);
    HANDLE again = CreateMutexA(nullptr, TRUE, name);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(again);
}

TEST_F(Instance, RuntimeFolderIsPrivate) {
    std::string folder = platform::InstanceRuntimeFolder();
    ASSERT_EQ(folder, (folder_ / "kq7735").string());
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A folder open to others is refused rather than used.
    chmod(folder.c_str(), 0777);
    EXPECT_EQ(platform::InstanceRuntimeFolder(), "");
    chmod(folder.c_str(), 0700);
}

}  // namespace
