// Mendrel's dialog shown with GTK (run under Xvfb; skipped without a display): a small patch
// runs, and once its result is in, a screenshot of the dialog with its log, progress bar and
// OK button is saved in the build folder as mendrel_dialog.png.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "dialog_person.h"
#include "formats/paf_writer.h"
#include "patcher/dlgframe_app.h"
#include "patcher_fixture.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/user/headless.h"
#include "platform/user/msgbox.h"
#include "support/screenshot.h"
#include "support/test_folders.h"

namespace dlg = platform::dialogs::headless;
using patcher_test::WriteFile;

TEST(MendrelDisplay, TheDialogShowsItsLogAndProgress) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY";
    platform::user::headless::UseHeadless();  // message boxes answer from the script
    platform::dialogs::SelectFront(platform::dialogs::Front::Toolkit);
    if (!platform::dialogs::ToolkitShown()) GTEST_SKIP() << "GTK cannot open the display";
    patcher::SetAddinFolder(platform::ToProgramPath(kqtest::ProgramFolder()));

    patcher_test::TempFolder tmp;
    platform::SetRegistryFile(tmp / "registry");
    WriteFile(tmp / "install/readme.txt", std::string("old"));
    WriteFile(tmp / "patch/src/readme.txt", std::string("new"));
    WriteFile(tmp / "patch/src/notes.txt", std::string("notes"));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Velk\\kq7735", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    const std::string install = platform::ToProgramPath(tmp / "install");
    RegSetValueExA(key, "Install", 0, REG_SZ, reinterpret_cast<const BYTE*>(install.c_str()),
                   static_cast<DWORD>(install.size() + 1));
    RegCloseKey(key);
    kqtools::PafBuilder b;
    b.Setup(0, 3);  // one more than the patch does: the log ends with the failure count
    b.TargetVersion(kqtools::PafBuilder::Version(1, 0, 0));
    b.TargetAppName(-1, "kq7735");
    b.RegistryKey(1, "Software\\Velk\\kq7735");
    b.TargetSrcFolder("src");
    b.TargetSrcFile("readme.txt");
    b.TargetSrcFile("notes.txt");
    std::string error;
    ASSERT_TRUE(b.Write(tmp / "patch/update.paf", &error)) << error;
    platform::user::headless::QueueMessageBoxAnswer(IDYES);

    // (the process gets its arguments in UTF-8)
    std::string w0 = "Mendrel",
                w1 = platform::Cp932ToUtf8(platform::ToProgramPath(tmp / "patch/update.paf"));
    char* argv[] = {w0.data(), w1.data(), nullptr};
    platform::SetCommandLineArguments(2, argv);
    const std::string shot = kqtest::ShotFolder() + "/mendrel_dialog.png";
    std::remove(shot.c_str());
    bool saved = false;
    std::string log;
    dlg::ControlView bar;
    std::thread person([&] {
        const HWND dialog = dlg::WaitForDialog("Mendrel", 20000);
        if (dialog == nullptr) return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        if (!patcher_test::WaitForResult(dialog, deadline)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let GTK draw
        log = dlg::Read(dialog, patcher::IDC_LOG).textUtf8;
        bar = dlg::Read(dialog, patcher::IDC_PROGRESS);
        saved = platform::dialogs::SaveScreenshot(dialog, shot);
        patcher_test::PressOkWhenDone(dialog, deadline);
    });
    patcher::MendrelWinMain(nullptr, nullptr, GetCommandLineA(), SW_SHOWNORMAL);
    person.join();
    platform::SetRegistryFile("");

    EXPECT_EQ(log, "処理中です ......\n失敗しました。(2 / 3)");
    EXPECT_EQ(bar.maximum, 3);
    EXPECT_EQ(bar.position, 2);
    ASSERT_TRUE(saved) << shot;
    int width = 0, height = 0;
    EXPECT_GT(kqtest::MarkedPixels(shot, &width, &height), 300);
    EXPECT_GT(width, 300);
    EXPECT_GT(height, 150);
    EXPECT_EQ(patcher_test::ReadFileText(tmp / "install/notes.txt"), "notes");
}
