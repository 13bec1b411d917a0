// The game program with the boot-configuration dialog, headless, in this process (which offers
// the library its dialog layer as the game does): the choice made in the dialog reaches the
// game and its settings, "do not show again" keeps the dialog away at the next start with the
// same choice, and 終了する ends the start before any frame.
#include <stdlib.h>

#include "app/frame_fixture.h"
#include "data/game_system_inf.h"
#include "main/outside/boot_cfg_dialog.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/kernel/cp932_literal.h"
#include "save/setting_sheet.h"

namespace bootcfg_test {
namespace {

namespace hd = platform::dialogs::headless;
namespace hl = platform::user::headless;
using namespace bootcfg;

class BootCfgGame : public frame_test::FrameProgram {
protected:
    void SetUp() override {
        hd::UseHeadless();
        setenv("KQ_BOOTCFG_HEADLESS_DIALOG", "1", 1);
        FrameProgram::SetUp();
    }
    void TearDown() override {
        hd::OnDialogShown(nullptr);
        unsetenv("KQ_BOOTCFG_HEADLESS_DIALOG");
        FrameProgram::TearDown();
    }
    // Runs the game with a person at the boot dialog (shown at every start with the "boot"
    // option; new settings do not show it); the game's window is closed at frame 5.
    int RunWithDialog(std::vector<std::string> args, std::function<void(HWND)> act) {
        shown_ = 0;
        hd::OnDialogShown([this, act](HWND d) {
            ++shown_;
            act(d);
        });
        int code = Run(std::move(args), [this](int frame) {
            if (frame == 3) {
                bootWidth_ = GetGameSystemInf()->GetBootSetting()->width;
                bootHeight_ = GetGameSystemInf()->GetBootSetting()->height;
                bootDialogOn_ = GetGameSystemInf()->IsShowBootDialog();
            }
            if (frame == 5) hl::Close(g_MainWindow);
        });
        hd::OnDialogShown(nullptr);
        return code;
    }
    int shown_ = 0;
    UINT bootWidth_ = 0, bootHeight_ = 0;
    bool bootDialogOn_ = true;
};

TEST_F(BootCfgGame, TheChoiceReachesTheGameAndDontShowAgainHoldsAtTheNextStart) {
    int code = RunWithDialog({"boot"}, [](HWND d) {
        hd::SelectItem(d, IDC_BOOTCFG_RESOLUTION, 2);
        hd::Click(d, IDC_BOOTCFG_DONT_SHOW);
        hd::Click(d, IDC_BOOTCFG_START);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(shown_, 1);
    EXPECT_GE(frames_, 5);
    EXPECT_EQ(bootWidth_, 1280u);
    EXPECT_EQ(bootHeight_, 720u);
    EXPECT_FALSE(bootDialogOn_);
    EXPECT_TRUE(LogHas("boot configuration: adapter 0, HAL, window 1280x720"));

    // The next start passes the dialog by with the same choice.
    code = RunWithDialog({}, [](HWND d) { hd::Click(d, IDC_BOOTCFG_QUIT); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(shown_, 0);
    EXPECT_GE(frames_, 5);
    EXPECT_EQ(bootWidth_, 1280u);
    EXPECT_EQ(bootHeight_, 720u);
}

TEST_F(BootCfgGame, QuittingAtTheDialogEndsTheStartBeforeAnyFrame) {
    int code = RunWithDialog({"boot"}, [](HWND d) { hd::Click(d, IDC_BOOTCFG_QUIT); });
    EXPECT_EQ(shown_, 1);
    EXPECT_EQ(frames_, 0);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(LogHas("boot configuration: quit"));
}

// The settings sheet opened from the boot dialog, before the game has started, already has the
// program's title for its questions and its two cursors for the mouse page's pictures.
TEST_F(BootCfgGame, TheSheetFromTheBootDialogHasTheTitleAndTheCursors) {
    std::string title;
    hd::ControlView standard;
    std::vector<hl::AskedBox> asked;
    int sheets = 0;
    RunWithDialog({"boot"}, [&](HWND d) {
        if (GetDlgItem(d, kSheetTree) != nullptr) {
            ++sheets;
            title =
                GetSettingSheetHost().gameTitle != nullptr ? GetSettingSheetHost().gameTitle : "";
            EXPECT_TRUE(hd::SelectTreeItem(d, kSheetTree, KQ_CP932("マウス")));
            auto* sheet = reinterpret_cast<CSettingListProp*>(GetWindowLongPtrA(d, DWLP_USER));
            standard = hd::Read(sheet->GetPageWindow(), 1279);
            hl::TakeAskedBoxes();
            hl::QueueMessageBoxAnswer(IDYES);  // the question before the changes are dropped
            hd::Click(d, IDCANCEL);
            asked = hl::TakeAskedBoxes();
            return;
        }
        hd::Click(d, IDC_BOOTCFG_SETTINGS);
        hd::Click(d, IDC_BOOTCFG_QUIT);
    });
    EXPECT_EQ(sheets, 1);
    EXPECT_FALSE(title.empty());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, title);
    ASSERT_GE(standard.drawnWidth, 34);
    ASSERT_GE(standard.drawnHeight, 34);
    // The arrow's tip inside the shadow outline.
    EXPECT_EQ(standard.drawn[static_cast<size_t>(1 * standard.drawnWidth + 1)], 0xFF000000u);
}

}  // namespace
}  // namespace bootcfg_test
