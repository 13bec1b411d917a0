// The development work's skinned figure in a real window (needs an X display): the virtual
// screen is presented into the window, whose screenshot is left in the build folder.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "../scene3d_fixture.h"
#include "core/frame_timer.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/varc_writer.h"
#include "formats/demo_model.h"
#include "graphics/graphics.h"
#include "graphics/vfs.h"
#include "platform/d3d9/headless.h"
#include "platform/user/present.h"
#include "platform/user/window.h"
#include "scene3d/skin_mesh_task.h"
#include "scene3d/test_works.h"
#include "support/display_window.h"
#include "support/screenshot.h"

namespace {

class FigureDisplay : public s3dtest::Scene3dTest {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        // The real window comes first, so the window system is the real one.
        window = kqtest::OpenDisplayWindow("FigureDisplayWindow", "figure");
        ASSERT_NE(window, nullptr);
        Scene3dTest::SetUp();
        SetTaskFrameTimerHooks({[]() -> DWORD { return g_FrameTimer.GetFrameTime(); }, nullptr});
    }
    void TearDown() override {
        if (window == nullptr) return;
        SetTaskFrameTimerHooks({});
        Scene3dTest::TearDown();
        platform::d3d9::SetPresentHook(nullptr);
        DestroyWindow(window);
    }
    HWND window = nullptr;
};

TEST_F(FigureDisplay, TheTestWorkShowsTheFigure) {
    CTaskWorkAlloc<CQorvaneTestWork> alloc;
    CTaskInfo* host = StartDemoFigure(&alloc);
    ASSERT_NE(host, nullptr);
    for (int i = 0; i < 12; ++i) Frame(50);

    g_Graphics.Clear();
    ASSERT_EQ(g_VFS.Draw(0, 0, 1024, 576, D3DTEXF_POINT, D3DTEXF_POINT), S_OK);
    ASSERT_GE(g_Graphics.Present(nullptr, nullptr, window, nullptr), 0);
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(platform::user::ReadWindowPixels(window, &pixels, &width, &height));
    const std::string shot = kqtest::ShotFolder() + "/scene3d_figure_display.bmp";
    EXPECT_TRUE(platform::user::SaveWindowScreenshot(window, shot.c_str()));
    // The striped body and the face colour both reach the window.
    int blue = 0, face = 0;
    for (std::uint32_t p : pixels) {
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        blue += b > 150 && r < 80;
        face += r > 200 && g > 140 && g < 200 && b < 160;
    }
    EXPECT_GT(blue, 1000);
    EXPECT_GT(face, 500);
}

}  // namespace
