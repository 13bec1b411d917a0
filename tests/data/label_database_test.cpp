// The label database read from files of the label database writer, and damaged files refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/crc.h"
#include "data/label_database.h"
#include "formats/label_db_writer.h"
#include "support/report_recorder.h"
#include "support/test_folder.h"

namespace {

using kqtools::LabelDbBuilder;

// Builds label files with the writer, loads them and checks the look-ups, the callbacks and the
// refusal of damaged bytes. Both callbacks get a pointer to one Events object, which collects what
// the database reports and can also answer a label event with a code that stops the load. Damage
// is done to the plain bytes, since LoadPlain scrambles them just before the load. Where a case
// aims at a later check, the CRC over the changed bytes is computed again, or the CRC check would
// stop the load first.
struct Events {
    std::vector<std::string> messages;
    std::vector<DWORD> messageFlags;
    std::vector<std::pair<DWORD, std::uintptr_t>> records;
    int vetoLabel = 0;  // answer to event 1
};

// The text is copied into a string, so it need not outlive the call.
int OnMessage(DWORD flags, const char* text, void* user) {
    auto* e = static_cast<Events*>(user);
    e->messages.push_back(text);
    e->messageFlags.push_back(flags);
    return 0;
}

// Only a label event can carry the veto; the group count and failure events are answered with 0.
int OnRecord(DWORD event, std::uintptr_t payload, void* user) {
    auto* e = static_cast<Events*>(user);
    e->records.emplace_back(event, payload);
    return event == LABELDB_EVENT_LABEL ? e->vetoLabel : 0;
}

// The labels of group 0 are deliberately out of name order, and two share value1 2, so that file
// order and name order can be told apart. AddGroup is called twice, yet three groups result:
// adding a label to group 2 creates it.
LabelDbBuilder Sample() {
    LabelDbBuilder b;
    b.AddGroup();
    b.AddLabel(0, {"start", 1, 10, 100, 1000});
    b.AddLabel(0, {"b_second", 2, 20, 200, 2000});
    b.AddLabel(0, {"a_first", 2, 30, 300, 3000});
    b.AddGroup();                                // an empty group
    b.AddLabel(2, {"start", 9, 90, 900, 9000});  // the same name in another group
    return b;
}

class LabelDatabaseTest : public ::testing::Test {
protected:
    // The callbacks keep the address of events. It is declared before db and so destroyed after
    // it, and the pointer stays valid for the database's whole life.
    void SetUp() override {
        db.SetMessageCallback(OnMessage, &events);
        db.SetRecordCallback(OnRecord, &events);
    }
    // Writes plain (descrambled) bytes scrambled to a file and loads it, by its name in the
    // current folder: the message of a broken file, path and code, is cut at 100 bytes, which a
    // deep temporary folder would fill with the path alone.
    DWORD LoadPlain(std::vector<BYTE> plain) {
        // The bytes are a copy taken by value, so scrambling in place leaves the caller's vector
        // plain.
        ScrambleLabelDatabase(plain.data(), static_cast<DWORD>(plain.size()));
        TestFolder::WriteFile(folder / "labels.bin", plain);
        char old[4096];
        if (::getcwd(old, sizeof old) == nullptr || ::chdir(folder.path().c_str()) != 0) {
            ADD_FAILURE() << "cannot enter " << folder.path();
            return LABELDB_OPEN_FAILED;
        }
        const DWORD result = db.Load("labels.bin");
        // The current folder belongs to the whole process, so it is restored before anything is
        // returned to the test.
        EXPECT_EQ(::chdir(old), 0);
        return result;
    }
    std::string LastMessage() const {
        return events.messages.empty() ? "" : events.messages.back();
    }
    TestFolder folder;
    Events events;
    CLinkerLabelDatabase db;
};

TEST_F(LabelDatabaseTest, LoadsAWrittenFileAndAnswersLookUps) {
    std::string error;
    ASSERT_TRUE(Sample().WriteFile(folder / "labels.bin", &error)) << error;
    ASSERT_EQ(db.Load(folder.Program("labels.bin").c_str()), LABELDB_OK);
    EXPECT_TRUE(events.messages.empty());
    ASSERT_EQ(db.GetGroupCount(), 3u);
    EXPECT_EQ(db.GetLabelCount(0), 3u);
    EXPECT_EQ(db.GetLabelCount(1), 0u);
    // Event 0 with the group count, then one event 1 per label, in file order.
    ASSERT_EQ(events.records.size(), 5u);
    EXPECT_EQ(events.records[0], std::make_pair(DWORD{0}, std::uintptr_t{3}));
    // Record 2 is the second label, after the group count and "start". Its payload is a pointer to
    // the database's own record, so it is read here, before Clear.
    EXPECT_EQ(reinterpret_cast<const LabelRecord*>(events.records[2].second)->name,
              std::string("b_second"));

    const LabelRecord* start = db.FindByName(0, "start");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->value1, 1u);
    EXPECT_EQ(start->value2, 10u);
    EXPECT_EQ(start->value3, 100u);
    EXPECT_EQ(start->value4, 1000u);
    EXPECT_EQ(start->group, 0u);
    EXPECT_EQ(start->reserved, 0u);
    const LabelRecord* other = db.FindByName(2, "start");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->value1, 9u);
    EXPECT_EQ(other->group, 2u);

    // Several labels carry value1 2: the one with the smallest name.
    EXPECT_STREQ(db.FindByValue1(0, 2)->name, "a_first");
    EXPECT_STREQ(db.FindByValue2(0, 20)->name, "b_second");
    EXPECT_STREQ(db.FindByValue3(0, 100)->name, "start");
    EXPECT_EQ(db.FindByValue3(0, 1000), nullptr);  // value4 is not searchable
    EXPECT_EQ(db.FindByName(0, nullptr), nullptr);
    // An empty group and a group number past the last both give null, as an unknown name does.
    EXPECT_EQ(db.FindByName(1, "start"), nullptr);
    EXPECT_EQ(db.FindByName(3, "start"), nullptr);
    EXPECT_EQ(db.FindByValue1(3, 1), nullptr);
    db.Clear();
    EXPECT_EQ(db.GetGroupCount(), 0u);
    EXPECT_EQ(db.FindByName(0, "start"), nullptr);
}

TEST_F(LabelDatabaseTest, AnEmptyDatabaseAndAnEmptyGroupLoad) {
    LabelDbBuilder none;
    std::vector<BYTE> plain;
    ASSERT_TRUE(none.BuildPlain(&plain, nullptr));
    // Even with no groups the head keeps its 4-byte count and 2-byte CRC.
    EXPECT_EQ(plain.size(), 6u);
    EXPECT_EQ(LoadPlain(plain), LABELDB_OK);
    EXPECT_EQ(db.GetGroupCount(), 0u);
    EXPECT_EQ(db.FindByName(0, "x"), nullptr);
}

// Offsets in the plain bytes of Sample(): the head holds 3 groups.
constexpr std::size_t kGroup0 = 4 + 12 + 2;
// The head is a 4-byte count, three 4-byte group offsets and a CRC, so group 0 starts at 18. A
// group head is a count, here with three record offsets, and a CRC, so the first record starts at
// 36.
constexpr std::size_t kRecord0 = kGroup0 + 4 + 12 + 2;  // "start", n = 6

// A record is the name length n, n bytes of name with its NUL, four 4-byte values and the CRC, so
// the CRC covers 20 + n bytes. It is stored high byte first, unlike the little-endian numbers.
void FixRecordCrc(std::vector<BYTE>& plain, std::size_t record) {
    DWORD n = ReadLE32(plain.data() + record);
    WORD crc = CalcCRC16(plain.data() + record, 20 + n, nullptr);
    plain[record + 20 + n] = static_cast<BYTE>(crc >> 8);
    plain[record + 21 + n] = static_cast<BYTE>(crc);
}

TEST_F(LabelDatabaseTest, DamagedFilesAreRefusedWithTheirParseCode) {
    std::vector<BYTE> good;
    ASSERT_TRUE(Sample().BuildPlain(&good, nullptr));
    struct Case {
        const char* what;
        std::vector<BYTE> plain;
        DWORD parseCode;
    };
    std::vector<Case> cases;
    // One to five bytes are fewer than the 6 of an empty database, so there is no head to parse.
    for (std::size_t n = 1; n <= 5; ++n)
        cases.push_back({"short file", std::vector<BYTE>(good.begin(), good.begin() + n), 2});
    {
        auto p = good;
        // 0x40000000 offsets of 4 bytes make 2^32, which is 0 in 32 bits, so a wrapped size would
        // seem to fit. Code 11 with the CRC left stale shows that the size is checked before the
        // CRC.
        WriteLE32(p.data(), 0x40000000);  // the group table cannot fit
        cases.push_back({"group count", p, 11});
    }
    {
        auto p = good;
        p[5] ^= 1;
        cases.push_back({"head crc", p, 12});
    }
    {
        auto p = good;
        p[kGroup0 + 5] ^= 1;  // the group head's offsets
        cases.push_back({"group crc", p, 12});
    }
    {
        auto p = good;
        p[kRecord0 + 12] ^= 1;  // value2 of the first record
        cases.push_back({"record crc", p, 12});
    }
    {
        auto p = good;
        // The CRC is left stale here too: the length has to be refused before it is used to find
        // the CRC.
        WriteLE32(p.data() + kRecord0, 0x7FFFFFF0);  // a name running past the group
        cases.push_back({"name length", p, 11});
    }
    {
        auto p = good;
        // Byte 5 of the name is its NUL, as n = 6. The CRC is made right so that the missing end
        // of the name is what gets refused.
        p[kRecord0 + 4 + 5] = 'x';  // "startx" without its NUL
        FixRecordCrc(p, kRecord0);
        cases.push_back({"unterminated name", p, 11});
    }
    {
        auto p = good;
        // The first record takes 22 + 6 = 28 bytes, so the second starts at 64.
        std::size_t second = kRecord0 + 22 + 6;  // "b_second"
        // The nine bytes are "start", three written NULs and the literal's own. They fill the
        // place of "b_second" and its NUL, so n and the record size stay the same and only the
        // name clashes.
        std::memcpy(p.data() + second + 4, "start\0\0\0", 9);
        FixRecordCrc(p, second);
        cases.push_back({"duplicate name", p, 14});
    }
    {
        auto p = good;
        // The entry for group 1 is at 4 + 4 * 1 = 8. The head CRC covers the 16 bytes of count and
        // offsets and is stored at 16 and 17.
        WriteLE32(p.data() + 8, static_cast<DWORD>(p.size()) + 1);  // group 1 beyond the end
        WORD crc = CalcCRC16(p.data(), 16, nullptr);
        p[16] = static_cast<BYTE>(crc >> 8);
        p[17] = static_cast<BYTE>(crc);
        cases.push_back({"group offset", p, 11});
    }
    {
        auto p = good;
        WriteLE32(p.data() + kGroup0 + 4, 0x10000);  // a record's table offset beyond the group
        WORD crc = CalcCRC16(p.data() + kGroup0, 16, nullptr);
        p[kGroup0 + 16] = static_cast<BYTE>(crc >> 8);
        p[kGroup0 + 17] = static_cast<BYTE>(crc);
        cases.push_back({"record offset", p, 11});
    }
    for (const Case& c : cases) {
        // Old messages must not satisfy the checks of the next case. Assigning to events keeps its
        // address, so the registered callbacks still reach it.
        events = Events{};
        EXPECT_EQ(LoadPlain(c.plain), LABELDB_DAMAGED) << c.what;
        char code[32];
        std::snprintf(code, sizeof code, "code=0x%08x", c.parseCode);
        EXPECT_NE(LastMessage().find(code), std::string::npos) << c.what << ": " << LastMessage();
        EXPECT_NE(LastMessage().find("labels.bin"), std::string::npos);
        ASSERT_FALSE(events.records.empty());
        // A refused file ends with event 2 and payload 0, and no group stays loaded, even when
        // labels were reported before the damage was met.
        EXPECT_EQ(events.records.back(), std::make_pair(DWORD{2}, std::uintptr_t{0})) << c.what;
        EXPECT_EQ(db.GetGroupCount(), 0u) << c.what;
    }
}

TEST_F(LabelDatabaseTest, ARecordCallbackVetoEndsTheLoadEmpty) {
    std::vector<BYTE> plain;
    ASSERT_TRUE(Sample().BuildPlain(&plain, nullptr));
    // The callback's nonzero answer becomes the code in the message, and the labels read so far
    // are dropped.
    events.vetoLabel = 7;
    EXPECT_EQ(LoadPlain(plain), LABELDB_DAMAGED);
    EXPECT_NE(LastMessage().find("code=0x00000007"), std::string::npos);
    EXPECT_EQ(db.GetGroupCount(), 0u);
    EXPECT_EQ(db.FindByName(0, "start"), nullptr);
}

TEST_F(LabelDatabaseTest, AMissingFileGivesTheOpenFailure) {
    EXPECT_EQ(db.Load(folder.Program("none.bin").c_str()), LABELDB_OPEN_FAILED);
    ASSERT_EQ(events.messages.size(), 1u);
    EXPECT_NE(LastMessage().find("none.bin"), std::string::npos);
    EXPECT_EQ(events.records.back().first, LABELDB_EVENT_FAILED);
}

TEST_F(LabelDatabaseTest, TheWriterRefusesDuplicatesAndTheScrambleIsItsOwnInverse) {
    LabelDbBuilder b;
    b.AddLabel(0, {"x", 0, 0, 0, 0});
    // The values differ, so the name alone makes two labels of a group duplicates.
    b.AddLabel(0, {"x", 1, 0, 0, 0});
    std::vector<BYTE> out;
    std::string error;
    EXPECT_FALSE(b.Build(&out, &error));
    EXPECT_FALSE(error.empty());

    std::vector<BYTE> plain, scrambled;
    ASSERT_TRUE(Sample().BuildPlain(&plain, nullptr));
    ASSERT_TRUE(Sample().Build(&scrambled, nullptr));
    EXPECT_NE(plain, scrambled);
    // Build gives the scrambled form of BuildPlain's bytes, so scrambling once more has to bring
    // the plain bytes back.
    ScrambleLabelDatabase(scrambled.data(), static_cast<DWORD>(scrambled.size()));
    EXPECT_EQ(plain, scrambled);
}

}  // namespace
