/*
 * Runs the Win32 file calls against real files in a temporary folder, along with the C runtime
 * search and GlobalAlloc. Tests plant files under their on-disk spelling through KernelTempDir,
 * reach them through Windows paths that often differ in case, and then check the result, the last
 * error and the contents on disk. The last error is usually set to 0 before a call that should
 * fail, so that an old code cannot satisfy the check. Handles take part in share modes within the
 * process, so one left open can make a later open or delete in the same test fail.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "kernel_temp_dir.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/file_api.h"

namespace {

using kqtest::KernelTempDir;

// Shares reading by default, so a second reader can join while a writer is refused. The caller
// checks the handle and closes it.
HANDLE OpenRead(const std::string& path, DWORD share = FILE_SHARE_READ) {
    return CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Shares nothing by default, so the open fails while another handle that counts in share modes is
// open on the file. The disposition decides whether the file is created, kept or emptied.
HANDLE OpenWrite(const std::string& path, DWORD disposition, DWORD share = 0) {
    return CreateFileA(path.c_str(), GENERIC_WRITE, share, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Makes one ReadFile call from the handle's current position, so repeated calls continue through
// the file and the position tests can follow it. The string is cut to the count reported, which
// makes a short read visible and gives an empty string at the end of the file.
std::string ReadAll(HANDLE h, DWORD max = 4096) {
    std::string out(max, '\0');
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(h, out.data(), max, &got, nullptr));
    out.resize(got);
    return out;
}

TEST(FileApi, OpensAWindowsPathWhoseSpellingDiffersOnDisk) {
    KernelTempDir dir;
    dir.Write("data/cdfiles/scene01.cd3", "SCENE");
    HANDLE h = OpenRead(dir.Win("Data\\CDFiles\\Scene01.CD3"));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadAll(h), "SCENE");
    EXPECT_TRUE(CloseHandle(h));
}

// The error depends on which part of the path is missing: 2 when only the last name is absent, 3
// when a folder before it is. Opening, reading attributes and deleting must agree on this for each
// path.
TEST(FileApi, MissingFileGives2AndMissingFolder3) {
    KernelTempDir dir;
    dir.Write("data/present.txt", "x");
    struct Case {
        std::string path;
        DWORD error;
    } cases[] = {
        {"data\\absent.txt", ERROR_FILE_NOT_FOUND},
        {"nofolder\\absent.txt", ERROR_PATH_NOT_FOUND},
        {"data\\nofolder\\deeper\\absent.txt", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        std::string p = dir.Win(c.path);
        SetLastError(0);
        EXPECT_EQ(OpenRead(p), INVALID_HANDLE_VALUE) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
        SetLastError(0);
        EXPECT_EQ(GetFileAttributesA(p.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetLastError(), c.error) << c.path;
        SetLastError(0);
        EXPECT_FALSE(DeleteFileA(p.c_str()));
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
    // Creating in a missing folder names the folder.
    SetLastError(0);
    EXPECT_EQ(OpenWrite(dir.Win("nofolder\\new.txt"), CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(FileApi, ReadOnlyFileRefusesWritingOverwritingAndDeletingWith5) {
    KernelTempDir dir;
    dir.Write("locked.dat", "keep");
    dir.Write("other.dat", "other");
    std::string p = dir.Win("LOCKED.DAT");
    ASSERT_TRUE(SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_READONLY));
    // The value is compared whole, so no other attribute bit may be reported beside the read-only
    // one.
    EXPECT_EQ(GetFileAttributesA(p.c_str()), FILE_ATTRIBUTE_READONLY);

    // CREATE_ALWAYS and TRUNCATE_EXISTING would empty the file, so the refusal has to come before
    // any truncation. The contents are checked after the loop.
    for (DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
        SetLastError(0);
        EXPECT_EQ(OpenWrite(p, disposition), INVALID_HANDLE_VALUE) << disposition;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << disposition;
    }
    SetLastError(0);
    EXPECT_FALSE(DeleteFileA(p.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    SetLastError(0);
    EXPECT_FALSE(CopyFileA(dir.Win("other.dat").c_str(), p.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    SetLastError(0);
    EXPECT_FALSE(MoveFileExA(dir.Win("other.dat").c_str(), p.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Read after all the refused calls, so this one check covers the opens, the delete, the copy
    // and the move.
    EXPECT_EQ(dir.Read("locked.dat"), "keep");

    // Reading still works; clearing the attribute lets it go.
    HANDLE h = OpenRead(p);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadAll(h), "keep");
    CloseHandle(h);
    ASSERT_TRUE(SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileA(p.c_str()));
    EXPECT_FALSE(dir.Exists("locked.dat"));
}

// Sharing is checked in both directions: each handle's access must be allowed by the other's share
// mode. In the second row the first handle shares only reading and the second asks to write, so
// the open gives ERROR_SHARING_VIOLATION.
TEST(FileApi, ShareModesAreKeptWithinTheProcess) {
    KernelTempDir dir;
    dir.Write("log.txt", "abc");
    std::string p = dir.Win("log.txt");
    struct Case {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool allowed;
    } cases[] = {
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
        {GENERIC_WRITE, 0, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        // The second open's share mode must allow the first one's access too.
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false},
        {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_WRITE, true},
        {GENERIC_WRITE, FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_WRITE, true},
    };
    for (const Case& c : cases) {
        HANDLE a =
            CreateFileA(p.c_str(), c.firstAccess, c.firstShare, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        SetLastError(0);
        HANDLE b = CreateFileA(p.c_str(), c.secondAccess, c.secondShare, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        if (c.allowed) {
            EXPECT_NE(b, INVALID_HANDLE_VALUE);
            CloseHandle(b);
        } else {
            EXPECT_EQ(b, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
        // Closing the first handle ends its share mode, so the next row starts with nobody holding
        // the file.
        CloseHandle(a);
    }
    // A denied CREATE_ALWAYS leaves the contents alone; deleting an open file is refused.
    HANDLE a = OpenRead(p, FILE_SHARE_READ);
    SetLastError(0);
    EXPECT_EQ(OpenWrite(p, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(dir.Read("log.txt"), "abc");
    SetLastError(0);
    EXPECT_FALSE(DeleteFileA(p.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(a);
    // Once closed, the file opens exclusively again.
    HANDLE c = OpenWrite(p, OPEN_EXISTING);
    // OpenWrite shares nothing, so this success shows that closing the reader removed its entry.
    EXPECT_NE(c, INVALID_HANDLE_VALUE);
    CloseHandle(c);
}

TEST(FileApi, DuplicateHandleSharesThePosition) {
    KernelTempDir dir;
    dir.Write("seq.bin", "0123456789");
    HANDLE a = OpenRead(dir.Win("seq.bin"));
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    HANDLE b = nullptr;
    // The duplicate refers to the same open file as the original, unlike a second CreateFileA, so
    // there is one position for both handles.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), a, GetCurrentProcess(), &b, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    EXPECT_EQ(ReadAll(a, 3), "012");
    // The first handle read bytes 0 to 2, so the duplicate goes on at 3. The seek through the
    // duplicate to 1 is then what the first handle reports.
    EXPECT_EQ(ReadAll(b, 3), "345");
    EXPECT_EQ(SetFilePointer(b, 1, nullptr, FILE_BEGIN), 1u);
    EXPECT_EQ(SetFilePointer(a, 0, nullptr, FILE_CURRENT), 1u);
    // The file stays open through the duplicate after the first handle closes.
    CloseHandle(a);
    // The position is still 1 from the seek above, so the two bytes are "12".
    EXPECT_EQ(ReadAll(b, 2), "12");
    CloseHandle(b);
}

// A handle over another's descriptor has a position of its own, keeps the file open after the
// first handle closes, and counts in share modes only when asked to (a moved descriptor position,
// as a handed-out descriptor may see, does not move it).
TEST(FileApi, HandlesOverOneDescriptorKeepTheirOwnPositions) {
    KernelTempDir dir;
    dir.Write("seq.bin", "0123456789");
    HANDLE a = OpenRead(dir.Win("seq.bin"));
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    // The second argument decides whether the new handle counts in share modes: hold does not, b
    // does.
    HANDLE hold = platform::OpenSharedDescriptor(a, false);
    HANDLE b = platform::OpenSharedDescriptor(a, true);
    ASSERT_NE(hold, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadAll(a, 3), "012");
    // The first handle already stands at 3, yet b begins at 0 because its position is its own.
    EXPECT_EQ(ReadAll(b, 2), "01");
    EXPECT_EQ(SetFilePointer(b, 7, nullptr, FILE_BEGIN), 7u);
    EXPECT_EQ(SetFilePointer(a, 0, nullptr, FILE_CURRENT), 3u);
    ::lseek(platform::FileDescriptorOf(b), 1, SEEK_SET);
    // The descriptor was moved to 1, but b reads on from its own position 7.
    EXPECT_EQ(ReadAll(b, 2), "78");
    CloseHandle(a);
    // hold has not read before, so it starts at 0 even after the first handle closed. This leaves
    // it at 4, where the last read of the test goes on.
    EXPECT_EQ(ReadAll(hold, 4), "0123");
    // b opened for reading with read sharing: no writer; the hold stops no one.
    EXPECT_EQ(OpenWrite(dir.Win("seq.bin"), OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(b);
    // Only hold is left open now, and it does not count, so a writer that shares nothing gets in.
    HANDLE w = OpenWrite(dir.Win("seq.bin"), OPEN_EXISTING);
    EXPECT_NE(w, INVALID_HANDLE_VALUE);
    CloseHandle(w);
    EXPECT_TRUE(DeleteFileA(dir.Win("seq.bin").c_str()));
    // The name is gone, but on Linux the data of a deleted file lives until its last descriptor
    // closes, so hold still reads bytes 4 and 5.
    EXPECT_EQ(ReadAll(hold, 2), "45");
    CloseHandle(hold);
    // The handle is closed by now, so a new one cannot be made from it.
    EXPECT_EQ(platform::OpenSharedDescriptor(hold, true), INVALID_HANDLE_VALUE);
}

// The handle keeps its position through reads, writes, seeks and a failed seek; once its
// descriptor is handed to another layer, a move made there is what the handle reports.
TEST(FileApi, ThePositionFollowsEveryMoveAlsoThroughAHandedOutDescriptor) {
    KernelTempDir dir;
    dir.Write("p.bin", "0123456789");
    HANDLE h = CreateFileA(dir.Win("p.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadAll(h, 3), "012");
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 3u);
    DWORD written = 0;
    // The write starts where the read stopped: bytes 3 and 4 become "ab" and the position moves
    // from 3 to 5.
    ASSERT_TRUE(WriteFile(h, "ab", 2, &written, nullptr));
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 5u);
    EXPECT_EQ(SetFilePointer(h, -2, nullptr, FILE_CURRENT), 3u);
    SetLastError(0);
    // 3 - 4 would be before the start of the file, so the seek fails and the next call still finds
    // position 3.
    EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 3u);
    // Reads the two bytes written above and the untouched "5", which leaves the position at 6.
    EXPECT_EQ(ReadAll(h, 3), "ab5");
    // From here on the descriptor is in outside hands, so the handle must take its position from
    // the descriptor and not from a remembered value.
    const int fd = platform::FileDescriptorOf(h);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 1, SEEK_SET), 1);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 1u);
    EXPECT_EQ(ReadAll(h, 2), "12");
    ASSERT_EQ(::lseek(fd, 8, SEEK_SET), 8);
    EXPECT_EQ(ReadAll(h, 2), "89");
    // Reading two bytes from 8 ends at 10, the size of the file.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 10u);
    CloseHandle(h);
}

// The failure value 0xFFFFFFFF is also a possible low half of a valid position, so a caller can
// tell the two apart only by the last error. The test covers both meanings.
TEST(FileApi, SetFilePointerFailsOnlyWithANonzeroLastError) {
    KernelTempDir dir;
    dir.Write("f.bin", "0123456789");
    HANDLE h = CreateFileA(dir.Win("f.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);

    // Before the start: 131 and the position stays.
    SetLastError(0);
    // 4 - 5 = -1 lies before the start of the file. The -11 from the end below gives the same,
    // since 10 - 11 = -1.
    EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 4u);
    LARGE_INTEGER d{};
    d.QuadPart = -11;
    EXPECT_FALSE(SetFilePointerEx(h, d, nullptr, FILE_END));
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);

    // 64-bit positions through the high part.
    LONG high = 1;
    SetLastError(0);
    // High part 1 and low part 5 make 0x100000005. That is far past the end of the 10-byte file,
    // which a seek accepts.
    EXPECT_EQ(SetFilePointer(h, 5, &high, FILE_BEGIN), 5u);
    EXPECT_EQ(high, 1);
    LARGE_INTEGER now{};
    d.QuadPart = 0;
    ASSERT_TRUE(SetFilePointerEx(h, d, &now, FILE_CURRENT));
    EXPECT_EQ(now.QuadPart, 0x100000005ll);
    // Without a high part a position past 32 bits is refused.
    SetLastError(0);
    // The position is still 0x100000005, which does not fit the 32-bit result, and no high part
    // was given to take the rest.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A success whose low part looks like the failure value clears the last error.
    high = 0;
    SetLastError(ERROR_ACCESS_DENIED);
    // With a high part given, the low part counts as unsigned: -1 with a high part of 0 means
    // position 4294967295, not one before the start. The old ERROR_ACCESS_DENIED must be cleared,
    // or this success would look like a failure.
    EXPECT_EQ(SetFilePointer(h, -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(high, 0);

    // SetEndOfFile cuts at the position; sizes follow.
    ASSERT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
    EXPECT_TRUE(SetEndOfFile(h));
    // Starts at 7 so that the check shows the call really stores the zero high part.
    DWORD sizeHigh = 7;
    EXPECT_EQ(GetFileSize(h, &sizeHigh), 6u);
    EXPECT_EQ(sizeHigh, 0u);
    LARGE_INTEGER size{};
    EXPECT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 6);
    CloseHandle(h);
    SetLastError(0);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(FileApi, CreationDispositions) {
    KernelTempDir dir;
    dir.Write("old.txt", "old contents");
    std::string old = dir.Win("OLD.txt");

    SetLastError(0);
    // OLD.txt is the same name as the old.txt on disk, so CREATE_NEW finds it taken.
    EXPECT_EQ(OpenWrite(old, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

    HANDLE h = OpenWrite(old, OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The open succeeded, and the last error only tells the caller that the file was there before.
    // CREATE_ALWAYS reports the same below, although it empties the file.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(h);
    EXPECT_EQ(dir.Read("old.txt"), "old contents");

    h = OpenWrite(old, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "new", 3, &written, nullptr));
    EXPECT_EQ(written, 3u);
    // A write-only handle does not read.
    char c;
    // Starts at 9 so that the check below shows a failed read setting the count to 0.
    DWORD got = 9;
    SetLastError(0);
    EXPECT_FALSE(ReadFile(h, &c, 1, &got, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(got, 0u);
    CloseHandle(h);
    // The existing spelling was kept: no second file.
    EXPECT_EQ(dir.Read("old.txt"), "new");
    EXPECT_FALSE(dir.Exists("OLD.txt"));

    h = OpenWrite(dir.Win("fresh.txt"), OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // No SetLastError(0) comes before this open, so the call itself must clear the error left by
    // the refused read to say that the file is new.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(h);

    SetLastError(0);
    EXPECT_EQ(OpenWrite(dir.Win("none.txt"), TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A folder is not a file.
    SetLastError(0);
    // With no argument dir.Win names the test folder itself.
    EXPECT_EQ(OpenRead(dir.Win()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(FileApi, ShortReadSucceedsWithFewerBytes) {
    KernelTempDir dir;
    dir.Write("short.bin", "12345");
    HANDLE h = OpenRead(dir.Win("short.bin"));
    char buf[100];
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &got, nullptr));
    EXPECT_EQ(got, 5u);
    // At the end of the file the read still succeeds and reports 0 bytes. A caller must look at
    // the count, not the result, to notice the end.
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &got, nullptr));
    EXPECT_EQ(got, 0u);
    CloseHandle(h);
}

TEST(FileApi, WideNamesOpenTheSameFiles) {
    KernelTempDir dir;
    dir.Write("\xE6\x97\xA5\xE6\x9C\xAC/Voice.ogg", "v");  // "日本/Voice.ogg"
    // (the folder's own path may hold any characters: TMPDIR)
    std::u16string wide = platform::Utf8ToUtf16(dir.Linux());
    // The folder on disk has the UTF-8 spelling of these two characters. The path also mixes both
    // kinds of slash and changes the case of the file name.
    wide += u"/\u65E5\u672C\\VOICE.OGG";
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(wide.c_str()), GENERIC_READ, FILE_SHARE_READ,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadAll(h), "v");
    CloseHandle(h);
}

TEST(FileApi, CopyMoveAndFolders) {
    KernelTempDir dir;
    dir.Write("a.txt", "AAA");
    dir.Write("b.txt", "BBB");
    std::string a = dir.Win("A.TXT"), b = dir.Win("B.txt"), c = dir.Win("c.txt");

    SetLastError(0);
    // The last argument TRUE forbids replacing an existing target; with FALSE the copy below
    // overwrites it.
    EXPECT_FALSE(CopyFileA(a.c_str(), b.c_str(), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_TRUE(CopyFileA(a.c_str(), b.c_str(), FALSE));
    EXPECT_EQ(dir.Read("b.txt"), "AAA");
    SetLastError(0);
    EXPECT_FALSE(CopyFileA(dir.Win("none").c_str(), c.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    SetLastError(0);
    // Without the replace flag an existing target gives ERROR_ALREADY_EXISTS here, where the copy
    // gave ERROR_FILE_EXISTS for the same situation.
    EXPECT_FALSE(MoveFileExA(a.c_str(), b.c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(MoveFileExA(a.c_str(), c.c_str(), 0));
    EXPECT_FALSE(dir.Exists("a.txt"));
    EXPECT_EQ(dir.Read("c.txt"), "AAA");
    // The first move turned a.txt into c.txt holding "AAA", so b.txt gets new contents to show
    // which file c.txt holds after the replacing move.
    dir.Write("b.txt", "new B");
    EXPECT_TRUE(MoveFileExA(b.c_str(), c.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(dir.Read("c.txt"), "new B");

    std::string sub = dir.Win("Sub");
    EXPECT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
    SetLastError(0);
    // "sub" and "Sub" name the same folder, so a second one that differs only in case is not
    // created.
    EXPECT_FALSE(CreateDirectoryA(dir.Win("sub").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(GetFileAttributesA(sub.c_str()), FILE_ATTRIBUTE_DIRECTORY);
    SetLastError(0);
    EXPECT_FALSE(CreateDirectoryA(dir.Win("no\\deeper").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    dir.Write("Sub/x", "x");
    SetLastError(0);
    // The folder still holds x, so removing it is refused; once x is deleted the same call
    // succeeds.
    EXPECT_FALSE(RemoveDirectoryA(sub.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_TRUE(DeleteFileA(dir.Win("SUB\\X").c_str()));
    EXPECT_TRUE(RemoveDirectoryA(sub.c_str()));
    // "C:\" names the root of the one file system; a walk over the prefixes of a program path
    // (as a folder-tree maker does) finds every one present, the drive first.
    EXPECT_EQ(GetFileAttributesA("C:\\"), FILE_ATTRIBUTE_DIRECTORY);
    std::string walk = dir.Win("Sub2\\Deeper");
    // The loop runs one step past the last character so that the whole path counts as the final
    // prefix. A path such as C:\t\Sub2 gives C:, C:\t and C:\t\Sub2, each without its trailing
    // backslash.
    for (std::size_t i = 0; i <= walk.size(); ++i) {
        if (i < walk.size() && walk[i] != '\\') continue;
        std::string prefix = walk.substr(0, i);
        // Only prefixes that are missing are created, so a parent is in place before its child is
        // made.
        if (GetFileAttributesA(prefix.c_str()) == INVALID_FILE_ATTRIBUTES) {
            EXPECT_TRUE(CreateDirectoryA(prefix.c_str(), nullptr)) << prefix;
        }
        EXPECT_EQ(GetFileAttributesA(prefix.c_str()), FILE_ATTRIBUTE_DIRECTORY) << prefix;
    }
    EXPECT_TRUE(dir.Exists("Sub2/Deeper"));
}

// Collects the names a pattern finds, in the order the search returns them. The error is stored
// only when the search cannot start; otherwise the caller's variable keeps its value.
std::vector<std::string> ListFind(const std::string& pattern, DWORD* error = nullptr) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    SetLastError(0);
    HANDLE h = FindFirstFileA(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) {
        if (error) *error = GetLastError();
        return names;
    }
    // FindFirstFileA has already filled in the first match, so the name is stored before
    // FindNextFileA is asked for another.
    do {
        names.push_back(data.cFileName);
    } while (FindNextFileA(h, &data));
    // The loop ends on any failure of FindNextFileA, so this makes sure it ended because the
    // matches ran out.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return names;
}

TEST(FileApi, FindFirstFileListsMatchesInNameOrder) {
    KernelTempDir dir;
    dir.Write("b.TXT", "12");
    dir.Write("A.txt", "1");
    dir.Write("noext", "");
    dir.Write("c.bmp", "");
    dir.Write("folder/inner.txt", "");
    using V = std::vector<std::string>;
    // "*.*" also matches a name without a dot, and the two dot entries come first. inner.txt is
    // absent because a search does not go into subfolders.
    EXPECT_EQ(ListFind(dir.Win("*.*")),
              (V{".", "..", "A.txt", "b.TXT", "c.bmp", "folder", "noext"}));
    EXPECT_EQ(ListFind(dir.Win("*.txt")), (V{"A.txt", "b.TXT"}));
    EXPECT_EQ(ListFind(dir.Win("?.Bmp")), (V{"c.bmp"}));
    EXPECT_EQ(ListFind(dir.Win("FOLDER\\*")), (V{".", "..", "inner.txt"}));
    DWORD error = 0;
    EXPECT_TRUE(ListFind(dir.Win("*.wav"), &error).empty());
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    // A folder without a match gives 2 as above, while a missing folder gives 3.
    EXPECT_TRUE(ListFind(dir.Win("none\\*.*"), &error).empty());
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);

    WIN32_FIND_DATAA data;
    // A pattern without wildcards finds just that file, again in any case, and brings back its
    // size and attributes.
    HANDLE h = FindFirstFileA(dir.Win("b.txt").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.nFileSizeLow, 2u);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_GT(data.ftLastWriteTime.dwHighDateTime, 0x01D00000u);  // after 2015
    FindClose(h);
}

TEST(FileApi, CRuntimeSearch) {
    KernelTempDir dir;
    dir.Write("one.arc", "1234");
    dir.Write("two.arc", "");
    dir.Write("sub/x.arc", "");
    _finddata64i32_t info;
    intptr_t h = _findfirst64i32(dir.Win("*.ARC").c_str(), &info);
    ASSERT_NE(h, -1);
    EXPECT_STREQ(info.name, "one.arc");
    EXPECT_EQ(info.size, 4u);
    EXPECT_EQ(info.attrib, _A_NORMAL);
    // The C runtime search returns 0 for a further match and -1 with errno ENOENT at the end. The
    // handle is still open then and must be closed with _findclose.
    ASSERT_EQ(_findnext64i32(h, &info), 0);
    EXPECT_STREQ(info.name, "two.arc");
    errno = 0;
    EXPECT_EQ(_findnext64i32(h, &info), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(_findclose(h), 0);
    // Only the folder sub starts with "s", so the first match must carry the subfolder bit. The
    // handle is assigned inside the check, and the failure value is -1, not null.
    ASSERT_NE(h = _findfirst64i32(dir.Win("s*").c_str(), &info), -1);
    EXPECT_EQ(info.attrib & _A_SUBDIR, _A_SUBDIR);
    _findclose(h);
    errno = 0;
    EXPECT_EQ(_findfirst64i32(dir.Win("*.none").c_str(), &info), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(FileApi, GlobalAllocFixedMemory) {
    // GPTR asks for fixed, zeroed memory, so the returned handle can be used directly as a
    // pointer.
    auto p = static_cast<unsigned char*>(GlobalAlloc(GPTR, 64));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(std::all_of(p, p + 64, [](unsigned char c) { return c == 0; }));
    EXPECT_EQ(GlobalFree(p), nullptr);
    // Movable memory is refused, so a caller always works with plain pointers and needs no lock
    // step.
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 8), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
