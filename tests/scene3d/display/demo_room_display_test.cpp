// The demo's 3D room drawn through the virtual screen into a real window (needs an X display),
// halfway through its camera move; the window's screenshot is left in the build folder.
#include <cstdlib>
#include <string>
#include <vector>

#include "core/path_utils.h"
#include "graphics/graphics.h"
#include "graphics/vfs.h"
#include "platform/d3d9/headless.h"
#include "platform/kernel/path_map.h"
#include "platform/user/present.h"
#include "platform/user/window.h"
#include "scene3d/adv_wed_object.h"
#include "scene3d_fixture.h"
#include "support/display_window.h"
#include "support/screenshot.h"
#include "support/test_folders.h"

namespace {

class DemoRoomDisplay : public s3dtest::Scene3dTest {
protected:
    // The window is opened before the base SetUp, which hands displayWindow to the device it
    // creates. A skip or a failed open leaves displayWindow null; googletest still runs TearDown
    // then, which takes null to mean that the base was not set up.
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        displayWindow = kqtest::OpenDisplayWindow("Scene3dDisplayWindow", "scene3d");
        ASSERT_NE(displayWindow, nullptr);
        Scene3dTest::SetUp();
        // Replaces the test's own folder chosen by the base SetUp; the base TearDown puts back the
        // folder saved before either change.
        SetDataFolder((platform::ToProgramPath(kqtest::ProgramFolder() + "/data") + "\\").c_str());
    }
    void TearDown() override {
        if (displayWindow == nullptr) return;
        // The task ends while the controller and device still exist; the window goes last, after
        // the device created on it.
        EndTask(task);
        Scene3dTest::TearDown();
        platform::d3d9::SetPresentHook(nullptr);
        DestroyWindow(displayWindow);
    }
    CTaskInfo* task = nullptr;
};

TEST_F(DemoRoomDisplay, TheRoomShowsInAWindow) {
    AdvWedObjectCreateParams block;
    block.name = "room";
    ASSERT_EQ(CreateAdvWedObjectTask(&task, controller.GetRoot(), &block), S_OK);
    ASSERT_TRUE(WaitFor([this] { return IsAdvWedObjectLoading(task) == 0; }));
    ASSERT_EQ(SetAdvWedObjectVisible(task, true), S_OK);
    ASSERT_EQ(LoadAdvWedObjectSubAnimation(task, "room", false), S_OK);
    Frame(16);
    ASSERT_EQ(PlayAdvWedObjectSubAnimation(task), S_OK);
    // 35 frames of 100 ms make 3500 ms, half of the 7000 ms move.
    for (int i = 0; i < 35; ++i) Frame(100);
    g_Graphics.Clear();
    ASSERT_EQ(g_VFS.Draw(0, 0, 1024, 768, D3DTEXF_POINT, D3DTEXF_POINT), S_OK);
    ASSERT_GE(g_Graphics.Present(nullptr, nullptr, nullptr, nullptr), 0);

    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(platform::user::ReadWindowPixels(displayWindow, &pixels, &width, &height));
    EXPECT_TRUE(platform::user::SaveWindowScreenshot(
        displayWindow, (kqtest::ShotFolder() + "/scene3d_room_display.bmp").c_str()));
    // The loops below index pixels by width and height, so a wrong size has to stop the test here.
    ASSERT_EQ(width, 1024);
    ASSERT_EQ(height, 576);
    const s3dtest::Image screen = Screen();
    int same = 0, dark = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t shown = pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF;
            same += shown == (screen.at(x, y) & 0xFFFFFF);
            dark += shown == 0;
        }
    EXPECT_EQ(same, width * height) << "the window shows the frame as drawn";
    // A quarter of 1024 x 576 is 147456 black pixels, which a picture still faded out would
    // exceed.
    EXPECT_LT(dark, width * height / 4) << "the room, not the fade";
}

}  // namespace
