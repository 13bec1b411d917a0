// Every program of the program folder answers --help (and -h) with its syntax on stdout and exit
// status 0, writes nothing to stderr, and does nothing else: no file where it runs, nothing in its
// home, no dialog, no patch run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tool_process.h"

namespace {

using namespace tooltest;

// Every executable file of the program folder (the shared libraries beside them left out).
std::vector<std::string> ProgramsOfTheFolder() {
    std::vector<std::string> programs;
    for (const fs::directory_entry& e : fs::directory_iterator(BinDir())) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file() || name.find(".so") != std::string::npos) continue;
        struct stat st {};
        if (::stat(e.path().c_str(), &st) != 0 || (st.st_mode & S_IXUSR) == 0) continue;
        programs.push_back(name);
    }
    std::sort(programs.begin(), programs.end());
    return programs;
}

// Everything below folder, as paths relative to it.
std::set<std::string> Contents(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(e.path(), folder).string());
    return names;
}

}  // namespace

TEST(ToolHelp, EveryProgramPrintsItsSyntaxAndDoesNothingElse) {
    // What the full syntax of our own tools names; every other program of the folder (test and
    // benchmark programs) is held to the rest of the rules.
    const std::map<std::string, std::vector<const char*>> mentions = {
        {"arc_tool", {"arc_tool pack FOLDER ARCHIVE", "pack-volumes", "extract", "verify"}},
        {"script_asm", {"--out DIR", "--def-to-dtfa", "Script assembler syntax", "callargs"}},
        {"shader_asm", {"shader_asm SOURCE OUTPUT", "ps_2_0", "texld", "_sat", "x_bx2"}},
        {"paf_tool",
         {"paf_tool paf DESCRIPTION.txt OUT.paf", "varcpatch", "kloak PLAIN",
          "Patch description syntax", "srcfolder \"FOLDER\"", "registry ROOT", "raw CODE"}},
        {"make_demo",
         {"make_demo STAGING_FOLDER", "CDFiles.arc", "silent.bin", "k0000.bin", "BM0000.bin",
          "BV0000"}},
        {"make_o3d", {"make_o3d OUT/room0000.4ag"}},
        {"register_demo", {"register_demo FOLDER"}},
        {"sound_pack", {"sound_pack OUT.bin MEMBER", "ogg:FILE.ogg", "tone:HZ:MS", "@LOOP_START"}},
        {"save_tool", {"save_tool dump FILE", "settings [--version V]", "global", "scene OUT"}},
        {"movie_tool",
         {"movie_tool movie OUT", "pack OUT RECORD=MOVIE", "index OUT", "sidecar FILE"}},
        {"effect_tool",
         {"effect_tool anm OUT.cd3", "--layout 0|1", "--se DELAY:NUMBER", "--images ID",
          "FRAME:HOLD:STEP"}},
        {"gaf4_tool",
         {"gaf4_tool pack <out.4ag>", "--origin X,Y", "gaf4_tool list", "gaf4_tool extract"}},
        {"wed_tool",
         {"wed_tool DESCRIPTION.txt OUT.wed", "texture NAME", "mesh NAME", "camera NAME"}},
        {"kq7735", {"kq7735 [boot | cheat | setting]"}},
        {"Mendrel", {"Mendrel PATCH.paf"}},
    };
    const std::vector<std::string> programs = ProgramsOfTheFolder();
    for (const auto& [tool, texts] : mentions)
        EXPECT_NE(std::find(programs.begin(), programs.end(), tool), programs.end())
            << tool << " was not built";

    const TempFolder temp;
    ASSERT_FALSE(temp.path().empty());
    const fs::path& outputs = temp.path();
    const fs::path folder = outputs / "cwd";
    for (const std::string& program : programs) {
        for (const char* argument : {"--help", "-h"}) {
            // -h is our tools' own short form; the test and benchmark programs know only --help.
            const auto known = mentions.find(program);
            if (known == mentions.end() && std::string(argument) == "-h") continue;
            fs::remove_all(outputs / "home");
            fs::remove_all(folder);
            fs::create_directories(folder);
            const Outcome o = RunTool(program, {argument}, folder, outputs);
            const std::string what = program + " " + argument;
            EXPECT_EQ(o.status, 0) << what << "\n" << o.err;
            EXPECT_EQ(o.err, "") << what;
            EXPECT_FALSE(o.out.empty()) << what;
            if (known != mentions.end()) {
                EXPECT_EQ(o.out.rfind("usage:", 0), 0u) << what << ":\n" << o.out;
                for (const char* mention : known->second)
                    EXPECT_NE(o.out.find(mention), std::string::npos)
                        << program << " does not mention " << mention;
            }
            // Nothing made where it ran (no file named after the option, no log), nor in its home.
            EXPECT_TRUE(Contents(folder).empty()) << what;
            EXPECT_TRUE(Contents(outputs / "home").empty()) << what;
        }
    }
}
