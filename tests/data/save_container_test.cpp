// The save-file container: header checks, sized chunks and the CRC byte order.
#include "data/save_container.h"

#include <sys/wait.h>
#include <unistd.h>

#include <new>
#include <string>

#include "platform/kernel/handle_table.h"
#include "support/save_fixture.h"
#include "support/temporary_files.h"

namespace save_test {
namespace {

TEST(SaveContainer, ShortFilesFailWithTheirReadError) {
    TestFolder folder;
    // The header has 10 bytes. Even the 9-byte file matches as far as it goes, so the result must
    // be the read error, not the E_BAD_RECORD of a failed comparison.
    for (size_t size : {0u, 4u, 9u}) {
        std::vector<BYTE> bytes = {'V', 'E', 'L', 'K', 'k', 'q', '7', '7', '3'};
        bytes.resize(size);
        TestFolder::WriteFile(folder / "short.bin", bytes);
        HANDLE file = OpenRead(folder / "short.bin");
        EXPECT_EQ(ReadSaveHeader(file), E_HANDLE_EOF) << size;
        CloseHandle(file);
    }
}

TEST(SaveContainer, EveryByteOfTheHeaderIsCompared) {
    TestFolder folder;
    const std::vector<BYTE> good = {'V', 'E', 'L', 'K', 'k', 'q', '7', '7', '3', '5'};
    // The last round, i == good.size(), alters nothing and is the one that must succeed.
    for (size_t i = 0; i <= good.size(); ++i) {
        std::vector<BYTE> bytes = good;
        // Flipping 0x20 turns 'V' into 'v', so a comparison that ignores case would fail the test
        // too.
        if (i < bytes.size()) bytes[i] ^= 0x20;
        TestFolder::WriteFile(folder / "h.bin", bytes);
        HANDLE file = OpenRead(folder / "h.bin");
        EXPECT_EQ(ReadSaveHeader(file), i < good.size() ? E_BAD_RECORD : 0) << i;
        CloseHandle(file);
    }
}

TEST(SaveContainer, SizedChunkChecksTagSizeAndCrcInOrder) {
    TestFolder folder;
    const BYTE data[5] = {1, 2, 3, 4, 5};
    HANDLE out = OpenWrite(folder / "c.bin");
    ASSERT_EQ(WriteSizedChunk(out, MakeSaveTag("CG\0\0"), data, 5), 0);
    CloseHandle(out);
    const std::vector<BYTE> bytes = TestFolder::ReadFile(folder / "c.bin");
    // Tag 4, size 4, data 5 and CRC 2 bytes; the size is stored low byte first.
    ASSERT_EQ(bytes.size(), 15u);
    EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + 8),
              (std::vector<BYTE>{'C', 'G', 0, 0, 5, 0, 0, 0}));

    struct Case {
        const char* what;
        DWORD tag, size;
        int flip;  // byte to damage, -1 none
        HRESULT expected;
        DWORD position;  // where the reader stopped
        bool filled;
    };
    // The positions show the order of the checks: a wrong tag stops the reader after 4 bytes, a
    // wrong size after 8, and a bad CRC only after all 15. The data is in the caller's buffer by
    // then, so a filled buffer does not mean success. Offset 10 is the third data byte, 14 the
    // last CRC byte.
    const Case cases[] = {
        {"good", MakeSaveTag("CG\0\0"), 5, -1, 0, 15, true},
        {"other tag", MakeSaveTag("RMSN"), 5, -1, E_BAD_RECORD, 4, false},
        {"other size", MakeSaveTag("CG\0\0"), 4, -1, E_BAD_RECORD, 8, false},
        {"damaged data", MakeSaveTag("CG\0\0"), 5, 10, E_BAD_RECORD, 15, true},
        {"damaged CRC", MakeSaveTag("CG\0\0"), 5, 14, E_BAD_RECORD, 15, true},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> copy = bytes;
        if (c.flip >= 0) copy[static_cast<size_t>(c.flip)] ^= 0x01;
        TestFolder::WriteFile(folder / "d.bin", copy);
        HANDLE in = OpenRead(folder / "d.bin");
        BYTE got[5] = {};
        EXPECT_EQ(ReadSizedChunk(in, c.tag, got, c.size), c.expected) << c.what;
        EXPECT_EQ(SetFilePointer(in, 0, nullptr, FILE_CURRENT), c.position) << c.what;
        // The first data byte is 1 and no case damages it, so a nonzero got[0] means the data was
        // read.
        EXPECT_EQ(got[0] != 0, c.filled) << c.what;
        CloseHandle(in);
    }
}

TEST(SaveContainer, CrcIsStoredHighByteFirst) {
    // Find a data word whose chunk CRC is 0x1234.
    BYTE chunk[10] = {'R', 'M', 'S', 'N', 2, 0, 0, 0, 0, 0};
    // 0x10000 lies outside the 16-bit search range and stands for "not found".
    DWORD found = 0x10000;
    for (DWORD v = 0; v < 0x10000 && found == 0x10000; ++v) {
        chunk[8] = static_cast<BYTE>(v);
        chunk[9] = static_cast<BYTE>(v >> 8);
        // The CRC covers tag, size and data together, so the search runs over all ten bytes, not
        // just the two that vary.
        if (CalcCRC16(chunk, 10, nullptr) == 0x1234) found = v;
    }
    ASSERT_LT(found, 0x10000u);
    TestFolder folder;
    HANDLE out = OpenWrite(folder / "crc.bin");
    ASSERT_EQ(WriteSizedChunk(out, MakeSaveTag("RMSN"), chunk + 8, 2), 0);
    CloseHandle(out);
    const std::vector<BYTE> bytes = TestFolder::ReadFile(folder / "crc.bin");
    ASSERT_EQ(bytes.size(), 12u);
    // 0x1234 has two different bytes, so a swapped order would show. The CRC follows the 4 + 4 + 2
    // bytes before it, at offset 10.
    EXPECT_EQ(bytes[10], 0x12);
    EXPECT_EQ(bytes[11], 0x34);
}

TEST(SaveContainer, AFailedWriteLeavesThePreviousFileWhole) {
    TestFolder folder;
    const std::string path = folder / "keep.bin";
    TestFolder::WriteText(path, "previous");
    HRESULT hr = ReplaceSaveFile(folder.Program("keep.bin").c_str(), [](HANDLE file) {
        DWORD written = 0;
        WriteFile(file, "new and half", 12, &written, nullptr);
        return static_cast<HRESULT>(0x80070070);  // disk full
    });
    // The writer's own error code comes back unchanged.
    EXPECT_EQ(hr, static_cast<HRESULT>(0x80070070));
    const std::vector<BYTE> bytes = TestFolder::ReadFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "previous");
    EXPECT_TRUE(kqtest::TemporaryFilesOf(path).empty());
    // A temporary file a killed writer left is removed by the next save.
    const pid_t gone = fork();
    // The child exists only to supply a process id that is no longer in use. _exit ends it without
    // running the test program's exit handlers or flushing its copied stdio buffers.
    if (gone == 0) _exit(0);
    // Until it is waited for, an ended child keeps its process id and would still look present.
    waitpid(gone, nullptr, 0);
    // The name carries the id of the ended child, which marks the file as one whose writer is
    // gone.
    TestFolder::WriteText(path + "." + std::to_string(gone) + "-0.tmp", "stale stale stale");
    EXPECT_EQ(ReplaceSaveFile(folder.Program("keep.bin").c_str(),
                              [](HANDLE file) { return WriteSaveHeader(file); }),
              0);
    // Just the 10 header bytes, with nothing left of "previous" or of the stale text.
    EXPECT_EQ(TestFolder::ReadFile(path).size(), 10u);
    EXPECT_TRUE(kqtest::TemporaryFilesOf(path).empty());
}

// The file a reader was given is closed however the reader ends: with a result or by throwing.
TEST(SaveContainer, TheReadFileIsClosedAlsoWhenTheReaderThrows) {
    TestFolder folder;
    TestFolder::WriteText(folder / "read.bin", "bytes");
    const std::string path = folder.Program("read.bin");
    // Counted before the reads, so a handle left open by either way out shows as a difference.
    const std::size_t handles = platform::OpenHandleCount();
    EXPECT_EQ(ReadSaveFile(path.c_str(), [](HANDLE) { return E_BAD_RECORD; }), E_BAD_RECORD);
    EXPECT_EQ(platform::OpenHandleCount(), handles);
    // The exception must reach the caller as well as leave no handle open. The lambda names
    // HRESULT because a body that only throws would be deduced as returning void.
    EXPECT_THROW(ReadSaveFile(path.c_str(), [](HANDLE) -> HRESULT { throw std::bad_alloc(); }),
                 std::bad_alloc);
    EXPECT_EQ(platform::OpenHandleCount(), handles);
}

}  // namespace
}  // namespace save_test
