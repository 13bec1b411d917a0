// paf_tool: makes patch files and the files their add-ins read.
//
//   paf_tool paf <description.txt> <out.paf>        a patch from its text description
//   paf_tool varcpatch <out> (put <name> <file> | remove <name>)...
//                                                   an archive patch for the archive add-in
//   paf_tool kloak <plain file> <out.Kloak> [seed]   a masked file for the unmasking add-in
//   paf_tool --help                                  the usage and the description syntax
//
// Names given on the command line are UTF-8 and stored as code page 932.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/paf_writer.h"
#include "platform/kernel/cp932.h"

namespace {

// Binary mode keeps the bytes as they are on disk. The result tells whether the file could be
// opened, so an empty file is a success with an empty string.
bool ReadAll(const char* path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The blank line at the end separates this text from the description syntax that --help prints
// straight after it.
const char kUsage[] = R"(usage:
  paf_tool paf DESCRIPTION.txt OUT.paf
      writes the patch file that the text description lays out (syntax below)
  paf_tool varcpatch OUT (put NAME FILE | remove NAME)...
      writes an archive patch for the archive add-in: each "put" stores FILE's bytes as the
      member NAME (added or replaced), each "remove" takes the member NAME out
  paf_tool kloak PLAIN OUT.Kloak [SEED]
      writes PLAIN masked for the unmasking add-in (SEED a number, default 0x4B6C6F61)
  paf_tool --help
      prints this text

Names given on the command line are UTF-8 and stored as code page 932.
Exit status: 0 success, 1 failure, 2 wrong arguments.

)";

// Returns the exit status for wrong arguments, so that main can hand it straight back, as it does
// with Fail's 1.
int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

int Fail(const std::string& what) {
    std::fprintf(stderr, "paf_tool: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string mode = argv[1];
    // Help is given only when it is the sole argument; with anything after it, no branch below
    // matches and the run ends with status 2.
    if (argc == 2 && (mode == "--help" || mode == "-h")) {
        std::fputs(kUsage, stdout);
        std::fputs(kqtools::kPafDescriptionSyntax, stdout);
        return 0;
    }
    std::string error;
    if (mode == "paf" && argc == 4) {
        std::string text;
        if (!ReadAll(argv[2], &text)) return Fail(std::string("cannot read ") + argv[2]);
        kqtools::PafBuilder builder;
        if (!kqtools::ParsePafDescription(text, &builder, &error)) return Fail(error);
        // A result of exactly 16 bytes is taken as a patch without commands and refused before the
        // output is touched.
        if (builder.Bytes().size() == 16) return Fail("the description has no commands");
        if (!builder.Write(argv[3], &error)) return Fail(error);
        return 0;
    }
    if (mode == "varcpatch" && argc >= 3) {
        std::vector<kqtools::VarcPatchOperation> ops;
        // Each turn moves i past one whole operation. For "put a f remove b", i goes from 3 to 6
        // to 8, which equals argc. With no operations the loop is skipped and a patch of an empty
        // list is written.
        for (int i = 3; i < argc;) {
            kqtools::VarcPatchOperation op;
            const std::string verb = argv[i];
            if (verb == "put" && i + 2 < argc) {
                std::string data;
                if (!ReadAll(argv[i + 2], &data))
                    return Fail(std::string("cannot read ") + argv[i + 2]);
                op.data.assign(data.begin(), data.end());
            } else if (verb == "remove" && i + 1 < argc) {
                op.remove = true;
            } else {
                return Usage();
            }
            // The name follows either verb. Its limit of 260 counts bytes after the conversion, so
            // a double-byte character takes two of them.
            if (!platform::Utf8ToCp932(argv[i + 1], &op.name) || op.name.empty() ||
                op.name.size() > 260) {
                return Fail(std::string("bad member name ") + argv[i + 1]);
            }
            i += op.remove ? 2 : 3;
            ops.push_back(std::move(op));
        }
        // Reached only once every operation has been parsed and every file read, so a bad argument
        // leaves OUT alone.
        if (!kqtools::WriteBytesFile(argv[2], kqtools::BuildVarcPatch(ops), &error))
            return Fail(error);
        return 0;
    }
    if (mode == "kloak" && (argc == 4 || argc == 5)) {
        std::string plain;
        if (!ReadAll(argv[2], &plain)) return Fail(std::string("cannot read ") + argv[2]);
        // Base 0 lets the prefix choose the notation: "0x10" is 16, "010" is 8 and "10" is ten.
        const DWORD seed =
            argc == 5 ? static_cast<DWORD>(std::strtoul(argv[4], nullptr, 0)) : 0x4B6C6F61u;
        const std::vector<BYTE> bytes(plain.begin(), plain.end());
        if (!kqtools::WriteBytesFile(argv[3], kqtools::BuildKloakFile(bytes, seed), &error))
            return Fail(error);
        return 0;
    }
    // An unknown mode ends here, and so does a known one with the wrong number of arguments, since
    // each test above checks both.
    return Usage();
}
