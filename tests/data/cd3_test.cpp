/*
 * Builds small CD3 files in memory, loads them and checks what can be found and read in them.
 * Cd3Builder turns names, entries and pool data into bytes, CCdReader3Factor checks and holds
 * those bytes, and a CCdReader31 attached to it walks the entries and their data. Names lead to
 * byte offsets in the entry table, and entries lead to offsets in the data pool. Other tests flip
 * or rewrite single bytes, repairing a CRC where the check behind it is meant, and expect the load
 * to be refused. The last part loads through file handles and archive members and counts open
 * handles to find leaks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crc.h"
#include "core/path_utils.h"
#include "data/cd3_archive.h"
#include "data/cd3_reader.h"
#include "data/file_utils.h"
#include "data/varc_writer.h"
#include "formats/cd3_writer.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/path_map.h"
#include "support/test_folder.h"

namespace {

// Names are stored and compared as CP932 bytes, while this source is UTF-8.
std::string Cp932Text(const std::string& utf8) {
    std::string out;
    EXPECT_TRUE(platform::Utf8ToCp932(utf8, &out));
    return out;
}

// A small script-like file: labels in table 1, entry points in 2, return points in 3.
kqtools::Cd3Builder SampleBuilder() {
    kqtools::Cd3Builder b;
    // Returns the text's offset in the data pool, which an entry then stores as its value. The
    // text therefore has to be added before the entry that uses it.
    DWORD text = b.AddText("hello", 0);
    // An entry takes 8 bytes: two 16-bit words, the id and the argument count, then a 32-bit
    // value. Four entries start at 0, 8, 16 and 24 and the table ends at 32; the name values below
    // are such offsets.
    b.AddEntry(10, 1, 0);            // 0: command 10 with one argument
    b.AddEntry(4, 0, 1234);          // 8: a number
    b.AddEntry(20, 0, text);         // 16: a record with data
    b.AddEntry(30, 0, CD3_NO_DATA);  // 24: a record without data
    b.AddName(1, "start", 0);
    b.AddName(1, "a", 8);
    b.AddName(1, "ab", 16);
    b.AddName(1, Cp932Text("ｱ"), 24);  // half-width katakana, one byte
    b.AddName(1, Cp932Text("ア"), 0);  // double-byte: sorts after every single byte
    b.AddName(1, Cp932Text("ｱb"), 8);  // with "ｱ" and "アx": an order without a cycle
    b.AddName(1, Cp932Text("アx"), 16);
    b.AddName(1, "end", 32);  // the end of the table: allowed
    // Shows that a name may hold a value that is no entry offset: FindValue can return it, but
    // SeekName refuses to move there.
    b.AddName(1, "top bit", 0x80000000);
    b.AddName(2, "entry", 8);
    b.AddName(3, Cp932Text("戻り先"), 16);
    return b;
}

std::vector<BYTE> Build(const kqtools::Cd3Builder& b) {
    std::vector<BYTE> bytes;
    std::string error;
    EXPECT_TRUE(b.Build(&bytes, &error)) << error;
    return bytes;
}

TEST(Cd3, WrittenAndReadBackSearchedInTheThreeTables) {
    std::vector<BYTE> bytes = Build(SampleBuilder());
    CCdReader3Factor r;
    ASSERT_EQ(r.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
    // Counts table 1 alone; the names in tables 2 and 3 are not included.
    EXPECT_EQ(r.GetNameCount(), 9u);
    EXPECT_EQ(r.FindValue(1, "start"), 0u);
    EXPECT_EQ(r.FindValue(1, "a"), 8u);  // a prefix of "ab" and the reverse are both found
    EXPECT_EQ(r.FindValue(1, "ab"), 16u);
    EXPECT_EQ(r.FindValue(1, Cp932Text("ｱ").c_str()), 24u);
    EXPECT_EQ(r.FindValue(1, Cp932Text("ア").c_str()), 0u);
    EXPECT_EQ(r.FindValue(1, Cp932Text("ｱb").c_str()), 8u);
    EXPECT_EQ(r.FindValue(1, Cp932Text("アx").c_str()), 16u);
    EXPECT_EQ(r.FindValue(1, "abc"), 0xFFFFFFFFu);
    EXPECT_EQ(r.FindValue(1, "Start"), 0xFFFFFFFFu);  // case-sensitive
    EXPECT_EQ(r.FindValue(2, "entry"), 8u);
    EXPECT_EQ(r.FindValue(2, "start"), 0xFFFFFFFFu);
    EXPECT_EQ(r.FindValue(3, Cp932Text("戻り先").c_str()), 16u);
    EXPECT_EQ(r.FindValue(4, "start"), 0xFFFFFFFFu);
    // The double-byte name sorts after the single-byte ones: it is the last record.
    const BYTE* last = r.GetNameRecord(8);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(std::string(CdRecordName(last), CdRecordLength(last)), Cp932Text("アx"));
    const BYTE* before = r.GetNameRecord(7);
    EXPECT_EQ(std::string(CdRecordName(before), CdRecordLength(before)), Cp932Text("ア"));
    EXPECT_EQ(r.GetNameRecord(9), nullptr);
    // The tables by number, 1 to 3; other numbers have none.
    struct {
        int k;
        DWORD count;
    } tables[] = {{0, 0}, {1, 9}, {2, 1}, {3, 1}, {4, 0}};
    for (const auto& t : tables) {
        EXPECT_EQ(r.GetTableCount(t.k), t.count) << t.k;
        EXPECT_EQ(r.GetTable(t.k) != nullptr, t.count != 0) << t.k;
    }
    EXPECT_EQ(r.GetTable(1)[8], last);
    EXPECT_EQ(CdRecordValue(r.GetTable(2)[0]), 8u);
    EXPECT_EQ(CdRecordValue(r.GetTable(3)[0]), 16u);

    CCdReader31 c;
    // The cursor reads from r and starts at entry 0. r is declared first and so outlives it.
    c.Attach(&r);
    EXPECT_EQ(c.GetRecordId(), 10u);
    EXPECT_EQ(c.GetEntryWord(1), 1u);
    // Next returns 0 when it moved on and 1 when it wrapped to the start. GetPreviousId then gives
    // the id of the entry just left.
    EXPECT_EQ(c.Next(), 0u);
    EXPECT_EQ(c.GetPreviousId(), 10u);
    EXPECT_EQ(c.GetIndexWord(1), 1234u);
    ASSERT_TRUE(c.SeekName(1, "ab"));
    EXPECT_EQ(c.GetPosition(), 16u);
    ASSERT_TRUE(c.SeekRecordData());
    // Holds the 5 characters and the terminator that ReadMaskedString adds. The mask is 0 because
    // the text was added with 0.
    char text[8];
    c.ReadMaskedString(text, 5, 0);
    EXPECT_STREQ(text, "hello");
    c.ReadMaskedString(text, 0, 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(c.ReadU8(), 0u);  // past the end of the pool: zeros, nothing read outside
    EXPECT_EQ(c.ReadU32(), 0u);

    ASSERT_TRUE(c.SeekName(1, Cp932Text("ｱ").c_str()));
    const BYTE* readPointer = c.GetReadPointer();
    EXPECT_FALSE(c.SeekRecordData());  // no data: the read pointer stays
    EXPECT_EQ(c.GetReadPointer(), readPointer);
    EXPECT_EQ(c.Next(), 1u);  // the last entry wraps to the first
    EXPECT_EQ(c.GetPosition(), 0u);
    // After a wrap the previous id is 0, not the 30 of the entry just left.
    EXPECT_EQ(c.GetPreviousId(), 0u);

    EXPECT_FALSE(c.SeekName(1, "top bit"));  // found, but not an entry offset
    EXPECT_FALSE(c.SeekName(1, "missing"));
    // Offset 32 is the end of the table, a valid position without an entry, and Next wraps from
    // there.
    EXPECT_TRUE(c.SeekName(1, "end"));
    EXPECT_EQ(c.Next(), 1u);
    c.SetPosition(8);
    EXPECT_EQ(c.GetPosition(), 8u);
    // 33 lies past the 32 bytes of entries, so the position falls back to 0.
    c.SetPosition(33);
    EXPECT_EQ(c.GetPosition(), 0u);
}

TEST(Cd3, EmptyFile) {
    kqtools::Cd3Builder b;
    std::vector<BYTE> bytes = Build(b);
    // A header of 40 bytes with its CRC makes 42. The three name tables, the entry table and the
    // pool are empty but keep a 2-byte CRC each, which adds 10.
    EXPECT_EQ(bytes.size(), 42u + 10u);
    CCdReader3Factor r;
    ASSERT_EQ(r.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
    EXPECT_EQ(r.FindValue(1, "x"), 0xFFFFFFFFu);
    CCdReader31 c;
    c.Attach(&r);
    EXPECT_EQ(c.Next(), 1u);
    EXPECT_EQ(c.Next(), 1u);
    EXPECT_EQ(c.GetRecordId(), 0u);
    CCdReader31 detached;  // attached to nothing: no record, no data
    EXPECT_EQ(detached.GetRecordId(), 0u);
    EXPECT_EQ(detached.Next(), 1u);
    EXPECT_EQ(detached.ReadU32(), 0u);
}

TEST(Cd3, LoadFromAHandleClosesItOnlyOnSuccess) {
    TestFolder dir;
    std::vector<BYTE> bytes = Build(SampleBuilder());
    TestFolder::WriteFile(dir / "good.cd3", bytes);
    // Byte 60 lies in name table 1, which starts at 42. Its CRC is not repaired.
    bytes[60] ^= 1;
    TestFolder::WriteFile(dir / "bad.cd3", bytes);
    for (bool good : {true, false}) {
        const std::string path = dir.Program(good ? "good.cd3" : "bad.cd3");
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        // Counted after the open, so a reader that closes the handle leaves one less. After a
        // failed load the handle still belongs to the caller, who closes it below.
        std::size_t open = platform::OpenHandleCount();
        CCdReader3Factor r;
        HRESULT hr = r.Load(h, static_cast<DWORD>(bytes.size()));
        if (good) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(platform::OpenHandleCount(), open - 1);
            EXPECT_EQ(r.FindValue(2, "entry"), 8u);
        } else {
            EXPECT_EQ(hr, E_BAD_RECORD);
            EXPECT_EQ(platform::OpenHandleCount(), open);
            EXPECT_EQ(r.GetNameCount(), 0u);
            CloseHandle(h);
        }
    }
}

void RepairCrc(std::vector<BYTE>& b, std::size_t start, std::size_t length) {
    WriteBE16(b.data() + start + length,
              CalcCRC16(b.data() + start, static_cast<DWORD>(length), nullptr));
}

TEST(Cd3, DamagedFilesAreRefused) {
    const std::vector<BYTE> good = Build(SampleBuilder());
    // Bytes 12, 32 and 36 of the header hold the sizes of name table 1, the entry table and the
    // data pool.
    const DWORD size1 = ReadLE32(good.data() + 12);
    const std::size_t table1 = 42, table2 = table1 + size1 + 2;
    // Found from the end of the file backwards: the pool's CRC, the pool, the entry table's CRC,
    // the entry table.
    const std::size_t entries =
        good.size() - 2 - ReadLE32(good.data() + 36) - 2 - ReadLE32(good.data() + 32);
    using B = std::vector<BYTE>;
    struct Case {
        const char* what;
        // The table positions are passed in, so the lambdas capture nothing and fit a plain
        // function pointer.
        void (*damage)(B&, std::size_t, std::size_t, std::size_t);
    } cases[] = {
        {"header CRC", [](B& b, std::size_t, std::size_t, std::size_t) { b[20] ^= 1; }},
        {"magic",
         [](B& b, std::size_t, std::size_t, std::size_t) {
             b[0] = 'X';
             RepairCrc(b, 0, 40);
         }},
        {"version",
         [](B& b, std::size_t, std::size_t, std::size_t) {
             b[6] = 2;
             RepairCrc(b, 0, 40);
         }},
        {"name byte", [](B& b, std::size_t t1, std::size_t, std::size_t) { b[t1 + 9] ^= 4; }},
        {"name table 2 value", [](B& b, std::size_t, std::size_t t2, std::size_t) { b[t2] ^= 1; }},
        {"entry table", [](B& b, std::size_t, std::size_t, std::size_t e) { b[e + 3] ^= 1; }},
        {"data pool", [](B& b, std::size_t, std::size_t, std::size_t) { b[b.size() - 4] ^= 1; }},
        {"truncated", [](B& b, std::size_t, std::size_t, std::size_t) { b.resize(b.size() - 1); }},
        {"entry table size not a multiple of 8",
         [](B& b, std::size_t, std::size_t, std::size_t) {
             // Four entries make 32 bytes; 28 would cut the last one in half.
             WriteLE32(b.data() + 32, ReadLE32(b.data() + 32) - 4);
             RepairCrc(b, 0, 40);
         }},
        {"more records than the table holds",
         [](B& b, std::size_t, std::size_t, std::size_t) {
             WriteLE32(b.data() + 8, ReadLE32(b.data() + 8) + 1);
             RepairCrc(b, 0, 40);
         }},
        {"fewer records than the table holds",
         [](B& b, std::size_t, std::size_t, std::size_t) {
             WriteLE32(b.data() + 8, ReadLE32(b.data() + 8) - 1);
             RepairCrc(b, 0, 40);
         }},
        {"a name length running past the table",
         [](B& b, std::size_t t1, std::size_t, std::size_t) {
             // The length is stored XORed with CD3_LENGTH_MASK, so this one reads back as
             // 0x7FFFFFFF.
             WriteLE32(b.data() + t1 + 4, 0x7FFFFFFF ^ CD3_LENGTH_MASK);
         }},
        {"sizes larger than the file",
         [](B& b, std::size_t, std::size_t, std::size_t) {
             // Adding just the 32 bytes of entries to this pool size gives 0x80000010, more than a
             // signed 32-bit sum can hold.
             WriteLE32(b.data() + 36, 0x7FFFFFF0);
             RepairCrc(b, 0, 40);
         }},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> bytes = good;
        c.damage(bytes, table1, table2, entries);
        CCdReader3Factor r;
        EXPECT_EQ(r.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())), E_BAD_RECORD)
            << c.what;
        // A refused load leaves the reader empty, not holding the parts that were read before the
        // fault was met.
        EXPECT_EQ(r.GetEntryTable(), nullptr) << c.what;
        EXPECT_EQ(r.FindValue(1, "start"), 0xFFFFFFFFu) << c.what;
    }
    // A reader that failed can be loaded again.
    CCdReader3Factor r;
    std::vector<BYTE> bad = good;
    bad[20] ^= 1;
    EXPECT_NE(r.LoadFromMemory(bad.data(), static_cast<DWORD>(bad.size())), S_OK);
    EXPECT_EQ(r.LoadFromMemory(good.data(), static_cast<DWORD>(good.size())), S_OK);
    // Reserved reports E_NOTIMPL but still empties the reader that the line above had filled, as
    // the name count shows.
    EXPECT_EQ(r.Reserved(0), E_NOTIMPL);
    EXPECT_EQ(r.GetNameCount(), 0u);
}

TEST(Cd3, WriterRefusesADuplicateName) {
    kqtools::Cd3Builder b;
    b.AddName(2, "x", 0);
    // The same name in the same table with another value: a lookup could return only one of the
    // two.
    b.AddName(2, "x", 8);
    std::vector<BYTE> bytes;
    std::string error;
    EXPECT_FALSE(b.Build(&bytes, &error));
    EXPECT_NE(error.find("twice"), std::string::npos);
}

TEST(Cd3, DataOffsetsOutsideThePoolStayInside) {
    kqtools::Cd3Builder b;
    b.AddData("abcd", 4);
    b.AddEntry(1, 0, 2);           // two bytes before the end
    b.AddEntry(2, 0, 0x7FFFFFFF);  // far outside
    std::vector<BYTE> bytes = Build(b);
    CCdReader3Factor r;
    ASSERT_EQ(r.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
    CCdReader31 c;
    c.Attach(&r);
    ASSERT_TRUE(c.SeekRecordData());
    // Words are little-endian: 'c' is 0x63 and 'd' is 0x64, giving 0x6463. That uses up the pool,
    // so the next read gives 0.
    EXPECT_EQ(c.ReadInt16(), static_cast<WORD>('c' | ('d' << 8)));
    EXPECT_EQ(c.ReadInt16(), 0u);
    c.Next();
    // An offset outside the pool is brought back to its end, here 4 bytes past its start.
    EXPECT_EQ(c.GetRecordData(), r.GetDataPool() + r.GetDataPoolSize());
    char text[10];
    c.ReadMaskedString(text, 9, 0x11);
    // Zeros read past the end are not unmasked: with the mask applied they would be 0x11.
    EXPECT_EQ(std::string(text, 9), std::string(9, '\0'));
}

}  // namespace

namespace {

TEST(Cd3, LoadFromAnArchiveMemberClosesTheDuplicateOnFailure) {
    TestFolder dir;
    std::vector<BYTE> good = Build(SampleBuilder());
    std::vector<BYTE> bad = good;
    bad[60] ^= 1;
    varc::ArchiveMember a, b;
    a.name = "good.cd3", a.data = good;
    b.name = "bad.cd3", b.data = bad;
    std::string error;
    ASSERT_EQ(varc::WriteSingleArchive(dir / "q.arc", {a, b}, &error), 0u) << error;
    // The folder is given with its trailing backslash.
    const std::string folder = platform::ToProgramPath(dir.path()) + "\\";
    SetDataFolder(folder.c_str());
    const int mode = GetResourceLoadMode();
    // Data folder and load mode are shared by the whole program, so both are put back at the end.
    // In this mode the members can come from the archive alone.
    SetResourceLoadMode(RESOURCE_ARCHIVE_ONLY);
    const std::size_t open = platform::OpenHandleCount();
    {
        CCdReader3Factor reader;
        EXPECT_EQ(LoadCd3FromArchive(&reader, "good.cd3", "q.arc"), S_OK);
        EXPECT_EQ(reader.FindValue(2, "entry"), 8u);
    }
    EXPECT_EQ(platform::OpenHandleCount(), open);
    {
        CCdReader3Factor reader;
        // Load leaves the handle open when it fails, so LoadCd3FromArchive has to close it itself.
        // The handle count below would show one left over.
        EXPECT_EQ(LoadCd3FromArchive(&reader, "bad.cd3", "q.arc"), E_BAD_RECORD);
        EXPECT_EQ(LoadCd3FromArchive(&reader, "none.cd3", "q.arc") < 0, true);
    }
    EXPECT_EQ(platform::OpenHandleCount(), open) << "no handle is left open";
    SetResourceLoadMode(mode);
    SetDataFolder("");
}

}  // namespace
