// The quiz inside the whole program, headless, on the virtual clock: from the station scene 湊's
// riddle runs the three-way selection (a click on the second option and on its detail), then the
// quiz part boots over the adventure, the character (湊) and the answer method (2) are chosen by
// clicks, and the adventure resumes with "rv" 0 and 湊's line for no answer.
#include <SDL_scancode.h>

#include <functional>
#include <string>

#include "adventure/adventure_part.h"
#include "adventure/adventure_task.h"
#include "adventure/commands_quiz.h"
#include "app/initial_task.h"
#include "core/part_boot.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "data/application_title.h"
#include "data/call_stack.h"
#include "data/scenario_system.h"
#include "data/scenario_variable.h"
#include "adventure_program_fixture.h"
#include "games/assort_select.h"
#include "games/chara_select.h"
#include "games/question_select.h"
#include "games/quiz_core.h"
#include "games/quiz_task.h"
#include "platform/kernel/cp932_literal.h"
#include "text/adv_text_info_pack.h"

namespace frame_test {
namespace {

using AdvPart::CTWork_Adventure;

CTWork_AssortSelect* Selection() {
    CTWork_Adventure* adv = ProgramAdventure();
    if (adv == nullptr || adv->scenarioTask == nullptr) return nullptr;
    auto* script = dynamic_cast<CTWork_Scenario*>(adv->scenarioTask->GetWork());
    auto* handler = script != nullptr
                        ? dynamic_cast<AdvPart::CSelaAssortSelectHandler*>(script->GetCommandWork())
                        : nullptr;
    if (handler == nullptr || handler->assortTask == nullptr) return nullptr;
    return dynamic_cast<CTWork_AssortSelect*>(handler->assortTask->GetWork());
}

CCharaSelectCtrlWork* QuizSelection() {
    CTaskInfo* root = ProgramRoot();
    auto* quiz = root != nullptr ? dynamic_cast<TWork_CQuiz*>(root->GetWork()) : nullptr;
    if (quiz == nullptr || quiz->selectTask == nullptr) return nullptr;
    return dynamic_cast<CCharaSelectCtrlWork*>(quiz->selectTask->GetWork());
}

template <class W>
W* Child(CTaskInfo* task) {
    return task != nullptr ? dynamic_cast<W*>(task->GetWork()) : nullptr;
}

class QuizProgram : public AdventureProgramTest {
protected:
    void Play(const std::function<bool(int)>& onFrame) {
        AdventureProgramTest::Play(0, 6000, onFrame);
    }
    void Click(int x, int y) {
        hl::MouseMove(x, y, g_MainWindow);
        hl::MouseButton(1, true, g_MainWindow);
        clickUp = true;
    }
    bool clickUp = false;
};

TEST_F(QuizProgram, TheRiddleRunsTheSelectionAndTheQuizAndComesBackWithNoAnswer) {
    enum Phase { kJump, kToSelection, kChooseOption, kConfirm, kToCharacters, kChooseCharacter,
                 kToMethods, kChooseMethod, kBack, kDone };
    int phase = kJump, at = 0;
    DWORD rvAfterSelection = 0, riddle = 0xFFFF, rvAtEnd = 0xFFFF;
    bool quizBooted = false, lineShown = false;
    g_QuizCore = CQuizCore{};
    Play([&](int frame) {
        if (clickUp) {
            hl::MouseButton(1, false, g_MainWindow);
            clickUp = false;
            return true;
        }
        switch (phase) {
            case kJump: {
                if (!AdventurePlaying()) return frame < 900;
                // Straight to the station scene.
                CTWork_Adventure* adv = ProgramAdventure();
                auto* script = dynamic_cast<CTWork_Scenario*>(adv->scenarioTask->GetWork());
                script->SetCommandStep(nullptr, nullptr);
                EXPECT_EQ(ScenarioJumpToFileLabel(adv->scenarioTask, "ending", "scene3", false), S_OK);
                EXPECT_EQ(ScenarioFetchAfterJump(adv->scenarioTask), S_OK);
                hl::Focus(g_MainWindow, true);
                hl::KeyDown(SDL_SCANCODE_LCTRL);
                phase = kToSelection;
                return true;
            }
            case kToSelection:
                if (Selection() == nullptr || Selection()->windows[1].GetX() != 147) return true;
                hl::KeyUp(SDL_SCANCODE_LCTRL);
                at = frame, phase = kChooseOption;
                return true;
            case kChooseOption:
                if (frame < at + 5) return true;
                Click(400, 300);
                at = frame, phase = kConfirm;
                return true;
            case kConfirm:
                if (Selection() == nullptr || Selection()->detailFade.GetValue() < 1.0f) return true;
                if (frame < at + 60) return true;
                Click(500, 300);
                at = frame, phase = kToCharacters;
                return true;
            case kToCharacters: {
                if (DWORD* rv = GetScenarioVariable("rv"); rv != nullptr && rvAfterSelection == 0)
                    rvAfterSelection = *rv <= 3 ? *rv : 0;
                // The clue's line is skipped through; the quiz boots behind it.
                if (frame == at + 40) hl::KeyDown(SDL_SCANCODE_LCTRL);
                CCharaSelectCtrlWork* s = QuizSelection();
                if (s != nullptr && !quizBooted) hl::KeyUp(SDL_SCANCODE_LCTRL);
                quizBooted |= s != nullptr;
                auto* panels = s != nullptr ? Child<CCharaSelectWork>(s->charaTask) : nullptr;
                if (panels == nullptr || panels->appear[5].GetValue() < 1.0f) return true;
                at = frame, phase = kChooseCharacter;
                return true;
            }
            case kChooseCharacter:
                if (frame < at + 5) return true;
                Click(70 + 236 + 101, 105 + 110);  // 湊, the second panel
                phase = kToMethods;
                return true;
            case kToMethods: {
                CCharaSelectCtrlWork* s = QuizSelection();
                auto* methods = s != nullptr ? Child<CQuestionSelectWork>(s->answerTask) : nullptr;
                if (methods == nullptr || methods->mode != CQuestionSelectWork::kWaitInput ||
                    methods->dropEase[4].GetValue() < 1.0f ||
                    (methods->buttons[4].GetColor() >> 24) != 255)
                    return true;
                at = frame, phase = kChooseMethod;
                return true;
            }
            case kChooseMethod:
                if (frame < at + 30) return true;
                Click(579 + 37, 300);  // slot 3: method 2
                phase = kBack;
                return true;
            case kBack: {
                if (!AdventurePlaying()) return true;
                CAdvTextInfoPack* pack = GetAdvTextInfoPackOfWindow(0);
                if (pack == nullptr || !pack->HasText()) return true;
                riddle = *GetScenarioVariable("riddle");
                rvAtEnd = *GetScenarioVariable("rv");
                lineShown = true;
                phase = kDone;
                return false;
            }
            default:
                return false;
        }
    });
    EXPECT_EQ(phase, kDone);
    EXPECT_EQ(rvAfterSelection, 2u);  // the second option
    EXPECT_TRUE(quizBooted);
    EXPECT_EQ(riddle, 2u);  // 湊
    EXPECT_EQ(g_QuizCore.progress[1].answeredMask, 1u << 2);
    EXPECT_TRUE(lineShown);
    EXPECT_EQ(rvAtEnd, 0u);
    EXPECT_TRUE(LogHas("the quiz proper is not part of this system"));
    EXPECT_TRUE(LogHas("InterQuiz"));
}

}  // namespace
}  // namespace frame_test
