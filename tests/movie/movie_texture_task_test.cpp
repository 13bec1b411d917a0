// Movie textures on the task controller over a tool-made movie in a movie pack, headless on the
// virtual clock: opening, playing once to its last frame, fades and a stop during a fade-in, the
// save block of live tasks, and a finished movie restored showing its last frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/frame_timer.h"
#include "core/global_work_map.h"
#include "core/path_utils.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "graphics/graphics.h"
#include "graphics/graphics_test_support.h"
#include "graphics/task_graphics.h"
#include "movie/movie_source_filter.h"
#include "movie/movie_texture_task.h"
#include "movie_writer.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/thread.h"
#include "task_frame.h"

namespace {

constexpr int kFrames = 30;  // one second at 30 frames a second

class MovieTextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ClockUseVirtual(kStart);
        ASSERT_EQ(gfxtest::CreateGraphics(), S_OK);
        folder_ = std::filesystem::temp_directory_path() /
                  ("kq_movie_texture_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        // The shader archive of the build beside the movie pack and its index.
        std::filesystem::copy_file(std::string(GetDataFolder()) + "sh.bin", folder_ / "sh.bin",
                                   std::filesystem::copy_options::overwrite_existing);
        kq::tools::MovieLayout layout;
        layout.frames = kFrames;
        layout.sound = false;
        std::vector<std::uint8_t> movie;
        std::string error;
        ASSERT_TRUE(kq::tools::MovieBytes((folder_ / "tmp").string(), layout, &movie, &error))
            << error;
        ASSERT_TRUE(kq::tools::WriteMoviePack((folder_ / "bi0000.bin").string(), {{3, movie}},
                                              &error))
            << error;
        ASSERT_TRUE(
            kq::tools::WriteMovieIndex((folder_ / "bi.rf").string(), {{3, "op01"}}, &error))
            << error;
        folderText_ = folder_.string() + "/";
        SetDataFolder(folderText_.c_str());
        InstallMovieSourceFilter();
        SetMainThreadId(GetCurrentThreadId());
        adapter_ = std::make_unique<CTaskGraphicsAdapter>(&g_Graphics);
        ASSERT_TRUE(controller_.Init(&ui_, adapter_.get()));
        SetTaskController(&controller_);
        controller_.GetRoot()->SetStep(IdleStep, nullptr);
    }
    void TearDown() override {
        controller_.ReleaseAll();
        SetTaskController(nullptr);
        SetMainThreadId(0);
        delete EraseGlobalWork(CGW_MovieTexture::kKind);
        gfxtest::DestroyGraphics();
        platform::ClockUseReal();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // Frames of 100 ms, the longest the frame timer counts: each one draws the movie through
    // its shader on the software device.
    void Frame() {
        platform::ClockAdvanceMs(100);
        platform::ClockSettle();
        g_FrameTimer.Update();
        ASSERT_TRUE(controller_.Step());
        g_FrameTimer.MarkFrameEnd();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    static CMovieTextureTask* Movie(CTaskInfo* task) {
        return dynamic_cast<CMovieTextureTask*>(task);
    }
    // The frame number the movie drew into the picture now on screen.
    static int ShownFrame(CTaskInfo* task) {
        CVTexture* video = Movie(task)->play.video;
        if (video == nullptr) return -1;
        const kqtest::Image image = gfxtest::ReadTexture(video->GetD3DTexture());
        std::vector<std::uint8_t> bgrx(64 * 48 * 4);
        for (UINT y = 0; y < 48; ++y)
            for (UINT x = 0; x < 64; ++x)
                for (int c = 0; c < 4; ++c)
                    bgrx[(y * 64 + x) * 4 + c] = static_cast<std::uint8_t>(image.at(x, y) >> (8 * c));
        return kq::tools::ReadFrameNumber(bgrx.data(), 64, 48, 64 * 4, 4);
    }
    std::vector<BYTE> SaveBlock(CTaskInfo* const* tasks) {
        const std::string path = folderText_ + "block.bin";
        HANDLE file = CreateFileA(platform::ToProgramPath(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, 0, nullptr);
        EXPECT_EQ(SaveMovieTextures(tasks, 2, file), S_OK);
        CloseHandle(file);
        std::ifstream in(path, std::ios::binary);
        return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
    }
    HRESULT LoadBlock() {
        HANDLE file = CreateFileA(platform::ToProgramPath(folderText_ + "block.bin").c_str(),
                                  GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        const HRESULT hr = LoadMovieTextures(2, file);
        CloseHandle(file);
        return hr;
    }

    static constexpr std::uint64_t kStart = 1000000;
    std::filesystem::path folder_;
    std::string folderText_;
    movietest::UiStub ui_;
    std::unique_ptr<CTaskGraphicsAdapter> adapter_;
    CTaskController controller_;
    CTaskInfo* slots_[2] = {};
};

TEST_F(MovieTextureTest, OpensPlaysOnceAndKeepsItsLastFrame) {
    ASSERT_EQ(CreateMovieTextureTask(&slots_[0], nullptr, "op01", 50, TRUE, 70, 0), S_OK);
    EXPECT_EQ(PlayMovieTexture(slots_[0], 0, FALSE, 300), -1) << "not opened yet";
    Frames(2);  // a new task waits out the frame it was made in
    ASSERT_TRUE(IsMovieTextureOpened(slots_[0]));
    EXPECT_FALSE(slots_[0]->IsVisible()) << "opened movies wait hidden";
    EXPECT_EQ(PlayMovieTexture(slots_[0], 0, FALSE, 300), 1);
    EXPECT_EQ(PlayMovieTexture(slots_[0], 0, FALSE, 300), 0);
    Frame();
    EXPECT_TRUE(slots_[0]->IsVisible());
    EXPECT_EQ(Movie(slots_[0])->play.alpha, 255) << "the alpha is held at 255";
    EXPECT_TRUE(Movie(slots_[0])->extraDraw.IsLinked()) << "the second draw joins the ring";
    BOOL finished = TRUE;
    ASSERT_EQ(IsMovieTextureFinished(slots_[0], &finished), S_OK);
    EXPECT_FALSE(finished);
    for (int i = 0; i < kFrames && !(Movie(slots_[0])->play.flags & TWork_CMovieTexture::kEnded);
         ++i)
        Frame();
    ASSERT_NE(Movie(slots_[0])->play.flags & TWork_CMovieTexture::kEnded, 0u);
    ASSERT_EQ(IsMovieTextureFinished(slots_[0], &finished), S_OK);
    EXPECT_TRUE(finished);
    EXPECT_EQ(ShownFrame(slots_[0]), kFrames - 1) << "the last frame stays on screen";
    EXPECT_TRUE(slots_[0]->IsVisible());
    EXPECT_FALSE(ReleaseMovieTextureIfEnded(slots_[0])) << "ended, but no stop was asked";
}

TEST_F(MovieTextureTest, AStopDuringAFadeInFadesOutFromTheCurrentAlpha) {
    ASSERT_EQ(CreateMovieTextureTask(&slots_[0], nullptr, "op01", 50, FALSE, 0, 0), S_OK);
    Frames(2);
    EXPECT_EQ(StopMovieTexture(slots_[0], 500), -1) << "not playing";
    ASSERT_EQ(PlayMovieTexture(slots_[0], 1000, TRUE, 255), 1);
    Frames(3);
    const INT during = Movie(slots_[0])->play.alpha;
    EXPECT_GT(during, 0);
    EXPECT_LT(during, 128);
    EXPECT_EQ(StopMovieTexture(slots_[0], 500), 1);
    EXPECT_EQ(StopMovieTexture(slots_[0], 500), 0);
    Frame();
    EXPECT_EQ(Movie(slots_[0])->play.fade.from, during) << "not from the target alpha";
    EXPECT_EQ(Movie(slots_[0])->play.fade.to, 0);
    for (int i = 0; i < 20 && !ReleaseMovieTextureIfEnded(slots_[0]); ++i) Frame();
    EXPECT_EQ(Movie(slots_[0])->play.alpha, 0);
    EXPECT_EQ(Movie(slots_[0])->play.endFlag, 1);
}

TEST_F(MovieTextureTest, SavedBlockHoldsPlayingMoviesOnly) {
    ASSERT_EQ(CreateMovieTextureTask(&slots_[0], nullptr, "op01", 50, TRUE, 70, 0), S_OK);
    Frames(2);
    ASSERT_EQ(PlayMovieTexture(slots_[0], 0, FALSE, 200), 1);
    Frame();
    std::vector<BYTE> block = SaveBlock(slots_);
    // Count 1, "m" with priorities 50 and 70, not stopping, no loop, extra draw, alpha 200,
    // the name "op01", no thumbnail; then "M" and the CRC.
    const std::vector<BYTE> head = {1, 0, 0, 0, 'm', 50, 0, 0, 0, 70, 0, 0, 0, 1, 0, 1, 200,
                                    4, 0, 0, 0, 'o', 'p', '0', '1', 0, 0, 0, 0, 'M'};
    ASSERT_EQ(block.size(), head.size() + 2);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), block.begin()));

    // A movie whose stop was asked is saved as "M" and not made again after a load.
    ASSERT_EQ(StopMovieTexture(slots_[0], 0), 1);
    block = SaveBlock(slots_);
    EXPECT_EQ(block[4], 'M');
    ASSERT_EQ(LoadBlock(), S_OK);
    CTaskInfo* loaded[2] = {};
    ASSERT_EQ(RecreateMovieTextures(loaded, nullptr), S_OK);
    EXPECT_EQ(loaded[0], nullptr);
    EXPECT_EQ(loaded[1], nullptr);
}

TEST_F(MovieTextureTest, AFinishedMovieIsRestoredShowingItsLastFrame) {
    ASSERT_EQ(CreateMovieTextureTask(&slots_[0], nullptr, "op01", 50, FALSE, 0, 0), S_OK);
    Frames(2);
    ASSERT_EQ(PlayMovieTexture(slots_[0], 0, FALSE, 255), 1);
    Frames(3);
    SaveBlock(slots_);
    slots_[0]->Stop();  // the scene goes; the controller releases the task and clears its slot
    Frame();
    ASSERT_EQ(slots_[0], nullptr);

    ASSERT_EQ(LoadBlock(), S_OK);
    ASSERT_EQ(RecreateMovieTextures(slots_, nullptr), S_OK);
    ASSERT_NE(slots_[0], nullptr);
    EXPECT_TRUE(MovieTexturesPending(slots_, 2));
    for (int i = 0; i < 5 && MovieTexturesPending(slots_, 2); ++i) Frame();
    ASSERT_FALSE(MovieTexturesPending(slots_, 2));
    RestartMovieTextures(slots_, 2);
    EXPECT_EQ(FindGlobalWork(CGW_MovieTexture::kKind), nullptr) << "the record is dropped";
    Frames(4);
    // The renderer's seek to the end plays the span before the last frame.
    EXPECT_EQ(ShownFrame(slots_[0]), kFrames - 2) << "at once, without playing it again";
    EXPECT_TRUE(slots_[0]->IsVisible());
}

}  // namespace
