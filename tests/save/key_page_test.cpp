// The key page of the settings sheet and its key edit box, driven headless: what a captured key
// is bound to, assigning after deleting, the unassigned marker row, modifiers and system keys.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/game_res.h"
#include "data/game_system_inf.h"
#include "data/key_assign_info.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/module.h"
#include "platform/user/headless.h"
#include "platform/user/input.h"
#include "platform/user/msgbox.h"
#include "save/key_edit_box.h"
#include "save/setting_sheet.h"
#include "support/save_fixture.h"

namespace {

namespace hd = platform::dialogs::headless;
namespace hu = platform::user::headless;

constexpr int kList = 1117, kEdit = 1153, kAssign = 1120, kOwner = 1157, kDelete = 1154;

std::string KeyText(DWORD device, DWORD code, bool shift = false, bool ctrl = false) {
    KeyAssignKey key{MakeKeyWord(static_cast<BYTE>(device), static_cast<BYTE>(code)),
                     static_cast<BYTE>(shift), static_cast<BYTE>(ctrl), 0};
    char text[100] = "";
    CKeyAssignInfo::GetKeyText(text, sizeof text, &key);
    return text;
}

// The row whose key column shows text, -1 when none.
int RowWithKey(HWND page, const std::string& text) {
    const auto rows = hd::Read(page, kList).rows;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].size() > 1 && rows[i][1] == text) return static_cast<int>(i);
    return -1;
}

// Dispatches what was posted (the box posts system keys back to itself).
// Selects the first row, focuses the key edit box, holds button `button` of the attached pad for
// one poll of the box and lets it go: what the box captured.
std::string PressPadButtonInTheEditBox(HWND page, int pad, int button) {
    if (!hd::SelectItem(page, kList, 0)) return "(no row selected)";
    HWND edit = GetDlgItem(page, kEdit);
    SetFocus(edit);
    hu::SetPadButton(pad, button, true);
    SendMessageA(edit, WM_TIMER, KEYEDIT_POLL_TIMER, 0);
    std::string captured = hd::Read(page, kEdit).text;
    hu::SetPadButton(pad, button, false);
    return captured;
}

void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

class KeyPage : public ::testing::Test {
protected:
    void SetUp() override {
        hu::UseHeadless();
        hd::UseHeadless();
        save_test::UseCharacters(3);
        CGameSystemInf* g = GetGameSystemInf();
        ASSERT_EQ(g->AllocCharacterArrays(), 0);
        g->ResetToDefaults(-1, 0);
        g->SetLastSettingsPage(5);  // キー
        for (DWORD bit : {kConfirmSettingsOk, kConfirmSettingsCancel})
            g->SetConfirmEnabled(bit, false);
        ResetKeyAssign(GetKeyAssignInfo());
    }
    void TearDown() override { hd::OnDialogShown(nullptr); }

    // Opens the sheet on the key page (before the game, or in it); act gets the sheet and the
    // page; cancels afterwards.
    void OnKeyPage(std::function<void(HWND, HWND)> act, bool standalone = true) {
        hd::OnDialogShown([act](HWND d) {
            if (GetDlgItem(d, kSheetTree) == nullptr) return;
            auto* sheet = reinterpret_cast<CSettingListProp*>(GetWindowLongPtrA(d, DWLP_USER));
            act(d, sheet->GetPageWindow());
            hd::Click(d, IDCANCEL);
        });
        ShowSettingListProp(nullptr, nullptr, nullptr, standalone, false);
    }
};

TEST_F(KeyPage, ABoundKeyCanBeAssignedOnlyAfterItIsDeleted) {
    std::string ownerBefore, ownerAfter;
    bool assignBefore = true, assignAfter = false;
    int rowsBefore = 0, rowsAfter = 0;
    OnKeyPage([&](HWND, HWND page) {
        rowsBefore = static_cast<int>(hd::Read(page, kList).rows.size());
        ASSERT_TRUE(hd::SelectItem(page, kList, 0));  // command 0x8 (Up)
        ASSERT_TRUE(hd::KeyDown(page, kEdit, 'A'));
        ownerBefore = hd::Read(page, kOwner).text;
        assignBefore = hd::Read(page, kAssign).enabled;
        // delete 'A' from the command that holds it, then assign it to the first command
        ASSERT_TRUE(hd::SelectItem(page, kList, RowWithKey(page, KeyText(0, 'A'))));
        ASSERT_TRUE(hd::Click(page, kDelete));
        ASSERT_TRUE(hd::SelectItem(page, kList, 0));
        ASSERT_TRUE(hd::KeyDown(page, kEdit, 'A'));
        ownerAfter = hd::Read(page, kOwner).text;
        assignAfter = hd::Read(page, kAssign).enabled;
        ASSERT_TRUE(hd::Click(page, kAssign));
        rowsAfter = static_cast<int>(hd::Read(page, kList).rows.size());
        EXPECT_EQ(hd::Read(page, kOwner).text, GetKeyCommandName(0x8));
    });
    EXPECT_EQ(ownerBefore, GetKeyCommandName(0x4000));
    EXPECT_FALSE(assignBefore);
    EXPECT_EQ(ownerAfter, KQ_CP932("なし"));
    EXPECT_TRUE(assignAfter);
    EXPECT_EQ(rowsAfter, rowsBefore + 1);  // the marker row of 0x4000 and the new row
    KeyAssignKey a{MakeKeyWord(0, 'A'), 0, 0, 0};
    EXPECT_EQ(GetKeyAssignInfo()->FindCommand(&a), 0x4000u);  // cancelled: global table kept
}

TEST_F(KeyPage, TheLastKeyOfACommandLeavesAMarkerRowThatAssigningReplaces) {
    KeyAssignKey marker;
    const std::string markerText = [&] {
        char t[100] = "";
        CKeyAssignInfo::GetKeyText(t, sizeof t, &marker);
        return std::string(t);
    }();
    OnKeyPage([&](HWND, HWND page) {
        const int row = RowWithKey(page, KeyText(0, 'A'));  // 0x4000's only key
        ASSERT_GE(row, 0);
        const size_t count = hd::Read(page, kList).rows.size();
        ASSERT_TRUE(hd::SelectItem(page, kList, row));
        ASSERT_TRUE(hd::Click(page, kDelete));
        auto rows = hd::Read(page, kList).rows;
        EXPECT_EQ(rows.size(), count);
        EXPECT_EQ(rows[static_cast<size_t>(row)][1], markerText);
        EXPECT_EQ(rows[static_cast<size_t>(row)][0], GetKeyCommandName(0x4000));
        EXPECT_FALSE(hd::Read(page, kDelete).enabled);
        ASSERT_TRUE(hd::KeyDown(page, kEdit, 'Q'));
        ASSERT_TRUE(hd::Click(page, kAssign));
        rows = hd::Read(page, kList).rows;
        EXPECT_EQ(rows.size(), count);
        EXPECT_EQ(rows[static_cast<size_t>(row)][1], KeyText(0, 'Q'));
    });
}

TEST_F(KeyPage, EditBoxCapturesKeysButTakesNoTyping) {
    struct Step {
        int vk;
        std::string shows;
    };
    OnKeyPage([&](HWND, HWND page) {
        ASSERT_TRUE(hd::SelectItem(page, kList, 0));
        // modifier mask 0: Shift is a key of its own and adds nothing to A
        const Step steps[] = {
            {VK_SHIFT, KeyText(0, VK_SHIFT)},
            {'A', KeyText(0, 'A')},
            {VK_MENU, KeyText(0, VK_MENU)},  // a system key
            {VK_F10, KeyText(0, VK_F10)},    // a system key
        };
        for (const Step& s : steps) {
            ASSERT_TRUE(hd::KeyDown(page, kEdit, s.vk));
            Pump();
            EXPECT_EQ(hd::Read(page, kEdit).text, s.shows) << s.vk;
        }
        hd::KeyDown(page, kEdit, 'B', true);  // an auto-repeat changes nothing
        hd::TypeText(page, kEdit, "xyz");
        EXPECT_EQ(hd::Read(page, kEdit).text, KeyText(0, VK_F10));
    });
}

INT_PTR CALLBACK EditHost(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

TEST_F(KeyPage, AllowedCtrlIsCapturedAsAModifier) {
    platform::dialogs::DialogTemplate t = platform::dialogs::DialogBuilder(100, 40)
                                              .Caption("edit host")
                                              .Edit(10, 5, 5, 80, 14)
                                              .Build();
    HWND host = platform::dialogs::CreateDialogTemplate(nullptr, t, nullptr, EditHost, 0);
    ASSERT_NE(host, nullptr);
    ShowWindow(host, SW_SHOW);
    CKeyEditBox box;
    box.Attach(GetDlgItem(host, 10), KEYEDIT_ALLOW_CTRL, nullptr);
    hd::KeyDown(host, 10, VK_CONTROL);
    hd::KeyDown(host, 10, 'S');
    EXPECT_EQ(hd::Read(host, 10).text, KeyText(0, 'S', false, true));
    EXPECT_EQ(box.Key().ctrl, 1);
    hd::KeyUp(host, 10, VK_CONTROL);
    hd::KeyDown(host, 10, 'S');
    EXPECT_EQ(box.Key().ctrl, 0);
    // A key handed to the box is shown, also one whose name is unknown.
    HWND edit = GetDlgItem(host, 10);
    const KeyAssignKey unknown{MakeKeyWord(1, 0xFF), 0, 0, 0};
    EXPECT_EQ(SendMessageA(edit, KEYEDIT_SETKEY, 0, reinterpret_cast<LPARAM>(&unknown)), 1);
    EXPECT_EQ(hd::Read(host, 10).text, "GamePad 1 - [@ff]");
    EXPECT_EQ(box.Key().key, unknown.key);
    EXPECT_EQ(SendMessageA(edit, KEYEDIT_SETKEY, 0, 0), 0);
    box.Detach();
    DestroyWindow(host);
}

}  // namespace

#include "core/joystick.h"

namespace {

TEST_F(KeyPage, PadInputsAreCapturedWithTheFocusLowestPadAndInputFirst) {
    GetGameSystemInf()->SetUseGamePad(true);
    const int padA = hu::AttachPad("Pad A", 2, 8, 0);
    const int padB = hu::AttachPad("Pad B", 2, 8, 0);
    std::string unfocused, second, both;
    bool padsOpen = false;
    OnKeyPage([&](HWND, HWND page) {
        // The sheet runs before the game: the page sets up the game's joysticks itself.
        padsOpen = g_DI.GetDirectInput() == nullptr && g_JoySticks[0].GetDevice() != nullptr &&
                   g_JoySticks[1].GetDevice() != nullptr;
        ASSERT_TRUE(hd::SelectItem(page, kList, 0));
        HWND edit = GetDlgItem(page, kEdit);
        auto poll = [&] {
            SendMessageA(edit, WM_TIMER, KEYEDIT_POLL_TIMER, 0);
            return hd::Read(page, kEdit).text;
        };
        hu::SetPadButton(padB, 3, true);
        unfocused = poll();
        SetFocus(edit);
        second = poll();
        hu::SetPadButton(padA, 5, true);
        hu::SetPadButton(padA, 1, true);
        both = poll();
    });
    hu::DetachPad(padA);
    hu::DetachPad(padB);
    GetGameSystemInf()->SetUseGamePad(false);
    EXPECT_TRUE(padsOpen);
    EXPECT_NE(unfocused, KeyText(2, 32 + 3));
    EXPECT_EQ(second, KeyText(2, 32 + 3));
    EXPECT_EQ(both, KeyText(1, 32 + 1));
    // What the page made for itself is gone with it.
    EXPECT_EQ(g_JoySticks[0].GetDevice(), nullptr);
    EXPECT_EQ(g_JoySticks[1].GetDevice(), nullptr);
}

// Before the game with the pad setting off, the page opens no pad: a button pressed on an
// attached pad is not captured, and the game's joysticks stay closed.
TEST_F(KeyPage, BeforeTheGameWithThePadSettingOffNoPadIsOpened) {
    GetGameSystemInf()->SetUseGamePad(false);
    const int pad = hu::AttachPad("Pad A", 2, 8, 0);
    std::string captured;
    bool padsOpen = true;
    OnKeyPage([&](HWND, HWND page) {
        padsOpen = g_DI.GetDirectInput() != nullptr || g_JoySticks[0].GetDevice() != nullptr;
        captured = PressPadButtonInTheEditBox(page, pad, 3);
    });
    hu::DetachPad(pad);
    EXPECT_FALSE(padsOpen);
    EXPECT_NE(captured, KeyText(1, 32 + 3));
    EXPECT_EQ(g_JoySticks[0].GetDevice(), nullptr);
}

// In the game the pads are captured when the game opened them at its start, whatever the
// setting says now: a change of it takes effect after a restart.
TEST_F(KeyPage, InTheGamePadsAreCapturedExactlyWhenTheGameStartedWithThem) {
    HWND game = save_test::OpenGameWindow("KeyPageGame");
    ASSERT_NE(game, nullptr);
    const int pad = hu::AttachPad("Pad A", 2, 8, 0);
    for (bool openedAtStart : {false, true}) {
        SCOPED_TRACE(openedAtStart);
        GetGameSystemInf()->SetUseGamePad(!openedAtStart);
        if (openedAtStart) {
            ASSERT_GE(g_DI.Create(GetModuleHandleA(nullptr)), 0);
            ASSERT_TRUE(g_JoySticks[0].Attach(g_DI.GetDevice(0), game, false));
        }
        std::string captured;
        bool gamePadsTouched = false;
        OnKeyPage(
            [&](HWND, HWND page) {
                gamePadsTouched = !openedAtStart && g_JoySticks[0].GetDevice() != nullptr;
                captured = PressPadButtonInTheEditBox(page, pad, 3);
            },
            false);
        EXPECT_EQ(captured == KeyText(1, 32 + 3), openedAtStart) << captured;
        EXPECT_FALSE(gamePadsTouched);
        // The game's own pads stay with the game.
        EXPECT_EQ(g_JoySticks[0].GetDevice() != nullptr, openedAtStart);
        g_JoySticks[0].Release();
        g_DI.Release();
    }
    hu::DetachPad(pad);
    DestroyWindow(game);
    GetGameSystemInf()->SetUseGamePad(false);
}

}  // namespace
