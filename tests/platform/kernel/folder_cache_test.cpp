// Case-insensitive lookups through the cache of folder listings: what the program changes is
// seen at once, what other processes change is seen once the folder's time moved, and a folder
// replaced by another of the same name is read again.
//
// Most tests set the folder's modification time back to one fixed old value after each change.
// That is what a change within one tick of the file system's clock looks like, and it makes the
// cache keep and trust the listing: only the cache's own bookkeeping can then get the answer
// right.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_temp_dir.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/folder_cache.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/win_error.h"
#include "support/folder_names.h"

namespace {

using kqtest::FolderNames;
using kqtest::KernelTempDir;

// Sets a folder's modification time to one fixed value long past.
void PinTime(const std::string& linuxFolder) {
    const timespec times[2] = {{0, UTIME_OMIT}, {1577836800, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, linuxFolder.c_str(), times, 0), 0) << linuxFolder;
}

bool Present(const std::string& win) {
    return GetFileAttributesA(win.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Create(const std::string& win) {
    HANDLE h = CreateFileA(win.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string Numbered(std::string prefix, std::size_t n) {
    prefix += std::to_string(n);
    return prefix;
}

// Waits past the time a folder must have been quiet before its listing is trusted.
void WaitPastTrustMargin() {
    std::this_thread::sleep_for(std::chrono::nanoseconds(platform::kFolderTrustMarginNs) +
                                std::chrono::milliseconds(15));
}

TEST(FolderCache, CaseVariantsAndErrorsInACachedFolder) {
    KernelTempDir dir;
    dir.Write("Data/Title.4ag", "x");
    dir.Write("Data/ab.txt", "x");
    dir.Write("Data/AB.txt", "x");
    dir.Write("Data/\xE8\xA1\xA8\xE7\xA4\xBA.Bin", "x");  // 表示.Bin
    dir.Write("Data/Sub/Deep.dat", "x");
    PinTime(dir.Linux("Data/Sub"));
    PinTime(dir.Linux("Data"));
    struct Case {
        const char* win;      // inside the folder Data
        const char* linux;    // expected mapping, relative to the temporary folder
        DWORD presenceError;  // last error of GetFileAttributesA, 0 when found
    };
    const Case cases[] = {
        {"Title.4ag", "Data/Title.4ag", 0},
        {"TITLE.4AG", "Data/Title.4ag", 0},
        {"title.4ag", "Data/Title.4ag", 0},
        {"ab.txt", "Data/ab.txt", 0},  // the given spelling wins when it exists
        {"AB.txt", "Data/AB.txt", 0},
        {"Ab.TXT", "Data/AB.txt", 0},  // else the first in byte order
        {"\x95\x5C\x8E\xA6.bin", "Data/\xE8\xA1\xA8\xE7\xA4\xBA.Bin", 0},
        {"sub\\DEEP.DAT", "Data/Sub/Deep.dat", 0},
        {"Missing.txt", "Data/Missing.txt", ERROR_FILE_NOT_FOUND},
        {"Title.4ag.bak", "Data/Title.4ag.bak", ERROR_FILE_NOT_FOUND},
        {"NoFolder\\x.txt", "Data/NoFolder/x.txt", ERROR_PATH_NOT_FOUND},
        {"title.4ag\\x.txt", "Data/Title.4ag/x.txt", ERROR_PATH_NOT_FOUND},
        {"SUB\\missing.dat", "Data/Sub/missing.dat", ERROR_FILE_NOT_FOUND},
    };
    // Twice: the first round reads the folders, the second answers from the cache.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            const std::string win = dir.Win("DATA\\") + c.win;
            EXPECT_EQ(platform::MapPath(win), dir.Linux(c.linux)) << c.win << " round " << round;
            SetLastError(0);
            DWORD attributes = GetFileAttributesA(win.c_str());
            EXPECT_EQ(attributes == INVALID_FILE_ATTRIBUTES, c.presenceError != 0) << c.win;
            if (c.presenceError != 0) {
                EXPECT_EQ(GetLastError(), c.presenceError) << c.win;
            }
        }
    }
}

// Each change the program makes through the kernel is seen by the next lookup, even when the
// folder's time does not move.
TEST(FolderCache, TheProgramsOwnChangesAreSeenAtOnce) {
    KernelTempDir dir;
    int serial = 0;
    // A fresh folder "F<n>" holding Foo.txt, Old.txt and Sub/, its listings cached; returns
    // the folder's program path with a trailing backslash.
    auto fresh = [&](std::string* linux) {
        const std::string name = Numbered("F", serial++);
        dir.Write(name + "/Foo.txt", "foo");
        dir.Write(name + "/Old.txt", "old");
        dir.Write(name + "/Sub/In.txt", "in");
        *linux = dir.Linux(name);
        PinTime(*linux + "/Sub");
        PinTime(*linux);
        const std::string win = dir.Win(name) + "\\";
        for (const char* n : {"foo.txt", "old.txt", "new.txt", "renamed.txt", "copy.txt", "newdir",
                              "sub", "sub\\foo.txt", "sub\\in.txt"})
            Present(win + n);
        return win;
    };
    auto repin = [](const std::string& linux) {
        PinTime(linux + "/Sub");
        PinTime(linux);
    };
    std::string linux;

    {  // created
        std::string win = fresh(&linux);
        ASSERT_TRUE(Create(win + "New.txt"));
        repin(linux);
        EXPECT_TRUE(Present(win + "NEW.TXT"));
    }
    {  // deleted: a file created afterwards takes its own spelling, not the deleted one's
        std::string win = fresh(&linux);
        ASSERT_TRUE(DeleteFileA((win + "Foo.txt").c_str()));
        repin(linux);
        EXPECT_FALSE(Present(win + "FOO.TXT"));
        ASSERT_TRUE(Create(win + "foo.txt"));
        EXPECT_TRUE(Has(FolderNames(linux), "foo.txt"));
        EXPECT_FALSE(Has(FolderNames(linux), "Foo.txt"));
    }
    {  // renamed within the folder
        std::string win = fresh(&linux);
        ASSERT_TRUE(MoveFileExA((win + "Old.txt").c_str(), (win + "Renamed.txt").c_str(), 0));
        repin(linux);
        EXPECT_TRUE(Present(win + "RENAMED.TXT"));
        ASSERT_TRUE(Create(win + "old.txt"));
        EXPECT_TRUE(Has(FolderNames(linux), "old.txt"));
    }
    {  // moved into a subfolder: both folders change
        std::string win = fresh(&linux);
        ASSERT_TRUE(MoveFileExA((win + "Foo.txt").c_str(), (win + "Sub\\Foo.txt").c_str(), 0));
        repin(linux);
        EXPECT_TRUE(Present(win + "SUB\\FOO.TXT"));
        ASSERT_TRUE(Create(win + "foo.txt"));
        EXPECT_TRUE(Has(FolderNames(linux), "foo.txt"));
    }
    {  // copied
        std::string win = fresh(&linux);
        ASSERT_TRUE(CopyFileA((win + "Foo.txt").c_str(), (win + "Copy.txt").c_str(), TRUE));
        repin(linux);
        EXPECT_TRUE(Present(win + "COPY.TXT"));
    }
    {  // folder made, then a file in it
        std::string win = fresh(&linux);
        ASSERT_TRUE(CreateDirectoryA((win + "NewDir").c_str(), nullptr));
        repin(linux);
        EXPECT_TRUE(Present(win + "NEWDIR"));
        ASSERT_TRUE(Create(win + "newdir\\x.txt"));
        EXPECT_TRUE(Has(FolderNames(linux + "/NewDir"), "x.txt"));
    }
    {  // folder removed, then made again in another case
        std::string win = fresh(&linux);
        ASSERT_TRUE(DeleteFileA((win + "Sub\\In.txt").c_str()));
        ASSERT_TRUE(RemoveDirectoryA((win + "Sub").c_str()));
        PinTime(linux);
        EXPECT_FALSE(Present(win + "SUB"));
        ASSERT_TRUE(CreateDirectoryA((win + "sub").c_str(), nullptr));
        EXPECT_TRUE(Has(FolderNames(linux), "sub"));
        EXPECT_FALSE(Has(FolderNames(linux), "Sub"));
    }
    {  // deleted when its handle closes
        std::string win = fresh(&linux);
        HANDLE h = CreateFileA((win + "Temp.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        repin(linux);
        EXPECT_TRUE(Present(win + "TEMP.TXT"));
        CloseHandle(h);
        repin(linux);
        ASSERT_TRUE(Create(win + "temp.txt"));
        EXPECT_TRUE(Has(FolderNames(linux), "temp.txt"));
        EXPECT_FALSE(Has(FolderNames(linux), "Temp.txt"));
    }
}

// Changes made behind the kernel's back (another process) are seen after the folder has been
// quiet for the trust margin.
TEST(FolderCache, OtherProcessesChangesAreSeen) {
    KernelTempDir dir;
    dir.Write("Data/Keep.txt", "x");
    const std::string folder = dir.Linux("Data");
    const std::string win = dir.Win("data\\");
    WaitPastTrustMargin();
    EXPECT_FALSE(Present(win + "OTHER.TXT"));  // the listing is read and kept

    int fd = ::open((folder + "/Other.txt").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    WaitPastTrustMargin();
    EXPECT_TRUE(Present(win + "OTHER.TXT"));
    EXPECT_EQ(platform::MapPath(win + "other.txt"), folder + "/Other.txt");

    ASSERT_EQ(::rename((folder + "/Other.txt").c_str(), (folder + "/Moved.txt").c_str()), 0);
    WaitPastTrustMargin();
    EXPECT_FALSE(Present(win + "other.txt"));
    EXPECT_TRUE(Present(win + "MOVED.txt"));

    ASSERT_EQ(::unlink((folder + "/Moved.txt").c_str()), 0);
    WaitPastTrustMargin();
    EXPECT_FALSE(Present(win + "moved.TXT"));
    EXPECT_EQ(platform::MapPath(win + "moved.TXT"), folder + "/moved.TXT");
}

// A listing read right after the folder changed is not kept: a second change within the same
// tick of the file system's clock (the folder's time unchanged) would otherwise be missed.
TEST(FolderCache, AFolderChangedJustBeforeItIsReadIsReadAgain) {
    KernelTempDir dir;
    dir.Write("Data/Keep.txt", "x");
    const std::string folder = dir.Linux("Data");
    const std::string win = dir.Win("Data\\");
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);  // changed just now
    EXPECT_FALSE(Present(win + "LATE.TXT"));
    // Another process adds a file in the same tick: the folder keeps its time.
    int fd = ::open((folder + "/Late.txt").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
    EXPECT_TRUE(Present(win + "LATE.TXT"));
}

TEST(FolderCache, AFolderReplacedByAnotherOfTheSameNameIsReadAgain) {
    KernelTempDir dir;
    dir.Write("Data/First.txt", "x");
    PinTime(dir.Linux("Data"));
    const std::string win = dir.Win("DATA\\");
    EXPECT_TRUE(Present(win + "FIRST.TXT"));
    EXPECT_FALSE(Present(win + "SECOND.TXT"));
    // Replaced behind the kernel's back, the new folder with the very same time.
    ASSERT_EQ(::rename(dir.Linux("Data").c_str(), dir.Linux("Data.old").c_str()), 0);
    dir.Write("Data/Second.txt", "x");
    PinTime(dir.Linux("Data"));
    EXPECT_TRUE(Present(win + "SECOND.TXT"));
    EXPECT_FALSE(Present(win + "FIRST.TXT"));
    EXPECT_EQ(platform::MapPath(win + "second.txt"), dir.Linux("Data/Second.txt"));
}

TEST(FolderCache, KeepsABoundedNumberOfFolders) {
    KernelTempDir dir;
    const std::size_t count = platform::kFolderCacheFolders + 20;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = Numbered("D", i);
        dir.Write(name + "/A.txt", "x");
        PinTime(dir.Linux(name));
    }
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_TRUE(Present(dir.Win(Numbered("d", i) + "\\a.TXT")));
    EXPECT_LE(platform::CachedFolderCount(), platform::kFolderCacheFolders);
    EXPECT_GT(platform::CachedFolderCount(), 0u);
}

// Threads create, look up and delete files in one folder at once, the folder's time set back
// after each change so that every kept listing is trusted: each thread must see its own
// changes at once, whatever the others do.
TEST(FolderCache, ManyThreadsCreatingAndLookingUpInOneFolder) {
    KernelTempDir dir;
    dir.Write("Shared/Base.txt", "x");
    const std::string folder = dir.Linux("Shared");
    const std::string win = dir.Win("shared\\");
    PinTime(folder);
    constexpr int kThreads = 8;
    constexpr int kFiles = 40;
    std::atomic<int> failures{0};
    std::atomic<bool> stop{false};
    auto pin = [&] {
        const timespec times[2] = {{0, UTIME_OMIT}, {1577836800, 123456789}};
        ::utimensat(AT_FDCWD, folder.c_str(), times, 0);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kFiles; ++i) {
                const std::string stem = Numbered(Numbered("T", t) + "_", i);
                if (Present(win + stem + ".DAT")) ++failures;
                if (!Create(win + stem + ".dat")) ++failures;
                pin();
                if (!Present(win + stem + ".DAT")) ++failures;
                if (i % 2 == 1) {
                    if (!DeleteFileA((win + stem + ".DAT").c_str())) ++failures;
                    pin();
                    if (Present(win + stem + ".dat")) ++failures;
                }
            }
        });
    }
    // Readers looking up everything meanwhile.
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                if (!Present(win + "BASE.TXT")) ++failures;
                Present(win + "t1_1.dat");
            }
        });
    }
    for (int t = 0; t < kThreads; ++t) threads[t].join();
    stop = true;
    for (std::size_t t = kThreads; t < threads.size(); ++t) threads[t].join();
    EXPECT_EQ(failures.load(), 0);
    // Every even-numbered file is there under its own spelling, every odd one gone.
    const auto names = FolderNames(folder);
    EXPECT_EQ(names.size(), 1u + kThreads * kFiles / 2);
    EXPECT_TRUE(Has(names, "T3_4.dat"));
    EXPECT_FALSE(Has(names, "T3_5.dat"));
}

}  // namespace
