// Writes the demo's start-up data into a staging folder, one sub-folder per archive:
//   wnd/      layouts of the screens, window skins and dialog images   -> wnd.arc
//   gd/       the game's configuration and the CG gallery's list        -> gd.arc
//   CDFiles/  the variable database                                     -> CDFiles.arc
// The build packs each sub-folder into its archive in the data folder.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/cd3_writer.h"
#include "script_asm/script_assembler.h"

namespace fs = std::filesystem;

namespace {

bool WriteBytes(const fs::path& path, const std::vector<BYTE>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool WriteText(const fs::path& path, const std::string& text) {
    return WriteBytes(path, std::vector<BYTE>(text.begin(), text.end()));
}

// A compiled data file with one name per table entry given (an empty layout when none).
bool WriteLayout(const fs::path& path, const std::vector<std::string>& names) {
    kqtools::Cd3Builder builder;
    for (const std::string& name : names) builder.AddName(1, name, builder.AddEntry(0, 0, 0));
    std::string error;
    if (!builder.WriteFile(path.string(), &error)) {
        std::fprintf(stderr, "make_demo: %s: %s\n", path.string().c_str(), error.c_str());
        return false;
    }
    return true;
}

// A 1 x 1 opaque black PNG.
const std::vector<BYTE> kTinyPng = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
    0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08,
    0xD7, 0x63, 0x60, 0x60, 0x60, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0x27, 0x34, 0x27,
    0x0A, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

}  // namespace

const char kUsage[] = R"(usage:
  make_demo STAGING_FOLDER
      writes the demo's start-up data into STAGING_FOLDER (made when missing), one sub-folder
      per archive that the build then packs with arc_tool into the data folder:
        wnd/      layouts of the screens, window skins and dialog images   -> wnd.arc
        gd/       the game's configuration and the CG gallery's list        -> gd.arc
        CDFiles/  the variable database                                     -> CDFiles.arc
  make_demo --help
      prints this text

Exit status: 0 success, 1 a file that cannot be written, 2 wrong arguments.
)";

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    fs::path root = argv[1];
    for (const char* sub : {"wnd", "gd", "CDFiles"}) fs::create_directories(root / sub);
    bool ok = true;
    for (const char* layout :
         {"Config1.rcinfo.cd3", "BackLog.rcinfo.cd3", "ShortcutMenu.rcinfo.cd3",
          "TrayWnd.rcinfo.cd3", "SelectionWnd.rcinfo.cd3", "Dialog.rcinfo.cd3"})
        ok &= WriteLayout(root / "wnd" / layout, {});
    ok &= WriteText(root / "wnd" / "skin.def", "; window skins of the demo\n");
    ok &= WriteBytes(root / "wnd" / "MenuBase.png", kTinyPng);
    // The image sets of the save screens and the dialogs come with their screens.
    for (const char* image : {"Save.4ag", "Load.4ag", "dialog.4ag"})
        ok &= WriteBytes(root / "wnd" / image, {});
    ok &= WriteLayout(root / "gd" / "Application.Config.cd3", {});
    ok &= WriteLayout(root / "gd" / "ExtraCG.CGInfo.cd3", {});
    ok &= WriteBytes(
        root / "CDFiles" / "Variable.vdb",
        kqtools::BuildVariableDatabase({{"gFlag", 0}, {"nCheat", 0x8000}, {"rv", 0x8001}}));
    return ok ? 0 : 1;
}
