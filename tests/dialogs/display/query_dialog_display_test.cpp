// The yes/no dialog over a picture of the screen in a real window (needs an X display): the
// interrupting form captures the scene, draws it under the dialog, and the window shows both; the
// screenshot is left in the build folder.
#include <cstdlib>
#include <string>
#include <vector>

#include "../dialog_fixture.h"
#include "core/task_utility.h"
#include "dialogs/query_dialog.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "graphics/vfs.h"
#include "platform/d3d9/headless.h"
#include "platform/user/present.h"
#include "platform/user/window.h"
#include "support/display_window.h"
#include "support/screenshot.h"

namespace {

class QueryDialogDisplay : public dlgtest::DialogTest {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        displayWindow = kqtest::OpenDisplayWindow("DialogDisplayWindow", "dialog");
        ASSERT_NE(displayWindow, nullptr);
        DialogTest::SetUp();
    }
    void TearDown() override {
        if (displayWindow == nullptr) return;
        DialogTest::TearDown();
        platform::d3d9::SetPresentHook(nullptr);
        DestroyWindow(displayWindow);
    }
};

TEST_F(QueryDialogDisplay, TheDialogStandsOverTheCapturedPicture) {
    ASSERT_NO_FATAL_FAILURE(ShowScenePicture(0x2060C0u, 0xC06020u, true));
    Frame();

    int answer = 99;
    BYTE byMouse = 0;
    ASSERT_EQ(OpenQueryDialog(0, &answer, &byMouse, "ABC", nullptr, nullptr, 0, 20), S_OK);
    for (int i = 0; i < 30; ++i) Frame();
    dlgtest::WindowPicture window;
    ASSERT_NO_FATAL_FAILURE(PresentToWindow("query_dialog_display.bmp", &window));
    ASSERT_GT(window.width, 0);
    ASSERT_GT(window.height, 0);
    const kqtest::Image screen = Screen();
    // The picture is still there at the edge, and the dialog covers the middle.
    EXPECT_EQ(window.At(10, 10), screen.at(10, 10) & 0xFFFFFF);
    EXPECT_NE(screen.at(10, 10) & 0xFFFFFF, 0u) << "the captured picture is drawn";
    EXPECT_NE(window.At(512, 288), screen.at(10, 288) & 0xFFFFFF);
    EXPECT_EQ(answer, 99);
}

}  // namespace
