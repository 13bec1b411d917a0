// The quiz inside the whole program, headless, on the virtual clock: from the station scene 湊's
// riddle runs the three-way selection (a click on the second option and on its detail), then the
// quiz part boots over the adventure, the character (湊) and the answer method (2) are chosen by
// clicks (the answer-method screen whole to its right edge, the first method's explanation opened
// and closed on the way, its window inside the screen), and the adventure resumes with "rv"
// 0 and 湊's line for no answer, over the platform and the two stand-ups as they stood when the
// quiz began.
#include <SDL_scancode.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "adventure/adventure_part.h"
#include "adventure/adventure_task.h"
#include "adventure/commands_quiz.h"
#include "adventure_program_fixture.h"
#include "app/initial_task.h"
#include "core/part_boot.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "data/application_title.h"
#include "data/call_stack.h"
#include "data/scenario_system.h"
#include "data/scenario_variable.h"
#include "games/assort_select.h"
#include "games/chara_select.h"
#include "games/question_select.h"
#include "games/quiz_core.h"
#include "games/quiz_task.h"
#include "platform/kernel/cp932_literal.h"
#include "program_picture.h"
#include "sound/ogg_sound.h"
#include "sound/system_se.h"
#include "sound/wave2.h"
#include "support/screenshot.h"
#include "text/adv_text_info_pack.h"
#include "text/adv_window.h"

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

// Any copy of the cursor sound (system sound 0) playing.
bool CursorSoundPlaying() {
    CWavelistOV* list = SystemSeList(0);
    for (LONG i = 0; list != nullptr && i < list->count(); ++i)
        if (list->item(i)->IsPlaying()) return true;
    return false;
}

template <class W>
W* Child(CTaskInfo* task) {
    return task != nullptr ? dynamic_cast<W*>(task->GetWork()) : nullptr;
}

// What a run through the riddle saw.
struct QuizRun {
    bool done = false;  // the story came back with the line shown whole
    DWORD rvAfterSelection = 0, riddle = 0xFFFF, rvAtEnd = 0xFFFF;
    bool quizBooted = false, lineShown = false;
    kqtest::Image before, after;  // the scene the frame before the quiz began, and after it
    kqtest::Image options;        // the three options at rest
    kqtest::Image characters;     // the character screen's six tiles at rest
    kqtest::Image methods;        // the answer-method screen's cards at rest
    kqtest::Image explanation;    // the first method's explanation window, open
    kqtest::Image chosen;         // the cards once one is chosen, the chosen card glowing
};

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

    // Plays from the station scene through the selection and the quiz back to the story,
    // opening the first answer method's explanation on the way when `explain` is set.
    QuizRun PlayRiddle(bool explain) {
        enum Phase {
            kJump,
            kToSelection,
            kChooseOption,
            kConfirm,
            kToCharacters,
            kChooseCharacter,
            kToMethods,
            kExplain,
            kExplanationOpen,
            kExplanationClosed,
            kChooseMethod,
            kBack,
            kDone
        };
        int phase = kJump, at = 0, lineDoneAt = 0;
        QuizRun run;
        DWORD &rvAfterSelection = run.rvAfterSelection, &riddle = run.riddle,
              &rvAtEnd = run.rvAtEnd;
        bool &quizBooted = run.quizBooted, &lineShown = run.lineShown;
        kqtest::Image &before = run.before, &after = run.after, &options = run.options;
        kqtest::Image &characters = run.characters, &methods = run.methods;
        kqtest::Image &explanation = run.explanation, &chosen = run.chosen;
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
                    EXPECT_EQ(ScenarioJumpToFileLabel(adv->scenarioTask, "ending", "scene3", false),
                              S_OK);
                    EXPECT_EQ(ScenarioFetchAfterJump(adv->scenarioTask), S_OK);
                    hl::Focus(g_MainWindow, true);
                    hl::KeyDown(SDL_SCANCODE_LCTRL);
                    phase = kToSelection;
                    return true;
                }
                case kToSelection:
                    if (Selection() == nullptr || Selection()->windows[1].GetX() != 147)
                        return true;
                    hl::KeyUp(SDL_SCANCODE_LCTRL);
                    at = frame, phase = kChooseOption;
                    return true;
                case kChooseOption:
                    if (frame < at + 5) return true;
                    options = ProgramScreenPicture();
                    Click(400, 300);
                    at = frame, phase = kConfirm;
                    return true;
                case kConfirm:
                    if (Selection() == nullptr || Selection()->detailFade.GetValue() < 1.0f)
                        return true;
                    if (frame < at + 60) return true;
                    Click(500, 300);
                    at = frame, phase = kToCharacters;
                    return true;
                case kToCharacters: {
                    if (DWORD* rv = GetScenarioVariable("rv");
                        rv != nullptr && rvAfterSelection == 0)
                        rvAfterSelection = *rv <= 3 ? *rv : 0;
                    // The clue's line is skipped through; the quiz boots behind it.
                    if (frame == at + 40) hl::KeyDown(SDL_SCANCODE_LCTRL);
                    if (CTWork_Adventure* adv = PlayingAdventure();
                        adv != nullptr && adv->busy == 0 && Selection() == nullptr)
                        before = ProgramScreenPicture();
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
                    characters = ProgramScreenPicture();
                    Click(70 + 236 + 101, 105 + 110);  // 湊, the second panel
                    phase = kToMethods;
                    return true;
                case kToMethods: {
                    CCharaSelectCtrlWork* s = QuizSelection();
                    auto* methods =
                        s != nullptr ? Child<CQuestionSelectWork>(s->answerTask) : nullptr;
                    if (methods == nullptr || methods->mode != CQuestionSelectWork::kWaitInput ||
                        methods->dropEase[4].GetValue() < 1.0f ||
                        (methods->buttons[4].GetColor() >> 24) != 255)
                        return true;
                    at = frame, phase = explain ? kExplain : kChooseMethod;
                    return true;
                }
                case kExplain: {
                    if (frame < at + 30) return true;
                    // The button under the first card opens its explanation.
                    const CQorTLSquareRender& b =
                        Child<CQuestionSelectWork>(QuizSelection()->answerTask)->buttons[0];
                    Click(b.GetX() + b.GetSrcWidth() / 2, b.GetY() + b.GetSrcHeight() / 2);
                    phase = kExplanationOpen;
                    return true;
                }
                case kExplanationOpen: {
                    CCharaSelectCtrlWork* s = QuizSelection();
                    auto* m = s != nullptr ? Child<CQuestionSelectWork>(s->answerTask) : nullptr;
                    if (m == nullptr || m->window == nullptr || m->window->visible == 0 ||
                        m->mode != CQuestionSelectWork::kWaitInput ||
                        m->windowEase.GetValue() < 1.0f)
                        return true;
                    explanation = ProgramScreenPicture();
                    at = frame, phase = kExplanationClosed;
                    return true;
                }
                case kExplanationClosed: {
                    // A click anywhere turns to the next page, and on the last closes the window.
                    CCharaSelectCtrlWork* s = QuizSelection();
                    auto* m = s != nullptr ? Child<CQuestionSelectWork>(s->answerTask) : nullptr;
                    if (m == nullptr || m->mode != CQuestionSelectWork::kWaitInput) return true;
                    if (m->window != nullptr) {
                        if (frame >= at + 30) Click(512, 100), at = frame;
                        return true;
                    }
                    at = frame, phase = kChooseMethod;
                    return true;
                }
                case kChooseMethod:
                    if (frame < at + 30) return true;
                    methods = ProgramScreenPicture();
                    Click(579 + 37, 300);  // slot 3: method 2
                    phase = kBack;
                    return true;
                case kBack: {
                    if (chosen.pixels.empty()) {
                        CCharaSelectCtrlWork* s = QuizSelection();
                        auto* screen =
                            s != nullptr ? Child<CQuestionSelectWork>(s->answerTask) : nullptr;
                        if (screen != nullptr && screen->glowOn != 0)
                            chosen = ProgramScreenPicture();
                    }
                    CTWork_Adventure* adv = PlayingAdventure();
                    if (adv == nullptr) return true;
                    CAdvTextInfoPack* pack = GetAdvTextInfoPackOfWindow(0);
                    if (pack == nullptr || !pack->HasText()) return true;
                    if (!lineShown) {
                        riddle = *GetScenarioVariable("riddle");
                        rvAtEnd = *GetScenarioVariable("rv");
                        lineShown = true;
                    }
                    // The line shown whole, and a moment more.
                    if (adv->windowTasks[0] == nullptr || !IsAdvWindowTextDone(adv->windowTasks[0]))
                        return frame < 6000;
                    if (lineDoneAt == 0) lineDoneAt = frame;
                    if (frame < lineDoneAt + 20) return true;
                    after = ProgramScreenPicture();
                    phase = kDone;
                    return false;
                }
                default:
                    return false;
            }
        });
        run.done = phase == kDone;
        return run;
    }
};

TEST_F(QuizProgram, TheRiddleRunsTheSelectionAndTheQuizAndComesBackWithNoAnswer) {
    const QuizRun run = PlayRiddle(false);
    EXPECT_TRUE(run.done);
    const kqtest::Image &before = run.before, &after = run.after, &options = run.options;
    const kqtest::Image &characters = run.characters, &methods = run.methods;
    EXPECT_EQ(run.rvAfterSelection, 2u);  // the second option
    // The lowest option (先生's, green) closes above the screen's bottom edge: the last rows
    // under it show the background.
    ASSERT_FALSE(options.pixels.empty());
    int green = 0, last = 0;
    for (UINT y = options.height - 40; y < options.height; ++y)
        for (UINT x = 60; x < 540; ++x) {
            const std::uint32_t c = options.at(x, y);
            const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            const bool isGreen = g > r + 24 && g > b + 24;
            green += isGreen;
            if (isGreen) last = static_cast<int>(y);
        }
    EXPECT_GT(green, 0) << "the third option's box";
    EXPECT_LT(last, static_cast<int>(options.height) - 8)
        << "the third option's box reaches the edge";
    EXPECT_TRUE(run.quizBooted);
    EXPECT_EQ(run.riddle, 2u);  // 湊
    // The character screen's background shows whole tiles: its grid's last row of tiles closes
    // above the screen's bottom edge, and nothing of the grid is cut by that edge.
    ASSERT_FALSE(characters.pixels.empty());
    auto light = [&](UINT x, UINT y) {
        const std::uint32_t c = characters.at(x, y);
        return ((c >> 16) & 0xFF) >= 0x48 && (c & 0xFF) >= 0x80;
    };
    int closing = 0, cut = 0;
    for (UINT x = 5; x < 45; ++x)
        for (UINT y = 546; y < 556; ++y) closing += light(x, y);
    for (UINT y = characters.height - 8; y < characters.height; ++y)
        for (UINT x = 0; x < 800; ++x) cut += light(x, y);
    EXPECT_GE(closing, 40) << "the grid's closing line";
    EXPECT_EQ(cut, 0) << "grid lines reaching the screen's bottom edge";
    // The answer-method screen reaches the right edge above the character card along its bottom:
    // the card, as large as the screen, carries the background on past the background picture's
    // 800 columns.
    ASSERT_FALSE(methods.pixels.empty());
    EXPECT_LT(BlackPixels(methods, 800, 0, 224, 416), 224 * 416 / 100)
        << "columns 800-1023 of the answer-method screen";
    EXPECT_EQ(g_QuizCore.progress[1].answeredMask, 1u << 2);
    EXPECT_TRUE(run.lineShown);
    EXPECT_EQ(run.rvAtEnd, 0u);
    // The story's picture as the quiz found it: the platform with 灯 (left) and 湊 (right) below
    // the message window, not black.
    ASSERT_FALSE(before.pixels.empty());
    ASSERT_FALSE(after.pixels.empty());
    const struct {
        const char* what;
        UINT x, y, w, h;
    } regions[] = {{"the platform", 0, 0, 140, 360},
                   {"the platform", 884, 0, 140, 360},
                   {"灯", 150, 0, 300, 360},
                   {"湊", 574, 0, 300, 360}};
    for (const auto& r : regions) {
        EXPECT_LT(BlackPixels(before, r.x, r.y, r.w, r.h), int(r.w * r.h) / 10)
            << r.what << " before the quiz";
        const int changed =
            DifferingPixels(before.Crop(r.x, r.y, r.w, r.h), after.Crop(r.x, r.y, r.w, r.h));
        EXPECT_EQ(changed, 0) << r.what << " after the quiz: " << changed << " pixels changed, "
                              << BlackPixels(after, r.x, r.y, r.w, r.h) << " black";
    }
    if (HasFailure()) {
        kqtest::WritePng(kqtest::ShotFolder() + "/quiz_options.png", options);
        kqtest::WritePng(kqtest::ShotFolder() + "/quiz_characters.png", characters);
        kqtest::WritePng(kqtest::ShotFolder() + "/quiz_methods.png", methods);
        kqtest::WritePng(kqtest::ShotFolder() + "/quiz_before.png", before);
        kqtest::WritePng(kqtest::ShotFolder() + "/quiz_after.png", after);
    }
    EXPECT_TRUE(LogHas("the quiz proper is not part of this system"));
    EXPECT_TRUE(LogHas("InterQuiz"));
}

// The first answer method's explanation opens inside the screen, and the character card's note on
// the 説明 button shows until a card is chosen.
TEST_F(QuizProgram, TheExplanationAndTheCardNoteStayWhereTheyBelong) {
    const QuizRun run = PlayRiddle(true);
    EXPECT_TRUE(run.done);
    const kqtest::Image& explanation = run.explanation;
    const kqtest::Image& methods = run.methods;
    const kqtest::Image& chosen = run.chosen;
    // The explanation window closes above the screen's bottom edge: its light bottom edge runs
    // across the window in a row above the last ones, and below it the cards' screen shows again.
    ASSERT_FALSE(explanation.pixels.empty());
    auto edgeRow = [&](UINT y) {
        int lit = 0;
        for (UINT x = 200; x < 824; ++x) {
            const std::uint32_t c = explanation.at(x, y);
            lit += ((c >> 16) & 0xFF) >= 0xB0 && ((c >> 8) & 0xFF) >= 0xB8 && (c & 0xFF) >= 0xC8;
        }
        return lit > 600;
    };
    int bottomEdge = -1;
    for (UINT y = 400; y + 1 < explanation.height && bottomEdge < 0; ++y)
        if (edgeRow(y) && !edgeRow(y + 1)) bottomEdge = static_cast<int>(y);
    EXPECT_GE(bottomEdge, 540) << "the explanation window's bottom edge";
    EXPECT_LT(bottomEdge, static_cast<int>(explanation.height) - 4)
        << "the explanation window reaches the screen's bottom edge";
    // The note on the character card tells how to choose until a card is chosen: its lower lines
    // (what the 説明 button does) are there before the choice and gone after it.
    ASSERT_FALSE(chosen.pixels.empty()) << "the chosen card's glow";
    auto noteLines = [](const kqtest::Image& screen) {
        int lit = 0;
        for (UINT y = 294; y < 352; ++y)
            for (UINT x = 822; x < 1002; ++x) lit += (screen.at(x, y) & 0x808080) != 0;
        return lit;
    };
    EXPECT_GT(noteLines(methods), 200) << "the note's lines on the 説明 button before the choice";
    EXPECT_LT(noteLines(chosen), 20) << "the note's lines on the 説明 button after the choice";
    if (HasFailure()) {
        kqtest::WritePng(kqtest::ShotFolder() + "/quiz_explanation.png", explanation);
        kqtest::WritePng(kqtest::ShotFolder() + "/quiz_chosen.png", chosen);
    }
}

// The pointer crossing the three-way selection's options in the story: each new option under it
// sounds the cursor sound, a move inside one option does not.
TEST_F(QuizProgram, ThePointerCrossingTheOptionsSoundsTheCursorSound) {
    struct Move {
        int x, y;
        bool sounds;
        const char* what;
    } const moves[] = {
        {1000, 200, false, "off the options"},          {400, 100, true, "onto the first option"},
        {420, 110, false, "inside the first option"},   {400, 300, true, "onto the second option"},
        {400, 100, true, "back onto the first option"},
    };
    std::vector<bool> heard;
    size_t next = 0;
    int stage = -2;
    Play([&](int) {
        if (stage == -2) {
            if (!AdventurePlaying()) return true;
            // Straight to the station scene, whose riddle runs the selection.
            CTWork_Adventure* adv = ProgramAdventure();
            auto* script = dynamic_cast<CTWork_Scenario*>(adv->scenarioTask->GetWork());
            script->SetCommandStep(nullptr, nullptr);
            EXPECT_EQ(ScenarioJumpToFileLabel(adv->scenarioTask, "ending", "scene3", false), S_OK);
            EXPECT_EQ(ScenarioFetchAfterJump(adv->scenarioTask), S_OK);
            hl::Focus(g_MainWindow, true);
            hl::KeyDown(SDL_SCANCODE_LCTRL);
            stage = -1;
            return true;
        }
        if (stage == -1) {
            // The options at rest.
            if (Selection() == nullptr || Selection()->windows[1].GetX() != 147) return true;
            hl::KeyUp(SDL_SCANCODE_LCTRL);
            stage = 0;
            return true;
        }
        if (next == std::size(moves) || Selection() == nullptr) return false;
        // Each move: the system sounds stopped and quiet, the pointer moved, the next frame heard.
        switch (stage) {
            case 0:
                StopSystemSe(0xFFFFFFFF);
                stage = 1;
                return true;
            case 1:
                if (CursorSoundPlaying()) return true;
                hl::MouseMove(moves[next].x, moves[next].y, g_MainWindow);
                stage = 2;
                return true;
            default:
                heard.push_back(CursorSoundPlaying());
                ++next;
                stage = 0;
                return true;
        }
    });
    ASSERT_EQ(heard.size(), std::size(moves)) << "the selection was not reached";
    for (size_t i = 0; i < heard.size(); ++i) EXPECT_EQ(heard[i], moves[i].sounds) << moves[i].what;
}

}  // namespace
}  // namespace frame_test
