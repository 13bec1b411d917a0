// A wipe at half time between the two pictures, drawn through the virtual screen into a real
// window (needs an X display); the window's screenshot is left in the build folder.
#include <cstdlib>
#include <string>
#include <vector>

#include "display_fixture.h"
#include "effects/trans_wipe.h"
#include "graphics/graphics.h"
#include "graphics/vfs.h"
#include "platform/user/window.h"
#include "support/screenshot.h"

namespace fxtest {
namespace {

using WipeDisplay = DisplayTest;

TEST_F(WipeDisplay, HalfTimeShowsTheNewPictureBehindTheEdgeAndTheOldOneBeyondIt) {
    ShowScene(0);
    Frame(16);
    ASSERT_EQ(CreateTransWipeTask(&slot, nullptr, 1000, 0.0f, 100, kEffectPriority), S_OK);
    Frame(16);
    ShowScene(1);
    Frame(16);
    Frame(16);
    for (int i = 0; i < 5; ++i) Frame(100);  // half time: the soft edge spans x 462..562
    std::vector<std::uint32_t> pixels;
    ASSERT_NO_FATAL_FAILURE(ShowInWindow(displayWindow, "effects_wipe_display.bmp", &pixels));
    const int width = kDisplayWidth;
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; };
    EXPECT_EQ(at(240, 400), NewPicture(240, 400) & 0xFFFFFF);  // behind the edge
    EXPECT_EQ(at(336, 120), NewPicture(336, 120) & 0xFFFFFF);
    EXPECT_EQ(at(672, 96), OldPicture(672, 96) & 0xFFFFFF);  // beyond it
    EXPECT_EQ(at(928, 480), OldPicture(928, 480) & 0xFFFFFF);
}

}  // namespace
}  // namespace fxtest
