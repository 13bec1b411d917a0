// The leaf gust over the demo's first background ("bg0000.4ag"), drawn through the virtual
// screen into a real window (needs an X display); the window's screenshot is left in the build
// folder.
#include <functional>
#include <string>
#include <vector>

#include "core/path_utils.h"
#include "core/worker_thread.h"
#include "display_fixture.h"
#include "effects/leaf.h"
#include "effects/scene_object_image.h"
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

class LeafDisplay : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), 0u);
        saved = GetDataFolder();
        SetDataFolder((platform::ToProgramPath(kqtest::ProgramFolder() + "/data") + "\\").c_str());
        UseFirstBackground(nullptr);
    }
    void TearDown() override {
        if (displayWindow == nullptr) return;
        EndFirstBackground();
        controller.ReleaseAll();
        backgrounds.Release();
        g_ThreadWorker.Stop();
        SetDataFolder(saved.c_str());
        DisplayTest::TearDown();
    }
    bool FramesUntil(const std::function<bool()>& ready) {
        for (int i = 0; i < 3000 && !ready(); ++i) {
            Frame(17);
            Sleep(1);
        }
        return ready();
    }
    CQor4agMTTextureLoader backgrounds;
    std::string saved;
};

TEST_F(LeafDisplay, GustBlowsOverTheDemoBackground) {
    backgrounds.Reset();
    ASSERT_EQ(backgrounds.AddFile("bg0000.4ag", 0, 1), S_OK);
    ASSERT_EQ(backgrounds.StartLoad(), S_OK);
    ASSERT_TRUE(FramesUntil([this] { return backgrounds.CheckLoaded() != FALSE; }));
    STextureLoadEntry* entry = backgrounds.Find("bg0000.4ag", 0);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->video, nullptr);
    UseFirstBackground(entry->video);
    ShowScene(-1);

    ASSERT_EQ(CreateLeafEffect(&slot, sceneTask), S_OK);
    auto* gust = dynamic_cast<TWork_CEffectLeaf*>(slot->GetWork());
    ASSERT_TRUE(FramesUntil([gust] { return gust->effectImage != nullptr; }));
    crt_srand(41);
    StartLeafEffect(slot);
    for (int i = 0; i < 12; ++i) Frame(100);  // about 70 ticks: the leaves are in, the top bent
    std::vector<std::uint32_t> pixels;
    ASSERT_NO_FATAL_FAILURE(ShowInWindow(displayWindow, "effects_leaf_display.bmp", &pixels));
    const int width = kDisplayWidth, height = kDisplayHeight;
    const Image screen = Screen();
    int same = 0, ground = 0, leafy = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t shown = pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF;
            if (shown == (screen.at(x, y) & 0xFFFFFF)) ++same;
            if (y >= 340 && shown == 0x304020u) ++ground;  // the demo's ground colour
            if (shown != 0x203858u && shown != 0x70A8D8u && shown != 0x304020u &&
                shown != 0xF0D070u)
                ++leafy;  // leaves (and the sun's soft rim)
        }
    EXPECT_EQ(same, width * height);  // the window shows the frame as drawn
    EXPECT_GT(ground, 1024 * 150);    // the background is drawn under the leaves
    EXPECT_GT(leafy, 2000);
    EXPECT_LT(leafy, width * height / 10);
}

}  // namespace
}  // namespace fxtest
