// The platform scene's train window inside the whole program, headless, on the virtual clock: the
// waiting room's picture with the looping train movie behind its transparent panes, the wait for
// the end of the movie held over the movie's loops until a click, and the movie stopped before
// the platform comes back.
#include <cstdlib>
#include <functional>

#include "adventure/adventure_part.h"
#include "adventure/adventure_task.h"
#include "adventure_program_fixture.h"
#include "app/initial_task.h"
#include "core/frame_timer.h"
#include "core/part_boot.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "data/application_title.h"
#include "data/call_stack.h"
#include "data/local_scene_param.h"
#include "data/scenario_system.h"
#include "graphics/vfs.h"
#include "movie/movie_texture_task.h"
#include "program_picture.h"
#include "support/png_image.h"
#include "support/surface_pixels.h"

namespace frame_test {
namespace {

using AdvPart::CTWork_Adventure;

// The first window pane of the waiting room's picture.
constexpr int kPaneLeft = 152, kPaneTop = 52, kPaneRight = 384, kPaneBottom = 336;

bool NearColour(std::uint32_t argb, std::uint32_t rgb) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d =
            static_cast<int>((argb >> shift) & 0xFF) - static_cast<int>((rgb >> shift) & 0xFF);
        if (d > 8 || d < -8) return false;
    }
    return true;
}

class TrainWindowProgram : public AdventureProgramTest {
protected:
    // Begins a new game and jumps to the platform scene; onFrame then sees every frame until it
    // returns false.
    void PlayPlatform(const std::function<bool(int)>& onFrame) {
        int playingAt = 0;
        bool jumped = false;
        Play(0, 3000, [&](int frame) {
            if (jumped) return onFrame(frame);
            if (!AdventurePlaying()) return true;
            if (playingAt == 0) playingAt = frame;
            if (frame < playingAt + 10) return true;
            CTWork_Adventure* adv = ProgramAdventure();
            auto* script = dynamic_cast<CTWork_Scenario*>(adv->scenarioTask->GetWork());
            script->SetCommandStep(nullptr, nullptr);
            EXPECT_EQ(ScenarioJump(adv->scenarioTask, GetLocalSceneParam(), "ending", "scene3"),
                      S_OK);
            EXPECT_EQ(ScenarioFetchAfterJump(adv->scenarioTask), S_OK);
            hl::Focus(g_MainWindow, true);
            hl::MouseMove(500, 300, g_MainWindow);
            jumped = true;
            return true;
        });
    }
};

TEST_F(TrainWindowProgram, TheTrainPassesBehindTheWindowUntilAClick) {
    enum Phase { kToMovie, kWatching, kClicked, kDone };
    Phase phase = kToMovie;
    int at = 0, litInPane = 0, changedInPane = 0, wallOk = 0;
    DWORD shownAt = 0;
    bool waitedOverALoop = false, stoppedAfterClick = false;
    kqtest::Image first;
    PlayPlatform([&](int frame) {
        CTWork_Adventure* adv = ProgramAdventure();
        CTaskInfo* movie = adv->movieTextureTasks[0];
        auto* script = dynamic_cast<CTWork_Scenario*>(adv->scenarioTask->GetWork());
        const DWORD now = g_FrameTimer.GetTotalTime();
        switch (phase) {
            case kToMovie:
                if (movie == nullptr || !movie->IsVisible() || !MovieTextureTask_HasFrames(movie))
                    return frame < 900;
                shownAt = now, phase = kWatching;
                return true;
            case kWatching:
                if (first.pixels.empty() && now >= shownAt + 1000) first = ProgramScreenPicture();
                if (now < shownAt + 1300) return frame < 2000;  // beyond the movie's 1.1 s loop
                {
                    // The wait holds on the looping movie: the script has not gone on.
                    waitedOverALoop = IsTaskAlive(movie) && script->GetCommandStep() != nullptr &&
                                      IsMovieTextureOpened(movie);
                    const kqtest::Image later = ProgramScreenPicture();
                    for (int y = kPaneTop; y < kPaneBottom; ++y)
                        for (int x = kPaneLeft; x < kPaneRight; ++x) {
                            litInPane += NearColour(later.at(x, y), 0xFFE8A8) ? 1 : 0;
                            changedInPane +=
                                (later.at(x, y) & 0xFFFFFF) != (first.at(x, y) & 0xFFFFFF) ? 1 : 0;
                        }
                    // The waiting room's wall covers the movie outside the panes.
                    for (int y : {20, 200, 420})
                        for (int x : {40, 100, 950})
                            wallOk += NearColour(later.at(x, y), 0x6A5440) ? 1 : 0;
                }
                hl::MouseButton(1, true, g_MainWindow);
                at = frame, phase = kClicked;
                return true;
            case kClicked:
                if (frame == at + 1) hl::MouseButton(1, false, g_MainWindow);
                // The stop fades the movie out, then the script goes on.
                if (IsTaskAlive(adv->movieTextureTasks[0])) return frame < at + 600;
                stoppedAfterClick = true;
                phase = kDone;
                return false;
            default:
                return false;
        }
    });
    ASSERT_GE(phase, kClicked) << "the train's movie never played";
    EXPECT_TRUE(waitedOverALoop) << "the wait ended before the click";
    EXPECT_GT(litInPane, 1000) << "the train's lit windows show through the pane";
    EXPECT_GT(changedInPane, 2000) << "the train moves";
    EXPECT_EQ(wallOk, 9) << "the picture lies over the movie";
    EXPECT_TRUE(stoppedAfterClick) << "the click ends the wait and the movie is stopped";
}

}  // namespace
}  // namespace frame_test
