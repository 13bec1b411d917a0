// The battle on the demo's sheets, drawn through the virtual screen into a real window (needs an
// X display): the first enemy with its extra pictures over the scene's background, the target
// chosen and the magic circle open, the gauge's frame whole on the screen. The window's
// screenshot is left in the build folder.
#include <string>
#include <vector>

#include "../../effects/display/display_fixture.h"
#include "core/path_utils.h"
#include "core/worker_thread.h"
#include "effects/fade.h"
#include "effects/scene_object_image.h"
#include "games/battle_task.h"
#include "graphics/graphics.h"
#include "graphics/vfs.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/time_api.h"
#include "support/screenshot.h"
#include "support/test_folders.h"

namespace fxtest {
namespace {

class BattleDisplay : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), 0u);
        saved = GetDataFolder();
        SetDataFolder((platform::ToProgramPath(kqtest::ProgramFolder() + "/data") + "\\").c_str());
        UseFirstBackground(pictures[1]);
        ShowScene(-1);
    }
    void TearDown() override {
        if (displayWindow == nullptr) return;
        EndFirstBackground();
        controller.ReleaseAll();
        g_ThreadWorker.Stop();
        SetDataFolder(saved.c_str());
        DisplayTest::TearDown();
    }
    std::string saved;
};

TEST_F(BattleDisplay, TheCircleOpensOverTheFirstEnemy) {
    CTaskInfo* cover = nullptr;
    ASSERT_EQ(CreateFadeTask(&cover, sceneTask, 1, 0, false, 0, 40, 0x600270F), S_OK);
    Frame(17);
    int32_t result = 0;
    ASSERT_EQ(CreateBattleTask(&slot, sceneTask, &cover, &result, 4, 0, 1000000, 120), S_OK);
    for (int i = 0; i < 3000 && !slot->IsVisible(); ++i) {
        Frame(17);
        Sleep(1);
    }
    ASSERT_TRUE(slot->IsVisible()) << "the demo's battle sheets did not load";
    for (int i = 0; i < 60; ++i) Frame(17);  // the fade-in from black
    CBattle7730* battle = GetBattle(slot);
    ASSERT_NE(battle, nullptr);
    const Image closed = Screen();
    // A click at the centre chooses the target and opens the circle.
    battle->RunFrame(SBattleInput{512, 288, kBattleMouse1, kBattleMouse1}, 1);
    EXPECT_EQ(battle->DrawStep(), EBattleDraw::CircleAndTarget);
    for (int i = 0; i < 30; ++i) Frame(17);
    EXPECT_EQ(battle->PhaseName(), 'C');
    std::vector<std::uint32_t> pixels;
    ASSERT_NO_FATAL_FAILURE(ShowInWindow(displayWindow, "games_battle_display.bmp", &pixels));
    const int width = kDisplayWidth, height = kDisplayHeight;
    const Image screen = Screen();
    int same = 0, ring = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t shown = pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF;
            if (shown == (screen.at(x, y) & 0xFFFFFF)) ++same;
            // The circle's ring warms the background between radii 143 and 268 of the centre.
            const int dx = x - 512, dy = y - 288;
            const int d2 = dx * dx + dy * dy;
            const int red = static_cast<int>(shown >> 16);
            const int before = static_cast<int>((closed.at(x, y) >> 16) & 0xFF);
            if (d2 > 160 * 160 && d2 < 250 * 250 && red > before + 40) ++ring;
        }
    EXPECT_EQ(same, width * height);  // the window shows the frame as drawn
    EXPECT_GT(ring, 5000) << "the open circle's ring is on screen";
    // The gauge's frame closes on the screen: its light bottom edge lies in the last rows, across
    // the frame's width.
    int edge = 0;
    for (int y = height - 4; y < height; ++y)
        for (int x = 40; x < 740; ++x) {
            const std::uint32_t c = screen.at(x, y);
            edge += ((c >> 16) & 0xFF) > 224 && ((c >> 8) & 0xFF) > 224 && (c & 0xFF) > 224;
        }
    EXPECT_GT(edge, 4 * 700 * 9 / 10) << "the gauge frame's bottom edge on the screen";
    EndTask(cover);
}

}  // namespace
}  // namespace fxtest
