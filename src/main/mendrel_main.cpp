// Mendrel, the patch applier: one argument, the patch file.
#include "patcher/dlgframe_app.h"
#include "platform/kernel/system_info.h"

// FileDescription "修正モジュール。"
KQ_VERSION_RECORD(
    "FileDescription=\x8F"
    "C\x90\xB3\x83\x82\x83W\x83\x85\x81[\x83\x8B\x81"
    "B\n"
    "FileVersion=1, 11, 0, 0\n"
    "ProductVersion=1, 0, 0, 0\n"
    "InternalName=Mendrel\n"
    "ProductName=Mendrel\n");

int main(int argc, char** argv) {
    platform::SetCommandLineArguments(argc, argv);
    return patcher::MendrelWinMain(nullptr, nullptr, GetCommandLineA(), SW_SHOWNORMAL);
}
