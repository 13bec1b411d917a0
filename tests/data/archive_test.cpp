// The archive writer, arc_tool and the reader together: round trips, and every result code the
// reader raises, each reached by a small damaged archive.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/crc.h"
#include "data/file.h"
#include "data/varc_reader.h"
#include "data/varc_writer.h"
#include "formats/folder_members.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/mbstring.h"
#include "platform/kernel/path_map.h"
#include "support/shell_word.h"
#include "support/test_folder.h"
#include "support/test_folders.h"

namespace {

// Turns the UTF-8 text of this source into the CP932 bytes that member names and result texts are
// compared as. EXPECT is used because ASSERT works only in functions returning void, so a failed
// conversion is reported and the test goes on.
std::string Cp932(const std::string& utf8) {
    std::string out;
    EXPECT_TRUE(platform::Utf8ToCp932(utf8, &out)) << utf8;
    return out;
}

// The same size and seed give the same bytes, so expected contents need no stored file. Unsigned
// arithmetic wraps by definition, and the byte is cut from bits 16 to 23 because the low bits of
// this kind of generator repeat after a short cycle. With n = 0 the result is empty.
std::vector<BYTE> Pattern(std::size_t n, unsigned seed) {
    std::vector<BYTE> v(n);
    unsigned s = seed;
    for (auto& b : v) {
        s = s * 1103515245u + 12345u;
        b = static_cast<BYTE>(s >> 16);
    }
    return v;
}

// Reads a member opened by the reader through a window, as the program does.
std::vector<BYTE> ReadMember(HANDLE h, DWORD size) {
    CPartialFile w;
    EXPECT_EQ(w.Open(h, size), S_OK);
    // The handle belongs to this function once passed in. It is closed before the read, so the
    // window has to go on working without the caller's handle.
    CloseHandle(h);
    std::vector<BYTE> bytes(size);
    // An empty vector may return a null data(), so a member of size 0 is opened but not read.
    if (size > 0) {
        EXPECT_EQ(w.Read(bytes.data(), size), S_OK);
    }
    return bytes;
}

// The test folder: empty, 1 byte, a few MB, Japanese names, a subfolder.
std::map<std::string, std::vector<BYTE>> MakeSourceFolder(const std::string& folder) {
    // The keys are UTF-8 paths below the folder with '/' as separator. CheckEveryMember brings
    // member names into the same form before looking them up, so a new entry must keep to it.
    std::map<std::string, std::vector<BYTE>> files = {
        {"empty.dat", {}},
        {"one.bin", {0x42}},
        {"big.bin", Pattern(3 * 1024 * 1024 + 17, 1)},
        {"日本語の名前.txt", Pattern(1000, 2)},
        {"表示.png", Pattern(77, 3)},  // 表 = 0x95 0x5C: its trail byte is a backslash
        {"sub/Readme.TXT", Pattern(5, 4)},
    };
    for (const auto& [name, bytes] : files) TestFolder::WriteFile(folder + "/" + name, bytes);
    return files;
}

std::string ProgramPath(const std::string& linuxPath) {
    return platform::ToProgramPath(linuxPath);
}

// Every member by number and by name (also in other letter case) with identical bytes.
void CheckEveryMember(const std::string& archive,
                      const std::map<std::string, std::vector<BYTE>>& files) {
    // A failing ASSERT leaves this helper but not the test that called it, so the caller's next
    // steps still run.
    VarcArchiveInfo info{};
    ASSERT_EQ(VarcGetInfo(archive.c_str(), nullptr, &info), VARC_OK);
    ASSERT_EQ(info.count, files.size());
    std::map<std::string, DWORD> seen;
    for (DWORD i = 0; i < info.count; ++i) {
        HANDLE h = INVALID_HANDLE_VALUE;
        VarcContentDesc d{};
        DWORD count = 0;
        ASSERT_EQ(VarcOpenContent(&h, archive.c_str(), i, &count, &d), VARC_OK) << i;
        EXPECT_EQ(count, info.count);
        EXPECT_EQ(d.index, i);
        // The conversion to UTF-8 must come before the separators are changed. In CP932 the name
        // 表示.png starts with 0x95 0x5C, and replacing 0x5C there would break the character.
        std::string utf8 = platform::Cp932ToUtf8(d.name);
        for (char& c : utf8)
            if (c == '\\') c = '/';
        auto it = files.find(utf8);
        ASSERT_NE(it, files.end()) << utf8;
        EXPECT_EQ(d.size, it->second.size());
        std::vector<BYTE> byNumber = ReadMember(h, d.size);
        EXPECT_EQ(byNumber, it->second) << utf8;
        // Two numbers leading to the same name would share one key here. The size check after the
        // loop then fails, so equal counts and equal sizes together mean that no file is missing
        // or repeated.
        seen[utf8] = i;

        for (bool upper : {false, true}) {
            std::string name = d.name;
            // ASCII letters only (a trail byte may look like one: skip double-byte characters)
            for (std::size_t k = 0; k < name.size(); ++k) {
                char& c = name[k];
                // Trail bytes can fall in the ASCII letter range: ア is 0x83 0x41, and 0x41 is 'A'.
                // Changing such a byte would ask for another character, so the lead byte is met
                // first and its partner is stepped over.
                if (platform::IsCp932LeadByte(static_cast<unsigned char>(c))) {
                    ++k;
                } else if (upper && c >= 'a' && c <= 'z') {
                    c = static_cast<char>(c - 32);
                } else if (!upper && c >= 'A' && c <= 'Z') {
                    c = static_cast<char>(c + 32);
                }
            }
            HANDLE hn = INVALID_HANDLE_VALUE;
            VarcContentDesc n{};
            // The last argument asks for the member's number to be filled in, which the index
            // check below needs. MultiVolumeThroughTheTool passes false and gets VARC_NO_INDEX.
            ASSERT_EQ(VarcOpenContentByName(&hn, archive.c_str(), name.c_str(), nullptr, &n, true),
                      VARC_OK)
                << utf8;
            EXPECT_EQ(n.index, i);
            // The name handed back is the spelling stored in the archive, not the one that was
            // asked for.
            EXPECT_STREQ(n.name, d.name);
            EXPECT_EQ(ReadMember(hn, n.size), byNumber);
            EXPECT_EQ(VarcFindContent(archive.c_str(), name.c_str()), VARC_OK);
        }
    }
    EXPECT_EQ(seen.size(), files.size());
    EXPECT_EQ(VarcFindContent(archive.c_str(), "no such member"), VARC_NOT_FOUND);
    HANDLE h = INVALID_HANDLE_VALUE;
    // Numbers run from 0 to count - 1, so count itself is the first one refused.
    EXPECT_EQ(VarcOpenContent(&h, archive.c_str(), info.count, nullptr, nullptr), VARC_TOO_MANY);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
}

// The tool has to be built into the folder that ProgramFolder returns before these tests run.
std::string ToolPath() {
    return kqtest::ProgramFolder() + "/arc_tool";
}

// The arguments go to the shell as they are, so the caller quotes its paths. The tool's output is
// dropped and its exit status is returned; -1, which no exit status can be, stands for a process
// that did not end normally.
int RunTool(const std::string& args) {
    std::string cmd = kqtest::ShellWord(ToolPath()) + " " + args + " >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ArchiveRoundTrip, SingleFileThroughTheTool) {
    TestFolder dir;
    auto files = MakeSourceFolder(dir / "src");
    // ASSERT, because the steps after it need the archive that this one makes. The reader is then
    // used directly as well as through the tool's own verify and extract.
    ASSERT_EQ(RunTool("pack '" + (dir / "src") + "' '" + (dir / "data.arc") + "'"), 0);
    CheckEveryMember(ProgramPath(dir / "data.arc"), files);
    EXPECT_EQ(RunTool("verify '" + (dir / "data.arc") + "'"), 0);
    ASSERT_EQ(RunTool("extract '" + (dir / "data.arc") + "' '" + (dir / "out") + "'"), 0);
    for (const auto& [name, bytes] : files)
        EXPECT_EQ(TestFolder::ReadFile(dir / ("out/" + name)), bytes) << name;
}

TEST(ArchiveRoundTrip, MultiVolumeThroughTheTool) {
    TestFolder dir;
    auto files = MakeSourceFolder(dir / "src");
    ASSERT_EQ(RunTool("pack-volumes '" + (dir / "src") + "' '" + (dir / "set.arc") +
                      "' --base vol --ext bin --digits 3 --volume-size 4096"),
              0);
    // The big member (the first by number) gets a volume of its own; the small ones share one.
    EXPECT_TRUE(std::filesystem::exists(dir / "vol000.bin"));
    // The other five files hold 0 + 1 + 1000 + 77 + 5 = 1083 bytes, which leaves room under 4096,
    // while the big one is over 3 MB and exceeds the volume size alone.
    EXPECT_TRUE(std::filesystem::exists(dir / "vol001.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir / "vol002.bin"));
    CheckEveryMember(ProgramPath(dir / "set.arc"), files);
    EXPECT_EQ(RunTool("verify '" + (dir / "set.arc") + "'"), 0);

    HANDLE h = INVALID_HANDLE_VALUE;
    VarcContentDesc d{};
    // The name is given in capitals although the file is big.bin, so this lookup also crosses
    // letter case.
    ASSERT_EQ(VarcOpenContentByName(&h, ProgramPath(dir / "set.arc").c_str(), "BIG.BIN", nullptr,
                                    &d, false),
              VARC_OK);
    CloseHandle(h);
    EXPECT_EQ(d.index, VARC_NO_INDEX);  // not asked for
    // For a multi-volume archive the path handed back names the volume that holds the data, not
    // set.arc.
    EXPECT_NE(std::string(d.path).find("vol00"), std::string::npos);
}

TEST(ArchiveRoundTrip, VolumeWithoutExtensionAndManyMembers) {
    TestFolder dir;
    std::vector<varc::ArchiveMember> members;
    std::map<std::string, std::vector<BYTE>> files;
    for (int i = 0; i < 300; ++i) {
        varc::ArchiveMember m;
        // 7919 shares no factor with 1000, so the 300 names are distinct, and they come in no
        // sorted order: i = 1 gives m919 and i = 2 gives m838. Sizes run from 0 to 12 bytes, so
        // empty members are among them.
        m.name = "m" + std::to_string(i * 7919 % 1000);
        m.data = Pattern(static_cast<std::size_t>(i % 13), static_cast<unsigned>(i));
        files[m.name] = m.data;
        members.push_back(m);
    }
    varc::VolumeLayout layout;
    layout.baseName = "part";
    // An empty extension must leave out the dot too: the last volume is part04, not "part04.".
    layout.extension = "";
    layout.digits = 2;
    layout.maxMembersPerVolume = 64;
    std::string error;
    std::vector<std::string> volumes;
    ASSERT_EQ(varc::WriteMultiVolumeArchive(dir / "many.idx", members, layout, &error, &volumes),
              VARC_OK)
        << error;
    // 300 members at 64 to a volume fill four volumes with 256, and the remaining 44 go into a
    // fifth. Numbering starts at 0, so the fifth ends in 04.
    EXPECT_EQ(volumes.size(), 5u);
    EXPECT_EQ(volumes[4], dir / "part04");
    CheckEveryMember(ProgramPath(dir / "many.idx"), files);
}

TEST(ArchiveWriter, RefusesWhatTheReaderCouldNotFind) {
    TestFolder dir;
    std::string error;
    // Data stays empty, since the refusals below depend on names and counts alone.
    auto member = [](const std::string& name) {
        varc::ArchiveMember m;
        m.name = name;
        return m;
    };
    // Names equal but for letter case (ASCII and full-width letters).
    EXPECT_EQ(varc::WriteSingleArchive(dir / "a.arc", {member("a.txt"), member("A.TXT")}, &error),
              VARC_DUPLICATE_NAME);
    // Case folding also covers double-byte letters: ａ is 0x82 0x81 and Ａ is 0x82 0x60 in CP932.
    // Lookup ignores letter case, so of two such members one could not be reached by name.
    EXPECT_EQ(varc::WriteSingleArchive(dir / "a.arc",
                                       {member(Cp932("ａ.txt")), member(Cp932("Ａ.txt"))}, &error),
              VARC_DUPLICATE_NAME);
    // The limit is 260 bytes, a length that LongestNameAndConcurrentOpens writes and reads back;
    // this is one more.
    EXPECT_EQ(varc::WriteSingleArchive(dir / "a.arc", {member(std::string(261, 'x'))}, &error),
              VARC_INVALID_VALUE);
    // An empty list is refused by the writer just as the reader refuses a count of 0 in the table
    // below.
    EXPECT_EQ(varc::WriteSingleArchive(dir / "a.arc", {}, &error), VARC_INVALID_VALUE);
    std::vector<varc::ArchiveMember> tooMany(VARC_MAX_CADR_RECORDS + 1);
    // Distinct names keep the duplicate check from answering first, so the result can only come
    // from the number of members.
    for (std::size_t i = 0; i < tooMany.size(); ++i) tooMany[i].name = std::to_string(i);
    EXPECT_EQ(varc::WriteSingleArchive(dir / "a.arc", tooMany, &error), VARC_SIZE_OVER);
    EXPECT_FALSE(std::filesystem::exists(dir / "a.arc"));  // nothing half-written left behind

    // A folder holding both spellings is refused by the tool.
    TestFolder::WriteText(dir / "src/x.txt", "1");
    TestFolder::WriteText(dir / "src/X.txt", "2");
    // Both files can exist side by side because Linux file names are case-sensitive. The tool
    // reports the refusal with exit status 2.
    EXPECT_EQ(RunTool("pack '" + (dir / "src") + "' '" + (dir / "b.arc") + "'"), 2);
}

// ---- result codes ----

// A one-member archive ("a.txt" = "hello") and the offsets of its records.
struct Fixture {
    std::vector<BYTE> bytes;
    // The offsets follow from one member with a 5-byte name. The name index takes a 4-byte tag and
    // an 8-byte record (36 to 48), and the number index takes 12 bytes as well (60). The entry has
    // 8 bytes, a CRC, the name and its CRC (60 + 8 + 2 + 5 + 2 = 77). The CADR chunk has a tag, 10
    // bytes and a CRC (77 + 4 + 10 + 2 = 93). Another name length would move kCadr and kData.
    static constexpr std::size_t kNdix = 36, kEdix = 48, kEntry = 60, kCadr = 77, kData = 93;
};

Fixture OneMember() {
    TestFolder dir;
    varc::ArchiveMember m;
    m.name = "a.txt";
    m.data = {'h', 'e', 'l', 'l', 'o'};
    std::string error;
    EXPECT_EQ(varc::WriteSingleArchive(dir / "one.arc", {m}, &error), VARC_OK);
    Fixture f;
    f.bytes = TestFolder::ReadFile(dir / "one.arc");
    // The DATA header is 28 bytes plus a CRC, so the file has 93 + 30 + 5 = 128 bytes. This check
    // and the tag check below catch a change of layout before the damage table writes to wrong
    // places.
    EXPECT_EQ(f.bytes.size(), Fixture::kData + 30 + 5);
    EXPECT_EQ(ReadLE32(f.bytes.data() + Fixture::kCadr), VARC_TAG_CADR);
    return f;
}

// Recomputes the CRC trail of the record [start, start + length).
void Recrc(std::vector<BYTE>& b, std::size_t start, std::size_t length) {
    // The CRC lies directly behind the record, high byte first, so the vector must reach start +
    // length + 2. A case that changes a field calls this to get past the CRC check to the check of
    // the field itself; a case that expects VARC_BAD_CRC leaves it out.
    WriteBE16(b.data() + start + length,
              CalcCRC16(b.data() + start, static_cast<DWORD>(length), nullptr));
}

// The three ways into the reader. Find asks whether a name exists and hands out no handle, so Open
// returns its code at once.
enum class How { ByName, ByIndex, Find };

struct CodeCase {
    // Shown when a case fails, but also a switch: the text "missing name" makes the loop below ask
    // for index 1.
    const char* what;
    // Gets a private copy of the whole file and may change bytes or cut it short.
    std::function<void(std::vector<BYTE>&)> damage;
    How how;
    DWORD expected;
};

// Opens the archive at a Linux path through the program's form of it.
DWORD Open(const std::string& linuxPath, How how, const char* name = "A.TXT", DWORD index = 0) {
    const std::string path = ProgramPath(linuxPath);
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD code = VARC_OK;
    if (how == How::ByName)
        code = VarcOpenContentByName(&h, path.c_str(), name, nullptr, nullptr, false);
    else if (how == How::ByIndex)
        code = VarcOpenContent(&h, path.c_str(), index, nullptr, nullptr);
    else
        return VarcFindContent(path.c_str(), name);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (code != VARC_OK) {
        // A failed open must not leave a handle behind, since no caller would close it.
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    }
    return code;
}

// The damaged-archive table runs twice: read record by record, and with the index cache taking
// every archive at once (which must change no result code).
class ArchiveResultCodes : public ::testing::TestWithParam<bool> {
protected:
    // With the parameter true, a minimum age of 0 lets the cache take files that were written a
    // moment ago. With false, such files are younger than 2000 ms and are read record by record.
    // Clearing first keeps entries of an earlier test out.
    void SetUp() override {
        varc::ClearIndexCache();
        varc::SetIndexCacheMinAge(GetParam() ? 0 : 2000);
    }
    // The cache and its minimum age are shared by the whole process. GoogleTest calls this after a
    // failed ASSERT too, so the tests that follow start from the usual setting.
    void TearDown() override {
        varc::ClearIndexCache();
        varc::SetIndexCacheMinAge(2000);
    }
};

INSTANTIATE_TEST_SUITE_P(Cache, ArchiveResultCodes, ::testing::Bool());

TEST_P(ArchiveResultCodes, DamagedArchives) {
    using B = std::vector<BYTE>;
    // The expected codes also fix the order of checks. A wrong header tag gives VARC_INVALID_TYPE
    // although its CRC no longer fits, so the tag is looked at before the CRC. The tags of the two
    // indexes and of the CADR chunk lie outside the CRC ranges and need no Recrc, while the DATA
    // tag lies inside its range and does.
    const CodeCase cases[] = {
        {"intact", [](B&) {}, How::ByName, VARC_OK},
        {"short read in the DATA header", [](B& b) { b.resize(Fixture::kData + 10); }, How::ByName,
         VARC_READ_FAILED},
        {"short read in the header", [](B& b) { b.resize(5); }, How::Find, VARC_READ_FAILED},
        {"header tag", [](B& b) { b[3] = 'X'; }, How::ByName, VARC_INVALID_TYPE},
        {"volume opened as an archive",
         [](B& b) {
             // Byte 12 is the kind. A volume is a known kind in the wrong place and gives
             // VARC_INVALID_TYPE; the unknown kind 3 further down gives VARC_INVALID_VALUE.
             b[12] = VARC_KIND_VOLUME;
             Recrc(b, 10, 10);
         },
         How::ByIndex, VARC_INVALID_TYPE},
        {"header CRC", [](B& b) { b[5] ^= 1; }, How::ByName, VARC_BAD_CRC},
        {"information CRC", [](B& b) { b[16] ^= 0x10; }, How::Find, VARC_BAD_CRC},
        {"name index record CRC", [](B& b) { b[Fixture::kNdix + 6] ^= 1; }, How::ByName,
         VARC_BAD_CRC},
        {"entry name CRC", [](B& b) { b[Fixture::kEntry + 11] ^= 1; }, How::ByIndex, VARC_BAD_CRC},
        {"CADR record CRC", [](B& b) { b[Fixture::kCadr + 8] ^= 1; }, How::ByName, VARC_BAD_CRC},
        {"DATA header CRC", [](B& b) { b[Fixture::kData + 8] ^= 1; }, How::ByIndex, VARC_BAD_CRC},
        {"member data is not checked", [](B& b) { b[Fixture::kData + 31] ^= 1; }, How::ByName,
         VARC_OK},
        {"missing name", [](B&) {}, How::ByIndex, VARC_TOO_MANY},  // index 1 of 1 (see below)
        {"seek to an address past 2^63",
         [](B& b) {
             // The 64-bit address starts 2 bytes into the CADR record, at 77 + 4 + 2 = 83. With
             // its top bit set it is negative as a signed file offset, so the seek itself fails
             // and no read is tried.
             WriteLE64(b.data() + Fixture::kCadr + 6, 0x8000000000000000ull);
             Recrc(b, Fixture::kCadr + 4, 10);
         },
         How::ByName, VARC_SEEK_FAILED},
        {"version 1",
         [](B& b) {
             // The header CRC covers bytes 0 to 7, the version among them. Without the repair the
             // result would be VARC_BAD_CRC.
             b[4] = 1;
             Recrc(b, 0, 8);
         },
         How::ByName, VARC_BAD_VERSION},
        {"version 3",
         [](B& b) {
             b[4] = 3;
             Recrc(b, 0, 8);
         },
         How::Find, VARC_BAD_VERSION},
        {"information lead",
         [](B& b) {
             b[10] = 0x02;
             Recrc(b, 10, 10);
         },
         How::ByName, VARC_INVALID_VALUE},
        {"count 0",
         [](B& b) {
             WriteLE32(b.data() + 16, 0);
             Recrc(b, 10, 10);
         },
         How::ByName, VARC_INVALID_VALUE},
        {"kind 3",
         [](B& b) {
             b[12] = 3;
             Recrc(b, 10, 10);
         },
         How::ByName, VARC_INVALID_VALUE},
        {"name chunk tag",
         [](B& b) {
             b[22] = 'X';
             Recrc(b, 22, 12);
         },
         How::ByName, VARC_INVALID_VALUE},
        {"negative CADR offset",
         [](B& b) {
             // Byte 33 is the high byte of a little-endian offset, so 0x80 sets its sign bit.
             b[33] = 0x80;
             Recrc(b, 22, 12);
         },
         How::ByName, VARC_INVALID_VALUE},
        {"name index tag", [](B& b) { b[Fixture::kNdix] = 'X'; }, How::Find, VARC_INVALID_VALUE},
        {"number index tag", [](B& b) { b[Fixture::kEdix] = 'X'; }, How::ByIndex,
         VARC_INVALID_VALUE},
        {"entry lead",
         [](B& b) {
             b[Fixture::kEntry] = 0;
             Recrc(b, Fixture::kEntry, 8);
         },
         How::ByName, VARC_INVALID_VALUE},
        {"name length 261",
         [](B& b) {
             // One more than the longest name allowed, refused by the length field alone with the
             // name bytes left as they were.
             WriteLE16(b.data() + Fixture::kEntry + 6, 261);
             Recrc(b, Fixture::kEntry, 8);
         },
         How::ByName, VARC_INVALID_VALUE},
        {"CADR tag", [](B& b) { b[Fixture::kCadr] = 'X'; }, How::ByName, VARC_INVALID_VALUE},
        {"DATA tag",
         [](B& b) {
             b[Fixture::kData] = 'X';
             Recrc(b, Fixture::kData, 28);
         },
         How::ByName, VARC_INVALID_VALUE},
        {"DATA size 0x80000001",
         [](B& b) {
             // One byte more than 2 GiB. The exact limit is accepted, as
             // DataSizeOfExactly2GiBIsAccepted shows.
             WriteLE32(b.data() + Fixture::kData + 24, 0x80000001);
             Recrc(b, Fixture::kData, 28);
         },
         How::ByName, VARC_INVALID_VALUE},
        {"DATA size past the end of the file",
         [](B& b) {
             // The member has 5 bytes starting at 123 in a file of 128. A size of 6 would end at
             // 129, one byte past the end.
             WriteLE32(b.data() + Fixture::kData + 24, 6);
             Recrc(b, Fixture::kData, 28);
         },
         How::ByName, VARC_INVALID_VALUE},
        {"entry offset past the end",
         [](B& b) {
             // The record's own CRC is repaired, so the reader trusts the offset and fails when it
             // reads there. The cached run has to end with the same code.
             WriteLE32(b.data() + Fixture::kNdix + 6, 0xFFFFFFF0);
             Recrc(b, Fixture::kNdix + 4, 6);
         },
         How::ByName, VARC_READ_FAILED},
    };
    const Fixture good = OneMember();
    TestFolder dir;
    int n = 0;
    for (const CodeCase& c : cases) {
        // A fresh copy for each case, so damage does not add up.
        std::vector<BYTE> bytes = good.bytes;
        c.damage(bytes);
        // Separate file names keep one case from being answered by what was cached for another.
        std::string path = dir / ("case" + std::to_string(n++) + ".arc");
        TestFolder::WriteFile(path, bytes);
        // The archive has one member, so index 1 is the first number past the end.
        DWORD index = std::string(c.what) == "missing name" ? 1 : 0;
        EXPECT_EQ(Open(path, c.how, "A.TXT", index), c.expected) << c.what;
    }
    std::string path = dir / "intact.arc";
    TestFolder::WriteFile(path, good.bytes);
    EXPECT_EQ(Open(path, How::ByName, "b.txt"), VARC_NOT_FOUND);
    EXPECT_EQ(Open(path, How::Find, "b.txt"), VARC_NOT_FOUND);
    // A name over the length limit is a wrong argument, not a name that was looked for and missed.
    EXPECT_EQ(Open(path, How::Find, std::string(300, 'a').c_str()), VARC_INVALID_ARG);
    // Without a place for the handle the call is refused, even though the archive and the member
    // are good.
    EXPECT_EQ(VarcOpenContent(nullptr, ProgramPath(path).c_str(), 0, nullptr, nullptr),
              VARC_INVALID_ARG);
    EXPECT_EQ(
        VarcOpenContentByName(nullptr, ProgramPath(path).c_str(), "a.txt", nullptr, nullptr, false),
        VARC_INVALID_ARG);
    EXPECT_EQ(VarcFindContent(nullptr, "a.txt"), VARC_INVALID_ARG);
}

TEST_P(ArchiveResultCodes, EntryPastTheEndBesideAGoodOne) {
    // Two members; the second one's name-index record points past the end of the file. The
    // first is found as before; the second fails; the cache takes nothing in and reads nothing
    // outside what it read.
    TestFolder dir;
    std::vector<varc::ArchiveMember> members(2);
    members[0].name = "a.txt";
    members[0].data = {'h', 'i'};
    members[1].name = "b.txt";
    members[1].data = {'y', 'o'};
    std::string error;
    ASSERT_EQ(varc::WriteSingleArchive(dir / "two.arc", members, &error), VARC_OK);
    std::vector<BYTE> bytes = TestFolder::ReadFile(dir / "two.arc");
    // Skips the 4-byte tag and the first index record. The offset field lies 2 bytes into the
    // record, and the CRC covers the 6 bytes before it.
    const std::size_t second = Fixture::kNdix + 4 + VARC_INDEX_RECORD_SIZE;
    WriteLE32(bytes.data() + second + 2, 0x7FFFFFF0);
    Recrc(bytes, second, 6);
    const std::string path = dir / "damaged.arc";
    TestFolder::WriteFile(path, bytes);
    // In the cached run the first pass could fill the cache, so the second shows that the answers
    // stay the same afterwards.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(Open(path, How::ByName, "a.txt"), VARC_OK) << pass;
        EXPECT_EQ(Open(path, How::ByName, "b.txt"), VARC_READ_FAILED) << pass;
    }
}

TEST_P(ArchiveResultCodes, DataSizeOfExactly2GiBIsAccepted) {
    Fixture f = OneMember();
    TestFolder dir;
    std::string path = dir / "big.arc";
    WriteLE32(f.bytes.data() + Fixture::kData + 24, 0x80000000);
    Recrc(f.bytes, Fixture::kData, 28);
    // "hello" is cut off so that the file ends with the DATA header at byte 123. The truncate
    // below then extends it by 2 GiB as a hole, without writing that much data.
    f.bytes.resize(Fixture::kData + 30);
    TestFolder::WriteFile(path, f.bytes);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(Fixture::kData + 30 + 0x80000000ull)), 0);
    HANDLE h = INVALID_HANDLE_VALUE;
    VarcContentDesc d{};
    ASSERT_EQ(VarcOpenContentByName(&h, ProgramPath(path).c_str(), "a.txt", nullptr, &d, false),
              VARC_OK);
    EXPECT_EQ(d.size, 0x80000000u);
    // Member data starts right behind the header and its CRC: 93 + 30 = 123.
    EXPECT_EQ(d.dataOffset, Fixture::kData + 30);
    CloseHandle(h);
}

TEST_P(ArchiveResultCodes, OpenFailures) {
    TestFolder dir;
    Fixture f = OneMember();
    std::string path = dir / "a.arc";
    TestFolder::WriteFile(path, f.bytes);
    // A missing file and a missing folder have different codes, so a caller can tell them apart.
    EXPECT_EQ(Open(dir / "missing.arc", How::ByName), VARC_FILE_NOT_FOUND);
    EXPECT_EQ(Open(dir / "nofolder/a.arc", How::ByName), VARC_PATH_NOT_FOUND);
    EXPECT_EQ(Open(dir.path(), How::ByName), VARC_ACCESS_DENIED);  // a folder cannot be opened

    // Share mode 0 refuses any other open while this handle lives. The same path opens again after
    // CloseHandle, which shows that the lock was the cause.
    HANDLE locked = CreateFileA(ProgramPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open(path, How::ByName), VARC_SHARING_VIOLATION);
    CloseHandle(locked);
    EXPECT_EQ(Open(path, How::ByName), VARC_OK);

    // Another system error: a symbolic link that loops.
    ASSERT_EQ(::symlink((dir / "loop2").c_str(), (dir / "loop1").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "loop1").c_str(), (dir / "loop2").c_str()), 0);
    EXPECT_EQ(Open(dir / "loop1", How::ByName), VARC_OPEN_FAILED);
}

TEST_P(ArchiveResultCodes, MultiVolumeDamage) {
    TestFolder dir;
    varc::ArchiveMember m;
    m.name = "x";
    m.data = {1, 2, 3};
    varc::VolumeLayout layout;
    layout.baseName = "v";
    layout.extension = "bin";
    std::string error;
    ASSERT_EQ(varc::WriteMultiVolumeArchive(dir / "i.arc", {m}, layout, &error), VARC_OK);
    // The layout sets no digits, and the default gives three: v000.bin.
    std::string index = dir / "i.arc", volume = dir / "v000.bin";
    EXPECT_EQ(Open(index, How::ByName, "X"), VARC_OK);
    std::vector<BYTE> v = TestFolder::ReadFile(volume);

    std::vector<BYTE> bad = v;
    // The volume carries the same kind byte and information CRC at the same places as the index
    // file.
    bad[12] = VARC_KIND_SINGLE;
    Recrc(bad, 10, 10);
    TestFolder::WriteFile(volume, bad);
    EXPECT_EQ(Open(index, How::ByName, "X"), VARC_INVALID_TYPE);  // kind below 2
    bad[12] = 4;
    Recrc(bad, 10, 10);
    TestFolder::WriteFile(volume, bad);
    EXPECT_EQ(Open(index, How::ByIndex), VARC_INVALID_VALUE);  // kind above 2
    // Starts again from the good volume, since the copy above still has kind 4. The CRC is left
    // unrepaired on purpose.
    bad = v;
    bad[26 + 4] ^= 1;  // CADR record of the volume
    TestFolder::WriteFile(volume, bad);
    EXPECT_EQ(Open(index, How::ByName, "X"), VARC_BAD_CRC);
    std::filesystem::remove(volume);
    EXPECT_EQ(Open(index, How::ByName, "X"), VARC_FILE_NOT_FOUND);
    EXPECT_EQ(Open(index, How::Find, "X"), VARC_OK);  // the index alone answers

    // A volume name that would leave the folder is refused. (The index is rewritten in place
    // at its old size within one tick of the file clock: only a file at least 2 s old is
    // cached, which this test lowered, so the cache is dropped here.)
    varc::ClearIndexCache();
    std::vector<BYTE> idx = TestFolder::ReadFile(index);
    // Names are stored XORed with VARC_NAME_MASK, and the CRC covers the masked bytes. The volume
    // was removed above, so VARC_INVALID_VALUE instead of VARC_FILE_NOT_FOUND shows that the name
    // is refused before any volume is looked for.
    idx[34] = static_cast<BYTE>('/' ^ VARC_NAME_MASK);  // the base name "v" becomes "/"
    Recrc(idx, 34, 4);
    TestFolder::WriteFile(index, idx);
    EXPECT_EQ(Open(index, How::ByName, "X"), VARC_INVALID_VALUE);
}

TEST(ArchiveTexts, TextsAndVolumePaths) {
    EXPECT_STREQ(VarcResultText(0), Cp932("正常に終了した").c_str());
    EXPECT_STREQ(VarcResultText(11), Cp932("CRC が不正").c_str());
    EXPECT_STREQ(VarcResultText(23), Cp932("パスが無い").c_str());
    // 23 is the last code with a text of its own; 24 gets the text for undefined errors.
    EXPECT_STREQ(VarcResultText(24), Cp932("未定義のエラー").c_str());
    EXPECT_STREQ(VarcResultText(2),
                 Cp932("ユーザー（コールバック）によってキャンセルされた").c_str());

    VarcArchiveInfo info{};
    strcpy(info.baseName, "data");
    strcpy(info.extension, "bin");
    info.digits = 3;
    // Room for 260 bytes and the terminator.
    char out[261];
    // The folder comes from the archive path and the file name from the info: base name, number
    // padded to three digits, extension. Volume 7 becomes data007.bin.
    ASSERT_TRUE(varc::BuildVolumePath(out, "C:\\game\\data.arc", info, 7));
    EXPECT_STREQ(out, "C:\\game\\data007.bin");
    info.extension[0] = '\0';
    ASSERT_TRUE(varc::BuildVolumePath(out, "C:\\game\\data.arc", info, 7));
    EXPECT_STREQ(out, "C:\\game\\data007");
    std::string jp = Cp932("表\\a.arc");  // the trail byte of 表 is not a separator
    ASSERT_TRUE(varc::BuildVolumePath(out, jp.c_str(), info, 1));
    EXPECT_EQ(std::string(out), Cp932("表\\data001"));
    // 255 letters, a backslash and "data001" make 263 bytes, more than the buffer holds, so the
    // call returns false.
    std::string longPath(255, 'd');
    EXPECT_FALSE(varc::BuildVolumePath(out, (longPath + "\\x.arc").c_str(), info, 1));
}

TEST(ArchiveRoundTrip, LongestNameAndConcurrentOpens) {
    TestFolder dir;
    std::vector<varc::ArchiveMember> members(40);
    std::map<std::string, std::vector<BYTE>> files;
    for (std::size_t i = 0; i < members.size(); ++i) {
        members[i].name = i == 0 ? std::string(260, 'n') : "member" + std::to_string(i);
        members[i].data = Pattern(100 + i, static_cast<unsigned>(i));
        files[members[i].name] = members[i].data;
    }
    std::string error;
    ASSERT_EQ(varc::WriteSingleArchive(dir / "t.arc", members, &error), VARC_OK);
    const std::string path = ProgramPath(dir / "t.arc");
    varc::ClearIndexCache();
    // Makes the archive just written eligible for the cache, so the threads fill it and read from
    // it at the same time.
    varc::SetIndexCacheMinAge(0);
    // Several threads open members of one archive at once (read sharing, one shared cache).
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the thread runs. The rest is
        // captured by reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                // 7 and 40 share no factor, so the first 40 rounds of a thread visit all 40
                // members (0, 7, 14, 21, 28, 35, 2 and so on for t = 0). Each thread starts one
                // member further on.
                std::size_t i = static_cast<std::size_t>((round * 7 + t) % 40);
                HANDLE h = INVALID_HANDLE_VALUE;
                VarcContentDesc d{};
                // The number handed back must equal the position in members, so this also relies
                // on the writer numbering members in the order given.
                if (VarcOpenContentByName(&h, path.c_str(), members[i].name.c_str(), nullptr, &d,
                                          true) != VARC_OK ||
                    d.index != i) {
                    ++failures;
                    continue;
                }
                CPartialFile w;
                std::vector<BYTE> bytes(d.size);
                if (FAILED(w.Open(h, d.size)) || FAILED(w.Read(bytes.data(), d.size)) ||
                    bytes != members[i].data)
                    ++failures;
                CloseHandle(h);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // Dropped so that the last full check cannot be answered from what the threads left behind.
    varc::ClearIndexCache();
    varc::SetIndexCacheMinAge(2000);
    CheckEveryMember(path, files);
}

TEST(ArchiveIndexCache, FollowsTheFileAndGivesTheSameAnswers) {
    varc::ClearIndexCache();
    varc::SetIndexCacheMinAge(0);
    TestFolder dir;
    auto files = MakeSourceFolder(dir / "src");
    std::vector<varc::ArchiveMember> members;
    std::string error;
    ASSERT_TRUE(kqtools::CollectFolderMembers(dir / "src", &members, &error)) << error;
    ASSERT_EQ(varc::WriteSingleArchive(dir / "c.arc", members, &error), VARC_OK);
    std::string path = ProgramPath(dir / "c.arc");
    CheckEveryMember(path, files);  // the first open fills the cache
    CheckEveryMember(path, files);  // the others are answered from it

    // The archive is replaced: the cache follows the new file.
    members.resize(2);
    // Members collected from the folder name a source file. It is cleared here because the new
    // content is given directly in data.
    members[1].sourcePath.clear();
    members[1].data = {9, 9, 9};
    ASSERT_EQ(varc::WriteSingleArchive(dir / "c.arc", members, &error), VARC_OK);
    HANDLE h = INVALID_HANDLE_VALUE;
    VarcContentDesc d{};
    ASSERT_EQ(VarcOpenContent(&h, path.c_str(), 1, nullptr, &d), VARC_OK);
    EXPECT_EQ(ReadMember(h, d.size), (std::vector<BYTE>{9, 9, 9}));
    // The first archive had six members and this one has two. An index kept from before would
    // still accept number 2.
    EXPECT_EQ(Open(dir / "c.arc", How::ByIndex, "", 2), VARC_TOO_MANY);

    // The file is found again after it changed its case and then its folder, and an archive that
    // is gone is not found through a path kept from before.
    std::filesystem::rename(dir / "c.arc", dir / "C.ARC");
    // The path still says c.arc while the file is now C.ARC, so lookup of the archive file ignores
    // letter case too.
    ASSERT_EQ(VarcOpenContent(&h, path.c_str(), 1, nullptr, &d), VARC_OK);
    EXPECT_EQ(ReadMember(h, d.size), (std::vector<BYTE>{9, 9, 9}));
    std::filesystem::create_directories(dir / "moved");
    std::filesystem::rename(dir / "C.ARC", dir / "moved/c.arc");
    EXPECT_EQ(Open(dir / "c.arc", How::ByIndex, "", 1), VARC_FILE_NOT_FOUND);
    std::filesystem::rename(dir / "moved/c.arc", dir / "c.arc");
    EXPECT_EQ(Open(dir / "c.arc", How::ByIndex, "", 1), VARC_OK);
    varc::ClearIndexCache();
    varc::SetIndexCacheMinAge(2000);
}

}  // namespace
