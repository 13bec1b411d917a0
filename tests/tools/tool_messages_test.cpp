// What the tools tell when they cannot do their work: the writers name the file and the reason on
// a full disk, one that fills part way and a read-only place, and leave what was there; the
// save dump tells a slot cut anywhere as cut short where it ends, reads a folder or a crafted
// settings file without stalling or ending on an exception.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "data/varc_reader.h"
#include "data/varc_writer.h"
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

// Each writer of the tools, into a folder (the archives with the file `member` as their member):
// false with its message when it fails. `place` is the name of the file it writes first, the one
// a failure names.
struct Writer {
    const char* what;
    const char* place;
    bool (*write)(const fs::path& folder, const std::string& member, std::string* message);
};

const Writer kWriters[] = {
    {"save_tool settings", "sys.bin",
     [](const fs::path& f, const std::string&, std::string* m) {
         return SaveTool({"settings", (f / "sys.bin").string()}, m) == 0;
     }},
    {"save_tool global", "global.bin",
     [](const fs::path& f, const std::string&, std::string* m) {
         return SaveTool({"global", (f / "global.bin").string()}, m) == 0;
     }},
    {"save_tool slot", "slot.bin",
     [](const fs::path& f, const std::string&, std::string* m) {
         return SaveTool({"slot", (f / "slot.bin").string()}, m) == 0;
     }},
    {"save_tool scene", "scene.bin",
     [](const fs::path& f, const std::string&, std::string* m) {
         return SaveTool({"scene", (f / "scene.bin").string()}, m) == 0;
     }},
    {"arc_tool pack", "data.arc",
     [](const fs::path& f, const std::string& member, std::string* m) {
         varc::ArchiveMember entry;
         entry.name = "member.bin";
         entry.sourcePath = member;
         return varc::WriteSingleArchive((f / "data.arc").string(), {entry}, m) == VARC_OK;
     }},
    {"arc_tool pack-volumes", "vol000.dat",
     [](const fs::path& f, const std::string& member, std::string* m) {
         varc::ArchiveMember entry;
         entry.name = "member.bin";
         entry.sourcePath = member;
         varc::VolumeLayout layout;
         layout.baseName = "vol";
         layout.extension = "dat";
         return varc::WriteMultiVolumeArchive((f / "index.arc").string(), {entry}, layout, m) ==
                VARC_OK;
     }},
    {"gaf4_tool pack", "set.4ag",
     [](const fs::path& f, const std::string&, std::string* m) {
         kqtools::Gaf4File file;
         file.images.emplace_back();
         return kqtools::WriteGaf4((f / "set.4ag").string(), file, m);
     }},
    {"gaf4_tool extract", "000.png",
     [](const fs::path& f, const std::string&, std::string* m) {
         return kqtools::WriteBytesFile((f / "000.png").string(), std::vector<BYTE>(9000, 0x42), m);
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
// their place, the tools' writers fail naming the file and the reason, and leave what was there
// and no temporary file.
TEST(ToolMessages, WritersNameTheFileAndTheReason) {
    Folder top;
    ASSERT_FALSE(top.path().empty());
    const std::string member = top / "member.bin";
    WriteFile(member, std::string(64 * 1024, 'm'));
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
            ASSERT_TRUE(writer.write(out, member, &message)) << message;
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
            const bool wrote = writer.write(out, member, &message);
            platform::SimulateFullDisk("");
            EXPECT_FALSE(wrote);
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

// A slot cut at every length, in its header, its thumbnails, its adventure's state or its digest,
// is told as cut short where it ends, and fails; no part of it is taken for the list of sounds
// that ends the state, nor is its digest checked as if the file were whole.
TEST(ToolMessages, DumpTellsASlotCutAnywhereAsCutShort) {
    const std::string slot = tooltest::ReadText(
        kqtest::SourceFolder() + "/fuzz/corpus/save_dump_fuzzer/adventure_slot.seed");
    ASSERT_GT(slot.size(), 4000u);
    Folder folder;
    const std::string path = folder / "cut.bin";
    {
        WriteFile(path, slot);
        Captured out, err;
        ASSERT_EQ(DumpSaveFile(path.c_str(), out.file(), err.file()), 0) << out.Text();
        ASSERT_NE(out.Text().find("sound-handle list, 0 entries        6  ok"), std::string::npos)
            << out.Text();
    }
    for (std::size_t length = 0; length < slot.size(); ++length) {
        WriteFile(path, slot.substr(0, length));
        Captured out, err;
        const int status = DumpSaveFile(path.c_str(), out.file(), err.file());
        const std::string listing = out.Text(), errors = err.Text();
        EXPECT_EQ(status, 2) << length;
        const std::string cut = length < 14 ? "is cut short"
                                            : "cut short: the file ends at " +
                                                  std::to_string(length) + ", inside this chunk";
        EXPECT_NE((listing + errors).find(cut), std::string::npos) << length << "\n"
                                                                   << listing << errors;
        if (length < slot.size() - 16) {  // the list is not whole
            EXPECT_EQ(listing.find("sound-handle list"), std::string::npos) << length << "\n"
                                                                            << listing;
        }
        EXPECT_EQ(listing.find("MD5 digest"), std::string::npos) << length << "\n" << listing;
    }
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
