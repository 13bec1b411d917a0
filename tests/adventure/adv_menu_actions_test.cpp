// The adventure's menu actions driven through a test command that waits in HandleWaitInput: the
// refused return value, the shortcut menu's choices (sound switches, screen mode, hiding the
// interface, the title question) and the return of the interpreter to the interrupted command.
// Save and load, which open the save/load screen, run on its frame in the tray tests.
#include <vector>

#include "adventure/adv_menu.h"
#include "adventure/adv_menu_actions.h"
#include "adventure/adventure_task.h"
#include "adventure/adventure_work.h"
#include "core/report.h"
#include "core/task_services.h"
#include "data/game_system_inf.h"
#include "data/handler_context.h"
#include "data/scenario/scenario_fixture.h"
#include "data/script_input.h"
#include "dialogs/popup_menu.h"
#include "dialogs/system_tray.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/user/headless.h"
#include "platform/user/message.h"
#include "platform/user/msgbox.h"
#include "save/auto_save.h"

namespace {

namespace hu = platform::user::headless;
using namespace AdvPart;

// The test command: each run asks HandleWaitInput, then moves on when button 1 is pushed.
int g_runs = 0;
int g_taken = 0;
HRESULT g_lastResult = S_OK;
DWORD g_returnValue = 0;
DWORD g_pushed = 0;

HRESULT WaitInMenus(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    ++g_runs;
    SAdvCommandContext context;
    HRESULT hr = GetHandlerContext(task, &context);
    if (FAILED(hr)) return hr;
    HRESULT result = S_OK;
    if (HandleWaitInput(&result, &context, false, WaitInMenus, g_returnValue)) {
        ++g_taken;
        g_lastResult = result;
        return S_OK;
    }
    if ((g_pushed & 1) == 0) return S_OK;
    hr = work->NextCommand(nullptr, 0);
    *continueNow = 1;
    return hr;
}

// What reached the part above the adventure: requests (message 13) and broadcasts (14, 15).
struct PartMessage {
    UINT message;
    DWORD kind;
    std::uintptr_t value;
};
std::vector<PartMessage> g_partMessages;

TaskMsgResult PartMessages(CTaskInfo*, UINT message, TaskMsgParam param) {
    if (message == TASKMSG_REQUEST) {
        const auto* r = reinterpret_cast<const TaskRequestRecord*>(param);
        g_partMessages.push_back({message, r->kind, r->value});
    } else if (message == TASKMSG_SAVELOAD || message == TASKMSG_MODAL) {
        g_partMessages.push_back({message, 0, param});
    }
    return 0;
}

CTWork_Adventure* g_adv = nullptr;
TaskMsgResult AdventureMessages(CTaskInfo*, UINT message, TaskMsgParam param) {
    TaskMsgResult result = 0;
    if (message == TASKMSG_REQUEST && RouteAdventureRequest(g_adv, param, &result)) return result;
    return 0;
}

class AdvMenuActionsTest : public ScenarioTest {
protected:
    void SetUp() override {
        ScenarioTest::SetUp();
        g_runs = g_taken = 0;
        g_lastResult = S_OK;
        g_returnValue = 0;
        g_pushed = 0;
        g_partMessages.clear();
        hu::UseHeadless();
        hu::TakeAskedBoxes();
        ScriptInputSource input;
        input.pushed = [] { return g_pushed; };
        SetScriptInputSource(input);
        settings = *GetGameSystemInf();

        part = CreateTask(SOURCE_POS, nullptr, "part");
        part->SetStep(IdleStep, nullptr);
        part->SetMessageProc(PartMessages);
        part->SetReleaseProc(IdleRelease);
        LinkTask(nullptr, part, 1);
        adventure = CreateTask(SOURCE_POS, nullptr, "adventure");
        static CTaskWorkAlloc<CTWork_Adventure> alloc;
        ASSERT_NE(AttachTaskWork(adventure, DeleteWorkRelease, &alloc, "CTWork_Adventure"),
                  nullptr);
        ASSERT_EQ(CastTaskWork(adventure, &g_adv), S_OK);
        adv = g_adv;
        adv->task = adventure;
        adventure->SetStep(&AdventurePlayStep, nullptr);
        adventure->SetMessageProc(AdventureMessages);
        LinkTask(part, adventure, 1);

        table[200] = WaitInMenus;
        Assemble(std::string("file main\nop 200\nset $a 1\n") + kHalt);
        // In the adventure's slot, which the task clears when it is released.
        ASSERT_EQ(CreateScenarioTask(&adv->scenarioTask, adventure, 100, GetGlobalVariables(),
                                     GetLocalVariables(), SCENARIO_LOCAL_BOUNDARY, table,
                                     SCRIPT_COMMAND_COUNT, ScriptStd_Next, nullptr, adv),
                  S_OK);
        task = adv->scenarioTask;
        ASSERT_EQ(ScenarioJumpToFilePosition(task, "main", 0), S_OK);
        ASSERT_EQ(ScenarioFetchAfterJump(task), S_OK);
        task->SetNew(false);
        ASSERT_TRUE(Frame());
        ASSERT_EQ(g_runs, 1);
    }
    void TearDown() override {
        *GetGameSystemInf() = settings;
        SetScriptInputSource(ScriptInputSource{});
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        g_adv = nullptr;
        ScenarioTest::TearDown();
    }

    // The shortcut menu closed with item id, as the pop-up menu reports it; the menu was opened
    // by the waiting command, which the menu interrupted.
    void ChooseMenuItem(DWORD id) {
        adv->savedCommandStep = WaitInMenus;
        task->SuspendMove();
        menu = CreateTask(SOURCE_POS, nullptr, "menu");
        adv->popupMenuTask = menu;
        GsMenu::SPopupMenuMessage m{menu, GsMenu::POPUP_MENU_CLOSED, id};
        EXPECT_EQ(adventure->SendMessage(TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&m)), 0);
        adv->popupMenuTask = nullptr;
        ReleaseTask(menu, __FILE__, __LINE__);
        EXPECT_EQ(adv->menuResult, id);
    }
    // Frames until the adventure is back at its play step (at most n).
    bool RunUntilPlaying(int n) {
        for (int i = 0; i < n; ++i) {
            if (!Frame()) return false;
            if (adventure->GetStep() == &AdventurePlayStep && !task->IsPaused()) return true;
        }
        return false;
    }

    CGameSystemInf settings;
    CTaskInfo* part = nullptr;
    CTaskInfo* adventure = nullptr;
    CTaskInfo* menu = nullptr;
    CTWork_Adventure* adv = nullptr;
};

}  // namespace

TEST_F(AdvMenuActionsTest, ANonZeroReturnValueIsRefusedWithABox) {
    g_returnValue = 1;
    hu::QueueMessageBoxAnswer(IDOK);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(g_lastResult, E_INVALIDARG);
    const std::vector<hu::AskedBox> boxes = hu::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, KQ_CP932("fnMenuAfter2 を使用する項目はまだ実装してません"));
    EXPECT_EQ(boxes[0].caption, "");
    // Without tray input or automatic advance the command goes on waiting.
    g_returnValue = 0;
    const int taken = g_taken;
    ASSERT_TRUE(Frame());
    EXPECT_EQ(g_taken, taken);
    g_pushed = 1;
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Var("a"), 1);
}

TEST_F(AdvMenuActionsTest, TheSoundSwitchesToggleAndTheCommandResumes) {
    CGameSystemInf* s = GetGameSystemInf();
    const struct {
        DWORD id;
        bool (CGameSystemInf::*is)() const;
    } cases[] = {{ADV_MENU_BGM, &CGameSystemInf::IsBgmOn},
                 {ADV_MENU_SE, &CGameSystemInf::IsSeOn},
                 {ADV_MENU_VOICE, &CGameSystemInf::IsVoiceOn},
                 {ADV_MENU_SYSTEM_SOUND, &CGameSystemInf::IsSystemSoundOn}};
    for (const auto& c : cases) {
        const bool before = (s->*c.is)();
        for (int round = 0; round < 2; ++round) {
            const int runs = g_runs;
            ChooseMenuItem(c.id);
            ASSERT_TRUE(RunUntilPlaying(2)) << c.id;
            EXPECT_EQ((s->*c.is)(), round == 0 ? !before : before) << c.id << " round " << round;
            EXPECT_EQ(adv->savedCommandStep, nullptr);
            ASSERT_TRUE(Frame());
            EXPECT_GT(g_runs, runs) << "the interrupted command runs again";
        }
    }
}

TEST_F(AdvMenuActionsTest, TheScreenModeItemPostsItsMessage) {
    ChooseMenuItem(ADV_MENU_SCREEN_MODE);
    ASSERT_TRUE(RunUntilPlaying(2));
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_APP_MODE_SWITCH, WM_APP_MODE_SWITCH, PM_REMOVE));
    EXPECT_EQ(msg.message, 0x8000u);
}

TEST_F(AdvMenuActionsTest, HidingWaitsForTheInputThatEndsIt) {
    ChooseMenuItem(ADV_MENU_HIDE);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Frame());
    EXPECT_EQ(adv->uiHidden, 1);
    EXPECT_TRUE(task->IsPaused());
    g_pushed = 0x4;  // not an input that ends it
    ASSERT_TRUE(Frame());
    EXPECT_EQ(adv->uiHidden, 1);
    // The interface comes back in one frame, the play goes on in the next.
    g_pushed = 0x100;
    ASSERT_TRUE(Frame());
    g_pushed = 0;
    EXPECT_EQ(adv->uiHidden, 0);
    EXPECT_NE(adventure->GetStep(), &AdventurePlayStep);
    EXPECT_TRUE(task->IsPaused());
    ASSERT_TRUE(RunUntilPlaying(1));
    const int runs = g_runs;
    ASSERT_TRUE(Frame());
    EXPECT_GT(g_runs, runs);
}

TEST_F(AdvMenuActionsTest, YesToTheTitleQuestionLeavesTheAdventure) {
    // The question is switched off in the settings: that counts as yes.
    GetGameSystemInf()->SetConfirmEnabled(7, false);
    GetGameSystemInf()->SetInterfaceAnimation(false);  // the leave's fade takes no time
    ChooseMenuItem(ADV_MENU_TITLE);
    bool left = false;
    for (int i = 0; i < 10 && !left; ++i) {
        ASSERT_TRUE(Frame());
        for (const PartMessage& m : g_partMessages)
            if (m.message == TASKMSG_REQUEST && m.kind == 1) left = true;
    }
    EXPECT_TRUE(left);
    EXPECT_TRUE(task->IsPaused());
    EXPECT_NE(adventure->GetStep(), &AdventurePlayStep);
}

TEST_F(AdvMenuActionsTest, TheTrayTogglesSwitchAutomaticAdvanceAndSkipAgainstEachOther) {
    CTaskInfo* tray = CreateTask(SOURCE_POS, nullptr, "tray");
    adv->trayTask = tray;
    ClearTrayModeToggles();
    const struct {
        DWORD code;
        BYTE autoAfter, skipAfter;
    } presses[] = {
        {TRAY_SKIP, 0, 1},                                // skip on
        {TRAY_AUTO, 1, 0},                                // automatic advance on ends skip
        {TRAY_AUTO, 0, 0},                                // and off again
        {TRAY_SKIP, 0, 1}, {TRAY_SKIP, 0, 0}, {7, 0, 0},  // taken, no change
    };
    for (const auto& p : presses) {
        STrayMessage m{tray, p.code, 0, nullptr};
        EXPECT_EQ(adventure->SendMessage(TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&m)), 0);
        EXPECT_EQ(GetTrayModeToggle(0), p.autoAfter) << p.code;
        EXPECT_EQ(GetTrayModeToggle(1), p.skipAfter) << p.code;
    }
    adv->trayTask = nullptr;
    ReleaseTask(tray, __FILE__, __LINE__);
    ClearTrayModeToggles();
}

// A step of an action that fails ends the program with an exit error that carries its code: a
// rewind accepted (its question switched off) to an auto save that does not exist.
TEST_F(AdvMenuActionsTest, AFailingActionStepEndsTheProgramWithItsCode) {
    ClearAutoSaveRing();
    GetGameSystemInf()->SetConfirmEnabled(5, false);
    ChooseMenuItem(ADV_MENU_REWIND_FIRST);
    bool ended = false;
    for (int i = 0; i < 5 && !ended; ++i) ended = !Frame();
    EXPECT_TRUE(ended);
    EXPECT_EQ(GetTaskExitError().kind, TASK_EXIT_KIND_FROM_HRESULT);
    EXPECT_EQ(GetTaskExitError().code, static_cast<UINT>(E_FAIL));
}
