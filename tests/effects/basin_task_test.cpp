// The basin as a task on the demo data: its sprite sheet loads from "kq7730.bin" through a
// worker job, it waits hidden for its start and then draws the numbered pictures along its arcs.
#include <cstdlib>
#include <string>

#include "core/path_utils.h"
#include "core/worker_thread.h"
#include "effects/basin.h"
#include "effects/scene_object_image.h"
#include "effects_fixture.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/time_api.h"
#include "support/test_folders.h"

namespace fxtest {
namespace {

class BasinTask : public EffectsTest {
public:
    void SetUp() override {
        EffectsTest::SetUp();
        ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), 0u);
        saved = GetDataFolder();
        SetDataFolder((platform::ToProgramPath(kqtest::ProgramFolder() + "/data") + "\\").c_str());
        UseFirstBackground(pictures[0]);
    }
    void TearDown() override {
        EndFirstBackground();
        controller.ReleaseAll();
        g_ThreadWorker.Stop();
        SetDataFolder(saved.c_str());
        EffectsTest::TearDown();
    }
    std::string saved;
};

TEST_F(BasinTask, LoadsItsSpritesWaitsForTheStartAndDrawsThePictures) {
    ShowScene(0);
    ASSERT_EQ(CreateBasinTask(&slot, sceneTask), S_OK);
    auto* basin = dynamic_cast<TWork_CEffectBasin*>(slot->GetWork());
    ASSERT_NE(basin, nullptr);
    for (int i = 0; i < 2000 && basin->sprite == nullptr; ++i) {
        Frame(17);
        Sleep(1);
    }
    ASSERT_NE(basin->sprite, nullptr);
    ASSERT_NE(basin->sprite->video, nullptr);
    for (int i = 0; i < 5; ++i) Frame(17);
    EXPECT_FALSE(slot->IsVisible());
    EXPECT_EQ(basin->dark, 0);

    StartSceneEffect(slot);
    Frame(17);  // the start is seen
    Frame(17);  // the first tick: shown
    EXPECT_TRUE(slot->IsVisible());
    for (int tick = 1; tick < 100; ++tick) Frame(17);
    EXPECT_EQ(CompareWithReference("basin_demo", Quarter(Screen())), "");
    for (int tick = 100; tick < 532; ++tick) Frame(17);
    EXPECT_TRUE(IsBasinDone(slot));
}

TEST_F(BasinTask, WithoutABackgroundTheImagesStepFailsTheFrame) {
    UseFirstBackground(nullptr);
    ReportRecorder log;
    ASSERT_EQ(CreateBasinTask(&slot, sceneTask), S_OK);
    bool failed = false;
    for (int i = 0; i < 2000 && !failed; ++i) {
        platform::ClockAdvanceMs(17);
        failed = !controller.Step();
        Sleep(1);
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(log.Contains("error"));
}

}  // namespace
}  // namespace fxtest
