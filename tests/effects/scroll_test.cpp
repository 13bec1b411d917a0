// The scroll: parameters refused at creation, the position over time, and a skip on the demo
// data's first background.
#include <cstdlib>
#include <string>

#include "core/path_utils.h"
#include "core/worker_thread.h"
#include "effects/scroll.h"
#include "effects_fixture.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/time_api.h"

namespace fxtest {
namespace {

// Each case has one bad argument: directions 0, 5 and -1 lie outside the accepted 1 to 4, and the
// last case pairs a good direction with a duration of 0. The work object is set up directly, so no
// worker or controller is needed.
TEST(ScrollSetup, RefusesBadDirectionsAndAZeroDuration) {
    struct Case {
        INT direction;
        DWORD duration;
    };
    for (const Case& c : {Case{0, 1000}, Case{5, 1000}, Case{-1, 1000}, Case{1, 0}}) {
        SCOPED_TRACE(testing::Message() << c.direction << " " << c.duration);
        ReportRecorder log;
        TWork_CEffectScroll work;
        EXPECT_EQ(work.SetupScroll(c.direction, c.duration, 1), E_INVALIDARG);
    }
}

TEST(ScrollSetup, EachDirectionRunsFromItsStartToItsEnd) {
    struct Case {
        INT direction;
        bool horizontal;
        float from, quarter, to;
    };
    // Directions 1 and 2 move along the 576-pixel height, 3 and 4 along the 1024-pixel width, and
    // each pair runs opposite ways. At 250 of 1000 ms, direction 1 has covered 144 of its 576
    // pixels, so it stands at -576 + 144 = -432.
    for (const Case& c : {Case{1, false, -576, -432, 0}, Case{2, false, 0, -144, -576},
                          Case{3, true, -1024, -768, 0}, Case{4, true, 0, -256, -1024}}) {
        SCOPED_TRACE(c.direction);
        TWork_CEffectScroll work;
        ASSERT_EQ(work.SetupScroll(c.direction, 1000, 513), S_OK);
        EXPECT_EQ(work.Horizontal(), c.horizontal);
        EXPECT_EQ(work.position, c.from);
        work.MoveTo(250);
        EXPECT_EQ(work.position, c.quarter);
        work.MoveTo(1000);
        EXPECT_EQ(work.position, c.to);
    }
}

class ScrollTask : public EffectsTest {
public:
    void SetUp() override {
        EffectsTest::SetUp();
        ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), 0u);
        // The data folder is shared state outside the fixture, so its old value is kept for
        // TearDown to put back.
        saved = GetDataFolder();
        const char* bin = std::getenv("KQ_BIN_DIR");
        SetDataFolder(
            (platform::ToProgramPath(std::string(bin != nullptr ? bin : ".") + "/data") + "\\")
                .c_str());
    }
    void TearDown() override {
        // Teardown undoes SetUp in reverse: the tasks go while the worker still runs, then the
        // worker stops, and only then does the folder change back.
        controller.ReleaseAll();
        g_ThreadWorker.Stop();
        SetDataFolder(saved.c_str());
        EffectsTest::TearDown();
    }
    std::string saved;
};

TEST_F(ScrollTask, RefusedParametersLeaveNoTask) {
    ReportRecorder log;
    EXPECT_EQ(CreateScrollEffect(&slot, sceneTask, 5, 1000, 1), E_INVALIDARG);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(CreateScrollEffect(&slot, sceneTask, 1, 0, 1), E_INVALIDARG);
    EXPECT_EQ(slot, nullptr);
}

TEST_F(ScrollTask, ASkipBeforeTheFirstRunArrivesAtOnceAndTheNextPollStopsIt) {
    ASSERT_EQ(CreateScrollEffect(&slot, sceneTask, 4, 1000, 1), S_OK);
    auto* work = dynamic_cast<TWork_CEffectScroll*>(slot->GetWork());
    ASSERT_NE(work, nullptr);
    // The skip is requested before any frame has run, so it has to be remembered until the first
    // run step.
    SkipScroll(slot);
    // Sleep gives the worker real time to deliver the picture, while Frame drives the task. The
    // limit of 2000 turns makes a failed load end in the assertion below instead of hanging.
    for (int i = 0; i < 2000 && work->pictureEntry == nullptr; ++i) {
        Frame(17);
        Sleep(1);
    }
    ASSERT_NE(work->pictureEntry, nullptr);
    EXPECT_FALSE(IsScrollDone(slot));
    Frame(17);  // the first run step
    // One 17 ms frame of a 1000 ms scroll would cover only about 17 pixels, so reaching -1024
    // proves the jump to the end.
    EXPECT_EQ(work->position, -1024.0f);
    EXPECT_TRUE(IsScrollDone(slot));
    Frame(17);
    EXPECT_EQ(slot, nullptr);  // stopped and released
}

// The demo's first split pair (picture 3: pictures 1 and 2 of the page) at half time in each
// direction, side by side: the pair's 224-pixel gap across and its 24-row overlap down.
TEST_F(ScrollTask, TheFourDirectionsAtHalfTime) {
    ShowScene(0);
    Image sheet;
    sheet.width = 4 * 256;
    sheet.height = 144;
    sheet.pixels.assign(static_cast<size_t>(sheet.width) * sheet.height, 0);
    // Opposite directions meet at the same place at half time: 576 / 2 = 288 down, 1024 / 2 = 512
    // across.
    const float halfway[4] = {-288, -288, -512, -512};
    for (INT direction = 1; direction <= 4; ++direction) {
        SCOPED_TRACE(direction);
        ASSERT_EQ(CreateScrollEffect(&slot, sceneTask, direction, 1000, 3), S_OK);
        for (int i = 0; i < 2000 && !slot->IsVisible(); ++i) {
            Frame(17);
            Sleep(1);
        }
        ASSERT_TRUE(slot->IsVisible());
        // Five frames of 100 ms make 500 of the 1000 ms. The exact position check below also
        // requires that the waiting frames above added nothing to the scroll's time.
        for (int i = 0; i < 5; ++i) Frame(100);
        auto* work = dynamic_cast<TWork_CEffectScroll*>(slot->GetWork());
        ASSERT_NE(work, nullptr);
        EXPECT_EQ(work->position, halfway[direction - 1]);
        const Image small = Quarter(Screen());
        for (UINT y = 0; y < small.height; ++y)
            for (UINT x = 0; x < small.width; ++x)
                sheet.pixels[static_cast<size_t>(y) * sheet.width + (direction - 1) * 256 + x] =
                    small.at(x, y);
        // One frame takes the scroll to its end and the next clears the slot, which must be empty
        // before the next direction is created in it.
        SkipScroll(slot);
        Frame(17);
        EXPECT_TRUE(IsScrollDone(slot));
        Frame(17);
        ASSERT_EQ(slot, nullptr);
    }
    EXPECT_EQ(CompareWithReference("scroll_effect_half", sheet), "");
}

}  // namespace
}  // namespace fxtest
