// The patch file reader: header checks, record walking and bounded data access.
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "formats/paf_writer.h"
#include "patcher/paf_reader.h"
#include "patcher_fixture.h"

using namespace patcher;
using patcher_test::TempFolder;

namespace {

// Builds small patches in memory, damages some of them byte by byte, and checks what CPafReader
// gives back. The tests follow the reader's own order: open, stand on the first record, SeekData
// to put the cursor on that record's data, then read or peek, and Next for the following record. A
// refused open returns -1 and leaves its reason in LastOpenError; a refused access yields zero,
// null or false. One test leaves the reader aside and compares the text form of a patch with the
// builder calls it stands for.
std::vector<BYTE> TwoRecordPatch() {
    kqtools::PafBuilder b;
    b.Setup(0x1234, 0x0003);
    b.TargetSrcFile("file.txt");
    return b.Bytes();
}

}  // namespace

TEST(PafReader, OpensAFileAndWalksItsRecordsInOrder) {
    TempFolder tmp;
    const std::vector<BYTE> bytes = TwoRecordPatch();
    patcher_test::WriteFile(tmp / "a.paf", bytes);
    CPafReader reader;
    ASSERT_EQ(reader.Open(platform::ToProgramPath(tmp / "a.paf").c_str()), 0);
    EXPECT_EQ(reader.GetCode(), PAF_SETUP);
    EXPECT_EQ(reader.GetParam(2), 0x1234);
    EXPECT_EQ(reader.GetParam(3), 0x0003);
    // Parameters are 16-bit words, and double word 1 joins words 2 and 3 with the later one on
    // top: 0x0003 and 0x1234 give 0x00031234.
    EXPECT_EQ(reader.GetParamDword(1), 0x0003u << 16 | 0x1234u);
    ASSERT_TRUE(reader.Next());
    EXPECT_EQ(reader.GetCode(), PAF_TARGET_SRC_FILE);
    ASSERT_NE(reader.SeekData(), nullptr);
    std::string name;
    ASSERT_TRUE(reader.ReadString(&name));
    EXPECT_EQ(name, "file.txt");
    // The end leaves the reader at the first record again.
    EXPECT_FALSE(reader.Next());
    EXPECT_EQ(reader.GetCode(), PAF_SETUP);
}

// The upper-case magic passes, but changing its eighth byte, the closing space, must fail: a
// comparison that stopped after the seven letters would let it through.
TEST(PafReader, MagicIsComparedWithoutCaseButWholly) {
    std::vector<BYTE> bytes = TwoRecordPatch();
    std::memcpy(bytes.data(), "VELKPAF ", 8);
    CPafReader reader;
    EXPECT_EQ(reader.OpenMemory(bytes.data(), bytes.size()), 0);
    bytes[7] = '_';
    EXPECT_EQ(reader.OpenMemory(bytes.data(), bytes.size()), -1);
    EXPECT_EQ(reader.LastOpenError(), PafOpenError::BadMagic);
}

// Bytes 8 to 11 of the header hold the length of the command block and bytes 12 to 15 that of the
// data block. Each case breaks one rule about them, and all must end as Damaged with nothing
// loaded.
TEST(PafReader, LengthsThatDoNotDescribeTheFileAreRefused) {
    const std::vector<BYTE> good = TwoRecordPatch();
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"one byte short", std::vector<BYTE>(good.begin(), good.end() - 1)});
    std::vector<BYTE> longer = good;
    longer.push_back(0);
    cases.push_back({"one byte too many", longer});
    std::vector<BYTE> odd = good;
    WriteLE32(odd.data() + 8, 12);
    // The data length grows by the 4 bytes the command length lost (16 to 12), so the total still
    // matches the file and only the multiple-of-8 rule can refuse it.
    WriteLE32(odd.data() + 12, ReadLE32(good.data() + 12) + 4);
    cases.push_back({"command block not a multiple of 8", odd});
    std::vector<BYTE> empty = good;
    // The 16 bytes of the two records are counted as data here, which keeps the total right and
    // leaves the empty command block as the only fault.
    WriteLE32(empty.data() + 12, ReadLE32(good.data() + 12) + 16);
    WriteLE32(empty.data() + 8, 0);
    cases.push_back({"no records", empty});
    std::vector<BYTE> huge = good;
    // 0xFFFFFFF8 is a multiple of 8, so that rule does not catch it. Adding a data length of 8 or
    // more in 32 bits would wrap round to a small total.
    WriteLE32(huge.data() + 8, 0xFFFFFFF8u);
    cases.push_back({"lengths that wrap", huge});
    // Twelve bytes keep the magic and the first length but end just before the second, so the
    // reader must check the size before it reads the lengths.
    cases.push_back({"header cut", std::vector<BYTE>(good.begin(), good.begin() + 12)});
    for (const Case& c : cases) {
        CPafReader reader;
        EXPECT_EQ(reader.OpenMemory(c.bytes.data(), c.bytes.size()), -1) << c.what;
        EXPECT_EQ(reader.LastOpenError(), PafOpenError::Damaged) << c.what;
        EXPECT_FALSE(reader.IsLoaded()) << c.what;
    }
}

// A file that cannot be opened has its own reason, apart from BadMagic and Damaged, though the
// return value is the same -1.
TEST(PafReader, AMissingFileIsRefused) {
    CPafReader reader;
    EXPECT_EQ(reader.Open("C:\\no\\such\\file.paf"), -1);
    EXPECT_EQ(reader.LastOpenError(), PafOpenError::CannotOpen);
}

TEST(PafReader, StringsAreDescrambledAndEmptyOnesAllocateNothing) {
    kqtools::PafBuilder b;
    b.RawString(PAF_RUN_CHECK, 0, "");
    b.RawString(PAF_RUN_CHECK, 0, "abc");
    const std::vector<BYTE> bytes = b.Bytes();
    // Stored scrambled: the plain text is not in the file.
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), std::begin("abc"), std::begin("abc") + 3),
              bytes.end());
    CPafReader reader;
    ASSERT_EQ(reader.OpenMemory(bytes.data(), bytes.size()), 0);
    reader.SeekData();
    // Both variables start with values that an empty string must overwrite, so a call that left
    // them untouched would fail the checks below.
    char* text = reinterpret_cast<char*>(1);
    int length = -1;
    EXPECT_EQ(reader.ReadAllocString(&text, &length), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(length, 0);
    // The cursor moved past the length word only: the next string follows.
    EXPECT_EQ(reader.ReadAllocString(&text, &length), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(length, 3);
    // The caller owns the text ReadAllocString returns and frees it with delete[].
    delete[] text;
}

TEST(PafReader, DataAccessOutsideTheBlockYieldsNothing) {
    kqtools::PafBuilder b;
    b.RawString(PAF_RUN_CHECK, 0, "xy");
    // The last two words form the data offset, low word first: 0x7FFFFFF0.
    b.Raw(PAF_RUN_CHECK, 0, 0xFFF0, 0x7FFF);  // d far outside
    std::vector<BYTE> bytes = b.Bytes();
    // A string whose length runs past the data block.
    WriteLE32(bytes.data() + PAF_HEADER_SIZE + 16, 1000);
    CPafReader reader;
    // Opening still succeeds, since the lengths in the header are right; the string's own length
    // is only checked when the string is asked for.
    ASSERT_EQ(reader.OpenMemory(bytes.data(), bytes.size()), 0);
    ASSERT_NE(reader.SeekData(), nullptr);
    EXPECT_FALSE(reader.HasString());
    std::string s;
    EXPECT_FALSE(reader.ReadString(&s));
    // The block has 6 bytes, 4 of length and 2 of text, so double word 1 would need bytes 4 to 7.
    EXPECT_EQ(reader.PeekDword(1), 0u);
    // The refused string read has not moved the cursor.
    EXPECT_EQ(reader.Remaining(), 6u);
    ASSERT_TRUE(reader.Next());
    EXPECT_EQ(reader.SeekData(), nullptr);
    EXPECT_EQ(reader.ReadDword(), 0u);
    // A record has four parameter words, 0 to 3, so index 4 is refused with 0.
    EXPECT_EQ(reader.GetParam(4), 0);
    EXPECT_NE(platform::TraceText().find("MF_ASSERT"), std::string::npos);
}

// Each peek outside the data block is refused and traced with the check it failed.
TEST(PafReader, PeeksOutsideTheBlockTraceWhichEndTheyCrossed) {
    kqtools::PafBuilder b;
    b.RawString(PAF_RUN_CHECK, 0, "wxyz");  // eight data bytes
    b.Raw(PAF_RUN_CHECK, 0, 4, 0);          // data from the middle of the block
    const std::vector<BYTE> bytes = b.Bytes();
    CPafReader reader;
    ASSERT_EQ(reader.OpenMemory(bytes.data(), bytes.size()), 0);
    ASSERT_TRUE(reader.Next());
    ASSERT_NE(reader.SeekData(), nullptr);
    // The cursor stands at byte 4 of 8, and indexes count items of the peeked size. Word -3 would
    // start at byte -2 and double word -2 at -4; word 2 and double word 1 would start at 8, the
    // end. DataPtr counts bytes: -5 gives -1 and 5 gives 9.
    const struct {
        const char* name;
        std::function<bool()> peek;  // true when the peek was refused
        const char* text;
    } cases[] = {
        {"word below", [&] { return reader.PeekWord(-3) == 0; },
         "(WORD *)m_Data_lpCurrentPos + nIndex >= (WORD *)m_Data_lpStream"},
        {"word beyond", [&] { return reader.PeekWord(2) == 0; },
         "(WORD *)m_Data_lpCurrentPos + nIndex < (WORD *)(m_Data_lpStream + m_Data_nLength)"},
        {"dword below", [&] { return reader.PeekDword(-2) == 0; },
         "(DWORD *)m_Data_lpCurrentPos + nIndex >= (DWORD *)m_Data_lpStream"},
        {"dword beyond", [&] { return reader.PeekDword(1) == 0; },
         "(DWORD *)m_Data_lpCurrentPos + nIndex < (DWORD *)(m_Data_lpStream + m_Data_nLength)"},
        {"byte below", [&] { return reader.DataPtr(-5) == nullptr; },
         "m_Data_lpCurrentPos + nIndex >= m_Data_lpStream"},
        {"byte beyond", [&] { return reader.DataPtr(5) == nullptr; },
         "m_Data_lpCurrentPos + nIndex < m_Data_lpStream + m_Data_nLength"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that a line left by an earlier peek cannot satisfy this one.
        platform::TraceClear();
        EXPECT_TRUE(c.peek());
        const std::vector<std::string> lines = platform::TraceLines();
        // A refused word or double word reads as 0, which real data may hold too; the traced line
        // is what proves the refusal and names the end that was crossed.
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.text), lines.end())
            << platform::TraceText();
    }
    // The last item inside is still given.
    EXPECT_EQ(reader.PeekWord(1), ReadLE16(bytes.data() + bytes.size() - 2));
    EXPECT_EQ(reader.PeekDword(0), ReadLE32(bytes.data() + bytes.size() - 4));
    // Byte 4 + 4 = 8 is the end itself: DataPtr still gives a pointer there, although no byte can
    // be read from it.
    EXPECT_NE(reader.DataPtr(4), nullptr);
}

TEST(PafDescription, TextAndBuilderGiveTheSameFile) {
    const std::string text =
        "# a patch\n"
        "setup 64 2\n"
        "version 1.2.3\n"
        "runcheck \"game.bin\"\n"
        "force\n"
        "appname 2 \"kq7735\" \"テキストの\" \"修正\"\n"
        "registry HKLM \"Software\\\\Velk\\\\kq7735\"\n"
        "srcfolder \"src\"   # trailing comment\n"
        "file \"readme.txt\"\n"
        "varc \"data.arc\"\n"
        "kloak \"a.dat.Kloak\"\n"
        "run \"tool.sh \\\"a b\\\"\"\n"
        "nop\n"
        "raw 9 1 2 3\n";
    // Each line of the text must match one builder call below, in the same order. Backslashes are
    // escaped twice, once for C++ and once for the description, so the key ends up with single
    // ones. HKLM becomes root 2, and the Japanese texts are stored in code page 932.
    kqtools::PafBuilder parsed;
    std::string error;
    ASSERT_TRUE(kqtools::ParsePafDescription(text, &parsed, &error)) << error;
    kqtools::PafBuilder built;
    built.Setup(64, 2);
    built.TargetVersion(kqtools::PafBuilder::Version(1, 2, 3));
    built.RunCheck("game.bin");
    built.ForceApply();
    built.TargetAppName(2, "kq7735",
                        {patcher_test::Cp932("テキストの"), patcher_test::Cp932("修正")});
    built.RegistryKey(2, "Software\\Velk\\kq7735");
    built.TargetSrcFolder("src");
    built.TargetSrcFile("readme.txt");
    built.TargetSrcVarcfile("data.arc");
    built.TargetSrcFileM("a.dat.Kloak");
    built.RunProgram("tool.sh \"a b\"");
    built.Nop();
    built.Raw(9, 1, 2, 3);
    EXPECT_EQ(parsed.Bytes(), built.Bytes());

    // In turn: a number missing, a name without quotes, a number where a text belongs, an unknown
    // root, an open quote, a version of two parts, and 70000, which does not fit a 16-bit word.
    for (const char* bad :
         {"setup 1\n", "file readme.txt\n", "appname 1 \"x\" 5\n", "registry HKXX \"k\"\n",
          "file \"unclosed\n", "version 1.2\n", "raw 70000 0 0 0\n"}) {
        kqtools::PafBuilder b;
        EXPECT_FALSE(kqtools::ParsePafDescription(bad, &b, &error)) << bad;
        // rfind from position 0 matches only at the start, so the message must begin with the line
        // number.
        EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << error;
    }
}

TEST(PafReader, TheDataBlockIsReadInTurnUpToItsLastByte) {
    kqtools::PafBuilder b;
    b.RawString(PAF_RUN_CHECK, 0, "wxyz");  // eight data bytes: the length, then the text
    b.Raw(PAF_RUN_CHECK, 0, 8, 0);          // data at the very end of the block
    const std::vector<BYTE> bytes = b.Bytes();
    CPafReader reader;
    ASSERT_EQ(reader.OpenMemory(bytes.data(), bytes.size()), 0);
    BYTE* data = reader.SeekData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(reader.DataPtr(0), data);
    EXPECT_EQ(reader.DataPtr(8), data + 8);
    // Byte 8 is the end and still has an address; byte 9 lies past it.
    EXPECT_EQ(reader.DataPtr(9), nullptr);
    EXPECT_EQ(reader.PeekDword(1), ReadLE32(data + 4)) << "the block's last four bytes";
    EXPECT_EQ(reader.PeekDwordAtCursor(), 4u);
    EXPECT_EQ(reader.PeekWord(2), ReadLE16(data + 4));
    EXPECT_EQ(reader.ReadWord(), 4);
    // The length 4 is stored as a little-endian double word, so its upper word reads as 0.
    EXPECT_EQ(reader.ReadWord(), 0);
    reader.SeekData();
    EXPECT_EQ(reader.ReadDword(), 4u);
    EXPECT_EQ(reader.ReadDword(), ReadLE32(data + 4));
    EXPECT_EQ(reader.Remaining(), 0u);
    reader.SeekData();
    // Reading one byte puts the cursor on an odd offset, so the reads after it must work
    // unaligned: the double word takes bytes 1 to 4 and the word bytes 5 and 6, leaving byte 7.
    EXPECT_EQ(reader.ReadByte(), 4);
    EXPECT_EQ(reader.PeekDword(1), 0u) << "three bytes left";
    EXPECT_EQ(reader.ReadDword(), ReadLE32(data + 1));
    EXPECT_EQ(reader.ReadWord(), ReadLE16(data + 5));
    EXPECT_EQ(reader.ReadWord(), 0) << "one byte left";
    // A word that does not fit reads as 0 and leaves the cursor alone, so the last byte is still
    // there.
    EXPECT_EQ(reader.Remaining(), 1u);
    reader.SeekData();
    reader.ReadDword();
    reader.ReadWord();
    EXPECT_EQ(reader.ReadWord(), ReadLE16(data + 6)) << "the last two bytes";
    EXPECT_EQ(reader.ReadWord(), 0);

    ASSERT_TRUE(reader.Next());
    EXPECT_EQ(reader.SeekData(), data + 8) << "an offset at the end is the end of the block";
    EXPECT_EQ(reader.Remaining(), 0u);
}
