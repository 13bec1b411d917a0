// The demo story's questions, transitions, fades, movie and closing box inside the whole
// program, headless, on the virtual clock, with scripted input.
#include <SDL_scancode.h>

#include <functional>
#include <string>

#include "adventure/adventure_part.h"
#include "adventure/adventure_task.h"
#include "adventure/adventure_work.h"
#include "adventure/commands_choice.h"
#include "adventure/commands_dialog.h"
#include "adventure/commands_transition.h"
#include "adventure_program_fixture.h"
#include "app/app_state.h"
#include "core/frame_timer.h"
#include "core/system_info.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "data/call_stack.h"
#include "data/game_system_inf.h"
#include "data/local_scene_param.h"
#include "data/scenario_system.h"
#include "data/scenario_task.h"
#include "effects/trans_wipe.h"
#include "games/battle_task.h"
#include "movie/dshow_render.h"
#include "platform/kernel/cp932_literal.h"
#include "save/slot_operations.h"
#include "text/adv_text_info_pack.h"
#include "ui/ui_control.h"
#include "ui/ui_item.h"

namespace frame_test {
namespace story_test {
namespace {

using AdvPart::CTWork_Adventure;

IScriptCommandWork* CommandWork() {
    CTWork_Adventure* adv = ProgramAdventure();
    CTWork_Scenario* work = nullptr;
    if (adv == nullptr || FAILED(CastTaskWork(adv->scenarioTask, &work))) return nullptr;
    return work->GetCommandWork();
}

// The dialog of the script's dialog commands once it takes input (root item 120), else null.
DuVUR::CItem* OpenDialog() {
    DuVUR::CItem* root =
        g_UiControl.GetRootItem() != nullptr ? g_UiControl.GetRootItem()->FindChild(120) : nullptr;
    return root != nullptr && !root->IsDisabled() ? root : nullptr;
}

std::string SceneTitle() {
    char text[37] = {};
    GetLocalSceneParam()->GetCaption(text);
    return text;
}

void ClickAt(LONG x, LONG y) {
    hl::MouseMove(x, y, g_MainWindow);
    hl::MouseButton(1, true, g_MainWindow);
}

class StoryCommands : public AdventureProgramTest {
protected:
    void TearDown() override {
        hl::KeyUp(SDL_SCANCODE_LCTRL);
        GetGameSystemInf()->SetAutoSelectDefault(false);
        AdventureProgramTest::TearDown();
    }
    // Runs the program and begins a new game; onFrame sees every frame from the hand-over until
    // it returns false, which closes the window.
    void Play(const std::function<bool(int)>& onFrame) {
        AdventureProgramTest::Play(0, 8000, onFrame);
    }
};

// The letter question: the skip key runs the first lines, the click wait asks for a new press, and
// the answer picks the letter (message 3) or Minato's line (message 4).
TEST_F(StoryCommands, TheLetterQuestionBranchesOnItsAnswer) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "read it" : "leave it");
        int phase = 0, at = 0;
        bool waitedForClick = false, asked = false;
        LONG rv = -1;
        DWORD next = 0xFFFF;
        Play([&](int frame) {
            switch (phase) {
                case 0:
                    if (!AdventurePlaying()) return frame < 900;
                    GetGameSystemInf()->SetAutoSelectDefault(true);
                    hl::Focus(g_MainWindow, true);
                    hl::KeyDown(SDL_SCANCODE_LCTRL);
                    phase = 1;
                    return true;
                case 1:  // the click wait holds against the held key
                    if (dynamic_cast<AdvPart::CSelaWork_Button*>(CommandWork()) == nullptr)
                        return frame < 2000;
                    phase = 2, at = frame;
                    return true;
                case 2:
                    if (frame < at + 20) return true;
                    waitedForClick =
                        dynamic_cast<AdvPart::CSelaWork_Button*>(CommandWork()) != nullptr;
                    hl::KeyUp(SDL_SCANCODE_LCTRL);
                    ClickAt(500, 300);
                    phase = 3, at = frame;
                    return true;
                case 3:
                    if (frame == at + 1) hl::MouseButton(1, false, g_MainWindow);
                    if (OpenDialog() == nullptr) return frame < at + 300;
                    asked = true;
                    phase = 4, at = frame;
                    return true;
                case 4: {
                    if (frame < at + 30) return true;  // once opened
                    if (yes) {
                        hl::KeyPress(
                            SDL_SCANCODE_RETURN);  // the default answer, yes, has the focus
                    } else {
                        const DuVUR::CItem* no = OpenDialog()->FindChild(1);
                        ClickAt(no->GetX() + no->GetWidth() / 2, no->GetY() + no->GetHeight() / 2);
                    }
                    phase = 5, at = frame;
                    return true;
                }
                default: {
                    if (frame == at + 1) hl::MouseButton(1, false, g_MainWindow);
                    CAdvTextInfoPack* pack = GetAdvTextInfoPackOfWindow(0);
                    if (pack == nullptr || pack->GetMessagePosition() == 2 || !pack->HasText())
                        return frame < at + 300;
                    DWORD* cell = GetScenarioVariable("rv");
                    rv = cell != nullptr ? static_cast<LONG>(*cell) : -2;
                    next = pack->GetMessagePosition();
                    return false;
                }
            }
        });
        EXPECT_TRUE(waitedForClick);
        EXPECT_TRUE(asked);
        EXPECT_EQ(rv, yes ? 1 : 0);
        EXPECT_EQ(next, yes ? 3u : 4u);
        TearDown();
        SetUp();
    }
}

// From the slope's restore point with the skip key held: the clock shop (its pause ended by
// Enter, its dream's battle waited out), the wipe into the platform, the orange plane between them,
// the movie, the clear-data question (answered no) and the closing box; closing it leaves the
// adventure.
TEST_F(StoryCommands, TheEndingRunsTheWipeTheMovieAndTheClosingBox) {
    int phase = 0, at = 0;
    bool orangePlane = false, wipe = false, movie = false, boxShown = false, left = false;
    bool pastRiddle = false, inBattle = false, clearAsked = false;
    Play([&](int frame) {
        CTWork_Adventure* adv = ProgramAdventure();
        // The dream's battle is lost by waiting, with the skip key up.
        if (phase == 2 && WaitOutBattle(adv)) {
            if (!inBattle) hl::KeyUp(SDL_SCANCODE_LCTRL);
            inBattle = true;
            return frame < 7000;
        }
        if (inBattle) {
            hl::KeyDown(SDL_SCANCODE_LCTRL);
            inBattle = false;
        }
        if (adv != nullptr) {
            auto* plane = dynamic_cast<AdvPart::CSelaWork_Fade*>(CommandWork());
            orangePlane |= plane != nullptr && plane->colour == 0xE08040;
            CTaskInfo* t = adv->commandTasks[AdvPart::SLOT_TRANSITION];
            wipe |= t != nullptr && dynamic_cast<CTWork_Trans_Wipe*>(t->GetWork()) != nullptr;
        }
        movie |= IsMoviePlaying() != FALSE;
        switch (phase) {
            case 0:
                if (!AdventurePlaying()) return frame < 900;
                GetLocalSceneParam()->SetRestorePoint("scene2");
                EXPECT_EQ(SaveToSlot(3000), S_OK);
                {
                    TaskRequestRecord record{adv->task, 0, 3000};
                    ProgramRoot()->SendMessage(TASKMSG_REQUEST,
                                               reinterpret_cast<TaskMsgParam>(&record));
                }
                phase = 1;
                return true;
            case 1:
                if (!AdventurePlaying()) return frame < 1500;
                hl::Focus(g_MainWindow, true);
                hl::KeyDown(SDL_SCANCODE_LCTRL);
                phase = 2;
                return true;
            case 2:
                if (orangePlane && !pastRiddle && adv != nullptr &&
                    std::string(GetLocalSceneParam()->GetScenarioName()) == "ending" &&
                    adv->commandTasks[AdvPart::SLOT_TRANSITION] == nullptr) {
                    // On the platform: past 湊's riddle (its own program test plays it) to the
                    // movie.
                    auto* script = dynamic_cast<CTWork_Scenario*>(adv->scenarioTask->GetWork());
                    script->SetCommandStep(nullptr, nullptr);
                    EXPECT_EQ(
                        ScenarioJumpToFileLabel(adv->scenarioTask, "ending", "riddle_end", false),
                        S_OK);
                    EXPECT_EQ(ScenarioFetchAfterJump(adv->scenarioTask), S_OK);
                    pastRiddle = true;
                    return true;
                }
                if (!clearAsked && OpenDialog() != nullptr &&
                    SceneTitle() == KQ_CP932("クリアデータ")) {
                    // The clear-data question, a root task of its own: no.
                    clearAsked = true;
                    hl::KeyUp(SDL_SCANCODE_LCTRL);
                    phase = 20, at = frame;
                    return true;
                }
                if (ProgramAdventure() == nullptr) {
                    // The clock shop's pause: the adventure stands aside until Enter.
                    if (frame % 30 == 0) hl::KeyPress(SDL_SCANCODE_RETURN);
                    return frame < 7000;
                }
                if (dynamic_cast<AdvPart::CSelaWork_Dest*>(CommandWork()) != nullptr) {
                    // The slope's choice: the first line, by keys.
                    hl::KeyUp(SDL_SCANCODE_LCTRL);
                    phase = 10, at = frame;
                    return true;
                }
                if (dynamic_cast<AdvPart::CSelaWork_Dialog*>(CommandWork()) == nullptr ||
                    OpenDialog() == nullptr)
                    return frame < 7000;
                boxShown = clearAsked;
                hl::KeyUp(SDL_SCANCODE_LCTRL);
                phase = 3, at = frame;
                return true;
            case 10:
                if (frame == at + 40) hl::KeyPress(SDL_SCANCODE_DOWN);
                if (frame == at + 50) hl::KeyPress(SDL_SCANCODE_RETURN);
                if (frame < at + 60) return true;
                if (dynamic_cast<AdvPart::CSelaWork_Dest*>(CommandWork()) != nullptr)
                    return frame < at + 300;
                hl::KeyDown(SDL_SCANCODE_LCTRL);
                phase = 2;
                return true;
            case 20:
                if (frame < at + 30) return true;  // once opened
                if (frame == at + 30) {
                    const DuVUR::CItem* no =
                        OpenDialog() != nullptr ? OpenDialog()->FindChild(1) : nullptr;
                    if (no == nullptr) return false;
                    ClickAt(no->GetX() + no->GetWidth() / 2, no->GetY() + no->GetHeight() / 2);
                    return true;
                }
                hl::MouseButton(1, false, g_MainWindow);
                if (OpenDialog() != nullptr) return frame < at + 300;
                hl::KeyDown(SDL_SCANCODE_LCTRL);
                phase = 2;
                return true;
            case 3:
                if (frame < at + 30) return true;
                hl::KeyPress(SDL_SCANCODE_RETURN);
                phase = 4, at = frame;
                return true;
            default:
                left = ProgramAdventure() == nullptr;
                return !left && frame < at + 600;
        }
    });
    SetFrameTimeOverride(0);
    EXPECT_TRUE(wipe);
    EXPECT_TRUE(orangePlane);
    EXPECT_TRUE(movie);
    EXPECT_TRUE(clearAsked);
    EXPECT_TRUE(boxShown) << "the closing box comes after the clear-data question";
    EXPECT_TRUE(left);
}

}  // namespace
}  // namespace story_test
}  // namespace frame_test
