// The snow over the demo's first background ("bg0000.4ag"), drawn through the virtual screen
// into a real window (needs an X display); the window's screenshot is left in the build folder.
#include <string>
#include <vector>

#include "core/path_utils.h"
#include "core/worker_thread.h"
#include "display_fixture.h"
#include "effects/snow.h"
#include "graphics/graphics.h"
#include "graphics/kit_texture_loader.h"
#include "graphics/vfs.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/time_api.h"
#include "support/screenshot.h"
#include "support/test_folders.h"

namespace fxtest {
namespace {

// The scene task draws the demo background in place of the frame's own first picture.
class SnowDisplay : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), 0u);
        saved = GetDataFolder();
        SetDataFolder((platform::ToProgramPath(kqtest::ProgramFolder() + "/data") + "\\").c_str());
        own = pictures[0];
    }
    void TearDown() override {
        if (displayWindow == nullptr) return;
        controller.ReleaseAll();
        pictures[0] = own;
        backgrounds.Release();
        g_ThreadWorker.Stop();
        SetDataFolder(saved.c_str());
        DisplayTest::TearDown();
    }
    CQor4agMTTextureLoader backgrounds;
    CVTexture* own = nullptr;
    std::string saved;
};

TEST_F(SnowDisplay, FlakesFallOverTheDemoBackground) {
    backgrounds.Reset();
    ASSERT_EQ(backgrounds.AddFile("bg0000.4ag", 0, 1), S_OK);
    ASSERT_EQ(backgrounds.StartLoad(), S_OK);
    for (int i = 0; i < 3000 && backgrounds.CheckLoaded() == FALSE; ++i) {
        Frame(17);
        Sleep(1);
    }
    STextureLoadEntry* entry = backgrounds.Find("bg0000.4ag", 0);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->video, nullptr);
    pictures[0] = entry->video;
    ShowScene(0);
    Frame(17);
    const Image bare = Screen();

    crt_srand(21);
    ASSERT_EQ(CreateSnowEffect(&slot, sceneTask), S_OK);
    StartSnowEffect(slot);
    for (int i = 0; i < 30; ++i) Frame(100);
    std::vector<std::uint32_t> pixels;
    ASSERT_NO_FATAL_FAILURE(ShowInWindow(displayWindow, "effects_snow_display.bmp", &pixels));
    const int width = kDisplayWidth, height = kDisplayHeight;
    const Image screen = Screen();
    int same = 0, lit = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t shown = pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF;
            if (shown == (screen.at(x, y) & 0xFFFFFF)) ++same;
            if (shown != (bare.at(x, y) & 0xFFFFFF)) ++lit;
        }
    EXPECT_EQ(same, width * height);  // the window shows the frame as drawn
    EXPECT_GT(lit, 1000);             // flakes lighten the background here and there
    EXPECT_LT(lit, width * height / 10);
}

}  // namespace
}  // namespace fxtest
