// The game program's entry point: hands the arguments to the C runtime layer and runs WinMain.
#include <cstdio>
#include <cstring>

#include "app/app_main.h"
#include "platform/dialogs/dialogs.h"
#include "platform/kernel/folders.h"
#include "platform/kernel/system_info.h"
#include "platform/user/window.h"

KQ_VERSION_RECORD("FileVersion=1, 0, 0, 0\nProductVersion=1, 0, 0, 0\n");

namespace {

// Printed with fputs, so the text goes out as it stands: a percent sign would not be read as a
// format.
const char kUsage[] = R"(usage:
  kq7735 [boot | cheat | setting]
      starts the game; the one option is its first argument:
        boot     shows the start-up dialog even when it was turned off, and turns it on
                 for later starts too, unless its 次回からこのダイアログを表示しない is
                 ticked before leaving it
        cheat    sets the game's cheat flag
        setting  settings only: reads the settings file (or makes a new one), shows the
                 settings sheet, writes the file and exits without starting the game
  kq7735 --help
      prints this text
)";

}  // namespace

int main(int argc, char** argv) {
    // Help is recognised only as the sole argument and is answered before any platform setup;
    // every other command line goes on to WinMain.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Both calls come before WinMain, so the arguments and the message box choice are in place
    // when the game starts.
    platform::SetCommandLineArguments(argc, argv);
    platform::dialogs::UseToolkitMessageBoxes();
    return WinMain(nullptr, nullptr, GetCommandLineA(), SW_SHOWNORMAL);
}
