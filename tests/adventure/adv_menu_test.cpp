// The adventure's shortcut menu filled from the part-menu lists (items, submenu, separators,
// switches, the screen-mode entry, the rewind entries of the auto saves) and the confirmation
// texts of the menus.
#include <string>
#include <vector>

#include "adventure/adv_menu.h"
#include "adventure/adv_menu_actions.h"
#include "adventure/adventure_work.h"
#include "core/frame_timer.h"
#include "core/task_utility.h"
#include "data/cd3_reader.h"
#include "data/game_system_inf.h"
#include "data/script_input.h"
#include "dialogs/menu.h"
#include "dialogs/part_menu_tables.h"
#include "dialogs/shortcut_menu_layout.h"
#include "effects/fade.h"
#include "formats/menu_layout_writer.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/thread.h"
#include "save/auto_save.h"
#include "save/slot_fixture.h"
#include "support/report_recorder.h"

namespace {

// Lists of the demo's shape: the rewind submenu, the normal game's menu, the replay's, the
// title's. Item images 160 x 24 in four states side by side.
kqtools::ShortcutMenuLayoutDesc Layout() {
    kqtools::ShortcutMenuLayoutDesc d;
    d.rowW = 160;
    d.rowH = 24;
    d.separatorW = 160;
    d.separatorH = 6;
    // The pairs from 0, 0 to 480, 0 hold the x of the four state images. The later 240, 264 and
    // 288 are the image rows the rewind entries are expected to take: the start position, the
    // newest choice and the choice before it.
    d.partWords = {0, 0, 160, 24, 0, 0, 160, 0, 320, 0, 480, 0, 2, 0, 240, 0, 264, 0, 288, 0, 312};
    // A row begins with the item's id and has the y of its image in third place. A 1 in fourth
    // place gives the item a submenu, a 1 in fifth place makes it checkable, and a row of zeros
    // becomes a separator.
    d.partLists[0] = {{3, 0, 0, 0, 0}, {4, 0, 24, 0, 0}, {5, 0, 48, 0, 0}};
    d.partLists[1] = {{1, 0, 72, 0, 0},  {2, 0, 96, 0, 0},  {0, 0, 120, 1, 0},
                      {0, 0, 0, 0, 0},   {6, 0, 144, 0, 1}, {7, 0, 168, 0, 1},
                      {8, 0, 192, 0, 1}, {9, 0, 216, 0, 1}, {12, 0, 360, 0, 0}};
    d.partLists[2] = {{6, 0, 144, 0, 1}, {7, 0, 168, 0, 1}, {12, 0, 360, 0, 0}};
    d.partLists[3] = {{10, 0, 336, 0, 0}};
    return d;
}

// The layout is built in memory and read back through the real reader, so the menus are filled
// from parsed data. The auto save ring, the layout and the sound switches are shared by the whole
// process, so TearDown resets them for the next test.
class AdvMenuTest : public slot_test::SlotTest {
protected:
    void SetUp() override {
        SlotTest::SetUp();
        ClearAutoSaveRing();
        const std::vector<BYTE> bytes = kqtools::BuildShortcutMenuLayout(Layout());
        CCdReader3Factor reader;
        ASSERT_EQ(reader.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
        ASSERT_EQ(GsMenu::ReadShortcutMenuLayout(&reader), S_OK);
        saved = GetGameSystemInf()->Fields().soundSwitches;
    }
    void TearDown() override {
        GetGameSystemInf()->Fields().soundSwitches = saved;
        ClearAutoSaveRing();
        GsMenu::ReleaseShortcutMenuLayout();
        FreePartMenuTables();
        SlotTest::TearDown();
    }
    // ASSERT cannot be used in a function that returns a value. A failed lookup is therefore only
    // recorded, and the zeroed item is returned so that later checks compare defined values.
    GsMenu::SMenuItem Item(const GsMenu::CMenu& menu, DWORD index) {
        GsMenu::SMenuItem item{};
        EXPECT_EQ(menu.GetItem(index, &item), S_OK) << index;
        return item;
    }
    DWORD saved = 0;
};

}  // namespace

TEST_F(AdvMenuTest, TheNormalMenuHasItsItemsSubmenuAndSeparatorWithSwitchesChecked) {
    // On and off alternate, so a switch that shows its neighbour's state is noticed.
    GetGameSystemInf()->SetBgmOn(true);
    GetGameSystemInf()->SetSeOn(false);
    GetGameSystemInf()->SetVoiceOn(true);
    GetGameSystemInf()->SetSystemSoundOn(false);
    GsMenu::CMenu menu;
    ASSERT_EQ(FillShortcutMenu(&menu, nullptr, false, false), S_OK);
    ASSERT_EQ(menu.GetCount(), 9u);
    const GsMenu::SMenuItem save = Item(menu, 0);
    EXPECT_EQ(save.id, ADV_MENU_SAVE);
    EXPECT_EQ(save.flags, 0u);
    // The y comes from the item's row in the list and the x from its state: state 3 starts at 480.
    EXPECT_EQ(save.source[0].y, 72);
    EXPECT_EQ(save.source[3].x, 480);
    EXPECT_EQ(save.labelSize.cx, 160);
    EXPECT_NE(Item(menu, 2).subMenu, nullptr);
    EXPECT_EQ(Item(menu, 3).flags, GsMenu::MENU_ITEM_SEPARATOR);
    const DWORD checked[] = {GsMenu::MENU_ITEM_CHECKED, 0, GsMenu::MENU_ITEM_CHECKED, 0};
    for (DWORD i = 0; i < 4; ++i) {
        const GsMenu::SMenuItem sw = Item(menu, 4 + i);
        // This relies on the four switch ids being consecutive in the order BGM, SE, voice, system
        // sound, as in list rows 6 to 9.
        EXPECT_EQ(sw.id, ADV_MENU_BGM + i);
        // With the checked bit masked out the rest must equal the checkable flag exactly, so a
        // grayed switch fails here as well.
        EXPECT_EQ(sw.flags & ~GsMenu::MENU_ITEM_CHECKED, GsMenu::MENU_ITEM_CHECKABLE) << i;
        EXPECT_EQ(sw.flags & GsMenu::MENU_ITEM_CHECKED, checked[i]) << i;
    }
    // Without full screen, the switch of the screen mode is grayed.
    EXPECT_NE(Item(menu, 8).flags & GsMenu::MENU_ITEM_GRAYED, 0u);
    ASSERT_EQ(FillShortcutMenu(&menu, nullptr, false, true), S_OK);
    EXPECT_EQ(menu.GetCount(), 9u) << "filled anew, not appended";
    EXPECT_EQ(Item(menu, 8).flags & GsMenu::MENU_ITEM_GRAYED, 0u);
    // No auto save yet: the rewind submenu is empty.
    EXPECT_EQ(Item(menu, 2).subMenu->GetCount(), 0u);
}

TEST_F(AdvMenuTest, TheRewindSubmenuKeepsOneEntryPerAutoSaveWithItsSituationImage) {
    // The argument is the situation: 0 the start position, 1 a choice.
    ASSERT_EQ(WriteAutoSave(0), S_OK);
    ASSERT_EQ(WriteAutoSave(1), S_OK);
    GsMenu::CMenu menu;
    ASSERT_EQ(FillShortcutMenu(&menu, nullptr, false, true), S_OK);
    const GsMenu::CMenu* rewind = Item(menu, 2).subMenu;
    ASSERT_NE(rewind, nullptr);
    ASSERT_EQ(rewind->GetCount(), 2u);
    // Newest first: the choice (its first count), then the start position.
    const GsMenu::SMenuItem newest = Item(*rewind, 0), older = Item(*rewind, 1);
    EXPECT_EQ(newest.id, 3u);
    EXPECT_EQ(newest.source[0].y, 264);
    EXPECT_EQ(newest.source[1].x, 160);
    EXPECT_EQ(older.id, 4u);
    EXPECT_EQ(older.source[0].y, 240);
    EXPECT_EQ(older.flags & GsMenu::MENU_ITEM_GRAYED, 0u);
    // Three saves: the third entry, grayed in the list, is enabled too.
    ASSERT_EQ(WriteAutoSave(1), S_OK);
    ASSERT_EQ(FillShortcutMenu(&menu, nullptr, false, true), S_OK);
    // The submenu is fetched again because the refill may have replaced the one the old pointer
    // refers to.
    rewind = Item(menu, 2).subMenu;
    ASSERT_EQ(rewind->GetCount(), 3u);
    // Saves 0, 1, 1 read newest first give choice, choice, start. The image row follows the count
    // within the situation: the first choice has y 264, the second 264 + 24 = 288.
    EXPECT_EQ(Item(*rewind, 1).source[0].y, 288) << "the second newest choice";
    EXPECT_EQ(Item(*rewind, 2).flags & GsMenu::MENU_ITEM_GRAYED, 0u);
}

TEST_F(AdvMenuTest, AReplayFillsItsOwnListWithoutRewinds) {
    // An auto save exists here, so the missing rewind entry comes from the replay's list and not
    // from an empty ring.
    ASSERT_EQ(WriteAutoSave(0), S_OK);
    GsMenu::CMenu menu;
    ASSERT_EQ(FillShortcutMenu(&menu, nullptr, true, true), S_OK);
    ASSERT_EQ(menu.GetCount(), 3u);
    EXPECT_EQ(Item(menu, 0).id, ADV_MENU_BGM);
    EXPECT_EQ(Item(menu, 2).id, ADV_MENU_SCREEN_MODE);
}

namespace {

std::vector<TaskRequestRecord> g_requests;
TaskMsgResult KeepRequests(CTaskInfo*, UINT message, TaskMsgParam param) {
    // The record is copied because the parameter is only a pointer to the sender's data, and the
    // test reads the values after the send has returned.
    if (message == TASKMSG_REQUEST)
        g_requests.push_back(*reinterpret_cast<TaskRequestRecord*>(param));
    return 0;
}

}  // namespace

// A rewind answered yes (the question switched off counts as yes) loads the auto save's slot: a
// fade to black of 300 ms, then the adventure asks its part to restart from that slot.
TEST_F(AdvMenuTest, ARewindFadesOutAndAsksForARestartFromTheAutoSave) {
    ASSERT_EQ(WriteAutoSave(0), S_OK);
    ASSERT_EQ(WriteAutoSave(1), S_OK);
    SetMainThreadId(GetCurrentThreadId());
    // The clock is made virtual before the timer is rebuilt, so the timer's first reading is
    // already virtual time and no real time enters the fade.
    platform::ClockUseVirtual(1000);
    g_FrameTimer = CFrameTimer();
    g_FrameTimer.Update();
    GetGameSystemInf()->SetConfirmEnabled(5, false);
    // With the animation off the fade would take no time and the lower bound below would fail.
    GetGameSystemInf()->SetInterfaceAnimation(true);
    g_requests.clear();
    controller.GetRoot()->SetStep(IdleStep, nullptr);

    CTaskInfo* part = CreateTask(SOURCE_POS, nullptr, "part");
    part->SetStep(IdleStep, nullptr);
    part->SetDrawStep(IdleStep, nullptr);
    part->SetMessageProc(KeepRequests);
    part->SetReleaseProc(IdleRelease);
    LinkTask(nullptr, part, 1);
    CTaskInfo* adventure = CreateTask(SOURCE_POS, nullptr, "adventure");
    // Static, so the allocator still exists when the task's work is released.
    static CTaskWorkAlloc<AdvPart::CTWork_Adventure> alloc;
    ASSERT_NE(AttachTaskWork(adventure, DeleteWorkRelease, &alloc, "CTWork_Adventure"), nullptr);
    AdvPart::CTWork_Adventure* adv = nullptr;
    ASSERT_EQ(CastTaskWork(adventure, &adv), S_OK);
    adv->task = adventure;
    adventure->SetDrawStep(IdleStep, nullptr);
    LinkTask(part, adventure, 1);
    adv->menuResult = ADV_MENU_REWIND_FIRST + 1;  // the second newest: the start position
    // The test begins at the step that acts on menuResult, so no pop-up menu has to be opened and
    // closed first.
    adventure->SetStep(AdvPart::DispatchShortcutMenuItem, nullptr);

    DWORD elapsed = 0;
    // One frame of 50 ms. The clock and the timer move before the tasks run, so the steps see the
    // new time.
    auto frame = [&] {
        platform::ClockAdvanceMs(50);
        g_FrameTimer.MarkFrameEnd();
        g_FrameTimer.Update();
        elapsed += 50;
        return controller.Step();
    };
    bool fading = false;
    ReportRecorder log;
    // Twenty frames are 1000 ms, well above the fade's 300 ms. If the request never comes the loop
    // still ends, and the size check after it fails.
    for (int i = 0; i < 20 && g_requests.empty(); ++i) {
        ASSERT_TRUE(frame()) << i << (log.lines.empty() ? "" : log.lines.front());
        if (adv->commandTasks[AdvPart::SLOT_FADE] != nullptr && !fading) {
            fading = true;
            // Time is counted from the end of the frame in which the fade task first appears,
            // which leaves out the frames the question took.
            elapsed = 0;
        }
    }
    // The index counts from the first rewind id, so ADV_MENU_REWIND_FIRST + 1 gives 1, the older
    // of the two saves.
    EXPECT_EQ(adv->rewindIndex, 1u);
    EXPECT_TRUE(fading);
    ASSERT_EQ(g_requests.size(), 1u);
    EXPECT_EQ(g_requests[0].sender, adventure);
    EXPECT_EQ(g_requests[0].kind, 0u);
    EXPECT_EQ(g_requests[0].value, 101u);
    EXPECT_GE(elapsed, 300u);
    // The fade needs 300 / 50 = 6 frames. The upper bound leaves two more for the steps around it.
    EXPECT_LE(elapsed, 400u);
    platform::ClockUseReal();
    SetMainThreadId(0);
}

// Situation 0 names no count, while 1 and 2 put it in front of the choice or the mission. The text
// has a single full-width digit, so a count of 12 reads as nine.
TEST(AdvMenuTexts, RewindAndTitleQuestions) {
    const struct {
        DWORD situation, count;
        const char* text;
    } cases[] = {
        {0, 0, KQ_CP932("開始位置に戻ります。よろしいですか？")},
        {1, 1, KQ_CP932("１つ前の選択に戻ります。よろしいですか？")},
        {2, 3, KQ_CP932("３つ前のミッションに戻ります。よろしいですか？")},
        {1, 12, KQ_CP932("９つ前の選択に戻ります。よろしいですか？")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RewindConfirmText(c.situation, c.count), c.text) << c.count;
    EXPECT_EQ(RewindCount(0, 1), 0u);
    EXPECT_EQ(RewindCount(1, 2), 2u);
    // The flag changes the destination named in the question from the title to the scene
    // selection.
    EXPECT_STREQ(TitleConfirmText(false), KQ_CP932("タイトルへ戻ります。よろしいですか？"));
    EXPECT_STREQ(TitleConfirmText(true), KQ_CP932("シーン選択へ戻ります。よろしいですか？"));
}
