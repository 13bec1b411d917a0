// The quiz's selection controller on the virtual clock: only the answer method asked for a preset
// character, the character panels with their hover sounds and the choice that hands over to the
// answer-method screen behind the changing caption, and a cancel that fades out keeping the
// character; pictures of the character screen and of the caption half way down.
#include <cstring>

#include "games/chara_select.h"
#include "games/question_select.h"
#include "games_test_support.h"
#include "platform/kernel/cp932_literal.h"
#include "quiz_screen_fixture.h"

using gamestest::g_systemSounds;

namespace {

constexpr POINT CharaPanelCentre(int i) {
    return {70 + 236 * (i % 3) + 101, 105 + 239 * (i / 3) + 110};
}

class CharaSelectTest : public gamestest::QuizScreenTest {
public:
    CCharaSelectCtrlWork* Ctrl() { return WorkOf<CCharaSelectCtrlWork>(); }
    CCharaSelectWork* Panels() {
        CTaskInfo* t = Ctrl() != nullptr ? Ctrl()->charaTask : nullptr;
        return t != nullptr ? dynamic_cast<CCharaSelectWork*>(t->GetWork()) : nullptr;
    }
    CQuestionSelectWork* Methods() {
        CTaskInfo* t = Ctrl() != nullptr ? Ctrl()->answerTask : nullptr;
        return t != nullptr ? dynamic_cast<CQuestionSelectWork*>(t->GetWork()) : nullptr;
    }
    void Create(DWORD pending, DWORD character) {
        SCharaSelectParam param;
        param.pending = pending;
        param.character = character;
        param.movePriority = 10;
        param.drawPriority = 200;
        param.markMask = 0x5;
        ASSERT_EQ(CreateCharaSelectCtrlTask(&slot, nullptr, &param), S_OK);
        ASSERT_NE(Ctrl(), nullptr);
    }
    bool UntilPanelsRest() {
        return StepUntil([&] {
            CCharaSelectWork* p = Panels();
            return p != nullptr && p->appear[5].GetValue() == 1.0f;
        });
    }
    // The character screen's caption and the method screen's: told apart by their lengths.
    static DWORD Bytes(const char* text) { return static_cast<DWORD>(std::strlen(text)); }
};

TEST_F(CharaSelectTest, APresetCharacterIsAskedOnlyForTheAnswerMethod) {
    Create(kCharaSelectPendingMethod, 3);
    ASSERT_TRUE(StepUntil([&] { return Ctrl()->answerTask != nullptr; }));
    EXPECT_EQ(Ctrl()->charaTask, nullptr);
    EXPECT_EQ(Ctrl()->param.pending, 0u);
    EXPECT_EQ(Ctrl()->caption.text.GetCharCount(), Bytes(KQ_CP932("回答方法を選択してください。")));
    EXPECT_EQ(Ctrl()->caption.placement.y, 20);
    CQuestionSelectWork* methods = Methods();
    ASSERT_NE(methods, nullptr);
    EXPECT_EQ(methods->mode, CQuestionSelectWork::kWaitInput);  // shown at once
    EXPECT_EQ(methods->noCancel, 1);
    EXPECT_EQ(methods->character, 3u);
}

TEST_F(CharaSelectTest, AChosenCharacterHandsOverToTheAnswerMethodScreen) {
    Create(kCharaSelectPendingCharacter, 0);
    // The caption plate half way down (350 ms slide after the 400 ms fade).
    ASSERT_TRUE(StepUntil([&] { return Ctrl()->caption.placement.y >= (20 - 66) / 2; }, 5));
    EXPECT_EQ(gamestest::CompareWithReference("chara_select_caption_half", Screen(), 3), "");
    ASSERT_TRUE(UntilPanelsRest());
    Step();
    EXPECT_EQ(Ctrl()->caption.text.GetCharCount(), Bytes(KQ_CP932("誰を選択しますか？")));
    CCharaSelectWork* panels = Panels();
    EXPECT_EQ(panels->panels[4].placement.x, 306);
    EXPECT_EQ(panels->panels[4].placement.y, 344);
    EXPECT_EQ(panels->panels[0].mark.GetVisible(), 1);
    EXPECT_EQ(panels->panels[1].mark.GetVisible(), 0);

    // Hover 1, stay, 2, back to 1: a sound per change; the click plays sound 1.
    g_systemSounds.clear();
    MoveTo(CharaPanelCentre(0).x, CharaPanelCentre(0).y);
    MoveTo(CharaPanelCentre(0).x + 20, CharaPanelCentre(0).y);
    MoveTo(CharaPanelCentre(1).x, CharaPanelCentre(1).y);
    EXPECT_EQ(panels->panels[1].state, 2);
    EXPECT_EQ(panels->panels[0].state, 1);
    EXPECT_EQ(gamestest::CompareWithReference("chara_select_panels", Screen(), 3), "");
    MoveTo(CharaPanelCentre(4).x, CharaPanelCentre(4).y);
    Press(0x1);
    EXPECT_EQ(g_systemSounds, (std::vector<LONG>{0, 0, 0, 1}));
    EXPECT_EQ(panels->selected, 4);

    // The panels gather, the chosen one fades; then the caption changes over 400 + 400 ms with
    // the method screen created hidden and shown once the new caption is in.
    ASSERT_TRUE(StepUntil([&] { return Ctrl()->answerTask != nullptr; }, 10));
    EXPECT_EQ(Ctrl()->param.character, 5u);
    EXPECT_EQ(Ctrl()->state, CCharaSelectCtrlWork::kCaptionOut);
    EXPECT_EQ(Methods()->mode, CQuestionSelectWork::kHidden);
    EXPECT_EQ(Methods()->noCancel, 0);
    int ms = 0;
    while (Methods()->mode == CQuestionSelectWork::kHidden && ms < 2000) Step(10), ms += 10;
    EXPECT_GE(ms, 790);
    EXPECT_LE(ms, 830);
    EXPECT_EQ(Ctrl()->caption.text.GetCharCount(), Bytes(KQ_CP932("回答方法を選択してください。")));
    EXPECT_EQ(Ctrl()->param.result, kCharaSelectUndecided);

    // A method chosen: the controller fades out and stops with the result.
    ASSERT_TRUE(StepUntil([&] { return Methods()->dropEase[4].GetValue() == 1.0f; }));
    for (int i = 0; i < 40; ++i) Step(10);
    MoveTo(348 + 77 * 2 + 37, 300);
    Press(0x1);
    ASSERT_TRUE(StepUntil([&] { return Ctrl()->state == CCharaSelectCtrlWork::kFadeOut; }, 10));
    EXPECT_TRUE(IsCharaSelectCtrlRunning(slot));
    ASSERT_TRUE(StepUntil([&] { return !IsCharaSelectCtrlRunning(slot); }, 10));
    DWORD character = 0, answer = 0;
    EXPECT_EQ(GetCharaSelectResult(slot, &character, &answer), S_OK);
    EXPECT_EQ(character, 5u);
    EXPECT_EQ(answer, 3u);
    EXPECT_EQ(Ctrl()->answerTask, nullptr);
}

TEST_F(CharaSelectTest, ACancelFadesOutAndKeepsTheCharacter) {
    Create(kCharaSelectPendingCharacter, 0);
    ASSERT_TRUE(UntilPanelsRest());
    Press(0x2);
    ASSERT_TRUE(StepUntil([&] { return Ctrl()->state == CCharaSelectCtrlWork::kFadeOut; }, 10));
    int ms = 0;
    while (IsCharaSelectCtrlRunning(slot) && ms < 3000) Step(10), ms += 10;
    EXPECT_GE(ms, 790);
    EXPECT_LE(ms, 840);
    DWORD character = 9, answer = 9;
    EXPECT_EQ(GetCharaSelectResult(slot, &character, &answer), S_OK);
    EXPECT_EQ(character, 0u);
    EXPECT_EQ(answer, 0u);
    EXPECT_FALSE(IsCharaSelectCtrlRunning(nullptr));
}

}  // namespace
