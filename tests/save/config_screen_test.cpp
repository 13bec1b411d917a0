// The configuration screen on scripted frames: its open, close and slide motion, skipping,
// page changes, the apply, discard and reset questions, the settings sheet, the guard on the
// settings file, the pages' controls and the entry task.
#include <gtest/gtest.h>

#include <cmath>

#include "config_screen_fixture.h"
#include "core/result_codes.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "data/system_inf_file.h"
#include "platform/dialogs/headless_dialogs.h"
#include "save/config_mode.h"
#include "save/setting_sheet.h"
#include "ui/radio_button_form.h"
#include "ui/ui_control.h"

namespace {

using cfgtest::ConfigScreenTest;

constexpr DWORD kCancel = 0x100;
constexpr DWORD kSwitchLeft = 0x400;
constexpr DWORD kSwitchRight = 0x800;
constexpr DWORD kFastForward = 0x1000;

TEST_F(ConfigScreenTest, OpensOverTheGameAndClosesWithTheCallersFlag) {
    flag = 1;
    CTWork_ConfigMode* w = OpenAndWait(&flag);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(IsConfigMode());
    EXPECT_EQ(w->GetScreenAlpha(), 255u);
    EXPECT_EQ(w->GetPageNumber(), 0u);
    Frame(kCancel);
    EXPECT_TRUE(RunUntilClosed());
    EXPECT_FALSE(IsConfigMode());
    EXPECT_EQ(flag, 0) << "the cancel key leaves byMouse FALSE";
}

// The values of each animation at chosen clock times (integer steps as the screen computes them).
TEST_F(ConfigScreenTest, OpeningSlideAndClosingValuesAtChosenTimes) {
    ASSERT_EQ(OpenConfigMode(nullptr), S_OK);
    ASSERT_TRUE(RunUntilStep(2));
    CTWork_ConfigMode* w = Work();
    // The first frame after the set-up has no time (the frame timer's delta was reset).
    Frame(0, 16);
    ASSERT_EQ(w->GetClock(), 0u);
    struct Sample {
        DWORD dt;
        DWORD clock;
        LONG top, bottom;
        DWORD alpha;
        LONG pageX;
    };
    const Sample opening[] = {
        {50, 50, -8, 8, 63, -14}, {100, 150, -3, 3, 191, -5}, {100, 200, 0, 0, 255, 0}};
    for (const Sample& s : opening) {
        SCOPED_TRACE(s.clock);
        Frame(0, s.dt);
        EXPECT_EQ(w->GetClock(), s.clock);
        EXPECT_EQ(w->GetTopOffset(), s.top);
        EXPECT_EQ(w->GetBottomOffset(), s.bottom);
        EXPECT_EQ(w->GetScreenAlpha(), s.alpha);
        EXPECT_EQ(w->GetPage()->GetAlpha(), s.alpha);
        EXPECT_EQ(w->GetPage()->GetX(), s.pageX);
    }
    ASSERT_TRUE(RunUntilStep(5));

    // To the voice page: the old page slides out to the left, the new one in from the right.
    Frame(kSwitchRight);
    ASSERT_TRUE(RunUntilStep(7, 3));
    const DWORD outStart = w->GetClock();
    Frame(0, 50);
    EXPECT_EQ(w->GetClock(), outStart + 50);
    if (outStart == 0) {
        EXPECT_EQ(w->GetPage()->GetX(), -11);  // -trunc(20 * 0.5^0.8)
        EXPECT_EQ(w->GetPage()->GetAlpha(), 128);
    }
    ASSERT_TRUE(RunUntilStep(9));
    Frame(0, 16);  // after the change the delta was reset again
    ASSERT_EQ(w->GetClock(), 0u);
    Frame(0, 50);
    EXPECT_EQ(w->GetPage()->GetX(), 4);  // 20 - trunc(20 * 0.5^0.3)
    EXPECT_EQ(w->GetPage()->GetAlpha(), 127);
    ASSERT_TRUE(RunUntilStep(5));
    EXPECT_EQ(w->GetPageNumber(), 1u);
    EXPECT_EQ(w->GetPage()->GetX(), 0);
    EXPECT_EQ(w->GetPage()->GetAlpha(), 255);

    // Back to the basic page: out to the right, in from the left.
    Frame(kSwitchLeft);
    ASSERT_TRUE(RunUntilStep(12, 3));
    ASSERT_TRUE(RunUntilStep(14));
    Frame(0, 16);
    Frame(0, 50);
    EXPECT_EQ(w->GetPage()->GetX(), -4);  // trunc(20 * 0.5^0.3) - 20
    ASSERT_TRUE(RunUntilStep(5));
    EXPECT_EQ(w->GetPageNumber(), 0u);

    // Closing: nothing changed, so discarding closes without a question.
    Frame(kCancel);
    ASSERT_TRUE(RunUntilStep(18, 5));
    EXPECT_EQ(w->GetDialogTask(), nullptr);
    const DWORD closeStart = w->GetClock();
    Frame(0, 50);
    if (closeStart == 0) {
        EXPECT_EQ(w->GetTopOffset(), -2);
        EXPECT_EQ(w->GetBottomOffset(), 2);
        EXPECT_EQ(w->GetScreenAlpha(), 192u);
        EXPECT_EQ(w->GetPage()->GetX(), -5);  // trunc(20 * 0.75^0.8) - 20
    }
    EXPECT_TRUE(RunUntilClosed());
}

// Fast-forward held, interface animation off or a new press end an animation at once; the press
// that starts a page change or the closing does not.
TEST_F(ConfigScreenTest, SkipsByPressHoldOrSettingButNotByThePressThatStarted) {
    struct Case {
        const char* what;
        DWORD held;  // held through the opening
        bool animationOff;
        bool skips;
    };
    const Case cases[] = {
        {"plain opening", 0, false, false},
        {"fast-forward held", kFastForward, false, true},
        {"interface animation off", 0, true, true},
        {"a new press", 0x4000, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GetGameSystemInf()->SetInterfaceAnimation(!c.animationOff);
        ASSERT_EQ(OpenConfigMode(nullptr), S_OK);
        ASSERT_TRUE(RunUntilStep(2));
        Frame(0, 16);  // the first frame of the opening has no time
        Frame(c.held, 16);
        EXPECT_EQ(Work()->GetStep() != 2, c.skips);
        if (c.skips) {
            EXPECT_EQ(Work()->GetScreenAlpha(), 255u);
        }
        ASSERT_TRUE(RunUntilStep(5));
        // The closing started by the cancel press still runs over several frames.
        Frame(kCancel);
        int closingFrames = 0;
        for (int i = 0;
             i < 40 && Work() != nullptr && Work()->GetStep() != 19 && Work()->GetStep() != 20;
             ++i) {
            if (Work()->GetStep() == 18) ++closingFrames;
            Frame(c.held & kFastForward);
        }
        // The closing is skipped by what is held or set, not by the opening's press.
        const bool closingSkips = (c.held & kFastForward) != 0 || c.animationOff;
        EXPECT_EQ(closingFrames > 2, !closingSkips) << closingFrames;
        ASSERT_TRUE(RunUntilClosed());
    }
    GetGameSystemInf()->SetInterfaceAnimation(true);
    // The decide press on a tab starts the page change in its own frame and does not skip it.
    ASSERT_NE(OpenAndWait(), nullptr);
    ASSERT_TRUE(g_UiControl.SetFocus(Item(1), false));
    Frame(0x80);
    EXPECT_EQ(Work()->GetStep(), 7u);
    Frame();
    EXPECT_EQ(Work()->GetStep(), 7u);
    EXPECT_LT(Work()->GetPage()->GetX(), 0);
    Frame(0x4000);  // a new press skips the rest
    EXPECT_EQ(Work()->GetStep(), 8u);
    ASSERT_TRUE(RunUntilStep(5));
    EXPECT_EQ(Work()->GetPage()->GetX(), 0);
}

TEST_F(ConfigScreenTest, PageChangesOnlyTowardsAnotherPage) {
    CTWork_ConfigMode* w = OpenAndWait();
    ASSERT_NE(w, nullptr);
    Frame(kSwitchLeft);
    Frame();
    EXPECT_EQ(w->GetStep(), 5u) << "switch-left on the basic page";
    EXPECT_FALSE(w->IsInputLocked());
    // Tab 0 decided on its own page: nothing but the decide sound.
    const POINT tab0 = Centre(0);
    ClickAt(tab0.x, tab0.y);
    EXPECT_EQ(w->GetStep(), 5u);
    EXPECT_EQ(w->GetPageNumber(), 0u);
    EXPECT_FALSE(w->IsInputLocked());
    // Tab 1 changes the page.
    const POINT tab1 = Centre(1);
    ClickAt(tab1.x, tab1.y);
    EXPECT_NE(w->GetStep(), 5u);
    ASSERT_TRUE(RunUntilStep(5));
    EXPECT_EQ(w->GetPageNumber(), 1u);
    Frame(kSwitchRight);
    Frame();
    EXPECT_EQ(w->GetStep(), 5u) << "switch-right on the voice page";
    EXPECT_EQ(w->GetPageNumber(), 1u);
}

// Apply and discard ask (9, 10) only after a change; reset always asks (20).
TEST_F(ConfigScreenTest, ApplyDiscardAndResetQuestions) {
    CGameSystemInf* system = GetGameSystemInf();
    for (DWORD kind : {9u, 10u}) system->SetConfirmEnabled(kind, true);
    struct Case {
        const char* what;
        WORD button;
        bool change;
        bool yes;
        bool closes;
        LONG bgmAfter;  // the system's BGM volume after the screen
    };
    const LONG before = system->GetVolume(0);
    const Case cases[] = {
        {"apply without change", kConfigApplyButton, false, true, true, before},
        {"discard without change", kConfigDiscardButton, false, true, true, before},
        {"apply, then cancel", kConfigApplyButton, true, false, false, before + 1},
        {"apply, yes", kConfigApplyButton, true, true, true, before + 1},
        {"discard, yes", kConfigDiscardButton, true, true, true, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        system->SetVolume(0, before);
        CTWork_ConfigMode* w = OpenAndWait();
        ASSERT_NE(w, nullptr);
        if (c.change) {
            // "+" of the BGM volume (control 16).
            const DuVUR::CItem* slider = Item(16);
            ClickAt(slider->GetX() + 236, slider->GetY() + 8);
            ASSERT_TRUE(w->IsModified());
            ASSERT_EQ(system->GetVolume(0), before + 1) << "volumes take effect at once";
        }
        const POINT b = Centre(c.button);
        ClickAt(b.x, b.y);
        if (c.change) {
            ASSERT_NE(w->GetDialogTask(), nullptr) << "a question is asked";
            ASSERT_TRUE(Answer(c.yes));
        } else {
            EXPECT_EQ(w->GetDialogTask(), nullptr);
        }
        if (c.closes) {
            EXPECT_TRUE(RunUntilClosed());
            EXPECT_FALSE(IsConfigMode());
        } else {
            ASSERT_TRUE(RunUntilStep(5));
            EXPECT_FALSE(w->IsInputLocked());
            Frame(kCancel);
            ASSERT_TRUE(Answer(true));
            EXPECT_TRUE(RunUntilClosed());
            EXPECT_EQ(system->GetVolume(0), before) << "discarded after all";
            continue;
        }
        EXPECT_EQ(system->GetVolume(0), c.bgmAfter);
    }
    // Reset asks even without a change, and keeps the copy's slot settings.
    system->SetLastSavedSlot(7);
    system->SetSaveScreenPage(3);
    system->SetTextSpeed(90);
    CTWork_ConfigMode* w = OpenAndWait();
    ASSERT_NE(w, nullptr);
    const POINT reset = Centre(kConfigResetButton);
    ClickAt(reset.x, reset.y);
    ASSERT_NE(w->GetDialogTask(), nullptr);
    ASSERT_TRUE(Answer(true));
    ASSERT_TRUE(RunUntilStep(5));
    EXPECT_NE(w->GetEditSettings()->GetTextSpeed(), 90u);
    EXPECT_EQ(w->GetEditSettings()->GetLastSavedSlot(), 7);
    EXPECT_EQ(w->GetEditSettings()->GetSaveScreenPage(), 3u);
    EXPECT_EQ(system->GetTextSpeed(), 90u) << "the text speed waits for apply";
}

// The window mode is the running one: neither discard nor apply brings the old one back.
TEST_F(ConfigScreenTest, AWindowModeToggleSurvivesDiscardAndApply) {
    CGameSystemInf* system = GetGameSystemInf();
    for (WORD button : {kConfigDiscardButton, kConfigApplyButton}) {
        SCOPED_TRACE(button);
        system->SetWindowMode(true);
        CTWork_ConfigMode* w = OpenAndWait();
        ASSERT_NE(w, nullptr);
        // "Full screen" on the window-mode radio; the main window then flips the mode.
        const DuVUR::CItem* radio = Item(10);
        auto* form = static_cast<DuVUR::CRadioButtonForm*>(radio->GetForm());
        const RECT& full = form->GetChoice(1)->rect;
        ClickAt((full.left + full.right) / 2, (full.top + full.bottom) / 2);
        ASSERT_EQ(form->GetSelected(), 1u);
        EXPECT_FALSE(w->IsModified()) << "the window mode is not an edit";
        system->SetWindowMode(false);
        // A change so that apply and discard ask and store.
        const DuVUR::CItem* slider = Item(12);
        ClickAt(slider->GetX() + 236, slider->GetY() + 8);
        const POINT b = Centre(button);
        ClickAt(b.x, b.y);
        ASSERT_TRUE(Answer(true));
        ASSERT_TRUE(RunUntilClosed());
        EXPECT_FALSE(system->IsWindowMode());
    }
}

TEST_F(ConfigScreenTest, TheSettingsFileWaitsWhileTheScreenIsOpenAndTheProgramEndRestores) {
    CGameSystemInf* system = GetGameSystemInf();
    ASSERT_EQ(SaveSystemInf(), S_OK);
    CTWork_ConfigMode* w = OpenAndWait();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(SaveSystemInf(), E_WRONG_STATE);
    const LONG before = system->GetVolume(0);
    const DuVUR::CItem* slider = Item(16);
    ClickAt(slider->GetX() + 236, slider->GetY() + 8);
    ASSERT_EQ(system->GetVolume(0), before + 1);
    // The main window is destroyed: the settings of before the screen come back for the save.
    controller.Broadcast(TASKMSG_DESTROY, 0);
    EXPECT_FALSE(IsConfigMode());
    EXPECT_EQ(system->GetVolume(0), before);
    EXPECT_EQ(SaveSystemInf(), S_OK);
}

TEST_F(ConfigScreenTest, TheSettingsSheetRunsWithTheFlagLoweredAndItsResultGoesLive) {
    namespace hd = platform::dialogs::headless;
    hd::UseHeadless();
    CGameSystemInf* system = GetGameSystemInf();
    system->SetConfirmEnabled(kConfirmSettingsOk, false);
    CTWork_ConfigMode* w = OpenAndWait();
    ASSERT_NE(w, nullptr);
    const DuVUR::CItem* slider = Item(12);
    ClickAt(slider->GetX() + 236, slider->GetY() + 8);  // text speed, edited copy only
    ASSERT_TRUE(w->IsModified());
    bool lowered = false;
    hd::OnDialogShown([&lowered](HWND dialog) {
        if (GetDlgItem(dialog, kSheetTree) == nullptr) return;
        lowered = !IsConfigMode();
        hd::Click(dialog, IDOK);
    });
    // The copy the sheet edits holds values the page's controls do not show yet.
    w->GetEditSettings()->SetTextSpeed(30);
    w->GetEditSettings()->SetWindowOpacity(50);
    const POINT sheet = Centre(kConfigSheetButton);
    ClickAt(sheet.x, sheet.y);
    ASSERT_TRUE(RunUntilStep(5));
    hd::OnDialogShown(nullptr);
    EXPECT_TRUE(lowered);
    EXPECT_TRUE(IsConfigMode());
    EXPECT_FALSE(w->IsModified()) << "the sheet stored the settings";
    EXPECT_EQ(w->GetSavedSettings().GetTextSpeed(), w->GetEditSettings()->GetTextSpeed());
    EXPECT_EQ(system->GetTextSpeed(), w->GetEditSettings()->GetTextSpeed());
    EXPECT_TRUE(w->IsByMouse());
    EXPECT_FALSE(w->IsInputLocked());
    // The controls and the live settings follow the sheet.
    const auto* page = static_cast<CConfigModePgae_Basic*>(w->GetPage());
    EXPECT_EQ(CConfigModePgae::GetSliderValue(&page->GetRecord(2)), 30);
    EXPECT_EQ(CConfigModePgae::GetSliderValue(&page->GetRecord(1)), 50);
    EXPECT_EQ(system->GetWindowOpacity(), 50);
    EXPECT_EQ(w->GetSampleOpacity(), 50u);
}

TEST_F(ConfigScreenTest, WithoutWindowedModeTheRadioIsDisabledAndTheOpacitySliderComesFirst) {
    SetWindowedModeQuery([] { return false; });
    CTWork_ConfigMode* w = OpenAndWait();
    ASSERT_NE(w, nullptr);
    const auto* page = static_cast<CConfigModePgae_Basic*>(w->GetPage());
    EXPECT_EQ(page->GetRecord(0).state, kConfigStateDisabled);
    EXPECT_TRUE(Item(10)->IsDisabled());
    EXPECT_EQ(Item(0)->GetLink(DuVUR::kNavDown), 11u);
    EXPECT_EQ(Item(kConfigApplyButton)->GetLink(DuVUR::kNavUp), 24u);
    EXPECT_EQ(Item(11)->GetLink(DuVUR::kNavUp), 0u);
}

TEST_F(ConfigScreenTest, VoicePageRowsOrderAndAPageWithoutCharacters) {
    // Six characters, 4 not on the voice page, four rows a page: 3, 5, 0, 1 (2 is cut off).
    UseCharacters(6, {4});
    CTWork_ConfigMode* w = OpenAndWait();
    ASSERT_NE(w, nullptr);
    Frame(kSwitchRight);
    ASSERT_TRUE(RunUntilStep(5));
    auto* voice = static_cast<CConfigModePgae_Voice*>(w->GetPage());
    EXPECT_EQ(voice->GetList(), (std::vector<DWORD>{3, 5, 0, 1, 2}));
    EXPECT_EQ(voice->GetTop(), 0u);
    EXPECT_EQ(voice->GetRows(), 4u);
    EXPECT_NE(Item(17), nullptr);
    EXPECT_EQ(Item(18), nullptr);
    EXPECT_EQ(Item(0)->GetLink(DuVUR::kNavDown), 10u);
    // The check box of row 1 and the slider of row 2 edit characters 5 and 0, in the copy only.
    const POINT box = Centre(12);
    ClickAt(box.x, box.y);
    EXPECT_FALSE(w->GetEditSettings()->IsCharacterVoiceOn(5));
    EXPECT_TRUE(GetGameSystemInf()->IsCharacterVoiceOn(5));
    const DuVUR::CItem* slider = Item(15);
    ClickAt(slider->GetX() + 8, slider->GetY() + 8);  // "-"
    EXPECT_EQ(w->GetEditSettings()->GetCharacterVoiceVolume(0), 254);
    EXPECT_EQ(GetGameSystemInf()->GetCharacterVoiceVolume(0), 255);
    Frame(kCancel);
    ASSERT_TRUE(Answer(true));
    ASSERT_TRUE(RunUntilClosed());

    // No character on the voice page: no controls, and the tabs and buttons stay put.
    UseCharacters(2, {0, 1});
    w = OpenAndWait();
    ASSERT_NE(w, nullptr);
    Frame(kSwitchRight);
    ASSERT_TRUE(RunUntilStep(5));
    EXPECT_EQ(static_cast<CConfigModePgae_Voice*>(w->GetPage())->GetRows(), 0u);
    for (WORD id : {WORD{0}, WORD{1}, kConfigSheetButton, kConfigDiscardButton}) {
        EXPECT_EQ(Item(id)->GetLink(DuVUR::kNavUp), DuVUR::kLinkStay) << id;
        EXPECT_EQ(Item(id)->GetLink(DuVUR::kNavDown), DuVUR::kLinkStay) << id;
    }
}

// Which settings each basic-page control writes: the running ones at once, or the copy only.
TEST_F(ConfigScreenTest, SlidersAndCheckBoxesWriteTheEditedAndTheLiveSettings) {
    struct Case {
        WORD id;
        bool checkBox;
        DWORD (*read)(const CGameSystemInf&);
        bool live;
    };
    const Case cases[] = {
        {11, false, [](const CGameSystemInf& s) { return DWORD{s.GetWindowOpacity()}; }, true},
        {12, false, [](const CGameSystemInf& s) { return s.GetTextSpeed(); }, false},
        {13, false, [](const CGameSystemInf& s) { return s.GetAutoPageWait(); }, false},
        {14, false, [](const CGameSystemInf& s) { return s.GetAutoCharWait(); }, false},
        {15, true, [](const CGameSystemInf& s) { return DWORD{s.IsSoundBit(0)}; }, true},
        {18, false, [](const CGameSystemInf& s) { return static_cast<DWORD>(s.GetVolume(1)); },
         true},
        {21, true, [](const CGameSystemInf& s) { return DWORD{s.IsSoundBit(3)}; }, true},
        {24, false, [](const CGameSystemInf& s) { return static_cast<DWORD>(s.GetVolume(5)); },
         true},
    };
    CGameSystemInf* system = GetGameSystemInf();
    system->SetTextSpeed(50);
    system->SetAutoPageWait(1000);
    system->SetAutoCharWait(100);
    for (DWORD bank = 0; bank < 7; ++bank) system->SetVolume(bank, 100);
    CTWork_ConfigMode* w = OpenAndWait();
    ASSERT_NE(w, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const DWORD before = c.read(*system);
        const DuVUR::CItem* item = Item(c.id);
        if (c.checkBox)
            ClickAt(item->GetX() + 10, item->GetY() + 10);
        else
            ClickAt(item->GetX() + 236, item->GetY() + 8);  // "+"
        const DWORD edited = c.read(*w->GetEditSettings());
        EXPECT_NE(edited, before);
        EXPECT_EQ(c.read(*system), c.live ? edited : before);
    }
    EXPECT_EQ(w->GetSampleOpacity(), DWORD{w->GetEditSettings()->GetWindowOpacity()});
    EXPECT_EQ(w->GetEditSettings()->GetTextSpeed(), 60u) << "one step of 10";
    EXPECT_EQ(w->GetEditSettings()->GetAutoPageWait(), 1500u);
}

TEST_F(ConfigScreenTest, OpeningTwiceInOneFrameIsRefusedAndANullFlagStartsByKey) {
    flag = 1;
    ASSERT_EQ(OpenConfigMode(&flag), S_OK);
    EXPECT_EQ(OpenConfigMode(nullptr), E_STILL_PENDING);
    ASSERT_TRUE(RunUntilStep(5));
    EXPECT_TRUE(Work()->IsByMouse());
    Frame(kCancel);
    ASSERT_TRUE(RunUntilClosed());
    CTWork_ConfigMode* w = OpenAndWait(nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->IsByMouse());
}

// The two reserved operations, which the screen never calls: ReservedA answers 0 on every page
// whatever it is given, ReservedB answers 0 on a page that keeps the base and E_NOTIMPL on both
// pages of the screen.
TEST(ConfigPages, ReservedOperationsAnswerAsEachPageDoes) {
    struct BarePage : CConfigModePgae {
        HRESULT Create(DuVUR::CControl*, DuVUR::CItem*, CTWork_ConfigMode*) override {
            return S_OK;
        }
        HRESULT Release() override { return S_OK; }
    } bare;
    CConfigModePgae_Basic basic;
    CConfigModePgae_Voice voice;
    const struct {
        CConfigModePgae* page;
        HRESULT reservedB;
    } cases[] = {{&bare, S_OK}, {&basic, E_NOTIMPL}, {&voice, E_NOTIMPL}};
    for (const auto& c : cases) {
        for (DWORD value : {0u, 1u, 0xFFFFFFFFu}) EXPECT_EQ(c.page->ReservedA(value), S_OK);
        EXPECT_EQ(c.page->ReservedB(), c.reservedB);
    }
}

}  // namespace
