// The tools as their users run them: save slots whose digest is checked by the system's own
// md5sum, settings and global saves of zero characters read back by the program's readers, texts
// of the program's files shown in the terminal's encoding, and names given in UTF-8 stored in
// code page 932, the form the program looks them up by; outputs replaced in one rename, and the
// dump of an adventure's state read as the game reads it.
#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/game_res.h"
#include "data/bit_switch.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "data/key_assign_info.h"
#include "data/scenario_variable.h"
#include "data/system_inf_file.h"
#include "formats/atxi_writer.h"
#include "formats/gaf4_writer.h"
#include "formats/paf_writer.h"
#include "formats/slot_writer.h"
#include "formats/sound_pack_writer.h"
#include "formats/wed_writer.h"
#include "image/gaf4_format.h"
#include "image/gaf4_loader.h"
#include "image/gaf4_utility.h"
#include "movie_writer.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/full_disk.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/win_types.h"
#include "support/temporary_files.h"
#include "tool_process.h"

namespace {

using namespace tooltest;

class Tools : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp_.path().empty());
        fs::create_directories(folder_);
    }
    Outcome Run(const std::string& tool, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment = {}) {
        return RunTool(tool, arguments, folder_, temp_.path(), environment);
    }
    fs::path In(const std::string& name) const { return folder_ / name; }
    static std::string Bytes(const fs::path& path) { return ReadText(path); }

    // What the system's md5sum gives for bytes, as 32 hexadecimal digits.
    std::string Md5sum(const std::string& bytes) {
        WriteText(In("body.bin"), bytes);
        const Outcome o = RunProgram("/usr/bin/md5sum", {"body.bin"}, folder_, temp_.path());
        EXPECT_EQ(o.status, 0) << o.err;
        return o.out.substr(0, 32);
    }

private:
    TempFolder temp_;
    fs::path folder_ = temp_.path() / "cwd";
};

std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) text += {kDigits[c >> 4], kDigits[c & 15]};
    return text;
}

TEST_F(Tools, SaveToolSlotsEndInTheMd5OfTheirBody) {
    for (const char* format : {"0x10100", "0x10000"}) {
        const Outcome made = Run("save_tool", {"slot", "--format", format, "s.bin"});
        ASSERT_EQ(made.status, 0) << made.err;
        const std::string slot = Bytes(In("s.bin"));
        ASSERT_GT(slot.size(), 16u);
        EXPECT_EQ(Hex(slot.substr(slot.size() - 16)), Md5sum(slot.substr(0, slot.size() - 16)))
            << format;
        const Outcome dump = Run("save_tool", {"dump", "s.bin"});
        EXPECT_EQ(dump.status, 0) << dump.out;
        EXPECT_NE(dump.out.find("MD5 digest                         16  ok\n"), std::string::npos)
            << dump.out;
    }
}

TEST_F(Tools, SaveToolWritesAndReadsZeroCharacters) {
    ASSERT_EQ(Run("save_tool", {"settings", "--characters", "0", "sys.bin"}).status, 0);
    ASSERT_EQ(Run("save_tool", {"global", "--characters", "0", "global.bin"}).status, 0);
    const Outcome settings = Run("save_tool", {"dump", "sys.bin"});
    EXPECT_EQ(settings.status, 0) << settings.out;
    EXPECT_NE(settings.out.find("characters 0\n"), std::string::npos) << settings.out;
    EXPECT_EQ(Run("save_tool", {"dump", "global.bin"}).status, 0);

    // The program's readers take them with a table of no characters.
    const CharacterEntry unused{"chara", 1, 1, 1, 0, 0xFFFFFF};
    SetCharacterTable(&unused, 0);
    CGameSystemInf record;
    CKeyAssignInfo keys;
    ASSERT_EQ(record.AllocCharacterArrays(), S_OK);
    EXPECT_EQ(ReadSystemInfFile(platform::ToProgramPath(In("sys.bin").string()).c_str(), &record,
                                &keys, nullptr),
              S_OK);
    CGlobalSaveData global;
    ASSERT_EQ(global.AllocGlobalArrays(), S_OK);
    CBitSwitchDynamic flags1, flags2;
    CScenarioVariable variables;
    variables.Create(20);
    variables.AddName("clear", 0);
    variables.AddName("count", 1);
    EXPECT_EQ(ReadGlobalSaveFile(platform::ToProgramPath(In("global.bin").string()).c_str(),
                                 &global, &flags1, &flags2, &variables),
              S_OK);
    SetCharacterTable(nullptr, 0);
}

TEST_F(Tools, SaveToolShowsTheCaptionInTheLocalesEncoding) {
    kqtools::SlotFileContent content;
    content.caption = KQ_CP932("図書室の手紙");
    content.comment = KQ_CP932("ソ表");
    content.sceneChunks = {'S', 'C', 'N', 'E', 0, 0, 0, 0, 0, 0};
    const WORD crc = CalcCRC16(content.sceneChunks.data(), 8, nullptr);
    content.sceneChunks[8] = static_cast<BYTE>(crc >> 8);
    content.sceneChunks[9] = static_cast<BYTE>(crc);
    const std::vector<BYTE> slot = kqtools::BuildSlotFile(content);
    WriteText(In("s.bin"), std::string(slot.begin(), slot.end()));
    const Outcome utf8 = Run("save_tool", {"dump", "s.bin"}, {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(utf8.status, 0) << utf8.out;
    EXPECT_NE(utf8.out.find("caption \"図書室の手紙\""), std::string::npos) << utf8.out;
    EXPECT_NE(utf8.out.find("comment \"ソ表\""), std::string::npos) << utf8.out;
    // A locale that cannot show them gets '?' in their place, never the raw bytes.
    const Outcome ascii = Run("save_tool", {"dump", "s.bin"}, {"LC_ALL=C"});
    EXPECT_NE(ascii.out.find("caption \"??????\""), std::string::npos) << ascii.out;
}

TEST_F(Tools, Gaf4ToolKeysASetByItsCodePage932Name) {
    const kqtools::RgbaImage picture{4, 2, std::vector<BYTE>(4 * 2 * 4, 0x80)};
    const std::vector<BYTE> png = kqtools::EncodePng(picture);
    WriteText(In("x.png"), std::string(png.begin(), png.end()));
    const Outcome packed = Run("gaf4_tool", {"pack", "背景ソ.4ag", "--tag", "森の駅", "x.png"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    const Outcome listed = Run("gaf4_tool", {"list", "背景ソ.4ag"}, {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("0: 4x2 png tag=\"森の駅\""), std::string::npos) << listed.out;

    // The program opens it by its program path, keyed by its code page 932 name.
    const std::string programPath =
        platform::ToProgramPath(fs::absolute(In("背景ソ.4ag")).string());
    BYTE key[kGaf4KeyBufferSize];
    const UINT length = Make4agKeyFromPath(KQ_CP932("背景ソ.4ag"), key);
    CGaf004Loader loader;
    ASSERT_EQ(loader.OpenFile(programPath.c_str(), key, length), 0u);
    ASSERT_EQ(SetGaf4ContentKey(&loader), S_OK);
    EXPECT_EQ(loader.GetImageCount(), 1u);
    char tag[64] = {};
    ASSERT_EQ(loader.ReadTag(0, 0, tag, sizeof tag - 1), 0u);
    EXPECT_STREQ(tag, KQ_CP932("森の駅"));
    loader.Close();

    // A name without a code page 932 form cannot be keyed: refused, nothing written.
    const Outcome refused = Run("gaf4_tool", {"pack", "\xF0\x9F\x8C\xB2.4ag", "x.png"});
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("code page 932"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(In("\xF0\x9F\x8C\xB2.4ag")));
    // A set renamed to such a name cannot be listed or extracted, and the tool says why.
    fs::copy_file(In("背景ソ.4ag"), In("\xF0\x9F\x8C\xB2.4ag"));
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"list", "\xF0\x9F\x8C\xB2.4ag"},
          std::vector<std::string>{"extract", "\xF0\x9F\x8C\xB2.4ag", "."}}) {
        const Outcome unkeyed = Run("gaf4_tool", arguments);
        EXPECT_NE(unkeyed.status, 0) << arguments[0];
        EXPECT_NE(unkeyed.err.find("has no code page 932 form"), std::string::npos)
            << arguments[0] << ": " << unkeyed.err;
    }
}

TEST_F(Tools, NamesGivenInUtf8AreStoredInCodePage932) {
    WriteText(In("room.txt"), "texture 壁紙\nmaterial 石 0 壁紙 -\n");
    const Outcome wed = Run("wed_tool", {"room.txt", "room.wed"});
    ASSERT_EQ(wed.status, 0) << wed.err;
    ASSERT_EQ(Run("movie_tool", {"index", "bi.rf", "3=駅のホーム"}).status, 0);
    struct Case {
        const char* file;
        const char* name;
    } cases[] = {{"room.wed", "壁紙"}, {"room.wed", "石"}, {"bi.rf", "駅のホーム"}};
    for (const Case& c : cases) {
        const std::string bytes = Bytes(In(c.file));
        std::string cp932;
        ASSERT_TRUE(platform::Utf8ToCp932(c.name, &cp932));
        EXPECT_NE(bytes.find(cp932), std::string::npos) << c.file << " " << c.name;
        EXPECT_EQ(bytes.find(c.name), std::string::npos)
            << c.file << " holds the UTF-8 of " << c.name;
    }
    // Scripts: archive members in code page 932 (arc_tool lists them in UTF-8), files in UTF-8.
    WriteText(In("story.txt"), "encoding utf-8\nvar 手紙 1\nfile 駅\nret\n");
    ASSERT_EQ(Run("script_asm", {"--archive", "s.arc", "--vardb", "変数.db", "story.txt"}).status,
              0);
    const Outcome members = Run("arc_tool", {"list", "s.arc"});
    EXPECT_NE(members.out.find("駅.cd3"), std::string::npos) << members.out;
    EXPECT_NE(members.out.find("変数.db"), std::string::npos) << members.out;
    fs::create_directories(In("out"));
    ASSERT_EQ(Run("script_asm", {"--out", "out", "--vardb", "変数.db", "story.txt"}).status, 0);
    EXPECT_TRUE(fs::exists(In("out/駅.cd3")));
    EXPECT_TRUE(fs::exists(In("out/変数.db")));

    WriteText(In("bad.txt"), "texture \xF0\x9F\x8C\xB2\n");
    EXPECT_EQ(Run("wed_tool", {"bad.txt", "bad.wed"}).status, 1);
    EXPECT_FALSE(fs::exists(In("bad.wed")));
    EXPECT_EQ(Run("movie_tool", {"index", "bad.rf", "1=\xF0\x9F\x8C\xB2"}).status, 1);
    EXPECT_FALSE(fs::exists(In("bad.rf")));
}

// What happened to the names of a folder while a tool ran: for each name, how often a file was
// renamed onto it and how often it was written in place. The events are read once the tool has
// ended, when the kernel has queued all of them.
class FolderWatch {
public:
    explicit FolderWatch(const fs::path& folder) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_MODIFY);
    }
    ~FolderWatch() {
        if (fd_ >= 0) close(fd_);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    bool Watching() const { return fd_ >= 0; }

    struct Counts {
        int renamedOnto = 0, writtenInPlace = 0;
    };
    // False when the kernel's queue overflowed and events were lost.
    bool Take(std::map<std::string, Counts>* names) {
        alignas(inotify_event) char buffer[1 << 16];
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) return n == 0 || errno == EAGAIN;
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if ((e->mask & IN_Q_OVERFLOW) != 0) return false;
                const std::string name = e->len > 0 ? e->name : "";
                if ((e->mask & IN_MOVED_TO) != 0) ++(*names)[name].renamedOnto;
                if ((e->mask & IN_MODIFY) != 0) ++(*names)[name].writtenInPlace;
                p += sizeof(inotify_event) + e->len;
            }
        }
    }

private:
    int fd_ = -1;
};

// Each tool replaces an existing output in one rename of a whole file and never writes at the
// output's name itself: a tool killed at any moment leaves the old file or the new one there.
TEST_F(Tools, ToolsReplaceTheirOutputInOneRename) {
    WriteText(In("room.txt"), "texture wall\nmaterial stone 0 wall -\n");
    WriteText(In("member.bin"), "member bytes");
    fs::create_directories(In("pack.bin.streams"));
    struct Case {
        const char* tool;
        std::vector<std::string> arguments;
        fs::path output;
    } cases[] = {
        {"save_tool", {"slot", "slot.bin"}, In("slot.bin")},
        {"save_tool", {"scene", "scene.bin"}, In("scene.bin")},
        {"wed_tool", {"room.txt", "room.wed"}, In("room.wed")},
        {"movie_tool", {"movie", "movie.bin", "16", "16", "10", "2", "nosound"}, In("movie.bin")},
        {"movie_tool", {"pack", "pack.bin", "3=member.bin"}, In("pack.bin")},
        {"movie_tool", {"index", "bi.rf", "3=platform"}, In("bi.rf")},
        {"movie_tool",
         {"sidecar", "pack.bin", "op01", "member.bin"},
         In("pack.bin.streams") / "op01"},
    };
    for (const Case& c : cases) {
        const std::string name = c.output.filename().string();
        WriteText(c.output, "the old file");
        FolderWatch watch(c.output.parent_path());
        ASSERT_TRUE(watch.Watching());
        const Outcome made = Run(c.tool, c.arguments);
        ASSERT_EQ(made.status, 0) << name << ": " << made.err;
        std::map<std::string, FolderWatch::Counts> names;
        ASSERT_TRUE(watch.Take(&names)) << name << ": events lost";
        EXPECT_EQ(names[name].renamedOnto, 1) << name;
        EXPECT_EQ(names[name].writtenInPlace, 0) << name;
        const std::string bytes = Bytes(c.output);
        EXPECT_FALSE(bytes.empty() || bytes == "the old file") << name;
        for (const auto& entry : fs::directory_iterator(c.output.parent_path()))
            EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }
    // The slot replaced once is the whole slot.
    EXPECT_EQ(Run("save_tool", {"dump", "slot.bin"}).status, 0);
}

// The adventure's state in a slot, each area's chunk as small as the game writes it, with the
// given scene parameters ("LSNP" and "CLST") and the given chunk as the message text's link
// buffer `buffer` (0, the first of its two, or 1).
std::vector<BYTE> AdventureSlot(const std::string& sceneParameters, const std::vector<BYTE>& links,
                                int buffer = 0) {
    std::vector<BYTE> s;
    auto put32 = [&s](DWORD v) {
        BYTE b[4];
        WriteLE32(b, v);
        s.insert(s.end(), b, b + 4);
    };
    auto putText = [&s](const char* text) { s.insert(s.end(), text, text + std::strlen(text)); };
    auto putCrc = [&s](size_t from, WORD seed = 0) {
        WORD crc = seed;
        CalcCRC16(s.data() + from, static_cast<DWORD>(s.size() - from), &crc);
        s.push_back(static_cast<BYTE>(crc >> 8));
        s.push_back(static_cast<BYTE>(crc));
    };
    putText("ADVs");  // version 1, no flags, no sprites, no effects
    put32(1);
    s.resize(569);
    putCrc(0);
    s.insert(s.end(), sceneParameters.begin(), sceneParameters.end());
    size_t at = s.size();
    s.push_back(0);  // the multi-screen record
    putCrc(at);
    // The message text with empty buffers, its first link buffer replaced.
    std::vector<BYTE> text = kqtools::BuildAtxi({});
    const std::vector<BYTE> noLinks = kqtools::BuildLinkChunk({});
    auto linksAt = static_cast<size_t>(
        std::search(text.begin(), text.end(), noLinks.begin(), noLinks.end()) - text.begin());
    if (buffer == 1) {
        const auto from = text.begin() + static_cast<std::ptrdiff_t>(linksAt + noLinks.size());
        linksAt = static_cast<size_t>(
            std::search(from, text.end(), noLinks.begin(), noLinks.end()) - text.begin());
    }
    EXPECT_LT(linksAt, text.size());
    text.erase(text.begin() + static_cast<std::ptrdiff_t>(linksAt),
               text.begin() + static_cast<std::ptrdiff_t>(linksAt + noLinks.size()));
    text.insert(text.begin() + static_cast<std::ptrdiff_t>(linksAt), links.begin(), links.end());
    s.insert(s.end(), text.begin(), text.end());
    putText("SVAR");
    put32(0);
    putCrc(s.size());
    at = s.size();
    putText("SnrO");
    put32(0x3D3D3D3Du);  // no argument stacks, masked
    putCrc(at + 4);
    at = s.size();
    putText("TREC");
    s.resize(s.size() + 10);  // an empty history
    putCrc(at);
    for (int record = 0; record < 2; ++record) {  // no objects, no sounds
        at = s.size();
        putText("AdvM");
        put32(0);
        putCrc(at);
        putCrc(s.size(), CalcCRC16(reinterpret_cast<const BYTE*>("AdvM"), 4, nullptr));
    }
    at = s.size();
    putText("ASSk");  // an empty sound stack
    put32(0);
    putCrc(at);
    for (int record = 0; record < 3; ++record) {  // movie textures, movie mosaic, sound handles
        at = s.size();
        put32(0);
        putCrc(at);
    }
    kqtools::SlotFileContent content;
    content.sceneChunks = s;
    return kqtools::BuildSlotFile(content);
}

// The dump reads link records as the game does, a fixed part of 22 bytes ending with the data
// length: a slot with a link the game reads back is whole, and the form with four more bytes
// before the data length, which the game refuses, is not read as the game's.
TEST_F(Tools, SaveToolDumpsLinkRecordsAsTheGameReadsThem) {
    ASSERT_EQ(Run("save_tool", {"scene", "scene.bin"}).status, 0);
    const std::string scene = Bytes(In("scene.bin"));
    const kqtools::AtxiLink link{9, 1, 2, 3, 0x11223344, 0x55667788, {'a', 'b', 'c'}};
    const std::vector<BYTE> gameForm = kqtools::BuildLinkChunk({link});
    std::vector<BYTE> longForm = gameForm;  // head 10, the record from 10, its CRC last
    longForm.insert(longForm.begin() + 10 + 18, 4, 0);
    longForm.resize(longForm.size() - 2);
    const WORD crc =
        CalcCRC16(longForm.data() + 10, static_cast<DWORD>(longForm.size() - 10), nullptr);
    longForm.push_back(static_cast<BYTE>(crc >> 8));
    longForm.push_back(static_cast<BYTE>(crc));

    for (const int buffer : {0, 1}) {  // the text's two link buffers
        const std::vector<BYTE> good = AdventureSlot(scene, gameForm, buffer);
        WriteText(In("good.bin"), std::string(good.begin(), good.end()));
        const Outcome whole = Run("save_tool", {"dump", "good.bin"});
        EXPECT_EQ(whole.status, 0) << buffer << whole.out;
        EXPECT_NE(whole.out.find("\"HYLK\" 1 entries"), std::string::npos) << buffer << whole.out;
        EXPECT_NE(whole.out.find("    record                         27  ok\n"), std::string::npos)
            << buffer << whole.out;
        EXPECT_EQ(whole.out.find("not in the form"), std::string::npos) << buffer << whole.out;
        EXPECT_NE(whole.out.find("sound-handle list, 0 entries"), std::string::npos)
            << buffer << whole.out;
    }

    const std::vector<BYTE> refused = AdventureSlot(scene, longForm);
    WriteText(In("refused.bin"), std::string(refused.begin(), refused.end()));
    const Outcome other = Run("save_tool", {"dump", "refused.bin"});
    EXPECT_EQ(other.status, 2) << other.out;
    EXPECT_NE(other.out.find("the areas' chunks are not in the form the dump reads"),
              std::string::npos)
        << other.out;
}

// A link buffer whose records cannot all be there (a count of 0xFFFFFFFF, a record of
// 0xFFFFFFF0 bytes), every CRC and the digest right: the areas are not read, and the dump fails,
// since not every CRC was checked.
TEST_F(Tools, SaveToolDumpFailsOnAreasItCannotRead) {
    ASSERT_EQ(Run("save_tool", {"scene", "scene.bin"}).status, 0);
    const std::string scene = Bytes(In("scene.bin"));
    auto repairCrc = [](std::vector<BYTE>* bytes, size_t from, size_t end) {
        const WORD crc = CalcCRC16(bytes->data() + from, static_cast<DWORD>(end - from), nullptr);
        (*bytes)[end] = static_cast<BYTE>(crc >> 8);
        (*bytes)[end + 1] = static_cast<BYTE>(crc);
    };
    std::vector<BYTE> endless = kqtools::BuildLinkChunk({});
    WriteLE32(endless.data() + 4, 0xFFFFFFFFu);
    repairCrc(&endless, 0, 8);
    std::vector<BYTE> huge = kqtools::BuildLinkChunk({kqtools::AtxiLink{1, 0, 0, 1, 0, 0, {'x'}}});
    WriteLE32(huge.data() + 10 + 18, 0xFFFFFFF0u);
    repairCrc(&huge, 10, huge.size() - 2);
    for (const auto& links : {endless, huge}) {
        const std::vector<BYTE> slot = AdventureSlot(scene, links);
        WriteText(In("s.bin"), std::string(slot.begin(), slot.end()));
        const Outcome dump = Run("save_tool", {"dump", "s.bin"});
        EXPECT_EQ(dump.status, 2) << dump.out;
        EXPECT_NE(dump.out.find("the areas' chunks are not in the form the dump reads"),
                  std::string::npos)
            << dump.out;
        EXPECT_NE(dump.out.find("MD5 digest                         16  ok\n"), std::string::npos)
            << dump.out;
    }
}

// A file of each kind cut short, in its header, just after it, or further on, is told as cut
// short and fails, and nothing past its end is read (the sanitizer build sees any such read).
TEST_F(Tools, SaveToolDumpSaysAFileIsCutShort) {
    ASSERT_EQ(Run("save_tool", {"settings", "settings.bin"}).status, 0);
    ASSERT_EQ(Run("save_tool", {"global", "global.bin"}).status, 0);
    ASSERT_EQ(Run("save_tool", {"slot", "slot.bin"}).status, 0);
    // Each kind with the length of its header and the first tag's CRC.
    for (const auto& [kind, header] : {std::pair<const char*, size_t>{"settings.bin", 20},
                                       {"global.bin", 24},
                                       {"slot.bin", 28}}) {
        const std::string whole = Bytes(In(kind));
        ASSERT_GT(whole.size(), 300u) << kind;
        for (const size_t length :
             {size_t{0}, size_t{13}, size_t{14}, size_t{17}, size_t{18}, size_t{21}, size_t{22},
              size_t{25}, size_t{26}, size_t{100}, whole.size() / 2, whole.size() - 1}) {
            WriteText(In("cut.bin"), whole.substr(0, length));
            const Outcome dump = Run("save_tool", {"dump", "cut.bin"});
            EXPECT_EQ(dump.status, 2) << kind << " " << length << dump.out << dump.err;
            EXPECT_NE((dump.out + dump.err).find("cut short"), std::string::npos)
                << kind << " " << length << dump.out << dump.err;
            if (length < header) {  // the format version lies beyond the file's end
                EXPECT_EQ(dump.out.find("format version"), std::string::npos) << kind << length;
            }
        }
    }
}

// The writers of the tools on a full disk say why they failed, and leave neither the output nor a
// temporary file: each output, the muxer's too, names the disk as full.
TEST_F(Tools, ToolWritersSayTheDiskIsFull) {
    struct Case {
        const char* name;
        bool (*write)(const std::string& path, std::string* error);
    } const cases[] = {
        {"sound pack", [](const std::string& path,
                          std::string* error) { return kqtools::WriteSoundPack(path, {}, error); }},
        {"bytes",
         [](const std::string& path, std::string* error) {
             return kqtools::WriteBytesFile(path, {1, 2, 3}, error);
         }},
        {"scene",
         [](const std::string& path, std::string* error) {
             return kqtools::WriteWed(path, kqtools::WedScene{}, error);
         }},
        {"movie",
         [](const std::string& path, std::string* error) {
             return kqtools::WriteMovie(path, kqtools::MovieLayout{}, error);
         }},
    };
    platform::SimulateFullDisk(In("").string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = In(std::string(c.name) + ".out");
        std::string error;
        EXPECT_FALSE(c.write(out.string(), &error));
        EXPECT_NE(error.find("no space left on the device"), std::string::npos) << error;
        EXPECT_NE(error.find(out.string()), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(kqtest::TemporaryFilesOf(out.string()).empty());
    }
    platform::SimulateFullDisk("");
}

}  // namespace
