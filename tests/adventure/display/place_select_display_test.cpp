// The second place selection screen's list in a real window (needs an X display): booted from
// the playing adventure without the character screen, the list of four places reaches the window
// and a screenshot of it is written to the run's screenshot folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../../app/display/program_display_fixture.h"
#include "../program_adventure.h"
#include "adventure/adventure_part.h"
#include "adventure/adventure_task.h"
#include "adventure/place_select_v2.h"
#include "app/app_main.h"
#include "app/app_state.h"
#include "app/initial_task.h"
#include "app/main_loop.h"
#include "core/task_controller.h"
#include "data/application_title.h"
#include "data/game_system_inf.h"
#include "platform/kernel/folders.h"
#include "platform/user/present.h"
#include "support/screenshot.h"

namespace {

class PlaceSelectDisplay : public frame_test::ProgramDisplay {};

TEST_F(PlaceSelectDisplay, TheListOfTheSecondScreenReachesTheWindow) {
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0, playFrames = 0, listFrames = 0;
    bool initialRan = false, begun = false, booted = false;
    DWORD chara = 2, place = 0;
    const std::string shot = kqtest::ShotFolder() + "/place_select_list.bmp";
    // 40 s at most.
    const int result = RunInWindow(2400, [&](int) {
        if (!begun) {
            begun = frame_test::BeginAdventureAtHandOver(&initialRan, 0);
            return;
        }
        CTaskInfo* root = frame_test::ProgramRoot();
        if (!booted) {
            AdvPart::CTWork_Adventure* adv = frame_test::PlayingAdventure();
            if (adv == nullptr) return;
            if (++playFrames < 30) return;
            auto* boot = new AdvPart::TBoot_CSelectPlaceV2;
            boot->value = {&chara, &place, 0, 0x1E >> 1, 2};
            adv->bootObject = boot;
            AdvPart::RequestSubPartBoot(adv);
            booted = true;
            return;
        }
        auto* screen = dynamic_cast<AdvPart::CSelectPlaceTaskV2*>(root);
        if (screen == nullptr || screen->state != 4 || screen->pictureAlpha != 255) return;
        if (++listFrames == 30) {
            platform::user::ReadWindowPixels(g_MainWindow, &pixels, &width, &height);
            platform::user::SaveWindowScreenshot(g_MainWindow, shot.c_str());
            CloseProgramWindow();
        }
    });
    EXPECT_EQ(result, 0);

    ASSERT_EQ(width, 1024);
    ASSERT_EQ(height, 576);
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; };
    // The list's save button (its dark green plate at 938, 490) and no back button (the
    // character screen is not part of the run): the background there.
    EXPECT_EQ(at(944, 496), 0x306030u);
    EXPECT_NE(at(22, 442), 0x304060u);
    EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace
