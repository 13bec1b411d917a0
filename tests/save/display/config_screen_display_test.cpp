// The configuration screen in a real window (needs an X display): opened over a scene, it covers
// the window with its frame, tabs, buttons and the basic page; the screenshot is left in the build
// folder.
#include <cstdlib>
#include <string>
#include <vector>

#include "../config_screen_fixture.h"
#include "graphics/graphics.h"
#include "graphics/vfs.h"
#include "platform/d3d9/headless.h"
#include "platform/user/present.h"
#include "platform/user/window.h"
#include "support/display_window.h"
#include "support/screenshot.h"

namespace {

class ConfigScreenDisplay : public cfgtest::ConfigScreenTest {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        displayWindow = kqtest::OpenDisplayWindow("ConfigDisplayWindow", "config");
        ASSERT_NE(displayWindow, nullptr);
        ConfigScreenTest::SetUp();
    }
    void TearDown() override {
        if (displayWindow == nullptr) return;
        ConfigScreenTest::TearDown();
        platform::d3d9::SetPresentHook(nullptr);
        DestroyWindow(displayWindow);
    }
};

TEST_F(ConfigScreenDisplay, TheScreenCoversTheWindow) {
    ShowScene();
    ASSERT_NE(OpenAndWait(), nullptr);
    Frame();
    dlgtest::WindowPicture window;
    ASSERT_NO_FATAL_FAILURE(PresentToWindow("config_screen_display.bmp", &window));
    ASSERT_GE(window.width, 1024);
    ASSERT_GE(window.height, 576);
    const kqtest::Image screen = Screen();
    // The window shows what the screen drew: the apply button's tick and the window frame's centre.
    for (POINT p : {POINT{693, 447}, POINT{500, 400}, POINT{130, 67}})
        EXPECT_EQ(window.At(p.x, p.y),
                  screen.at(static_cast<UINT>(p.x), static_cast<UINT>(p.y)) & 0xFFFFFF)
            << p.x << "," << p.y;
    EXPECT_EQ(screen.at(693, 447) & 0xFFFFFF, 0x80FF80u) << "the apply button's tick";
}

}  // namespace
