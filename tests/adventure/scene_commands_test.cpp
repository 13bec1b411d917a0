// The scene, save and configuration commands run from assembled scripts by a scenario task whose
// owner is an adventure work: the scene title and its stack, the configuration query, unlocks,
// the replay queries, refused restore points and clear flags.
#include <gtest/gtest.h>

#include <string>

#include "adventure/adventure_services.h"
#include "adventure/adventure_work.h"
#include "adventure/command_table.h"
#include "core/system_info.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "dialogs/system_tray.h"
#include "game_script.h"
#include "platform/kernel/cp932_literal.h"
#include "save/slot_header.h"
#include "scenario_fixture.h"
#include "sound/sound_manager.h"
#include "support/report_recorder.h"

namespace {

class SceneCommands : public ScenarioTest {
protected:
    void SetUp() override {
        ScenarioTest::SetUp();
        GetGlobalSaveData()->SetCompletion(0);
        for (DWORD i = 0; i < 32; ++i)
            ASSERT_FALSE(GetGlobalSaveData()->IsRecollectionUnlocked(i)) << i;
    }
    void TearDown() override {
        GetGlobalSaveData()->Reset();
        if (g_SndManager.IsInitialized()) {
            g_SndManager.Reset();
            g_SndManager.Initialize(nullptr, false);
        }
        ScenarioTest::TearDown();
    }
    // Assembles "main" (the body, then "set a 1" and a halt) and runs one frame of it with the
    // game's table and the adventure work as the owner.
    void RunFrame(const std::string& body) {
        Assemble("file main\n" + body + "\nset $a 1\n" + kHalt);
        advtest::StartGameScript(&task, &adventure);
        going = Frame();
    }
    std::string Caption() {
        char text[37] = {};
        GetLocalSceneParam()->GetCaption(text);
        return text;
    }
    size_t Logged(const std::string& text) const {
        size_t n = 0;
        for (const std::string& line : recorder.lines) n += line.find(text) != std::string::npos;
        return n;
    }

    ReportRecorder recorder;
    CTaskWorkAlloc<CTWork_SystemTray> trayAlloc;
    AdvPart::CTWork_Adventure adventure;
    bool going = false;
};

TEST_F(SceneCommands, TheTitleKeepsThirtySixBytesAndALongTextFails) {
    const std::string forty(40, 'x');
    RunFrame("op 55 \"" + forty + "\"");
    ASSERT_TRUE(going);
    EXPECT_EQ(Var("a"), 1);
    EXPECT_EQ(Caption(), std::string(36, 'x'));
}

TEST_F(SceneCommands, ATitleOf136CharactersEndsTheScript) {
    RunFrame("op 55 \"" + std::string(136, 'y') + "\"");
    EXPECT_FALSE(going);
    EXPECT_NE(Var("a"), 1);
}

TEST_F(SceneCommands, TheTitleStackOverflowsAndUnderflowsWithReportsOnly) {
    std::string body = "op 55 \"one\"\n";
    for (int i = 0; i < 11; ++i) body += "op 56\n";
    body += "op 58\nop 57\nop 55 \"two\"\nop 56\nop 55 \"three\"\nop 57";
    RunFrame(body);
    ASSERT_TRUE(going);
    EXPECT_EQ(Var("a"), 1);
    EXPECT_EQ(Logged("hr=0x80004005"), 1u);  // the eleventh push
    EXPECT_EQ(Logged("hr=0x80070103"), 1u);  // the pop on the emptied stack
    EXPECT_EQ(Caption(), "two");
    EXPECT_EQ(GetLocalSceneParam()->GetCaptionStackDepth(), 0u);
}

TEST_F(SceneCommands, QueriesUnlocksAndClearFlags) {
    RunFrame("set $rv 7\nop 107 2");
    EXPECT_EQ(Var("rv"), 0);
    EXPECT_EQ(Logged(KQ_CP932("設定番号が不正です。: val=2")), 1u);

    RunFrame("op 168 26\nop 168 27\nop 168 0\nop 317 33\nop 317 0");
    ASSERT_TRUE(going);
    EXPECT_TRUE(GetGlobalSaveData()->IsRecollectionUnlocked(25));
    for (DWORD i = 0; i < 25; ++i)
        EXPECT_FALSE(GetGlobalSaveData()->IsRecollectionUnlocked(i)) << i;
    EXPECT_EQ(Logged(KQ_CP932("シーン番号が不正です。")), 2u);
    EXPECT_EQ(GetGlobalSaveData()->GetCompletion(), 0x3u);
}

TEST_F(SceneCommands, ReplayQueriesInNormalPlayAndInAReplay) {
    RunFrame("set $rv 7\nop 170\nop 169");
    ASSERT_TRUE(going);
    EXPECT_EQ(Var("rv"), 0);
    EXPECT_EQ(Var("a"), 1);  // the replay end goes on in normal play

    adventure.replayMode = 1;
    RunFrame("op 170");
    EXPECT_EQ(Var("rv"), 1);
}

TEST_F(SceneCommands, ARestorePointIsRefusedOnceTheGameHasEnded) {
    GetLocalSceneParam()->SetRestorePoint("before");
    adventure.gameEnded = 1;
    RunFrame("op 313 \"scene2\"");
    ASSERT_TRUE(going);
    EXPECT_EQ(Var("a"), 1);
    EXPECT_STREQ(GetLocalSceneParam()->GetRestorePoint(), "before");
    EXPECT_EQ(Logged(KQ_CP932("adv / sub adv 以外では復旧ポイントを設定できません。")), 1u);
}

// Each restart request marks the play and counts its progress, which stops at 1000.
TEST_F(SceneCommands, ARestartRequestCountsTheProgressUpToAThousand) {
    GetSlotHeader()->progress = 998;
    RunFrame("op 2");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(AdvPart::RequestRestartFromEntry(task), S_OK);
    EXPECT_EQ(adventure.restartFromEntry, 1);
    EXPECT_EQ(GetSlotHeader()->progress, 1000u);
    GetSlotHeader()->Reset();
}

TEST_F(SceneCommands, TheStaffRollRunsAsTheRootAndEndsTheProgramWithoutRolls) {
    RunFrame("op 166 1");
    ASSERT_TRUE(going);
    // The game has no rolls: the roll's first step refuses roll 1 and ends the program.
    for (int i = 0; i < 3 && going; ++i) going = Frame();
    EXPECT_FALSE(going);
    EXPECT_EQ(Logged("error : param="), 1u);
}

TEST_F(SceneCommands, TheStaffRollClearsTheSceneAndTheScriptGoesOnWhenItHandsTheScreenBack) {
    // What the scene has when the roll starts: a playing sound, a running effect and the tray.
    ASSERT_EQ(g_SndManager.Initialize(&controller, true), S_OK);
    ASSERT_NE(g_SndManager.CreateObject(0x01000001, 0, "bgm"), nullptr);
    CTaskInfo* effect =
        CreateTask(SOURCE_POS, &adventure.commandTasks[AdvPart::SLOT_EFFECT1], "effect");
    ASSERT_NE(effect, nullptr);
    effect->SetStep(IdleStep, nullptr);
    CTaskInfo* tray = CreateTask(SOURCE_POS, &adventure.trayTask, "tray");
    ASSERT_NE(tray, nullptr);
    ASSERT_NE(AttachTaskWork(tray, &DeleteWorkRelease, &trayAlloc, "CTWork_SystemTray"), nullptr);
    tray->SetStep(IdleStep, nullptr);
    ShowTask(tray);

    SetSkipFlag(1);
    const DWORD depth = GetRootDepth();
    RunFrame("op 166 1");
    ASSERT_TRUE(going);
    EXPECT_EQ(GetSkipFlag(), 0);
    EXPECT_EQ(g_SndManager.ObjectCount(), 0u) << "the sounds were released";
    EXPECT_EQ(adventure.commandTasks[AdvPart::SLOT_EFFECT1], nullptr) << "the effect was aborted";
    EXPECT_FALSE(tray->IsVisible()) << "the tray was hidden";
    EXPECT_EQ(adventure.videoReleased, 1);
    ASSERT_EQ(GetRootDepth(), depth + 1);  // the roll runs as the root, the adventure waits
    EXPECT_NE(Var("a"), 1);

    // The roll ends before its first step: the adventure runs again.
    controller.GetRoot()->Stop();
    for (int i = 0; i < 3 && going; ++i) going = Frame();
    ASSERT_TRUE(going);
    EXPECT_EQ(GetRootDepth(), depth);  // the command did not start the roll a second time
    EXPECT_EQ(adventure.videoReleased, 0);
    EXPECT_EQ(Var("a"), 1);
}

}  // namespace
