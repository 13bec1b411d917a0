// The message dialog on scripted frames: what closes it and how the caller learns whether a
// click did, the check box that ticks instead of closing, and the refusals.
#include "dialogs/message_dialog.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "dialog_fixture.h"
#include "ui/ui_control.h"

namespace {

class MessageDialog : public dlgtest::DialogTest {
public:
    HRESULT Open(DWORD kind, DWORD textAlignment = 0, const char* text = "AB") {
        return OpenMessageDialogEs(&es, nullptr, 10, 100, &byMouse, text, kind, textAlignment, 0);
    }
    CTWork_MessageDialog* Work() {
        DuVUR::CItem* root = g_UiControl.GetRootItem()->FindChild(120);
        return root != nullptr ? root->GetUserPointer<CTWork_MessageDialog>() : nullptr;
    }
    void WaitOpen() {
        for (int i = 0; i < 30 && (Work() == nullptr || Work()->GetPhase() != 4); ++i) Frame();
        ASSERT_NE(Work(), nullptr);
        ASSERT_EQ(Work()->GetPhase(), 4u);
    }
    void WaitEnd() {
        for (int i = 0; i < 30 && es != nullptr; ++i) Frame();
        EXPECT_EQ(es, nullptr);
    }
    CTaskInfo* es = nullptr;
    BYTE byMouse = 7;
};

TEST_F(MessageDialog, ClosesOnAClickAnywhereOnDecideAndOnCancel) {
    struct Case {
        const char* name;
        DWORD press;  // held for one frame, then released
        BYTE byMouse;
    };
    const Case cases[] = {
        {"left click", 0x1, 1},
        {"right click", 0x2, 1},
        {"decide", 0x80, 0},
        {"cancel", 0x100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        byMouse = 7;
        ASSERT_EQ(Open(20), S_OK);
        WaitOpen();
        MoveTo(100, 100);
        Frame(c.press);
        if (c.byMouse == 1) {
            EXPECT_EQ(Work()->GetPhase(), 4u) << "a click is taken at its release";
            Frame(c.press);
            EXPECT_EQ(Work()->GetPhase(), 4u);
        }
        Frame();
        EXPECT_GE(Work()->GetPhase(), 5u);
        EXPECT_EQ(byMouse, c.byMouse);
        WaitEnd();
    }
}

TEST_F(MessageDialog, TheFocusedCheckBoxTicksAndOnlyAClickElsewhereCloses) {
    CGameSystemInf* inf = GetGameSystemInf();
    ASSERT_TRUE(inf->SetConfirmEnabled(4, true));
    ASSERT_EQ(Open(4), S_OK);
    WaitOpen();
    const DuVUR::CItem* box = Work()->GetCheckBox().item;
    ASSERT_FALSE(box->IsDisabled());
    ClickAt(box->GetX() + 3, box->GetY() + 3);
    EXPECT_EQ(Work()->GetPhase(), 4u);
    Frame(0x80);  // decide on the focused box ticks it again
    Frame();
    EXPECT_EQ(Work()->GetPhase(), 4u);
    ClickAt(box->GetX() + 3, box->GetY() + 3);  // ticked once more: on
    MoveTo(10, 10);
    Frame();
    Frame(0x1);
    Frame();
    EXPECT_EQ(byMouse, 1);
    WaitEnd();
    EXPECT_FALSE(inf->IsConfirmEnabled(4)) << "the ticked box switched the message off";
    EXPECT_EQ(Open(4), 1) << "a switched-off message shows nothing";
    EXPECT_EQ(es, nullptr);
    ASSERT_TRUE(inf->SetConfirmEnabled(4, true));
}

TEST_F(MessageDialog, TextAlignmentsCentreTheNarrowedTextAndFiveIsRefused) {
    EXPECT_EQ(Open(20, 5), E_INVALIDARG);
    EXPECT_EQ(es, nullptr);
    for (DWORD a = 0; a < 5; ++a) {
        SCOPED_TRACE(a);
        ASSERT_EQ(Open(20, a, "AAA\nA"), S_OK);
        WaitOpen();
        // Three 20 px glyphs and margins of 20: the window is 100 wide around the 60 px text.
        EXPECT_EQ(Work()->GetWindowWidth(), 100);
        EXPECT_EQ(Work()->GetTextX(), 512 - 50 + 20);
        Frame(0x100);
        WaitEnd();
    }
}

TEST_F(MessageDialog, PictureHalfOpen) {
    ASSERT_TRUE(GetGameSystemInf()->SetConfirmEnabled(4, true));
    ASSERT_EQ(Open(4), S_OK);
    for (int i = 0; i < 3 && (Work() == nullptr || Work()->GetPhase() != 2); ++i) Frame();
    for (int i = 0; i < 6; ++i) Frame();
    EXPECT_EQ(dlgtest::CompareWithReference("message_half_open", Screen()), "");
    WaitOpen();
    EXPECT_EQ(dlgtest::CompareWithReference("message_open", Screen()), "");
}

}  // namespace
