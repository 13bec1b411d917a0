// The CG gallery in a real window (needs an X display): the window shows what the virtual screen
// holds, and the screenshot is left in the build folder.
#include <cstdlib>

#include "../extras_fixture.h"
#include "core/task_utility.h"
#include "data/global_save.h"
#include "frontend/extras/extra_cg.h"
#include "platform/d3d9/headless.h"
#include "platform/user/window.h"
#include "support/display_window.h"

namespace {

// Runs the extras fixture with a real window open. The test framework calls TearDown even after a
// skipped or failed SetUp, so a null displayWindow there means that the base SetUp never ran and
// its TearDown must not run either.
class GalleryDisplay : public extratest::ExtrasTest {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        displayWindow = kqtest::OpenDisplayWindow("ExtrasDisplayWindow", "extras");
        ASSERT_NE(displayWindow, nullptr);
        ExtrasTest::SetUp();
    }
    void TearDown() override {
        if (displayWindow == nullptr) return;
        ExtrasTest::TearDown();
        // The hook goes while the window still exists, so none is left set once the window is
        // destroyed.
        platform::d3d9::SetPresentHook(nullptr);
        DestroyWindow(displayWindow);
    }
};

TEST_F(GalleryDisplay, TheWindowShowsTheGallery) {
    GetGlobalSaveData()->SetCgUnlocked(0);
    ASSERT_EQ(ExtraEntry(&extraTask, nullptr, EXTRA_SCREEN_CG), S_OK);
    // The work and its screen task may not exist yet, so both are checked before the step is read.
    ASSERT_TRUE(RunUntil([&] {
        TWork_CExtra* extra = nullptr;
        return SUCCEEDED(CastTaskWork(extraTask, &extra)) && extra->screenTask != nullptr &&
               extra->screenTask->GetStep() == &ExtraCGGalleryStep;
    }));
    Frames(30);
    dlgtest::WindowPicture window;
    ASSERT_NO_FATAL_FAILURE(PresentToWindow("extras_gallery_display.bmp", &window));
    const kqtest::Image screen = Screen();
    // The grid starts at (300, 80), so (310, 90) lies ten pixels inside the first cell.
    EXPECT_EQ(window.At(5, 5), extratest::kGalleryBackground);
    EXPECT_EQ(window.At(310, 90), screen.at(310, 90) & 0xFFFFFF);
    EXPECT_EQ(window.At(310, 90), extratest::ThumbColour(0, 0));
    EXPECT_EQ(window.At(170, 520), extratest::TabColour(1, 2));
}

}  // namespace
