// The settings sheet shown with GTK (run under Xvfb; skipped without a display), opened as the
// settings-only start opens it: on its sound page, with a screenshot saved in the build folder
// as setting_sheet_sound.png; and closed by the toolkit's click while memory runs out.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

#include "data/game_system_inf.h"
#include "data/key_assign_info.h"
#include "data/save_container.h"
#include "platform/dialogs/dialog_internal.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/kernel/callback_boundary.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/user/headless.h"
#include "save/comment_dialog.h"
#include "save/setting_sheet.h"
#include "support/failing_allocation.h"
#include "support/png_image.h"
#include "support/save_fixture.h"
#include "support/screenshot.h"
#include "support/top_level_windows.h"

namespace {

namespace hd = platform::dialogs::headless;

// Every test here shows its dialog with GTK, and is skipped where no display can be opened.
class SettingSheetDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no DISPLAY";
        platform::user::headless::UseHeadless();  // message boxes answer from the script
        platform::dialogs::SelectFront(platform::dialogs::Front::Toolkit);
        if (!platform::dialogs::ToolkitShown()) GTEST_SKIP() << "GTK cannot open the display";
    }
    // The settings as a first start has them, saved into `folder`, with three characters, the
    // sheet opening on its first page and its cancel asking nothing.
    static void UseFreshRecord(const TestFolder& folder) {
        SetSaveFileLocations((folder.Program() + "\\").c_str(), nullptr, nullptr);
        save_test::UseCharacters(3);
        CGameSystemInf* g = GetGameSystemInf();
        ASSERT_EQ(g->AllocCharacterArrays(), 0);
        g->ResetToDefaults(-1, 0);
        g->SetLastSettingsPage(-1);
        g->SetConfirmEnabled(kConfirmSettingsCancel, false);
        ResetKeyAssign(GetKeyAssignInfo());
    }
};

TEST_F(SettingSheetDisplay, TheSoundPageShowsWithGtk) {
    TestFolder folder;
    UseFreshRecord(folder);
    GetGameSystemInf()->SetOwnColor(0, true);
    GetGameSystemInf()->SetCharacterColor(0, RGB(0x30, 0x60, 0xC0));

    const std::string shot = kqtest::ShotFolder() + "/setting_sheet_sound.png";
    const std::string characters = kqtest::ShotFolder() + "/setting_sheet_characters.png";
    std::remove(shot.c_str());
    std::remove(characters.c_str());
    bool saved = false, savedCharacters = false;
    std::string heading, play;
    std::thread person([&] {
        const HWND dialog = hd::WaitForDialog(KQ_CP932("環境設定"), 20000);
        if (dialog == nullptr) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let GTK draw
        heading = hd::Read(dialog, kSheetHeading).textUtf8;
        saved = platform::dialogs::SaveScreenshot(dialog, shot);
        // The owner-drawn colour button shows what the page drew.
        if (hd::SelectTreeItem(dialog, kSheetTree, KQ_CP932("キャラクター"))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            savedCharacters = platform::dialogs::SaveScreenshot(dialog, characters);
        }
        hd::Click(dialog, IDCANCEL);
    });
    const bool ok = ShowSettingListProp(nullptr, nullptr, nullptr, true, true);
    person.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(heading, "サウンド");
    ASSERT_TRUE(saved) << shot;
    int width = 0, height = 0;
    EXPECT_GT(kqtest::MarkedPixels(shot, &width, &height), 1000);
    EXPECT_GT(width, 400);
    ASSERT_TRUE(savedCharacters) << characters;
    EXPECT_GT(kqtest::PixelsOfColour(characters, 0x3060C0u), 100);
}

void IgnoreCallbackFailure(const char*, const char*) {}

// Memory runs out, whichever thread allocates, while the sheet is opened with GTK and closed by a
// click on its キャンセル button as the toolkit delivers it (the button's signal, emitted by
// GTK's own code): at each allocation from the click on in turn, then at allocations spread
// over the whole opening. Nothing comes out through the toolkit, nor at the caller; no window is
// left; and the next opening shows the whole sheet and closes the same way.
TEST_F(SettingSheetDisplay, MemoryRunningOutWhileGtkShowsAndClosesTheSheetLeavesItWhole) {
    TestFolder folder;
    UseFreshRecord(folder);

    std::size_t pages = 0;
    bool fromClick = false;  // counting and failing start at the click, not at the opening
    long nthAtClick = 0;
    bool thrownThroughToolkit = false;
    hd::OnDialogShown([&](HWND d) {
        GtkWidget* cancel = nullptr;
        {
            failing_allocation::Paused paused;
            if (GetDlgItem(d, kSheetTree) == nullptr) return;
            pages = hd::Read(d, kSheetTree).tree.size();
            cancel = static_cast<GtkWidget*>(
                platform::dialogs::detail::ToolkitWidget(GetDlgItem(d, IDCANCEL)));
            ASSERT_NE(cancel, nullptr);
            // The sheet as the toolkit shows it, brought up to date, before a person can click.
            for (int i = 0; i < 3; ++i) platform::dialogs::PumpFront();
        }
        if (fromClick) {
            failing_allocation::StartCountingProcess();
            if (nthAtClick > 0) failing_allocation::FailNthOfProcess(nthAtClick);
        }
        try {
            gtk_button_clicked(GTK_BUTTON(cancel));
        } catch (const std::bad_alloc&) {
            thrownThroughToolkit = true;
            throw;
        }
    });
    auto open = [&pages] {
        pages = 0;
        return ShowSettingListProp(nullptr, nullptr, nullptr, true, true);
    };
    ASSERT_FALSE(open());
    ASSERT_EQ(pages, 8u);
    const int windows = kqtest::TopLevelWindowCount();
    platform::SetCallbackFailureHandler(IgnoreCallbackFailure);
    for (const bool click : {true, false}) {
        SCOPED_TRACE(click ? "from the click" : "the opening");
        fromClick = click;
        if (!click) failing_allocation::StartCountingProcess();
        ASSERT_FALSE(open());
        const long count = failing_allocation::StopCountingProcess();
        ASSERT_GT(count, 0);
        // Every allocation from the click on; about a hundred spread over the opening.
        const long step = click ? 1 : std::max(1L, count / 100);
        for (long nth = 1; nth <= count && !::testing::Test::HasFailure(); nth += step) {
            SCOPED_TRACE(nth);
            thrownThroughToolkit = false;
            nthAtClick = click ? nth : 0;
            if (!click) failing_allocation::FailNthOfProcess(nth);
            bool answer = true, thrown = false;
            try {
                answer = open();
            } catch (const std::bad_alloc&) {
                thrown = true;
            }
            failing_allocation::Disarm();
            nthAtClick = 0;
            if (!failing_allocation::Failed()) {
                EXPECT_GT(nth, count - 16) << "of " << count;
                break;
            }
            EXPECT_FALSE(thrownThroughToolkit);
            EXPECT_FALSE(thrown);
            EXPECT_FALSE(answer);
            EXPECT_EQ(kqtest::TopLevelWindowCount(), windows);
            EXPECT_FALSE(open());
            EXPECT_EQ(pages, 8u);
        }
    }
    fromClick = false;
    platform::SetCallbackFailureHandler(nullptr);
    hd::OnDialogShown(nullptr);
}

// The save comment dialog as GTK lays it out: its two-line prompt ends above the entry.
TEST_F(SettingSheetDisplay, TheCommentPromptEndsAboveTheEntry) {
    int promptBottom = 0, entryTop = 0;
    hd::OnDialogShown([&](HWND dialog) {
        for (int i = 0; i < 30; ++i) {
            platform::dialogs::PumpFront();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        GtkAllocation prompt{}, entry{};
        gtk_widget_get_allocation(static_cast<GtkWidget*>(platform::dialogs::detail::ToolkitWidget(
                                      GetDlgItem(dialog, kCommentNote))),
                                  &prompt);
        gtk_widget_get_allocation(static_cast<GtkWidget*>(platform::dialogs::detail::ToolkitWidget(
                                      GetDlgItem(dialog, kCommentEdit))),
                                  &entry);
        promptBottom = prompt.y + prompt.height;
        entryTop = entry.y;
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    char comment[80] = "";
    EXPECT_EQ(RunCommentDialog(nullptr, 1, "kq7735", comment), kCommentCancelled);
    hd::OnDialogShown(nullptr);
    EXPECT_GT(promptBottom, 0);
    EXPECT_LE(promptBottom, entryTop);
}

// The comment box takes the keyboard when it opens: keys that reach its window, as the window
// manager sends them to the focused window, are typed into the comment without a click first.
TEST_F(SettingSheetDisplay, TheCommentBoxTakesTheKeyboardWhenItOpens) {
    auto settle = [] {
        for (int i = 0; i < 30; ++i) {
            platform::dialogs::PumpFront();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    bool focused = false;
    hd::OnDialogShown([&](HWND dialog) {
        settle();
        auto* entry = static_cast<GtkWidget*>(
            platform::dialogs::detail::ToolkitWidget(GetDlgItem(dialog, kCommentEdit)));
        auto* window = static_cast<GtkWidget*>(platform::dialogs::detail::ToolkitWidget(dialog));
        ASSERT_TRUE(entry && window && GTK_IS_WINDOW(window));
        focused = gtk_window_get_focus(GTK_WINDOW(window)) == entry;
        for (guint key : {GDK_KEY_o, GDK_KEY_k}) {
            for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
                GdkEvent* event = gdk_event_new(type);
                event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
                event->key.keyval = key;
                event->key.send_event = TRUE;
                gtk_widget_event(window, event);
                gdk_event_free(event);
            }
        }
        settle();
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    char comment[80] = "";
    EXPECT_EQ(RunCommentDialog(nullptr, 1, "kq7735", comment), kCommentDecided);
    hd::OnDialogShown(nullptr);
    EXPECT_TRUE(focused);
    EXPECT_STREQ(comment, "ok");
}

}  // namespace
