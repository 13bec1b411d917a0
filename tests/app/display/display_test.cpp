// The program in a real window (needs an X display): the frame drawn through the virtual screen
// reaches the window, and a screenshot of it is written to the run's screenshot folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../logo_probe.h"
#include "../title_probe.h"
#include "app/app_main.h"
#include "app/app_state.h"
#include "app/main_loop.h"
#include "core/task_controller.h"
#include "data/game_system_inf.h"
#include "frontend/title_menu.h"
#include "frontend/title_part.h"
#include "movie/movie_texture_task.h"
#include "platform/dialogs/dialogs.h"
#include "platform/kernel/folders.h"
#include "platform/user/present.h"
#include "program_display_fixture.h"
#include "support/screenshot.h"

namespace {

class FrameDisplay : public frame_test::ProgramDisplay {};

TEST_F(FrameDisplay, TheWindowShowsTheFrameDrawnThroughTheVirtualScreen) {
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0, frames = 0, holdFrames = 0;
    std::string shot = kqtest::ShotFolder() + "/frame_display.bmp";
    SetFrameObserver([&] {
        // A few frames into the logo's hold (or 20 s at most).
        ++frames;
        if (frame_test::LogoPhase() == frame_test::kLogoPhaseHold) ++holdFrames;
        if (holdFrames == 3 || frames == 1200) {
            platform::user::ReadWindowPixels(g_MainWindow, &pixels, &width, &height);
            platform::user::SaveWindowScreenshot(g_MainWindow, shot.c_str());
            GetGameSystemInf()->SetConfirmEnabled(8, false);  // no quit question
            PostMessageA(g_MainWindow, WM_CLOSE, 0, 0);
        }
    });
    EXPECT_EQ(WinMain(nullptr, nullptr, GetCommandLineA(), 1), 0);
    SetFrameObserver(nullptr);

    ASSERT_EQ(width, 1024);
    ASSERT_EQ(height, 576);
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; };
    // The demo's logo: a navy field, a gold disc of radius 120 at the centre, a white ring from
    // radius 150 to 160.
    EXPECT_EQ(at(10, 10), frame_test::kLogoField);
    EXPECT_EQ(at(512, 288), frame_test::kLogoDisc);
    EXPECT_EQ(at(512, 133), 0xFFFFFFu);
    EXPECT_EQ(at(1000, 560), frame_test::kLogoField);
    // The 1024 x 768 back buffer is squeezed back onto the client: the disc keeps its edges.
    EXPECT_EQ(at(512, 164), frame_test::kLogoField);
    EXPECT_EQ(at(512, 172), frame_test::kLogoDisc);
    EXPECT_EQ(at(512, 404), frame_test::kLogoDisc);
    EXPECT_EQ(at(512, 412), frame_test::kLogoField);
    // White strokes of the label under the ring.
    int white = 0;
    for (int y = 466; y < 512; ++y)
        for (int x = 400; x < 624; ++x) white += at(x, y) == 0xFFFFFFu ? 1 : 0;
    EXPECT_GT(white, 100);
    EXPECT_TRUE(std::filesystem::exists(shot));
}

// The title screen in a real window once its menu has appeared.
TEST_F(FrameDisplay, TheTitleScreenShowsItsBackgroundAndMenu) {
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0, frames = 0, shownFrames = 0;
    std::string shot = kqtest::ShotFolder() + "/frame_title.bmp";
    SetFrameObserver([&] {
        ++frames;
        TWork_CTitle7730Menu* menu = frame_test::TitleMenuWork();
        const bool shown = menu != nullptr && menu->alpha == 255;
        if (shown) ++shownFrames;
        if (shownFrames == 3 || frames == 2400) {
            platform::user::ReadWindowPixels(g_MainWindow, &pixels, &width, &height);
            platform::user::SaveWindowScreenshot(g_MainWindow, shot.c_str());
            GetGameSystemInf()->SetConfirmEnabled(8, false);
            PostMessageA(g_MainWindow, WM_CLOSE, 0, 0);
        }
    });
    EXPECT_EQ(WinMain(nullptr, nullptr, GetCommandLineA(), 1), 0);
    SetFrameObserver(nullptr);

    ASSERT_EQ(width, 1024);
    ASSERT_EQ(height, 576);
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; };
    // The gold line over the title, the title's white strokes, and the menu's panels with their
    // gold foot lines at the items' places.
    EXPECT_EQ(at(512, 121), 0xF0C040u);
    int white = 0;
    for (int y = 150; y < 214; ++y)
        for (int x = 370; x < 660; ++x) white += at(x, y) == 0xFFFFFFu ? 1 : 0;
    EXPECT_GT(white, 300);
    EXPECT_NE(at(360, 320), at(340, 320)) << "the first item's panel";
    EXPECT_TRUE(std::filesystem::exists(shot));
}

// The demo's looping movie as a movie texture over the picture in the program's window: its
// 320 x 180 frames cover the window's top-left corner at the alpha asked for.
TEST_F(FrameDisplay, TheDemoMovieTexturePlaysOverThePicture) {
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0, logoFrames = 0, playingFrames = 0;
    CTaskInfo* movie = nullptr;
    HRESULT created = E_FAIL;
    int played = -2;
    std::string shot = kqtest::ShotFolder() + "/frame_movie_texture.bmp";
    SetFrameObserver([&] {
        // From the logo's hold on; the movie is drawn over the logo.
        if (frame_test::LogoPhase() != frame_test::kLogoPhaseHold && logoFrames == 0) return;
        if (++logoFrames == 1)
            created = CreateMovieTextureTask(&movie, nullptr, "loop01", 2000, FALSE, 0, 0);
        if (played != 1 && IsMovieTextureOpened(movie))
            played = PlayMovieTexture(movie, 0, TRUE, 255);
        if (played == 1) ++playingFrames;
        if (playingFrames == 30 || logoFrames == 1200) {
            platform::user::ReadWindowPixels(g_MainWindow, &pixels, &width, &height);
            platform::user::SaveWindowScreenshot(g_MainWindow, shot.c_str());
            GetGameSystemInf()->SetConfirmEnabled(8, false);
            PostMessageA(g_MainWindow, WM_CLOSE, 0, 0);
        }
    });
    EXPECT_EQ(WinMain(nullptr, nullptr, GetCommandLineA(), 1), 0);
    SetFrameObserver(nullptr);

    EXPECT_EQ(created, S_OK);
    EXPECT_EQ(played, 1);
    ASSERT_EQ(width, 1024);
    ASSERT_EQ(height, 576);
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; };
    // Outside the movie the logo stays; inside, the movie's bars are not the logo's field.
    EXPECT_EQ(at(600, 10), frame_test::kLogoField);
    int covered = 0;
    for (int x = 4; x < 316; x += 8) covered += at(x, 20) != frame_test::kLogoField ? 1 : 0;
    EXPECT_GT(covered, 35);
}

}  // namespace
