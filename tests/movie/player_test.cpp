// The full-screen movie player on a tool-made movie, headless on the virtual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "movie/dshow_render.h"
#include "movie_writer.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/path_map.h"
#include "platform/user/headless.h"
#include "platform/user/user32.h"
#include "support/temp_path.h"

namespace {

// Runs the movie player against a headless window and a virtual clock, so playback time moves only
// when a test advances it. The fixture gives each test an owner window and a freshly written movie
// in a temporary folder. Two tests check the return codes of a local player; the third goes
// through the g_DShowRender global and the free functions that save, restore and release it.
LRESULT CALLBACK OwnerProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(wnd, msg, wp, lp);
}

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::user::headless::UseHeadless());
        platform::ClockUseVirtual(kStart);
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = "MoviePlayerOwner";
        RegisterClassExA(&wc);
        owner_ = CreateWindowExA(0, wc.lpszClassName, "movie", WS_OVERLAPPEDWINDOW, 0, 0, 1024, 576,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(owner_, nullptr);
        folder_ = kqtest::NewTempFolder("kq_movie_player");
        path_ = (folder_ / "kq0012.bin").string();
        std::string error;
        ASSERT_TRUE(kqtools::WriteMovie(path_, kqtools::MovieLayout{}, &error)) << error;
    }
    void TearDown() override {
        // Goes first, while the owner window and the virtual clock still exist. It also runs when
        // no global player was made or the test has released it already, so it must accept a null
        // g_DShowRender.
        ReleaseMovie();
        // GoogleTest calls TearDown even after a failed ASSERT in SetUp, so the window may be
        // missing.
        if (owner_ != nullptr) DestroyWindow(owner_);
        platform::ClockUseReal();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // Time counts from kStart: AdvanceTo(400) sets the clock to 1000400. Callers pass rising
    // values.
    void AdvanceTo(std::uint64_t ms) {
        platform::ClockAdvanceTo(kStart + ms);
        platform::ClockSettle();
    }

    static constexpr std::uint64_t kStart = 1000000;
    HWND owner_ = nullptr;
    std::filesystem::path folder_;
    std::string path_;
};

TEST_F(PlayerTest, WithoutAGraphEveryCallIsHarmless) {
    CDShowRender player;
    // SetUp writes only kq0012.bin, so this name has no file behind it.
    EXPECT_EQ(player.Open(platform::ToProgramPath((folder_ / "kq0013.bin").string()).c_str(), true),
              E_FILE_NOT_FOUND);
    EXPECT_FALSE(player.IsBuilt());
    EXPECT_EQ(player.Run(), 1);
    EXPECT_FALSE(player.IsRunning());
    // Without a graph the movie counts as finished, so a loop waiting on PollFinished ends.
    EXPECT_TRUE(player.PollFinished());
    EXPECT_EQ(player.SetVolume(0), 1);
    player.Stop();
    player.SaveState();
    EXPECT_EQ(player.RestoreState(nullptr), S_OK);
    EXPECT_FALSE(IsMoviePlaying());
}

TEST_F(PlayerTest, WithoutSoundTheGraphHasNoAudioAndVolumeDoesNothing) {
    CDShowRender player;
    const RECT rect{0, 0, 1024, 576};
    player.Init(owner_, &rect);
    ASSERT_EQ(player.Open(platform::ToProgramPath(path_).c_str(), false), S_OK);
    EXPECT_FALSE(player.HasAudio());
    // -10000 is silence on DirectShow's volume scale; the result 1 matches the case with no graph.
    EXPECT_EQ(player.SetVolume(-10000), 1);
}

TEST_F(PlayerTest, PlaysToTheEndAndResumesAtTheSavedPositionInANewRectangle) {
    g_DShowRender = new CDShowRender;
    const RECT rect{0, 0, 1024, 576};
    g_DShowRender->Init(owner_, &rect);
    ASSERT_EQ(g_DShowRender->Open(platform::ToProgramPath(path_).c_str(), false), S_OK);
    ASSERT_EQ(g_DShowRender->Run(), S_OK);
    EXPECT_TRUE(IsMoviePlaying());
    AdvanceTo(400);
    SaveMovieState();
    EXPECT_FALSE(IsMoviePlaying());
    LONGLONG saved = 0;
    ASSERT_EQ(g_DShowRender->Seeking()->GetCurrentPosition(&saved), S_OK);
    EXPECT_GT(saved, 0);

    // 512 by 288 and off the origin, so keeping the old rectangle would fail both checks below.
    const RECT moved{100, 50, 612, 338};
    RestoreMovieState(&moved);
    EXPECT_TRUE(IsMoviePlaying());
    EXPECT_EQ(g_DShowRender->VideoRect().left, 100);
    EXPECT_EQ(g_DShowRender->VideoRect().bottom, 338);
    LONGLONG resumed = 0;
    ASSERT_EQ(g_DShowRender->Seeking()->GetCurrentPosition(&resumed), S_OK);
    EXPECT_GE(resumed, saved);

    bool finished = false;
    // Starts after the 400 ms already played; the 3000 ms limit turns a movie that never ends into
    // a failure.
    for (std::uint64_t ms = 500; ms <= 3000 && !finished; ms += 100) {
        AdvanceTo(ms);
        while (!finished && g_DShowRender->PollFinished()) finished = true;
    }
    EXPECT_TRUE(finished);
    ReleaseMovie();
    EXPECT_EQ(g_DShowRender, nullptr);
    EXPECT_FALSE(IsMoviePlaying());
}

}  // namespace
