// The snow over a picture, drawn through the virtual screen into a real window (needs an X
// display); the window's screenshot is left in the build folder.
#include <string>
#include <vector>

#include "display_fixture.h"
#include "effects/snow.h"
#include "graphics/graphics.h"
#include "graphics/vfs.h"
#include "platform/kernel/crt.h"
#include "support/screenshot.h"

namespace fxtest {
namespace {

using SnowDisplay = DisplayTest;

TEST_F(SnowDisplay, FlakesFallOverThePicture) {
    crt_srand(21);
    ShowScene(0);
    ASSERT_EQ(CreateSnowEffect(&slot, sceneTask), S_OK);
    StartSnowEffect(slot);
    for (int i = 0; i < 30; ++i) Frame(100);
    g_Graphics.Clear();
    ASSERT_EQ(g_VFS.Draw(0, 0, 1024, 768, D3DTEXF_POINT, D3DTEXF_POINT), S_OK);
    ASSERT_GE(g_Graphics.Present(nullptr, nullptr, nullptr, nullptr), 0);

    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(platform::user::ReadWindowPixels(displayWindow, &pixels, &width, &height));
    const std::string shot = kqtest::BuildFolder() + "/effects_snow_display.bmp";
    EXPECT_TRUE(platform::user::SaveWindowScreenshot(displayWindow, shot.c_str()));
    ASSERT_EQ(width, 1024);
    ASSERT_EQ(height, 576);
    const Image screen = Screen();
    int same = 0, lit = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t shown = pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF;
            if (shown == (screen.at(x, y) & 0xFFFFFF)) ++same;
            if (shown != (OldPicture(x, y) & 0xFFFFFF)) ++lit;
        }
    EXPECT_EQ(same, width * height);  // the window shows the frame as drawn
    EXPECT_GT(lit, 1000);             // flakes lighten the picture here and there
    EXPECT_LT(lit, width * height / 10);
}

}  // namespace
}  // namespace fxtest
