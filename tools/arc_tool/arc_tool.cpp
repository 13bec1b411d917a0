// arc_tool: packs a folder into an archive (single file or multi-volume set), lists, extracts and
// verifies one. arc_tool --help prints the help text.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "data/file.h"
#include "data/varc_reader.h"
#include "data/varc_writer.h"
#include "formats/archive_extract.h"
#include "formats/folder_members.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/file_api.h"

namespace {

// Packs a folder into an archive and lists, extracts or verifies one, with one function per
// command. main picks the function from the command word and the argument count, and the
// function's return value becomes the exit status. The packing commands first collect the folder's
// members and then hand the list to a writer. List and Verify turn the argument into a program
// path, ask for the member count and walk the numbers from 0, stopping at the first failure.
// Member names and paths stay in code page 932 inside the program and are converted to UTF-8 just
// before printing.
const char kHelp[] =
    "usage:\n"
    "  arc_tool pack FOLDER ARCHIVE\n"
    "      Packs every file below FOLDER into the single-file archive ARCHIVE.\n"
    "  arc_tool pack-volumes FOLDER INDEX [--base NAME] [--ext EXT] [--digits N]\n"
    "                       [--volume-size BYTES] [--first N]\n"
    "      Packs FOLDER into a multi-volume set: the index file INDEX (names only) and volume\n"
    "      files beside it named NAME + number (zero-padded to N digits) + '.' + EXT (no dot\n"
    "      when EXT is empty). Defaults: NAME = INDEX's file name without extension, EXT = "
    "\"dat\",\n"
    "      N = 3, BYTES = 2147483647, first volume 0. A volume is closed before it would pass\n"
    "      BYTES (a member larger than BYTES gets a volume of its own) or 65536 members.\n"
    "  arc_tool list ARCHIVE\n"
    "      Lists the members: number, size, time, volume file and name.\n"
    "  arc_tool extract ARCHIVE FOLDER\n"
    "      Writes every member into FOLDER ('\\' in names becomes a subfolder).\n"
    "  arc_tool verify ARCHIVE\n"
    "      Opens every member by number and by name, reads its bytes, and checks that both\n"
    "      lookups give the same member.\n"
    "  arc_tool --help\n"
    "      Prints this text.\n"
    "\n"
    "Members: the files below FOLDER, named by their relative path with '\\' between folders, in\n"
    "code page 932 (a file name without a code page 932 form is refused). Member numbers follow\n"
    "the byte order of the relative paths. The name index is sorted by the runtime's own\n"
    "case-insensitive code page 932 comparison, so two names that differ only in letter case\n"
    "cannot both be packed (refused, code 13). Names are 1 to 260 bytes, members at most 2 GiB,\n"
    "a single-file archive at most 65536 members (use volumes for more).\n"
    "\n"
    "Multi-volume sets: an index entry names its volume by number and, by its CADR record\n"
    "number, record k of THAT VOLUME's CADR chunk (the index file has no CADR chunk); the\n"
    "record's address counts from the end of the volume's CADR chunk.\n"
    "\n"
    "Exit status: 0 success, 1 usage, 2 failure (the reader's or writer's result code is shown).\n";

// Returns the exit status, so a caller can end with "return Usage()". The text goes to stderr here
// because the call was wrong; main prints the same text to stdout when it was asked for.
int Usage() {
    std::fputs(kHelp, stderr);
    return 1;
}

int Fail(const std::string& text) {
    std::fprintf(stderr, "arc_tool: %s\n", text.c_str());
    return 2;
}

// For failures that carry a result code: the code is worked into the message, and Fail supplies
// the exit status 2.
int FailCode(DWORD code, const std::string& text) {
    return Fail(kqtools::ArchiveFailureText(text, code));
}

// Collecting reports its failure as text alone and so goes through Fail; the writer gives a code
// as well as text and goes through FailCode. Nothing is written unless the whole folder could be
// collected.
int Pack(const std::string& folder, const std::string& archive) {
    std::vector<varc::ArchiveMember> members;
    std::string error;
    if (!kqtools::CollectFolderMembers(folder, &members, &error)) return Fail(error);
    DWORD code = varc::WriteSingleArchive(archive, members, &error);
    if (code != VARC_OK) return FailCode(code, error);
    std::printf("%zu members written to %s\n", members.size(), archive.c_str());
    return 0;
}

// argc and argv are here the words after INDEX, not the program's own, so argc is 0 when no
// options were given and the defaults stand. Options come as name and value pairs; a repeated
// option overrides the earlier one.
int PackVolumes(const std::string& folder, const std::string& index, int argc, char** argv) {
    varc::VolumeLayout layout;
    // stem() drops the folders and the last extension: "out/data.idx" gives "data".
    std::string stem = std::filesystem::path(index).stem().string();
    std::string base = stem, ext = "dat";
    for (int i = 0; i < argc; ++i) {
        std::string opt = argv[i];
        // Tested before the option is recognised, so a last word without a value ends in the usage
        // text whatever it is.
        if (i + 1 >= argc) return Usage();
        std::string value = argv[++i];
        char* end = nullptr;
        if (opt == "--base") {
            base = value;
        } else if (opt == "--ext") {
            ext = value;
        } else if (opt == "--digits") {
            // strtoul leaves end at the first character it did not use, so "3x" fails the *end
            // test. The range is checked on the wide value, before the cast to WORD could cut it
            // down; the same holds for --first, where 65536 would otherwise become 0.
            unsigned long v = std::strtoul(value.c_str(), &end, 10);
            if (*end != '\0' || v > 10) return Fail("--digits takes 0 to 10");
            layout.digits = static_cast<WORD>(v);
        } else if (opt == "--volume-size") {
            unsigned long long v = std::strtoull(value.c_str(), &end, 10);
            if (*end != '\0' || v == 0) return Fail("--volume-size takes a positive number");
            layout.maxVolumeBytes = v;
        } else if (opt == "--first") {
            unsigned long v = std::strtoul(value.c_str(), &end, 10);
            if (*end != '\0' || v > 0xFFFF) return Fail("--first takes 0 to 65535");
            layout.firstVolume = static_cast<WORD>(v);
        } else {
            return Usage();
        }
    }
    // The volume names are converted before the folder is collected, so a name without a code page
    // 932 form stops the command before anything is packed.
    if (!platform::Utf8ToCp932(base, &layout.baseName) ||
        !platform::Utf8ToCp932(ext, &layout.extension))
        return Fail("volume names need a code page 932 form");
    std::vector<varc::ArchiveMember> members;
    std::string error;
    if (!kqtools::CollectFolderMembers(folder, &members, &error)) return Fail(error);
    std::vector<std::string> volumes;
    DWORD code = varc::WriteMultiVolumeArchive(index, members, layout, &error, &volumes);
    if (code != VARC_OK) return FailCode(code, error);
    std::printf("%zu members written to %s and %zu volumes\n", members.size(), index.c_str(),
                volumes.size());
    return 0;
}

// The last part of a program path (after the last '\\' or '/').
std::string FileNameOf(const std::string& path) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        // The second byte of a two-byte code page 932 character can be 0x5C, the value of '\\'.
        // Both bytes are skipped together, or a character such as 0x95 0x5C would be taken for a
        // separator and the name cut in its middle. A lead byte at the very end has no partner and
        // is treated as a single byte.
        if (platform::IsCp932LeadByte(c) && i + 1 < path.size()) {
            ++i;
            continue;
        }
        // Each separator moves the start past itself, so the last one wins: in "a\b.dat" it is at
        // 1, start becomes 2 and the result is "b.dat". Without a separator the whole path is
        // returned.
        if (c == '\\' || c == '/') start = i + 1;
    }
    return path.substr(start);
}

// Opens each member in turn just to get its description; no member data is read here.
int List(const std::string& archiveArg) {
    const std::string archive = kqtools::ArchiveProgramPath(archiveArg);
    DWORD count = 0;
    DWORD code = kqtools::ArchiveMemberCount(archive, &count);
    if (code != VARC_OK) return FailCode(code, "cannot read " + archiveArg);
    for (DWORD i = 0; i < count; ++i) {
        HANDLE h = INVALID_HANDLE_VALUE;
        VarcContentDesc d{};
        code = VarcOpenContent(&h, archive.c_str(), i, nullptr, &d);
        if (code != VARC_OK) return FailCode(code, "member " + std::to_string(i));
        // Closed at once, since the line below needs nothing but d; otherwise a large archive
        // would hold one open handle per member.
        CloseHandle(h);
        // FileNameOf has to run before the conversion to UTF-8, because it steps through the path
        // by code page 932 lead bytes.
        std::printf("%6u %10u %04u-%02u-%02u %02u:%02u:%02u %s %s\n", i, d.size, d.time.wYear,
                    d.time.wMonth, d.time.wDay, d.time.wHour, d.time.wMinute, d.time.wSecond,
                    platform::Cp932ToUtf8(FileNameOf(d.path)).c_str(),
                    platform::Cp932ToUtf8(d.name).c_str());
    }
    return 0;
}

// ExtractArchive does the whole job and reports failure as text without a code, hence Fail and not
// FailCode.
int Extract(const std::string& archive, const std::string& folder) {
    DWORD count = 0;
    std::string error;
    if (!kqtools::ExtractArchive(archive, folder, &count, &error)) return Fail(error);
    std::printf("%u members extracted to %s\n", count, folder.c_str());
    return 0;
}

// Reads each member twice, once by number into a and once by name into b, and compares the
// results. The name for the second lookup comes from the first one's description, so a wrong name
// index shows up as a missing name, another number or other bytes.
int Verify(const std::string& archiveArg) {
    const std::string archive = kqtools::ArchiveProgramPath(archiveArg);
    DWORD count = 0;
    DWORD code = kqtools::ArchiveMemberCount(archive, &count);
    if (code != VARC_OK) return FailCode(code, "cannot read " + archiveArg);
    for (DWORD i = 0; i < count; ++i) {
        VarcContentDesc d{};
        std::vector<BYTE> a;
        code = kqtools::ReadArchiveMember(archive, i, &d, &a);
        if (code != VARC_OK) return FailCode(code, "member " + std::to_string(i));
        HANDLE h = INVALID_HANDLE_VALUE;
        VarcContentDesc n{};
        // d.name is passed as it came from the lookup by number, still in code page 932; it is
        // converted for messages alone.
        code = VarcOpenContentByName(&h, archive.c_str(), d.name, nullptr, &n, true);
        if (code != VARC_OK)
            return FailCode(code, "member not found by name: " + platform::Cp932ToUtf8(d.name));
        CPartialFile byName;
        HRESULT hr = byName.Open(h, n.size);
        // Closed before hr is tested, so the failure path leaves no handle open either. The read
        // below comes after this close, so byName must be able to work without h.
        CloseHandle(h);
        std::vector<BYTE> b(n.size);
        // A failed Open short-circuits the test and Read is not tried. For an empty member
        // b.data() may be null, so Read is skipped and two empty vectors are compared.
        if (FAILED(hr) || (n.size != 0 && FAILED(byName.Read(b.data(), n.size))))
            return Fail("cannot read member " + platform::Cp932ToUtf8(d.name));
        // The number is compared as well as the bytes, because two members with equal contents
        // would pass a test of the bytes alone. A difference in size also makes a != b true.
        if (n.index != i || a != b)
            return Fail("lookups by number and by name disagree for member " + std::to_string(i));
    }
    std::printf("%u members verified\n", count);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    // Each command needs at least one argument after its name, so argc is 3 or more from here on.
    if (argc < 3) return Usage();
    std::string cmd = argv[1];
    if (cmd == "pack" && argc == 4) return Pack(argv[2], argv[3]);
    // The four words up to INDEX are taken off: "arc_tool pack-volumes F I --digits 2" has argc 6
    // and passes on 2 words.
    if (cmd == "pack-volumes" && argc >= 4)
        return PackVolumes(argv[2], argv[3], argc - 4, argv + 4);
    if (cmd == "list" && argc == 3) return List(argv[2]);
    if (cmd == "extract" && argc == 4) return Extract(argv[2], argv[3]);
    if (cmd == "verify" && argc == 3) return Verify(argv[2]);
    // Reached by an unknown command and also by a known one with the wrong number of arguments.
    return Usage();
}
