// script_asm: assembles scenario scripts, writes the variable database, converts definition files.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/varc_writer.h"
#include "formats/app_config_writer.h"
#include "formats/cg_info_writer.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/output_file.h"
#include "script_asm/script_assembler.h"

namespace {

const char kUsage[] = R"(usage:
  script_asm [--out DIR] [--archive FILE.arc] [--vardb NAME] SOURCE...
      assembles the sources; writes NAME.cd3 for every script into DIR (default ".") or, with
      --archive, packs them into one archive; --vardb also writes the variable database of the
      declared variables under NAME (into DIR or the archive). Archive members are named in
      code page 932, files in DIR in UTF-8; NAME is given in UTF-8
  script_asm --def-to-dtfa IN.def OUT.bin
      writes the "DTFA" form of a definition file in text form
  script_asm --app-config IN.txt OUT.cd3
      writes the application configuration from its text form (below)
  script_asm --cg-info IN.txt OUT.cd3
      writes the extras gallery's CG information from its text form (below)
  script_asm --help

)";

// Reads the bytes unchanged, so carriage returns and code page 932 text reach the parsers as they
// are. An empty file gives an empty string and true, since only the opening is checked.
bool ReadAll(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *out = s.str();
    return true;
}

// Prints its own message on failure, so callers only turn false into exit status 1.
bool WriteAll(const std::string& path, const std::vector<BYTE>& bytes) {
    platform::OutputFile out;
    std::string error;
    if (out.Open(path, &error) && !out.Write(bytes.data(), bytes.size()))
        error = platform::OutputFailureText("write", path, out.WriteError());
    // Commit runs only when opening and writing left no error; its own failure is reported the
    // same way.
    if (!error.empty() || !out.Commit(&error)) {
        std::fprintf(stderr, "script_asm: %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Without arguments the same help is printed, but with status 2, so a script that forgot them
    // sees a failure.
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, stdout);
        std::fputs(kqtools::kScriptAsmSyntax, stdout);
        std::fputs(kqtools::kAppConfigSyntax, stdout);
        std::fputs(kqtools::kCgInfoSyntax, stdout);
        std::fputs(kqtools::CommandMnemonicList().c_str(), stdout);
        return args.empty() ? 2 : 0;
    }
    // The conversion modes are recognised only as the first word; further on, such a word would be
    // read as a source path.
    if (args[0] == "--def-to-dtfa") {
        if (args.size() != 3) return std::fputs(kUsage, stderr), 2;
        std::string text, error;
        std::vector<BYTE> bytes;
        if (!ReadAll(args[1], &text))
            return std::fprintf(stderr, "script_asm: cannot read %s\n", args[1].c_str()), 1;
        // The whole result is built in memory before WriteAll opens the output, so an input with
        // errors leaves an existing file alone.
        if (!kqtools::DefTextToDtfa(text, &bytes, &error))
            return std::fprintf(stderr, "script_asm: %s: %s\n", args[1].c_str(), error.c_str()), 1;
        return WriteAll(args[2], bytes) ? 0 : 1;
    }
    if (args[0] == "--app-config") {
        if (args.size() != 3) return std::fputs(kUsage, stderr), 2;
        std::string text, error;
        kqtools::AppConfigDesc desc;
        if (!ReadAll(args[1], &text))
            return std::fprintf(stderr, "script_asm: cannot read %s\n", args[1].c_str()), 1;
        // The text becomes a description first, and bytes only once it has parsed without error.
        if (!kqtools::ParseAppConfigText(text, &desc, &error))
            return std::fprintf(stderr, "script_asm: %s: %s\n", args[1].c_str(), error.c_str()), 1;
        return WriteAll(args[2], kqtools::BuildAppConfig(desc)) ? 0 : 1;
    }
    if (args[0] == "--cg-info") {
        if (args.size() != 3) return std::fputs(kUsage, stderr), 2;
        std::string text, error;
        kqtools::CgInfoDesc desc;
        if (!ReadAll(args[1], &text))
            return std::fprintf(stderr, "script_asm: cannot read %s\n", args[1].c_str()), 1;
        if (!kqtools::ParseCgInfoText(text, &desc, &error))
            return std::fprintf(stderr, "script_asm: %s: %s\n", args[1].c_str(), error.c_str()), 1;
        return WriteAll(args[2], kqtools::BuildCgInfo(desc)) ? 0 : 1;
    }
    std::string outDir = ".", archive, vardb;
    // One assembler takes all sources, so variables, constants and scripts are shared between
    // them, and a jump may lead to a script of a later source.
    kqtools::ScriptAssembler assembler;
    std::string error;
    // Options may stand between the sources and hold for the whole run; of a repeated one the last
    // value counts.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "--out" || args[i] == "--archive" || args[i] == "--vardb") &&
            i + 1 < args.size()) {
            (args[i] == "--out" ? outDir : args[i] == "--archive" ? archive : vardb) = args[i + 1];
            ++i;
            continue;
        }
        std::string text;
        if (!ReadAll(args[i], &text))
            return std::fprintf(stderr, "script_asm: cannot read %s\n", args[i].c_str()), 1;
        // The message already begins with source and line, so the path is not added again.
        if (!assembler.AddSource(text, args[i], &error))
            return std::fprintf(stderr, "script_asm: %s\n", error.c_str()), 1;
    }
    std::vector<kqtools::AssembledScript> scripts;
    if (!assembler.Finish(&scripts, &error))
        return std::fprintf(stderr, "script_asm: %s\n", error.c_str()), 1;
    // Member names are code page 932, as the program looks them up; the script names already are.
    std::vector<varc::ArchiveMember> members;
    // The bytes are moved out, so scripts must not be read for them after this.
    for (auto& s : scripts) members.push_back({s.name + ".cd3", {}, std::move(s.bytes), {}, 0});
    // Sources made only of var lines give no script, yet the database is still written.
    if (!vardb.empty()) {
        std::string name;
        if (!platform::Utf8ToCp932(vardb, &name))
            return std::fprintf(stderr, "script_asm: --vardb %s has no code page 932 form\n",
                                vardb.c_str()),
                   1;
        members.push_back({name, {}, kqtools::BuildVariableDatabase(assembler.Variables()), {}, 0});
    }
    // With an archive, outDir plays no part. Otherwise each member becomes a file of its own, and
    // the first failure ends the run with the earlier files already written.
    if (!archive.empty()) {
        if (varc::WriteSingleArchive(archive, members, &error) != 0)
            return std::fprintf(stderr, "script_asm: %s\n", error.c_str()), 1;
        return 0;
    }
    // Files in DIR carry the Linux (UTF-8) form of the names.
    for (const auto& m : members)
        if (!WriteAll(outDir + "/" + platform::Cp932ToUtf8(m.name), m.data)) return 1;
    return 0;
}
