// The choice commands run from assembled scripts by a scenario task whose owner is an adventure
// work: what they accept and refuse of their arguments, the stand-ins that are not available, and
// the skip and auto modes they end when the settings say so.
#include <gtest/gtest.h>

#include <string>

#include "adventure/adventure_work.h"
#include "adventure/command_table.h"
#include "adventure/commands_choice.h"
#include "core/system_info.h"
#include "data/game_system_inf.h"
#include "game_script.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/user/headless.h"
#include "save/auto_save.h"
#include "scenario_fixture.h"

namespace {

class ChoiceCommands : public ScenarioTest {
protected:
    void TearDown() override {
        SetTrayModeToggle(0, 0);
        SetTrayModeToggle(1, 0);
        if (CGameSystemInf* inf = GetGameSystemInf()) {
            inf->SetSkipReleaseOnChoice(false);
            inf->SetAutoReleaseOnChoice(false);
        }
        ScenarioTest::TearDown();
    }
    // Runs the first frame of "main": the command's arguments are read in it.
    void RunFrame(const std::string& body) {
        Assemble("file main\n" + body + "\n" + kHalt);
        advtest::StartGameScript(&task, &adventure);
        Frame();
    }
    // The command's work as the choice commands left it (null when they refused).
    const AdvPart::CSelaWork_Dest* Dest() {
        CTWork_Scenario* work = nullptr;
        if (task == nullptr || FAILED(CastTaskWork(task, &work))) return nullptr;
        return dynamic_cast<AdvPart::CSelaWork_Dest*>(work->GetCommandWork());
    }
    size_t Logged(const std::string& text) const {
        size_t n = 0;
        for (const std::string& line : log.lines) n += line.find(text) != std::string::npos;
        return n;
    }

    AdvPart::CTWork_Adventure adventure;
};

TEST_F(ChoiceCommands, ArgumentsAcceptedAndRefused) {
    const std::string t224(224, 'a'), t225(225, 'b');
    struct Case {
        const char* what;
        std::string body;
        bool accepted;
        DWORD count;
        const char* logged;
    } cases[] = {
        {"two texts", "select \"A\" \"B\"", true, 2, nullptr},
        {"six texts", "select \"1\" \"2\" \"3\" \"4\" \"5\" \"6\"", true, 6, nullptr},
        {"seven texts", "select \"1\" \"2\" \"3\" \"4\" \"5\" \"6\" \"7\"", false, 0, nullptr},
        {"224 bytes", "select \"" + t224 + "\"", true, 1, nullptr},
        {"225 bytes", "select \"" + t225 + "\"", false, 0,
         KQ_CP932("選択肢のテキストが不正です。")},
        {"225 bytes with a condition", "selectif \"" + t225 + "\" 0", false, 0,
         KQ_CP932("選択肢のテキストが不正です。")},
        {"odd count: the last half pair is fetched but unused", "selectif \"A\" 0 \"B\" 1 \"C\"",
         true, 2, nullptr},
        {"seven pairs", "selectif \"1\" 0 \"2\" 0 \"3\" 0 \"4\" 0 \"5\" 0 \"6\" 0 \"7\" 0", false,
         0, nullptr},
        {"thirteen arguments make six pairs",
         "selectif \"1\" 0 \"2\" 0 \"3\" 0 \"4\" 0 \"5\" 0 \"6\" 2 \"7\"", true, 6, nullptr},
        {"condition above 2", "selectif \"A\" 0 \"B\" 3", false, 0,
         KQ_CP932("条件の値が不正です。 usage=3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.lines.clear();
        RunFrame(c.body);
        const AdvPart::CSelaWork_Dest* dest = Dest();
        // Refused: the fatal "error" with E_FAIL before any count is stored.
        if (c.accepted) {
            ASSERT_NE(dest, nullptr);
            EXPECT_EQ(dest->count, c.count);
            EXPECT_EQ(Logged("hr=0x80004005"), 0u);
        } else {
            EXPECT_TRUE(dest == nullptr || dest->count == 0);
            EXPECT_GE(Logged("hr=0x80004005"), 1u);
        }
        if (c.logged != nullptr) {
            EXPECT_EQ(Logged(c.logged), 1u);
        }
        if (task != nullptr) EndTask(task);
        task = nullptr;
        Frame();
    }
}

TEST_F(ChoiceCommands, TextsAndConditionsAreStoredAsGiven) {
    RunFrame("selectif \"坂の上まで探しに行く\" 0 \"司書の先生に預ける\" 2");
    const AdvPart::CSelaWork_Dest* dest = Dest();
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(dest->argumentCount, 4u);
    EXPECT_STREQ(dest->choices[0].text, KQ_CP932("坂の上まで探しに行く"));
    EXPECT_STREQ(dest->choices[1].text, KQ_CP932("司書の先生に預ける"));
    EXPECT_EQ(dest->choices[0].state, 0u);
    EXPECT_EQ(dest->choices[1].state, 2u);
}

TEST_F(ChoiceCommands, TheSkipAndAutoModesEndAtTheChoiceOnlyWhenSetAndAPendingSkipAlways) {
    CGameSystemInf* inf = GetGameSystemInf();
    ASSERT_NE(inf, nullptr);
    for (const bool release : {false, true}) {
        SCOPED_TRACE(release);
        inf->SetSkipReleaseOnChoice(release);
        inf->SetAutoReleaseOnChoice(release);
        SetTrayModeToggle(0, 1);
        SetTrayModeToggle(1, 1);
        SetSkipFlag(1);  // a click before the choice must not skip what follows it
        RunFrame("select \"A\" \"B\"");
        EXPECT_EQ(GetTrayModeToggle(0), release ? 0 : 1);
        EXPECT_EQ(GetTrayModeToggle(1), release ? 0 : 1);
        EXPECT_EQ(GetSkipFlag(), 0);
        if (task != nullptr) EndTask(task);
        task = nullptr;
        Frame();
    }
}

TEST_F(ChoiceCommands, TheDecisionSavesThenGivesRvAndGoesOn) {
    platform::user::headless::UseHeadless();
    for (const int chosen : {0, 1}) {
        SCOPED_TRACE(chosen);
        log.lines.clear();
        Assemble("file main\nselect \"A\" \"B\"\nset $a 1\n" + std::string(kHalt));
        advtest::StartGameScript(&task, &adventure);
        *GetScenarioVariable("rv") = 0;
        *GetScenarioVariable("a") = 0;
        // The list has decided and ended: its slot is empty and the result written.
        auto* dest = new AdvPart::CSelaWork_Dest;
        dest->argumentCount = 2;
        dest->count = 2;
        dest->result = chosen;
        Work()->SetCommandWork(dest);
        ASSERT_EQ(SetScenarioCommandStep(task, AdvPart::ChoiceWait, nullptr), S_OK);
        platform::user::headless::QueueMessageBoxAnswer(1);
        ASSERT_TRUE(Frame());
        EXPECT_EQ(Var("rv"), chosen + 1);
        // Without a screen to capture the save itself fails (shown, never fatal); the attempt
        // of the choice situation is made in the frame of the decision.
        EXPECT_GE(Logged("auto_save.cpp"), 1u);
        const auto boxes = platform::user::headless::TakeAskedBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].textUtf8.find("オートセーブ"), std::string::npos);
        for (int i = 0; i < 2; ++i) Frame();
        EXPECT_EQ(Var("a"), 1);
        EndTask(task);
        task = nullptr;
        Frame();
    }
}

TEST_F(ChoiceCommands, TheReservedNumbersAreNotAvailable) {
    for (const DWORD id : {114u, 121u, 122u}) {
        BYTE next = 0;
        EXPECT_EQ(GetCommandTable()[id](nullptr, nullptr, &next), E_NOTIMPL) << id;
    }
}

}  // namespace
