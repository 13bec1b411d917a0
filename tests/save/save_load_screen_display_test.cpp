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
    dlgtest::WindowPicture window;
    ASSERT_NO_FATAL_FAILURE(PresentToWindow("save_screen_display.bmp", &window));
    ASSERT_GE(window.width, 1024);
    ASSERT_GE(window.height, 576);
    const kqtest::Image screen = Screen();
    // The window shows what the screen drew: the slot plates, the preview panel and the buttons.
    for (POINT p : {POINT{100, 120}, POINT{700, 200}, POINT{900, 535}, POINT{30, 300}})
        EXPECT_EQ(window.At(p.x, p.y), screen.at(p.x, p.y) & 0xFFFFFF) << p.x << "," << p.y;
    // The first slot's thumbnail is not the empty black of an unsaved slot.
    EXPECT_NE(screen.at(24 + 8 + 64, 64 + 8 + 36) & 0xFFFFFF, 0u);
}

}  // namespace
