// The letter page of the story's first scene in a real window (needs an X display): the script is
// hurried on to the question, which is answered yes, and the window showing the letter is written
// beside the tests as a screenshot.
#include <gtest/gtest.h>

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
#include "core/system_info.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "data/application_title.h"
#include "data/game_system_inf.h"
#include "data/scenario_task.h"
#include "platform/kernel/folders.h"
#include "platform/user/present.h"
#include "text/adv_text_info_pack.h"

namespace {

AdvPart::CTWork_Adventure* StoryAdventure() {
    CTaskInfo* root = GetTaskController()->GetRoot();
    auto* part = root != nullptr ? dynamic_cast<CTWork_AdvPart*>(root->GetWork()) : nullptr;
    if (part == nullptr || part->adventureTask == nullptr) return nullptr;
    return dynamic_cast<AdvPart::CTWork_Adventure*>(part->adventureTask->GetWork());
}

IScriptCommandWork* StoryCommandWork(AdvPart::CTWork_Adventure* adv) {
    CTWork_Scenario* work = nullptr;
    if (adv == nullptr || FAILED(CastTaskWork(adv->scenarioTask, &work))) return nullptr;
    return work->GetCommandWork();
}

class LetterDisplay : public frame_test::ProgramDisplay {};

TEST_F(LetterDisplay, TheLetterPageReachesTheWindow) {
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0, frames = 0, phase = 0, at = 0;
    bool initialRan = false, begun = false;
    DWORD page = 0xFFFF;
    const std::string shot = platform::ProgramFolder() + "/adventure_letter_page.bmp";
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
            begun = true;
            return;
        }
        AdvPart::CTWork_Adventure* adv = StoryAdventure();
        if (adv == nullptr || adv->task->GetStep() != &AdvPart::AdventurePlayStep) return;
        auto* question = dynamic_cast<AdvPart::CSelaWork_Dialog*>(StoryCommandWork(adv));
        if (phase == 0) {
            // The automatic mode stands for the player's clicks until the question comes (the
            // click wait turns it off; it is turned on again at once).
            if (question == nullptr) {
                SetTrayModeToggle(0, 1);
                return;
            }
            phase = 1, at = frames;
        } else if (phase == 1) {
            if (frames < at + 60) return;  // the question stays open a second
            // The answer the yes button gives; the dialog's end hands it to the script.
            question->answer = 1;
            EndTask(question->dialogTask);
            phase = 2, at = frames;
        } else if (phase == 2 && frames == at + 120) {  // two seconds for the letter's lines
            CAdvTextInfoPack* pack = GetAdvTextInfoPackOfWindow(0);
            page = pack != nullptr ? pack->GetMessagePosition() : 0xFFFF;
            platform::user::ReadWindowPixels(g_MainWindow, &pixels, &width, &height);
            platform::user::SaveWindowScreenshot(g_MainWindow, shot.c_str());
            GetGameSystemInf()->SetConfirmEnabled(8, false);
            PostMessageA(g_MainWindow, WM_CLOSE, 0, 0);
        }
    });
    EXPECT_EQ(WinMain(nullptr, nullptr, GetCommandLineA(), 1), 0);
    SetFrameObserver(nullptr);

    EXPECT_EQ(page, 3u) << "the letter is the scene's fourth message";
    ASSERT_EQ(width, 1024);
    ASSERT_EQ(height, 576);
    EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace
