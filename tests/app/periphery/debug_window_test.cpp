// The debug list windows: their placement file written on request and on closing, the owner's
// refresh requests, and the pages of the multi-page window with their column state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/debug_list_window.h"
#include "periphery_support.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/user/headless.h"
#include "platform/user/user32.h"

namespace {

// Taken from the WM_APP range, which Windows leaves to applications. Desc() hands it to the window
// as the message to send to its owner.
constexpr UINT kRefresh = WM_APP + 40;
// Global because the window procedure is a plain callback that knows nothing of the fixture. SetUp
// sets it back to 0 for the next test.
int g_refreshes = 0;

// Stands for the program's main window: it counts the refresh requests and leaves other messages
// to the default handling.
LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRefresh) {
        ++g_refreshes;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class DebugWindowTest : public ::testing::Test {
protected:
    // Runs once for the suite, as a class name can be registered only once in a process. The
    // headless back ends are chosen before a window or control is created.
    static void SetUpTestSuite() {
        platform::user::headless::UseHeadless();
        platform::dialogs::headless::UseHeadless();
        InitCommonControls();
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = "KqDebugOwner";
        RegisterClassExA(&wc);
    }
    void SetUp() override {
        owner = CreateWindowExA(0, "KqDebugOwner", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                200, 200, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
        g_refreshes = 0;
    }
    void TearDown() override { DestroyWindow(owner); }
    // The description the tests share. An empty file name stays empty instead of becoming a path
    // in the test folder, which gives a window without a placement file. The rectangle is 400 by
    // 300, and the columns fill its width: 120 + 80 + 200.
    DebugListWindowDesc Desc(const std::string& file) const {
        DebugListWindowDesc d;
        d.title = "list";
        d.placementFile = file.empty() ? "" : folder.Program(file);
        d.owner = owner;
        d.ownerMessage = kRefresh;
        d.rect = RECT{30, 40, 430, 340};
        d.columns = {{"name", 120}, {"value", 80}, {"note", 200}};
        return d;
    }
    TestFolder folder;
    HWND owner = nullptr;
};

TEST_F(DebugWindowTest, TheListWindowSavesItsPlacementOnRequestAndWhenClosed) {
    ReportLines reports;
    CDebugListWindow window;
    ASSERT_TRUE(window.Create(Desc("list.dblw")));
    HWND list = window.GetList();
    ASSERT_NE(list, nullptr);
    platform::dialogs::headless::ControlView view = platform::dialogs::headless::ReadWindow(list);
    EXPECT_EQ(view.className, "SysListView32");
    EXPECT_EQ(view.columns, (std::vector<std::string>{"name", "value", "note"}));
    EXPECT_EQ(view.listViewExStyle & 0x31u, 0x31u);  // grid lines, full rows, header dragging
    // Changed from 80, so the saved widths show whether they were read from the live list or
    // copied from the description.
    SendMessageA(list, LVM_SETCOLUMNWIDTH, 1, 95);

    // SendMessage returns after the window has handled the message, so the file can be read
    // straight away.
    SendMessageA(window.GetWindow(), DEBUGWND_SAVE, 0, 0);
    EXPECT_TRUE(reports.Contains("debug window ini save."));
    DebugWindowPlacement placement;
    ASSERT_TRUE(LoadDebugPlacement(folder.Program("list.dblw").c_str(), &placement));
    EXPECT_EQ(TestFolder::ReadFile(folder / "list.dblw").size(), 50u);
    EXPECT_EQ(placement.left, 30);
    EXPECT_EQ(placement.top, 40);
    // Stored as a size, not as a right edge: 430 - 30 = 400, and the height is 340 - 40 = 300.
    EXPECT_EQ(placement.width, 400);
    EXPECT_EQ(placement.height, 300);
    EXPECT_EQ(placement.widths, (std::vector<LONG>{120, 95, 200}));
    EXPECT_EQ(placement.order, (std::vector<LONG>{0, 1, 2}));

    // Closing saves again, hides the window and keeps it.
    ShowWindow(window.GetWindow(), SW_SHOW);
    // A new place and size tell the save on closing from the one before.
    MoveWindow(window.GetWindow(), 60, 70, 300, 200, TRUE);
    SendMessageA(window.GetWindow(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window.GetWindow()));
    EXPECT_FALSE(IsWindowVisible(window.GetWindow()));
    ASSERT_TRUE(LoadDebugPlacement(folder.Program("list.dblw").c_str(), &placement));
    EXPECT_EQ(placement.left, 60);
    EXPECT_EQ(placement.width, 300);

    // Activation asks the owner for a refresh at once.
    int before = g_refreshes;
    // The count is compared with its value just before, since showing the window may already have
    // caused requests.
    SendMessageA(window.GetWindow(), WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(g_refreshes, before + 1);
    window.Destroy();
    EXPECT_EQ(window.GetWindow(), nullptr);
}

// The tip of a header item as the tooltip window holds it: its rectangle and text.
struct HeaderTip {
    bool present = false;
    RECT rect{};
    std::string text;
};

// Asks the tooltip window for one tool, which is found by the header's handle together with the
// item's index. The structure has no field for the buffer's length, so a title must fit the 80
// bytes. For an unknown tool, present is false.
HeaderTip TipOf(HWND tooltip, HWND header, UINT_PTR item) {
    char text[80] = {};
    TOOLINFOA tool = {};
    tool.cbSize = sizeof(tool);
    tool.hwnd = header;
    tool.uId = item;
    tool.lpszText = text;
    HeaderTip tip;
    tip.present = SendMessageA(tooltip, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&tool)) != 0;
    tip.rect = tool.rect;
    tip.text = text;
    return tip;
}

TEST_F(DebugWindowTest, TheListShowsItsFontAndTipsFollowTheHeaderItems) {
    CDebugListWindow window;
    ASSERT_TRUE(window.Create(Desc("")));
    HWND list = window.GetList();

    // The font: "ＭＳ ゴシック" of height 12, Shift-JIS, fixed pitch.
    auto font = reinterpret_cast<HFONT>(SendMessageA(list, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTA log = {};
    ASSERT_EQ(GetObjectA(font, sizeof(log), &log), static_cast<int>(sizeof(log)));
    EXPECT_EQ(log.lfHeight, 12);
    EXPECT_EQ(log.lfCharSet, SHIFTJIS_CHARSET);
    // The low two bits hold the pitch; the bits above them hold the font family and are left out
    // of the check.
    EXPECT_EQ(log.lfPitchAndFamily & 3, FIXED_PITCH);
    EXPECT_STREQ(log.lfFaceName, KQ_CP932("ＭＳ ゴシック"));

    // Each header item carries a tip with its column's title over its rectangle.
    HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
    ASSERT_NE(header, nullptr);
    HWND tooltip = window.GetTooltip();
    ASSERT_NE(tooltip, nullptr);
    EXPECT_EQ(SendMessageA(tooltip, TTM_GETTOOLCOUNT, 0, 0), 3);
    struct Expected {
        LONG left, right;
        const char* text;
    };
    // The edges are running sums of the column widths: 120, 120 + 80 = 200, 200 + 200 = 400.
    const Expected before[] = {{0, 120, "name"}, {120, 200, "value"}, {200, 400, "note"}};
    for (UINT_PTR i = 0; i < 3; ++i) {
        HeaderTip tip = TipOf(tooltip, header, i);
        ASSERT_TRUE(tip.present) << i;
        EXPECT_EQ(tip.text, before[i].text) << i;
        EXPECT_EQ(tip.rect.left, before[i].left) << i;
        EXPECT_EQ(tip.rect.right, before[i].right) << i;
    }

    // A column resized: the tips stay until message 0x8000 moves them to the items.
    SendMessageA(list, LVM_SETCOLUMNWIDTH, 0, 50);
    // The second item now begins at 50, but its tip still has the old edge until the message below
    // is handled.
    EXPECT_EQ(TipOf(tooltip, header, 1).rect.left, 120);
    SendMessageA(window.GetWindow(), DEBUGWND_HEADER_CHANGED, 0, 0);
    // With the first column at 50 the later ones move left by 70 and keep their widths: 50 + 80 =
    // 130, 130 + 200 = 330.
    const Expected after[] = {{0, 50, "name"}, {50, 130, "value"}, {130, 330, "note"}};
    for (UINT_PTR i = 0; i < 3; ++i) {
        HeaderTip tip = TipOf(tooltip, header, i);
        EXPECT_EQ(tip.rect.left, after[i].left) << i;
        EXPECT_EQ(tip.rect.right, after[i].right) << i;
        EXPECT_EQ(tip.text, after[i].text) << i;
    }

    // The end of a column resize posts that message.
    SendMessageA(list, LVM_SETCOLUMNWIDTH, 2, 90);
    // Setting a width by message is no drag with the mouse, so the test sends the header's
    // end-of-drag notice itself.
    NMHDR notice = {header, 0, HDN_ENDTRACKA};
    SendMessageA(window.GetWindow(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notice));
    // The notice only posts the update, so the queue has to be emptied before the tips move. The
    // last one then ends at 130 + 90 = 220.
    MSG message;
    while (PeekMessageA(&message, window.GetWindow(), 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    EXPECT_EQ(TipOf(tooltip, header, 2).rect.right, 220);

    window.Destroy();
    // The tooltip goes with the list window; the handle was kept in a local to check this after
    // Destroy.
    EXPECT_FALSE(IsWindow(tooltip));
}

// The window can be created without a file name; it is saving that fails and reports why.
TEST_F(DebugWindowTest, WithoutAFileNameNothingIsSaved) {
    ReportLines reports;
    CDebugListWindow window;
    ASSERT_TRUE(window.Create(Desc("")));
    EXPECT_FALSE(window.SavePlacement());
    EXPECT_TRUE(reports.Contains("no ini file name."));
}

// Follows the column widths from page to page. The pages start with different widths, so a value
// found in a list tells which page it came from.
TEST_F(DebugWindowTest, PagesShareTheirColumnStateWhenTheyHaveAsManyColumns) {
    CDebugMultiPageLogWindow window;
    ASSERT_TRUE(window.Create(Desc("pages.dblw")));
    // Added out of alphabetical order, so that the drop-down list must do the sorting. A second
    // "alpha" is refused and leaves no further item.
    ASSERT_TRUE(window.AddPage("beta", {{"a", 50}, {"b", 60}}));
    ASSERT_TRUE(window.AddPage("alpha", {{"a", 70}, {"b", 80}}));
    ASSERT_TRUE(window.AddPage("gamma", {{"a", 10}, {"b", 20}, {"c", 30}}));
    EXPECT_FALSE(window.AddPage("alpha", {}));
    EXPECT_EQ(platform::dialogs::headless::ReadWindow(window.GetCombo()).items,
              (std::vector<std::string>{"alpha", "beta", "gamma"}));

    ASSERT_EQ(window.ShowPage("alpha"), S_OK);
    EXPECT_TRUE(IsWindowVisible(window.GetPageList("alpha")));
    // Alpha now has the widths 150 and 80, the second still its own.
    SendMessageA(window.GetPageList("alpha"), LVM_SETCOLUMNWIDTH, 0, 150);
    ASSERT_EQ(window.ShowPage("beta"), S_OK);
    EXPECT_FALSE(IsWindowVisible(window.GetPageList("alpha")));
    // Beta was created with 50 and 60; showing it after alpha gives it alpha's 150 and 80, as both
    // have two columns.
    EXPECT_EQ(SendMessageA(window.GetPageList("beta"), LVM_GETCOLUMNWIDTH, 0, 0), 150);
    EXPECT_EQ(SendMessageA(window.GetPageList("beta"), LVM_GETCOLUMNWIDTH, 1, 0), 80);
    ASSERT_EQ(window.ShowPage("gamma"), S_OK);  // three columns: its own widths stay
    EXPECT_EQ(SendMessageA(window.GetPageList("gamma"), LVM_GETCOLUMNWIDTH, 0, 0), 10);
    // An unknown name is an error and leaves the page shown as it was.
    EXPECT_EQ(window.ShowPage("delta"), E_NOT_FOUND);
    EXPECT_EQ(window.GetShownPage(), "gamma");

    // Choosing a name in the drop-down list shows that page.
    SendMessageA(window.GetCombo(), CB_SETCURSEL, 0, 0);
    // CB_SETCURSEL sends no notice to the parent, so the test sends the one a user's choice would
    // cause. Item 0 is "alpha" because the list is sorted.
    SendMessageA(window.GetWindow(), WM_COMMAND, MAKEWPARAM(DEBUGWND_COMBO_ID, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(window.GetCombo()));
    EXPECT_EQ(window.GetShownPage(), "alpha");

    // The placement file carries the columns of the page shown.
    SendMessageA(window.GetWindow(), DEBUGWND_SAVE, 0, 0);
    DebugWindowPlacement placement;
    ASSERT_TRUE(LoadDebugPlacement(folder.Program("pages.dblw").c_str(), &placement));
    // Two widths, so they are not those of gamma, which was shown before. Alpha kept its 150 and
    // 80 through the visit to the page with three columns.
    EXPECT_EQ(placement.widths, (std::vector<LONG>{150, 80}));
}

}  // namespace
