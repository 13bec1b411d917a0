// The configuration screen on scripted frames: its open, close and slide motion, skipping,
// page changes, the apply, discard and reset questions, the settings sheet, the guard on the
// settings file, the pages' controls and the entry task.
#include <gtest/gtest.h>

#include <cmath>

#include "config_screen_fixture.h"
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

}  // namespace
