// The configuration screen as drawn over a scene: both pages, and the voice page halfway into
// its slide.
#include <gtest/gtest.h>

#include "config_screen_fixture.h"
#include "data/global_save.h"
#include "ui/ui_control.h"

namespace {

using cfgtest::ConfigScreenTest;

TEST_F(ConfigScreenTest, PicturesOfBothPagesAndOfASlide) {
    ShowScene();
    // Characters 0, 1 and 2 count as heard from the start: their own plates; character 3 (listed
    // first) shows the default one.
    UseCharacters(4);
    CTWork_ConfigMode* w = OpenAndWait();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(g_UiControl.SetFocus(Item(11), false));  // the cursor and the help line
    Frame();
    EXPECT_EQ(cfgtest::CompareWithReference("config_basic_page", Screen()), "");

    Frame(0x800);
    ASSERT_TRUE(RunUntilStep(9));
    Frame(0, 16);
    Frame(0, 50);
    EXPECT_EQ(cfgtest::CompareWithReference("config_voice_page_sliding", Screen()), "");
    ASSERT_TRUE(RunUntilStep(5));
    Frame();
    const kqtest::Image voice = Screen();
    EXPECT_EQ(cfgtest::CompareWithReference("config_voice_page", voice), "");
    // Row 2 (character 1) shows its own pink plate, row 0 (character 3) the grey default.
    const auto rgb = [&voice](UINT x, UINT y) { return voice.at(x, y) & 0xFFFFFF; };
    EXPECT_EQ(rgb(101, 120 + 88 + 1), 0xF0A0C8u);
    EXPECT_EQ(rgb(101, 121), 0x606060u);
}

}  // namespace
