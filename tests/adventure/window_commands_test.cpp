// The message window's commands on a live window: opening and closing wait for the motions (a
// skip finishes them), showing and hiding, the motion wait and finish, the tray switch, the output
// window, the page mode, the skin name and the window's position.
#include <gtest/gtest.h>

#include <string>

#include "adventure/adventure_services.h"
#include "platform/kernel/cp932_literal.h"
#include "text_commands_fixture.h"

namespace {

using textcmd::kPadSkip;

// The tests set up the window and its text pack, run a script, and let Finish count the frames
// until the script ends, with the given buttons held. The frame count is the main evidence: a
// command that waits for a motion takes many frames, one that doesn't takes one or two. Window,
// pack and settings outlive a script, so loops reset whatever the next case depends on.
class WindowCommands : public textcmd::TextCommandTest {};

// The bounds follow from the motion's length: 400 ms in 24 to 27 frames is about 16 ms a frame.
// The limit of 60 given to Finish lies well above that, so a wait that never ends shows up as a
// failed bound.
TEST_F(WindowCommands, OpenClearsThePageAndWaitsForTheMotionUnlessSkipped) {
    struct Case {
        DWORD held;
        bool animation;
        int minFrames, maxFrames;
    } cases[] = {
        {0, true, 24, 27},       // 400 ms open motion
        {kPadSkip, true, 1, 1},  // finished in its first wait, next command in the same frame
        {0, false, 1, 1},        // no motion
    };
    for (const Case& c : cases) {
        GetGameSystemInf()->SetInterfaceAnimation(c.animation);
        // Leaves old text and a font face on the page, so that the checks after the run can tell a
        // cleared page from one that was empty all along.
        ASSERT_EQ(Pack().Text().SetText("ABC"), S_OK);
        Pack().SetFontFace(5);
        Run("TextWindowOpen");
        const int frames = Finish(60, c.held);
        EXPECT_GE(frames, c.minFrames) << c.held << c.animation;
        EXPECT_LE(frames, c.maxFrames) << c.held << c.animation;
        EXPECT_TRUE(IsAdvWindowShown(Window()));
        EXPECT_FALSE(IsAdvWindowMotionRunning(Window()));
        EXPECT_FALSE(Pack().HasText());
        EXPECT_EQ(Pack().GetFontFace(), -1);
        Stop();
        // Hides the window again, since the next case must open it from the hidden state to have a
        // motion to wait for.
        HideAdvWindow(Window(), false);
    }
}

// TextWindowClose is run with the setting off, which shows that it ignores the setting;
// TextWindowCloseIf is run with both values. When the setting is off it leaves the window shown
// and costs no extra frame.
TEST_F(WindowCommands, CloseWaitsForItsMotionAndTheConditionalCloseFollowsTheSetting) {
    struct Case {
        const char* command;
        bool setting;
        DWORD held;
        bool hidden;
        int minFrames, maxFrames;
    } cases[] = {
        {"TextWindowClose", false, 0, true, 13, 15},  // 200 ms close motion
        {"TextWindowClose", false, kPadSkip, true, 2, 2},
        {"TextWindowCloseIf", true, 0, true, 13, 15},
        {"TextWindowCloseIf", false, 0, false, 1, 1},
    };
    for (const Case& c : cases) {
        GetGameSystemInf()->SetScriptWindowClose(c.setting);
        // The previous case may have closed the window, so it is shown again before each script.
        ASSERT_EQ(ShowAdvWindow(Window(), false), S_OK);
        Run(c.command);
        const int frames = Finish(60, c.held);
        EXPECT_GE(frames, c.minFrames) << c.command << c.setting;
        EXPECT_LE(frames, c.maxFrames) << c.command << c.setting;
        EXPECT_EQ(!IsAdvWindowShown(Window()), c.hidden) << c.command << c.setting;
        EXPECT_FALSE(IsAdvWindowMotionRunning(Window()));
        Stop();
    }
}

// The first argument is the window number. In TextWindowShow the second shows or hides and the
// third asks for the motion; in TextWindowAnimWait the second lets a skip end the wait. The same
// held button therefore gives 1 or 2 frames with that flag at 1, and the full 26 to 28 with it at
// 0.
TEST_F(WindowCommands, ShowHideAndTheMotionWaitAndFinish) {
    // The warning says that windows can't be operated individually at present. Each row expects it
    // exactly as often as its script names a window other than 0.
    const std::string warning = KQ_CP932("現状では個別に操作することはできません。");
    struct Case {
        const char* script;
        DWORD held;
        bool shown;
        int minFrames, maxFrames;
        size_t warnings;
    } cases[] = {
        // Shown without waiting: the next command follows at once.
        {"TextWindowShow 0 1 1", 0, true, 1, 1, 0},
        {"TextWindowShow 0 1 1\nTextWindowAnimWait 0 1", 0, true, 26, 28, 0},
        // The skip finishes a skippable wait, not the other.
        {"TextWindowShow 0 1 1\nTextWindowAnimWait 0 1", kPadSkip, true, 1, 2, 0},
        {"TextWindowShow 0 1 1\nTextWindowAnimWait 0 0", kPadSkip, true, 26, 28, 0},
        {"TextWindowShow 0 1 1\nTextWindowAnimFinish 0", 0, true, 2, 2, 0},
        // Another window number warns and acts on the window.
        {"TextWindowShow 2 1 0", 0, true, 1, 1, 1},
        {"TextWindowShow 0 1 1\nTextWindowAnimWait 1 1\n", kPadSkip, true, 1, 2, 1},
        {"TextWindowShow 0 1 1\nTextWindowAnimFinish 3", 0, true, 2, 2, 1},
        {"TextWindowShow 0 0 0", 0, false, 1, 1, 0},
    };
    for (const Case& c : cases) {
        Run(c.script);
        const int frames = Finish(60, c.held);
        EXPECT_GE(frames, c.minFrames) << c.script;
        EXPECT_LE(frames, c.maxFrames) << c.script;
        EXPECT_EQ(IsAdvWindowShown(Window()), c.shown) << c.script;
        EXPECT_EQ(Logged(warning), c.warnings) << c.script;
        Stop();
        HideAdvWindow(Window(), false);
    }
}

TEST_F(WindowCommands, TheTraySwitchEndsTheSkipAndAutoModes) {
    for (const DWORD visible : {0u, 1u}) {
        SetTrayModeToggle(0, 1);
        SetTrayModeToggle(1, 1);
        // Starts from the opposite of the value asked for, so the command has to change it: for
        // visible 0 the tray begins shown, for 1 hidden.
        adventure.trayShown = visible == 0 ? 1 : 0;
        Run("SystemTrayVisible " + std::to_string(visible));
        EXPECT_EQ(Finish(5), 2) << "the next command runs in the next frame";
        EXPECT_EQ(GetTrayModeToggle(0), 0);
        EXPECT_EQ(GetTrayModeToggle(1), 0);
        EXPECT_EQ(adventure.trayShown, visible);
        Stop();
    }
}

// Separates three outcomes: the script goes on, it goes on with a logged message, or it stops with
// an error code. TextMode 2 without a current window is the middle one: it logs that there is no
// window, but doesn't fail.
TEST_F(WindowCommands, OutputWindowPageModeAndReservedCommands) {
    const std::string badDestination = KQ_CP932("出力先指定が不正です。");
    const std::string badMode = KQ_CP932("モード指定が不正です。");
    const std::string noWindow = KQ_CP932("現在のウインドウがありません。");
    struct Case {
        const char* script;
        // -1 means that no window is current; 0 is the index of the first window.
        INT currentBefore;
        HRESULT failure;  // S_OK: the script goes on in the first frame
        const std::string* message;
    } cases[] = {
        {"TextOutput 1", -1, S_OK, nullptr},
        {"TextOutput 2", 0, E_FAIL, &badDestination},
        {"TextOutput 0", 0, E_FAIL, &badDestination},
        {"TextMode 3", 0, E_FAIL, &badMode},
        {"TextMode 0x13", 0, E_FAIL, &badMode},
        {"TextMode 1", 0, E_NOTIMPL, nullptr},  // the window keeps its pack's page mode
        {"TextMode 2", -1, S_OK, &noWindow},
        {"TextReservedA 1 2\nTextReservedB 3\nTextReservedC", 0, S_OK, nullptr},
    };
    for (const Case& c : cases) {
        adventure.currentWindow = c.currentBefore;
        Run(c.script);
        if (c.failure == S_OK) {
            EXPECT_EQ(Finish(1), 1) << c.script;
        } else {
            EXPECT_FALSE(Step()) << c.script;
            EXPECT_EQ(ExitCode(), c.failure) << c.script;
            EXPECT_FALSE(Done());
        }
        // A null message means that the log isn't checked for that row, not that it has to be
        // empty.
        if (c.message != nullptr) {
            EXPECT_EQ(Logged(*c.message), 1u) << c.script;
        }
        Stop();
    }
    // TextOutput 1 selects window index 0.
    adventure.currentWindow = -1;
    // Run once more on its own because the table only checks that the script went on. Script
    // numbers count from 1 and indexes from 0, and the choice must reach both the adventure and
    // the local scene parameters.
    Run("TextOutput 1");
    ASSERT_EQ(Finish(1), 1);
    EXPECT_EQ(adventure.currentWindow, 0);
    EXPECT_EQ(GetLocalSceneParam()->GetCurrentWindow(), 0u);
}

TEST_F(WindowCommands, SkinNameIsStoredForKnownSkinsOnly) {
    DWORD index = 0;
    // The name has to be in the skin database before a script may use it. "Green" is never added,
    // which makes it the unknown skin below.
    ASSERT_NE(AdvWindow::g_SkinDatabase.AddSkin("Blue", &index), nullptr);
    ASSERT_EQ(Pack().SetSkinName("Normal"), S_OK);
    Run("TextWindowSkin \"Blue\"");
    EXPECT_EQ(Finish(1), 1);
    EXPECT_STREQ(Pack().GetSkinName(), "Blue");
    Stop();

    Run("TextWindowSkin \"Green\"");
    EXPECT_FALSE(Step());
    EXPECT_EQ(ExitCode(), E_FAIL);
    EXPECT_EQ(Logged(KQ_CP932("スキン \"Green\" は未定義のスキンです。")), 1u);
    EXPECT_STREQ(Pack().GetSkinName(), "Blue");
    Stop();

    // "Blue" is known by now, so this failure can only come from the missing current window, as
    // the logged message says.
    adventure.currentWindow = -1;
    Run("TextWindowSkin \"Blue\"");
    EXPECT_FALSE(Step());
    EXPECT_EQ(ExitCode(), E_FAIL);
    EXPECT_EQ(Logged(KQ_CP932("現在のウインドウが設定されていません。")), 1u);
}

// A move must reach two places, the live window's rectangle and the position stored in the pack.
// It finishes in one frame, so there is no motion to wait for.
TEST_F(WindowCommands, PositionMovesTheLiveWindowWithoutResizingIt) {
    Run("TextWindowPos 40 300");
    EXPECT_EQ(Finish(1), 1);
    POINT pos{};
    SIZE size{};
    ASSERT_EQ(GetAdvWindowRect(Window(), &pos, &size), S_OK);
    EXPECT_EQ(pos.x, 40);
    EXPECT_EQ(pos.y, 300);
    EXPECT_EQ(size.cx, 232);
    EXPECT_EQ(size.cy, 76);
    EXPECT_EQ(Pack().GetWindowPosition().x, 40);
    EXPECT_EQ(Pack().GetWindowPosition().y, 300);
    Stop();

    adventure.currentWindow = -1;
    Run("TextWindowPos 1 2");
    EXPECT_FALSE(Step());
    EXPECT_EQ(ExitCode(), E_FAIL);
    // The refused command asked for x = 1, so 40 shows that the pack wasn't written before the
    // failure.
    EXPECT_EQ(Pack().GetWindowPosition().x, 40);
}

}  // namespace
