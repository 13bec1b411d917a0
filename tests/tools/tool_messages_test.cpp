// What the tools tell when they cannot do their work: the writers name the file and the reason on
// a full disk, one that fills part way and a read-only place, and leave what was there; the
// save dump tells a slot cut anywhere as cut short where it ends (its effects' and sprites'
// chunks too) and one damaged there as damaged, reads a folder or a crafted settings file or slot
// without stalling or ending on an exception.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/crc.h"
#include "data/md5.h"
#include "data/varc_reader.h"
#include "data/varc_writer.h"
#include "formats/archive_extract.h"
#include "formats/gaf4_writer.h"
#include "formats/paf_writer.h"
#include "platform/kernel/debug_output.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/full_disk.h"
#include "platform/kernel/path_map.h"
#include "save_tool/save_dump.h"
#include "save_tool/save_tool_command.h"
#include "support/temp_path.h"
#include "support/temporary_files.h"
#include "support/test_folders.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own under TMPDIR, removed with everything in it.
class Folder {
public:
    Folder() : path_(kqtest::NewTempFolder("kq_tool_messages")) {}
    ~Folder() {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// What a FILE* received, through a memory stream.
class Captured {
public:
    Captured() : file_(open_memstream(&text_, &size_)) {}
    ~Captured() {
        if (file_ != nullptr) std::fclose(file_);
        std::free(text_);
    }
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;
    std::FILE* file() const { return file_; }
    std::string Text() {
        std::fflush(file_);
        return std::string(text_, size_);
    }

private:
    char* text_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

// save_tool run in this process, for the full disk of this process: its exit status and its
// errors.
int SaveTool(std::vector<std::string> arguments, std::string* errors,
             std::string* listing = nullptr) {
    arguments.insert(arguments.begin(), "save_tool");
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    Captured out, err;
    const int status =
        SaveToolCommand(static_cast<int>(arguments.size()), argv.data(), out.file(), err.file());
    *errors = err.Text();
    if (listing != nullptr) *listing = out.Text();
    return status;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    tooltest::WriteText(path, bytes);
}

// Each writer of the tools, into a folder (the archives with the file `member` as their member;
// the extraction from the archive `packed.arc` beside it, which holds it): 0 when it wrote, else
// what it gives for a failure, with its message. `place` is the name of the file it writes
// first, the one a failure names; `failure` what it gives then (the archive writers' code for a
// write that fails, the save tool's exit status, 1 for a writer that answers false).
struct Writer {
    const char* what;
    const char* place;
    DWORD failure;
    DWORD (*write)(const fs::path& folder, const std::string& member, std::string* message);
};

const Writer kWriters[] = {
    {"save_tool settings", "sys.bin", 2,
     [](const fs::path& f, const std::string&, std::string* m) {
         return static_cast<DWORD>(SaveTool({"settings", (f / "sys.bin").string()}, m));
     }},
    {"save_tool global", "global.bin", 2,
     [](const fs::path& f, const std::string&, std::string* m) {
         return static_cast<DWORD>(SaveTool({"global", (f / "global.bin").string()}, m));
     }},
    {"save_tool slot", "slot.bin", 2,
     [](const fs::path& f, const std::string&, std::string* m) {
         return static_cast<DWORD>(SaveTool({"slot", (f / "slot.bin").string()}, m));
     }},
    {"save_tool scene", "scene.bin", 2,
     [](const fs::path& f, const std::string&, std::string* m) {
         return static_cast<DWORD>(SaveTool({"scene", (f / "scene.bin").string()}, m));
     }},
    {"arc_tool pack", "data.arc", VARC_WRITE_FAILED,
     [](const fs::path& f, const std::string& member, std::string* m) {
         varc::ArchiveMember entry;
         entry.name = "member.bin";
         entry.sourcePath = member;
         return varc::WriteSingleArchive((f / "data.arc").string(), {entry}, m);
     }},
    {"arc_tool pack-volumes", "vol000.dat", VARC_WRITE_FAILED,
     [](const fs::path& f, const std::string& member, std::string* m) {
         varc::ArchiveMember entry;
         entry.name = "member.bin";
         entry.sourcePath = member;
         varc::VolumeLayout layout;
         layout.baseName = "vol";
         layout.extension = "dat";
         return varc::WriteMultiVolumeArchive((f / "index.arc").string(), {entry}, layout, m);
     }},
    {"arc_tool extract", "member.bin", 1,
     [](const fs::path& f, const std::string& member, std::string* m) {
         DWORD count = 0;
         const fs::path archive = fs::path(member).parent_path() / "packed.arc";
         return kqtools::ExtractArchive(archive.string(), f.string(), &count, m) ? 0u : 1u;
     }},
    {"gaf4_tool pack", "set.4ag", 1,
     [](const fs::path& f, const std::string&, std::string* m) {
         kqtools::Gaf4File file;
         file.images.emplace_back();
         return kqtools::WriteGaf4((f / "set.4ag").string(), file, m) ? 0u : 1u;
     }},
    {"gaf4_tool extract", "000.png", 1,
     [](const fs::path& f, const std::string&, std::string* m) {
         return kqtools::WriteBytesFile((f / "000.png").string(), std::vector<BYTE>(9000, 0x42), m)
                    ? 0u
                    : 1u;
     }},
};

// The bytes of the regular files of a folder.
std::uintmax_t FolderBytes(const fs::path& folder) {
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) bytes += entry.file_size();
    return bytes;
}

// On a full disk, on one with room for half of what they write, and with a read-only file in
// their place, the tools' writers fail with the code of a failed write, naming the file and the
// reason, and leave what was there and no temporary file.
TEST(ToolMessages, WritersNameTheFileAndTheReason) {
    Folder top;
    ASSERT_FALSE(top.path().empty());
    const std::string member = top / "member.bin";
    WriteFile(member, std::string(64 * 1024, 'm'));
    varc::ArchiveMember packed;
    packed.name = "member.bin";
    packed.sourcePath = member;
    std::string packError;
    ASSERT_EQ(varc::WriteSingleArchive(top / "packed.arc", {packed}, &packError), VARC_OK)
        << packError;
    const fs::path out = top.path() / "out folder 出力";
    const std::string accessDenied = platform::SystemMessageText(ERROR_ACCESS_DENIED);
    enum class Disk { kFull, kHalf, kReadOnly };
    for (const Writer& writer : kWriters) {
        for (const Disk disk : {Disk::kFull, Disk::kHalf, Disk::kReadOnly}) {
            SCOPED_TRACE(std::string(writer.what) + (disk == Disk::kFull   ? ", full disk"
                                                     : disk == Disk::kHalf ? ", half the room"
                                                                           : ", read-only place"));
            fs::remove_all(out);
            fs::create_directories(out);
            // The writer's whole output, for the room it needs.
            std::string message;
            ASSERT_EQ(writer.write(out, member, &message), 0u) << message;
            const std::uintmax_t whole = FolderBytes(out);
            fs::remove_all(out);
            fs::create_directories(out);
            const std::string place = (out / writer.place).string();
            if (disk == Disk::kReadOnly) {
                WriteFile(place, "kept");
                ASSERT_TRUE(SetFileAttributesA(platform::ToProgramPath(place).c_str(),
                                               FILE_ATTRIBUTE_READONLY));
            } else {
                platform::SimulateFullDisk(out.string(), "", disk == Disk::kFull ? 0 : whole / 2);
            }
            message.clear();
            const DWORD result = writer.write(out, member, &message);
            platform::SimulateFullDisk("");
            EXPECT_EQ(result, writer.failure) << message;
            EXPECT_NE(message.find(place), std::string::npos) << message;
            EXPECT_NE(message.find(disk == Disk::kReadOnly ? accessDenied
                                                           : "no space left on the device"),
                      std::string::npos)
                << message;
            EXPECT_EQ(message.find("The operation succeeded"), std::string::npos) << message;
            if (disk == Disk::kReadOnly) {
                EXPECT_EQ(tooltest::ReadText(place), "kept");
                SetFileAttributesA(platform::ToProgramPath(place).c_str(), FILE_ATTRIBUTE_NORMAL);
            } else {
                EXPECT_FALSE(fs::exists(place));
            }
            EXPECT_TRUE(kqtest::TemporaryFilesOf(place).empty());
        }
    }
}

// The slots the game wrote that the dump tests cut: one without effects, one saved during the
// wave effect with the vibration, shake, focus lines and blur on, one in the rain of the clock
// shop (an effect that keeps no state: nothing after the areas), and one with a sprite on
// screen. Each with a line its whole dump shows.
struct SavedSlot {
    const char* seed;
    const char* shows;
};
const SavedSlot kSavedSlots[] = {
    {"adventure_slot.seed", "sound-handle list, 0 entries        6  ok"},
    {"effects_slot.seed", "\"SMTH\" blur                        18  ok"},
    {"rain_slot.seed",
     "movie mosaic                        6  ok\n"
     "    4879  sound-handle list, 0 entries        6  ok"},
    {"sprites_slot.seed", "  sprite \"cat\", sequence \"cat\"       48  ok"},
};

std::string SeedBytes(const char* seed) {
    return tooltest::ReadText(kqtest::SourceFolder() + "/fuzz/corpus/save_dump_fuzzer/" + seed);
}

// A slot cut at every length, in its header, its thumbnails, its adventure's state (the effects'
// chunks and the sprites' section too) or its digest, is told as cut short where it ends, and
// fails; no part of it is taken for the list of sounds that ends the state, nor is its digest
// checked as if the file were whole.
TEST(ToolMessages, DumpTellsASlotCutAnywhereAsCutShort) {
    Folder folder;
    const std::string path = folder / "cut.bin";
    for (const SavedSlot& saved : kSavedSlots) {
        SCOPED_TRACE(saved.seed);
        const std::string slot = SeedBytes(saved.seed);
        ASSERT_GT(slot.size(), 4000u);
        {
            WriteFile(path, slot);
            Captured out, err;
            ASSERT_EQ(DumpSaveFile(path.c_str(), out.file(), err.file()), 0) << out.Text();
            ASSERT_NE(out.Text().find(saved.shows), std::string::npos) << out.Text();
            ASSERT_NE(out.Text().find("sound-handle list, "), std::string::npos) << out.Text();
        }
        // The whole file, cut shorter and shorter.
        WriteFile(path, slot);
        for (std::size_t length = slot.size(); length-- > 0;) {
            fs::resize_file(path, length);
            Captured out, err;
            const int status = DumpSaveFile(path.c_str(), out.file(), err.file());
            const std::string listing = out.Text(), errors = err.Text();
            EXPECT_EQ(status, 2) << length;
            const std::string cut = length < 14
                                        ? "is cut short"
                                        : "cut short: the file ends at " + std::to_string(length) +
                                              ", inside this chunk";
            ASSERT_NE((listing + errors).find(cut), std::string::npos) << length << "\n"
                                                                       << listing << errors;
            if (length < slot.size() - 16) {  // the list is not whole
                EXPECT_EQ(listing.find("sound-handle list"), std::string::npos) << length << "\n"
                                                                                << listing;
            }
            EXPECT_EQ(listing.find("MD5 digest"), std::string::npos) << length << "\n" << listing;
        }
    }
}

// The offset of the dump's first line that names `what`, from its listing; npos when none does.
std::size_t OffsetOfLine(const std::string& listing, const std::string& what) {
    const std::size_t at = listing.find("  " + what);
    if (at == std::string::npos) return at;
    const std::size_t line = listing.rfind('\n', at) + 1;
    return std::stoul(listing.substr(line, 8));
}

// A whole slot damaged by one byte in its effects' or sprites' chunks, their list of sounds or its
// digest is told as damaged, as the same damage is in a slot without them: the CRC it breaks and
// "MD5 digest ... BAD", never as cut short at its own length. (A count or a length that changes
// moves what is read after it: that is told as in a slot without the block.)
TEST(ToolMessages, DumpTellsDamageAfterTheAreasAsDamage) {
    Folder folder;
    const std::string path = folder / "damaged.bin";
    for (const char* seed : {"effects_slot.seed", "sprites_slot.seed"}) {
        SCOPED_TRACE(seed);
        const std::string slot = SeedBytes(seed);
        WriteFile(path, slot);
        std::string whole;
        {
            Captured out, err;
            ASSERT_EQ(DumpSaveFile(path.c_str(), out.file(), err.file()), 0) << out.Text();
            whole = out.Text();
        }
        // The block begins after the sound stack's chunk (a stack of no levels here).
        const std::size_t stack = OffsetOfLine(whole, "\"ASSk\"");
        ASSERT_NE(stack, std::string::npos) << whole;
        const std::size_t block = stack + 10;
        const std::size_t list = OffsetOfLine(whole, "sound-handle list");
        ASSERT_NE(list, std::string::npos) << whole;
        ASSERT_EQ(list + 6 + 16, slot.size());
        const std::size_t textures = OffsetOfLine(whole, "movie textures");
        ASSERT_NE(textures, std::string::npos) << whole;
        std::vector<std::size_t> counts = {list,     list + 1,     list + 2,     list + 3,
                                           textures, textures + 1, textures + 2, textures + 3};
        const std::size_t sprites = OffsetOfLine(whole, "sprites, ");
        if (sprites != std::string::npos) {
            ASSERT_EQ(sprites, block);
            const std::size_t record = sprites + 2;  // one sprite
            const std::size_t name = record + 4;
            const std::size_t sequence = name + 1 + static_cast<BYTE>(slot[name]);
            counts.insert(counts.end(), {sprites, sprites + 1, name, sequence});
        }
        for (std::size_t at = block; at < slot.size(); ++at) {
            if (std::find(counts.begin(), counts.end(), at) != counts.end()) continue;
            std::string damaged = slot;
            damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
            WriteFile(path, damaged);
            Captured out, err;
            EXPECT_EQ(DumpSaveFile(path.c_str(), out.file(), err.file()), 2) << at;
            const std::string listing = out.Text();
            EXPECT_EQ(listing.find("cut short"), std::string::npos) << at << "\n" << listing;
            const std::size_t digest = listing.find("MD5 digest");
            ASSERT_NE(digest, std::string::npos) << at << "\n" << listing;
            EXPECT_EQ(listing.substr(listing.find('\n', digest) - 3, 3), "BAD") << at;
        }
    }
}

// The game's slot with the record of the files its restore point was copied from put before its
// scene chunks, as a player's slot of this build has it: "CMPN", its size, version 1, three files
// (3000 there with a digest, 2000 and 4000 not); the scene start and the digest made right.
// *recordAt: where the record begins. Another count gives a record of that many files (the three
// over again), sized and checked to fit it.
std::string SlotWithRecord(std::size_t* recordAt, DWORD count = 3) {
    std::string slot = SeedBytes("adventure_slot.seed");
    const std::size_t sceneAt = ReadLE32(slot.data() + 22);
    const DWORD size = 8 + 24 * count;
    std::vector<BYTE> record(8 + size + 2);
    std::memcpy(record.data(), "CMPN", 4);
    WriteLE32(record.data() + 4, size);
    WriteLE32(record.data() + 8, 1);
    WriteLE32(record.data() + 12, count);
    const DWORD files[3] = {3000, 2000, 4000};
    for (DWORD i = 0; i < count; ++i) {
        BYTE* entry = record.data() + 16 + 24 * i;
        WriteLE32(entry, files[i % 3]);
        WriteLE32(entry + 4, i == 0 ? 1 : 0);
        if (i == 0)
            for (int d = 0; d < 16; ++d) entry[8 + d] = static_cast<BYTE>(0xA0 + d);
    }
    const WORD recordCrc = CalcCRC16(record.data(), 8 + size, nullptr);
    record[8 + size] = static_cast<BYTE>(recordCrc >> 8);
    record[8 + size + 1] = static_cast<BYTE>(recordCrc);
    *recordAt = sceneAt + 6;
    slot.insert(*recordAt, reinterpret_cast<const char*>(record.data()), record.size());
    BYTE* bytes = reinterpret_cast<BYTE*>(slot.data());
    WriteLE32(bytes + sceneAt, static_cast<DWORD>(sceneAt + 6 + record.size()));
    const WORD startCrc = CalcCRC16(bytes + sceneAt, 4, nullptr);
    bytes[sceneAt + 4] = static_cast<BYTE>(startCrc >> 8);
    bytes[sceneAt + 5] = static_cast<BYTE>(startCrc);
    MD5Digest(bytes, static_cast<DWORD>(slot.size() - 16), bytes + slot.size() - 16);
    return slot;
}

// A player's slot of this build names the files its restore point was copied from before its
// scene chunks: the dump shows that record with its digests and reads the scene from the scene
// start, past it.
TEST(ToolMessages, DumpShowsTheRecordOfTheRestorePointFiles) {
    std::size_t recordAt = 0;
    const std::string slot = SlotWithRecord(&recordAt);
    Folder folder;
    WriteFile(folder / "new.bin", slot);
    Captured out, err;
    EXPECT_EQ(DumpSaveFile((folder / "new.bin").c_str(), out.file(), err.file()), 0) << out.Text();
    const std::string listing = out.Text();
    for (const char* shown : {"\"CMPN\" restore-point files         90  ok",
                              "slot 3000: there, MD5 a0a1a2a3a4a5a6a7a8a9aaabacadaeaf",
                              "slot 2000: not there", "slot 4000: not there", "\"ADVs\" adventure",
                              "MD5 digest                         16  ok"})
        EXPECT_NE(listing.find(shown), std::string::npos) << shown << "\n" << listing;
}

// A whole record of another count of files, its size and CRC made to fit: the game reads only
// three, so it is damaged, and the dump says it is the count.
TEST(ToolMessages, DumpTellsARecordOfAnotherCountByItsCount) {
    Folder folder;
    const std::string path = folder / "count.bin";
    for (const DWORD count : {DWORD{0}, DWORD{2}, DWORD{4}}) {
        SCOPED_TRACE(count);
        std::size_t recordAt = 0;
        WriteFile(path, SlotWithRecord(&recordAt, count));
        Captured out, err;
        EXPECT_EQ(DumpSaveFile(path.c_str(), out.file(), err.file()), 2);
        const std::string listing = out.Text();
        EXPECT_NE(listing.find(std::to_string(recordAt) +
                               "  the restore-point record is damaged: count " +
                               std::to_string(count) + ", not 3;"),
                  std::string::npos)
            << listing;
    }
}

// A byte of the record damaged, in its tag, its size or its body (with the slot's digest made
// right again, or left as the damage leaves it): the record is told as damaged, never the file as
// cut short, and the scene is read on from the scene start, which its own record vouches for.
TEST(ToolMessages, DumpTellsADamagedRecordAsDamaged) {
    std::size_t recordAt = 0;
    const std::string slot = SlotWithRecord(&recordAt);
    const struct {
        const char* what;
        std::size_t at;
        BYTE flip;
    } flips[] = {
        {"the tag's first byte", 0, 0x01},
        {"the tag's last byte", 3, 0x20},
        {"the size", 4, 0x01},
        {"the size's high byte", 7, 0x80},
        {"the version", 8, 0x02},
        {"the count", 12, 0x01},
        {"a file's number", 16, 0x01},
        {"a file's flag", 20, 0x01},
        {"a digest", 16 + 8 + 5, 0x10},
        {"a file's flag, not there", 16 + 24 + 4, 0x01},
        {"the CRC", 88, 0x01},
        {"the CRC's last byte", 89, 0xFF},
    };
    Folder folder;
    const std::string path = folder / "damaged.bin";
    for (const auto& flip : flips) {
        for (const bool digestMade : {true, false}) {
            SCOPED_TRACE(std::string(flip.what) + (digestMade ? ", digest made right" : ""));
            std::string damaged = slot;
            damaged[recordAt + flip.at] =
                static_cast<char>(damaged[recordAt + flip.at] ^ flip.flip);
            BYTE* bytes = reinterpret_cast<BYTE*>(damaged.data());
            if (digestMade)
                MD5Digest(bytes, static_cast<DWORD>(damaged.size() - 16),
                          bytes + damaged.size() - 16);
            WriteFile(path, damaged);
            Captured out, err;
            EXPECT_EQ(DumpSaveFile(path.c_str(), out.file(), err.file()), 2);
            const std::string listing = out.Text();
            EXPECT_EQ(listing.find("cut short"), std::string::npos) << listing;
            EXPECT_NE(
                listing.find(std::to_string(recordAt) + "  the restore-point record is damaged: "),
                std::string::npos)
                << listing;
            for (const char* shown :
                 {"\"ADVs\" adventure", "sound-handle list, 0 entries        6  ok"})
                EXPECT_NE(listing.find(shown), std::string::npos) << shown << "\n" << listing;
            EXPECT_NE(listing.find(digestMade ? "MD5 digest                         16  ok"
                                              : "MD5 digest                         16  BAD"),
                      std::string::npos)
                << listing;
        }
    }
}

// The list of sounds that ends a slot's state, as found by reading back from its end one count
// at a time, each with a CRC from its start: the plain form of the dump's search.
std::size_t PlainSoundHandleList(const BYTE* bytes, std::size_t from, std::size_t end) {
    for (std::size_t k = 0; from + 4 + 8 * k + 2 <= end; ++k) {
        const std::size_t start = end - (4 + 8 * k + 2);
        if (ReadLE32(bytes + start) != k) continue;
        WORD crc = 0;
        CalcCRC16(bytes + start, static_cast<DWORD>(end - start), &crc);
        if (crc == 0) return start;
    }
    return 0;
}

// Random bytes with lists planted in them: the count of a list that would end at the end written
// at many of the places one would start, some of them with their CRC, and runs of zeros (an empty
// list with its CRC); the dump's search finds what the plain one finds, at every start.
TEST(ToolMessages, TheSoundHandleSearchFindsWhatThePlainOneFinds) {
    std::mt19937 random(7735);
    std::size_t found = 0;
    for (int round = 0; round < 400; ++round) {
        const bool isLong = round < 2;
        const std::size_t size = isLong ? 64 * 1024 + random() % 64 : 6 + random() % 3000;
        std::vector<BYTE> bytes(size);
        for (BYTE& b : bytes) b = static_cast<BYTE>(random() % (round % 3 == 0 ? 2 : 256));
        const std::size_t lists = random() % 6;
        for (std::size_t i = 0; i < size / (isLong ? 256 : 16); ++i) {
            const std::size_t k = random() % ((size - 6) / 8 + 1);
            const std::size_t start = size - 6 - 8 * k;
            WriteLE32(bytes.data() + start, static_cast<DWORD>(k));
            if (i < lists) {  // whole lists, the CRC last
                const WORD crc =
                    CalcCRC16(bytes.data() + start, static_cast<DWORD>(size - 2 - start), nullptr);
                bytes[size - 2] = static_cast<BYTE>(crc >> 8);
                bytes[size - 1] = static_cast<BYTE>(crc);
            }
        }
        if (round % 5 == 0) std::fill(bytes.end() - 6, bytes.end(), BYTE{0});
        for (const std::size_t from : {std::size_t{0}, std::size_t{1}, size / 3, size - 6}) {
            const std::size_t plain = PlainSoundHandleList(bytes.data(), from, size);
            ASSERT_EQ(FindSoundHandleList(bytes.data(), from, size), plain)
                << "round " << round << ", size " << size << ", from " << from;
            found += plain != 0;
        }
    }
    EXPECT_GT(found, 100u);  // the cases found lists, not only their absence
}

// A slot whose chunks after the areas are a block of 256 KiB of a scene effect the dump does not
// know, made so that a count fits at every place a list could start: the dump finds the list
// that ends it in time linear in its size, well within the tool's 30 s (reading back with a CRC
// from every place took minutes).
TEST(ToolMessages, DumpReadsACraftedSlotInLinearTime) {
    std::string slot = SeedBytes("effects_slot.seed");
    Folder folder;
    WriteFile(folder / "effects.bin", slot);
    Captured listing, errors;
    ASSERT_EQ(DumpSaveFile((folder / "effects.bin").c_str(), listing.file(), errors.file()), 0);
    const std::string text = listing.Text();
    const std::size_t line = text.find("  wave effect");
    ASSERT_NE(line, std::string::npos) << text;
    const std::size_t block = std::stoul(text.substr(text.rfind('\n', line) + 1, 8));
    ASSERT_LT(block, slot.size());
    // The scene effect becomes kind 99, and the CRC of "ADVs" (571 bytes) is made right again.
    const std::size_t advs = slot.find("ADVs");
    ASSERT_NE(advs, std::string::npos);
    slot[advs + 16] = 99;
    const WORD advsCrc = CalcCRC16(reinterpret_cast<const BYTE*>(slot.data()) + advs, 569, nullptr);
    slot[advs + 569] = static_cast<char>(advsCrc >> 8);
    slot[advs + 570] = static_cast<char>(advsCrc);
    // A list of k entries at the block's start, filling 256 KiB; inside it, at every place a
    // shorter list would start, that list's count.
    const std::size_t count = (256 * 1024 - 6) / 8;
    std::vector<BYTE> state(slot.begin(), slot.begin() + static_cast<std::ptrdiff_t>(block));
    const std::size_t start = state.size();
    state.resize(start + 4 + 8 * count + 2);
    WriteLE32(state.data() + start, static_cast<DWORD>(count));
    for (std::size_t k = 0; k < count; ++k) {
        WriteLE32(state.data() + start + 4 + 8 * k, 1);                                  // sound
        WriteLE32(state.data() + start + 8 + 8 * k, static_cast<DWORD>(count - 1 - k));  // variable
    }
    const WORD crc = CalcCRC16(state.data() + start, static_cast<DWORD>(4 + 8 * count), nullptr);
    state[state.size() - 2] = static_cast<BYTE>(crc >> 8);
    state[state.size() - 1] = static_cast<BYTE>(crc);
    BYTE digest[16];
    ASSERT_TRUE(MD5Digest(state.data(), static_cast<DWORD>(state.size()), digest));
    state.insert(state.end(), digest, digest + 16);
    WriteFile(folder / "crafted.bin", std::string(state.begin(), state.end()));
    fs::create_directories(folder.path() / "run");
    const tooltest::Outcome dump = tooltest::RunTool("save_tool", {"dump", "crafted.bin"},
                                                     folder.path(), folder.path() / "run");
    // 2: a scene effect the dump does not read; -1: ended at the limit.
    EXPECT_EQ(dump.status, 2) << dump.err;
    EXPECT_NE(dump.out.find("sound-handle list, " + std::to_string(count) + " entries"),
              std::string::npos)
        << dump.out.substr(0, 4000);
    EXPECT_NE(dump.out.find("MD5 digest                         16  ok"), std::string::npos)
        << dump.out.substr(0, 4000);
}

// The dump reads a settings file made of a header and key-chunk tags in time linear in its size:
// 2 MiB of them, which would take hours to search with a CRC from the field part's start for
// every tag, are read well within the tool's 30 s.
TEST(ToolMessages, DumpReadsCraftedSettingsInLinearTime) {
    Folder folder;
    std::string bytes = "VELKkq7735SYSM";
    bytes += std::string("\x01\0\0\0\0\0", 6);
    for (int i = 0; i < 512 * 1024; ++i) bytes += "KyAI";
    WriteFile(folder / "crafted.bin", bytes);
    fs::create_directories(folder.path() / "run");
    const tooltest::Outcome dump = tooltest::RunTool("save_tool", {"dump", "crafted.bin"},
                                                     folder.path(), folder.path() / "run");
    EXPECT_EQ(dump.status, 2) << dump.out << dump.err;  // -1: ended at the limit
}

// A folder given to the dump is refused with a clear error, in place of an exception.
TEST(ToolMessages, DumpRefusesAFolder) {
    Folder folder;
    fs::create_directories(folder.path() / "saves");
    fs::create_directories(folder.path() / "run");
    const tooltest::Outcome dump =
        tooltest::RunTool("save_tool", {"dump", "saves"}, folder.path(), folder.path() / "run");
    EXPECT_EQ(dump.status, 2) << dump.err;
    EXPECT_NE(dump.err.find("save_tool: cannot read saves: it is a folder"), std::string::npos)
        << dump.err;
}

}  // namespace
