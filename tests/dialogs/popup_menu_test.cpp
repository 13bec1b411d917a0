// The pop-up menu task on scripted frames: choosing, the close requests and the held button at
// opening, grayed rows, submenus at the screen's edge, the page limit, and the end of the task.
#include <string>
#include <vector>

#include "core/task_utility.h"
#include "data/cd3_reader.h"
#include "dialog_fixture.h"
#include "dialogs/popup_menu.h"
#include "formats/menu_layout_writer.h"
#include "support/report_recorder.h"
#include "ui/ui_control.h"

namespace {

using namespace GsMenu;

// Each message from the menu becomes one line of text. keepOpen is the answer to a close request:
// nonzero keeps the menu open, 0 lets it close.
struct OpenerLog {
    std::vector<std::string> lines;
    TaskMsgResult keepOpen = 0;
};
// The message procedure is a plain function without access to the fixture, so it reaches the
// running test's log through this pointer.
OpenerLog* g_opener = nullptr;

// The parameter carries a pointer to the menu's message. A choice of id 12 is logged as "closed
// 12", a close request with value 1 as "request 1".
TaskMsgResult OpenerProc(CTaskInfo*, UINT message, TaskMsgParam param) {
    if (message != TASKMSG_REQUEST || g_opener == nullptr) return 0;
    const auto* m = reinterpret_cast<const SPopupMenuMessage*>(param);
    g_opener->lines.push_back((m->kind == POPUP_MENU_CLOSED ? "closed " : "request ") +
                              std::to_string(m->value));
    return m->kind == POPUP_MENU_CLOSE_REQUEST ? g_opener->keepOpen : 0;
}

class PopupMenu : public dlgtest::DialogTest {
public:
    void SetUp() override {
        DialogTest::SetUp();
        kqtools::ShortcutMenuLayoutDesc d;
        d.rowW = 160;
        d.rowH = 20;
        d.rowSource = {POINT{0, 0}, POINT{0, 20}, POINT{0, 40}, POINT{0, 60}};
        d.grayedHighlightSource = {0, 80};
        d.separatorW = 160;
        d.separatorH = 4;
        d.separatorSource = {0, 100};
        d.top = {0, 104, 160, 8};
        d.bottom = {0, 104, 160, 8};
        const std::vector<BYTE> bytes = kqtools::BuildShortcutMenuLayout(d);
        CCdReader3Factor reader;
        ASSERT_EQ(reader.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
        ASSERT_EQ(ReadShortcutMenuLayout(&reader), S_OK);
        // The skin is loaded after the layout has been read, and both must be there before a test
        // opens a menu.
        ASSERT_EQ(LoadShortcutMenuSkin(), S_OK);
        g_opener = &log;
        opener = CreateTask(SOURCE_POS, nullptr, "opener");
        // The opener does nothing on its own; it exists to receive the menu's messages.
        opener->SetStep(IdleStep, nullptr);
        opener->SetReleaseProc(IdleRelease);
        opener->SetMessageProc(OpenerProc);
        ShowTask(opener);
        LinkTask(nullptr, opener, 1);
        Frame();
    }
    void TearDown() override {
        // Cleared first so that a message sent while the tasks are torn down is ignored instead of
        // being logged.
        g_opener = nullptr;
        DialogTest::TearDown();
        ReleaseShortcutMenuSkin();
        ReleaseShortcutMenuLayout();
    }
    static SMenuItem Item(DWORD id, DWORD flags = 0) {
        SMenuItem item{};
        item.id = id;
        item.flags = flags;
        return item;
    }
    HRESULT Open(LONG x, LONG y, const CMenu* m, BYTE rightActivates = 0) {
        SPopupMenuDesc d{};
        d.x = x;
        d.y = y;
        d.control = &g_UiControl;
        // The rows hang under an item with this id below the root, which is where the tests look
        // to see whether they are gone.
        d.containerId = 300;
        d.drawPriority = 500;
        d.rightActivates = rightActivates;
        d.menu = m;
        return OpenPopupMenu(&menuTask, opener, &d);
    }
    // Returns null when no menu is open or the task's work is not a pop-up menu's, so Row can be
    // called at any time.
    CTWork_PopupMenu* Work() {
        CTWork_PopupMenu* w = nullptr;
        if (menuTask == nullptr || FAILED(CastTaskWork<CTWork_PopupMenu>(menuTask, &w)))
            return nullptr;
        return w;
    }
    // Rows are found by the ids the menu gives them, counting down from 65535 with the page's
    // edges included, not by the ids of the menu items.
    DuVUR::CItem* Row(DWORD id) {
        return Work() != nullptr ? Work()->GetContainer()->FindChild(id) : nullptr;
    }
    void ClickRow(DWORD id) {
        DuVUR::CItem* row = Row(id);
        ASSERT_NE(row, nullptr);
        ClickAt(row->GetX() + 5, row->GetY() + 5);
    }
    // Swapping empties the log, so each check sees only the messages since the one before.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(log.lines);
        return out;
    }

    OpenerLog log;
    CTaskInfo* opener = nullptr;
    CTaskInfo* menuTask = nullptr;
    CMenu menu;
};

using Lines = std::vector<std::string>;

TEST_F(PopupMenu, ChoosingARowClosesWithItsIdAndEndingRestoresTheLayer) {
    for (DWORD id : {11u, 12u, 13u}) {
        SMenuItem item = Item(id);
        menu.InsertItem(0xFFFFFFFF, &item);
    }
    ASSERT_EQ(Open(100, 100, &menu), S_OK);
    EXPECT_EQ(g_UiControl.GetLayer(), 1u);
    // Page: top edge 65535, rows 65534..65532, bottom edge 65531.
    DuVUR::CItem* first = Row(65534);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetX(), 101);
    EXPECT_EQ(first->GetY(), 104);
    EXPECT_NE(Row(65531), nullptr);
    // Row 65533 is the second row, which holds the item with id 12.
    ClickRow(65533);
    EXPECT_EQ(Take(), (Lines{"closed 12"}));
    // The closing message comes with the click, but the task itself ends in the frames after it.
    // The opener's pointer is null once it has.
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(menuTask, nullptr);
    EXPECT_EQ(g_UiControl.GetRootItem()->FindChild(300), nullptr) << "the rows went with the task";
    EXPECT_EQ(g_UiControl.GetLayer(), 0u);
}

TEST_F(PopupMenu, AButtonHeldAtOpeningDoesNotCloseUntilARowWasHighlighted) {
    SMenuItem item = Item(1);
    menu.InsertItem(0, &item);
    Frame(0x1);  // the button that opened the menu is still held
    ASSERT_EQ(Open(100, 100, &menu), S_OK);
    MoveTo(600, 400);
    // Still the press from before the opening, so letting it go in the next frame does not count
    // as a click.
    Frame(0x1);
    Frame();  // released off the menu: nothing
    EXPECT_TRUE(Take().empty());
    // A second click off the menu asks the opener, which keeps it open first.
    log.keepOpen = 1;
    // A click takes two frames, pressed and then released. The value in the request is the
    // button's bit, here 1.
    Frame(0x1);
    Frame();
    EXPECT_EQ(Take(), (Lines{"request 1"}));
    EXPECT_TRUE(IsPopupMenuOpen(menuTask));
    // Cancel asks too; answered 0 the menu closes with nothing chosen.
    log.keepOpen = 0;
    // Cancel acts in the frame it is pressed, with no release needed, and its bit 0x100 is logged
    // as 256.
    Frame(0x100);
    EXPECT_EQ(Take(), (Lines{"request 256", "closed 0"}));
}

TEST_F(PopupMenu, AGrayedRowHighlightsButIsNotChosen) {
    SMenuItem a = Item(1), b = Item(2, MENU_ITEM_GRAYED);
    menu.InsertItem(0xFFFFFFFF, &a);
    menu.InsertItem(0xFFFFFFFF, &b);
    // The release below leads to a close request; without this answer the menu would close and the
    // later checks would have no row to look at.
    log.keepOpen = 1;
    ASSERT_EQ(Open(100, 100, &menu), S_OK);
    DuVUR::CItem* grayed = Row(65533);
    MoveTo(grayed->GetX() + 5, grayed->GetY() + 5);
    Frame();
    // A grayed row is in state 1 under the pointer, like the highlight of the other rows, and goes
    // back to 3 when the pointer leaves.
    EXPECT_EQ(grayed->GetUserPointer<SMenuRow>()->state, 1u);
    EXPECT_TRUE(IsPopupMenuItemFocused(menuTask));
    Frame(0x1);
    Frame();
    EXPECT_EQ(Take(), (Lines{"request 1"})) << "only the close request, no choice";
    EXPECT_TRUE(IsPopupMenuOpen(menuTask));
    MoveTo(600, 400);
    Frame();
    EXPECT_EQ(grayed->GetUserPointer<SMenuRow>()->state, 3u);
    EXPECT_FALSE(IsPopupMenuItemFocused(menuTask));
}

TEST_F(PopupMenu, ASubmenuAtTheRightEdgeOpensToTheLeft) {
    SMenuItem a = Item(1), parent = Item(0);
    menu.InsertItem(0xFFFFFFFF, &a);
    menu.InsertItem(0xFFFFFFFF, &parent);
    CMenu* sub = nullptr;
    ASSERT_EQ(menu.CreateSubMenu(1, &sub), S_OK);
    SMenuItem inner = Item(7);
    sub->InsertItem(0, &inner);
    // To the right of a row at 801 and 160 wide, the submenu would span 961 to 1121. On the left
    // it begins at 641.
    ASSERT_EQ(Open(800, 100, &menu), S_OK);
    // Own page: edges 65535 and 65532, rows 65534, 65533; the submenu page from 65531.
    DuVUR::CItem* row = Row(65533);
    // The submenu's row exists from the opening on and is merely disabled, so its place can be
    // checked before the page is shown.
    DuVUR::CItem* subRow = Row(65530);
    ASSERT_NE(subRow, nullptr);
    EXPECT_TRUE(subRow->IsDisabled()) << "closed until its row is highlighted";
    EXPECT_EQ(row->GetX(), 801);
    EXPECT_EQ(subRow->GetX(), 801 - 160) << "no room on the right";
    EXPECT_EQ(subRow->GetY(), row->GetY());
    MoveTo(row->GetX() + 5, row->GetY() + 5);
    Frame();
    EXPECT_FALSE(subRow->IsDisabled());
    // The count covers open submenu pages and leaves out the menu's own page.
    EXPECT_EQ(Work()->GetOpenPageCount(), 1u);
    Frame();
    EXPECT_EQ(dlgtest::CompareWithReference("menu_submenu_open", Screen()), "");
    // Releasing over the row with the submenu keeps it highlighted and only asks.
    log.keepOpen = 1;
    Frame(0x1);
    Frame();
    EXPECT_EQ(Take(), (Lines{"request 1"}));
    ClickRow(65530);
    EXPECT_EQ(Take(), (Lines{"closed 7"}));
}

TEST_F(PopupMenu, TheTwentyFirstPageIsRefused) {
    // 22 levels, each page one row with the next level's submenu.
    CMenu* level = &menu;
    for (int i = 0; i < 22; ++i) {
        SMenuItem item = Item(100 + i);
        level->InsertItem(0, &item);
        // The last level gets no submenu, so 22 levels make 21 submenu pages below the menu's own,
        // one more than the limit. CreateSubMenu moves level down to the new page for the next
        // round.
        if (i < 21) {
            ASSERT_EQ(level->CreateSubMenu(0, &level), S_OK);
        }
    }
    ASSERT_EQ(Open(0, 0, &menu), S_OK);
    ReportRecorder reports;
    Work()->GetContainer()->FindChild(65534)->SetFocus(false);
    // Each pass holds the key for one frame and releases it for one, going one level deeper until
    // the limit stops it.
    for (int i = 0; i < 22; ++i) Frame(0x40), Frame();
    // The page over the limit is refused with a warning, and those already open stay open.
    EXPECT_EQ(Work()->GetOpenPageCount(), POPUP_MENU_MAX_PAGES);
    EXPECT_TRUE(reports.Contains("warning"));
    // Back on the first row every deeper page closes but the one it opens.
    Work()->GetContainer()->FindChild(65534)->SetFocus(false);
    EXPECT_EQ(Work()->GetOpenPageCount(), 1u);
    // Closing from code does not ask the opener first: only the closing message arrives, with 0
    // for no choice.
    ClosePopupMenu(menuTask);
    EXPECT_EQ(Take(), (Lines{"closed 0"}));
}

TEST_F(PopupMenu, RefusalsAtOpening) {
    // The description starts zeroed, with neither control nor menu. Setting the control below
    // leaves the menu as the one thing missing.
    SPopupMenuDesc d{};
    EXPECT_EQ(OpenPopupMenu(&menuTask, opener, nullptr), E_INVALIDARG);
    EXPECT_EQ(OpenPopupMenu(&menuTask, opener, &d), E_INVALIDARG);
    d.control = &g_UiControl;
    EXPECT_EQ(OpenPopupMenu(&menuTask, opener, &d), E_INVALIDARG) << "no menu";
    // A refused opening leaves the caller's task pointer null.
    EXPECT_EQ(menuTask, nullptr);
    EXPECT_FALSE(IsPopupMenuOpen(nullptr));
    EXPECT_FALSE(IsPopupMenuItemFocused(nullptr));
}

}  // namespace
