// The boot-configuration dialog shown with GTK (run under Xvfb; skipped without a display): it
// opens with its Japanese texts, a screenshot of it is saved in the build folder as
// boot_config_dialog.png, and 終了する closes it with "quit". After ゲームを起動 the dialog is
// gone from the screen at once, though nothing runs the toolkit again.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "boot_cfg_fixture.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/user/headless.h"
#include "support/png_image.h"
#include "support/screenshot.h"

// Xlib last: its macros (None, Bool, Status) would spoil the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace bootcfg_test {
namespace {

namespace hd = platform::dialogs::headless;

TEST_F(BootCfgLibrary, TheDialogOpensWithGtkAndItsJapaneseTexts) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY";
    platform::user::headless::UseHeadless();  // message boxes answer from the script
    platform::dialogs::SelectFront(platform::dialogs::Front::Toolkit);
    if (!platform::dialogs::ToolkitShown()) GTEST_SKIP() << "GTK cannot open the display";

    const std::string shot = kqtest::ShotFolder() + "/boot_config_dialog.png";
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

// Where the X server shows a top-level window with this title; false when it shows none.
bool ShownOnTheServer(const std::string& titleUtf8, XWindowAttributes* where = nullptr) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    bool shown = false;
    Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !shown; ++i) {
            char** names = nullptr;
            int n = 0;
            XTextProperty name{};
            if (!XGetWMName(display, children[i], &name) || !name.value) continue;
            if (Xutf8TextPropertyToTextList(display, &name, &names, &n) == Success && n > 0) {
                XWindowAttributes a;
                shown = titleUtf8 == names[0] && XGetWindowAttributes(display, children[i], &a) &&
                        a.map_state == IsViewable;
                if (shown && where) *where = a;
                XFreeStringList(names);
            }
            XFree(name.value);
        }
        if (children) XFree(children);
    }
    XCloseDisplay(display);
    return shown;
}

// What the whole screen shows, as the server has it now.
kqtest::Image ScreenShot() {
    kqtest::Image img;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return img;
    Window root = DefaultRootWindow(display);
    XWindowAttributes a;
    XGetWindowAttributes(display, root, &a);
    if (XImage* x = XGetImage(display, root, 0, 0, static_cast<unsigned>(a.width),
                              static_cast<unsigned>(a.height), AllPlanes, ZPixmap)) {
        img.width = static_cast<UINT>(a.width);
        img.height = static_cast<UINT>(a.height);
        img.pixels.resize(static_cast<size_t>(a.width) * a.height);
        for (int y = 0; y < a.height; ++y)
            for (int xx = 0; xx < a.width; ++xx)
                img.pixels[static_cast<size_t>(y) * a.width + xx] =
                    0xFF000000u | (XGetPixel(x, xx, y) & 0xFFFFFFu);
        XDestroyImage(x);
    }
    XCloseDisplay(display);
    return img;
}

TEST_F(BootCfgLibrary, AfterStartTheDialogLeavesTheScreen) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY";
    platform::user::headless::UseHeadless();
    platform::dialogs::SelectFront(platform::dialogs::Front::Toolkit);
    if (!platform::dialogs::ToolkitShown()) GTEST_SKIP() << "GTK cannot open the display";

    const std::string title = "kq7735 - 起動設定";
    const kqtest::Image before = ScreenShot();
    ASSERT_GT(before.width, 0u);
    XWindowAttributes where{};
    bool shownWhileOpen = false;
    std::thread person([&] {
        const HWND dialog = hd::WaitForDialog(Cp(title.c_str()), 20000);
        if (dialog == nullptr) return;
        for (int i = 0; i < 100 && !shownWhileOpen; ++i) {
            shownWhileOpen = ShownOnTheServer(title, &where);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let GTK draw
        hd::Click(dialog, bootcfg::IDC_BOOTCFG_START);
    });
    UINT result = Run();
    person.join();
    EXPECT_EQ(result, bootcfg::kResultStart);
    ASSERT_TRUE(shownWhileOpen);
    // The game's start follows without the toolkit running again: the dialog must be gone from
    // the server and from the screen already.
    EXPECT_FALSE(ShownOnTheServer(title));
    const kqtest::Image after = ScreenShot();
    const std::string shot = kqtest::ShotFolder() + "/boot_config_after_start.png";
    EXPECT_TRUE(kqtest::WritePng(shot, after)) << shot;
    ASSERT_EQ(after.width, before.width);
    int changed = 0;
    for (int y = std::max(where.y, 0); y < std::min<int>(where.y + where.height, after.height); ++y)
        for (int x = std::max(where.x, 0); x < std::min<int>(where.x + where.width, after.width);
             ++x)
            changed += after.at(x, y) != before.at(x, y);
    EXPECT_EQ(changed, 0) << "the dialog's place still shows it: " << shot;
}

}  // namespace
}  // namespace bootcfg_test
