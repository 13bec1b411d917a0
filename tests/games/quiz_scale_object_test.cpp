// The zooming picture: the fade first, then the shown part moving from one rectangle to another,
// held while `go` is 0, the skip key ending only the fade, a zero duration jumping, and the zoom
// drawn at its start and its end.
#include <cstdlib>
#include <cstring>

#include "games/quiz_scale_object.h"
#include "games_screen_fixture.h"
#include "games_test_support.h"

using gamestest::Solid;

namespace {

// Quadrants with a grid every 32 texels, so a zoom by two shows as a grid of 64 pixels.
std::uint32_t ZoomPixel(UINT x, UINT y) {
    static constexpr std::uint32_t kQuadrant[4] = {0xC03030, 0x30A040, 0x3050C0, 0xD0C030};
    const std::uint32_t c = kQuadrant[(y >= 256 ? 2 : 0) + (x >= 256 ? 1 : 0)];
    return 0xFF000000u | (x % 32 < 2 || y % 32 < 2 ? 0xF0F0F0u : c);
}

class ScaleObjectTest : public gamestest::ScreenTest {
public:
    void SetUp() override {
        ScreenTest::SetUp();
        // "Broken.png" holds no picture: it fails to decode.
        WriteArchive({{"Zoom.png", Solid(512, 512, ZoomPixel)}, {"Broken.png", {}}});
    }
    CQuizScaleObjectWork* Work() { return WorkOf<CQuizScaleObjectWork>(); }
    // The zoom of the middle half into the square (256, 32, 512, 512).
    CQuizScaleObjectWork* NewZoom(DWORD rectDuration, INT go) {
        auto* w = new CQuizScaleObjectWork;
        std::strcpy(w->param.archive, "QG.varc");
        std::strcpy(w->param.file, "Zoom.png");
        w->param.rectDuration = rectDuration;
        w->param.fadeDuration = 400;
        w->param.rectFrom = RECT{0, 0, 512, 512};
        w->param.rectTo = RECT{128, 128, 384, 384};
        const INT dest[4] = {256, 32, 512, 512};
        std::memcpy(w->param.dest, dest, sizeof(dest));
        w->go = go;
        return w;
    }
    void UntilFadeStarts() {
        for (int i = 0; i < 3000 && Work() != nullptr && (Work()->color >> 24) == 0; ++i) {
            Step(10);
            Sleep(1);
        }
    }
    RECT Shown() { return Work()->srcRect; }
};

bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Half way: the 16.16 steps round down, so an edge may lag one texel.
bool HalfWay(const RECT& r) {
    auto near = [](LONG v, LONG want) { return std::abs(v - want) <= 1; };
    return near(r.left, 64) && near(r.top, 64) && near(r.right, 448) && near(r.bottom, 448);
}

TEST_F(ScaleObjectTest, FadeThenZoomIntoTheMiddleHalfInOneSecond) {
    ASSERT_EQ(CreateQuizScaleObjectTask(&slot, nullptr, NewZoom(1000, 1), 10, 200), S_OK);
    UntilFadeStarts();
    ASSERT_NE(Work(), nullptr);
    EXPECT_TRUE(Same(Shown(), RECT{0, 0, 512, 512}));
    for (int i = 0; i < 30 && (Work()->color >> 24) < 255; ++i) Step(20);
    EXPECT_EQ(Work()->color, 0xFFFFFFFFu);
    Step(20);  // the animation starts with the next frame
    EXPECT_TRUE(Same(Shown(), RECT{0, 0, 512, 512}));
    EXPECT_EQ(gamestest::CompareWithReference("scale_zoom_start", Screen()), "");
    for (int i = 0; i < 5; ++i) Step(100);  // frame times are capped at 100 ms
    EXPECT_TRUE(HalfWay(Shown()));
    for (int i = 0; i < 5; ++i) Step(100);
    Step(16);
    EXPECT_TRUE(Same(Shown(), RECT{128, 128, 384, 384}));
    EXPECT_EQ(Work()->state, CQuizScaleObjectWork::State::kEnded);
    EXPECT_EQ(gamestest::CompareWithReference("scale_zoom_end", Screen()), "");
}

TEST_F(ScaleObjectTest, GoZeroHoldsTheStartAndTheSkipKeyEndsOnlyTheFade) {
    ASSERT_EQ(CreateQuizScaleObjectTask(&slot, nullptr, NewZoom(1000, 0), 10, 200), S_OK);
    UntilFadeStarts();
    ASSERT_NE(Work(), nullptr);
    Step(16, EASE_SKIP_BUTTON);
    EXPECT_EQ(Work()->color >> 24, 255u);
    for (int i = 0; i < 20; ++i) Step(100, EASE_SKIP_BUTTON);
    EXPECT_TRUE(Same(Shown(), RECT{0, 0, 512, 512}));  // held by go 0
    Work()->go = 1;
    Step(16, EASE_SKIP_BUTTON);
    for (int i = 0; i < 5; ++i) Step(100, EASE_SKIP_BUTTON);
    EXPECT_TRUE(HalfWay(Shown()));  // not skipped
}

TEST_F(ScaleObjectTest, TheFadeOutEndsFinishedAndTheSkipKeyEndsItAtOnce) {
    struct Case {
        DWORD buttons;
        int framesToEnd;  // frames of 100 ms until the 400 ms fade has ended
    };
    const Case cases[] = {{0, 4}, {EASE_SKIP_BUTTON, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        ASSERT_EQ(CreateQuizScaleObjectTask(&slot, nullptr, NewZoom(1000, 1), 10, 200), S_OK);
        UntilFadeStarts();
        for (int i = 0; i < 30 && (Work()->color >> 24) < 255; ++i) Step(20);
        Step(16);
        Step(100);  // the zoom is under way
        const RECT before = Shown();
        ASSERT_EQ(StartQuizScaleObjectFadeOut(slot), S_OK);
        for (int i = 1; i < c.framesToEnd; ++i) {
            Step(100, c.buttons);
            EXPECT_EQ(Work()->finished, 0);
            EXPECT_LT(Work()->color >> 24, 255u);
            EXPECT_GT(Work()->color >> 24, 0u);
        }
        Step(100, c.buttons);
        EXPECT_EQ(Work()->finished, 1);
        EXPECT_EQ(Work()->color, 0x00FFFFFFu);
        // The task idles from then on: the zoom moves no further.
        for (int i = 0; i < 5; ++i) Step(100);
        EXPECT_TRUE(Same(Shown(), before));
        EXPECT_EQ(Work()->finished, 1);
        EndTask(slot);
        Step(16);
        ASSERT_EQ(slot, nullptr);
    }
    EXPECT_EQ(StartQuizScaleObjectFadeOut(nullptr), E_INVALIDARG);
}

TEST_F(ScaleObjectTest, ZeroDurationJumpsAndAMissingPictureDrawsNothing) {
    ASSERT_EQ(CreateQuizScaleObjectTask(&slot, nullptr, NewZoom(0, 1), 10, 200), S_OK);
    UntilFadeStarts();
    Step(16);
    EXPECT_TRUE(Same(Shown(), RECT{128, 128, 384, 384}));
    EndTask(slot);
    Step(16);
    ASSERT_EQ(slot, nullptr);

    CQuizScaleObjectWork* missing = NewZoom(0, 1);
    std::strcpy(missing->param.file, "Broken.png");
    ASSERT_EQ(CreateQuizScaleObjectTask(&slot, nullptr, missing, 10, 200), S_OK);
    gfxtest::ReportCollector reports;
    for (int i = 0; i < 3000 && Work() != nullptr && !Work()->missingReported; ++i) {
        Step(10);
        Sleep(1);
    }
    EXPECT_TRUE(Work()->missingReported);
    EXPECT_TRUE(reports.Contains("quiz_scale_object.cpp"));
    for (int i = 0; i < 40; ++i) Step(20);
    EXPECT_EQ(CreateQuizScaleObjectTask(nullptr, nullptr, nullptr, 10, 200), E_INVALIDARG);
}

}  // namespace
