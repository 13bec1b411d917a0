// The boot-configuration dialog shown with GTK (run under Xvfb; skipped without a display): it
// opens with its Japanese texts, a screenshot of it is saved in the build folder as
// boot_config_dialog.png, and 終了する closes it with "quit".
#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "boot_cfg_fixture.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/user/headless.h"

namespace bootcfg_test {
namespace {

namespace hd = platform::dialogs::headless;

std::string BuildFolder() {
    const char* bin = std::getenv("KQ_BIN_DIR");
    return bin ? std::string(bin) + "/.." : std::string(".");
}

// Pixels that are clearly not the dialog's background (text strokes, frames).
int MarkedPixels(const std::string& png, int* width, int* height) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return -1;
    cairo_surface_flush(s);
    *width = cairo_image_surface_get_width(s);
    *height = cairo_image_surface_get_height(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    int marked = 0;
    for (int y = 0; y < *height; ++y) {
        for (int x = 0; x < *width; ++x) {
            const unsigned char* p = data + y * stride + x * 4;
            if (p[0] < 128 || p[1] < 128 || p[2] < 128) ++marked;
        }
    }
    cairo_surface_destroy(s);
    return marked;
}

TEST_F(BootCfgLibrary, TheDialogOpensWithGtkAndItsJapaneseTexts) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY";
    platform::user::headless::UseHeadless();  // message boxes answer from the script
    platform::dialogs::SelectFront(platform::dialogs::Front::Toolkit);
    if (!platform::dialogs::ToolkitShown()) GTEST_SKIP() << "GTK cannot open the display";

    const std::string shot = BuildFolder() + "/boot_config_dialog.png";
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
    EXPECT_GT(MarkedPixels(shot, &width, &height), 1000);
    EXPECT_GT(width, 300);
    EXPECT_GT(height, 250);
}

}  // namespace
}  // namespace bootcfg_test
