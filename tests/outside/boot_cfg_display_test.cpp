// The boot-configuration dialog shown with GTK (run under Xvfb; skipped without a display): it
// opens with its Japanese texts, a screenshot of it is saved in the build folder as
// boot_config_dialog.png, and 終了する closes it with "quit".

#include <chrono>
#include <cstdlib>
#include <thread>

#include "boot_cfg_fixture.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/user/headless.h"
#include "support/screenshot.h"

namespace bootcfg_test {
namespace {

namespace hd = platform::dialogs::headless;

TEST_F(BootCfgLibrary, TheDialogOpensWithGtkAndItsJapaneseTexts) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY";
    platform::user::headless::UseHeadless();  // message boxes answer from the script
    platform::dialogs::SelectFront(platform::dialogs::Front::Toolkit);
    if (!platform::dialogs::ToolkitShown()) GTEST_SKIP() << "GTK cannot open the display";

    const std::string shot = kqtest::BuildFolder() + "/boot_config_dialog.png";
    std::remove(shot.c_str());
    bool saved = false;
    std::string start, quit, settings, dontShow, mode;
    std::thread person([&] {
        const HWND dialog = hd::WaitForDialog(Cp("kq7735 - 起動設定"), 20000);
        if (dialog == nullptr) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let GTK draw
        start = hd::Read(dialog, bootcfg::IDC_BOOTCFG_START).textUtf8;
        quit = hd::Read(dialog, bootcfg::IDC_BOOTCFG_QUIT).textUtf8;
        settings = hd::Read(dialog, bootcfg::IDC_BOOTCFG_SETTINGS).textUtf8;
        dontShow = hd::Read(dialog, bootcfg::IDC_BOOTCFG_DONT_SHOW).textUtf8;
        mode = hd::Read(dialog, bootcfg::IDC_BOOTCFG_SCREEN_MODE).textUtf8;
        saved = platform::dialogs::SaveScreenshot(dialog, shot);
        hd::Click(dialog, bootcfg::IDC_BOOTCFG_QUIT);
    });
    UINT result = Run();
    person.join();

    EXPECT_EQ(result, bootcfg::kResultQuit);
    EXPECT_EQ(start, "ゲームを起動");
    EXPECT_EQ(quit, "終了する");
    EXPECT_EQ(settings, "環境設定(&E)");
    EXPECT_EQ(dontShow, "次回からこのダイアログを表示しない(&W)");
    EXPECT_EQ(mode, "ウィンドウ");
    ASSERT_TRUE(saved) << shot;
    int width = 0, height = 0;
    EXPECT_GT(kqtest::MarkedPixels(shot, &width, &height), 1000);
    EXPECT_GT(width, 300);
    EXPECT_GT(height, 250);
}

}  // namespace
}  // namespace bootcfg_test
