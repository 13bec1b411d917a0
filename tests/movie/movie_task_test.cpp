// The full-screen movie task on the task controller: which file it opens, its volume, skipping,
// its end, and a missing movie announced and skipped. Headless on the virtual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/input.h"
#include "core/path_utils.h"
#include "core/task_controller.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "movie/dshow_render.h"
#include "movie/movie_task.h"
#include "movie_writer.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/thread.h"
#include "platform/user/headless.h"
#include "platform/user/msgbox.h"
#include "platform/user/user32.h"
#include "support/temp_path.h"
#include "task_frame.h"

namespace {

LRESULT CALLBACK TaskOwnerProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(wnd, msg, wp, lp);
}

// Keys bound to single buttons: the skip buttons 0x1, 0x2, 0x80, 0x100, 0x1000 and 0x4 besides.
struct Key {
    BYTE vk;
    DWORD mask;
} const kKeys[] = {{'A', 0x1}, {'B', 0x2}, {'C', 0x80}, {'D', 0x100}, {'E', 0x1000}, {'F', 0x4}};

// Runs the movie task on a real controller, one 33 ms frame at a time, with input fed by hand. The
// data folder is a temporary one that holds movie 12 and no other, which is what the missing-movie
// test relies on.
class MovieTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::user::headless::UseHeadless());
        platform::ClockUseVirtual(kStart);
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = TaskOwnerProc;
        wc.lpszClassName = "MovieTaskOwner";
        RegisterClassExA(&wc);
        owner_ = CreateWindowExA(0, wc.lpszClassName, "movie", WS_OVERLAPPEDWINDOW, 0, 0, 1024, 576,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(owner_, nullptr);
        SetReportMainWindow(owner_);
        folder_ = kqtest::NewTempFolder("kq_movie_task");
        std::string error;
        // The name must be the one MovieFilePath makes from number 12: four digits, padded with
        // zeros.
        ASSERT_TRUE(
            kqtools::WriteMovie((folder_ / "kq0012.bin").string(), kqtools::MovieLayout{}, &error))
            << error;
        // The folder text is put straight before the file name, so it has to end with its own
        // separator.
        SetDataFolder((platform::ToProgramPath(folder_.string()) + "\\").c_str());
        // Bindings left from elsewhere could add buttons to a key, so the table is emptied before
        // each key gets its single mask.
        g_Input.ClearAssignments();
        for (const Key& k : kKeys) ASSERT_TRUE(g_Input.AddAssignment(k.mask, 0, k.vk));
        SetMainThreadId(GetCurrentThreadId());
        ASSERT_TRUE(controller_.Init(&ui_, &graphics_));
        SetTaskController(&controller_);
        controller_.GetRoot()->SetStep(IdleStep, nullptr);
        // Drops boxes asked before the test begins, so that the tests count their own.
        platform::user::headless::TakeAskedBoxes();
    }
    void TearDown() override {
        controller_.ReleaseAll();
        SetTaskController(nullptr);
        SetMainThreadId(0);
        // A test may end with its movie still open, so it is released here, after the tasks and
        // before the owner window is destroyed.
        ReleaseMovie();
        g_Input.ClearAssignments();
        SetReportMainWindow(nullptr);
        if (owner_ != nullptr) DestroyWindow(owner_);
        platform::ClockUseReal();
        // With an error code the removal reports a failure instead of throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // One frame of 33 ms; `press` is a key newly pressed in it (0: none).
    void Frame(BYTE press = 0) {
        // The order matters: time moves first, the key goes in before the input update, and the
        // tasks step after it, so they see the press in this same frame.
        platform::ClockAdvanceMs(33);
        platform::ClockSettle();
        if (press != 0) g_Input.OnKeyDown(press, 0);
        g_Input.Update(true, false, 33);
        ASSERT_TRUE(controller_.Step());
        // Clearing the triggers after the step keeps a press from counting again in the next
        // frame.
        g_Input.ClearFrameTriggers();
    }

    // A new task waits out the frame it was made in; its start step runs in the next.
    void Begin() {
        Frame();
        Frame();
    }

    static constexpr std::uint64_t kStart = 1000000;
    HWND owner_ = nullptr;
    std::filesystem::path folder_;
    movietest::UiStub ui_;
    movietest::NoDevice graphics_;
    CTaskController controller_;
    CTaskInfo* slot_ = nullptr;
};

TEST(MovieTaskValues, PathAndVolume) {
    SetDataFolder("data/");
    char path[MAX_PATH];
    MovieFilePath(12, path, sizeof path);
    EXPECT_STREQ(path, "data/kq0012.bin");
    // The ends of the scale are exact: 256 gives 0, full volume, and 0 gives -10000, which
    // DirectShow takes as silence (hundredths of a decibel). For 128 the test asks just for a
    // value strictly between them.
    EXPECT_EQ(MovieVolumeToAttenuation(256), 0);  // index 255
    EXPECT_EQ(MovieVolumeToAttenuation(0), -10000);
    EXPECT_LT(MovieVolumeToAttenuation(128), 0);
    EXPECT_GT(MovieVolumeToAttenuation(128), -10000);
}

TEST_F(MovieTaskTest, MovieTwelvePlaysWhileTheFrameDoesNotPresentAndEndsWithItself) {
    // The last argument is the skippable flag: 0 here, 1 in the tests below.
    ASSERT_EQ(CreateMovieTask(&slot_, nullptr, 12, 256, 0), S_OK);
    Begin();
    ASSERT_NE(g_DShowRender, nullptr);
    EXPECT_TRUE(IsMoviePlaying());
    // Not skippable: no button stops it.
    for (const Key& k : kKeys) {
        Frame(k.vk);
        EXPECT_TRUE(IsMoviePlaying()) << int(k.vk);
    }
    // At most 60 frames, 60 x 33 = 1980 ms of virtual time. The bound makes a movie that does not
    // end fail the next check instead of hanging the test.
    for (int i = 0; i < 60 && g_DShowRender != nullptr; ++i) Frame();
    EXPECT_EQ(g_DShowRender, nullptr);  // ended and released at the end of the movie
    EXPECT_FALSE(IsMoviePlaying());
    EXPECT_TRUE(platform::user::headless::TakeAskedBoxes().empty());
}

TEST_F(MovieTaskTest, SkippableMovieStopsOnASkipButtonAndEndsOneFrameLater) {
    // Each key gets a movie of its own, because a skip ends the one it is tried on.
    for (const Key& k : kKeys) {
        SCOPED_TRACE(int(k.vk));
        ASSERT_EQ(CreateMovieTask(&slot_, nullptr, 12, 128, 1), S_OK);
        Begin();
        ASSERT_TRUE(IsMoviePlaying());
        Frame(k.vk);
        // The expectation comes from the button mask: 'F' gives 0x4, which is outside it, so that
        // movie must still be playing and open after all three frames.
        const bool skips = (k.mask & kMovieSkipButtons) != 0;
        // Playback stops in the very frame of the press, while the renderer is still there one
        // frame later and goes in the frame after that.
        EXPECT_EQ(IsMoviePlaying(), !skips);
        Frame();  // the skip waits one frame
        EXPECT_NE(g_DShowRender, nullptr);
        Frame();  // then ends
        EXPECT_EQ(g_DShowRender == nullptr, skips);
        // Starts over for the next key. The unskipped movie is still open at this point, so
        // ReleaseMovie is needed besides ReleaseAll, and the controller is initialised again with
        // an idle root.
        controller_.ReleaseAll();
        ReleaseMovie();
        ASSERT_TRUE(controller_.Init(&ui_, &graphics_));
        controller_.GetRoot()->SetStep(IdleStep, nullptr);
        slot_ = nullptr;
    }
}

TEST_F(MovieTaskTest, MissingMovieIsAnnouncedAndSkipped) {
    // The answer has to be queued first, since the box is asked inside Begin, in the task's start
    // step.
    platform::user::headless::QueueMessageBoxAnswer(IDOK);
    ASSERT_EQ(CreateMovieTask(&slot_, nullptr, 13, 256, 1), S_OK);
    Begin();
    const auto boxes = platform::user::headless::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              KQ_CP932("ムービーファイルを開くことができませんでした。スキップします。"));
    EXPECT_EQ(boxes[0].caption, "kq7735");
    // The type also carries other bits, such as the buttons, so the icon bits are compared alone.
    EXPECT_EQ(boxes[0].type & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
    EXPECT_FALSE(IsMoviePlaying());
    Frame();
    EXPECT_EQ(g_DShowRender, nullptr);
}

}  // namespace
