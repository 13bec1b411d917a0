/*
 * Checks reads through a window on an open file. The window begins where the given handle stands,
 * runs for the given length and counts positions from its own start. Its tests share a fixture
 * that writes a fresh patterned file of 100 bytes, so whatever comes through the window can be
 * compared with the same span of the pattern. OpenAt must position the handle before Open is
 * called, as this fixes where the window starts. The last test uses CRWFile instead, writing a
 * file and reading it back with matching checksums.
 */
#include "data/file.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/crc.h"
#include "data/md5.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/path_map.h"
#include "support/test_folder.h"

namespace {

// Since 13 is odd, i * 13 + 5 repeats only after 256 steps. The 100 bytes used here are all
// different, so a single byte shows which offset it was read from.
std::vector<BYTE> Bytes(std::size_t n) {
    std::vector<BYTE> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(i * 13 + 5);
    return v;
}

// An open handle on the file at a Linux path, positioned at `position`.
HANDLE OpenAt(const std::string& path, LONGLONG position) {
    HANDLE h = CreateFileA(platform::ToProgramPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The position matters beyond this handle: a window opened on it starts here.
    if (h != INVALID_HANDLE_VALUE) FileSeek(h, &position, FILE_BEGIN);
    return h;
}

class PartialFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_ / "f.bin";
        TestFolder::WriteFile(path_, Bytes(100));
    }
    TestFolder dir_;
    std::string path_;
};

// The window covers file offsets 10 to 29, so its positions run from 0 to 20, where 20 is the end
// and a valid place to stand.
TEST_F(PartialFileTest, WindowBoundsOfSeekAndRead) {
    HANDLE h = OpenAt(path_, 10);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CPartialFile w;
    ASSERT_EQ(w.Open(h, 20), S_OK);
    CloseHandle(h);  // the window keeps its own duplicate

    ULONGLONG size = 0, pos = 99;
    EXPECT_EQ(w.GetSize(&size), S_OK);
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(w.GetPosition(&pos), S_OK);
    EXPECT_EQ(pos, 0u);

    struct SeekCase {
        LONGLONG offset;
        DWORD origin;
        HRESULT expected;
    } seeks[] = {
        {0, FILE_END, S_OK},  {1, FILE_END, E_HANDLE_EOF}, {-1, FILE_BEGIN, E_NEGATIVE_SEEK},
        {0, 3, E_INVALIDARG}, {20, FILE_BEGIN, S_OK},      {21, FILE_BEGIN, E_HANDLE_EOF},
    };
    for (const SeekCase& c : seeks)
        EXPECT_EQ(w.Seek(&c.offset, c.origin), c.expected) << c.offset << " " << c.origin;

    // The last 5 bytes can be read; 6 from the same place cannot, though the file goes on.
    LONGLONG back = -5;
    // Five before the end is window position 20 - 5 = 15, which is file offset 25.
    ASSERT_EQ(w.Seek(&back, FILE_END), S_OK);
    BYTE buffer[8] = {};
    // A read that does not fit in the window is refused whole, not shortened, and the position
    // stays where it was.
    EXPECT_EQ(w.Read(buffer, 6), E_HANDLE_EOF);
    EXPECT_EQ(w.GetPosition(&pos), S_OK);
    EXPECT_EQ(pos, 15u);  // nothing was read
    EXPECT_EQ(w.Read(buffer, 5), S_OK);
    EXPECT_EQ(buffer[0], Bytes(100)[25]);

    WORD crc = 0;
    EXPECT_EQ(w.SeekParts(0, 0, FILE_BEGIN), S_OK);
    // The missing checksum pointer is noticed before any byte is read, so the position is still 0
    // and the next read starts at the right place.
    EXPECT_EQ(w.ReadCRC(buffer, 4, nullptr), E_INVALIDARG);
    EXPECT_EQ(w.GetPosition(&pos), S_OK);
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(w.ReadCRC(buffer, 4, &crc), S_OK);
    EXPECT_EQ(crc, CalcCRC16(Bytes(100).data() + 10, 4, nullptr));
}

// A window of length 0 at the end of the file is valid: it has a size, and a read of 0 bytes
// succeeds.
TEST_F(PartialFileTest, EmptyWindowAtEndAndTooLargeWindow) {
    HANDLE h = OpenAt(path_, 100);
    CPartialFile w;
    ASSERT_EQ(w.Open(h, 0), S_OK);
    ULONGLONG v = 1;
    EXPECT_EQ(w.GetSize(&v), S_OK);
    EXPECT_EQ(v, 0u);
    BYTE b;
    EXPECT_EQ(w.Read(&b, 0), S_OK);
    EXPECT_EQ(w.Read(&b, 1), E_HANDLE_EOF);

    LONGLONG at = 90;
    FileSeek(h, &at, FILE_BEGIN);
    // From 90, 11 bytes would end at 101 in a file of 100. The object was open until now, so a
    // failed Open also costs it the window it had.
    EXPECT_EQ(w.Open(h, 11), E_INVALIDARG);
    EXPECT_EQ(w.GetHandle(), INVALID_HANDLE_VALUE);  // left closed
    CloseHandle(h);
}

// Calls on a closed object fail with E_HANDLE, while Close succeeds even if nothing is open and
// may be called again.
TEST_F(PartialFileTest, ClosedObjectAndNullArguments) {
    CPartialFile w;
    ULONGLONG v;
    DWORD d;
    BYTE b;
    LONGLONG zero = 0;
    EXPECT_EQ(w.GetSize(nullptr), E_INVALIDARG);  // null check comes first
    EXPECT_EQ(w.GetSize(&v), E_HANDLE);
    EXPECT_EQ(w.GetSize32(&d), E_HANDLE);
    EXPECT_EQ(w.GetPosition(&v), E_HANDLE);
    EXPECT_EQ(w.Seek(&zero, FILE_BEGIN), E_HANDLE);
    EXPECT_EQ(w.SeekParts(0, 0, FILE_BEGIN), E_HANDLE);
    EXPECT_EQ(w.Read(&b, 1), E_HANDLE);
    EXPECT_EQ(w.Close(), S_OK);
    CRWFile f;
    EXPECT_EQ(f.Write(&b, 1), E_HANDLE);
    EXPECT_EQ(f.GetSize(&v), E_HANDLE);
}

// The digest must cover just the window, bytes 50 to 99, and not the file from its start.
TEST_F(PartialFileTest, ShortUnderlyingFileAndMD5OfWindow) {
    HANDLE h = OpenAt(path_, 50);
    CArchiveReader w;
    ASSERT_EQ(w.Open(h, 50), S_OK);
    CloseHandle(h);
    BYTE digest[16];
    ASSERT_EQ(w.CalcMD5(digest), S_OK);
    CMD5 md5;
    md5.Init();
    md5.Update(Bytes(100).data() + 50, 50, nullptr);
    BYTE expected[16];
    md5.Final(expected);
    EXPECT_EQ(0, memcmp(digest, expected, 16));

    // The file shrinks behind the window: the read comes short.
    TestFolder::WriteFile(path_, Bytes(60));
    BYTE buffer[50];
    EXPECT_EQ(w.SeekParts(0, 0, FILE_BEGIN), S_OK);
    // Window and file disagree now: 20 bytes fit in the window of 50, but from offset 50 the file
    // has only 10 left. The result is E_FAIL, since E_HANDLE_EOF stands for the window's own end.
    EXPECT_EQ(w.Read(buffer, 20), E_FAIL);
}

// The duplicate is the caller's own: it outlives the reader, stands where the reader stands
// and reads the member's bytes; a closed reader or a null destination gives none.
TEST_F(PartialFileTest, ArchiveReaderHandsOutItsOwnDuplicate) {
    HANDLE h = OpenAt(path_, 30);
    HANDLE dup = INVALID_HANDLE_VALUE;
    {
        CArchiveReader w;
        ASSERT_EQ(w.Open(h, 40), S_OK);
        CloseHandle(h);
        EXPECT_EQ(w.DuplicateFileHandle(nullptr), E_INVALIDARG);
        ASSERT_EQ(w.DuplicateFileHandle(&dup), S_OK);
        ASSERT_NE(dup, INVALID_HANDLE_VALUE);
        EXPECT_NE(dup, w.GetHandle());
    }
    BYTE got[4] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(dup, got, sizeof got, &read, nullptr));
    ASSERT_EQ(read, 4u);
    const std::vector<BYTE> bytes = Bytes(100);
    EXPECT_EQ(0, memcmp(got, bytes.data() + 30, 4));
    EXPECT_TRUE(CloseHandle(dup));

    CArchiveReader closed;
    // Starts as a value that is neither null nor INVALID_HANDLE_VALUE, to prove that the failing
    // call overwrites it.
    HANDLE none = reinterpret_cast<HANDLE>(1);
    EXPECT_EQ(closed.DuplicateFileHandle(&none), E_HANDLE);
    EXPECT_EQ(none, INVALID_HANDLE_VALUE);
}

TEST(RWFile, WriteReadBackAndEndOfFile) {
    TestFolder dir;
    std::string path = dir.Program("rw.bin");
    CRWFile f;
    ASSERT_EQ(f.Open(path.c_str(), true, true, true), S_OK);
    // Both checksums start at 0 and run over the same six bytes, so they must agree.
    WORD wcrc = 0;
    ASSERT_EQ(f.WriteCRC("abcdef", 6, &wcrc), S_OK);
    ULONGLONG size = 0;
    EXPECT_EQ(f.GetSize(&size), S_OK);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(f.SeekParts(0, 0, FILE_BEGIN), S_OK);
    char buffer[8] = {};
    WORD rcrc = 0;
    EXPECT_EQ(f.ReadCRC(buffer, 6, &rcrc), S_OK);
    EXPECT_EQ(rcrc, wcrc);
    EXPECT_STREQ(buffer, "abcdef");
    // The position is 6, the end of the file, so even one byte is too many.
    EXPECT_EQ(f.Read(buffer, 1), E_HANDLE_EOF);
    f.Close();

    CRWFile none;
    // The file exists, yet with all three flags off the open is refused and the object stays
    // closed.
    EXPECT_TRUE(FAILED(none.Open(path.c_str(), false, false, false)));
    EXPECT_EQ(none.GetHandle(), INVALID_HANDLE_VALUE);
}

}  // namespace
