// Mendrel, the patch applier: one argument, the patch file.
#include <cstdio>
#include <cstring>

#include "patcher/dlgframe_app.h"
#include "platform/dialogs/dialogs.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/system_info.h"

KQ_VERSION_RECORD(
    KQ_CP932("FileDescription=修正モジュール。\n"
             "FileVersion=1, 11, 0, 0\n"
             "ProductVersion=1, 0, 0, 0\n"
             "InternalName=Mendrel\n"
             "ProductName=Mendrel\n"));

namespace {

// The closing delimiter sits on its own line, so the text already ends in a newline and fputs,
// which adds none, needs no help.
const char kUsage[] = R"(usage:
  Mendrel PATCH.paf
      applies the patch file PATCH.paf to the installed game: a dialog shows the progress and
      the result, and asks before anything is changed. The game's installation is found through
      the registry key the patch names (its "Install" value, the install folder); the patch's
      own files are taken from the folder of PATCH.paf.
  Mendrel --help
      prints this text
)";

}  // namespace

int main(int argc, char** argv) {
    // Only a lone help option stops here. A missing or extra argument is not judged at this point
    // but passed on to MendrelWinMain.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // The arguments are handed over before GetCommandLineA is called below, and the result of
    // MendrelWinMain becomes the exit code.
    platform::SetCommandLineArguments(argc, argv);
    platform::dialogs::UseToolkitMessageBoxes();
    return patcher::MendrelWinMain(nullptr, nullptr, GetCommandLineA(), SW_SHOWNORMAL);
}
