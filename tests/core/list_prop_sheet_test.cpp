// The list property sheet driven headless: pages added, selected through the tree, refreshed,
// with the leave and show notices in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/list_prop_sheet.h"
#include "platform/dialogs/dialogs.h"
#include "platform/user/headless.h"
#include "platform/user/msgbox.h"
#include "platform/user/user32.h"
#include "support/report_recorder.h"

namespace {

using platform::dialogs::DialogBuilder;

constexpr int kHostTemplate = 9100;
constexpr int kDefaultTemplate = 9101;
constexpr int kPageTemplate = 9102;
constexpr int kTreeId = 1000;
constexpr int kAreaId = 1001;
constexpr UINT kNotice = WM_APP + 5;

// Host and pages write to the same log, so the tests can check the order between them as well as
// the notices themselves.
std::vector<std::string> g_log;
// Null while the host dialog is being created and again during teardown; both procedures check it
// before use.
CListPropSheet* g_sheet = nullptr;
bool g_hostVeto = false;
DWORD g_pageVeto = PROPSHEET_NO_PAGE;  // the page that refuses to be left

std::string Id(DWORD id) {
    return id == PROPSHEET_NO_PAGE ? "none" : std::to_string(id);
}

// Writes a notice as, for example, "host notice 1 10<-none": the phase, then the new id and the
// old one. Phase 1 comes before the change and can be refused, phase 2 comes after it. A notice
// without a new page record means that the default page comes next.
std::string NoticeText(const char* who, LPARAM lParam) {
    auto* n = reinterpret_cast<const PageNotice*>(lParam);
    return std::string(who) + " notice " + std::to_string(n->phase) + " " + Id(n->newId) + "<-" +
           Id(n->oldId) + (n->newPage != nullptr ? "" : " (default)");
}

// The sheet sees each message first, and what it handles never reaches the code below.
INT_PTR HostProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (g_sheet != nullptr && g_sheet->OnParentMessage(dialog, message, wParam, lParam, &result)) {
        // A dialog procedure returns only whether it handled the message; the actual result
        // travels in DWLP_MSGRESULT.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, result);
        return TRUE;
    }
    if (message == kNotice) {
        g_log.push_back(NoticeText("host", lParam));
        auto* n = reinterpret_cast<const PageNotice*>(lParam);
        if (n->phase == PAGE_NOTICE_CHANGING && g_hostVeto) {
            // An answer of 1 to the first notice keeps the current page.
            SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 1);
            return TRUE;
        }
        return TRUE;
    }
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// The name comes from the sheet's current record and not from the window. The logged names thus
// also check that the sheet sets the record before it creates a page's window and keeps the old
// one until that page is destroyed.
INT_PTR PageProc(HWND page, UINT message, WPARAM, LPARAM lParam) {
    const PageRecord* record = g_sheet != nullptr ? g_sheet->GetCurrentRecord() : nullptr;
    std::string name = "page " + (record != nullptr ? Id(record->desc.id) : std::string("?"));
    switch (message) {
        case WM_INITDIALOG:
            // Logs the user data as it stands during WM_INITDIALOG: the sheet has to store it in
            // DWLP_USER before the page is initialised, while lParam itself arrives as 0.
            g_log.push_back(name +
                            " init user=" + std::to_string(GetWindowLongPtrA(page, DWLP_USER)) +
                            " lParam=" + std::to_string(lParam));
            return TRUE;
        case WM_DESTROY:
            g_log.push_back(name + " destroy");
            return FALSE;
        case WM_ACTIVATE:
            g_log.push_back(name + " activate");
            return TRUE;
        case kNotice: {
            g_log.push_back(NoticeText(name.c_str(), lParam));
            auto* n = reinterpret_cast<const PageNotice*>(lParam);
            if (n->phase == PAGE_NOTICE_CHANGING && record != nullptr &&
                record->desc.id == g_pageVeto) {
                // The same answer as the host's veto, given only by the page whose id is set in
                // g_pageVeto.
                SetWindowLongPtrA(page, DWLP_MSGRESULT, 1);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

class ListPropSheetTest : public ::testing::Test {
protected:
    // Runs once for all tests here. The headless back ends are chosen before the first window is
    // created, and the templates stay registered for the tests that follow.
    static void SetUpTestSuite() {
        platform::user::headless::UseHeadless();
        platform::dialogs::SelectFront(platform::dialogs::Front::Headless);
        InitCommonControls();
        // The two labels are placeholders: the sheet takes the places of its tree and its pages
        // from them.
        platform::dialogs::RegisterDialogTemplate(kHostTemplate,
                                                  DialogBuilder(320, 170)
                                                      .Caption("Settings")
                                                      .Style(WS_POPUP | WS_CAPTION | WS_SYSMENU)
                                                      .Label(kTreeId, "", 7, 7, 100, 150)
                                                      .Label(kAreaId, "", 115, 7, 198, 150)
                                                      .Build());
        platform::dialogs::RegisterDialogTemplate(kDefaultTemplate,
                                                  DialogBuilder(198, 150)
                                                      .Style(WS_CHILD | DS_CONTROL)
                                                      .Label(1, "Choose a page", 7, 7, 100, 10)
                                                      .Build());
        platform::dialogs::RegisterDialogTemplate(kPageTemplate,
                                                  DialogBuilder(198, 150)
                                                      .Style(WS_CHILD | DS_CONTROL)
                                                      .CheckBox(2, "Option", 7, 7, 100, 10)
                                                      .Build());
    }
    void SetUp() override {
        g_log.clear();
        g_hostVeto = false;
        g_pageVeto = PROPSHEET_NO_PAGE;
        // The dialog comes first and g_sheet is set after it, so the messages sent during creation
        // do not reach a sheet that has not been set up.
        dialog = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kHostTemplate), nullptr, HostProc, 0);
        ASSERT_NE(dialog, nullptr);
        g_sheet = &sheet;
    }
    // The pointer is cleared before the sheet is released, so the procedures no longer call into
    // the sheet while its windows go. The host goes last, unless a test has destroyed it and set
    // dialog to null.
    void TearDown() override {
        g_sheet = nullptr;
        sheet.Release();
        if (dialog != nullptr) DestroyWindow(dialog);
    }
    // Derives the other fields from the id so that they can be recognised later: page 21 gets user
    // data 2100 and extra 28. The title length of 64 is an upper limit, as "Sound" comes back
    // without anything behind it.
    PageDesc Page(DWORD id, DWORD parent, const char* title) const {
        return PageDesc{id,
                        parent,
                        title,
                        title != nullptr ? 64u : 0u,
                        kPageTemplate,
                        PageProc,
                        static_cast<LPARAM>(id * 100),
                        id + 7};
    }
    void CreateWithPages() {
        ASSERT_TRUE(sheet.Create(dialog, kTreeId, kAreaId, kDefaultTemplate, kNotice));
        // Page 20 is added before page 10, so choosing the smallest id differs from choosing the
        // first page. It also comes before 21, because a page whose parent is unknown is refused.
        for (PageDesc d : {Page(20, PROPSHEET_NO_PAGE, "Sound"),
                           Page(10, PROPSHEET_NO_PAGE, "General"), Page(21, 20, nullptr)})
            ASSERT_TRUE(sheet.AddPage(&d));
    }
    // Empties the log as it returns it, so each comparison covers just what happened since the
    // last one.
    std::vector<std::string> TakeLog() {
        std::vector<std::string> out;
        out.swap(g_log);
        return out;
    }
    // Asks the tree control itself which item is selected, independently of what the sheet
    // believes.
    HTREEITEM Caret() const {
        return reinterpret_cast<HTREEITEM>(
            SendMessageA(sheet.GetTree(), TVM_GETNEXTITEM, TVGN_CARET, 0));
    }
    std::string ItemText(HTREEITEM item) const {
        char text[80] = {};
        TVITEMA tv = {};
        tv.mask = TVIF_TEXT | TVIF_HANDLE;
        tv.hItem = item;
        tv.pszText = text;
        tv.cchTextMax = sizeof(text);
        SendMessageA(sheet.GetTree(), TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
        return text;
    }
    // The tree item whose page record has that id (searched through the tree).
    HTREEITEM ItemOf(DWORD id) const {
        HWND tree = sheet.GetTree();
        std::vector<HTREEITEM> pending;
        auto next = [&](UINT how, HTREEITEM from) {
            return reinterpret_cast<HTREEITEM>(
                SendMessageA(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(from)));
        };
        for (HTREEITEM i = next(TVGN_ROOT, nullptr); i != nullptr; i = next(TVGN_NEXT, i))
            pending.push_back(i);
        // Walks the whole tree with a stack instead of recursion. Each item carries its page's
        // record in lParam; an item that does not match puts its children on the stack. The result
        // is null when no item has the id.
        while (!pending.empty()) {
            HTREEITEM item = pending.back();
            pending.pop_back();
            TVITEMA tv = {};
            tv.mask = TVIF_PARAM | TVIF_HANDLE;
            tv.hItem = item;
            SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
            auto* record = reinterpret_cast<const PageRecord*>(tv.lParam);
            if (record != nullptr && record->desc.id == id) return item;
            for (HTREEITEM c = next(TVGN_CHILD, item); c != nullptr; c = next(TVGN_NEXT, c))
                pending.push_back(c);
        }
        return nullptr;
    }
    HWND dialog = nullptr;
    CListPropSheet sheet;
};

TEST_F(ListPropSheetTest, CreateReplacesThePlaceholdersWithTheTreeAndTheDefaultPage) {
    // The placeholder's rectangle has to be read before Create, which replaces that window.
    HWND treeMark = GetDlgItem(dialog, kTreeId);
    RECT markRect;
    ASSERT_TRUE(GetWindowRect(treeMark, &markRect));
    ASSERT_TRUE(sheet.Create(dialog, kTreeId, kAreaId, kDefaultTemplate, kNotice));
    HWND tree = sheet.GetTree();
    ASSERT_NE(tree, nullptr);
    // The tree takes over the id of its placeholder, while the one for the page area is gone for
    // good.
    EXPECT_EQ(GetDlgItem(dialog, kTreeId), tree);
    EXPECT_EQ(GetDlgItem(dialog, kAreaId), nullptr);
    char cls[32] = {};
    GetClassNameA(tree, cls, sizeof cls);
    EXPECT_STREQ(cls, "SysTreeView32");
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(tree, GWL_STYLE)), 0x50010037u);
    RECT treeRect;
    ASSERT_TRUE(GetWindowRect(tree, &treeRect));
    EXPECT_EQ(treeRect.left, markRect.left);
    EXPECT_EQ(treeRect.bottom, markRect.bottom);
    EXPECT_NE(sheet.GetPageWindow(), nullptr);
    EXPECT_TRUE(IsWindowVisible(sheet.GetPageWindow()));
    // The default page has a window but no id, so the id alone does not tell whether something is
    // shown.
    EXPECT_EQ(sheet.GetCurrentPageId(), PROPSHEET_NO_PAGE);
    EXPECT_TRUE(TakeLog().empty());  // the default page is nobody's
}

TEST_F(ListPropSheetTest, AddPageRefusesBadIdsAndNamesUntitledPages) {
    ReportRecorder reports;
    CreateWithPages();
    // Each page breaks one rule: an id that needs more than 16 bits, an id already in use, and a
    // parent that does not exist.
    for (PageDesc d : {Page(0x10000, PROPSHEET_NO_PAGE, "Big"),
                       Page(10, PROPSHEET_NO_PAGE, "Again"), Page(30, 99, "Orphan")})
        EXPECT_FALSE(sheet.AddPage(&d)) << d.id;
    EXPECT_FALSE(sheet.AddPage(nullptr));
    // The refused pages left no item behind; only the three good ones are in the tree.
    EXPECT_EQ(SendMessageA(sheet.GetTree(), TVM_GETCOUNT, 0, 0), 3);
    EXPECT_TRUE(reports.Contains("error"));
    EXPECT_EQ(ItemText(ItemOf(20)), "Sound");
    // The tree shows a name made from the id, but GetPage below still returns the empty title.
    EXPECT_EQ(ItemText(ItemOf(21)), "item 21");
    // The child hangs under its parent.
    EXPECT_EQ(
        reinterpret_cast<HTREEITEM>(SendMessageA(sheet.GetTree(), TVM_GETNEXTITEM, TVGN_PARENT,
                                                 reinterpret_cast<LPARAM>(ItemOf(21)))),
        ItemOf(20));
    PageDesc d = {};
    // The id is the key of the lookup; GetPage fills in the rest of the description.
    d.id = 21;
    ASSERT_TRUE(sheet.GetPage(&d));
    EXPECT_EQ(d.parentId, 20u);
    EXPECT_EQ(d.extra, 28u);
    EXPECT_EQ(d.userData, 2100);
    EXPECT_STREQ(d.title, "");
    d.id = 5;
    EXPECT_FALSE(sheet.GetPage(&d));
    // A long title keeps 64 bytes.
    std::string longTitle(100, 'T');
    PageDesc big = Page(40, PROPSHEET_NO_PAGE, longTitle.c_str());
    big.titleLength = 100;
    ASSERT_TRUE(sheet.AddPage(&big));
    EXPECT_EQ(ItemText(ItemOf(40)), std::string(64, 'T'));
}

TEST_F(ListPropSheetTest, PagesAreSwitchedThroughTheTreeWithNoticesInOrder) {
    CreateWithPages();
    ASSERT_TRUE(sheet.SelectPage(PROPSHEET_NO_PAGE));  // the smallest id
    EXPECT_EQ(sheet.GetCurrentPageId(), 10u);
    EXPECT_EQ(Caret(), ItemOf(10));
    // The default page is the one left here and has no procedure of its own to ask, so only the
    // host hears the first notice.
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"host notice 1 10<-none", "page 10 init user=1000 lParam=0",
                                        "host notice 2 10<-none"}));
    HWND first = sheet.GetPageWindow();
    EXPECT_EQ(GetParent(first), dialog);
    EXPECT_EQ(GetWindowLongPtrA(first, DWLP_USER), 1000);

    ASSERT_TRUE(sheet.SelectPage(21));
    EXPECT_EQ(sheet.GetCurrentPageId(), 21u);
    EXPECT_EQ(Caret(), ItemOf(21));
    // The old page's window is destroyed, not hidden, so its handle must not be used after a
    // switch.
    EXPECT_FALSE(IsWindow(first));
    // The page being left is asked first, then the host. Only when both agree is the old page
    // destroyed, the new one created and the host told that the change is done. The new page gets
    // no notice, only its initialisation.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{
                             "page 10 notice 1 21<-10", "host notice 1 21<-10", "page 10 destroy",
                             "page 21 init user=2100 lParam=0", "host notice 2 21<-10"}));

    // The page shown stays unless forced; Refresh re-creates it.
    ASSERT_TRUE(sheet.ShowPage(21, false));
    EXPECT_TRUE(TakeLog().empty());
    HWND before = sheet.GetPageWindow();
    ASSERT_TRUE(sheet.Refresh());
    EXPECT_NE(sheet.GetPageWindow(), before);
    // A refresh goes through the full switch with the same id on both sides, so a page can refuse
    // that too.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{
                             "page 21 notice 1 21<-21", "host notice 1 21<-21", "page 21 destroy",
                             "page 21 init user=2100 lParam=0", "host notice 2 21<-21"}));

    // The host's WM_ACTIVATE reaches the current page's procedure.
    SendMessageA(dialog, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"page 21 activate"});

    // Back to the default page.
    ASSERT_TRUE(sheet.ShowPage(PROPSHEET_NO_PAGE, false));
    EXPECT_EQ(sheet.GetCurrentPageId(), PROPSHEET_NO_PAGE);
    EXPECT_EQ(sheet.GetCurrentRecord(), nullptr);
    // No init line follows the destroy, because the default page does not use PageProc.
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"page 21 notice 1 none<-21 (default)",
                                        "host notice 1 none<-21 (default)", "page 21 destroy",
                                        "host notice 2 none<-21 (default)"}));
    ReportRecorder reports;
    // An unknown id is a real failure, unlike a change that was refused: it returns false and is
    // reported.
    EXPECT_FALSE(sheet.ShowPage(77, false));
    EXPECT_FALSE(sheet.SelectPage(77));
    EXPECT_TRUE(reports.Contains("error"));
}

TEST_F(ListPropSheetTest, ANoticeAnswerKeepsThePageAndTheTreeSelection) {
    CreateWithPages();
    ASSERT_TRUE(sheet.SelectPage(10));
    // Throws away the notices of the first selection, which are not the subject here.
    TakeLog();
    HWND shown = sheet.GetPageWindow();

    g_pageVeto = 10;
    ASSERT_TRUE(sheet.ShowPage(20, false));  // cancelled: still a success
    // Once the page refuses, the host is not asked.
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"page 10 notice 1 20<-10"});
    // Goes through the tree this time: the call succeeds, yet the page and its window stay and the
    // selection is back on item 10.
    ASSERT_TRUE(sheet.SelectPage(20));
    EXPECT_EQ(sheet.GetCurrentPageId(), 10u);
    EXPECT_EQ(sheet.GetPageWindow(), shown);
    EXPECT_EQ(Caret(), ItemOf(10));
    TakeLog();

    g_pageVeto = PROPSHEET_NO_PAGE;
    g_hostVeto = true;
    ASSERT_TRUE(sheet.SelectPage(20));
    // Now the page agrees and the host refuses. Both were asked, but there is no destroy and no
    // second notice.
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"page 10 notice 1 20<-10", "host notice 1 20<-10"}));
    EXPECT_EQ(sheet.GetCurrentPageId(), 10u);
    EXPECT_EQ(Caret(), ItemOf(10));

    // With both vetoes lifted the same call goes through, so the refusals left nothing behind that
    // blocks a later change.
    g_hostVeto = false;
    ASSERT_TRUE(sheet.SelectPage(20));
    EXPECT_EQ(sheet.GetCurrentPageId(), 20u);
    EXPECT_EQ(Caret(), ItemOf(20));
}

TEST_F(ListPropSheetTest, DestroyingTheHostReleasesTheSheetsWindows) {
    CreateWithPages();
    ASSERT_TRUE(sheet.SelectPage(20));
    TakeLog();
    HWND tree = sheet.GetTree();
    ASSERT_TRUE(DestroyWindow(dialog));
    // Keeps TearDown from destroying the window a second time.
    dialog = nullptr;
    EXPECT_FALSE(IsWindow(tree));
    // The sheet learns of the end through the host's messages and drops its handles and its
    // current page by itself, without a call to Release.
    EXPECT_EQ(sheet.GetTree(), nullptr);
    EXPECT_EQ(sheet.GetPageWindow(), nullptr);
    EXPECT_EQ(sheet.GetCurrentPageId(), PROPSHEET_NO_PAGE);
    // Only the destroy is logged: no notice is sent, so neither page nor host can hold up the end
    // of the dialog.
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"page 20 destroy"});
    sheet.Release();  // nothing left to destroy
    ReportRecorder reports;
    EXPECT_FALSE(sheet.SelectPage(20));  // the pages are gone
}

}  // namespace
