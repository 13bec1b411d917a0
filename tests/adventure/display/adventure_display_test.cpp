// The story's first scene in a real window (needs an X display): the adventure's scene and its
// tray reach the window, and a screenshot of it is written to the run's screenshot folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../../app/display/program_display_fixture.h"
#include "../program_adventure.h"
#include "adventure/adventure_part.h"
#include "adventure/adventure_task.h"
#include "adventure/commands_dialog.h"
#include "app/app_main.h"
#include "app/app_state.h"
#include "app/initial_task.h"
#include "app/main_loop.h"
#include "core/part_boot.h"
#include "core/system_info.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "data/application_title.h"
#include "data/game_system_inf.h"
#include "data/scenario_task.h"
#include "platform/dialogs/dialogs.h"
#include "platform/kernel/folders.h"
#include "platform/user/present.h"
#include "support/screenshot.h"
#include "text/adv_text_info_pack.h"

namespace {

using frame_test::BeginAdventureAtHandOver;
using frame_test::PlayingAdventure;

class AdventureDisplay : public frame_test::ProgramDisplay {};

TEST_F(AdventureDisplay, ThePrologueAndItsTrayReachTheWindow) {
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0, playFrames = 0;
    bool initialRan = false, begun = false, trayShown = false;
    const std::string shot = kqtest::ShotFolder() + "/adventure_prologue.bmp";
    // 40 s at most.
    const int result = RunInWindow(2400, [&](int) {
        if (!begun) {
            begun = BeginAdventureAtHandOver(&initialRan, 0);
            return;
        }
        AdvPart::CTWork_Adventure* adv = PlayingAdventure();
        if (adv == nullptr) return;
        if (++playFrames == 30) {
            trayShown = adv->trayTask != nullptr && adv->trayTask->IsVisible();
            platform::user::ReadWindowPixels(g_MainWindow, &pixels, &width, &height);
            platform::user::SaveWindowScreenshot(g_MainWindow, shot.c_str());
            CloseProgramWindow();
        }
    });
    EXPECT_EQ(result, 0);

    ASSERT_EQ(width, 1024);
    ASSERT_EQ(height, 576);
    EXPECT_TRUE(trayShown);
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; };
    // 灯's uniform (0x283C68 at her picture's point 160, 260; the picture's origin, the middle
    // of its bottom edge, stands at 300, 576) in front of the library's wall (0xC8B48C).
    EXPECT_EQ(at(300, 276), 0x283C68u);
    EXPECT_EQ(at(10, 10), 0xC8B48Cu) << "the background covers the screen";
    EXPECT_TRUE(std::filesystem::exists(shot));
}

// The story runs in the auto mode up to the letter's page (the question before it is answered
// yes, as its yes button would), which then waits; its picture is written to the run's screenshot
// folder.
TEST_F(AdventureDisplay, TheLettersPageReachesTheWindow) {
    int letterFrames = 0;
    bool initialRan = false, begun = false, letterShown = false;
    const std::string shot = kqtest::ShotFolder() + "/adventure_letter.bmp";
    // 60 s at most.
    const int result = RunInWindow(3600, [&](int) {
        if (!begun) {
            begun = BeginAdventureAtHandOver(&initialRan, 0);
            if (begun) {
                GetGameSystemInf()->SetAutoPageWait(300);
                GetGameSystemInf()->SetAutoCharWait(0);
            }
            return;
        }
        AdvPart::CTWork_Adventure* adv = PlayingAdventure();
        if (adv == nullptr) return;
        CTWork_Scenario* script = nullptr;
        auto* question = SUCCEEDED(CastTaskWork(adv->scenarioTask, &script))
                             ? dynamic_cast<AdvPart::CSelaWork_Dialog*>(script->GetCommandWork())
                             : nullptr;
        if (question != nullptr && IsTaskAlive(question->dialogTask)) {
            question->answer = 1;
            EndTask(question->dialogTask);
        }
        CAdvTextInfoPack* pack = GetAdvTextInfoPackOfWindow(0);
        const bool letter = pack != nullptr && pack->HasText() && pack->Fonts().RecordCount() != 0;
        SetTrayModeToggle(0, letter || letterShown ? 0 : 1);
        letterShown |= letter;
        if (letterShown && ++letterFrames == 40) {
            platform::user::SaveWindowScreenshot(g_MainWindow, shot.c_str());
            CloseProgramWindow();
        }
    });
    EXPECT_EQ(result, 0);
    SetTrayModeToggle(0, 0);
    EXPECT_TRUE(letterShown);
    EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace
