// The story's first scene in a real window (needs an X display): the adventure's scene and its
// tray reach the window, and a screenshot of it is written beside the tests.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../../frame/display/program_display_fixture.h"
#include "adventure/adventure_part.h"
#include "adventure/adventure_task.h"
#include "adventure/commands_dialog.h"
#include "app/app_main.h"
#include "app/app_state.h"
#include "app/initial_task.h"
#include "app/main_loop.h"
#include "core/part_boot.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "data/application_title.h"
#include "core/system_info.h"
#include "data/game_system_inf.h"
#include "data/scenario_task.h"
#include "text/adv_text_info_pack.h"
#include "platform/dialogs/dialogs.h"
#include "platform/kernel/folders.h"
#include "platform/user/present.h"

namespace {

AdvPart::CTWork_Adventure* Adventure() {
    CTaskInfo* root = GetTaskController()->GetRoot();
    auto* part = root != nullptr ? dynamic_cast<CTWork_AdvPart*>(root->GetWork()) : nullptr;
    if (part == nullptr || part->adventureTask == nullptr) return nullptr;
    return dynamic_cast<AdvPart::CTWork_Adventure*>(part->adventureTask->GetWork());
}

class AdventureDisplay : public frame_test::ProgramDisplay {};

TEST_F(AdventureDisplay, ThePrologueAndItsTrayReachTheWindow) {
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0, playFrames = 0, frames = 0;
    bool initialRan = false, begun = false, trayShown = false;
    const std::string shot = platform::ProgramFolder() + "/adventure_prologue.bmp";
    SetFrameObserver([&] {
        CTaskInfo* root = GetTaskController()->GetRoot();
        if (++frames == 2400) {  // 40 s at most
            GetGameSystemInf()->SetConfirmEnabled(8, false);
            PostMessageA(g_MainWindow, WM_CLOSE, 0, 0);
        }
        if (!begun) {
            initialRan |= dynamic_cast<CTWork_Initial*>(root->GetWork()) != nullptr;
            if (!initialRan || root->GetWork() != nullptr) return;
            AdvStartSlot = 0;
            SetApplicationTitleId(1);
            root->SetStep(&InitialBeginAdventure, nullptr);
            begun = true;
            return;
        }
        AdvPart::CTWork_Adventure* adv = Adventure();
        if (adv == nullptr || adv->task->GetStep() != &AdvPart::AdventurePlayStep) return;
        if (++playFrames == 30) {
            trayShown = adv->trayTask != nullptr && adv->trayTask->IsVisible();
            platform::user::ReadWindowPixels(g_MainWindow, &pixels, &width, &height);
            platform::user::SaveWindowScreenshot(g_MainWindow, shot.c_str());
            GetGameSystemInf()->SetConfirmEnabled(8, false);
            PostMessageA(g_MainWindow, WM_CLOSE, 0, 0);
        }
    });
    EXPECT_EQ(WinMain(nullptr, nullptr, GetCommandLineA(), 1), 0);
    SetFrameObserver(nullptr);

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
// yes, as its yes button would), which then waits; its picture is written beside the tests.
TEST_F(AdventureDisplay, TheLettersPageReachesTheWindow) {
    int frames = 0, letterFrames = 0;
    bool initialRan = false, begun = false, letterShown = false;
    const std::string shot = platform::ProgramFolder() + "/adventure_letter.bmp";
    SetFrameObserver([&] {
        CTaskInfo* root = GetTaskController()->GetRoot();
        if (++frames == 3600) {  // 60 s at most
            GetGameSystemInf()->SetConfirmEnabled(8, false);
            PostMessageA(g_MainWindow, WM_CLOSE, 0, 0);
        }
        if (!begun) {
            initialRan |= dynamic_cast<CTWork_Initial*>(root->GetWork()) != nullptr;
            if (!initialRan || root->GetWork() != nullptr) return;
            AdvStartSlot = 0;
            SetApplicationTitleId(1);
            root->SetStep(&InitialBeginAdventure, nullptr);
            GetGameSystemInf()->SetAutoPageWait(300);
            GetGameSystemInf()->SetAutoCharWait(0);
            begun = true;
            return;
        }
        AdvPart::CTWork_Adventure* adv = Adventure();
        if (adv == nullptr || adv->task->GetStep() != &AdvPart::AdventurePlayStep) return;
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
            GetGameSystemInf()->SetConfirmEnabled(8, false);
            PostMessageA(g_MainWindow, WM_CLOSE, 0, 0);
        }
    });
    EXPECT_EQ(WinMain(nullptr, nullptr, GetCommandLineA(), 1), 0);
    SetFrameObserver(nullptr);
    SetTrayModeToggle(0, 0);
    EXPECT_TRUE(letterShown);
    EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace
