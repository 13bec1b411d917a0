// Focus lines with the zoom blur over a picture, drawn through the virtual screen into a real
// window (needs an X display); the window's screenshot is left in the build folder.
#include <cstdlib>
#include <string>
#include <vector>

#include "display_fixture.h"
#include "effects/focus_line.h"
#include "graphics/graphics.h"
#include "graphics/vfs.h"
#include "platform/kernel/crt.h"
#include "support/screenshot.h"

namespace fxtest {
namespace {

using FocusLineDisplay = DisplayTest;

TEST_F(FocusLineDisplay, LinesConvergeOnTheFocusOverTheBlurredPicture) {
    crt_srand(9);
    ShowScene(0);
    FocusLineParams p;
    ASSERT_EQ(MakeFocusLinePreset(&p, 11, nullptr, 0xFFFFFF, true, false), S_OK);
    ASSERT_EQ(CreateFocusLineTask(&slot, nullptr, 0, &p, 0, kEffectPriority, true), S_OK);
    for (int i = 0; i < 12; ++i) Frame(20);
    g_Graphics.Clear();
    ASSERT_EQ(g_VFS.Draw(0, 0, 1024, 768, D3DTEXF_POINT, D3DTEXF_POINT), S_OK);
    ASSERT_GE(g_Graphics.Present(nullptr, nullptr, nullptr, nullptr), 0);

    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(platform::user::ReadWindowPixels(displayWindow, &pixels, &width, &height));
    const std::string shot = kqtest::ShotFolder() + "/effects_focus_lines_display.bmp";
    EXPECT_TRUE(platform::user::SaveWindowScreenshot(displayWindow, shot.c_str()));
    ASSERT_EQ(width, 1024);
    ASSERT_EQ(height, 576);
    const Image screen = Screen();
    int same = 0, lit = 0;
    for (int y = 0; y < height; y += 4)
        for (int x = 0; x < width; x += 4) {
            const std::uint32_t shown = pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF;
            if (shown == (screen.at(x, y) & 0xFFFFFF)) ++same;
            if (shown != (OldPicture(x, y) & 0xFFFFFF)) ++lit;
        }
    const int samples = (width / 4) * (height / 4);
    EXPECT_EQ(same, samples);      // the window shows the frame as drawn
    EXPECT_GT(lit, samples / 20);  // lines and blur cover a good part of the picture
    // The focus itself, at the screen centre, is left clear of lines.
    const std::uint32_t centre = pixels[static_cast<size_t>(288) * width + 512] & 0xFFFFFF;
    EXPECT_EQ(centre, screen.at(512, 288) & 0xFFFFFF);
}

}  // namespace
}  // namespace fxtest
