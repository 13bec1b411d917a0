// The global save: the chunk offsets, the checks of its reader and the record's accessors.
#include <cstring>

#include "data/bit_switch.h"
#include "data/global_save.h"
#include "data/save_container.h"
#include "data/scenario_variable.h"
#include "support/save_fixture.h"

namespace save_test {
namespace {

// Writes a global save into a temporary folder, checks its raw bytes at fixed offsets, and feeds
// the same bytes, whole or with one changed, back through the reader. The fixture's Write and Read
// share one path, so the bytes given to Read replace the file that Write made. The character count
// has to be set before AllocGlobalArrays, because the arrays are sized by it, and Reset then gives
// them their starting state. The later tests use the record alone, for its ranges and for what
// Reset leaves.
class GlobalSave : public ::testing::Test {
protected:
    void SetUp() override {
        UseCharacters(3);
        ASSERT_EQ(record_.AllocGlobalArrays(), 0);
        record_.Reset();
        variables_.Create(20);
        variables_.AddName("clear", 0);
        path_ = folder_ / "kq7735-0000.bin";
    }
    // The title id is global state and RecordAccessors leaves it at 2, so it goes back to 0 for
    // the next test.
    void TearDown() override { SetApplicationTitleId(0); }
    std::vector<BYTE> Write() {
        EXPECT_EQ(WriteGlobalSaveFile(folder_.Program("kq7735-0000.bin").c_str(), &record_,
                                      &flags1_, &flags2_, &variables_),
                  0);
        return TestFolder::ReadFile(path_);
    }
    // The flags go into local switches, so flags1_ and flags2_ keep what the test set, while the
    // variables are read into the fixture's own variables_.
    HRESULT Read(CGlobalSaveData* into, const std::vector<BYTE>& bytes) {
        TestFolder::WriteFile(path_, bytes);
        CBitSwitchDynamic f1, f2;
        return ReadGlobalSaveFile(folder_.Program("kq7735-0000.bin").c_str(), into, &f1, &f2,
                                  &variables_);
    }

    TestFolder folder_;
    std::string path_;
    CGlobalSaveData record_;
    CBitSwitchDynamic flags1_, flags2_;
    CScenarioVariable variables_;
};

TEST_F(GlobalSave, ChunkOffsets) {
    record_.SetCgViewed(9);
    flags1_.SetBit("main", 3);
    const std::vector<BYTE> file = Write();
    struct Chunk {
        size_t at;
        const char* tag;
        size_t end;  // one past its CRC
    };
    // A CG chunk has 4 bytes of tag, 4 of size, 116 of data and 2 of CRC, so 24 + 126 = 150. The
    // gap from 304 to 308 is a bare number outside the chunks.
    const Chunk chunks[] = {
        {10, "GLBL", 24},   {24, "CG\0\0", 150}, {150, "CG\0\0", 276},
        {276, "RMSN", 290}, {290, "RMSN", 304},  {308, "RMSN", 308 + 10 + 4},
    };
    for (const Chunk& c : chunks) {
        // The length 4 is given because the CG tag holds NULs, at which a plain C string would
        // end.
        EXPECT_EQ(std::string(file.begin() + c.at, file.begin() + c.at + 4), std::string(c.tag, 4))
            << c.at;
        EXPECT_TRUE(CrcChecks(file, c.at, c.end)) << c.at;
    }
    EXPECT_EQ(ReadLE32(file.data() + 304), 4u);
    EXPECT_EQ(std::string(file.begin() + 322, file.begin() + 326), "SWTC");
    // CG 9 is bit 1 of data byte 1 (9 = 8 + 1), hence 0x02 after the 8 bytes of tag and size.
    EXPECT_EQ(file[150 + 8 + 1], 0x02);  // CG 9 viewed
    EXPECT_EQ(std::string(file.end() - 32, file.end() - 28), "OTHR");
    EXPECT_EQ(std::string(file.end() - 28, file.end() - 25), std::string("--\0", 3));
    // The two 7-byte name fields are zero after their text: no leftover bytes reach the file.
    for (const auto* field : {file.data() + file.size() - 28, file.data() + file.size() - 21})
        EXPECT_EQ(std::string(field + strnlen(reinterpret_cast<const char*>(field), 7), field + 7),
                  std::string(7 - strnlen(reinterpret_cast<const char*>(field), 7), '\0'));

    CGlobalSaveData back;
    ASSERT_EQ(back.AllocGlobalArrays(), 0);
    ASSERT_EQ(Read(&back, file), 0);
    EXPECT_TRUE(back.IsCgViewed(9));
    EXPECT_TRUE(back.IsCharacterHeard(2));
    char name[8];
    ASSERT_TRUE(back.GetSecondNamePart(name, sizeof(name)));
    EXPECT_STREQ(name, "--");
}

TEST_F(GlobalSave, ReaderChecks) {
    const std::vector<BYTE> good = Write();
    struct Case {
        const char* what;
        size_t at;
        BYTE value;
        size_t crcFrom, crcAt;  // record to fix, crcAt 0 for none
        HRESULT expected;
    };
    // Cases that repair the CRC prove that the value itself is judged: another data version is
    // accepted, another format version or chunk size is not. The others leave every CRC as it was.
    const Case cases[] = {
        {"data version changed", 18, 0x02, 10, 22, 0},
        {"format version changed", 14, 0x02, 10, 22, E_BAD_RECORD},
        {"product code", 9, '6', 0, 0, E_BAD_RECORD},
        {"bare n", 304, 8, 0, 0, E_BAD_RECORD},
        {"CG chunk size", 28, 115, 24, 148, E_BAD_RECORD},
        {"recollection data", 284, 1, 0, 0, E_BAD_RECORD},
        {"OTHR completion", good.size() - 14, 1, 0, 0, E_BAD_RECORD},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> bytes = good;
        bytes[c.at] = c.value;
        if (c.crcAt != 0) FixCrc(&bytes, c.crcFrom, c.crcAt);
        CGlobalSaveData back;
        ASSERT_EQ(back.AllocGlobalArrays(), 0);
        EXPECT_EQ(Read(&back, bytes), c.expected) << c.what;
    }
    // The file carries n = 4 from three characters, and a record allocated for 40 refuses it.
    UseCharacters(40);  // another character count: another n
    CGlobalSaveData other;
    ASSERT_EQ(other.AllocGlobalArrays(), 0);
    EXPECT_EQ(Read(&other, good), E_BAD_RECORD);
}

TEST_F(GlobalSave, RecordAccessors) {
    // 116 data bytes give 928 bits, so 927 is the last CG id and 928 reads as false. Recollections
    // have 32 bits, so setting 32 is ignored and 31 is the last.
    record_.SetCgUnlocked(927);
    EXPECT_TRUE(record_.IsCgUnlocked(927));
    EXPECT_FALSE(record_.IsCgUnlocked(928));
    record_.SetRecollectionUnlocked(32);
    EXPECT_FALSE(record_.IsRecollectionUnlocked(32));
    record_.SetRecollectionViewed(31);
    EXPECT_TRUE(record_.IsRecollectionViewed(31));
    EXPECT_FALSE(record_.IsCharacterHeard(3));

    record_.MarkGameCleared(2);
    // The answer depends on the current title id: -1 while it is 0, otherwise 0 or 1 for that
    // title.
    EXPECT_EQ(record_.IsGameCleared(), -1);
    SetApplicationTitleId(1);
    EXPECT_EQ(record_.IsGameCleared(), 0);
    SetApplicationTitleId(2);
    EXPECT_EQ(record_.IsGameCleared(), 1);

    // A long name is cut to 6 characters, which leaves room for the NUL in the 7-byte field, and
    // the call still reports success.
    EXPECT_TRUE(record_.SetFirstNamePart("abcdefgh"));
    char name[8];
    ASSERT_TRUE(record_.GetFirstNamePart(name, sizeof(name)));
    EXPECT_STREQ(name, "abcdef");
    EXPECT_FALSE(record_.SetFirstNamePart(nullptr));
    EXPECT_FALSE(record_.GetFirstNamePart(nullptr, 8));
}

TEST_F(GlobalSave, ResetClearsEverythingAndHearsTheFirstThree) {
    UseCharacters(40);
    // SetUp allocated for three characters, so the arrays are allocated again for 40 before the
    // higher ids are set.
    ASSERT_EQ(record_.AllocGlobalArrays(), 0);
    for (DWORD i = 0; i < 40; ++i) record_.SetCharacterHeard(i);
    record_.SetCgUnlocked(1);
    record_.SetRecollectionUnlocked(1);
    record_.Reset();
    for (DWORD i = 0; i < 40; ++i) EXPECT_EQ(record_.IsCharacterHeard(i), i < 3) << i;
    EXPECT_FALSE(record_.IsCgUnlocked(1));
    EXPECT_FALSE(record_.IsRecollectionUnlocked(1));
    EXPECT_NE(record_.GetCreated().dwHighDateTime, 0u);

    // With fewer than three characters Reset marks just those that exist, and id 2 is out of
    // range.
    UseCharacters(2);
    CGlobalSaveData two;
    ASSERT_EQ(two.AllocGlobalArrays(), 0);
    two.Reset();
    EXPECT_TRUE(two.IsCharacterHeard(1));
    EXPECT_FALSE(two.IsCharacterHeard(2));
}

}  // namespace
}  // namespace save_test
