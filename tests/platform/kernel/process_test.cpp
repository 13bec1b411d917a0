/*
 * Checks how a command line is split into words and how CreateProcessA and the calls around it
 * start, wait for, inspect and end real child processes. The fixture gives each test its own
 * folder, and Run starts a command there, waits for it and returns its exit code. A helper program
 * records its arguments in argv.txt in its working folder, and ArgvWritten reads them back, so one
 * comparison covers both the splitting and the folder. Failed starts are told apart by
 * GetLastError.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/path_map.h"
#include "platform/kernel/win32.h"
#include "support/temp_path.h"

namespace {

namespace fs = std::filesystem;

// The first word is the program name, and a line that begins with blanks has an empty one: "  prog
// a  " gives three words, while the blanks at its end add none. Before a quote, each pair of
// backslashes becomes one; a backslash left over makes the quote literal, otherwise the quote
// opens or closes quoting. After a doubled quote inside quotes the quoting goes on, which is why
// the blanks in ab" c d do not split it.
TEST(CommandLine, SplitByTheWindowsRules) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"prog", {"prog"}},
        {"prog a b\tc", {"prog", "a", "b", "c"}},
        {"  prog   a  ", {"", "prog", "a"}},
        {"\"C:\\Program Files\\x.exe\" -y", {"C:\\Program Files\\x.exe", "-y"}},
        {"C:\\dir\\x.exe \"a b\" c", {"C:\\dir\\x.exe", "a b", "c"}},
        {"p a\\\\b", {"p", "a\\\\b"}},          // backslashes alone stay
        {"p a\\\"b", {"p", "a\"b"}},            // \" is a quote
        {"p a\\\\\"b c\"", {"p", "a\\b c"}},    // \\" is a backslash, then quoting
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},      // \\\" is a backslash and a quote
        {"p \"a\\\\\" b", {"p", "a\\", "b"}},   // a quoted folder ending in a backslash
        {"p a\"b\"\" c d", {"p", "ab\" c d"}},  // "" inside quotes is a quote
        {"p \"\"", {"p", ""}},                  // an empty argument
        {"p \"open", {"p", "open"}},            // an unclosed quote runs to the end
        {"p x\"y z\"w", {"p", "xy zw"}},
        // CP932: the trail byte 0x5C of U+8868 is not a backslash.
        {"p \"\x95\x5C\" \x95\x5C\"q r\"", {"p", "\x95\x5C", "\x95\x5Cq r"}},
        {"\x95\x5C\x8E\xA6.exe a", {"\x95\x5C\x8E\xA6.exe", "a"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::SplitCommandLine(c.line), c.words) << c.line;
    }
}

class Processes : public ::testing::Test {
protected:
    void SetUp() override { folder_ = kqtest::NewTempFolder("kthreads-process"); }
    void TearDown() override { fs::remove_all(folder_); }

    // Runs a command line in the folder; returns the exit code (or ~0 when it did not start).
    DWORD Run(const std::string& commandLine, const char* dir = nullptr) {
        // CreateProcessA takes a writable buffer, so the constant string is copied first.
        std::string line = commandLine;
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESHOWWINDOW;
        PROCESS_INFORMATION pi{};
        // Without a dir the child runs in the test's folder, given in the program's form. A dir
        // passed in goes through unchanged, so a Linux spelling reaches the call as it is.
        const std::string where = dir ? dir : platform::ToProgramPath(folder_.string());
        if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                            nullptr, where.c_str(), &si, &pi)) {
            return 0xFFFFFFFF;
        }
        EXPECT_NE(pi.dwProcessId, 0u);
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
        // The main thread's handle must already be signalled once the process has ended, so no
        // waiting time is allowed.
        EXPECT_EQ(WaitForSingleObject(pi.hThread, 0), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
        EXPECT_TRUE(CloseHandle(pi.hThread));
        EXPECT_TRUE(CloseHandle(pi.hProcess));
        return code;
    }

    // Reads one argument per line from the file the helper leaves in the test's folder. An empty
    // argument is an empty line. A missing file gives an empty list, so a child that ran in
    // another folder shows up as a mismatch.
    std::vector<std::string> ArgvWritten() {
        std::vector<std::string> lines;
        std::ifstream in(folder_ / "argv.txt", std::ios::binary);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    fs::path folder_;
};

// The helper in the program's form of a path.
const std::string kHelperProgram = platform::ToProgramPath(KQ_KERNEL_TEST_HELPER);

// In the row with C:\saves, the two backslashes before the closing quote become one and the quote
// still closes. The single quotes, $HOME and the backticks must arrive untouched, as they mean
// nothing in Windows splitting.
TEST_F(Processes, ArgumentsReachTheChildAsSplitInTheFolderGiven) {
    struct Case {
        std::string args;
        std::vector<std::string> argv;
    } cases[] = {
        {"a b", {"a", "b"}},
        {"\"with space\" x", {"with space", "x"}},
        {"\"C:\\saves\\\\\" 'single' $HOME `x` ;|&",
         {"C:\\saves\\", "'single'", "$HOME", "`x`", ";|&"}},
        {"a\\\"b \"\"", {"a\"b", ""}},
        // CP932 arguments arrive as UTF-8.
        {"\"\x95\x5C\x8E\xA6\"", {"\xE8\xA1\xA8\xE7\xA4\xBA"}},
    };
    for (const Case& c : cases) {
        // Removed first, so that a child that writes nothing cannot pass on the file of the case
        // before.
        fs::remove(folder_ / "argv.txt");
        // The helper's argv mode ends with 7, a code that sets it apart from an ordinary success
        // or failure.
        EXPECT_EQ(Run("\"" + kHelperProgram + "\" argv " + c.args), 7u) << c.args;
        EXPECT_EQ(ArgvWritten(), c.argv) << c.args;
    }
}

TEST_F(Processes, ExitCodesAndProgramsFromPath) {
    EXPECT_EQ(Run("\"" + kHelperProgram + "\" exit 42"), 42u);
    EXPECT_EQ(Run("\"" + kHelperProgram + "\" exit 0"), 0u);
    EXPECT_EQ(Run("true"), 0u);
    EXPECT_EQ(Run("false.exe"), 1u);  // "name.exe" finds "name"
}

TEST_F(Processes, FailuresAreReportedNotStarted) {
    struct Case {
        std::string line;
        const char* dir;
        DWORD error;
    } cases[] = {
        {"no-such-program-kthreads", nullptr, ERROR_FILE_NOT_FOUND},
        {"\\no\\such\\folder\\prog.exe", nullptr, ERROR_FILE_NOT_FOUND},
        {"\"" + kHelperProgram + "\" exit 0", "/no/such/folder/kthreads", ERROR_DIRECTORY},
        {"", nullptr, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // Cleared so that an error left by the case before cannot satisfy the check below.
        SetLastError(0);
        EXPECT_EQ(Run(c.line, c.dir), 0xFFFFFFFFu) << c.line;
        EXPECT_EQ(GetLastError(), c.error) << c.line;
    }
    // A file without execute permission.
    std::ofstream(folder_ / "plain.txt") << "x";
    SetLastError(0);
    EXPECT_EQ(Run("\"" + platform::ToProgramPath((folder_ / "plain.txt").string()) + "\""),
              0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(Processes, ShellCharactersStayArguments) {
    // No shell: a command separator is only an argument.
    EXPECT_EQ(Run("\"" + kHelperProgram + "\" argv ; touch pwned"), 7u);
    // The child's working folder is folder_, so a shell would have made the file here.
    EXPECT_FALSE(fs::exists(folder_ / "pwned"));
    EXPECT_EQ(ArgvWritten(), (std::vector<std::string>{";", "touch", "pwned"}));
}

TEST_F(Processes, RunningProcessReadsStillActiveAndCanBeEnded) {
    // Long enough to be still running during the checks below, yet finite if ending it fails.
    std::string line = "sleep 30";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // An assertion that stops the test, since everything below uses the handles in pi.
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                               nullptr, nullptr, &si, &pi));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // A zero timeout only asks for the state and returns at once.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_TIMEOUT);
    EXPECT_EQ(GetProcessId(pi.hProcess), pi.dwProcessId);
    EXPECT_TRUE(TerminateProcess(pi.hProcess, 9));
    // On Windows TerminateProcess can return before the process is gone, so the exit code is read
    // after this wait. It must then be the 9 passed above, not STILL_ACTIVE.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 9u);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

}  // namespace
