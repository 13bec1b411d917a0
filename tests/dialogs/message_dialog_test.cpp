// The message dialog on scripted frames: what closes it and how the caller learns whether a
// click did, the check box that ticks instead of closing, and the refusals.
#include "dialogs/message_dialog.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "dialog_fixture.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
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

// A picture of 8 x 8 pixels in two colours, checked in blocks of 2, drawn four times enlarged at
// (16, 16) by a task drawn above everything else, with no filter of its own.
constexpr std::uint32_t kCheckLight = 0xF0E0D0, kCheckDark = 0x102030;
CVTexture* g_checks = nullptr;

TaskResult* EnlargedChecksDraw(TaskResult* out, CTaskInfo*) {
    *out = TASK_DONE;
    if (FAILED(g_Graphics.BeginScene())) return out;
    const RECT all{0, 0, 8, 8};
    DrawSprite(&g_Graphics, nullptr, 16, 16, g_checks, &all, 0.0f, 0.0f, 4.0f, 4.0f, 0.0f, 0xFFFFFF,
               255, 0);
    g_Graphics.EndScene();
    return out;
}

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

// The frame is scaled with the smoothing filter while the dialog opens; what is drawn after it
// is sampled with the point filter again, so an enlarged picture keeps its hard edges.
TEST_F(MessageDialog, WhatIsDrawnAfterTheScalingFrameKeepsItsHardEdges) {
    struct Release {
        ~Release() {
            if (g_checks != nullptr) g_Graphics.ReleaseTexture(g_checks);
            g_checks = nullptr;
        }
    } release;
    ASSERT_EQ(g_Graphics.CreateTexture(&g_checks, 8, 1, D3DFMT_UNKNOWN, false, ""), S_OK);
    CSTexture staging;
    ASSERT_EQ(staging.Create(&g_Graphics, 8, D3DFMT_UNKNOWN), S_OK);
    void* bits = nullptr;
    INT pitch = 0;
    ASSERT_EQ(staging.LockRect(0, nullptr, 0, &bits, &pitch), S_OK);
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x)
            reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(bits) + y * pitch)[x] =
                0xFF000000u | ((x / 2 + y / 2) % 2 ? kCheckDark : kCheckLight);
    staging.UnlockRect(0);
    ASSERT_EQ(g_checks->UpdateFrom(&staging), S_OK);
    CTaskInfo* after = CreateTask(SOURCE_POS, nullptr, "after");
    after->SetStep(IdleStep, nullptr);
    after->SetDrawStep(EnlargedChecksDraw, nullptr);
    after->SetDrawPriority(1000);
    after->SetReleaseProc(IdleRelease);
    ShowTask(after);
    LinkTask(nullptr, after, 1);

    ASSERT_EQ(Open(20), S_OK);
    for (int i = 0; i < 3 && (Work() == nullptr || Work()->GetPhase() != 2); ++i) Frame();
    Frame();
    ASSERT_EQ(Work()->GetPhase(), 2u) << "the frame is still scaling";
    const kqtest::Image screen = Screen();
    for (UINT y = 0; y < 32; ++y)
        for (UINT x = 0; x < 32; ++x) {
            const std::uint32_t expected = (x / 8 + y / 8) % 2 ? kCheckDark : kCheckLight;
            ASSERT_EQ(screen.at(16 + x, 16 + y) & 0xFFFFFF, expected) << x << ", " << y;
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
