// The game program's entry point: hands the arguments to the C runtime layer and runs WinMain.
#include "app/app_main.h"
#include "platform/dialogs/dialogs.h"
#include "platform/kernel/folders.h"
#include "platform/kernel/system_info.h"
#include "platform/user/window.h"

KQ_VERSION_RECORD("FileVersion=1, 0, 0, 0\nProductVersion=1, 0, 0, 0\n");

int main(int argc, char** argv) {
    platform::SetCommandLineArguments(argc, argv);
    platform::dialogs::UseToolkitMessageBoxes();
    return WinMain(nullptr, nullptr, GetCommandLineA(), SW_SHOWNORMAL);
}
