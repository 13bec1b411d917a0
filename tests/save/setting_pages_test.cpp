// The check-box, radio and slider pages of the settings sheet: a click reaches the record only
// on OK, the wheel slider shows 11 - value, and values without a visible control survive OK.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/game_res.h"
#include "data/game_system_inf.h"
#include "data/key_assign_info.h"
#include "platform/dialogs/dialog_internal.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/user/cursor.h"
#include "platform/user/headless.h"
#include "platform/user/msgbox.h"
#include "save/setting_sheet.h"
#include "support/save_fixture.h"

namespace {

namespace hd = platform::dialogs::headless;
namespace hu = platform::user::headless;

// Fixture that drives the settings sheet through the headless dialog layer. The tests put values
// into the shared CGameSystemInf, open the sheet with OnPage or a hook of their own, and compare
// the record once the sheet has closed. Checks made inside the hook see the controls while the
// sheet is open; checks made after it see what OK or cancel left in the record.
class SettingPages : public ::testing::Test {
protected:
    // The headless layers are switched on before anything can open a window. The character table
    // is set before the arrays are allocated, and the reset follows the allocation, so the
    // adjustments below it are made on top of the defaults and are not overwritten by them.
    void SetUp() override {
        hu::UseHeadless();
        hd::UseHeadless();
        save_test::UseCharacters(3);
        CGameSystemInf* g = GetGameSystemInf();
        ASSERT_EQ(g->AllocCharacterArrays(), 0);
        g->ResetToDefaults(-1, 0);
        // No page is remembered from an earlier test. Tests that read the page window without
        // choosing a tree item rely on this: they expect the sound page to be the one shown on
        // opening.
        g->SetLastSettingsPage(-1);
        // With both confirmations off, pressing OK or cancel ends the sheet without a further
        // question that the hook would have to answer.
        for (DWORD bit : {kConfirmSettingsOk, kConfirmSettingsCancel})
            g->SetConfirmEnabled(bit, false);
        ResetKeyAssign(GetKeyAssignInfo());
    }
    // The hook outlives the test body unless it is cleared, and it holds lambdas that refer to
    // locals of that body by reference.
    void TearDown() override { hd::OnDialogShown(nullptr); }

    // Shows page `title`, lets act work on it, then presses OK (or cancel).
    void OnPage(const char* title, std::function<void(HWND)> act, bool ok = true) {
        // The hook keeps its own copy of act, but act itself usually refers to the caller's
        // locals. That works because the hook runs while ShowSettingListProp below is still on the
        // stack.
        hd::OnDialogShown([=](HWND d) {
            // The hook is told of dialogs in general, so one without the sheet's tree is left
            // alone.
            if (GetDlgItem(d, kSheetTree) == nullptr) return;
            // A failed ASSERT here leaves just this callback, before act and before the button
            // press; the test body still goes on. Callers therefore start their result variables
            // with values that their later checks reject.
            ASSERT_TRUE(hd::SelectTreeItem(d, kSheetTree, title));
            // The dialog stores its sheet object in DWLP_USER. The page window is asked for after
            // the tree selection, because selecting an item changes which page is current.
            auto* sheet = reinterpret_cast<CSettingListProp*>(GetWindowLongPtrA(d, DWLP_USER));
            act(sheet->GetPageWindow());
            hd::Click(d, ok ? IDOK : IDCANCEL);
        });
        // Returns once the sheet has been closed, so the caller can check the record directly
        // after OnPage.
        ShowSettingListProp(nullptr, nullptr, nullptr, true, false);
    }
};

// Opens each page twice: a click followed by cancel must leave the value as it was, and the same
// click followed by OK must change it. The getters reduce different kinds of setting to an int, so
// check boxes and radios share one loop.
TEST_F(SettingPages, AClickReachesTheRecordOnlyOnOk) {
    using Get = std::function<int(const CGameSystemInf&)>;
    struct Case {
        const char* page;
        int id;
        Get get;
    };
    const Case cases[] = {
        {KQ_CP932("テキスト"), 1095,
         [](const CGameSystemInf& r) { return int(r.IsSkipUnreadText()); }},
        {KQ_CP932("マウス"), 1099,
         [](const CGameSystemInf& r) { return int(r.IsWheelAdvanceText()); }},
        {KQ_CP932("マウス"), 1277, [](const CGameSystemInf& r) { return int(r.GetCursorShape()); }},
        {KQ_CP932("画面"), 1045,
         [](const CGameSystemInf& r) { return int(r.GetHeavyEffectFlags(false) & 1); }},
        {KQ_CP932("確認メッセージ"), 1146,
         [](const CGameSystemInf& r) { return int(r.IsConfirmEnabled(1)); }},
        {KQ_CP932("その他"), 1117,
         [](const CGameSystemInf& r) { return int(r.IsShowBootDialog()); }},
        {KQ_CP932("その他"), 1031,
         [](const CGameSystemInf& r) { return int(r.GetPopupMenuPos()); }},
    };
    CGameSystemInf* g = GetGameSystemInf();
    for (const Case& c : cases) {
        // Read afresh for each case, since the cases work on the same record and the OK of an
        // earlier one has already changed it.
        const int before = c.get(*g);
        OnPage(
            c.page, [&](HWND page) { EXPECT_TRUE(hd::Click(page, c.id)) << c.id; }, false);
        EXPECT_EQ(c.get(*g), before) << c.id << " changed without OK";
        OnPage(c.page, [&](HWND page) { hd::Click(page, c.id); });
        // Checks for a difference and not for a fixed value, which suits toggles and radios alike.
        // A radio added to the table must not be the one already selected by default, or its click
        // would change nothing.
        EXPECT_NE(c.get(*g), before) << c.id;
    }
}

// Traces both directions of the mapping. A stored 3 is shown as 11 - 3 = 8, and a shown 1 is
// stored as 11 - 1 = 10.
TEST_F(SettingPages, WheelSensitivityIsShownAsElevenMinusTheValue) {
    GetGameSystemInf()->SetWheelSensitivity(3);
    int shown = -1;
    OnPage(KQ_CP932("マウス"), [&](HWND page) {
        // Trackbar positions count from 0 and the shown values from 1, so a shown 8 is position 7.
        shown = 1 + hd::Read(page, 1091).position;
        hd::MoveTrackbar(page, 1091, 0);  // the smallest shown value, 1
    });
    EXPECT_EQ(shown, 8);
    EXPECT_EQ(GetGameSystemInf()->GetWheelSensitivity(), 10);
}

// Moves the four sliders in one opening of the page and checks the stored values after OK: speed
// step 3 gives 30, page wait step 10 gives 5000, character wait step 1 gives 20, and opacity
// position 256 ends as 255.
TEST_F(SettingPages, TextSlidersMapTheirStepsOntoTheRanges) {
    struct Case {
        int id;
        int position;
        // A plain function pointer, so the lambdas in the table must capture nothing and must
        // return exactly DWORD. The opacity entry spells out its return type for that reason.
        DWORD (*get)(const CGameSystemInf&);
        DWORD expected;
    };
    const Case cases[] = {
        {1034, 3, [](const CGameSystemInf& r) { return r.GetTextSpeed(); }, 30},
        {1061, 10, [](const CGameSystemInf& r) { return r.GetAutoPageWait(); }, 5000},
        {1060, 1, [](const CGameSystemInf& r) { return r.GetAutoCharWait(); }, 20},
        {1032, 256, [](const CGameSystemInf& r) -> DWORD { return r.GetWindowOpacity(); }, 255},
    };
    CGameSystemInf* g = GetGameSystemInf();
    // A known starting speed for the opposite direction: 50 must open the slider at position 5,
    // matching the 10 per step of the first case.
    g->SetTextSpeed(50);
    int shownSpeed = -1;
    OnPage(KQ_CP932("テキスト"), [&](HWND page) {
        // Has to be read before the loop, which moves this same slider to 3.
        shownSpeed = hd::Read(page, 1034).position;
        for (const Case& c : cases) EXPECT_TRUE(hd::MoveTrackbar(page, c.id, c.position)) << c.id;
    });
    EXPECT_EQ(shownSpeed, 5);
    for (const Case& c : cases) EXPECT_EQ(c.get(*g), c.expected) << c.id;
}

// Each text slider carries its caption on its left, on the slider's row, showing the slider's
// help text too.
TEST_F(SettingPages, TextSlidersCarryTheirCaptions) {
    // Pairs of slider and caption. The two AUTO waits run crosswise, 1061 with 1152 and 1060 with
    // 1151, so the captions cannot be derived from the slider order.
    const std::pair<int, int> sliders[] = {{1032, 1149}, {1034, 1150}, {1061, 1152}, {1060, 1151}};
    OnPage(KQ_CP932("テキスト"), [&](HWND page) {
        for (const auto& [slider, caption] : sliders) {
            const hd::ControlView label = hd::Read(page, caption);
            EXPECT_TRUE(label.visible) << caption;
            EXPECT_FALSE(label.text.empty()) << caption;
            RECT s{}, c{};
            GetWindowRect(GetDlgItem(page, slider), &s);
            GetWindowRect(GetDlgItem(page, caption), &c);
            // Both rectangles come from GetWindowRect and so are in screen coordinates, which lets
            // the edges be compared directly. Touching edges are allowed.
            EXPECT_LE(c.right, s.left) << caption;
            // Two vertical spans share a row when each starts above the other's end. This accepts
            // a caption and a slider of different heights, where comparing their tops would not.
            EXPECT_TRUE(c.top < s.bottom && s.top < c.bottom) << caption;
        }
    });
}

// Sets values that the pages do not offer visibly, opens the confirmation page, touches nothing
// and presses OK. Storing the page must write these values back unchanged and not replace them
// with a default or with the state of a hidden control.
TEST_F(SettingPages, ValuesWithoutAVisibleControlSurviveOk) {
    CGameSystemInf* g = GetGameSystemInf();
    g->SetOption73(true);
    g->SetFaceDisplay(5);
    g->SetAutoSelectDefault(true);
    g->SetConfirmEnabled(13, true);
    g->SetConfirmEnabled(3, false);
    g->SetTextDecoration(false);
    g->Fields().battlePresentation = 2;
    // Both start as true while the test expects false, so a callback that did not run cannot pass
    // unnoticed.
    bool chapterRadioEnabled = true, hiddenVisible = true;
    OnPage(KQ_CP932("確認メッセージ"), [&](HWND page) {
        // Control numbers are local to a page: 1152 is a radio here, but a slider's caption on the
        // text page.
        chapterRadioEnabled = hd::Read(page, 1152).enabled;
        hiddenVisible = hd::Read(page, 1051).visible;
    });
    EXPECT_FALSE(chapterRadioEnabled);  // confirmation 13 is on
    EXPECT_FALSE(hiddenVisible);
    EXPECT_TRUE(g->IsOption73());
    EXPECT_EQ(g->GetFaceDisplay(), 5);
    EXPECT_TRUE(g->IsAutoSelectDefault());
    EXPECT_TRUE(g->IsConfirmEnabled(13));
    EXPECT_FALSE(g->IsConfirmEnabled(3));
    EXPECT_FALSE(g->IsTextDecoration());
    EXPECT_EQ(g->Fields().battlePresentation, 2);
}

}  // namespace

namespace {

// Checks the order of the character list and the text of its three columns: name, own colour,
// voice. The table gives E (index 4) a 0 in its second field, which keeps it off the list, and C
// (index 2) a 0 in its third, which shows as no voice.
TEST_F(SettingPages, CharacterListOrderNamesVoicesAndColour) {
    static const CharacterEntry table[] = {
        {"A", 1, 1, 1, 0, 0x010101}, {"B", 1, 1, 1, 0, 0x020202}, {"C", 1, 0, 1, 0, 0x030303},
        {"D", 1, 1, 1, 0, 0x040404}, {"E", 0, 1, 1, 0, 0x050505}, {"F", 1, 1, 1, 0, 0x060606},
    };
    SetCharacterTable(table, 6);
    CGameSystemInf* g = GetGameSystemInf();
    // The arrays made in SetUp were for three characters, so they are allocated again for six and
    // filled with defaults before single characters are changed.
    ASSERT_EQ(g->AllocCharacterArrays(), 0);
    g->ResetToDefaults(-1, 0);
    // Switched off again after the second reset. This test ends with OK, so the cancel
    // confirmation does not matter here.
    g->SetConfirmEnabled(kConfirmSettingsOk, false);
    g->SetCharacterVoiceOn(1, false);
    g->SetOwnColor(5, false);
    std::vector<std::vector<std::string>> rows;
    // The answer must be queued before the sheet opens, because the click on the colour button
    // below asks for a colour at once and takes it from the queue.
    hd::QueueColorAnswer(true, 0x123456);
    OnPage(KQ_CP932("キャラクター"), [&](HWND page) {
        rows = hd::Read(page, 1266).rows;
        EXPECT_TRUE(hd::Click(page, 1267));  // the colour of the selected first row, character 3
    });
    // 3, 5 (4 is not listed), then 0, 1, 2; 3 and 5 were never heard
    const std::vector<std::vector<std::string>> expected = {
        {KQ_CP932("？？？"), "", "255"},     {KQ_CP932("？？？"), KQ_CP932("×"), "255"},
        {"A", KQ_CP932("×"), "255"},          // 0..2 keep the default colour
        {"B", KQ_CP932("×"), KQ_CP932("×")},  // voice off
        {"C", KQ_CP932("×"), KQ_CP932("×")},  // no voice
    };
    EXPECT_EQ(rows, expected);
    // The colour goes to character 3, whose row is first in the list: the row number must be
    // translated into a character number. The mask drops the top byte, which is not part of the
    // RGB value.
    EXPECT_EQ(g->GetCharacterColor(3, true) & 0xFFFFFF, 0x123456u);
    // The table is shared program state, so the usual three characters are put back for whatever
    // runs next.
    save_test::UseCharacters(3);
}

}  // namespace

namespace {

// The number of "■" the text page's preview shows.
int PreviewCount(HWND page) {
    // In code page 932 "■" takes two bytes, so a text of 60 bytes counts as 30. Dividing by the
    // size of the literal keeps that width out of the code.
    return static_cast<int>(hd::Read(page, 1121).text.size() / std::string(KQ_CP932("■")).size());
}

// One 16 ms step of the preview.
int Tick(HWND page, int times = 1) {
    // Sends the timer message straight to the page, so a step runs at once without real time
    // passing. Callers stop timer 100 first, or real ticks could add to the counted ones.
    for (int i = 0; i < times; ++i) SendMessageA(page, WM_TIMER, 100, 0);
    return PreviewCount(page);
}

// The count is elapsed time after the lead-in divided by the speed. Six ticks less two of lead-in
// are 4 x 16 = 64 ms, which gives 64 / 50 = 1 character at speed 50 and 64 / 10 = 6 at speed 10.
TEST_F(SettingPages, TextPreviewFollowsTheTextSpeedAndRestartsOnASliderChange) {
    CGameSystemInf* g = GetGameSystemInf();
    g->SetAutoPageWait(0);
    g->SetAutoCharWait(0);
    struct Case {
        DWORD speed;   // ms per character
        int afterSix;  // shown after six 16 ms ticks (the first two are the lead-in)
    };
    for (const Case c : {Case{50, 1}, Case{10, 6}}) {
        g->SetTextSpeed(c.speed);
        OnPage(
            KQ_CP932("テキスト"),
            [&](HWND page) {
                KillTimer(page, 100);  // the test steps it
                EXPECT_EQ(PreviewCount(page), 0);
                EXPECT_EQ(Tick(page, 6), c.afterSix) << c.speed;
                if (c.speed == 10) {
                    // Twenty ticks in all by now: 18 x 16 = 288 ms, so 28 characters at 10 ms
                    // each.
                    EXPECT_EQ(Tick(page, 14), 28);
                    // One more tick makes 304 ms, enough for the whole line of 30.
                    EXPECT_EQ(Tick(page), 30);
                } else {
                    // A slider change starts the line again.
                    ASSERT_TRUE(hd::MoveTrackbar(page, 1061, 3));
                    EXPECT_EQ(PreviewCount(page), 0);
                    // The restart includes the lead-in: two blank ticks, then 64 ms again for one
                    // character. The slider moved is a wait and not the speed, so 50 ms per
                    // character still holds.
                    EXPECT_EQ(Tick(page, 2), 0);
                    EXPECT_EQ(Tick(page, 4), 1);
                }
            },
            false);
    }
}

// The text page as it is seen: every shown control within the sheet's page area and none over
// another (a group box only around its own rows), and each row of the SKIP and the AUTO button,
// both of which have a "選択で解除" row, inside a group box named after its button.
TEST_F(SettingPages, TextPageRowsSayWhoseTheyAreAndNothingOverlaps) {
    struct Shown {
        int id;
        RECT rect;
        bool group;
        std::string text;
    };
    std::vector<Shown> shown;
    RECT area{};
    hd::OnDialogShown([&](HWND d) {
        if (GetDlgItem(d, kSheetTree) == nullptr) return;
        ASSERT_TRUE(hd::SelectTreeItem(d, kSheetTree, KQ_CP932("テキスト")));
        auto* sheet = reinterpret_cast<CSettingListProp*>(GetWindowLongPtrA(d, DWLP_USER));
        // A client rectangle starts at 0, 0. Control rectangles are compared with it as they are,
        // so both must be in the page's client coordinates.
        GetClientRect(sheet->GetPageWindow(), &area);  // the sheet fits the page to its area
        for (HWND child : platform::dialogs::detail::ChildrenOf(sheet->GetPageWindow())) {
            const hd::ControlView v = hd::ReadWindow(child);
            if (!v.visible) continue;
            // The low style bits mean a button type for the Button class alone. Another class can
            // have the same bits set for something else, hence the check of the class name as
            // well.
            const bool group = (GetWindowLongA(child, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX &&
                               v.className == "Button";
            shown.push_back({v.id, v.rect, group, v.text});
        }
        hd::Click(d, IDCANCEL);
    });
    ShowSettingListProp(nullptr, nullptr, nullptr, true, false);
    ASSERT_FALSE(shown.empty());
    // Shared edges still count as inside.
    auto inside = [](const RECT& in, const RECT& out) {
        return in.left >= out.left && in.top >= out.top && in.right <= out.right &&
               in.bottom <= out.bottom;
    };
    // Strict comparisons, so controls that merely touch do not overlap: one ending at x = 100 and
    // one starting at x = 100 do not meet.
    auto meet = [](const RECT& a, const RECT& b) {
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    };
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_TRUE(inside(shown[i].rect, area)) << shown[i].id << " past the page's area";
        // Starting at i + 1 visits each pair once and keeps a control from being compared with
        // itself.
        for (size_t j = i + 1; j < shown.size(); ++j) {
            const Shown& a = shown[i];
            const Shown& b = shown[j];
            // The exception covers a group box that wholly encloses a control that is no group
            // box. A control crossing the frame, or two group boxes over one another, still counts
            // as an overlap.
            const bool held = (a.group && !b.group && inside(b.rect, a.rect)) ||
                              (b.group && !a.group && inside(a.rect, b.rect));
            EXPECT_TRUE(held || !meet(a.rect, b.rect)) << a.id << " and " << b.id << " overlap";
        }
    }
    // Gives the caption of the first group box around the control. A control that is not shown
    // gives "(none)" too, so a row missing from the page fails the comparison just like one
    // outside its box.
    auto groupOf = [&](int id) -> std::string {
        for (const Shown& row : shown)
            if (row.id == id)
                for (const Shown& g : shown)
                    if (g.group && inside(row.rect, g.rect)) return g.text;
        return "(none)";
    };
    const struct {
        int id;
        const char* group;
    } rows[] = {{1046, "SKIP"}, {1048, "SKIP"}, {1095, "SKIP"}, {1047, "AUTO"}, {1049, "AUTO"}};
    for (const auto& r : rows) EXPECT_EQ(groupOf(r.id), r.group) << r.id;
}

// Finds the group box by its caption, since the test has no number for it, then requires the
// radios 1029 to 1031 to lie within it and the other shown controls to stay clear of it.
TEST_F(SettingPages, ThePopupMenuPositionRadiosSitInTheirNamedGroup) {
    struct Shown {
        int id;
        RECT rect;
        bool group;
        std::string text;
    };
    std::vector<Shown> shown;
    OnPage(
        KQ_CP932("その他"),
        [&](HWND page) {
            for (HWND child : platform::dialogs::detail::ChildrenOf(page)) {
                const hd::ControlView v = hd::ReadWindow(child);
                if (!v.visible) continue;
                const bool group =
                    (GetWindowLongA(child, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX &&
                    v.className == "Button";
                shown.push_back({v.id, v.rect, group, v.text});
            }
        },
        false);
    // Points into shown, which is valid because nothing is added to the vector after this.
    const Shown* box = nullptr;
    for (const Shown& row : shown)
        if (row.group && row.text == KQ_CP932("ショートカットメニューの表示位置")) box = &row;
    ASSERT_NE(box, nullptr);
    auto inside = [](const RECT& in, const RECT& out) {
        return in.left >= out.left && in.top >= out.top && in.right <= out.right &&
               in.bottom <= out.bottom;
    };
    auto meet = [](const RECT& a, const RECT& b) {
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    };
    for (const Shown& row : shown) {
        // Compared by address, so that just this box is skipped and another group box on the page
        // is still checked.
        if (&row == box) continue;
        const bool radio = row.id >= 1029 && row.id <= 1031;
        if (radio)
            EXPECT_TRUE(inside(row.rect, box->rect)) << row.id;
        else
            EXPECT_FALSE(meet(row.rect, box->rect)) << row.id << " overlaps the group";
    }
}

// The whole line stays for the AUTO wait of a page (base + 30 x per character), to the next tick;
// the time runs on, so that the next line begins a tick after the old one went.
TEST_F(SettingPages, TextPreviewHoldsTheWholeLineForThePagesWait) {
    // Measures how long the full line stays, in ticks of 16 ms. For a character wait of 20 the
    // hold is 30 x 20 = 600 ms: 37 ticks are 592 and too short, 38 are 608 and fit, 39 are 624 and
    // too long.
    CGameSystemInf* g = GetGameSystemInf();
    g->SetTextSpeed(0);  // the whole line at once
    struct Case {
        DWORD pageWait, charWait, heldMs;
    };
    for (const Case c : {Case{0, 0, 0}, Case{0, 20, 600}, Case{1000, 0, 1000}}) {
        g->SetAutoPageWait(c.pageWait);
        g->SetAutoCharWait(c.charWait);
        // Stays -1 if the callback stops early, which then fails the lower bound below.
        int ticks = -1;
        OnPage(
            KQ_CP932("テキスト"),
            [&](HWND page) {
                KillTimer(page, 100);
                // The condition itself advances the preview, so the body is empty. The limit of
                // ten ticks ends the loop if the full line does not appear.
                for (int i = 0; i < 10 && Tick(page) != 30; ++i) {
                }
                ASSERT_EQ(PreviewCount(page), 30);
                // Counts the further ticks that still show the full line. The cap of 200 is 3200
                // ms, well beyond the longest hold of 1000 ms, and ends the loop if the line stays
                // for good.
                ticks = 0;
                while (Tick(page) == 30 && ticks < 200) ++ticks;
                EXPECT_EQ(PreviewCount(page), 0);
                // The tick that cleared the line already counts towards the next lead-in, so one
                // more blank tick remains before the new line appears.
                EXPECT_EQ(Tick(page), 0);
                EXPECT_EQ(Tick(page), 30);
            },
            false);
        // The sums 0, 20 and 1000 differ, so the trace tells which case failed.
        SCOPED_TRACE(c.pageWait + c.charWait);
        EXPECT_GE(ticks * 16, static_cast<int>(c.heldMs));
        // A hold can end only on a tick, so up to one extra tick of 16 ms is allowed.
        EXPECT_LE(ticks * 16, static_cast<int>(c.heldMs) + 16);
    }
}

TEST_F(SettingPages, HelpTextsAreTheShownPagesTooltips) {
    std::string bgm, bgmLabel, keyList, oldPage;
    hd::OnDialogShown([&](HWND d) {
        if (GetDlgItem(d, kSheetTree) == nullptr) return;
        auto* sheet = reinterpret_cast<CSettingListProp*>(GetWindowLongPtrA(d, DWLP_USER));
        // No tree item has been selected yet; this is the page the sheet opens with.
        HWND sound = sheet->GetPageWindow();
        bgm = hd::TooltipOf(sound, 1026);
        bgmLabel = hd::TooltipOf(sound, 1049);
        ASSERT_TRUE(hd::SelectTreeItem(d, kSheetTree, KQ_CP932("キー")));
        // The page window is fetched again, as the handle taken above belongs to the sound page.
        keyList = hd::TooltipOf(sheet->GetPageWindow(), 1117);
        hd::Click(d, IDCANCEL);
    });
    ShowSettingListProp(nullptr, nullptr, nullptr, true, false);
    EXPECT_EQ(bgm, KQ_CP932("ＢＧＭの音量を設定します。"));
    // The slider and its label must share one help text, so pointing at either shows the same.
    EXPECT_EQ(bgmLabel, bgm);
    EXPECT_EQ(keyList, KQ_CP932("キー操作設定の一覧です。"));
}

// Visits the sound, screen and mouse pages in one opening and presses OK once. Values without a
// visible control must come back unchanged, while the auto-hide box and its delay, which the test
// does operate, must take their new values.
TEST_F(SettingPages, HiddenSoundScreenAndMouseValuesRoundTrip) {
    CGameSystemInf* g = GetGameSystemInf();
    g->SetVoiceBleep(true);
    g->SetCgVoiceAutoPlay(true);
    g->SetVoiceWaitsFade(true);
    g->SetVoiceContinues(false);
    g->SetDuckFadeTime(1500);
    g->SetAnimationBit(2, false);
    g->SetCursorAutoHide(false);
    g->SetCursorHideDelay(4000);
    // Read and not set, because the test needs only that OK leaves it alone, whatever the default
    // is.
    const DWORD frameRate = g->GetFrameRateLimit();
    // The flags start opposite to what is expected at the end, so a hook that stopped early shows
    // up as a failure.
    bool stopChecked = false, fadeVisible = true, rateVisible = true, groupVisible = true,
         delayEnabled = true, animationVisible = true;
    std::string fadeText, delayText;
    hd::OnDialogShown([&](HWND d) {
        if (GetDlgItem(d, kSheetTree) == nullptr) return;
        auto* sheet = reinterpret_cast<CSettingListProp*>(GetWindowLongPtrA(d, DWLP_USER));
        HWND sound = sheet->GetPageWindow();
        stopChecked = hd::Read(sound, 1273).check == BST_CHECKED;
        fadeVisible = hd::Read(sound, 1031).visible;
        fadeText = hd::Read(sound, 1170).text;
        ASSERT_TRUE(hd::SelectTreeItem(d, kSheetTree, KQ_CP932("画面")));
        HWND screen = sheet->GetPageWindow();
        rateVisible = hd::Read(screen, 1118).visible;
        groupVisible = hd::Read(screen, 1304).visible;
        animationVisible = hd::Read(screen, 1094).visible;
        ASSERT_TRUE(hd::SelectTreeItem(d, kSheetTree, KQ_CP932("マウス")));
        HWND mouse = sheet->GetPageWindow();
        delayEnabled = hd::Read(mouse, 1093).enabled;
        delayText = hd::Read(mouse, 1159).text;
        // The box starts unchecked and the delay slider disabled. The click must enable the slider
        // immediately, without OK, and has to come before the slider is moved.
        hd::Click(mouse, 1058);  // auto-hide on: the delay can be set
        EXPECT_TRUE(hd::Read(mouse, 1093).enabled);
        // Position 9 must be stored as 10000 ms, replacing the 4000 set above.
        hd::MoveTrackbar(mouse, 1093, 9);
        hd::Click(d, IDOK);
    });
    ShowSettingListProp(nullptr, nullptr, nullptr, true, false);
    EXPECT_TRUE(stopChecked);  // the voice does not continue
    EXPECT_FALSE(fadeVisible);
    EXPECT_EQ(fadeText, KQ_CP932("1.5 秒"));
    EXPECT_FALSE(rateVisible);
    EXPECT_FALSE(groupVisible);
    EXPECT_FALSE(animationVisible);
    EXPECT_FALSE(delayEnabled);
    EXPECT_EQ(delayText, KQ_CP932("4.0 秒"));
    EXPECT_TRUE(g->IsVoiceBleep());
    EXPECT_EQ(g->Fields().cgVoiceAutoPlay, 1);
    EXPECT_TRUE(g->IsVoiceWaitsFade());
    EXPECT_FALSE(g->GetVoiceContinues());
    EXPECT_EQ(g->GetDuckFadeTime(), 1500u);
    EXPECT_FALSE(g->IsAnimationBit(2, true));
    EXPECT_EQ(g->GetFrameRateLimit(), frameRate);
    EXPECT_TRUE(g->IsCursorAutoHide());
    EXPECT_EQ(g->GetCursorHideDelay(true), 10000u);
}

// The box asks for stopping while the record stores continuing, so the value is inverted in both
// directions: a stored true opens unchecked, and checking the box stores false.
TEST_F(SettingPages, StopVoiceCheckStoresTheOppositeOfContinuing) {
    CGameSystemInf* g = GetGameSystemInf();
    g->SetVoiceContinues(true);
    OnPage(KQ_CP932("サウンド"), [](HWND page) {
        EXPECT_EQ(hd::Read(page, 1273).check, BST_UNCHECKED);
        hd::Click(page, 1273);
    });
    EXPECT_FALSE(g->GetVoiceContinues());
}

}  // namespace

#include <cstdlib>
#include <cstring>

#include "support/png_image.h"

namespace {

// The colour button of the selected character as drawn by the page.
kqtest::Image ButtonPicture(HWND page) {
    // Repackages the drawn pixels of control 1267 as an image, so that the test can address them
    // by x and y and compare them with a reference picture.
    const hd::ControlView v = hd::Read(page, 1267);
    kqtest::Image img;
    img.width = static_cast<UINT>(v.drawnWidth);
    img.height = static_cast<UINT>(v.drawnHeight);
    img.pixels = v.drawn;
    return img;
}

TEST_F(SettingPages, ColourButtonDrawsTheCharactersColour) {
    CGameSystemInf* g = GetGameSystemInf();
    g->SetOwnColor(0, true);
    // A COLORREF has red in its low byte, so this value is 0x00C06030, while the drawn pixels have
    // red above green and blue. The same colour is therefore expected as 0x3060C0 in the button
    // picture.
    g->SetCharacterColor(0, RGB(0x30, 0x60, 0xC0));
    g->SetOwnColor(1, false);
    g->SetCharacterColor(1, RGB(0xE0, 0xB0, 0x40));
    kqtest::Image own, plain;
    COLORREF text = 0, ownCell = 0, plainCell = 0, nameCell = 0;
    OnPage(
        KQ_CP932("キャラクター"),
        [&](HWND page) {
            hd::CellColors(page, 1266, 0, 1, &text, &ownCell);
            hd::CellColors(page, 1266, 1, 1, &text, &plainCell);
            hd::CellColors(page, 1266, 0, 0, &text, &nameCell);
            own = ButtonPicture(page);  // character 0: its colour, raised
            // The button follows the selected row, so the picture of character 0 had to be taken
            // before this selection.
            ASSERT_TRUE(hd::SelectItem(page, 1266, 1));
            plain = ButtonPicture(page);  // character 1 does not use its colour: disabled
        },
        false);
    // The loops below index both pictures with the size of the first, so unequal or empty pictures
    // must stop the test here.
    ASSERT_GT(own.width, 0u);
    ASSERT_EQ(own.width, plain.width);
    ASSERT_EQ(own.height, plain.height);
    // Joins the two button states side by side, character 0 on the left and character 1 from x =
    // own.width on, so that one reference picture covers both.
    kqtest::Image both;
    both.width = own.width * 2;
    both.height = own.height;
    both.pixels.resize(static_cast<size_t>(both.width) * both.height);
    for (UINT y = 0; y < own.height; ++y)
        for (UINT x = 0; x < own.width; ++x) {
            // The top byte is forced to 0xFF in both halves, so the comparison depends on the
            // colours alone.
            both.pixels[static_cast<size_t>(y) * both.width + x] = own.at(x, y) | 0xFF000000u;
            both.pixels[static_cast<size_t>(y) * both.width + own.width + x] =
                plain.at(x, y) | 0xFF000000u;
        }
    // The 色 cell of a character with its own colour shows it; others the window colour.
    EXPECT_EQ(ownCell, static_cast<COLORREF>(RGB(0x30, 0x60, 0xC0)));
    EXPECT_EQ(plainCell, GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(nameCell, GetSysColor(COLOR_WINDOW));
    // The inside shows the character's colour.
    EXPECT_EQ(own.at(own.width / 2, own.height / 2) & 0xFFFFFF, 0x3060C0u);
    EXPECT_EQ(kqtest::CompareWithReferencePng("save", "colour_button", both, {0}), "");
}

}  // namespace

namespace {

// Replaces two cursors of the sheet's host, one by the system arrow and one by a 2 x 2 red square,
// and checks single pixels of the two pictures on the mouse page.
TEST_F(SettingPages, CursorPicturesShowTheProgramsCursorsInAShadowOutline) {
    const std::uint32_t red[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u};
    platform::user::RegisterCursorResource(4712, red, 2, 2, 0, 0);
    // The host is shared by the program, so the original is kept and put back as soon as the
    // pictures are read, ahead of the checks that could end the test early.
    SettingSheetHost host = GetSettingSheetHost();
    SettingSheetHost withCursors = host;
    withCursors.cursors[0] = LoadCursorA(nullptr, IDC_ARROW);
    withCursors.cursors[1] =
        static_cast<HCURSOR>(LoadImageA(nullptr, MAKEINTRESOURCEA(4712), IMAGE_CURSOR, 0, 0, 0));
    // Must be set before the page opens, as the pictures are read from the page as it was drawn
    // then.
    SetSettingSheetHost(withCursors);
    hd::ControlView standard, own;
    OnPage(
        KQ_CP932("マウス"),
        [&](HWND page) {
            standard = hd::Read(page, 1279);
            own = hd::Read(page, 1280);
        },
        false);
    SetSettingSheetHost(host);
    const COLORREF s = GetSysColor(COLOR_BTNSHADOW);
    // Turns a COLORREF into the pixel layout of the drawn picture, where red sits in bits 16 to 23
    // and the top byte is 0xFF.
    const std::uint32_t shadow =
        0xFF000000u | GetRValue(s) << 16 | GetGValue(s) << 8 | GetBValue(s);
    // The checks below read up to x = 33: an outline of one pixel at 0 and 33, with 32 pixels
    // between them for the cursor.
    ASSERT_GE(standard.drawnWidth, 34);
    ASSERT_GE(own.drawnWidth, 34);
    auto at = [](const hd::ControlView& v, int x, int y) {
        return v.drawn[static_cast<size_t>(y * v.drawnWidth + x)];
    };
    // The outline shifts the cursor by one pixel in both directions, so cursor pixel 0, 0 is found
    // at 1, 1.
    EXPECT_EQ(at(standard, 0, 0), shadow);
    EXPECT_EQ(at(standard, 33, 33), shadow);
    EXPECT_EQ(at(standard, 1, 1), 0xFF000000u);  // the arrow's tip
    EXPECT_EQ(at(own, 1, 1), 0xFFFF0000u);
    EXPECT_EQ(at(own, 2, 2), 0xFFFF0000u);
    // The red square covers 1 and 2 in both directions, so 3, 3 is the first diagonal pixel beyond
    // it. Red here would mean that the cursor had been stretched.
    EXPECT_NE(at(own, 3, 3), 0xFFFF0000u);
    // Beside the cursor the picture shows the dialog's face, not an undrawn (black) area.
    const COLORREF f = GetSysColor(COLOR_BTNFACE);
    const std::uint32_t face = 0xFF000000u | GetRValue(f) << 16 | GetGValue(f) << 8 | GetBValue(f);
    EXPECT_EQ(at(own, 30, 30), face);
    EXPECT_EQ(at(standard, 30, 30), face);
}

}  // namespace
