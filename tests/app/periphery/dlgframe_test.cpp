// The dialog frame driven headless: its message routing, and the list box subclass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dlgframe.h"
#include "platform/dialogs/dialogs.h"
#include "platform/user/headless.h"
#include "platform/user/user32.h"

namespace {

using platform::dialogs::DialogBuilder;

// Two tests drive headless windows: one checks that a frame turns window messages into calls of
// its virtual operations, the other that a list box subclass can be put on and taken off.
// RecordingFrame notes a line for each call it cares about, and the test compares their order with
// an expected list. CountingSubclass counts one message and passes everything on to its base. The
// fixture registers one template for the suite and opens a plain host dialog around each test,
// which serves as the parent of the list box.
constexpr int kFrameHostTemplate = 9110;

class DialogFrameTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite: the template must be registered before
    // CreateDialogParamA asks for its number.
    static void SetUpTestSuite() {
        platform::user::headless::UseHeadless();
        platform::dialogs::SelectFront(platform::dialogs::Front::Headless);
        InitCommonControls();
        platform::dialogs::RegisterDialogTemplate(kFrameHostTemplate,
                                                  DialogBuilder(320, 170)
                                                      .Caption("Settings")
                                                      .Style(WS_POPUP | WS_CAPTION | WS_SYSMENU)
                                                      .Build());
    }
    void SetUp() override {
        dialog =
            CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kFrameHostTemplate), nullptr, HostProc, 0);
        ASSERT_NE(dialog, nullptr);
    }
    void TearDown() override {
        // TearDown runs even when the assertion in SetUp failed, so the handle may still be null
        // here.
        if (dialog != nullptr) DestroyWindow(dialog);
    }
    static INT_PTR HostProc(HWND, UINT message, WPARAM, LPARAM) {
        return message == WM_INITDIALOG ? TRUE : FALSE;
    }
    HWND dialog = nullptr;
};

class RecordingFrame : public CDlgframe {
public:
    void OnInitDialog(HWND) override { calls.push_back("init"); }
    void OnDestroy(HWND) override { calls.push_back("destroy"); }
    void OnSize(HWND, UINT type, int w, int h) override {
        calls.push_back("size " + std::to_string(type) + " " + std::to_string(w) + "x" +
                        std::to_string(h));
    }
    // With allowClose left at FALSE, WM_CLOSE leaves only a "cancel" line and the window lives on
    // until DestroyWindow.
    BOOL OnCancel(HWND) override {
        calls.push_back("cancel");
        return allowClose;
    }
    INT_PTR OnCommand(HWND, HWND, UINT id, UINT code) override {
        calls.push_back("command " + std::to_string(id) + " " + std::to_string(code));
        return 5;
    }
    // Notes one chosen message only, so that other traffic reaching this handler cannot upset the
    // expected list.
    INT_PTR DefaultProc(HWND, UINT message, WPARAM, LPARAM) override {
        if (message == WM_APP + 9) calls.push_back("other");
        return 0;
    }
    std::vector<std::string> calls;
    BOOL allowClose = FALSE;
};

TEST_F(DialogFrameTest, RoutesMessagesToItsOperations) {
    RecordingFrame frame;
    HWND window = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kFrameHostTemplate), nullptr,
                                     &CDlgframe::DialogProc, reinterpret_cast<LPARAM>(&frame));
    ASSERT_NE(window, nullptr);
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_EQ(frame.initialRect.left, r.left);
    EXPECT_EQ(frame.initialRect.right, r.right);
    // Drops whatever was recorded during creation, so the list starts with the messages sent
    // below.
    frame.calls.clear();
    MoveWindow(window, 40, 50, 300, 200, TRUE);
    GetWindowRect(window, &r);
    EXPECT_EQ(frame.windowRect.left, 40);
    EXPECT_EQ(frame.windowRect.bottom, r.bottom);
    // The low word is the id and the high word the code, hence "command 1234 7".
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(1234, 7), 0);
    SendMessageA(window, WM_CLOSE, 0, 0);  // OnCancel refuses: the dialog stays
    SendMessageA(window, WM_APP + 9, 0, 0);
    EXPECT_TRUE(IsWindow(window));
    DestroyWindow(window);
    std::vector<std::string> expected = {"command 1234 7", "cancel", "other", "destroy"};
    std::vector<std::string> routed;
    // rfind with position 0 matches a prefix only; size lines are left out because their number is
    // not part of what is checked.
    for (const std::string& c : frame.calls)
        if (c.rfind("size", 0) != 0) routed.push_back(c);
    EXPECT_EQ(routed, expected);
}

class CountingSubclass : public ListBoxSubclass {
public:
    // Counts, then forwards: without the base call the string would not reach the list and its
    // count would stay 0.
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == LB_ADDSTRING) ++adds;
        return ListBoxSubclass::OnMessage(message, wParam, lParam);
    }
    int adds = 0;
};

TEST_F(DialogFrameTest, ListBoxSubclassForwardsAndUndoesItself) {
    HWND list = CreateWindowExA(0, "ListBox", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, dialog,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    // Taken before subclassing, to compare with the procedure found after Unsubclass.
    auto own = GetWindowLongPtrA(list, GWLP_WNDPROC);
    CountingSubclass sub;
    ASSERT_TRUE(sub.Subclass(list));
    EXPECT_EQ(SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one")), 0);
    EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(sub.adds, 1);
    sub.Unsubclass();  // empties the list and gives its procedure back
    EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(GetWindowLongPtrA(list, GWLP_WNDPROC), own);
    EXPECT_EQ(GetWindowLongPtrA(list, GWLP_USERDATA), 0);

    // The same object is attached a second time, so Unsubclass has to leave it reusable.
    ASSERT_TRUE(sub.Subclass(list));
    DestroyWindow(list);  // the subclass undoes itself on WM_DESTROY
    EXPECT_EQ(sub.GetListBox(), nullptr);
}

}  // namespace
