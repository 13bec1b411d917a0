// The file functions when memory runs out: this program's operator new (failing_allocation.h)
// fails each allocation of a write in turn. Every such failure fails the call with
// ERROR_NOT_ENOUGH_MEMORY and leaves the file that was there whole, with nothing beside it, no
// handle and no descriptor open; the next write succeeds. The other calls that allocate (file
// attributes, folders, searches, handle copies, mappings, events, mutexes, threads) fail the same
// way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/kernel/file_api.h"
#include "platform/kernel/file_mapping.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/kernel_temp_dir.h"
#include "platform/kernel/output_file.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"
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

// The other calls that allocate, each with what it needs made beforehand (out of the sweep) and
// what it made let go after. Each gives true, or false with the call's error: the last error, or
// errno for the C runtime's search.
// The names the calls take, made before memory starts to fail.
struct Names {
    explicit Names(const KernelTempDir& dir)
        : file(dir.Win("save.bin")),
          made(dir.Win("made")),
          gone(dir.Win("gone")),
          all(dir.Win("*")),
          bins(dir.Win("*.bin")),
          madeLinux(dir.Linux("made")),
          goneLinux(dir.Linux("gone")) {}
    std::string file, made, gone, all, bins, madeLinux, goneLinux;
};

struct Call {
    const char* name;
    bool (*run)(const Names& at, int* error);
    int memoryError = ERROR_NOT_ENOUGH_MEMORY;
};

HANDLE OpenForReading(const Names& at) {
    failing_allocation::Paused paused;
    return CreateFileA(at.file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A handle the call made, closed out of the sweep; false with the last error when there is none.
bool Closed(HANDLE handle, int* error) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        *error = static_cast<int>(GetLastError());
        return false;
    }
    failing_allocation::Paused paused;
    CloseHandle(handle);
    return true;
}

bool Succeeded(BOOL done, int* error) {
    *error = done ? 0 : static_cast<int>(GetLastError());
    return done != FALSE;
}

DWORD ReturnZero(LPVOID) {
    return 0;
}

const Call kCalls[] = {
    {"GetFileAttributes",
     [](const Names& at, int* error) {
         return Succeeded(GetFileAttributesA(at.file.c_str()) != INVALID_FILE_ATTRIBUTES, error);
     }},
    {"SetFileAttributes",
     [](const Names& at, int* error) {
         return Succeeded(SetFileAttributesA(at.file.c_str(), FILE_ATTRIBUTE_NORMAL), error);
     }},
    {"CreateDirectory",
     [](const Names& at, int* error) {
         const bool made = Succeeded(CreateDirectoryA(at.made.c_str(), nullptr), error);
         ::rmdir(at.madeLinux.c_str());
         return made;
     }},
    {"RemoveDirectory",
     [](const Names& at, int* error) {
         ::mkdir(at.goneLinux.c_str(), 0777);
         const bool removed = Succeeded(RemoveDirectoryA(at.gone.c_str()), error);
         ::rmdir(at.goneLinux.c_str());
         return removed;
     }},
    {"FindFirstFile",
     [](const Names& at, int* error) {
         WIN32_FIND_DATAA found{};
         HANDLE find = FindFirstFileA(at.all.c_str(), &found);
         if (find == INVALID_HANDLE_VALUE) return Succeeded(FALSE, error);
         while (FindNextFileA(find, &found)) {
         }
         return Succeeded(FindClose(find), error);
     }},
    {"FindFirstOfTheCRuntime",
     [](const Names& at, int* error) {
         _finddata64i32_t found{};
         const intptr_t find = _findfirst64i32(at.bins.c_str(), &found);
         *error = find == -1 ? errno : 0;
         if (find == -1) return false;
         while (_findnext64i32(find, &found) == 0) {
         }
         _findclose(find);
         return true;
     },
     ENOMEM},
    {"DuplicateHandle",
     [](const Names& at, int* error) {
         HANDLE file = OpenForReading(at);
         HANDLE copy = nullptr;
         const bool made = Succeeded(DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(),
                                                     &copy, 0, FALSE, DUPLICATE_SAME_ACCESS),
                                     error);
         failing_allocation::Paused paused;
         if (made) CloseHandle(copy);
         CloseHandle(file);
         return made;
     }},
    {"CreateFileMapping",
     [](const Names& at, int* error) {
         HANDLE file = OpenForReading(at);
         HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
         bool mapped = false;
         if (mapping != nullptr) {
             if (const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0)) {
                 UnmapViewOfFile(view);
                 mapped = true;
             }
         }
         *error = mapped ? 0 : static_cast<int>(GetLastError());
         failing_allocation::Paused paused;
         if (mapping != nullptr) CloseHandle(mapping);
         CloseHandle(file);
         return mapped;
     }},
    {"CreateEvent",
     [](const Names&, int* error) {
         return Closed(CreateEventA(nullptr, TRUE, FALSE, nullptr), error);
     }},
    {"CreateNamedEvent",
     [](const Names&, int* error) {
         return Closed(CreateEventA(nullptr, TRUE, FALSE, "kq-memory-event"), error);
     }},
    {"CreateMutex",
     [](const Names&, int* error) { return Closed(CreateMutexA(nullptr, TRUE, nullptr), error); }},
    {"CreateThread",
     [](const Names&, int* error) {
         HANDLE thread = CreateThread(nullptr, 0, ReturnZero, nullptr, 0, nullptr);
         if (thread != nullptr) {
             failing_allocation::Paused paused;
             WaitForSingleObject(thread, INFINITE);
         }
         return Closed(thread, error);
     }},
};

void PrintTo(const Call& call, std::ostream* out) {
    *out << call.name;
}

class CallMemory : public ::testing::TestWithParam<Call> {};

// Each allocation of the call fails in turn: the call fails with ERROR_NOT_ENOUGH_MEMORY (ENOMEM
// for the C runtime's search), throws nothing, and leaves no handle and no descriptor open; with
// memory to spare it succeeds again.
TEST_P(CallMemory, RunningOutOfMemoryAnywhereFailsWithTheCodeOfMemory) {
    const Call& call = GetParam();
    InChildProcess([&call] {
        KernelTempDir dir;
        dir.Write("save.bin", "a file to look at");
        const Names at(dir);
        int error = 0;
        ASSERT_TRUE(call.run(at, &error)) << error;
        failing_allocation::StartCounting();
        ASSERT_TRUE(call.run(at, &error)) << error;
        const long count = failing_allocation::StopCounting();
        ASSERT_GT(count, 0);
        const std::size_t descriptors = kqtest::OpenDescriptors();
        const std::size_t handles = platform::OpenHandleCount();
        int failures = 0;
        for (long nth = 1; nth <= count && !::testing::Test::HasFailure(); ++nth) {
            SCOPED_TRACE(nth);
            failing_allocation::FailNth(nth);
            const bool done = call.run(at, &error);
            failures += done ? 0 : 1;
            failing_allocation::Disarm();
            // A call may allocate less than the counted one did (a folder's listing already
            // kept): one whose allocations all succeeded succeeds.
            if (!done) {
                EXPECT_TRUE(failing_allocation::Failed()) << "of " << count;
                EXPECT_EQ(error, call.memoryError);
            }
            EXPECT_EQ(kqtest::OpenDescriptors(), descriptors);
            EXPECT_EQ(platform::OpenHandleCount(), handles);
            EXPECT_TRUE(call.run(at, &error)) << error;
        }
        EXPECT_GT(failures, 0);
    });
}

INSTANTIATE_TEST_SUITE_P(Calls, CallMemory, ::testing::ValuesIn(kCalls),
                         [](const ::testing::TestParamInfo<Call>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
