// The earlier data-file readers, the earlier parameter access and the battle word walker, read
// from files of the earlier data-file writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crc.h"
#include "data/battle_word_reader.h"
#include "data/earlier_cd_readers.h"
#include "data/file.h"
#include "data/record_buffer.h"
#include "formats/earlier_cd_writer.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"
#include "support/report_recorder.h"
#include "support/test_folder.h"

namespace {

using kqtools::AppendBattleWordSet;
using kqtools::CdEntryTable;
using Names = std::vector<std::pair<std::string, DWORD>>;

// The caller owns the handle: readers 1 and 2 leave it open after a load, while reader 3 closes it
// when its load succeeds. FILE_SHARE_READ lets one file be open twice at once, which the companion
// test needs. A failed open is not caught here; it comes back as INVALID_HANDLE_VALUE.
HANDLE OpenRead(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

// Each test gets its own folder, so names such as "bad.cd1" can be used again, and its own
// recorder, which collects what the readers report while they refuse a file.
class EarlierReadersTest : public ::testing::Test {
protected:
    // Writes through the folder's host path but returns the program's form of it, the one
    // CreateFileA is given.
    std::string Write(const std::string& name, const std::vector<BYTE>& bytes) {
        TestFolder::WriteFile(folder / name, bytes);
        return folder.Program(name);
    }
    TestFolder folder;
    ReportRecorder reports;
};

// A word file: entry 0 reads "fire"/"ice", entry 1 jumps to index 0, entry 2 reads five words
// (one of 50 bytes, one empty), entry 3 has no data.
struct WordFile {
    // The word sets are appended first because each append returns the offset that the entry then
    // stores. Entries are added in the order of their numbers, as the jumps name their targets by
    // index.
    WordFile() {
        CdEntryTable entries;
        DWORD set0 = AppendBattleWordSet(&data, 0x11, {"fire", "ice"});
        DWORD set2 =
            AppendBattleWordSet(&data, 0x22, {"a", std::string(50, 'L'), "", "four", "five"});
        index.push_back(entries.Add(1, 0, set0));
        // Command 4 takes its target from the second field, here index 0. Commands 1 and 2 both
        // read words at the data offset in the third field.
        index.push_back(entries.Add(4, 0, 0));
        index.push_back(entries.Add(2, 0, set2));
        // The offset 0xFFFFFFFF marks an entry without data; offset 0 would not do, since it is a
        // real place, the start of the first set.
        index.push_back(entries.Add(2, 0, 0xFFFFFFFF));
        index.push_back(entries.Add(4, 5, 0));  // jumps to entry 5 ...
        index.push_back(entries.Add(4, 4, 0));  // ... which jumps back: a loop
        table = entries.bytes();
    }
    // Builds the file anew on each call, so a test may damage its copy and still have a good one.
    std::vector<BYTE> Build() const { return kqtools::BuildCdFile1CRC(index, table, data); }
    std::vector<DWORD> index;
    std::vector<BYTE> table;
    std::vector<BYTE> data;
};

// Follows the cursor, a byte position in the entry table. Entries take 8 bytes, so index 2 stands
// at 16 and the six entries fill 48 bytes.
TEST_F(EarlierReadersTest, Reader1LoadsBlocksAndKeepsTheHandleOpen) {
    WordFile words;
    std::string path = Write("words.cd1", words.Build());
    HANDLE file = OpenRead(path);
    CCdReader1CRC reader;
    ASSERT_EQ(reader.Load(file, 0), S_OK);
    EXPECT_TRUE(CloseHandle(file));  // not closed by the reader
    EXPECT_EQ(reader.GetIndexCount(), 6u);
    EXPECT_EQ(reader.GetEntriesSize(), 48u);
    EXPECT_EQ(reader.GetDataSize(), words.data.size());
    EXPECT_EQ(reader.GetPosition(), 0u);
    EXPECT_EQ(reader.GetId(), 1);
    ASSERT_TRUE(reader.SeekIndex(2));
    EXPECT_EQ(reader.GetPosition(), 16u);
    // Six entries have the indexes 0 to 5. A refused seek leaves the cursor at 16, unlike
    // SetPosition below, which falls back to 0.
    EXPECT_FALSE(reader.SeekIndex(6));
    EXPECT_EQ(reader.GetPosition(), 16u);
    reader.SetPosition(1000);  // beyond the entries: the first entry
    EXPECT_EQ(reader.GetPosition(), 0u);
    reader.SetPosition(24);
    EXPECT_FALSE(reader.SeekData());  // entry 3 has no data
    // Release empties the reader, so the counts read 0 again and not the values of the file that
    // was loaded.
    reader.Release();
    EXPECT_FALSE(reader.IsLoaded());
    EXPECT_EQ(reader.GetIndexCount(), 0u);
}

// Runs single entries by placing the cursor at index times 8 and calling RunCommand, which picks
// the action by the entry's command number and puts the cursor back afterwards, whether the run
// succeeds or fails.
TEST_F(EarlierReadersTest, BattleWordsAreReadThroughTheCommandTable) {
    WordFile words;
    CCdReader1CRC reader;
    std::vector<BYTE> bytes = words.Build();
    ASSERT_EQ(reader.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
    CBattleWordReader walker;
    BattleWordSet set;
    ASSERT_EQ(walker.RunCommand(&reader, &set), S_OK);
    EXPECT_EQ(set.identifier, 0x11u);
    EXPECT_EQ(set.count, 2u);
    EXPECT_STREQ(set.words[0], "fire");
    // Lengths count the terminator: "fire" has 4 characters and a length of 5.
    EXPECT_EQ(set.lengths[0], 5u);
    EXPECT_STREQ(set.words[1], "ice");
    EXPECT_EQ(set.lengths[2], 0u);  // the slot beyond the count is clear

    // Entry 1 jumps to entry 0, runs it and comes back.
    set = BattleWordSet{};
    // Position 8 is entry 1. The set was cleared just before, so "fire" can only come from the
    // entry that the jump reached.
    reader.SetPosition(8);
    ASSERT_EQ(walker.RunCommand(&reader, &set), S_OK);
    EXPECT_STREQ(set.words[0], "fire");
    EXPECT_EQ(reader.GetPosition(), 8u);

    // Five words: three kept; the long one skipped with its length, the empty one 0.
    reader.SetPosition(16);
    // The set is not cleared here: it still holds the words of the run before, and the new run has
    // to replace all three slots.
    ASSERT_EQ(walker.RunCommand(&reader, &set), S_OK);
    EXPECT_EQ(set.identifier, 0x22u);
    EXPECT_EQ(set.count, 3u);
    EXPECT_STREQ(set.words[0], "a");
    // The word of 50 characters keeps its slot: its length is 50 + 1 = 51 but its text is empty. A
    // caller can thus tell a skipped word from one that is empty in the file, whose length is 0
    // and not 1.
    EXPECT_EQ(set.lengths[1], 51u);
    EXPECT_STREQ(set.words[1], "");
    EXPECT_EQ(set.lengths[2], 0u);

    // No data: the set stays as it was.
    reader.SetPosition(24);
    // S_FALSE passes a SUCCEEDED test, so a caller has to compare with S_OK to learn whether the
    // set was filled.
    EXPECT_EQ(walker.RunCommand(&reader, &set), S_FALSE);
    EXPECT_EQ(set.identifier, 0x22u);

    // A loop of jumps is refused, and the cursor comes back.
    reader.SetPosition(32);
    EXPECT_EQ(walker.RunCommand(&reader, &set), E_BAD_RECORD);
    EXPECT_EQ(reader.GetPosition(), 32u);
}

// Cuts the word data before the file is built around it. The checksums then fit the shortened data
// and the load succeeds, so it is the walker that must notice that the words run past the end.
TEST_F(EarlierReadersTest, BattleWordsCutShortAreDamaged) {
    std::vector<BYTE> data;
    AppendBattleWordSet(&data, 1, {"abcdef"});
    CdEntryTable entries;
    entries.Add(1, 0, 0);
    for (std::size_t cut : {4u, 11u, 15u, 18u}) {
        std::vector<BYTE> part(data.begin(), data.begin() + cut);
        std::vector<BYTE> bytes = kqtools::BuildCdFile1CRC({0}, entries.bytes(), part);
        CCdReader1CRC reader;
        ASSERT_EQ(reader.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
        CBattleWordReader walker;
        BattleWordSet set;
        EXPECT_EQ(walker.RunCommand(&reader, &set), E_BAD_RECORD) << cut;
    }
}

// Every case is loaded twice, through a handle and from memory, and must leave the reader unloaded
// both ways. The two ways differ in one result only, that of the cut file.
TEST_F(EarlierReadersTest, Reader1RefusesDamagedFiles) {
    WordFile words;
    std::vector<BYTE> good = words.Build();
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        HRESULT expected;
    };
    std::vector<Case> cases;
    // One place in each part of the file. The header is three sizes of 4 bytes and a 2-byte
    // checksum, 14 in all; the index follows with 6 * 4 = 24 bytes and its own checksum. So 3 lies
    // in a size, 15 in the index and 45 in the entries, while the last place is counted from the
    // end.
    for (std::size_t at :
         {std::size_t{3}, std::size_t{15}, std::size_t{14 + 24 + 2 + 5}, good.size() - 3}) {
        auto b = good;
        b[at] ^= 0x10;
        cases.push_back({"flipped byte", b, E_BAD_RECORD});
    }
    cases.push_back({"cut", std::vector<BYTE>(good.begin(), good.end() - 1), E_HANDLE_EOF});
    {
        // The header's checksum is right here, so the sizes themselves must be refused. Two of
        // 0x7FFFFFF0 and one of 8 add up to 0xFFFFFFE8, which still fits in 32 bits but is far
        // more than the 14 bytes present.
        varc::RecordBuffer h;
        h.Put32(0x7FFFFFF0);
        h.Put32(0x7FFFFFF0);
        h.Put32(8);
        h.PutCrcSince(0);
        cases.push_back({"huge sizes", h.bytes(), E_BAD_RECORD});
    }
    for (const Case& c : cases) {
        std::string path = Write("bad.cd1", c.bytes);
        HANDLE file = OpenRead(path);
        CCdReader1CRC reader;
        EXPECT_EQ(reader.Load(file, 0), c.expected) << c.what;
        EXPECT_FALSE(reader.IsLoaded());
        // Succeeds only if the failed load left the handle open.
        EXPECT_TRUE(CloseHandle(file));
        // From memory the size is known: a cut file is damaged before anything is read.
        CCdReader1CRC memory;
        EXPECT_EQ(memory.LoadFromMemory(c.bytes.data(), static_cast<DWORD>(c.bytes.size())),
                  c.expected == E_HANDLE_EOF ? E_BAD_RECORD : c.expected)
            << c.what;
    }
    EXPECT_TRUE(reports.Contains("error"));
}

// Reader 2 keeps the name records in file order, neither sorted nor checked for empty names, so
// record i must match the i-th pair given to the writer.
TEST_F(EarlierReadersTest, Reader2WalksItsRecords) {
    CdEntryTable entries;
    entries.Add(7, 1, 0);
    std::vector<BYTE> data = {1, 2, 3, 4};
    Names records = {{"zeta", 5}, {"", 6}, {"alpha", 7}};
    std::string path = Write("two.cd2", kqtools::BuildCdFile2(records, entries.bytes(), data));
    HANDLE file = OpenRead(path);
    CCdReader2 reader;
    ASSERT_EQ(reader.Load(file, 0), S_OK);
    EXPECT_TRUE(CloseHandle(file));
    ASSERT_EQ(reader.GetIndexCount(), 3u);
    for (DWORD i = 0; i < 3; ++i) {
        // A record is a 4-byte value, a 4-byte name length and the name without a terminator. The
        // text therefore has to be taken by length, and the empty name is a record of just 8
        // bytes.
        const BYTE* r = reader.GetNameRecord(i);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(ReadLE32(r), records[i].second);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 8), ReadLE32(r + 4)),
                  records[i].first);
    }
    EXPECT_EQ(reader.GetNameRecord(3), nullptr);
    EXPECT_EQ(reader.GetId(), 7);
    ASSERT_TRUE(reader.SeekData());
    EXPECT_EQ(reader.ReadU32(), 0x04030201u);
    // Reading past the data gives 0 and no error, so a caller cannot tell it from a stored 0.
    EXPECT_EQ(reader.ReadU32(), 0u);  // past the data

    std::vector<BYTE> good = kqtools::BuildCdFile2(records, entries.bytes(), data);
    std::vector<BYTE> longName = good;
    // The first record starts after the 16-byte header, and its length field follows the 4-byte
    // value.
    WriteLE32(longName.data() + 16 + 4, 1000);  // the first name runs past the table
    std::vector<BYTE> tooMany = good;
    WriteLE32(tooMany.data() + 4, 4);  // four records announced, three present
    std::vector<BYTE> cut(good.begin(), good.end() - 2);
    for (const auto& [bytes, expected] : std::vector<std::pair<std::vector<BYTE>, HRESULT>>{
             {longName, E_BAD_RECORD}, {tooMany, E_BAD_RECORD}, {cut, E_BAD_RECORD}}) {
        CCdReader2 bad;
        EXPECT_EQ(bad.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())), expected);
        EXPECT_FALSE(bad.IsLoaded());
    }
    // Through a handle the size is not known: the read comes short.
    HANDLE cutFile = OpenRead(Write("cut.cd2", cut));
    CCdReader2 bad;
    EXPECT_EQ(bad.Load(cutFile, 0), E_HANDLE_EOF);
    EXPECT_TRUE(CloseHandle(cutFile));
}

// The names are given out of order on purpose, to show that they come back sorted. The value of
// "scene02" is 8, the position of the second entry, whose data offset 4 leads to the number 8.
std::vector<BYTE> SampleFile3() {
    CdEntryTable entries;
    entries.Add(1, 0, 0);
    entries.Add(2, 0, 4);
    return kqtools::BuildCdFile3({{"scene02", 8}, {"scene01", 0}, {KQ_CP932("シーン"), 0}},
                                 {{"v", 3}}, entries.bytes(), {9, 0, 0, 0, 8, 0, 0, 0});
}

TEST_F(EarlierReadersTest, Reader3UnmasksSortedNameTablesAndClosesTheHandle) {
    std::string path = Write("three.cd3", SampleFile3());
    HANDLE file = OpenRead(path);
    CCdReader3 reader;
    ASSERT_EQ(reader.Load(file, 0), S_OK);
    EXPECT_FALSE(CloseHandle(file));  // closed by the reader
    ASSERT_EQ(reader.GetIndexCount(), 3u);
    auto name = [](const BYTE* r) {
        return std::string(reinterpret_cast<const char*>(r + 8), ReadLE32(r + 4));
    };
    // The order is by bytes: "scene01" comes before "scene02", and the Japanese name is last
    // because its first CP932 byte, 0x83, is greater than 's'.
    EXPECT_EQ(name(reader.GetNameRecord(0)), "scene01");
    EXPECT_EQ(name(reader.GetNameRecord(1)), "scene02");
    EXPECT_EQ(ReadLE32(reader.GetNameRecord(1)), 8u);
    EXPECT_EQ(name(reader.GetNameRecord(2)), KQ_CP932("シーン"));
    ASSERT_EQ(reader.GetIndexCount2(), 1u);
    EXPECT_EQ(name(reader.GetNameRecord2(0)), "v");
    EXPECT_EQ(reader.GetEntriesSize(), 16u);
    // Goes the way from a name to its data: value 8 is entry 1, its offset is 4, and the four
    // bytes there read as 8.
    reader.SetPosition(8);
    ASSERT_TRUE(reader.SeekData());
    EXPECT_EQ(reader.ReadU32(), 8u);
    reader.Release();
    EXPECT_EQ(reader.GetIndexCount2(), 0u);
}

// Ownership passes to reader 3 only when the load succeeds. After a refusal the caller must still
// close the handle, and the CloseHandle below proves that it can.
TEST_F(EarlierReadersTest, Reader3RefusesDamagedFilesAndLeavesTheHandleOpen) {
    std::vector<BYTE> good = SampleFile3();
    std::vector<std::vector<BYTE>> bad;
    for (std::size_t at : {std::size_t{0}, std::size_t{4}, std::size_t{20}, std::size_t{40},
                           good.size() - 6, good.size() - 1}) {
        auto b = good;
        b[at] ^= 0x01;
        bad.push_back(b);
    }
    {
        auto b = good;
        WriteLE32(b.data() + 8, 1000);  // count1 larger than its table can hold
        // Renews the checksum of the 32 header bytes, stored high byte first, so that the file is
        // refused for its count and not for a wrong checksum.
        WORD crc = CalcCRC16(b.data(), 32, nullptr);
        b[32] = static_cast<BYTE>(crc >> 8);
        b[33] = static_cast<BYTE>(crc);
        bad.push_back(b);
    }
    for (std::size_t i = 0; i < bad.size(); ++i) {
        std::string path = Write("bad.cd3", bad[i]);
        HANDLE file = OpenRead(path);
        CCdReader3 reader;
        EXPECT_EQ(reader.Load(file, 0), E_BAD_RECORD) << i;
        EXPECT_TRUE(CloseHandle(file)) << i;
        EXPECT_FALSE(reader.IsLoaded());
    }
}

// The first handle and position are the script's, the second pair the companion's;
// INVALID_HANDLE_VALUE stands for no companion.
TEST_F(EarlierReadersTest, ParamAccessOpensScriptAndCompanion) {
    std::string script = Write("s.cd3", SampleFile3());
    std::vector<BYTE> damaged = SampleFile3();
    damaged[40] ^= 1;
    std::string bad = Write("bad.cd3", damaged);
    {
        CParamAccess access;
        ASSERT_EQ(access.Open(OpenRead(script), 0, INVALID_HANDLE_VALUE, 0), S_OK);
        EXPECT_TRUE(access.IsLoaded());
        EXPECT_FALSE(access.HasCompanion());
        // Opens again without a Release in between: the accessor takes new files while it is
        // loaded.
        ASSERT_EQ(access.Open(OpenRead(script), 0, OpenRead(script), 0), S_OK);
        EXPECT_TRUE(access.HasCompanion());
        EXPECT_EQ(access.GetCompanion().GetIndexCount(), 3u);
        // The accessor owns the stacks in this list, and Release drops them together with both
        // files.
        access.GetStacks().push_back(std::make_unique<SParamStack>());
        access.Release();
        EXPECT_FALSE(access.IsLoaded());
        EXPECT_FALSE(access.HasCompanion());
        EXPECT_TRUE(access.GetStacks().empty());
    }
    {
        CParamAccess access;
        HANDLE companion = OpenRead(bad);
        // The script is good, yet a damaged companion fails the whole call and leaves neither of
        // the two loaded.
        EXPECT_EQ(access.Open(OpenRead(script), 0, companion, 0), E_BAD_RECORD);
        EXPECT_TRUE(CloseHandle(companion));  // left open for the caller
        EXPECT_FALSE(access.IsLoaded());
        EXPECT_FALSE(access.HasCompanion());
        HANDLE first = OpenRead(bad);
        EXPECT_EQ(access.Open(first, 0, INVALID_HANDLE_VALUE, 0), E_BAD_RECORD);
        EXPECT_TRUE(CloseHandle(first));
    }
    {
        CParamAccess access;
        CParamCtrl ctrl(&access);
        ctrl.SetStack(new SParamStack);  // freed by the accessor's destructor
        EXPECT_EQ(ctrl.GetAccess(), &access);
    }
    EXPECT_EQ(CCdReader3().Reserved(0), E_NOTIMPL);
}

}  // namespace
