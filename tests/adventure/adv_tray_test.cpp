// The adventure's tray buttons read by a command waiting for input: save and load open their
// chains in a normal game and are taken without a screen in a replay; the toggles are taken as
// they are. The save and load actions drive the real save/load screen, on its test frame: the
// broadcasts around it, the return to play, and the load of a chosen slot after the fade. The
// choice command's wait serves the tray once its list waits for the pick.
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "../save/save_load_screen_fixture.h"

#include "adventure/adv_menu.h"
#include "adventure/adv_menu_actions.h"
#include "adventure/adventure_task.h"
#include "adventure/adventure_work.h"
#include "adventure/commands_choice.h"
#include "core/input.h"
#include "core/system_info.h"
#include "core/task_utility.h"
#include "core/worker_thread.h"
#include "data/cd3_reader.h"
#include "data/game_system_inf.h"
#include "data/handler_context.h"
#include "data/script_input.h"
#include "dialogs/choice_list.h"
#include "dialogs/dialog_fixture.h"
#include "dialogs/part_menu_tables.h"
#include "dialogs/popup_menu.h"
#include "dialogs/shortcut_menu_layout.h"
#include "dialogs/system_tray.h"
#include "effects/fade.h"
#include "formats/menu_layout_writer.h"
#include "text/text_field_char_render.h"
#include "ui/ui_control.h"

namespace {

using namespace AdvPart;
using sltest::Work;

CTWork_Adventure* g_adv = nullptr;
int g_taken = 0;
std::vector<std::uintptr_t> g_broadcasts;
std::vector<std::uintptr_t> g_modal;
// The requests (message 13) that reached the part above the adventure.
std::vector<TaskRequestRecord> g_requests;

// The part above the adventure: the top-level task the broadcasts reach.
TaskMsgResult PartMessages(CTaskInfo*, UINT message, TaskMsgParam param) {
    if (message == TASKMSG_REQUEST)
        g_requests.push_back(*reinterpret_cast<const TaskRequestRecord*>(param));
    if (message == TASKMSG_SAVELOAD) g_broadcasts.push_back(param);
    if (message == TASKMSG_MODAL) g_modal.push_back(param);
    return 0;
}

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

// The choice command waiting for the pick, as a task step of a scenario work over the adventure.
TaskResult* WaitingChoice(TaskResult* out, CTaskInfo* task) {
    CTWork_Scenario* work = nullptr;
    BYTE next = 0;
    *out = SUCCEEDED(CastTaskWork(task, &work)) && SUCCEEDED(ChoiceWait(task, work, &next))
               ? TASK_DONE
               : TASK_ERROR;
    return out;
}

TaskMsgResult AdventureMessages(CTaskInfo*, UINT message, TaskMsgParam param) {
    TaskMsgResult result = 0;
    if (message == TASKMSG_REQUEST && RouteAdventureRequest(g_adv, param, &result)) return result;
    return 0;
}

class AdvTrayTest : public sltest::SaveLoadScreen {
public:
    void SetUp() override {
        SaveLoadScreen::SetUp();
        // The tray and the menus read the dialogs' data folder: the save/load screen's layout and
        // images join them there.
        std::filesystem::copy(data_->Linux("wnd"),
                              std::filesystem::path(platform::MapPath(DataFolder())) / "wnd",
                              std::filesystem::copy_options::overwrite_existing |
                                  std::filesystem::copy_options::recursive);
        SetDataFolder(DataFolder().c_str());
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
        g_requests.clear();

        part = CreateTask(SOURCE_POS, nullptr, "part");
        part->SetStep(IdleStep, nullptr);
        part->SetMessageProc(PartMessages);
        part->SetReleaseProc(IdleRelease);
        ShowTask(part);
        LinkTask(nullptr, part, 1);
        adventure = CreateTask(SOURCE_POS, nullptr, "adventure");
        static CTaskWorkAlloc<CTWork_Adventure> alloc;
        ASSERT_NE(AttachTaskWork(adventure, DeleteWorkRelease, &alloc, "CTWork_Adventure"),
                  nullptr);
        ASSERT_EQ(CastTaskWork(adventure, &g_adv), S_OK);
        g_adv->task = adventure;
        adventure->SetStep(&AdventurePlayStep, nullptr);
        adventure->SetMessageProc(AdventureMessages);
        ShowTask(adventure);
        LinkTask(part, adventure, 1);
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
        SaveLoadScreen::TearDown();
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

    // The shortcut menu closed with item id, as the pop-up menu reports it.
    void ChooseMenuItem(DWORD id) {
        CTaskInfo* menu = CreateTask(SOURCE_POS, nullptr, "menu");
        g_adv->popupMenuTask = menu;
        GsMenu::SPopupMenuMessage m{menu, GsMenu::POPUP_MENU_CLOSED, id};
        EXPECT_EQ(adventure->SendMessage(TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&m)), 0);
        g_adv->popupMenuTask = nullptr;
        ReleaseTask(menu, __FILE__, __LINE__);
    }
    // Frames until the chain has opened the save/load screen and it waits for the player.
    Work* RunUntilScreen() {
        for (int i = 0; i < 10; ++i) {
            for (CTaskInfo* t : {controller.GetPendingRoot(), controller.GetRoot()}) {
                Work* w = nullptr;
                if (t != nullptr && SUCCEEDED(CastTaskWorkIfAny<Work>(t, &w)) && w != nullptr) {
                    task = t;
                    return RunUntilMain();
                }
            }
            Frame();
        }
        ADD_FAILURE() << "no screen opened\n" << Log();
        return nullptr;
    }
    // Frames until the adventure is back at its play step (at most n).
    bool RunUntilPlaying(int n) {
        for (int i = 0; i < n && adventure->GetStep() != &AdventurePlayStep; ++i) Frame();
        return adventure->GetStep() == &AdventurePlayStep;
    }

    CTaskInfo* part = nullptr;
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
    Work* w = RunUntilScreen();
    ASSERT_NE(w, nullptr);
    EXPECT_NE(GetSaveThumbnailSource(), nullptr) << "the picture to save was asked for";
    EXPECT_EQ(g_broadcasts, (std::vector<std::uintptr_t>{0}));
    Frame(0x100);  // cancel
    RunUntilClosed();
    EXPECT_TRUE(RunUntilPlaying(5));
    // Opening then closing a save.
    EXPECT_EQ(g_broadcasts, (std::vector<std::uintptr_t>{0, 1}));
    EXPECT_TRUE(g_requests.empty());
}

// A click on the tray's save button while a command waits: the press is the tray's, so the command
// takes the frame rather than reading it as its advance, and the release opens the save screen.
// A click away from the tray that ends skip mode stays the command's click.
TEST_F(AdvTrayTest, APressOnATrayButtonIsTakenAndItsReleaseActs) {
    OpenTray(false);
    const bool releaseOnClick = GetGameSystemInf()->IsSkipReleaseOnClick();
    GetGameSystemInf()->SetSkipReleaseOnClick(true);
    SetTrayModeToggle(1, 1);
    MoveTo(100, 400);
    Frame();
    const int before = g_taken;
    Frame(0x1);
    EXPECT_EQ(GetTrayModeToggle(1), 0) << "the click ends skip mode";
    EXPECT_EQ(g_taken, before) << "and the command reads it as its own";
    Frame();
    GetGameSystemInf()->SetSkipReleaseOnClick(releaseOnClick);

    CTWork_SystemTray* tray = nullptr;
    ASSERT_EQ(CastTaskWork(g_adv->trayTask, &tray), S_OK);
    const DuVUR::CItem* save = nullptr;
    for (DWORD i = 0; i < TRAY_BUTTONS; ++i)
        if (tray->GetButton(i).function == 3) save = tray->GetButton(i).item;
    ASSERT_NE(save, nullptr);
    MoveTo(save->GetX() + 5, save->GetY() + 5);
    Frame();
    const int taken = g_taken;
    Frame(0x1);  // the press
    EXPECT_EQ(g_taken, taken + 1) << "the press is taken, not read as the command's click";
    EXPECT_EQ(adventure->GetStep(), &AdventurePlayStep) << "nothing acts yet";
    Frame();  // the release
    ASSERT_NE(RunUntilScreen(), nullptr) << "the release opens the save screen";
    Frame(0x100);
    RunUntilClosed();
    EXPECT_TRUE(RunUntilPlaying(5));
}

TEST_F(AdvTrayTest, SaveAndLoadClosedWithoutAChoiceResumeWithoutAFade) {
    SaveSlotDirectly(1);
    for (DWORD id : {ADV_MENU_SAVE, ADV_MENU_LOAD}) {
        g_broadcasts.clear();
        ChooseMenuItem(id);
        ASSERT_NE(RunUntilScreen(), nullptr) << id;
        Frame(0x100);
        RunUntilClosed();
        ASSERT_TRUE(RunUntilPlaying(5)) << id;
        // Opening then closing, of a save (bit 1 clear) or a load (bit 1 set).
        const std::uintptr_t kind = id == ADV_MENU_SAVE ? 0 : 2;
        EXPECT_EQ(g_broadcasts, (std::vector<std::uintptr_t>{kind, kind | 1})) << id;
        EXPECT_EQ(g_adv->commandTasks[SLOT_FADE], nullptr) << "no fade";
        EXPECT_TRUE(g_requests.empty()) << "nothing loaded: no restart";
        EXPECT_TRUE(std::filesystem::exists(SlotFile(1)));
    }
}

// Each step of the save and load chains takes a frame of its own: the screen opens the frame after
// the opening broadcast, and once it has gone the video comes back, then the closing broadcast is
// sent, then the play goes on, a frame each. The save's last step runs the play step in its own
// frame; the load's leaves it to the next frame. The play step's run is seen by the wait icon it
// places: a mark left in the icon's kind before each frame of the chain is cleared.
TEST_F(AdvTrayTest, SaveAndLoadRunOneStepOfTheirChainsPerFrame) {
    SaveSlotDirectly(1);
    auto screenUp = [this] {
        for (CTaskInfo* t : {controller.GetPendingRoot(), controller.GetRoot()}) {
            Work* w = nullptr;
            if (t != nullptr && SUCCEEDED(CastTaskWorkIfAny<Work>(t, &w)) && w != nullptr)
                return true;
        }
        return false;
    };
    for (DWORD id : {ADV_MENU_SAVE, ADV_MENU_LOAD}) {
        SCOPED_TRACE(id);
        g_broadcasts.clear();
        ChooseMenuItem(id);
        int opening = -1, shown = -1;
        for (int frame = 0; frame < 20 && shown < 0; ++frame) {
            Frame();
            if (screenUp()) shown = frame;
            if (opening < 0 && !g_broadcasts.empty()) opening = frame;
        }
        ASSERT_GE(opening, 0);
        EXPECT_EQ(shown, opening + 1) << "the screen opens the frame after the broadcast";
        ASSERT_NE(RunUntilScreen(), nullptr);
        EXPECT_EQ(g_adv->videoReleased, 1);
        Frame(0x100);  // cancel
        int restored = -1, closing = -1, playing = -1, played = -1;
        for (int frame = 0; frame < 300 && played < 0; ++frame) {
            if (playing < 0) g_adv->waitIconKind = ICON_SKIP;
            Frame();
            if (restored < 0 && g_adv->videoReleased == 0) restored = frame;
            if (closing < 0 && g_broadcasts.size() == 2) closing = frame;
            if (playing < 0 && adventure->GetStep() == &AdventurePlayStep) playing = frame;
            if (g_adv->waitIconKind == ICON_HIDDEN) played = frame;
        }
        ASSERT_GE(restored, 0);
        EXPECT_EQ(closing, restored + 1) << "the closing broadcast the frame after the restore";
        EXPECT_EQ(playing, closing + 1) << "the play the frame after the broadcast";
        EXPECT_EQ(played, id == ADV_MENU_SAVE ? playing : playing + 1) << "the play step ran";
        EXPECT_EQ(g_broadcasts.size(), 2u);
    }
}

TEST_F(AdvTrayTest, ASlotChosenOnTheLoadScreenIsAskedForAfterTheFade) {
    GetGameSystemInf()->SetInterfaceAnimation(true);
    SaveSlotDirectly(3);  // (not 2, the load item's id, which menuResult holds before the screen)
    ChooseMenuItem(ADV_MENU_LOAD);
    ASSERT_NE(RunUntilScreen(), nullptr);
    Choose(SlotAt(2));
    Choose(SlotAt(2));
    AnswerDialog(true);
    // Frames until the request: it comes once the fade, started when the screen has gone, has run.
    int fadeFrames = 0;
    DWORD duration = 0;
    for (int i = 0; i < 200 && g_requests.empty(); ++i) {
        Frame();
        CTaskInfo* fade = g_adv->commandTasks[SLOT_FADE];
        CTWrok_Fade* f = nullptr;
        if (fade == nullptr || FAILED(CastTaskWork(fade, &f))) continue;
        if (fadeFrames++ == 0) {
            duration = f->duration;
            EXPECT_EQ(work(), nullptr) << "the screen has gone";
            EXPECT_EQ(g_broadcasts, (std::vector<std::uintptr_t>{2, 3}));
        }
        EXPECT_TRUE(g_requests.empty()) << "no request while the fade runs";
    }
    EXPECT_EQ(duration, 300u) << "the fade to black";
    EXPECT_GE(fadeFrames, 5) << "the request waited for the fade";
    ASSERT_EQ(g_requests.size(), 1u);
    EXPECT_EQ(g_requests[0].kind, 0u);
    EXPECT_EQ(g_requests[0].value, 3u);
    EXPECT_EQ(g_adv->commandTasks[SLOT_FADE], nullptr);
    EXPECT_NE(adventure->GetStep(), &AdventurePlayStep) << "the part restarts the play";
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

TEST_F(AdvTrayTest, WhileAChoiceWaitsForThePickTheTrayIsServed) {
    ASSERT_EQ(LoadChoiceLayout(), S_OK);
    ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), 0u);  // the list's pictures load as a job
    CTextFieldCharTextureBuffer glyphs;
    const DWORD page = 512;
    ASSERT_EQ(glyphs.Create(&g_Graphics, 1, &page), S_OK);
    OpenTray(false);
    waiter->SetStep(IdleStep, nullptr);
    CTaskInfo* choice = CreateTask(SOURCE_POS, nullptr, "choice");
    static CTaskWorkAlloc<CTWork_Scenario> alloc;
    ASSERT_NE(AttachTaskWork(choice, DeleteWorkRelease, &alloc, "CTWork_Scenario"), nullptr);
    CTWork_Scenario* scenario = nullptr;
    ASSERT_EQ(CastTaskWork(choice, &scenario), S_OK);
    scenario->SetFallback(nullptr, nullptr, g_adv);
    scenario->SetCommandWork(new CSelaWork_Dest);
    choice->SetStep(WaitingChoice, nullptr);
    LinkTask(adventure, choice, 1);
    CSelaDest_Values records[2] = {};
    records[0].text[0] = records[1].text[0] = 'A';
    int result = -1;
    ASSERT_EQ(OpenChoiceList(&g_adv->commandTasks[SLOT_CHOICE], adventure, 15, 0xF7000005, 2,
                             records, &glyphs, &result, g_adv->trayTask),
              S_OK);
    // While the list still comes in, the save key is not taken.
    ASSERT_TRUE(IsChoiceListBusy(g_adv->commandTasks[SLOT_CHOICE]));
    Frame(0x100000);
    EXPECT_EQ(adventure->GetStep(), &AdventurePlayStep);
    for (int i = 0; i < 200 && IsChoiceListBusy(g_adv->commandTasks[SLOT_CHOICE]); ++i) {
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(IsChoiceListBusy(g_adv->commandTasks[SLOT_CHOICE]));
    Frame(0x100000);
    EXPECT_NE(adventure->GetStep(), &AdventurePlayStep) << "the save chain runs";
    ASSERT_NE(RunUntilScreen(), nullptr);
    Frame(0x100);
    RunUntilClosed();
    EXPECT_TRUE(RunUntilPlaying(5));
    controller.ReleaseAll();
    glyphs.Release();
    g_ThreadWorker.Stop();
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
