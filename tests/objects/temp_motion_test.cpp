// The vibrate and shake modules on an object without a device, rand seeded for repeatable
// wanders: their ranges and waves, the end of a course, and refused courses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/noise_table.h"
#include "objects/object.h"
#include "objects/temp_motion_module.h"
#include "platform/kernel/crt.h"
#include "support/report_recorder.h"

using namespace AdvObject;

namespace {

struct Fixture {
    CPresetModuleSet object;  // never attached to a manager
    // One frame as the object runs it: the record is reset before the modules update.
    template <typename M>
    TempMotion Frame(M& m, DWORD ms) {
        object.GetTempMotion() = TempMotion{};
        EXPECT_TRUE(m.Update(ms));
        return object.GetTempMotion();
    }
};

}  // namespace

TEST(NoiseTable, SignedBytesTakenOnceAndIndexedByLowBits) {
    EXPECT_EQ(Noise(5), Noise(5 + kNoiseTableSize));
    int negatives = 0;
    for (std::uint32_t k = 0; k < 4096; ++k) negatives += Noise(k) < 0;
    EXPECT_GT(negatives, 1500);  // both signs occur
    EXPECT_LT(negatives, 2600);
    // The program's generator before anything seeds it (seed 1: 41, 18467, 6334, 26500, 19169),
    // not the host library's.
    const std::int8_t lowBytes[] = {0x29, 0x23, static_cast<std::int8_t>(0xBE),
                                    static_cast<std::int8_t>(0x84), static_cast<std::int8_t>(0xE1)};
    for (std::uint32_t k = 0; k < 5; ++k) EXPECT_EQ(Noise(k), lowBytes[k]) << k;
}

TEST(TempMotionVibrate, RangesSlideAndOffsetsStayInside) {
    crt_srand(1234);
    Fixture f;
    CModule_TempMotion_Vibrate v;
    v.owner = &f.object;
    v.params = {0, 1000, 16, 125, {10, 20, 0, 0, 0}, {50, 0, 0, 0, 100}};
    ASSERT_EQ(v.Start(), 0);
    EXPECT_TRUE(v.IsWaiting());
    DWORD pointsSeen = 0, lastIndex = v.course.pointIndex;
    for (DWORD t = 16; t <= 1600; t += 16) {
        const TempMotion m = f.Frame(v, 16);
        const double elapsed = std::min<double>(t, 1000) / 1000.0;
        const double rangeX = 10 + 40 * elapsed, rangeY = 20 - 20 * elapsed;
        EXPECT_NEAR(v.course.range[0] / 65536.0, rangeX, 0.2) << t;
        EXPECT_NEAR(v.course.range[1] / 65536.0, rangeY, 0.2) << t;
        EXPECT_LE(std::abs(m.offsetX), rangeX + 1) << t;
        EXPECT_LE(std::abs(m.offsetY), rangeY + 1) << t;
        EXPECT_LE(std::abs(m.rotation), 100 * elapsed + 1) << t;
        EXPECT_EQ(m.scaleX, 100);
        if (v.course.pointIndex != lastIndex) ++pointsSeen, lastIndex = v.course.pointIndex;
    }
    EXPECT_GE(pointsSeen, 90u);  // Speed 125 passes one point per 16 ms tick
    EXPECT_FALSE(v.IsWaiting());
    EXPECT_FALSE(v.IsFinished());  // neither bit 28 nor 29: it keeps vibrating
}

// The wander runs from point to point; after the eighth it draws new points, the first of
// which is the one it reached, so the object goes on from where it is instead of jumping. At
// each change of point the frame shows the point the frame before had all but reached.
TEST(TempMotionVibrate, ACourseGoesOnFromItsLastPointPastTheWrap) {
    crt_srand(77);
    Fixture f;
    CModule_TempMotion_Vibrate v;
    v.owner = &f.object;
    // A fifth of the way to the next point each 10-ms tick; ranges of 100 throughout.
    v.params = {0, 1000000, 10, 25, {100, 100, 100, 100, 100}, {100, 100, 100, 100, 100}};
    ASSERT_EQ(v.Start(), 0);
    TempMotion before = f.Frame(v, 10);
    int wraps = 0, changes = 0;
    for (int tick = 0; tick < 120; ++tick) {
        const DWORD index = v.course.pointIndex;
        const TempMotion now = f.Frame(v, 10);
        if (v.course.pointIndex != index) {
            SCOPED_TRACE(testing::Message() << "tick " << tick << ", point " << index << " to "
                                            << v.course.pointIndex);
            ++changes;
            if (v.course.pointIndex == 0) ++wraps;
            EXPECT_NEAR(now.offsetX, before.offsetX, 1);
            EXPECT_NEAR(now.offsetY, before.offsetY, 1);
            EXPECT_NEAR(now.rotation, before.rotation, 1);
            EXPECT_NEAR(now.scaleX, before.scaleX, 2);
            EXPECT_NEAR(now.scaleY, before.scaleY, 2);
        }
        before = now;
    }
    EXPECT_GE(changes, 19);
    EXPECT_GE(wraps, 2);
}

TEST(TempMotionVibrate, ScalePercentAndUniformScale) {
    // A course whose points are all set by hand: the wander is the point times the range.
    Fixture f;
    CModule_TempMotion_Vibrate v;
    v.owner = &f.object;
    v.params = {0, 1000, 1000, 1, {0, 0, 100, 100, 0}, {0, 0, 100, 100, 0}};
    ASSERT_EQ(v.Start(), 0);
    const struct {
        INT pointX, pointY;  // 16.16 fractions of the 100% range
        INT scaleX, scaleY;
        DWORD option;
    } cases[] = {
        {-65536, 32768, 50, 150, 0},                       // -100% halves, +50% is 1.5x
        {0, -32768, 100, 66, 0},                           // -50%: 100 * 100 / 150
        {-65536, 32768, 150, 150, VIBRATE_UNIFORM_SCALE},  // both follow the vertical
    };
    for (const auto& c : cases) {
        v.params.option = c.option;
        v.course.scale[0][0] = v.course.scale[1][0] = c.pointX;
        v.course.scale[0][1] = v.course.scale[1][1] = c.pointY;
        const TempMotion m = f.Frame(v, 1);
        EXPECT_EQ(m.scaleX, c.scaleX) << c.pointX;
        EXPECT_EQ(m.scaleY, c.scaleY) << c.pointY;
    }
}

TEST(TempMotionShake, TriangleWaveOverFourSwingsThenEnds) {
    Fixture f;
    CModule_TempMotion_Shake s;
    s.owner = &f.object;
    s.params = {TEMPMOTION_REMOVE, 0, 0, 10, 0, 200, 4, 0};
    ASSERT_EQ(s.Start(), 0);
    std::vector<INT> xs;
    for (int i = 0; i < 16; ++i) xs.push_back(f.Frame(s, 25).offsetX);
    EXPECT_EQ(xs, (std::vector<INT>{5, 10, 5, 0, -5, -10, -5, 0, 5, 10, 5, 0, -5, -10, -5, 0}));
    EXPECT_FALSE(s.IsWaiting());
    EXPECT_TRUE(s.IsFinished());

    // A frame of 60 ms lands past the peak: the time snaps back to the middle of the swing.
    CModule_TempMotion_Shake snap;
    snap.params = {0, 0, 0, 10, 0, 200, 4, 0};
    ASSERT_EQ(snap.Start(), 0);
    ASSERT_TRUE(snap.Update(60));
    EXPECT_EQ(snap.course.outX, 10);
}

TEST(TempMotionShake, SineStartsNegativeEndsTaskAndDescribes) {
    Fixture f;
    CModule_TempMotion_Shake s;
    s.owner = &f.object;
    s.params = {TEMPMOTION_STOP_TASK | TEMPMOTION_REMOVE, 1, 7, 0, 8, 100, 2, 1};
    ASSERT_EQ(s.Start(), 0);
    EXPECT_EQ(f.Frame(s, 25).offsetY, -8);
    EXPECT_EQ(f.Frame(s, 50).offsetY, 8);
    // The middle of a swing is shown once before the swing can end: two more frames.
    f.Frame(s, 25);
    EXPECT_TRUE(s.IsWaiting());
    f.Frame(s, 25);
    EXPECT_FALSE(s.IsWaiting());
    EXPECT_FALSE(s.IsFinished());  // bit 28 ends the object's task instead of removing the module

    s.params.cycle = kShakeInfinity;
    char text[200];
    ASSERT_TRUE(s.Describe(text, sizeof text));
    EXPECT_EQ(std::string(text),
              "Option=0x30000000, Mode=1, Interval=7, RangeX=0, RangeY=8, Time=100, "
              "Cycle=infinity, +Half=yes");
}

TEST(TempMotions, RefusedCoursesStayStillAndSavedFormsKeepTheirSize) {
    ReportRecorder reports;
    Fixture f;
    CModule_TempMotion_Shake shake;
    shake.owner = &f.object;
    shake.params = {TEMPMOTION_REMOVE, 2, 0, 10, 10, 200, 4, 0};
    EXPECT_EQ(shake.Start(), 0);
    EXPECT_TRUE(reports.Contains("error"));
    EXPECT_EQ(f.Frame(shake, 50), TempMotion{});
    EXPECT_FALSE(shake.IsFinished());

    CModule_TempMotion_Vibrate vibrate;
    vibrate.owner = &f.object;
    vibrate.params = {0, 1000, 0, 125, {10, 10, 0, 0, 0}, {10, 10, 0, 0, 0}};
    EXPECT_EQ(vibrate.Start(), 0);
    EXPECT_EQ(f.Frame(vibrate, 50), TempMotion{});

    // A period below 2 ms swings for 1 ms instead of dividing by zero.
    shake.params = {TEMPMOTION_REMOVE, 0, 0, 10, 0, 1, 3, 0};
    ASSERT_EQ(shake.Start(), 0);
    EXPECT_EQ(shake.course.swingLength, 1u);
    for (int i = 0; i < 6; ++i) f.Frame(shake, 1);  // each swing shows its middle, then ends
    EXPECT_TRUE(shake.IsFinished());

    for (CModule* m : {static_cast<CModule*>(&shake), static_cast<CModule*>(&vibrate)}) {
        std::vector<BYTE> bytes(m->GetParamSize());
        BYTE* cursor = bytes.data();
        DWORD remaining = static_cast<DWORD>(bytes.size());
        ASSERT_EQ(m->SaveParams(&cursor, &remaining, nullptr), 0);
        EXPECT_EQ(remaining, 0u);
        const BYTE* in = bytes.data();
        remaining = static_cast<DWORD>(bytes.size());
        EXPECT_EQ(m->LoadParams(&in, &remaining, nullptr), 0);
        in = bytes.data();
        remaining = static_cast<DWORD>(bytes.size()) - 1;
        EXPECT_EQ(m->LoadParams(&in, &remaining, nullptr), E_FAIL);
    }
}
