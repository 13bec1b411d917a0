// The output file: what it writes replaces its place only on Commit; every failure on the way
// (a full disk, a folder or a read-only file in the place, a missing folder, no Commit) leaves
// what was there and no temporary file; a writer killed at any moment leaves the old or the new
// file whole.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kernel_temp_dir.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/full_disk.h"
#include "platform/kernel/output_file.h"
#include "platform/kernel/writer_tag.h"
#include "support/kill_moment.h"
#include "support/open_descriptors.h"
#include "support/temporary_files.h"

using kqtest::KernelTempDir;
using kqtest::OpenDescriptors;

namespace {

// The names of the temporary files of `place` in the folder ("place.TAG.tmp").
std::vector<std::string> Temporaries(const KernelTempDir& dir, const std::string& place) {
    return kqtest::TemporaryFilesOf(dir.Linux(place));
}

// The id of a process that has ended.
pid_t GoneProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// A child process that runs until the holder is destroyed (then it is killed and waited for).
class RunningProcess {
public:
    RunningProcess() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[1]);
            char never = 0;
            while (read(fds[0], &never, 1) != 0) {
            }
            _exit(0);
        }
        close(fds[0]);
        hold_ = fds[1];
    }
    ~RunningProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (hold_ >= 0) close(hold_);
    }
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int hold_ = -1;
};

// Runs `work` in a child process and waits for it to end.
template <class Work>
void InAnotherProcess(Work work) {
    const pid_t child = fork();
    if (child == 0) {
        work();
        _exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The next `count` temporary names of `place` this process's writers will take.
std::vector<std::string> NextTemporaryNames(const std::string& place, unsigned count) {
    pid_t pid = 0;
    unsigned number = 0;
    EXPECT_TRUE(platform::ParseWriterTag(platform::NewWriterTag(), &pid, &number));
    std::vector<std::string> names;
    for (unsigned i = 1; i <= count; ++i)
        names.push_back(place + "." + std::to_string(pid) + "-" + std::to_string(number + i) +
                        ".tmp");
    return names;
}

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
    // A temporary file a killed writer left goes; one of a running writer stays, as does a name
    // that is not a writer's.
    const RunningProcess writer;
    ASSERT_GT(writer.pid(), 0);
    const std::string gone = "save.bin." + std::to_string(GoneProcess()) + "-3.tmp";
    const std::string running = "save.bin." + std::to_string(writer.pid()) + "-0.tmp";
    for (const std::string& name : {gone, running, std::string("save.bin.tmp")})
        dir.Write(name, "a temporary file");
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
    EXPECT_FALSE(dir.Exists(gone));
    EXPECT_EQ(Temporaries(dir, "save.bin"), std::vector<std::string>{running});
    EXPECT_TRUE(dir.Exists("save.bin.tmp"));

    // One dropped without a commit replaces nothing.
    {
        platform::OutputFile dropped;
        ASSERT_TRUE(dropped.Open(dir.Linux("save.bin")));
        ASSERT_TRUE(dropped.Write("lost", 4));
    }
    EXPECT_EQ(dir.Read("save.bin"), "new bytes");
    EXPECT_EQ(Temporaries(dir, "save.bin"), std::vector<std::string>{running});

    // A new file, by its Linux path.
    std::string error;
    ASSERT_TRUE(out.Open(dir.Linux("fresh.bin"), &error)) << error;
    ASSERT_TRUE(out.Write("x", 1));
    ASSERT_TRUE(out.Commit(&error)) << error;
    EXPECT_EQ(dir.Read("fresh.bin"), "x");
}

// Every name a file may have (up to 255 bytes, in UTF-8 too) can be written: its temporary name
// keeps within the limit by cutting the name it is made from, and the leftovers of such names
// still go once their writer has gone. A name past the limit is refused and named.
TEST(OutputFile, NamesUpToTheLimitAreWritten) {
    KernelTempDir dir;
    const pid_t gone = GoneProcess();
    std::vector<std::string> names;
    for (std::size_t length = 240; length <= 255; ++length)
        names.push_back(std::string(length, 'n'));
    std::string kana;  // 85 characters of three bytes: 255 bytes, cut between characters
    for (int i = 0; i < 85; ++i) kana += "あ";
    names.push_back(kana);
    names.push_back("b" + kana.substr(0, 252));
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        const std::string left =
            platform::OutputTemporaryLeaf(name) + "." + std::to_string(gone) + "-7.tmp";
        ASSERT_LE(left.size(), 255u);
        dir.Write(left, "a killed writer's");
        platform::OutputFile out;
        std::string error;
        ASSERT_TRUE(out.Open(dir.Linux(name), &error)) << error;
        EXPECT_FALSE(dir.Exists(left));
        ASSERT_TRUE(out.Write("whole", 5));
        ASSERT_TRUE(out.Commit(&error)) << error;
        EXPECT_EQ(dir.Read(name), "whole");
        EXPECT_TRUE(Temporaries(dir, name).empty());
    }
    // A name cut inside a character is cut before it, never into half a character.
    EXPECT_EQ(platform::OutputTemporaryLeaf(kana).size() % 3, 0u);
    // A name too long for any file: the error names it and says why, and nothing is left.
    const std::string tooLong(256, 'n');
    platform::OutputFile out;
    std::string error;
    if (out.Open(dir.Linux(tooLong), &error)) {
        ASSERT_TRUE(out.Write("x", 1));
        EXPECT_FALSE(out.Commit(&error));
    }
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_NE(error.find(tooLong + ": The file name is too long."), std::string::npos) << error;
    EXPECT_TRUE(Temporaries(dir, tooLong).empty());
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
            out.Write("replacement", 11);
            if (c.commit) {
                EXPECT_FALSE(out.Commit(&error));
                EXPECT_EQ(GetLastError(), c.error);
                EXPECT_FALSE(error.empty());
                if (c.error == ERROR_DISK_FULL) {
                    EXPECT_NE(error.find("no space left on the device"), std::string::npos)
                        << error;
                }
            } else {
                out.Abandon();
            }
            // Nothing is left open or on the disk once the file is given up.
            EXPECT_EQ(out.Handle(), INVALID_HANDLE_VALUE);
            EXPECT_TRUE(Temporaries(dir, "place").empty());
        }
        platform::SimulateFullDisk("");
        if (folder) {
            EXPECT_TRUE(std::filesystem::is_directory(dir.Linux("place")));
        } else {
            EXPECT_EQ(dir.Read("place"), "kept");
        }
        EXPECT_TRUE(Temporaries(dir, "place").empty());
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

// A place whose folder is missing or read-only: the error names the place the writer was asked
// for, never the temporary name it tried to make there, and nothing is made.
TEST(OutputFile, AFailedCreateNamesThePlaceNotItsTemporaryFile) {
    KernelTempDir dir;
    std::filesystem::create_directory(dir.Linux("read-only"));
    const struct {
        const char* folder;
        DWORD code;
        const char* reason;
    } cases[] = {{"missing", ERROR_PATH_NOT_FOUND, "The path was not found."},
                 {"read-only", ERROR_ACCESS_DENIED, "Access was denied."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string place = dir.Linux(std::string(c.folder) + "/place");
        // Root writes into any folder: a read-only mount over it, in a child process with a
        // mount namespace of its own. The child leaves its error and code in a file.
        const std::string report = dir.Linux("report");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (std::string(c.folder) == "read-only") {
                if (geteuid() != 0) {
                    if (chmod(dir.Linux("read-only").c_str(), 0555) != 0) _exit(1);
                } else if (unshare(CLONE_NEWNS) != 0 ||
                           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                           mount("tmpfs", dir.Linux("read-only").c_str(), "tmpfs", MS_RDONLY,
                                 nullptr) != 0) {
                    _exit(3);
                }
            }
            platform::OutputFile out;
            std::string error;
            const bool opened = out.Open(place, &error);
            const std::string text = std::to_string(opened ? 0 : GetLastError()) + " " + error;
            FILE* f = std::fopen(report.c_str(), "wb");
            if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size())
                _exit(1);
            std::fclose(f);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no mount namespace here";
        ASSERT_EQ(WEXITSTATUS(status), 0);
        chmod(dir.Linux("read-only").c_str(), 0755);
        const std::string told = dir.Read("report");
        EXPECT_EQ(told, std::to_string(c.code) + " cannot create " + place + ": " + c.reason);
        EXPECT_EQ(told.find(".tmp"), std::string::npos) << told;
        EXPECT_FALSE(std::filesystem::exists(place));
        EXPECT_TRUE(Temporaries(dir, std::string(c.folder) + "/place").empty());
    }
}

// Whatever another process puts at the names a writer will take is passed over, never opened
// and never removed: the place ends as a regular file with the new bytes, and nothing outside the
// folder changes.
TEST(OutputFile, WhatStandsAtATemporaryNameIsPassedOverNotWrittenThrough) {
    struct Case {
        const char* what;
        void (*arrange)(const KernelTempDir& dir, const std::string& name,
                        const std::string& outside);
    } const cases[] = {
        {"a symbolic link to a file outside",
         [](const KernelTempDir& d, const std::string& name, const std::string& outside) {
             std::filesystem::create_symlink(outside, d.Linux(name));
         }},
        {"a symbolic link to a missing file outside",
         [](const KernelTempDir& d, const std::string& name, const std::string& outside) {
             std::filesystem::create_symlink(outside + ".missing", d.Linux(name));
         }},
        {"a hard link of a file outside",
         [](const KernelTempDir& d, const std::string& name, const std::string& outside) {
             std::filesystem::create_hard_link(outside, d.Linux(name));
         }},
        {"a folder with a file in it",
         [](const KernelTempDir& d, const std::string& name, const std::string&) {
             d.Write(name + "/inside", "kept");
         }},
        {"a read-only file",
         [](const KernelTempDir& d, const std::string& name, const std::string&) {
             d.Write(name, "torn");
             SetFileAttributesA(d.Win(name).c_str(), FILE_ATTRIBUTE_READONLY);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KernelTempDir dir, elsewhere;
        elsewhere.Write("outside", "outside bytes");
        dir.Write("place", "old");
        const std::vector<std::string> taken = NextTemporaryNames("place", 3);
        InAnotherProcess([&] {
            for (const std::string& name : taken) c.arrange(dir, name, elsewhere.Linux("outside"));
        });
        platform::OutputFile out;
        std::string error;
        EXPECT_TRUE(out.Open(dir.Linux("place"), &error)) << error;
        EXPECT_TRUE(out.Write("new bytes", 9));
        EXPECT_TRUE(out.Commit(&error)) << error;
        EXPECT_EQ(elsewhere.Read("outside"), "outside bytes");
        EXPECT_FALSE(elsewhere.Exists("outside.missing"));
        EXPECT_TRUE(
            std::filesystem::is_regular_file(std::filesystem::symlink_status(dir.Linux("place"))));
        EXPECT_EQ(std::filesystem::hard_link_count(dir.Linux("place")), 1u);
        EXPECT_EQ(dir.Read("place"), "new bytes");
        std::vector<std::string> stays = taken;  // what the other process put there
        std::sort(stays.begin(), stays.end());
        EXPECT_EQ(Temporaries(dir, "place"), stays);
    }
}

// Two writers of one place, in this process: each writes a file of its own, neither takes the
// other's, and each commit puts its own whole file in place.
TEST(OutputFile, TwoWritersOfOnePlaceEachWriteTheirOwnFile) {
    KernelTempDir dir;
    platform::OutputFile first, second;
    ASSERT_TRUE(first.Open(dir.Linux("place")));
    ASSERT_TRUE(first.Write("first ", 6));
    ASSERT_TRUE(second.Open(dir.Linux("place")));
    ASSERT_TRUE(second.Write("second", 6));
    ASSERT_TRUE(first.Write("whole", 5));
    EXPECT_EQ(Temporaries(dir, "place").size(), 2u);
    ASSERT_TRUE(first.Commit());
    EXPECT_EQ(dir.Read("place"), "first whole");
    EXPECT_EQ(Temporaries(dir, "place").size(), 1u);
    ASSERT_TRUE(second.Commit());
    EXPECT_EQ(dir.Read("place"), "second");
    EXPECT_TRUE(Temporaries(dir, "place").empty());

    // A writer opened again gives up its file first; many writers leave no descriptor open.
    const std::size_t open = OpenDescriptors();
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(first.Open(dir.Linux("place")));
        ASSERT_TRUE(first.Write("third", 5));
    }
    EXPECT_EQ(Temporaries(dir, "place").size(), 1u);
    ASSERT_TRUE(first.Commit());
    EXPECT_EQ(dir.Read("place"), "third");
    EXPECT_EQ(OpenDescriptors(), open);
}

// A writer in another process, stopped halfway: this writer's commit puts its own whole file in
// place and leaves the other's temporary file alone while that process lives; once it is killed,
// the next writer of the place removes what it left, and its half never lands.
TEST(OutputFile, AnotherProcesssHalfWrittenFileNeverLands) {
    KernelTempDir dir;
    dir.Write("place", "old");
    int ready[2], hold[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(hold), 0);
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        close(ready[0]);
        close(hold[1]);
        platform::OutputFile out;
        const bool opened = out.Open(dir.Linux("place")) && out.Write("half of the oth", 15);
        const char done = opened ? 1 : 0;
        if (write(ready[1], &done, 1) != 1) _exit(1);
        char never = 0;
        while (read(hold[0], &never, 1) != 0) {
        }
        _exit(2);  // killed before this
    }
    close(ready[1]);
    close(hold[0]);
    char opened = 0;
    ASSERT_EQ(read(ready[0], &opened, 1), 1);
    ASSERT_EQ(opened, 1);
    const std::vector<std::string> others = Temporaries(dir, "place");
    ASSERT_EQ(others.size(), 1u);

    platform::OutputFile mine;
    ASSERT_TRUE(mine.Open(dir.Linux("place")));
    ASSERT_TRUE(mine.Write("this writer's whole file", 24));
    ASSERT_TRUE(mine.Commit());
    EXPECT_EQ(dir.Read("place"), "this writer's whole file");
    EXPECT_EQ(Temporaries(dir, "place"), others);  // a live writer's file stays
    EXPECT_EQ(dir.Read(others[0]), "half of the oth");

    ::kill(other, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    close(ready[0]);
    close(hold[1]);
    ASSERT_TRUE(mine.Open(dir.Linux("place")));
    mine.Abandon();
    EXPECT_TRUE(Temporaries(dir, "place").empty());
    EXPECT_EQ(dir.Read("place"), "this writer's whole file");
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
