/*
 * Checks how the name of an archive member becomes readable data, and the path and packing helpers
 * around it. The folder tests build a small archive and then add or remove loose files beside it;
 * the load mode decides whether the loose file or the member is opened, and a flag tells which it
 * was. Data folder and load mode are state shared by the whole process, so tests that set them
 * must put them back. The remaining tests run tables of inputs and limits through the helpers that
 * join paths, parse and format numbers, pack fields and look up digests.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/path_utils.h"
#include "data/file_utils.h"
#include "data/varc_reader.h"
#include "data/varc_writer.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/path_map.h"
#include "support/test_folder.h"

namespace {

// Reads from where the reader stands for the length of the whole window, so it has to be called
// right after opening. An empty member skips the read and gives an empty vector.
std::vector<BYTE> ReadAll(CArchiveReader& r) {
    ULONGLONG size = 0;
    EXPECT_EQ(r.GetSize(&size), S_OK);
    std::vector<BYTE> bytes(static_cast<std::size_t>(size));
    if (size > 0) {
        EXPECT_EQ(r.Read(bytes.data(), static_cast<DWORD>(size)), S_OK);
    }
    return bytes;
}

// Leaves out the terminator, as the archived and loose contents have none.
std::vector<BYTE> BytesOf(const std::string& s) {
    return std::vector<BYTE>(s.begin(), s.end());
}

// A data folder with "CDFiles.arc" holding a.cd3, b.cd3, sub\c.cd3.
class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<varc::ArchiveMember> members(3);
        members[0].name = "a.cd3";
        members[0].data = BytesOf("archived a");
        members[1].name = "b.cd3";
        members[1].data = BytesOf("archived b");
        members[2].name = "sub\\c.cd3";
        members[2].data = BytesOf("archived c");
        std::string error;
        ASSERT_EQ(varc::WriteSingleArchive(dir_ / "CDFiles.arc", members, &error), VARC_OK);
        // The folder is given with its closing backslash, as the other tests here do too.
        SetDataFolder((platform::ToProgramPath(dir_.path()) + "\\").c_str());
        SetResourceLoadMode(RESOURCE_LOOSE_FIRST);
    }
    // Without this, later tests in the same process would look for files in a folder that is
    // already gone.
    void TearDown() override {
        SetDataFolder("");
        SetResourceLoadMode(RESOURCE_LOOSE_FIRST);
    }
    TestFolder dir_;
};

// The archive's name without its extension is the folder for loose files: members of "CDFiles.arc"
// are looked for under "CDFiles" first.
TEST_F(DataFolderTest, LooseFileTakesThePlaceOfItsMember) {
    CArchiveReader r;
    bool fromArchive = false;
    ASSERT_EQ(OpenArchiveMember(&r, "CDFiles.arc", "a.cd3", &fromArchive), S_OK);
    EXPECT_TRUE(fromArchive);
    EXPECT_EQ(ReadAll(r), BytesOf("archived a"));

    TestFolder::WriteText(dir_ / "CDFiles/a.cd3", "loose a");
    // The name is in capitals while the file on disk is in small letters, so the loose file must
    // be found without regard to case.
    ASSERT_EQ(OpenArchiveMember(&r, "CDFiles.arc", "A.CD3", &fromArchive), S_OK);
    EXPECT_FALSE(fromArchive);
    EXPECT_EQ(ReadAll(r), BytesOf("loose a"));
    EXPECT_EQ(ArchiveMemberExists("CDFiles.arc", "a.cd3", &fromArchive), S_OK);
    EXPECT_FALSE(fromArchive);

    // A member in a subfolder, and one overridden by number.
    TestFolder::WriteText(dir_ / "CDFiles/sub/c.cd3", "loose c");
    ASSERT_EQ(OpenArchiveMember(&r, "CDFiles.arc", "sub\\c.cd3", &fromArchive), S_OK);
    EXPECT_EQ(ReadAll(r), BytesOf("loose c"));
    // Member 2 is sub\c.cd3. Opening by number still goes through the member's name, so the loose
    // file wins here as well.
    ASSERT_EQ(OpenArchiveMemberByIndex(&r, "CDFiles.arc", 2, &fromArchive), S_OK);
    EXPECT_FALSE(fromArchive);
    EXPECT_EQ(ReadAll(r), BytesOf("loose c"));

    // A folder of the member's name changes nothing; deleting the loose file brings the member.
    std::filesystem::create_directories(dir_ / "CDFiles/b.cd3");
    // A folder named b.cd3 now stands where the loose file would be, and it must not hide the
    // archived member.
    ASSERT_EQ(OpenArchiveMember(&r, "CDFiles.arc", "b.cd3", &fromArchive), S_OK);
    EXPECT_TRUE(fromArchive);
    std::filesystem::remove(dir_ / "CDFiles/a.cd3");
    ASSERT_EQ(OpenArchiveMember(&r, "CDFiles.arc", "a.cd3", &fromArchive), S_OK);
    EXPECT_TRUE(fromArchive);
    EXPECT_EQ(ReadAll(r), BytesOf("archived a"));
    ASSERT_EQ(OpenArchiveMemberByIndex(&r, "CDFiles.arc", 0, &fromArchive), S_OK);
    EXPECT_TRUE(fromArchive);
    EXPECT_EQ(ReadAll(r), BytesOf("archived a"));
}

// The two functions report absence differently. The existence check gives E_NOT_FOUND for a
// missing member and a missing archive alike; opening gives E_BAD_RECORD for the member and
// E_FILE_NOT_FOUND for the archive.
TEST_F(DataFolderTest, MissingMembersAndModes) {
    CArchiveReader r;
    bool fromArchive = false;
    EXPECT_EQ(ArchiveMemberExists("CDFiles.arc", "none.cd3", &fromArchive), E_NOT_FOUND);
    EXPECT_EQ(ArchiveMemberExists("Other.arc", "a.cd3", nullptr), E_NOT_FOUND);
    EXPECT_EQ(OpenArchiveMember(&r, "CDFiles.arc", "none.cd3", nullptr), E_BAD_RECORD);
    EXPECT_EQ(OpenArchiveMember(&r, "CDFiles.arc", nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(OpenArchiveMember(&r, "Missing.arc", "a.cd3", nullptr), E_FILE_NOT_FOUND);
    EXPECT_EQ(r.GetHandle(), INVALID_HANDLE_VALUE);

    TestFolder::WriteText(dir_ / "CDFiles/a.cd3", "loose a");
    SetResourceLoadMode(RESOURCE_ARCHIVE_ONLY);
    ASSERT_EQ(OpenArchiveMember(&r, "CDFiles.arc", "a.cd3", &fromArchive), S_OK);
    EXPECT_TRUE(fromArchive);
    EXPECT_EQ(ReadAll(r), BytesOf("archived a"));
    SetResourceLoadMode(RESOURCE_LOOSE_ONLY);
    // b.cd3 exists only in the archive, which this mode does not turn to.
    EXPECT_TRUE(FAILED(OpenArchiveMember(&r, "CDFiles.arc", "b.cd3", nullptr)));
    EXPECT_EQ(ArchiveMemberExists("CDFiles.arc", "b.cd3", nullptr), E_NOT_FOUND);
    // 7 is none of the modes, so the call fails although a.cd3 exists both loose and archived.
    SetResourceLoadMode(7);
    EXPECT_EQ(OpenArchiveMember(&r, "CDFiles.arc", "a.cd3", nullptr), E_FAIL);
}

TEST_F(DataFolderTest, MemberNamesThatWouldLeaveTheDataFolderAreRefused) {
    // A file beside the data folder's archives that a crafted name would reach.
    TestFolder::WriteText(dir_ / "secret.txt", "outside");
    CArchiveReader r;
    // Names are judged before anything is looked up: the result is E_INVALIDARG, not a missing
    // file. Both kinds of slash count as separators, and a leading separator, a colon anywhere or
    // a bare "." is refused as well.
    for (const char* name : {"..\\secret.txt", "a\\..\\..\\secret.txt", "sub/../../secret.txt",
                             "\\etc\\passwd", "/etc/passwd", "C:\\secret.txt", "x:y", "."}) {
        EXPECT_EQ(OpenArchiveMember(&r, "CDFiles.arc", name, nullptr), E_INVALIDARG) << name;
        EXPECT_EQ(ArchiveMemberExists("CDFiles.arc", name, nullptr), E_INVALIDARG) << name;
    }
    char out[520];
    EXPECT_EQ(GetLooseMemberPath(out, sizeof out, "D:\\game\\", "CDFiles.arc", "a\\b.cd3"), S_OK);
    EXPECT_STREQ(out, "D:\\game\\CDFiles\\a\\b.cd3");
    // A name whose double-byte character ends in 0x5C is not a "..".
    std::string jp;
    ASSERT_TRUE(platform::Utf8ToCp932("表.cd3", &jp));
    // The character is 0x95 0x5C, so a scan by single bytes would take its second half for a
    // backslash.
    EXPECT_EQ(GetLooseMemberPath(out, sizeof out, "D:\\game\\", "CDFiles.arc", jp.c_str()), S_OK);
}

TEST_F(DataFolderTest, LooseFilesOf256MiBAreRefused) {
    std::string path = dir_ / "CDFiles/big.bin";
    TestFolder::WriteText(path, "");
    // Growing the file with truncate writes no data, so the test stays quick. The limit itself is
    // refused and one byte less is accepted.
    ASSERT_EQ(::truncate(path.c_str(), LOOSE_FILE_LIMIT), 0);
    CArchiveReader r;
    EXPECT_EQ(OpenArchiveMember(&r, "CDFiles.arc", "big.bin", nullptr), E_BAD_RECORD);
    ASSERT_EQ(::truncate(path.c_str(), LOOSE_FILE_LIMIT - 1), 0);
    EXPECT_EQ(OpenArchiveMember(&r, "CDFiles.arc", "big.bin", nullptr), S_OK);
}

// 0x80070019 and 0x80070003 carry the Windows error codes 25 and 3. Codes 24 and -1 fall back to
// E_FAIL.
TEST(FileUtils, ResultCodesAsHResults) {
    EXPECT_EQ(VarcResultToHResult(0), S_OK);
    EXPECT_EQ(VarcResultToHResult(12), E_BAD_RECORD);
    EXPECT_EQ(VarcResultToHResult(16), MakeHResult(0x80070019));
    EXPECT_EQ(VarcResultToHResult(23), MakeHResult(0x80070003));
    EXPECT_EQ(VarcResultToHResult(24), E_FAIL);
    EXPECT_EQ(VarcResultToHResult(-1), E_FAIL);
}

TEST(FileUtils, DefinitionFileChoiceAndPacking) {
    TestFolder dir;
    std::string base = platform::ToProgramPath(dir.path()) + "\\skin";
    char out[300];
    bool binary = true;
    EXPECT_EQ(FindDefOrBin(out, sizeof out, base.c_str(), &binary), E_FILE_NOT_FOUND);
    TestFolder::WriteText(dir / "skin.bin", "b");
    EXPECT_EQ(FindDefOrBin(out, sizeof out, base.c_str(), &binary), S_OK);
    EXPECT_TRUE(binary);
    TestFolder::WriteText(dir / "skin.def", "d");
    EXPECT_EQ(FindDefOrBin(out, sizeof out, base.c_str(), &binary), S_OK);
    EXPECT_FALSE(binary);
    EXPECT_EQ(std::string(out), base + ".def");

    BYTE buffer[6];
    BYTE* w = buffer;
    DWORD remaining = sizeof buffer;
    DWORD a = 0x11223344;
    WORD b = 0x5566, c = 0;
    // Fields are packed in the order of this array, 4 + 2 = 6 bytes, which fills the buffer
    // exactly. The array used for unpacking must list the same sizes in the same order.
    FieldRef fields[] = {{&a, 4}, {&b, 2}};
    WORD crc1 = 0, crc2 = 0;
    ASSERT_TRUE(PackFields(fields, 2, &w, &remaining, &crc1));
    EXPECT_EQ(remaining, 0u);
    // Packing moves the pointer and lowers the remaining count with each field, so after six bytes
    // not even one more fits.
    EXPECT_FALSE(PackBytes(&w, &remaining, &c, 1, nullptr));  // no room left
    const BYTE* rd = buffer;
    DWORD left = sizeof buffer;
    DWORD a2 = 0;
    WORD b2 = 0;
    FieldRef back[] = {{&a2, 4}, {&b2, 2}};
    ASSERT_TRUE(UnpackFields(back, 2, &rd, &left, &crc2));
    EXPECT_EQ(a2, a);
    EXPECT_EQ(b2, b);
    EXPECT_EQ(crc1, crc2);
    EXPECT_FALSE(UnpackBytes(&rd, &left, &c, 1, nullptr));
}

TEST(PathUtils, JoinPath) {
    // Each ".." removes the component before it: "C:\data\" with "..\x\y.png" gives "C:\x\y.png".
    // A relative part with a drive replaces the base, but one that only starts with a backslash is
    // appended to it. Malformed are three dots, an empty component inside the path, and a ".."
    // with nothing left to remove.
    struct Case {
        const char* base;
        const char* relative;
        int result;
        const char* joined;
    } cases[] = {
        {"C:\\data\\", "..\\x\\y.png", JOIN_PATH_OK, "C:\\x\\y.png"},
        {"C:\\data", "D:\\z", JOIN_PATH_OK, "D:\\z"},
        {"C:\\data", "...\\a", JOIN_PATH_MALFORMED, ""},
        {"C:\\a\\..", "", JOIN_PATH_OK, "C:"},
        {"a\\b\\..", "c", JOIN_PATH_OK, "a\\c"},
        {"C:\\..", "", JOIN_PATH_MALFORMED, ""},
        {"a\\..", "", JOIN_PATH_MALFORMED, ""},
        {"C:\\data", ".\\a\\", JOIN_PATH_OK, "C:\\data\\a\\"},
        {"C:\\data\\\\x", "a", JOIN_PATH_MALFORMED, ""},
        {"\\\\server\\share", "f.txt", JOIN_PATH_OK, "\\\\server\\share\\f.txt"},
        {"C:\\data", "\\sub\\f", JOIN_PATH_OK, "C:\\data\\sub\\f"},
        // A drive-less absolute base keeps its leading backslash.
        {"\\home\\u\\data\\", "x\\..\\y", JOIN_PATH_OK, "\\home\\u\\data\\y"},
        {"\\a", "..", JOIN_PATH_OK, "\\"},
        {"\\", "..", JOIN_PATH_MALFORMED, ""},
    };
    for (const Case& c : cases) {
        char out[64];
        EXPECT_EQ(JoinPath(out, sizeof out, c.base, c.relative), c.result)
            << c.base << " + " << c.relative;
        // The joined text is compared only on success; the failing rows say nothing about what the
        // buffer holds.
        if (c.result == JOIN_PATH_OK) {
            EXPECT_STREQ(out, c.joined) << c.base << " + " << c.relative;
        }
    }
    char small[8];
    // The joined path has 16 characters and needs 17 bytes with its terminator.
    EXPECT_EQ(JoinPath(small, sizeof small, "C:\\data", "file.txt"), JOIN_PATH_TOO_LONG);
}

TEST(PathUtils, NamesNumbersAndFormats) {
    char a[] = "a.b\\c";
    // The dot belongs to the folder part and does not count. The result is then the backslash at
    // 3, so a caller must look at the character before treating it as a dot.
    EXPECT_EQ(FindExtension(a), a + 3);
    char b[] = "abc";
    EXPECT_EQ(FindExtension(b), b + 3);
    char c[] = ".profile";
    // A dot that starts the name is no extension, so the result is the terminator at 8.
    EXPECT_EQ(FindExtension(c), c + 8);
    char d[] = "dir\\file.png";
    EXPECT_EQ(FindExtension(d), d + 8);
    EXPECT_EQ(FindFileName(d), d + 4);

    DWORD n[4];
    // Spaces around the numbers are accepted, but the count must match exactly: a trailing comma,
    // too few or too many numbers all fail.
    EXPECT_TRUE(ParseNumberList("1, 2,3 ,4", 4, n));
    EXPECT_EQ(n[3], 4u);
    EXPECT_FALSE(ParseNumberList("1,2,3,", 3, n));
    EXPECT_FALSE(ParseNumberList("1,2,3", 4, n));
    EXPECT_FALSE(ParseNumberList("1,2,3,4,5", 4, n));  // never past the caller's array
    // 4294967296 is 2^32, one more than a DWORD holds; the next line takes the largest value that
    // fits.
    EXPECT_FALSE(ParseNumberList("4294967296", 1, n));
    EXPECT_TRUE(ParseNumberList("4294967295", 1, n));
    // An empty text counts as digits only, so a caller that needs a number must check for empty
    // itself.
    EXPECT_TRUE(IsDigitsOnly(""));
    EXPECT_FALSE(IsDigitsOnly("12a"));

    char out[32];
    // The time is in milliseconds: 3723 seconds are 1 hour, 2 minutes and 3 seconds.
    EXPECT_EQ(FormatPlayTime(out, sizeof out, 3723000), S_OK);
    EXPECT_STREQ(out, "1:02:03");
    // 2^40 milliseconds would be more than 305000 hours; the output stops at 1000:00:00.
    FormatPlayTime(out, sizeof out, 1ull << 40);
    EXPECT_STREQ(out, "1000:00:00");
    // 1536 / 1024 = 1.5. Below 1024 there is no unit letter, but the two decimals stay.
    FormatByteSize(out, sizeof out, 1536);
    EXPECT_STREQ(out, "1.50K");
    FormatByteSize(out, sizeof out, 1023);
    EXPECT_STREQ(out, "1023.00");

    std::string mixed;
    ASSERT_TRUE(platform::Utf8ToCp932("abcソx", &mixed));  // ソ = 0x83 0x5C
    ToUpperText(mixed.data());
    std::string expected;
    ASSERT_TRUE(platform::Utf8ToCp932("ABCソX", &expected));
    EXPECT_EQ(mixed, expected);
    // This is a "comes before" test and not one for equality: it is false for two names that
    // differ only in case.
    EXPECT_TRUE(CompareNoCase("abc", "ABD"));
    EXPECT_FALSE(CompareNoCase("ABC", "abc"));

    SetDataFolder("D:\\game\\");
    DWORD image = 0;
    // One number gives two results: 1025 leads to file bu0002 and to image 1 in it.
    MakeBustupPath(out, &image, 1025);
    EXPECT_STREQ(out, "D:\\game\\bu0002.4ag");
    EXPECT_EQ(image, 1u);
    SetDataFolder("");
}

// Names are compared without regard to case, so the second entry is a duplicate and is refused.
// The third has 31 hex digits, while a digest of 16 bytes needs 32.
TEST(FileUtils, ExternalMD5List) {
    CExternalMD5List list;
    EXPECT_TRUE(list.AddEntry("Font.ttf", "900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_FALSE(list.AddEntry("FONT.TTF", "900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_FALSE(list.AddEntry("b.ttf", "900150983cd24fb0d6963f7d28e17f7"));
    ASSERT_NE(list.Find("font.ttf"), nullptr);
    // Two hex digits make one byte in reading order, so the leading "90" is 0x90.
    EXPECT_EQ(list.Find("font.ttf")->digest[0], 0x90);
    BYTE digest[16] = {};
    // Add reports the duplicate with an error code of its own, where AddEntry only returns false.
    EXPECT_EQ(list.Add("font.TTF", digest), E_OBJECT_ALREADY_EXISTS);
    EXPECT_EQ(list.Add("", digest), E_INVALIDARG);
}

}  // namespace
