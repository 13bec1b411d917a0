/*
 * Checks what the kernel layer reports for the documents folder, the module path, the current
 * folder and the command line. The documents tests steer the lookup through environment variables
 * and compare its answer with paths inside a KernelTempDir. The command line test hands an argv to
 * SetCommandLineArguments and reads it back through GetCommandLineA, __argc and __argv.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "kernel_temp_dir.h"
#include "platform/kernel/folders.h"
#include "platform/kernel/win_error.h"

namespace {

using kqtest::KernelTempDir;

// Sets environment variables for one test and puts the old values back.
class EnvironmentGuard {
public:
    void Set(const char* name, const char* value) {
        // Only the first Set of a name saves its value. XDG_CONFIG_HOME is set twice in one test,
        // and saving again would restore the test's own folder.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvironmentGuard() {
        for (auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    // An empty optional means the variable was not set before, so the destructor unsets it instead
    // of leaving an empty string.
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Folders, DocumentsFolderComesFromTheOverrideAndIsCreated) {
    KernelTempDir dir;
    EnvironmentGuard env;
    env.Set("KQ_DOCUMENTS_DIR", dir.Linux("My Docs").c_str());
    char path[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_PERSONAL, FALSE));
    EXPECT_EQ(std::string(path), dir.Win("My Docs"));
    EXPECT_TRUE(dir.Exists("My Docs"));
    EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, path, 0x001A, FALSE));
}

TEST(Folders, DocumentsFolderFromXdgUserDirs) {
    KernelTempDir dir;
    EnvironmentGuard env;
    // Both are cleared so that a value inherited from the session cannot answer before
    // user-dirs.dirs is read.
    env.Set("KQ_DOCUMENTS_DIR", nullptr);
    env.Set("XDG_DOCUMENTS_DIR", nullptr);
    env.Set("HOME", dir.Linux("home").c_str());
    env.Set("XDG_CONFIG_HOME", dir.Linux("config").c_str());
    dir.Write("config/user-dirs.dirs",
              "# written by the desktop\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
              "XDG_DOCUMENTS_DIR=\"$HOME/\xE6\x96\x87\xE6\x9B\xB8\"\n");  // "文書"
    EXPECT_EQ(platform::DocumentsFolder(), dir.Linux("home/\xE6\x96\x87\xE6\x9B\xB8"));
    // Without the file: ~/Documents.
    env.Set("XDG_CONFIG_HOME", dir.Linux("noconfig").c_str());
    EXPECT_EQ(platform::DocumentsFolder(), dir.Linux("home/Documents"));
    char path[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_PERSONAL, FALSE));
    EXPECT_EQ(std::string(path), dir.Win("home\\Documents"));
}

TEST(Folders, ModuleFileNameAndCurrentFolderInProgramForm) {
    char name[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, name, sizeof name);
    ASSERT_GT(n, 0u);
    std::string text(name, n);
    EXPECT_EQ(text.substr(0, 3), "C:\\");
    EXPECT_NE(text.find("\\platform_kernel_tests"), std::string::npos);
    EXPECT_EQ(platform::ProgramFolder() + "/platform_kernel_tests", platform::MapPath(text));
    char small[5];
    SetLastError(0);
    // A short buffer yields its full size, not the length copied: 5 here, for four characters and
    // the terminator.
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 5u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(small), text.substr(0, 4));

    // The size query counts the terminator, while the successful call below does not, hence need -
    // 1.
    DWORD need = GetCurrentDirectoryA(0, nullptr);
    ASSERT_GT(need, 1u);
    std::string cwd(need, '\0');
    EXPECT_EQ(GetCurrentDirectoryA(need, cwd.data()), need - 1);
    EXPECT_EQ(cwd.substr(0, 3), "C:\\");
}

TEST(Folders, CommandLineIsRequotedByWindowsRules) {
    struct Case {
        std::string arg;
        std::string quoted;
    } cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\dir\\", "C:\\dir\\"},
        {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        // "表 示": the trail byte 0x5C of "表" is no backslash before the closing quote.
        {"\x8E\xA6 \x95\x5C", "\"\x8E\xA6 \x95\x5C\""},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::QuoteWindowsArgument(c.arg), c.quoted);

    // The input is UTF-8 and the result CP932: E8 A1 A8 becomes 95 5C, and C3 BC, which has no
    // CP932 form, becomes a question mark.
    std::string a0 = "/opt/kq/kq7735", a1 = "-window", a2 = "\xE8\xA1\xA8 x", a3 = "\xC3\xBC";
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    platform::SetCommandLineArguments(4, argv);
    EXPECT_STREQ(GetCommandLineA(), "/opt/kq/kq7735 -window \"\x95\x5C x\" ?");
    ASSERT_EQ(__argc, 4);
    EXPECT_STREQ(__argv[2], "\x95\x5C x");
    EXPECT_EQ(__argv[4], nullptr);
}

}  // namespace
