// The demo's clock-shop scene in a real window (needs an X display): the shop cross-faded in
// during the shower reaches the window, and a screenshot of it is written to the run's screenshot
// folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../../app/display/program_display_fixture.h"
#include "../program_adventure.h"
#include "adventure/adventure_part.h"
#include "adventure/adventure_task.h"
#include "app/app_main.h"
#include "app/app_state.h"
#include "app/initial_task.h"
#include "app/main_loop.h"
#include "core/part_boot.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "data/application_title.h"
#include "data/call_stack.h"
#include "data/game_system_inf.h"
#include "data/local_scene_param.h"
#include "games/multi_screen_task.h"
#include "platform/kernel/folders.h"
#include "platform/user/present.h"
#include "support/screenshot.h"

namespace {

class ClockShopDisplay : public frame_test::ProgramDisplay {};

TEST_F(ClockShopDisplay, TheShopDuringTheShowerReachesTheWindow) {
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0, playFrames = 0, fadedAt = 0;
    bool initialRan = false, begun = false, called = false, fading = false;
    const std::string shot = kqtest::ShotFolder() + "/adventure_clock_shop.bmp";
    // 60 s at most.
    const int result = RunInWindow(3600, [&](int) {
        if (!begun) {
            begun = frame_test::BeginAdventureAtHandOver(&initialRan, 0);
            return;
        }
        AdvPart::CTWork_Adventure* adv = frame_test::PlayingAdventure();
        if (adv == nullptr) return;
        ++playFrames;
        if (!called) {
            if (playFrames < 30) return;
            // The scene as the slope's first branch calls it; its lines wait for clicks.
            EXPECT_EQ(
                ScenarioCall(adv->scenarioTask, GetLocalSceneParam(), "extra", "extra", "scene2"),
                S_OK);
            EXPECT_EQ(ScenarioFetchAfterJump(adv->scenarioTask), S_OK);
            called = true;
            playFrames = 0;
            return;
        }
        if (!fading) {
            fading = !IsCrossFadeIdle(adv->multiScreenTask);
            // A click every 60 frames takes the shower's pages on to the shop.
            if (playFrames % 60 == 30)
                SendMessageA(g_MainWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(512, 400));
            if (playFrames % 60 == 32)
                SendMessageA(g_MainWindow, WM_LBUTTONUP, 0, MAKELPARAM(512, 400));
            if (playFrames > 1200) CloseProgramWindow();
            return;
        }
        if (fadedAt == 0 && IsCrossFadeIdle(adv->multiScreenTask)) fadedAt = playFrames;
        if (fadedAt != 0 && playFrames == fadedAt + 30) {
            platform::user::ReadWindowPixels(g_MainWindow, &pixels, &width, &height);
            platform::user::SaveWindowScreenshot(g_MainWindow, shot.c_str());
            CloseProgramWindow();
        }
    });
    EXPECT_EQ(result, 0);

    ASSERT_TRUE(fading) << "the cross-fade never began";
    ASSERT_EQ(width, 1024);
    ASSERT_EQ(height, 576);
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; };
    // The shop's panelled wall beside its window, and 灯's uniform in front of it.
    EXPECT_EQ(at(1010, 350), 0x4A3424u);
    EXPECT_EQ(at(300, 276), 0x283C68u);
    EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace
