// The yes/no dialog on scripted frames: its answers and where they came from, the check box, the
// open and close motion, and the embedded and interrupting forms.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/result_codes.h"
#include "core/task_utility.h"
#include "data/cd3_reader.h"
#include "data/game_system_inf.h"
#include "dialog_fixture.h"
#include "dialogs/interrupt_bg.h"
#include "dialogs/query_dialog.h"
#include "formats/cd3_writer.h"
#include "graphics/graphics.h"
#include "graphics/vfs.h"
#include "platform/d3d9/headless.h"
#include "ui/ui_control.h"
#include "ui/ui_item.h"

namespace {

using dlgtest::DialogTest;

// Fixture that owns the variables the dialog writes its results into. They are members, not locals
// of Open, because the dialog runs over many later frames and fills them in after Open has
// returned. A test calls Open, then WaitOpening to stop in phase 2 (the opening motion) or
// WaitOpen to go on to phase 4, where input is accepted.
class QueryDialog : public DialogTest {
public:
    // Starts a yes/no dialog in slot and hands back its work object, or null if none could be
    // found. The descriptor is a local, but answer, byMouse and check point at variables that must
    // live as long as the dialog: the check value, for instance, is written again at each click on
    // the box.
    CTWork_QueryDialog* Open(DWORD style, int* check = nullptr) {
        SQueryDialogDesc d{};
        EXPECT_EQ(InitQueryDialogDesc(&d), S_OK);
        d.alignment = 1;
        d.message = "ABC";
        d.yesCaption = "A";
        d.noCaption = "B";
        d.glyphPageSize = 256;
        d.movePriority = 10;
        d.drawPriority = 100;
        d.rootItemId = 120;
        d.answer = &answer;
        d.byMouse = &byMouse;
        d.style = style;
        d.checkValue = check;
        EXPECT_EQ(CreateQueryDialogTask(&slot, nullptr, &d), S_OK);
        return Work();
    }
    // Looks the work object up from slot on each call instead of keeping a pointer. The slot goes
    // back to null when the dialog ends, so a kept pointer would dangle after the closing motion,
    // while this returns null.
    CTWork_QueryDialog* Work() {
        CTWork_QueryDialog* w = nullptr;
        if (slot == nullptr || FAILED(CastTaskWork<CTWork_QueryDialog>(slot, &w))) return nullptr;
        return w;
    }
    // Frames until the dialog runs its opening motion (a new task first moves a frame later).
    void WaitOpening(DWORD held = 0) {
        // The null test comes before GetPhase so that a dialog which ends early stops the loop and
        // is reported by the assertion below. A failed ASSERT here leaves only this helper, not
        // the calling test.
        for (int i = 0; i < 3 && Work() != nullptr && Work()->GetPhase() != 2; ++i) Frame(held);
        ASSERT_NE(Work(), nullptr);
        ASSERT_EQ(Work()->GetPhase(), 2u);
    }
    // Frames until the dialog waits for an answer.
    void WaitOpen() {
        // Up to 30 frames of 16 ms is 480 ms, well past the 200 ms opening motion, so running out
        // of frames means the dialog is stuck and not merely slow.
        for (int i = 0; i < 30 && Work() != nullptr && Work()->GetPhase() != 4; ++i) Frame();
        ASSERT_NE(Work(), nullptr);
        ASSERT_EQ(Work()->GetPhase(), 4u);
    }
    // Gives the middle of a button in the coordinates ClickAt and MoveTo take. An item at x 400
    // that is 120 wide gives 460. Button 0 is yes, 1 is no and 2 is the check box.
    POINT Centre(DWORD button) {
        const DuVUR::CItem* item = Work()->GetButton(button).item;
        return POINT{item->GetX() + item->GetWidth() / 2, item->GetY() + item->GetHeight() / 2};
    }
    // Holds the running dialog's task. Tests wait for it to become null as the sign that the
    // dialog has closed by itself.
    CTaskInfo* slot = nullptr;
    // 99 is none of the dialog's answers (1, 0 and -1), so finding it unchanged proves that
    // nothing was answered.
    int answer = 99;
    BYTE byMouse = 0;
};

// Each case opens a fresh dialog, performs one action and checks the answer together with byMouse,
// which is 1 for the clicks and the right button and 0 for the keys.
TEST_F(QueryDialog, AnswersAndWhereTheyCameFrom) {
    struct Case {
        const char* name;
        DWORD style;
        bool autoSelect;
        int action;  // 0 click yes, 1 click no, 2 decide, 3 cancel key, 4 right button
        int answer;
        BYTE byMouse;
        LONG noStatus;  // after answering (a clicked button loses the focus as the dialog closes)
    };
    // The two decide cases send the same key and differ only in the style: with auto-select on,
    // 0x20 puts the focus on no and 0x30 on yes. The cancel key needs style bit 0x1, and adding
    // 0x1000 turns its answer into -1.
    const Case cases[] = {
        {"click yes", 0, false, 0, 1, 1, 0},
        {"click no", 0, false, 1, 0, 1, 0},
        {"decide on no focused by auto-select", 0x20, true, 2, 0, 0, 0},
        {"decide on yes focused by auto-select", 0x30, true, 2, 1, 0, 0},
        {"cancel key answers -1 with 0x1000", 0x1001, false, 3, -1, 0, 0},
        {"right button answers no", 0x1, false, 4, 0, 1, 2},
        {"cancel without 0x1 does nothing", 0, false, 3, 99, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before Open, since the focus the decide cases rely on has to be in place by the time
        // the dialog waits for an answer.
        GetGameSystemInf()->SetAutoSelectDefault(c.autoSelect);
        answer = 99;
        byMouse = 0;
        Open(c.style);
        WaitOpen();
        const POINT yes = Centre(0), no = Centre(1);
        switch (c.action) {
            case 0:
                ClickAt(yes.x, yes.y);
                break;
            case 1:
                ClickAt(no.x, no.y);
                break;
            case 2:
                // One frame with the key down and one with it up, so the press is over before the
                // results are read.
                Frame(0x80);
                Frame();
                break;
            case 3:
                Frame(0x100);
                Frame();
                break;
            case 4:
                Frame(0x2);
                Frame();
                break;
        }
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(byMouse, c.byMouse);
        // An unanswered dialog waits in phase 4 without end, so the test has to end the task
        // itself. Otherwise the loop below would use up its 20 frames with the slot still filled.
        if (c.answer == 99) {
            EXPECT_EQ(Work()->GetPhase(), 4u);
            EndTask(slot);
        } else {
            // The right button leaves status 2 on no, unlike a click on it, which leaves 0.
            EXPECT_EQ(Work()->GetButton(1).status, c.noStatus);
        }
        for (int i = 0; i < 20 && slot != nullptr; ++i) Frame();
        EXPECT_EQ(slot, nullptr) << "the dialog ends once it has closed";
        Frame();
        // The next dialog opens in the same place, so a pointer left where it clicked would
        // already be resting on a button. The corner of the 1024 by 576 screen lies outside the
        // window.
        MoveTo(1020, 570);
        Frame();
    }
    // The setting lives in a global object and would carry over into later tests.
    GetGameSystemInf()->SetAutoSelectDefault(false);
}

TEST_F(QueryDialog, TheCheckBoxTogglesWithoutClosing) {
    // 7 is neither ticked nor unticked, so the 0 found after Open shows that the dialog wrote it.
    int check = 7;
    Open(0, &check);
    EXPECT_EQ(check, 0) << "cleared at open";
    WaitOpen();
    const POINT box = Centre(2);
    const POINT yes = Centre(0);
    EXPECT_LT(box.y, yes.y) << "the box stands above the buttons";
    ClickAt(box.x, box.y);
    EXPECT_EQ(check, 1);
    ClickAt(box.x, box.y);
    EXPECT_EQ(check, 0);
    // The third click leaves the box ticked, so the check after yes also proves that answering
    // keeps the tick.
    ClickAt(box.x, box.y);
    EXPECT_EQ(Work()->GetPhase(), 4u);
    ClickAt(yes.x, yes.y);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(check, 1);

    // Without a check value the box is a disabled item.
    for (int i = 0; i < 20 && slot != nullptr; ++i) Frame();
    // The same slot is used again, which is why the frames above let the first dialog finish
    // closing.
    Open(0, nullptr);
    WaitOpen();
    EXPECT_TRUE(Work()->GetButton(2).item->IsDisabled());
}

TEST_F(QueryDialog, MotionCurvesAnimationOffAndInputWhileClosing) {
    Open(0);
    WaitOpening();
    Frame();  // 16 ms of 200
    EXPECT_EQ(Work()->GetPhase(), 2u);
    // The fade is linear and uses integer division: 16 * 255 / 200 = 4080 / 200 = 20.
    EXPECT_EQ(Work()->GetAlpha(), 16u * 255 / 200);
    // The scale grows from 0.9 to 1.0 with the square root of the elapsed share, so it runs ahead
    // of the fade: sqrt(0.08) is about 0.283, which gives about 0.928 after 8% of the time.
    EXPECT_FLOAT_EQ(Work()->GetScale(),
                    static_cast<float>(double(0.9f) + double(0.1f) * std::sqrt(16.0 / 200)));
    EXPECT_TRUE(Work()->GetRootItem()->IsDisabled()) << "no input while opening";
    WaitOpen();
    EXPECT_EQ(Work()->GetAlpha(), 255u);
    EXPECT_FALSE(Work()->GetRootItem()->IsDisabled());

    // Both centres are taken while the dialog waits, because the click on no is made after closing
    // has begun.
    const POINT yes = Centre(0), no = Centre(1);
    ClickAt(yes.x, yes.y);
    EXPECT_EQ(answer, 1);
    // Closing: a click on no changes nothing.
    ClickAt(no.x, no.y);
    EXPECT_EQ(answer, 1);
    // An alpha under 255 shows that the closing motion was really running when the second click
    // came.
    EXPECT_LT(Work()->GetAlpha(), 255u);
    for (int i = 0; i < 20 && slot != nullptr; ++i) Frame();

    // Two separate ways to skip the motion: the first pass switches the animation setting off with
    // no key held, the second leaves it on and holds 0x1000 in each frame, from the first one on.
    for (int skip = 0; skip < 2; ++skip) {
        SCOPED_TRACE(skip == 0 ? "animation off" : "fast-forward held");
        GetGameSystemInf()->SetInterfaceAnimation(skip != 0);
        const DWORD held = skip == 0 ? 0 : 0x1000;
        Open(0);
        WaitOpening(held);
        Frame(held);
        // A single frame in phase 2 reaches the end values, and the next one moves on to phase 4.
        // With the motion running, the same frame would give an alpha of 20.
        EXPECT_EQ(Work()->GetAlpha(), 255u);
        EXPECT_FLOAT_EQ(Work()->GetScale(), 1.0f);
        Frame(held);
        EXPECT_EQ(Work()->GetPhase(), 4u);
        Frame(held | 0x80);  // nothing focused: decide does nothing
        // Nothing was answered, so the dialog would stay open and keep the slot from the next
        // pass.
        EndTask(slot);
        Frame(held);
    }
    GetGameSystemInf()->SetInterfaceAnimation(true);
}

TEST_F(QueryDialog, TheWindowReachesTheMessagesRightEdgeAndFitsTheFrame) {
    // The message's lines are centred in a 1024-wide field: the window's content is as wide as
    // their right edge (512 + half the widest line), at least two buttons of 120 and their 20.
    struct Case {
        const char* message;
        LONG width;
    };
    // The widths come to 582 and 852. The two-button minimum of 2 * 120 + 20 = 260 plays no part,
    // as even the short message reaches 542.
    const Case cases[] = {
        {"ABC", 512 + 30 + 2 * 20},                              // 3 glyphs of 20 px
        {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 512 + 300 + 2 * 20},  // 30 glyphs: 852
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        SQueryDialogDesc d{};
        InitQueryDialogDesc(&d);
        d.message = c.message;
        d.yesCaption = "A";
        d.noCaption = "B";
        d.glyphPageSize = 256;
        d.rootItemId = 120;
        d.answer = &answer;
        d.alignment = 1;
        ASSERT_EQ(CreateQueryDialogTask(&slot, nullptr, &d), S_OK);
        EXPECT_EQ(Work()->GetWindowWidth(), c.width);
        // The sum is 100 for both messages, since each takes a single line.
        EXPECT_EQ(Work()->GetWindowHeight(), 20 + 20 + 10 + 38 + 12);
        // The window stands centred on the screen, like the lines: as much room left of them as
        // right of them.
        const LONG left = Work()->GetRootItem()->GetX();
        const LONG lineWidth = 20 * static_cast<LONG>(std::strlen(c.message));
        // For "ABC" the window is 582 wide and starts at (1024 - 582) / 2 = 221. The line covers
        // 482 to 542, which leaves 482 - 221 = 261 on the left and 803 - 542 = 261 on the right.
        EXPECT_EQ((512 - lineWidth / 2) - left, left + c.width - (512 + lineWidth / 2));
        EndTask(slot);
        Frame();
    }
}

TEST_F(QueryDialog, EmbeddedFormAppliesTheCheckBoxAndSwitchedOffKindsAskNothing) {
    CGameSystemInf* inf = GetGameSystemInf();
    // Kind 3 is switched off first, so the call returns 1, creates no task and leaves the answer
    // alone. 1 passes SUCCEEDED, so a caller has to compare with S_OK to know whether a question
    // is on the screen.
    ASSERT_TRUE(inf->SetConfirmEnabled(3, false));
    CTaskInfo* es = nullptr;
    EXPECT_EQ(
        OpenQueryDialogEs(&es, nullptr, 10, 100, &answer, &byMouse, "A", nullptr, nullptr, 0, 3),
        1);
    EXPECT_EQ(es, nullptr);
    EXPECT_EQ(answer, 99);
    // A null answer pointer is refused.
    EXPECT_EQ(
        OpenQueryDialogEs(&es, nullptr, 10, 100, nullptr, &byMouse, "A", nullptr, nullptr, 0, 20),
        E_INVALIDARG);

    ASSERT_TRUE(inf->SetConfirmEnabled(3, true));
    ASSERT_EQ(
        OpenQueryDialogEs(&es, nullptr, 10, 100, &answer, &byMouse, "A", nullptr, nullptr, 0, 3),
        S_OK);
    // The dialog's root item, id 120, appears some frames after the call, so the test polls for
    // it. This dialog runs in es and not in slot, so the phase helpers cannot be used on it.
    for (int i = 0; i < 3 && g_UiControl.GetRootItem()->FindChild(120) == nullptr; ++i) Frame();
    DuVUR::CItem* root = g_UiControl.GetRootItem()->FindChild(120);
    ASSERT_NE(root, nullptr);
    // 20 frames of 16 ms make 320 ms and outlast the 200 ms opening, during which the root item is
    // disabled and takes no clicks.
    for (int i = 0; i < 20; ++i) Frame();
    DuVUR::CItem* box = root->FindChild(2);
    ASSERT_NE(box, nullptr);
    ASSERT_FALSE(box->IsDisabled()) << "kinds 0-17 show the check box";
    ClickAt(box->GetX() + 5, box->GetY() + 5);
    DuVUR::CItem* no = root->FindChild(1);
    // The answer is no on purpose: the tick switches the question off without needing a yes.
    ClickAt(no->GetX() + 5, no->GetY() + 5);
    EXPECT_EQ(answer, 0);
    for (int i = 0; i < 20 && es != nullptr; ++i) Frame();
    EXPECT_EQ(es, nullptr);
    EXPECT_FALSE(inf->IsConfirmEnabled(3)) << "the ticked box switched the question off";
    // The confirm setting is global, so it is put back for the tests that follow.
    ASSERT_TRUE(inf->SetConfirmEnabled(3, true));
}

TEST_F(QueryDialog, TheInterruptingFormRunsOverTheCapturedScreenAndRefusesASecond) {
    ASSERT_EQ(OpenQueryDialog(0, &answer, &byMouse, "A", nullptr, nullptr, 0, 20), S_OK);
    // The refusal comes at once, before a single frame has run, and leaves the first dialog in
    // place to be answered below.
    EXPECT_EQ(OpenQueryDialog(0, &answer, &byMouse, "A", nullptr, nullptr, 0, 20), E_STILL_PENDING);
    for (int i = 0; i < 20; ++i) Frame();
    DuVUR::CItem* root = g_UiControl.GetRootItem()->FindChild(120);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(g_UiControl.GetLayer(), 2u) << "the pushed root and the dialog each raise the layer";
    // The captured screen lies under the dialog as the frozen background.
    int frozen = 0;
    const CTaskNode* children = controller.GetRoot()->GetChildren();
    // The child list is a ring closed by a head node that carries no task of its own here: the
    // walk starts after the head and stops on reaching it again.
    for (const CTaskNode* n = children->GetNext(); n != children; n = n->GetNext()) {
        CTaskInfo* child = CTaskInfo::OwnerOf(n);
        // Gives null for tasks of other kinds, so only frozen backgrounds are counted.
        if (auto* bg = dynamic_cast<CTWork_InterruptBg*>(child->GetWork())) {
            ++frozen;
            EXPECT_TRUE(child->IsVisible());
            EXPECT_EQ(child->GetDrawPriority(), INTERRUPT_BG_DRAW_PRIORITY);
            EXPECT_EQ(bg->width, 1024u);
            EXPECT_EQ(bg->height, 576u);
        }
    }
    // Exactly one: the refused second call must not have added a background of its own.
    EXPECT_EQ(frozen, 1);
    DuVUR::CItem* yes = root->FindChild(0);
    ClickAt(yes->GetX() + 5, yes->GetY() + 5);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(byMouse, 1);
    for (int i = 0; i < 20; ++i) Frame();
    EXPECT_EQ(g_UiControl.GetRootItem()->FindChild(120), nullptr);
    EXPECT_EQ(g_UiControl.GetLayer(), 0u);
    // Closing undoes both steps of opening: the layer falls from 2 to 0 and the controller runs
    // its default root again.
    EXPECT_EQ(controller.GetRoot(), controller.GetDefaultRoot());
}

TEST_F(QueryDialog, TheCapturedPictureComesBackAfterADeviceReset) {
    // The wrapper is needed because a fatal assertion inside the helper ends only the helper, and
    // the test would go on without a picture.
    ASSERT_NO_FATAL_FAILURE(ShowScenePicture(0x2060C0u, 0xC06020u, true));
    Frame();
    ASSERT_EQ(OpenQueryDialog(0, &answer, &byMouse, "A", nullptr, nullptr, 0, 20), S_OK);
    for (int i = 0; i < 20; ++i) Frame();
    // The mask drops the top byte, so only the colour is compared. Two points far apart are
    // sampled to cover both sides of the picture.
    const std::uint32_t before = Screen().at(10, 10) & 0xFFFFFF;
    const std::uint32_t beforeRight = Screen().at(1000, 500) & 0xFFFFFF;
    ASSERT_NE(before, 0u) << "the captured picture is drawn";
    // A reset (as a switch of the screen mode makes) loses every video texture's pixels.
    g_Graphics.SetDeviceCallbacks(
        [](CGraphics*, void*) { return g_VFS.ReleaseDeviceObjects() == S_OK; },
        [](CGraphics* g, void*) { return g_VFS.Create(g->GetDevice(), 1024, 576) == S_OK; },
        nullptr);
    platform::d3d9::LoseDevice(g_Graphics.GetDevice(), 0);
    ASSERT_EQ(g_Graphics.RestoreLostDevice(true), S_OK);
    // g_Graphics is shared, so the callbacks are taken off before another test can run into them.
    g_Graphics.SetDeviceCallbacks(nullptr, nullptr, nullptr);
    Frame();
    EXPECT_EQ(Screen().at(10, 10) & 0xFFFFFF, before);
    EXPECT_EQ(Screen().at(1000, 500) & 0xFFFFFF, beforeRight);
    // Answered and closed: the screen under it goes on.
    DuVUR::CItem* root = g_UiControl.GetRootItem()->FindChild(120);
    ASSERT_NE(root, nullptr);
    DuVUR::CItem* yes = root->FindChild(0);
    ClickAt(yes->GetX() + 5, yes->GetY() + 5);
    EXPECT_EQ(answer, 1);
    for (int i = 0; i < 20; ++i) Frame();
    EXPECT_EQ(g_UiControl.GetLayer(), 0u);
    EXPECT_EQ(controller.GetRoot(), controller.GetDefaultRoot());
}

TEST_F(QueryDialog, PicturesOpenHalfFadedAndWithTheCheckBoxTicked) {
    int check = 0;
    Open(0x10, &check);
    WaitOpening();
    // Six frames stop the motion at an alpha of 96 * 255 / 200 = 122 and a scale of about 0.969,
    // the state the reference picture shows.
    for (int i = 0; i < 6; ++i) Frame();  // 96 ms of 200
    EXPECT_EQ(dlgtest::CompareWithReference("query_half_open", Screen()), "");
    WaitOpen();
    const POINT box = Centre(2);
    ClickAt(box.x, box.y);
    ASSERT_EQ(check, 1);
    const POINT yes = Centre(0);
    // The pointer goes from the box to yes and one more frame is drawn, so the picture holds the
    // ticked box and the pointer over yes.
    MoveTo(yes.x, yes.y);
    Frame();
    EXPECT_EQ(dlgtest::CompareWithReference("query_open", Screen()), "");
}

TEST(DialogLayout, ValuesLandAndAShortRecordIsRefused) {
    kqtools::DialogLayoutDesc d = dlgtest::TestDialogLayout();
    d.kept = {1, 2, 3, 4};
    // Changes the last check offset, and the lines around it the kept words and the second window,
    // so that a field read one word too early or too late shows up near the end of a group as
    // well.
    d.checkOffsets[7] = POINT{5, 6};
    d.window[1].insetBottom = 9;
    std::vector<BYTE> bytes = kqtools::BuildDialogLayout(d);
    CCdReader3Factor reader;
    ASSERT_EQ(reader.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
    SDialogLayout l{};
    ASSERT_EQ(ReadDialogLayout(&reader, &l), S_OK);
    EXPECT_EQ(l.sideMargin, 20);
    EXPECT_EQ(l.bottomMargin, 12);
    EXPECT_EQ(l.fontFace, dlgtest::kBoxFace);
    EXPECT_EQ(l.appearTime, 200u);
    EXPECT_EQ(l.closeTime, 100u);
    EXPECT_EQ(l.kept[3], 4u);
    EXPECT_EQ(l.window[0].left, 16);
    EXPECT_EQ(l.window[1].parts[kPartCenter].srcX, 64 + 16);
    EXPECT_EQ(l.window[1].insetBottom, 9);
    EXPECT_EQ(l.window[1].statusOffsets, nullptr);
    EXPECT_EQ(l.checkOffsets[7].x, 5);
    EXPECT_EQ(l.checkOffsets[7].y, 6);

    // The same record cut short by one word.
    kqtools::Cd3Builder b;
    for (DWORD i = 0; i < 114; ++i) b.AddU32(i);
    b.AddEntry(0, 0, 0);
    std::string error;
    ASSERT_TRUE(b.Build(&bytes, &error));
    CCdReader3Factor shortReader;
    ASSERT_EQ(shortReader.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
    // 77 differs from the 20 read before. Its survival shows that a refused record leaves the
    // caller's layout as it was.
    l.sideMargin = 77;
    EXPECT_EQ(ReadDialogLayout(&shortReader, &l), E_BAD_RECORD);
    EXPECT_EQ(l.sideMargin, 77);
}

}  // namespace
