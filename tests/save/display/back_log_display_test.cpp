// The back log over a picture of the game in a real window (needs an X display): the captured
// picture stays visible around the window and the window shows the history; the screenshot is
// left in the build folder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../dialogs/dialog_fixture.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "formats/back_log_layout_writer.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "graphics/vfs.h"
#include "platform/d3d9/headless.h"
#include "platform/kernel/path_map.h"
#include "platform/user/present.h"
#include "platform/user/window.h"
#include "save/back_log.h"
#include "save/back_log_layout.h"
#include "save/text_record.h"
#include "support/display_window.h"
#include "support/screenshot.h"

namespace {

// Runs the back log over a scene picture in a real window and compares presented pixels with the
// rendered screen. SetUp opens the window first, then writes a layout and a picture into the data
// folder and loads the lists. The test fills the text history, opens the log, advances frames and
// samples one point in the corner and one in the middle.
class BackLogDisplay : public dlgtest::DialogTest {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        displayWindow = kqtest::OpenDisplayWindow("BackLogDisplayWindow", "back log");
        ASSERT_NE(displayWindow, nullptr);
        DialogTest::SetUp();
        const std::string wnd = platform::MapPath(DataFolder()) + "/wnd/";
        std::string error;
        ASSERT_TRUE(kqtools::WriteBackLogLayout(wnd + "BackLog.rcinfo.cd3",
                                                kqtools::DemoBackLogLayout(), &error))
            << error;
        ASSERT_TRUE(kqtools::WriteBackLogPicture(wnd + "Log.4ag", &error)) << error;
        ASSERT_EQ(LoadBackLogLists(), S_OK);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a skipped or failed SetUp; a null window means the
        // base fixture was never set up, so there is nothing to undo.
        if (displayWindow == nullptr) return;
        DialogTest::TearDown();
        ReleaseBackLogImage();
        FreeBackLogLists();
        platform::d3d9::SetPresentHook(nullptr);
        DestroyWindow(displayWindow);
    }
};

TEST_F(BackLogDisplay, TheHistoryStandsOverTheCapturedPicture) {
    ASSERT_NO_FATAL_FAILURE(ShowScenePicture(0x2060C0u, 0xC06020u, false));
    Frame();

    ClearTextHistory();
    ASSERT_EQ(GetTextRecord()->SetCapacity(100), S_OK);
    for (int e = 0; e < 8; ++e) {
        const std::string text = "LINE " + std::to_string(e);
        std::vector<BYTE> s(4);
        s[0] = static_cast<BYTE>(text.size());
        s.insert(s.end(), text.begin(), text.end());
        ASSERT_EQ(AddTextHistory(s.data(), 1, e % 2 ? 100001 + e : 0, 0, -1, -1, 0, nullptr, 0, 0),
                  S_OK);
    }
    ASSERT_EQ(OpenBackLog(nullptr, 1), S_OK);
    for (int i = 0; i < 30; ++i) Frame();
    dlgtest::WindowPicture window;
    ASSERT_NO_FATAL_FAILURE(PresentToWindow("back_log_display.bmp", &window));
    // Keeps both sample points, the farther at 512,300, inside the captured picture.
    ASSERT_GT(window.width, 1000);
    ASSERT_GT(window.height, 570);
    // The mask drops the top byte of a screen pixel, leaving the 24 colour bits to compare.
    const kqtest::Image screen = Screen();
    // The captured picture in the corner, the back log's window in the middle.
    EXPECT_EQ(window.At(4, 4), screen.at(4, 4) & 0xFFFFFF);
    EXPECT_EQ(screen.at(4, 4) & 0xFFFFFF, 0x2060C0u) << "the captured picture is drawn";
    EXPECT_EQ(window.At(512, 300), screen.at(512, 300) & 0xFFFFFF);
    EXPECT_NE(screen.at(512, 300) & 0xFFFFFF, 0xC06020u) << "the window covers the picture";
}

}  // namespace
