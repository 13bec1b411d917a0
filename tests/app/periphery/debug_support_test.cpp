// The debug windows' placement file written and read back, and the scenario list of the
// scenario-jump dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/debug_placement.h"
#include "app/scenario_list.h"
#include "core/crc.h"
#include "data/file_utils.h"
#include "data/varc_writer.h"
#include "formats/cd3_writer.h"
#include "periphery_support.h"

namespace {

// Three columns make the sizes easy to follow: a head of 24 bytes, the widths from 24, the order
// from 36 and the CRC at 48. The bytes are checked by hand before the loader runs, so a mistake
// shared by writer and reader still shows.
TEST(DebugPlacementTest, WrittenAndReadBack) {
    TestFolder folder;
    ReportLines reports;
    DebugWindowPlacement p;
    p.left = -20;
    p.top = 40;
    p.width = 640;
    p.height = 480;
    p.widths = {120, 80, 300};
    p.order = {2, 0, 1};
    std::string path = folder.Program("list.dblw");
    ASSERT_TRUE(SaveDebugPlacement(path.c_str(), p));
    EXPECT_TRUE(reports.Contains("debug window ini save."));
    std::vector<BYTE> bytes = TestFolder::ReadFile(folder / "list.dblw");
    ASSERT_EQ(bytes.size(), 50u);  // 24 + 3 x 8 + 2
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "DBLW");
    // The left edge follows the tag as a signed 32-bit value, low byte first: -20 is stored as
    // 0xFFFFFFEC.
    EXPECT_EQ(ReadLE32(bytes.data() + 4), static_cast<DWORD>(-20));
    // Widths start right after the head, so the third one lies at 24 + 8 = 32.
    EXPECT_EQ(ReadLE32(bytes.data() + 24 + 4 * 2), 300u);
    EXPECT_EQ(ReadLE32(bytes.data() + 36), 2u);
    // The CRC covers the head only.
    WORD crc = CalcCRC16(bytes.data(), 24, nullptr);
    // The CRC is stored high byte first, the opposite of the 32-bit fields before it.
    EXPECT_EQ(bytes[48], crc >> 8);
    EXPECT_EQ(bytes[49], crc & 0xFF);

    // A fresh object, so that the values compared below can come only from the file.
    DebugWindowPlacement back;
    ASSERT_TRUE(LoadDebugPlacement(path.c_str(), &back));
    EXPECT_EQ(back.left, -20);
    EXPECT_EQ(back.top, 40);
    EXPECT_EQ(back.width, 640);
    EXPECT_EQ(back.height, 480);
    EXPECT_EQ(back.widths, p.widths);
    EXPECT_EQ(back.order, p.order);

    // Saving again replaces the file whole.
    p.widths = {50};
    // The order shrinks together with the widths. One column gives 24 + 8 + 2 = 34 bytes; a file
    // not cut down would still have 50.
    p.order = {0};
    ASSERT_TRUE(SaveDebugPlacement(path.c_str(), p));
    EXPECT_EQ(TestFolder::ReadFile(folder / "list.dblw").size(), 34u);
}

TEST(DebugPlacementTest, FailuresAndDamagedFiles) {
    TestFolder folder;
    ReportLines reports;
    DebugWindowPlacement p;
    p.widths = {1, 2};
    p.order = {1, 0};
    EXPECT_FALSE(SaveDebugPlacement("", p));
    EXPECT_TRUE(reports.Contains("no ini file name."));
    // The folder "missing" does not exist, and code 3 is the system's error for a path not found.
    EXPECT_FALSE(SaveDebugPlacement(folder.Program("missing\\x.dblw").c_str(), p));
    EXPECT_TRUE(reports.Contains("ini file open failed. : code=3"));

    std::vector<BYTE> good = EncodeDebugPlacement(p);
    DebugWindowPlacement out;
    // The undamaged bytes must decode first, or the refusals below would prove nothing about the
    // damage. Two columns make 24 + 16 + 2 = 42 bytes.
    ASSERT_TRUE(DecodeDebugPlacement(good.data(), static_cast<DWORD>(good.size()), &out));
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    };
    // Wrong lengths around the good 42 bytes: none, 25 (the head and one byte more), 41 and, after
    // the next statement, 43.
    std::vector<Case> cases = {{"empty", {}},
                               {"short", std::vector<BYTE>(good.begin(), good.begin() + 25)},
                               {"cut", std::vector<BYTE>(good.begin(), good.end() - 1)},
                               {"longer", good}};
    // Must run while "longer" is still the last case, before others are added.
    cases.back().bytes.push_back(0);
    {
        auto b = good;
        b[0] = 'X';
        cases.push_back({"tag", b});
    }
    {
        auto b = good;
        // One bit of the head changes while the stored CRC stays, so the two no longer agree.
        b[8] ^= 1;
        cases.push_back({"crc", b});
    }
    {
        auto b = good;
        // At 8 bytes a column this count needs 0x100000000 bytes, which is 0 in 32-bit arithmetic.
        // The CRC is made to match again, so that the count itself has to be refused.
        WriteLE32(b.data() + 20, 0x20000000);  // a column count the file cannot hold
        WORD crc = CalcCRC16(b.data(), 24, nullptr);
        b[b.size() - 2] = static_cast<BYTE>(crc >> 8);
        b[b.size() - 1] = static_cast<BYTE>(crc);
        cases.push_back({"columns", b});
    }
    for (const Case& c : cases)
        EXPECT_FALSE(DecodeDebugPlacement(c.bytes.data(), static_cast<DWORD>(c.bytes.size()), &out))
            << c.what;
}

// Builds a script's bytes with one named entry per label. Without labels it still adds an entry,
// which leaves a script that has content but no names. The check inside is an EXPECT because
// gtest's ASSERT cannot be used in a function that returns a value.
std::vector<BYTE> Script(std::vector<std::string> labels) {
    kqtools::Cd3Builder b;
    for (const std::string& label : labels) b.AddName(1, label, b.AddEntry(1, 0, 0xFFFFFFFF));
    if (labels.empty()) b.AddEntry(1, 0, 0xFFFFFFFF);
    std::vector<BYTE> out;
    std::string error;
    EXPECT_TRUE(b.Build(&out, &error)) << error;
    return out;
}

// Sets up scripts in both places they can come from, the archive CDFiles.arc and the folder
// CDFiles, with a text file in each that must not be listed.
class ScenarioListTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<varc::ArchiveMember> members(4);
        members[0].name = "scene02.cd3";
        members[0].data = Script({"start", "middle"});
        members[1].name = "alpha.CD3";
        members[1].data = Script({"a1"});
        members[2].name = "readme.txt";
        members[2].data = {1, 2, 3};
        members[3].name = "empty.cd3";
        members[3].data = Script({});
        std::string error;
        ASSERT_EQ(varc::WriteSingleArchive(folder / "CDFiles.arc", members, &error), 0u) << error;
        // Loose files: one of their own, one that shadows an archive member in another case.
        TestFolder::WriteFile(folder / "CDFiles/loose01.cd3", Script({"here"}));
        TestFolder::WriteFile(folder / "CDFiles/ALPHA.cd3", Script({"loose_a"}));
        TestFolder::WriteFile(folder / "CDFiles/notes.txt", {1});
        // The path ends in a backslash, as the tests also pass it to the listing. As a member it
        // outlives the test body, so the pointer handed over stays valid.
        dataFolder = folder.Program() + "\\";
        SetDataFolder(dataFolder.c_str());
    }
    void TearDown() override { SetDataFolder(""); }
    TestFolder folder;
    std::string dataFolder;
};

TEST_F(ScenarioListTest, ListsTheScriptsOfTheArchiveAndTheFolderSortedAndOnce) {
    std::vector<std::string> names;
    ListScenarioNames(dataFolder.c_str(), &names);
    EXPECT_EQ(names, (std::vector<std::string>{"ALPHA", "empty", "loose01", "scene02"}));

    // Without the folder, the archive alone.
    std::filesystem::remove_all(folder / "CDFiles");
    // The vector still holds the four names from before, so this also shows that the call replaces
    // its content. "alpha" is back in the archive's spelling.
    ListScenarioNames(dataFolder.c_str(), &names);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "empty", "scene02"}));
    // Neither: nothing.
    ListScenarioNames((folder.Program("none") + "\\").c_str(), &names);
    EXPECT_TRUE(names.empty());
}

TEST_F(ScenarioListTest, LabelsComeFromTheScriptALooseFileWinning) {
    std::vector<std::string> labels;
    ASSERT_EQ(ListScenarioLabels("scene02", &labels), S_OK);
    // The script was built with "start" first; the labels come back in alphabetical order.
    EXPECT_EQ(labels, (std::vector<std::string>{"middle", "start"}));
    ASSERT_EQ(ListScenarioLabels("alpha", &labels), S_OK);
    EXPECT_EQ(labels, std::vector<std::string>{"loose_a"});
    // A script without labels is a success with an empty list, and "loose_a" from the call before
    // is gone. An unknown name, below, is a failure.
    ASSERT_EQ(ListScenarioLabels("empty", &labels), S_OK);
    EXPECT_TRUE(labels.empty());
    ReportLines reports;
    EXPECT_TRUE(FAILED(ListScenarioLabels("nothing", &labels)));
}

}  // namespace
