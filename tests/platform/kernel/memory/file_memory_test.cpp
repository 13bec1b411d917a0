// The file functions when memory runs out: this program's operator new (failing_allocation.h)
// fails each allocation of a write in turn. Every such failure fails the call with
// ERROR_NOT_ENOUGH_MEMORY and leaves the file that was there whole, with nothing beside it, no
// handle and no descriptor open; the next write succeeds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/kernel_temp_dir.h"
#include "platform/kernel/output_file.h"
#include "support/failing_allocation.h"
#include "support/folder_names.h"
#include "support/open_descriptors.h"

namespace {

using kqtest::KernelTempDir;

// Runs `work` in a child process, which is ended when it has not finished within two minutes
// (a call that never returns), and expects it to end with no failure.
void InChildProcess(const std::function<void()>& work) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        alarm(120);
        try {
            work();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "thrown: " << e.what();
        }
        std::fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status)) {
        ADD_FAILURE() << "the child ended by signal " << WTERMSIG(status)
                      << (WTERMSIG(status) == SIGALRM ? " (a call never returned)" : "");
    } else {
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's failures are above";
    }
}

// Sets the folder's time one fixed value long past, so that its listing is read and kept by the
// folder cache on the next lookup.
void PinTime(const std::string& linuxFolder) {
    const timespec times[2] = {{0, UTIME_OMIT}, {1577836800, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, linuxFolder.c_str(), times, 0), 0) << linuxFolder;
}

bool WriteAll(HANDLE file, const std::string& bytes) {
    DWORD written = 0;
    return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

// The program paths a write names, made before memory starts to fail.
struct Places {
    std::string file;   // the file replaced
    std::string fresh;  // a name beside it
};

// The ways the program replaces a file, each false with the last error set when it fails.
struct Writer {
    const char* name;
    bool (*write)(const Places&, const std::string&);
};

const Writer kWriters[] = {
    // The saves' and the settings' way: a temporary file renamed into place.
    {"OutputFile",
     [](const Places& at, const std::string& bytes) {
         platform::OutputFile out;
         return out.OpenProgramPath(at.file.c_str()) && WriteAll(out.Handle(), bytes) &&
                out.Commit();
     }},
    // Made again over the old file.
    {"CreateAlways",
     [](const Places& at, const std::string& bytes) {
         HANDLE file = CreateFileA(at.file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
         if (file == INVALID_HANDLE_VALUE) return false;
         const bool written = WriteAll(file, bytes);
         return CloseHandle(file) && written;
     }},
    // Written under a name of its own and moved over the old file; the caller deletes it when
    // the move fails.
    {"MovedOver",
     [](const Places& at, const std::string& bytes) {
         HANDLE file = CreateFileA(at.fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
         if (file == INVALID_HANDLE_VALUE) return false;
         const bool written = WriteAll(file, bytes);
         CloseHandle(file);
         if (written && MoveFileExA(at.fresh.c_str(), at.file.c_str(), MOVEFILE_REPLACE_EXISTING))
             return true;
         const DWORD error = GetLastError();
         DeleteFileA(at.fresh.c_str());
         SetLastError(error);
         return false;
     }},
};

void PrintTo(const Writer& writer, std::ostream* out) {
    *out << writer.name;
}

class FileMemory : public ::testing::TestWithParam<Writer> {};

// Each allocation of a write fails in turn (in a child process, so that a write that never
// returns ends the test).
TEST_P(FileMemory, AWriteThatRunsOutOfMemoryAnywhereFailsAndLeavesTheOldFileWhole) {
    const Writer& writer = GetParam();
    InChildProcess([&writer] {
        KernelTempDir dir;
        const Places at{dir.Win("save.bin"), dir.Win("save.new")};
        const std::string old = "the old file, whole";
        const std::string fresh = "the new file";
        // The place as every attempt finds it: the old file, its folder's listing to be read.
        auto reset = [&] {
            dir.Write("save.bin", old);
            PinTime(dir.Linux());
        };
        reset();
        ASSERT_TRUE(writer.write(at, fresh));
        reset();
        failing_allocation::StartCounting();
        ASSERT_TRUE(writer.write(at, fresh));
        const long count = failing_allocation::StopCounting();
        ASSERT_GT(count, 5);
        const std::size_t descriptors = kqtest::OpenDescriptors();
        const std::size_t handles = platform::OpenHandleCount();
        for (long nth = 1; nth <= count && !::testing::Test::HasFailure(); ++nth) {
            SCOPED_TRACE(nth);
            reset();
            SetLastError(ERROR_SUCCESS);
            failing_allocation::FailNth(nth);
            const bool written = writer.write(at, fresh);
            const DWORD error = GetLastError();
            failing_allocation::Disarm();
            EXPECT_TRUE(failing_allocation::Failed()) << "of " << count;
            if (written) {
                EXPECT_EQ(dir.Read("save.bin"), fresh);
            } else {
                EXPECT_EQ(error, ERROR_NOT_ENOUGH_MEMORY);
                EXPECT_EQ(dir.Read("save.bin"), old);
            }
            EXPECT_EQ(kqtest::FolderNames(dir.Linux()), std::vector<std::string>{"save.bin"});
            EXPECT_EQ(kqtest::OpenDescriptors(), descriptors);
            EXPECT_EQ(platform::OpenHandleCount(), handles);
            // The next write, with memory to spare, goes through.
            reset();
            EXPECT_TRUE(writer.write(at, fresh));
            EXPECT_EQ(dir.Read("save.bin"), fresh);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Writers, FileMemory, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<Writer>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
