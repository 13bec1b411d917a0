// A summer shower over the prologue in a real window (needs an X display): the rain of the
// weather table and a white flash of the flash command's values reach the window, and a
// screenshot of it is written to the run's screenshot folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../../app/display/program_display_fixture.h"
#include "../program_adventure.h"
#include "adventure/adventure_part.h"
#include "adventure/adventure_task.h"
#include "adventure/commands_screen_effect.h"
#include "adventure/scene_effect_table.h"
#include "app/app_main.h"
#include "app/app_state.h"
#include "app/initial_task.h"
#include "app/main_loop.h"
#include "core/part_boot.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "data/application_title.h"
#include "data/game_system_inf.h"
#include "effects/flash.h"
#include "platform/kernel/folders.h"
#include "platform/user/present.h"
#include "support/screenshot.h"

namespace {

class EffectsDisplay : public frame_test::ProgramDisplay {};

TEST_F(EffectsDisplay, TheShowerAndItsFlashReachTheWindow) {
    std::vector<std::uint32_t> before, during;
    int width = 0, height = 0, playFrames = 0, heldFrames = 0;
    bool initialRan = false, begun = false, raining = false;
    const std::string shot = kqtest::ShotFolder() + "/adventure_shower.bmp";
    // 40 s at most.
    const int result = RunInWindow(2400, [&](int) {
        if (!begun) {
            begun = frame_test::BeginAdventureAtHandOver(&initialRan, 0);
            return;
        }
        AdvPart::CTWork_Adventure* adv = frame_test::PlayingAdventure();
        if (adv == nullptr) return;
        ++playFrames;
        if (playFrames == 20) {
            platform::user::ReadWindowPixels(g_MainWindow, &before, &width, &height);
            // What "WeatherStart kind=1" and "Flash 0 0 100 2000 100 1 1 160 0xFFFFFF" start.
            const AdvPart::SceneEffectEntry* rain = AdvPart::FindSceneEffect(1);
            adv->sceneEffectId = 1;
            raining = SUCCEEDED(rain->create(&adv->sceneEffectTask, adv->scenarioTask));
            if (raining) rain->start(adv->sceneEffectTask);
            CreateFlashTask(&adv->commandTasks[AdvPart::SLOT_EFFECT1], adv->task, 0xFFFFFF, 160, 1,
                            100, 2000, 100, 1, 10, AdvPart::EffectDrawPriority(adv, 0, 0));
        }
        // The flash held at its full strength for a few frames, whatever they last in real
        // time: the window then shows it.
        if (playFrames > 20 && during.empty()) {
            CTaskInfo* task = adv->commandTasks[AdvPart::SLOT_EFFECT1];
            auto* flash =
                task != nullptr ? dynamic_cast<CTaskWork_Flash*>(task->GetWork()) : nullptr;
            if (flash == nullptr) {
                CloseProgramWindow();  // over before it was seen held
                return;
            }
            heldFrames = flash->alpha == flash->maxAlpha ? heldFrames + 1 : 0;
            if (heldFrames == 3) {
                platform::user::ReadWindowPixels(g_MainWindow, &during, &width, &height);
                platform::user::SaveWindowScreenshot(g_MainWindow, shot.c_str());
                CloseProgramWindow();
            }
        }
    });
    EXPECT_EQ(result, 0);

    ASSERT_TRUE(raining);
    ASSERT_FALSE(during.empty()) << "the flash never seen at its full strength";
    ASSERT_EQ(width, 1024);
    ASSERT_EQ(height, 576);
    ASSERT_EQ(before.size(), during.size());
    // The white flash at 160 of 255 lightens the whole scene.
    auto mean = [](const std::vector<std::uint32_t>& pixels) {
        double sum = 0;
        for (std::uint32_t p : pixels) sum += (p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF);
        return sum / (3.0 * static_cast<double>(pixels.size()));
    };
    EXPECT_GT(mean(during), mean(before) + 40.0);
    EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace
