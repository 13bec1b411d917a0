// The effects tests' frame in a real window (needs an X display): the device's frames are
// presented into the window, whose pixels and screenshot the tests read.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../effects_fixture.h"
#include "graphics/graphics.h"
#include "graphics/vfs.h"
#include "platform/d3d9/headless.h"
#include "platform/user/present.h"
#include "platform/user/window.h"
#include "support/display_window.h"
#include "support/screenshot.h"

namespace fxtest {

// The window's width and height, which the virtual screen fills.
constexpr int kDisplayWidth = 1024, kDisplayHeight = 576;

// Draws the virtual screen into the back buffer and presents it into window, then reads the
// window's pixels (kDisplayWidth x kDisplayHeight, 0x00RRGGBB rows) and leaves its screenshot as
// shotName in the build folder.
inline void ShowInWindow(HWND window, const char* shotName, std::vector<std::uint32_t>* pixels) {
    g_Graphics.Clear();
    ASSERT_EQ(g_VFS.Draw(0, 0, 1024, 768, D3DTEXF_POINT, D3DTEXF_POINT), S_OK);
    ASSERT_GE(g_Graphics.Present(nullptr, nullptr, nullptr, nullptr), 0);
    int width = 0, height = 0;
    ASSERT_TRUE(platform::user::ReadWindowPixels(window, pixels, &width, &height));
    const std::string shot = kqtest::ShotFolder() + "/" + shotName;
    EXPECT_TRUE(platform::user::SaveWindowScreenshot(window, shot.c_str()));
    ASSERT_EQ(width, kDisplayWidth);
    ASSERT_EQ(height, kDisplayHeight);
}

class DisplayTest : public EffectsTest {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        displayWindow = kqtest::OpenDisplayWindow("EffectsDisplayWindow", "effects");
        ASSERT_NE(displayWindow, nullptr);
        EffectsTest::SetUp();
    }
    void TearDown() override {
        if (displayWindow == nullptr) return;
        EffectsTest::TearDown();
        platform::d3d9::SetPresentHook(nullptr);
        DestroyWindow(displayWindow);
    }
};

}  // namespace fxtest
