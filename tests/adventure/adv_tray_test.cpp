// The adventure's tray buttons read by a command waiting for input: save and load open their
// chains in a normal game and are taken without a screen in a replay; the toggles are taken as
// they are.
#include <vector>

#include "adventure/adv_menu_actions.h"
#include "adventure/adventure_task.h"
#include "adventure/adventure_work.h"
#include "core/input.h"
#include "core/system_info.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "data/handler_context.h"
#include "data/script_input.h"
#include "dialogs/dialog_fixture.h"
#include "adventure/adv_menu.h"
#include "data/cd3_reader.h"
#include "dialogs/part_menu_tables.h"
#include "dialogs/popup_menu.h"
#include "dialogs/shortcut_menu_layout.h"
#include "dialogs/system_tray.h"
#include "formats/menu_layout_writer.h"
#include "ui/ui_control.h"

namespace {

using namespace AdvPart;

CTWork_Adventure* g_adv = nullptr;
int g_taken = 0;
std::vector<std::uintptr_t> g_broadcasts;
std::vector<std::uintptr_t> g_modal;

// A command waiting for input, as a task step: asks HandleWaitInput each frame.
TaskResult* WaitingCommand(TaskResult* out, CTaskInfo*) {
    *out = TASK_DONE;
    SAdvCommandContext context{nullptr, nullptr, g_adv};
    HRESULT result = S_OK;
    if (HandleWaitInput(&result, &context, false, nullptr, 0)) {
        ++g_taken;
        if (FAILED(result)) *out = TASK_ERROR;
    }
    return out;
}

TaskMsgResult AdventureMessages(CTaskInfo*, UINT message, TaskMsgParam param) {
    TaskMsgResult result = 0;
    if (message == TASKMSG_REQUEST && RouteAdventureRequest(g_adv, param, &result)) return result;
    if (message == TASKMSG_SAVELOAD) g_broadcasts.push_back(param);
    if (message == TASKMSG_MODAL) g_modal.push_back(param);
    return 0;
}

class AdvTrayTest : public dlgtest::DialogTest {
public:
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_EQ(LoadSystemTrayLayout(), S_OK);
        ASSERT_EQ(LoadSystemTrayResources(), S_OK);
        ScriptInputSource source;
        source.held = [] { return g_Input.GetHold(); };
        source.pushed = [] { return g_Input.GetPush(); };
        SetScriptInputSource(source);
        ClearTrayModeToggles();
        GetGameSystemInf()->SetTrayState(false);
        g_taken = 0;
        g_broadcasts.clear();
        g_modal.clear();

        adventure = CreateTask(SOURCE_POS, nullptr, "adventure");
        static CTaskWorkAlloc<CTWork_Adventure> alloc;
        ASSERT_NE(AttachTaskWork(adventure, DeleteWorkRelease, &alloc, "CTWork_Adventure"), nullptr);
        ASSERT_EQ(CastTaskWork(adventure, &g_adv), S_OK);
        g_adv->task = adventure;
        adventure->SetStep(&AdventurePlayStep, nullptr);
        adventure->SetMessageProc(AdventureMessages);
        ShowTask(adventure);
        LinkTask(nullptr, adventure, 1);
        waiter = CreateTask(SOURCE_POS, nullptr, "command");
        waiter->SetStep(WaitingCommand, nullptr);
        waiter->SetReleaseProc(IdleRelease);
        LinkTask(adventure, waiter, 1);
    }
    void TearDown() override {
        controller.ReleaseAll();
        g_adv = nullptr;
        SetScriptInputSource(ScriptInputSource{});
        ReleaseSystemTrayResources();
        DialogTest::TearDown();
    }
    void OpenTray(bool replay) {
        g_adv->replayMode = replay ? 1 : 0;
        STrayDesc d{};
        d.movePriority = 20;
        d.drawPriority = 300;
        d.control = &g_UiControl;
        d.containerId = 200;
        d.availability = replay ? 0 : TRAY_CAN_SAVE | TRAY_CAN_LOAD;
        ASSERT_EQ(OpenSystemTray(&g_adv->trayTask, adventure, &d), S_OK);
        ShowTask(g_adv->trayTask);
        Frame();
    }

    CTaskInfo* adventure = nullptr;
    CTaskInfo* waiter = nullptr;
};

}  // namespace

TEST_F(AdvTrayTest, TheSaveKeyRunsTheSaveChainAndReturnsToPlay) {
    OpenTray(false);
    const int taken = g_taken;
    Frame(0x100000);  // the save key
    EXPECT_EQ(g_taken, taken + 1);
    EXPECT_NE(adventure->GetStep(), &AdventurePlayStep) << "the save chain runs";
    for (int i = 0; i < 5 && adventure->GetStep() != &AdventurePlayStep; ++i) Frame();
    EXPECT_EQ(adventure->GetStep(), &AdventurePlayStep);
    // Opening then closing a save.
    EXPECT_EQ(g_broadcasts, (std::vector<std::uintptr_t>{0, 1}));
}

TEST_F(AdvTrayTest, AReplayTakesSaveAndLoadWithoutAScreen) {
    OpenTray(true);
    for (DWORD key : {0x100000u, 0x200000u}) {
        g_broadcasts.clear();
        Frame();
        Frame(key);
        Frame();
        EXPECT_EQ(adventure->GetStep(), &AdventurePlayStep) << key;
        EXPECT_TRUE(g_broadcasts.empty()) << key;
    }
}

TEST_F(AdvTrayTest, TheMenuKeyOpensTheShortcutMenuAndAChosenSwitchToggles) {
    kqtools::ShortcutMenuLayoutDesc d;
    d.rowW = 160;
    d.rowH = 20;
    d.rowSource = {POINT{0, 0}, POINT{0, 20}, POINT{0, 40}, POINT{0, 60}};
    d.separatorW = 160;
    d.separatorH = 4;
    d.separatorSource = {0, 100};
    d.top = {0, 104, 160, 8};
    d.bottom = {0, 104, 160, 8};
    d.partWords = {0, 0, 160, 20, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    d.partLists[2] = {{ADV_MENU_BGM, 0, 0, 0, 1}, {ADV_MENU_CONFIG, 0, 20, 0, 0}};
    const std::vector<BYTE> bytes = kqtools::BuildShortcutMenuLayout(d);
    CCdReader3Factor reader;
    ASSERT_EQ(reader.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
    ASSERT_EQ(GsMenu::ReadShortcutMenuLayout(&reader), S_OK);
    ASSERT_EQ(GsMenu::LoadShortcutMenuSkin(), S_OK);
    const bool bgm = GetGameSystemInf()->IsBgmOn();

    OpenTray(true);
    Frame(0x200);  // the menu key
    ASSERT_NE(g_adv->popupMenuTask, nullptr);
    GsMenu::CTWork_PopupMenu* menu = nullptr;
    ASSERT_EQ(CastTaskWork(g_adv->popupMenuTask, &menu), S_OK);
    DuVUR::CItem* first = menu->GetContainer()->FindChild(65534);
    ASSERT_NE(first, nullptr);
    ClickAt(first->GetX() + 5, first->GetY() + 5);
    for (int i = 0; i < 5 && adventure->GetStep() != &AdventurePlayStep; ++i) Frame();
    EXPECT_EQ(g_adv->menuResult, ADV_MENU_BGM);
    EXPECT_EQ(GetGameSystemInf()->IsBgmOn(), !bgm);
    EXPECT_EQ(adventure->GetStep(), &AdventurePlayStep);
    GetGameSystemInf()->SetBgmOn(bgm);
    controller.ReleaseAll();
    GsMenu::ReleaseShortcutMenuSkin();
    GsMenu::ReleaseShortcutMenuLayout();
    FreePartMenuTables();
}

TEST_F(AdvTrayTest, NoToTheTitleQuestionReturnsToPlay) {
    OpenTray(false);
    GetGameSystemInf()->SetConfirmEnabled(7, true);
    g_adv->menuResult = ADV_MENU_TITLE;
    adventure->SetStep(DispatchShortcutMenuItem, nullptr);
    for (int i = 0; i < 25; ++i) Frame();  // the question opens
    ASSERT_NE(g_adv->queryDialogTask, nullptr);
    EXPECT_NE(adventure->GetStep(), &AdventurePlayStep);
    Frame(0x100);  // the cancel key answers no
    for (int i = 0; i < 25 && adventure->GetStep() != &AdventurePlayStep; ++i) Frame();
    EXPECT_EQ(adventure->GetStep(), &AdventurePlayStep);
    EXPECT_EQ(g_adv->queryDialogTask, nullptr);
    // Modal on while asking, off after.
    EXPECT_EQ(g_modal, (std::vector<std::uintptr_t>{0, 1}));
}
