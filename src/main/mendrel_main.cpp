// Mendrel, the patch applier: one argument, the patch file.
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

int main(int argc, char** argv) {
    platform::SetCommandLineArguments(argc, argv);
    platform::dialogs::UseToolkitMessageBoxes();
    return patcher::MendrelWinMain(nullptr, nullptr, GetCommandLineA(), SW_SHOWNORMAL);
}
