/*
 * Checks file mappings made through the Win32-style calls against real files in a temporary
 * folder. The tests write a file, open it, create a mapping over it and then ask for views,
 * comparing the bytes seen or the last error left behind. They cover the lifetimes of file handle,
 * mapping and view, the limits on offset, size and access, and what happens when the file shrinks.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "kernel_temp_dir.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/file_mapping.h"
#include "platform/kernel/system_info.h"

namespace {

using kqtest::KernelTempDir;

std::string Pattern(std::size_t n) {
    std::string s(n, '\0');
    // The product alone repeats every 256 bytes, so the quotient shifts the pattern by one in each
    // 64 KiB block: bytes 0, 65536 and 131072 hold 0, 1 and 2. A view of the wrong block therefore
    // cannot compare equal.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 65536);
    return s;
}

HANDLE OpenForReading(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

TEST(FileMapping, ViewsStartOnTheGranularityAndStayInsideTheFile) {
    KernelTempDir dir;
    const std::string bytes = Pattern(200000);
    dir.Write("movie.bin", bytes);
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    // The offsets below are multiples of 65536, so they are only valid view starts with this
    // granularity.
    ASSERT_EQ(info.dwAllocationGranularity, 65536u);

    HANDLE file = OpenForReading(dir.Win("Movie.BIN"));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY | SEC_COMMIT, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    CloseHandle(file);  // the mapping keeps the file open

    auto view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 65536, 4096));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::string(view, 4096), bytes.substr(65536, 4096));
    // To the end of the mapping.
    auto tail = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 131072, 0));
    ASSERT_NE(tail, nullptr);
    // A length of 0 maps up to the file's end, here 200000 - 131072 = 68928 bytes.
    EXPECT_EQ(std::string(tail, 200000 - 131072), bytes.substr(131072));

    struct Case {
        DWORD offset;
        SIZE_T bytes;
        DWORD access;
        DWORD error;
    } refused[] = {
        {4096, 16, FILE_MAP_READ, ERROR_MAPPED_ALIGNMENT},
        {131072, 70000, FILE_MAP_READ, ERROR_ACCESS_DENIED},  // past the end
        {262144, 0, FILE_MAP_READ, ERROR_ACCESS_DENIED},
        {0, 16, FILE_MAP_WRITE, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : refused) {
        // Cleared each time so that an error left by the previous case cannot pass for this one.
        SetLastError(0);
        EXPECT_EQ(MapViewOfFile(mapping, c.access, 0, c.offset, c.bytes), nullptr) << c.offset;
        EXPECT_EQ(GetLastError(), c.error) << c.offset;
    }
    CloseHandle(mapping);
    // Views outlive the mapping handle.
    EXPECT_EQ(view[1], bytes[65537]);
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_TRUE(UnmapViewOfFile(tail));
    SetLastError(0);
    // The address was released above, so a second unmap must fail.
    EXPECT_FALSE(UnmapViewOfFile(view));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
}

TEST(FileMapping, AMappedFileIsNotCutAndAShrunkFileIsRefusedCleanly) {
    KernelTempDir dir;
    dir.Write("data.bin", Pattern(140000));
    HANDLE file = CreateFileA(dir.Win("data.bin").c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    // Our own calls cannot cut the file under the mapping.
    ASSERT_EQ(SetFilePointer(file, 100, nullptr, FILE_BEGIN), 100u);
    SetLastError(0);
    // The mapping alone blocks the cut to 100 bytes; no view has been made yet.
    EXPECT_FALSE(SetEndOfFile(file));
    EXPECT_EQ(GetLastError(), ERROR_USER_MAPPED_FILE);
    // Cut behind our back: a view past the new end is refused instead of faulting on access.
    ASSERT_EQ(::truncate(dir.Linux("data.bin").c_str(), 70000), 0);
    SetLastError(0);
    // Offset 65536 still lies inside the 70000 bytes left, but the view would run to the mapping's
    // original end at 140000.
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 65536, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
    CloseHandle(mapping);
    // Without a mapping the file may be cut again.
    EXPECT_TRUE(SetEndOfFile(file));
    CloseHandle(file);
}

TEST(FileMapping, MappingsThatCannotExist) {
    KernelTempDir dir;
    dir.Write("empty.bin", "");
    dir.Write("small.bin", "1234");
    HANDLE empty = OpenForReading(dir.Win("empty.bin"));
    SetLastError(0);
    // Size 0 means the file's own size, which leaves nothing to map here.
    EXPECT_EQ(CreateFileMappingA(empty, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
    CloseHandle(empty);
    HANDLE small = OpenForReading(dir.Win("small.bin"));
    SetLastError(0);
    // Five bytes are asked of a four-byte file, and a read-only mapping cannot grow it.
    EXPECT_EQ(CreateFileMappingA(small, nullptr, PAGE_READONLY, 0, 5, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    SetLastError(0);
    EXPECT_EQ(CreateFileMappingA(small, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(small);
    SetLastError(0);
    // The variable still holds the closed handle's value; opening another handle before this call
    // could make that value valid again.
    EXPECT_EQ(CreateFileMappingA(small, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
