// The save screen in a real window (needs an X display): opened over the known picture with two
// saved slots on its page, shown and kept as a screenshot in the build folder.
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/vfs.h"
#include "platform/d3d9/headless.h"
#include "platform/user/present.h"
#include "platform/user/window.h"
#include "save_load_screen_fixture.h"
#include "support/display_window.h"
#include "support/screenshot.h"

namespace {

using namespace sltest;

class SaveLoadScreenDisplay : public SaveLoadScreen {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        displayWindow = kqtest::OpenDisplayWindow("SaveScreenDisplayWindow", "save");
        ASSERT_NE(displayWindow, nullptr);
        SaveLoadScreen::SetUp();
    }
    void TearDown() override {
        if (displayWindow == nullptr) return;
        SaveLoadScreen::TearDown();
        platform::d3d9::SetPresentHook(nullptr);
        DestroyWindow(displayWindow);
    }
};

TEST_F(SaveLoadScreenDisplay, TheSaveScreenStandsOverTheGamesPicture) {
    SaveSlotDirectly(1);
    SaveSlotDirectly(2);
    GetGameSystemInf()->SetLastSavedSlot(1);
    Work* w = Open(true);
    ASSERT_NE(w, nullptr);
    Choose(SlotAt(0));
    g_Graphics.Clear();
    ASSERT_EQ(g_VFS.Draw(0, 0, 1024, 768, D3DTEXF_POINT, D3DTEXF_POINT), S_OK);
    ASSERT_GE(g_Graphics.Present(nullptr, nullptr, nullptr, nullptr), 0);

    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(platform::user::ReadWindowPixels(displayWindow, &pixels, &width, &height));
    const std::string shot = kqtest::BuildFolder() + "/save_screen_display.bmp";
    EXPECT_TRUE(platform::user::SaveWindowScreenshot(displayWindow, shot.c_str()));
    ASSERT_GE(width, 1024);
    ASSERT_GE(height, 576);
    const kqtest::Image screen = Screen();
    auto shown = [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; };
    // The window shows what the screen drew: the slot plates, the preview panel and the buttons.
    for (POINT p : {POINT{100, 120}, POINT{700, 200}, POINT{900, 535}, POINT{30, 300}})
        EXPECT_EQ(shown(p.x, p.y), screen.at(p.x, p.y) & 0xFFFFFF) << p.x << "," << p.y;
    // The first slot's thumbnail is not the empty black of an unsaved slot.
    EXPECT_NE(screen.at(24 + 8 + 64, 64 + 8 + 36) & 0xFFFFFF, 0u);
}

}  // namespace
