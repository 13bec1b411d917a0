// The output file: what it writes replaces its place only on Commit; every failure on the way
// (a full disk, a folder or a read-only file in the place, a missing folder, no Commit) leaves
// what was there and no temporary file; a writer killed at any moment leaves the old or the new
// file whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "kernel_temp_dir.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/full_disk.h"
#include "platform/kernel/output_file.h"
#include "support/kill_moment.h"

using kqtest::KernelTempDir;

namespace {

std::string ReadBack(HANDLE file) {
    std::string bytes(64, '\0');
    DWORD got = 0;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) return "";
    bytes.resize(got);
    return bytes;
}

TEST(OutputFile, CommitPutsTheWrittenBytesInPlace) {
    KernelTempDir dir;
    dir.Write("save.bin", "old");
    dir.Write("save.bin.tmp", "a temporary file a killed writer left");
    platform::OutputFile out;
    ASSERT_TRUE(out.OpenProgramPath(dir.Win("save.bin").c_str()));
    // Written through its handle and through Write alike, and read back by the writer.
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(out.Handle(), "new ", 4, &written, nullptr));
    ASSERT_TRUE(out.Write("bytes", 5));
    EXPECT_EQ(ReadBack(out.Handle()), "new bytes");
    EXPECT_EQ(dir.Read("save.bin"), "old");  // nothing replaced before the commit
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(out.Handle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(dir.Read("save.bin"), "new bytes");
    EXPECT_FALSE(dir.Exists("save.bin.tmp"));

    // One dropped without a commit replaces nothing.
    {
        platform::OutputFile dropped;
        ASSERT_TRUE(dropped.Open(dir.Linux("save.bin")));
        ASSERT_TRUE(dropped.Write("lost", 4));
    }
    EXPECT_EQ(dir.Read("save.bin"), "new bytes");
    EXPECT_FALSE(dir.Exists("save.bin.tmp"));

    // A new file, by its Linux path.
    std::string error;
    ASSERT_TRUE(out.Open(dir.Linux("fresh.bin"), &error)) << error;
    ASSERT_TRUE(out.Write("x", 1));
    ASSERT_TRUE(out.Commit(&error)) << error;
    EXPECT_EQ(dir.Read("fresh.bin"), "x");
}

TEST(OutputFile, AFailureLeavesWhatWasThere) {
    struct Case {
        const char* what;
        void (*arrange)(const KernelTempDir& dir);
        bool opens;
        bool commit;
        DWORD error;
    } const cases[] = {
        {"abandoned", [](const KernelTempDir&) {}, true, false, 0},
        {"the disk full", [](const KernelTempDir& d) { platform::SimulateFullDisk(d.Linux()); },
         true, true, ERROR_DISK_FULL},
        {"a folder in the place",
         [](const KernelTempDir& d) {
             std::filesystem::remove(d.Linux("place"));
             std::filesystem::create_directory(d.Linux("place"));
         },
         true, true, ERROR_ACCESS_DENIED},
        {"a read-only file in the place",
         [](const KernelTempDir& d) {
             SetFileAttributesA(d.Win("place").c_str(), FILE_ATTRIBUTE_READONLY);
         },
         true, true, ERROR_ACCESS_DENIED},
        {"a folder with a file in it in the temporary file's place",
         [](const KernelTempDir& d) { d.Write("place.tmp/inside", "kept"); }, false, false,
         ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KernelTempDir dir;
        dir.Write("place", "kept");
        c.arrange(dir);
        const bool folder = std::filesystem::is_directory(dir.Linux("place"));
        {
            platform::OutputFile out;
            std::string error;
            ASSERT_EQ(out.Open(dir.Linux("place"), &error), c.opens);
            if (!c.opens) {
                EXPECT_EQ(GetLastError(), c.error);
                EXPECT_NE(error.find("place.tmp"), std::string::npos) << error;
                EXPECT_EQ(dir.Read("place.tmp/inside"), "kept");
                continue;
            }
            out.Write("replacement", 11);
            if (c.commit) {
                EXPECT_FALSE(out.Commit(&error));
                EXPECT_EQ(GetLastError(), c.error);
                EXPECT_FALSE(error.empty());
            } else {
                out.Abandon();
            }
            // Nothing is left open or on the disk once the file is given up.
            EXPECT_EQ(out.Handle(), INVALID_HANDLE_VALUE);
            EXPECT_FALSE(dir.Exists("place.tmp"));
        }
        platform::SimulateFullDisk("");
        if (folder) {
            EXPECT_TRUE(std::filesystem::is_directory(dir.Linux("place")));
        } else {
            EXPECT_EQ(dir.Read("place"), "kept");
        }
        EXPECT_FALSE(dir.Exists("place.tmp"));
    }
    // A missing folder: nothing can be made.
    KernelTempDir dir;
    platform::OutputFile out;
    EXPECT_FALSE(out.OpenProgramPath(dir.Win("none\\place").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(out.Commit());
    // No path, and no file to write or commit.
    EXPECT_FALSE(out.OpenProgramPath(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(out.Write("x", 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(out.Commit());
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Whatever stands at the temporary name is removed by that name and never written through: the
// place ends as a regular file with the new bytes, and nothing outside the folder changes.
TEST(OutputFile, WhatStandsAtTheTemporaryNameIsReplacedNotWrittenThrough) {
    struct Case {
        const char* what;
        void (*arrange)(const KernelTempDir& dir, const std::string& outside);
    } const cases[] = {
        {"a symbolic link to a file outside",
         [](const KernelTempDir& d, const std::string& outside) {
             std::filesystem::create_symlink(outside, d.Linux("place.tmp"));
         }},
        {"a symbolic link to a missing file outside",
         [](const KernelTempDir& d, const std::string& outside) {
             std::filesystem::create_symlink(outside + ".missing", d.Linux("place.tmp"));
         }},
        {"a hard link of a file outside",
         [](const KernelTempDir& d, const std::string& outside) {
             std::filesystem::create_hard_link(outside, d.Linux("place.tmp"));
         }},
        {"an empty folder",
         [](const KernelTempDir& d, const std::string&) {
             std::filesystem::create_directory(d.Linux("place.tmp"));
         }},
        {"a read-only torn file",
         [](const KernelTempDir& d, const std::string&) {
             d.Write("place.tmp", "torn");
             SetFileAttributesA(d.Win("place.tmp").c_str(), FILE_ATTRIBUTE_READONLY);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KernelTempDir dir, elsewhere;
        elsewhere.Write("outside", "outside bytes");
        dir.Write("place", "old");
        c.arrange(dir, elsewhere.Linux("outside"));
        platform::OutputFile out;
        std::string error;
        ASSERT_TRUE(out.Open(dir.Linux("place"), &error)) << error;
        ASSERT_TRUE(out.Write("new bytes", 9));
        ASSERT_TRUE(out.Commit(&error)) << error;
        EXPECT_EQ(elsewhere.Read("outside"), "outside bytes");
        EXPECT_FALSE(elsewhere.Exists("outside.missing"));
        EXPECT_TRUE(
            std::filesystem::is_regular_file(std::filesystem::symlink_status(dir.Linux("place"))));
        EXPECT_EQ(std::filesystem::hard_link_count(dir.Linux("place")), 1u);
        EXPECT_EQ(dir.Read("place"), "new bytes");
        EXPECT_FALSE(dir.Exists("place.tmp"));
    }
    // A temporary file another writer has open is not taken from it.
    KernelTempDir dir;
    platform::OutputFile first, second;
    ASSERT_TRUE(first.Open(dir.Linux("place")));
    ASSERT_TRUE(first.Write("first", 5));
    EXPECT_FALSE(second.Open(dir.Linux("place")));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    ASSERT_TRUE(first.Commit());
    EXPECT_EQ(dir.Read("place"), "first");
}

TEST(OutputFile, AKilledWriterLeavesTheOldOrTheNewFile) {
    KernelTempDir dir;
    const std::string contents[2] = {std::string(300000, 'a'), std::string(200000, 'b')};
    const std::string place = dir.Linux("place");
    auto write = [&](int which) {
        platform::OutputFile out;
        if (!out.Open(place)) return;
        // Ten thousand bytes at a time, so that a kill can fall between the writes.
        for (std::size_t at = 0; at < contents[which].size(); at += 10000)
            out.Write(contents[which].data() + at, 10000);
        out.Commit();
    };
    write(0);
    std::mt19937 rng(7735);
    int seen[2] = {};
    for (int kill = 0; kill < 200; ++kill) {
        ASSERT_TRUE(save_test::KillWriterAtSomeMoment(write, rng, 20000));
        const std::string now = dir.Read("place");
        ASSERT_TRUE(now == contents[0] || now == contents[1]) << "after kill " << kill;
        ++seen[now == contents[1]];
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
}

}  // namespace
