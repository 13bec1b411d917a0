// fopen_s and _access_s on Windows paths: case-insensitive names, the C library's calls on the
// stream, and the errors.
#include "platform/kernel/crt_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "kernel_temp_dir.h"

namespace {

// Plants a file as Data/Pack.BIN and opens it as data\pack.bin, so the folder and the file name
// must both be matched without regard to case.
TEST(CrtFile, OpensThroughThePathMappingAndTheCLibraryWorksOnTheStream) {
    kqtest::KernelTempDir dir;
    dir.Write("Data/Pack.BIN", "0123456789");
    FILE* f = nullptr;
    ASSERT_EQ(fopen_s(&f, dir.Win("data\\pack.bin").c_str(), "rb"), 0);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fseek(f, 4, SEEK_SET), 0);
    char buf[4] = {};
    EXPECT_EQ(std::fread(buf, 1, 3, f), 3u);
    EXPECT_EQ(std::string(buf, 3), "456");
    // The seek to 4 and three bytes read leave the position at 7, so the stream is an ordinary one
    // that fseek, fread and ftell agree on.
    EXPECT_EQ(std::ftell(f), 7);
    EXPECT_EQ(std::fclose(f), 0);

    // A new file through a folder that exists in another case.
    ASSERT_EQ(fopen_s(&f, dir.Win("DATA\\new.wav").c_str(), "wb"), 0);
    EXPECT_EQ(std::fwrite("ab", 1, 2, f), 2u);
    std::fclose(f);
    EXPECT_EQ(_access_s(dir.Win("data\\NEW.WAV").c_str(), 0), 0);
}

TEST(CrtFile, Errors) {
    kqtest::KernelTempDir dir;
    dir.Write("a.txt", "x");
    // The non-null start value makes the next check meaningful: fopen_s itself must store null
    // when it fails.
    FILE* f = reinterpret_cast<FILE*>(1);
    EXPECT_EQ(fopen_s(&f, dir.Win("missing.bin").c_str(), "rb"), ENOENT);
    EXPECT_EQ(f, nullptr);
    const struct {
        const char* path;
        const char* mode;
    } bad[] = {{nullptr, "rb"}, {"", "rb"}, {"a.txt", nullptr}, {"a.txt", "x"}, {"a.txt", "rq"}};
    for (const auto& c : bad) {
        f = reinterpret_cast<FILE*>(1);
        // An empty path must not go through dir.Win, which would turn it into a path below the
        // test folder. A null path gets a placeholder here and is passed as a real null in the
        // call.
        std::string path = c.path == nullptr ? "" : (c.path[0] == 0 ? "" : dir.Win(c.path));
        EXPECT_EQ(fopen_s(&f, c.path == nullptr ? nullptr : path.c_str(), c.mode), EINVAL)
            << (c.mode ? c.mode : "(null)");
        EXPECT_EQ(f, nullptr);
    }
    EXPECT_EQ(fopen_s(nullptr, dir.Win("a.txt").c_str(), "rb"), EINVAL);

    EXPECT_EQ(_access_s(dir.Win("A.TXT").c_str(), 0), 0);
    EXPECT_EQ(_access_s(dir.Win("A.TXT").c_str(), 4), 0);
    EXPECT_EQ(_access_s(dir.Win("b.txt").c_str(), 0), ENOENT);
    // The file exists, so EINVAL comes from the mode: 0 and 4 are accepted above, 1 is not.
    EXPECT_EQ(_access_s(dir.Win("a.txt").c_str(), 1), EINVAL);
    EXPECT_EQ(_access_s(nullptr, 0), EINVAL);
}

}  // namespace
