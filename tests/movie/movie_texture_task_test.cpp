// Movie textures on the task controller over a tool-made movie in a movie pack, headless on the
// virtual clock: opening, playing once to its last frame, fades and a stop during a fade-in, the
// save block of live tasks, a finished movie restored showing its last frame, and the runner of
// the queued step nodes in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/frame_timer.h"
#include "core/global_work_table.h"
#include "core/path_utils.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "formats/gaf4_writer.h"
#include "graphics/graphics.h"
#include "graphics/graphics_test_support.h"
#include "graphics/task_graphics.h"
#include "image/gaf4_format.h"
#include "movie/movie_source_filter.h"
#include "movie/movie_texture_task.h"
#include "movie_writer.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/thread.h"
#include "support/temp_path.h"
#include "support/test_folders.h"
#include "support/wait_until.h"
#include "task_frame.h"

namespace {

constexpr int kFrames = 30;  // one second at 30 frames a second

class MovieTextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ClockUseVirtual(kStart);
        ASSERT_EQ(gfxtest::CreateGraphics(), S_OK);
        folder_ = kqtest::NewTempFolder("kq_movie_texture");
        // The shader archive of the build beside the movie pack and its index.
        std::filesystem::copy_file(kqtest::ProgramFolder() + "/data/sh.bin", folder_ / "sh.bin",
                                   std::filesystem::copy_options::overwrite_existing);
        kqtools::MovieLayout layout;
        layout.frames = kFrames;
        layout.sound = false;
        std::vector<std::uint8_t> movie;
        std::string error;
        ASSERT_TRUE(kqtools::MovieBytes((folder_ / "tmp").string(), layout, &movie, &error))
            << error;
        // A second, larger movie that loops: 96 x 64 under the first one's 64 x 48.
        std::vector<std::uint8_t> wide;
        layout.width = 96;
        layout.height = 64;
        ASSERT_TRUE(kqtools::MovieBytes((folder_ / "tmp").string(), layout, &wide, &error))
            << error;
        ASSERT_TRUE(kqtools::WriteMoviePack((folder_ / "bi0000.bin").string(),
                                            {{3, movie}, {4, wide}}, &error))
            << error;
        ASSERT_TRUE(kqtools::WriteMovieIndex((folder_ / "bi.rf").string(),
                                             {{3, "op01"}, {4, "loop01"}}, &error))
            << error;
        // Background 0, the thumbnails' still: plain orange.
        kqtools::RgbaImage still{64, 64, {}};
        for (int i = 0; i < 64 * 64; ++i)
            still.rgba.insert(still.rgba.end(), {0xF0, 0x80, 0x20, 0xFF});
        kqtools::Gaf4File set;
        set.images.resize(1);
        set.images[0].chunks = {kqtools::PictChunk(kqtools::EncodePng(still), kGaf4CodecPng)};
        ASSERT_TRUE(kqtools::WriteGaf4((folder_ / "bg0000.4ag").string(), set, &error)) << error;
        folderText_ = folder_.string() + "/";
        SetDataFolder((platform::ToProgramPath(folder_.string()) + "\\").c_str());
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
        delete GlobalWorkTable::Erase(CGW_MovieTexture::kKind);
        gfxtest::DestroyGraphics();
        platform::ClockUseReal();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // Frames of 100 ms, the longest the frame timer counts: each one draws the movie through
    // its shader on the software device. The step uploads what a movie's frame texture holds once
    // its position has moved, so the frames due are waited for first.
    void Frame() {
        platform::ClockAdvanceMs(100);
        platform::ClockSettle();
        AwaitDueFrames();
        Step();
    }
    // One step of the tasks, the clock where it is.
    void Step() {
        g_FrameTimer.Update();
        ASSERT_TRUE(controller_.Step());
        g_FrameTimer.MarkFrameEnd();
    }
    // Waits (up to 10 s of real time) until each running movie's frame texture holds the frame
    // due at its position: the streaming thread may still be drawing it when settling gives up on
    // it (a loaded machine). A movie restored at its end plays only the frame before its last.
    void AwaitDueFrames() {
        for (CTaskInfo* slot : slots_) {
            CMovieTextureTask* movie = slot != nullptr ? Movie(slot) : nullptr;
            if (movie == nullptr || movie->play.render == nullptr ||
                (movie->play.flags & TWork_CMovieTexture::kPlaying) == 0 ||
                (movie->play.flags & TWork_CMovieTexture::kEnded) != 0)
                continue;
            bool stopped = true;
            LONGLONG position = 0;
            if (movie->play.render->IsStopped(&stopped) != S_OK || stopped ||
                FAILED(movie->play.render->GetPosition(&position)))
                continue;
            const bool atEnd = (movie->play.flags & TWork_CMovieTexture::kShowLastFrame) != 0;
            const LONGLONG due = std::min<LONGLONG>(position, kFrames - (atEnd ? 2 : 1));
            kqtest::WaitUntil([&] { return DeliveredFrame(movie) >= due; },
                              [] { platform::ClockSettle(); });
        }
    }
    // Steps the tasks, the clock where it is, until `done` holds (up to 10 s of real time): the
    // streaming thread may still be on its way to the end of a play or to a stop.
    bool StepUntil(const std::function<bool()>& done) {
        return kqtest::WaitUntil(done, [this] {
            platform::ClockSettle();
            Step();
        });
    }
    // The frame number the renderer last wrote into the movie's frame texture (-1 for none).
    static int DeliveredFrame(CMovieTextureTask* movie) {
        const bool wide = std::string(movie->play.name) == "loop01";
        const int width = wide ? 96 : 64, height = wide ? 64 : 48;
        void* bits = nullptr;
        INT pitch = 0;
        if (FAILED(movie->play.frame.LockRect(0, nullptr, 0, &bits, &pitch))) return -1;
        const int n = kqtools::ReadFrameNumber(static_cast<const std::uint8_t*>(bits), width,
                                               height, pitch, 4);
        movie->play.frame.UnlockRect(0);
        return n;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    static CMovieTextureTask* Movie(CTaskInfo* task) {
        return dynamic_cast<CMovieTextureTask*>(task);
    }
    // The frame number the movie drew into the picture now on screen.
    static int ShownFrame(CTaskInfo* task, UINT width = 64, UINT height = 48) {
        CVTexture* video = Movie(task)->play.video;
        if (video == nullptr) return -1;
        const kqtest::Image image = gfxtest::ReadTexture(video->GetD3DTexture());
        std::vector<std::uint8_t> bgrx(width * height * 4);
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x)
                for (int c = 0; c < 4; ++c)
                    bgrx[(y * width + x) * 4 + c] =
                        static_cast<std::uint8_t>(image.at(x, y) >> (8 * c));
        return kqtools::ReadFrameNumber(bgrx.data(), static_cast<int>(width),
                                        static_cast<int>(height), static_cast<int>(width) * 4, 4);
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
    // A backdrop task's slot: the controller clears it when TearDown releases the task.
    CTaskInfo* backdrop_ = nullptr;
};

// The runner of the queued nodes in place: they run in the order they were queued, whatever
// their priorities, and stay queued; "stop" is remembered while the pass goes on, any other
// result ends it at once. The running ring, which RunSubSteps fills by priority, is untouched.
std::vector<std::string> g_ranSteps;

TaskResult* DoneStep(TaskResult* out, CTaskInfo*) {
    g_ranSteps.push_back("done");
    *out = TASK_DONE;
    return out;
}
TaskResult* StopStep(TaskResult* out, CTaskInfo*) {
    g_ranSteps.push_back("stop");
    *out = TASK_STOP;
    return out;
}
TaskResult* ErrorStep(TaskResult* out, CTaskInfo*) {
    g_ranSteps.push_back("error");
    *out = TASK_ERROR;
    return out;
}

TEST(MovieTextureSubSteps, TheQueuedNodesRunInPlace) {
    const struct {
        CTaskNode::StepFn first, second;
        TaskResult result;
        std::vector<std::string> ran;
    } cases[] = {
        {&DoneStep, &DoneStep, TASK_DONE, {"done", "done"}},
        {&StopStep, &DoneStep, TASK_STOP, {"stop", "done"}},
        {&ErrorStep, &DoneStep, TASK_ERROR, {"error"}},
    };
    for (const auto& c : cases) {
        CMovieTextureTask task;
        task.playback.SetPriority(5);
        task.display.SetPriority(1);
        task.Queue(&task.playback, c.first);
        task.Queue(&task.display, c.second);
        g_ranSteps.clear();
        TaskResult result = 99;
        EXPECT_EQ(task.RunAddedInPlace(&result), &result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(g_ranSteps, c.ran);
        EXPECT_EQ(task.added.GetNext(), &task.playback) << "still queued, in queue order";
        EXPECT_EQ(task.playback.GetNext(), &task.display);
        EXPECT_EQ(task.running.GetNext(), &task.running);
    }
    // The ordinary runner moves them into the running ring by priority.
    CMovieTextureTask task;
    task.playback.SetPriority(5);
    task.display.SetPriority(1);
    task.Queue(&task.playback, &DoneStep);
    task.Queue(&task.display, &StopStep);
    g_ranSteps.clear();
    TaskResult result = 99;
    task.RunSubSteps(&result);
    EXPECT_EQ(result, TASK_STOP);
    EXPECT_EQ(g_ranSteps, (std::vector<std::string>{"stop", "done"}));
    EXPECT_EQ(task.added.GetNext(), &task.added);
}

// The demo's passing train: the last frame leads back into the first one, a carriage along.
TEST(TrainMovieFrames, TheTrainLoopsWithoutASeam) {
    constexpr int kWidth = 128, kHeight = 60, kLoop = 16;
    auto frame = [](int n) {
        std::vector<std::uint8_t> bgrx(kWidth * kHeight * 4);
        kqtools::DrawTrainFrame(n, kLoop, kWidth, kHeight, bgrx.data(), kWidth * 4);
        return bgrx;
    };
    EXPECT_EQ(frame(kLoop), frame(0));
    for (int n = 1; n < kLoop; ++n) EXPECT_NE(frame(n), frame(n - 1)) << n;
}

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
    ASSERT_TRUE(StepUntil(
        [&] { return (Movie(slots_[0])->play.flags & TWork_CMovieTexture::kEnded) != 0; }));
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
    EXPECT_TRUE(StepUntil([&] { return ReleaseMovieTextureIfEnded(slots_[0]) != 0; }));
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
    const std::vector<BYTE> head = {1, 0,   0, 0, 'm', 50, 0,   0,   0,   70,  0, 0, 0, 1, 0,
                                    1, 200, 4, 0, 0,   0,  'o', 'p', '0', '1', 0, 0, 0, 0, 'M'};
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
    EXPECT_EQ(GlobalWorkTable::Find(CGW_MovieTexture::kKind), nullptr) << "the record is dropped";
    Frames(4);
    // The renderer's seek to the end plays the span before the last frame.
    EXPECT_EQ(ShownFrame(slots_[0]), kFrames - 2) << "at once, without playing it again";
    EXPECT_TRUE(slots_[0]->IsVisible());
}

// A plain backdrop drawn under the movies.
TaskResult* BackdropDraw(TaskResult* out, CTaskInfo*) {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
    *out = TASK_DONE;
    return out;
}

TEST_F(MovieTextureTest, TwoLayersWithAlphaAndAnExtraDrawBelow) {
    CTaskInfo* task = CreateTask(SOURCE_POS, &backdrop_, "backdrop");
    task->SetStep(IdleStep, nullptr);
    task->SetDrawStep(BackdropDraw, nullptr);
    task->SetDrawPriority(10);
    task->Show();
    LinkTask(nullptr, task, 1);
    // The small movie at alpha 128 over the large one at 200, which is drawn a second time below
    // the small one's priority as well.
    ASSERT_EQ(CreateMovieTextureTask(&slots_[0], nullptr, "op01", 60, FALSE, 0, 0), S_OK);
    ASSERT_EQ(CreateMovieTextureTask(&slots_[1], nullptr, "loop01", 50, TRUE, 70, 0), S_OK);
    Frames(2);
    ASSERT_EQ(PlayMovieTexture(slots_[0], 0, FALSE, 128), 1);
    ASSERT_EQ(PlayMovieTexture(slots_[1], 0, TRUE, 200), 1);
    for (int shot : {3, 6}) {
        Frames(3);
        SCOPED_TRACE(shot);
        EXPECT_EQ(gfxtest::CompareWithReference("movie_textures_" + std::to_string(shot),
                                                gfxtest::ReadBackBuffer().Crop(0, 0, 112, 80)),
                  "");
    }
    // Without its extra draw the large movie is drawn once, under the small one.
    RemoveMovieTextureExtraDraw(slots_[1]);
    EXPECT_FALSE(Movie(slots_[1])->extraDraw.IsLinked());
}

TEST_F(MovieTextureTest, SaveScreensStopTheMovieAndThumbnailsShowTheStill) {
    ASSERT_EQ(CreateMovieTextureTask(&slots_[0], nullptr, "loop01", 50, FALSE, 0, 1), S_OK);
    EXPECT_TRUE(MovieTextureTask_HasThumbnailImage(slots_[0]));
    Frames(2);
    ASSERT_EQ(PlayMovieTexture(slots_[0], 0, TRUE, 255), 1);
    Frames(3);
    CMovieTextureTask* movie = Movie(slots_[0]);
    for (UINT message : {TASKMSG_SAVELOAD, TASKMSG_MODAL}) {
        SCOPED_TRACE(message);
        EXPECT_EQ(slots_[0]->SendMessage(message, 0), 0);  // the screen opens: stopped
        Frames(2);
        bool stopped = false;
        EXPECT_TRUE(StepUntil([&] { return movie->play.render->IsStopped(&stopped) == S_OK; }));
        EXPECT_TRUE(stopped);
        const int still = ShownFrame(slots_[0], 96, 64);
        Frames(2);
        EXPECT_EQ(ShownFrame(slots_[0], 96, 64), still) << "no new frames while stopped";
        EXPECT_EQ(slots_[0]->SendMessage(message, 1), 0);  // it closes: running again
        Frames(3);
        EXPECT_NE(ShownFrame(slots_[0], 96, 64), still);
    }
    ASSERT_NE(movie->thumbVideo, nullptr) << "the still was made when the screen opened";
    EXPECT_EQ(slots_[0]->SendMessage(TASKMSG_MOSAIC, 0), 0) << "the still has no mosaic areas";

    // The thumbnail pass draws the still, the ordinary pass the movie.
    auto drawn = [&](DWORD kind) {
        controller_.SetDrawPassKind(kind);
        IDirect3DDevice9* device = g_Graphics.GetDevice();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        TaskResult result = TASK_ERROR;
        slots_[0]->GetDrawNode()->Run(&result);
        controller_.SetDrawPassKind(0);
        return gfxtest::ReadBackBuffer().at(40, 50) & 0xFFFFFF;
    };
    EXPECT_EQ(drawn(2), 0xF08020u);
    EXPECT_NE(drawn(0), 0xF08020u);
}

TEST_F(MovieTextureTest, ALoopingMovieRestartsAfterALoad) {
    ASSERT_EQ(CreateMovieTextureTask(&slots_[1], nullptr, "loop01", 50, FALSE, 0, 0), S_OK);
    Frames(2);
    ASSERT_EQ(PlayMovieTexture(slots_[1], 0, TRUE, 90), 1);
    Frames(2);
    SaveBlock(slots_);
    slots_[1]->Stop();
    Frame();
    ASSERT_EQ(LoadBlock(), S_OK);
    ASSERT_EQ(RecreateMovieTextures(slots_, nullptr), S_OK);
    ASSERT_EQ(slots_[0], nullptr);
    ASSERT_NE(slots_[1], nullptr);
    for (int i = 0; i < 5 && MovieTexturesPending(slots_, 2); ++i) Frame();
    RestartMovieTextures(slots_, 2);
    EXPECT_NE(Movie(slots_[1])->play.flags & TWork_CMovieTexture::kLoop, 0u);
    EXPECT_EQ(Movie(slots_[1])->play.flags & TWork_CMovieTexture::kShowLastFrame, 0u);
    EXPECT_EQ(Movie(slots_[1])->play.targetAlpha, 90);
    Frames(2);
    const int early = ShownFrame(slots_[1], 96, 64);
    EXPECT_GE(early, 0);
    EXPECT_LT(early, kFrames / 2) << "played again from its start";
}

}  // namespace
