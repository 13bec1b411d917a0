// The colour filters and the key-frame motion module on an object without a device: parameter
// blocks, the saved forms, and the motion's channels as the object sees them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/result_codes.h"
#include "data/game_system_inf.h"
#include "objects/filter_module.h"
#include "objects/keyframe_motion_module.h"
#include "objects/object.h"
#include "platform/kernel/cp932_literal.h"
#include "support/report_recorder.h"

using namespace AdvObject;

namespace {

// Drives the filter modules and the motion module by direct calls and checks three things: which
// parameter records they accept, the exact bytes they save, and the values a motion writes to its
// object. Save and Load carry a module to bytes and back. The MotionTest fixture owns the object,
// the key frames and one reused motion; its tests call Motion, then Start, then Update, and read
// the result from the object. The animation setting is global state, so the fixture turns it on
// again around each test.
std::vector<BYTE> Save(CModule& m) {
    std::vector<BYTE> bytes(m.GetParamSize() + 8);
    BYTE* cursor = bytes.data();
    DWORD remaining = static_cast<DWORD>(bytes.size());
    WORD crc = 0;
    EXPECT_EQ(m.SaveParams(&cursor, &remaining, &crc), 0);
    bytes.resize(cursor - bytes.data());
    return bytes;
}

// Hands back the loader's result unchecked, because some tests pass damaged bytes and expect a
// failure. The vector's exact size goes in as the remaining count, the bound the loader has for
// its reads.
HRESULT Load(CModule& m, const std::vector<BYTE>& bytes) {
    const BYTE* cursor = bytes.data();
    DWORD remaining = static_cast<DWORD>(bytes.size());
    WORD crc = 0;
    return m.LoadParams(&cursor, &remaining, &crc);
}

class MotionTest : public testing::Test {
protected:
    void SetUp() override { SetAnimation(true); }
    void TearDown() override { SetAnimation(true); }
    // Screen effects are switched on whatever the argument is, so animation bit 2 is the one
    // setting that differs between the two cases.
    static void SetAnimation(bool on) {
        GetGameSystemInf()->SetScreenEffects(true);
        GetGameSystemInf()->SetAnimationBit(2, on);
    }
    // A two-frame motion to frame 1 at time ms; frame 0 is captured from the object.
    CModule_Animation_KeyFrameMotion& Motion(DWORD options, const KeyFrame& last, LONG ms = 500) {
        // The frames are members reused by each call, so both are rewritten here. The caller's own
        // time in last is replaced by ms.
        frames_[0] = {};
        frames_[1] = last;
        frames_[1].time = ms;
        KeyFrameMotionParams p{};
        p.frameCount = 2;
        p.options = options;
        p.frames = frames_;
        EXPECT_TRUE(motion_.SetParams(&p, sizeof p));
        motion_.owner = &object_;
        return motion_;
    }
    std::pair<INT, INT> Position() {
        INT pair[2];
        object_.GetPosition(pair);
        return {pair[0], pair[1]};
    }
    CPresetModuleSet object_;  // an object that is never attached to a manager
    KeyFrame frames_[2] = {};
    // Declared after object_ and frames_, so it is destroyed before them and the pointers it was
    // given stay valid for its whole life.
    CModule_Animation_KeyFrameMotion motion_;
};

}  // namespace

TEST(FilterModules, ParamsDescribeAndSavedForms) {
    CModule_Filter_Color color;
    ColorFilterParams cp{255, 0, 0x00336699};
    ASSERT_TRUE(color.SetParams(&cp, sizeof cp));
    char text[128];
    ASSERT_TRUE(color.Describe(text, sizeof text));
    // Red sits in the lowest byte of the colour: 0x00336699 gives R = 0x99 = 153, G = 0x66 = 102
    // and B = 0x33 = 51.
    EXPECT_NE(std::string(text).find("R=153, G=102, B=51"), std::string::npos) << text;
    // Seven bytes, low byte first: the 16-bit opacity FF 00, one byte for the second field, then
    // the 32-bit colour 99 66 33 00.
    EXPECT_EQ(Save(color), (std::vector<BYTE>{0xFF, 0x00, 0x00, 0x99, 0x66, 0x33, 0x00}));

    CModule_Filter_Color loaded;
    ASSERT_EQ(Load(loaded, {0xFF, 0x00, 0x00, 0x10, 0x20, 0x30, 0x00}), 0);
    EXPECT_EQ(loaded.params.color, 0x302010u);
    EXPECT_EQ(loaded.params.opacity, 255);
    ReportRecorder reports;
    // Four bytes end inside the colour field. The load has to fail, and the colour from the
    // earlier load has to survive it.
    EXPECT_NE(Load(loaded, {0xFF, 0x00, 0x00, 0x10}), 0);  // short
    EXPECT_EQ(loaded.params.color, 0x302010u);

    CModule_Filter_Negative negative;
    EXPECT_FALSE(negative.SetParams(&cp, sizeof cp));  // the colour filter's record
    // The right size does not make up for a null record.
    EXPECT_FALSE(negative.SetParams(nullptr, sizeof(NegativeFilterParams)));
    NegativeFilterParams np{};
    EXPECT_TRUE(negative.GetParams(&np, sizeof np));
    EXPECT_EQ(Save(negative).size(), 3u);
    CModule_Filter_Brightness brightness;
    brightness.params = {10, 1, -40};
    const std::vector<BYTE> saved = Save(brightness);
    // The brightness is stored as a signed 16-bit value: -40 is 0xFFD8, saved as D8 FF.
    EXPECT_EQ(saved, (std::vector<BYTE>{10, 0, 1, 0xD8, 0xFF}));
    ASSERT_TRUE(brightness.Describe(text, sizeof text));
    EXPECT_NE(std::string(text).find("Brightness=-40"), std::string::npos) << text;
}

TEST_F(MotionTest, PositionIsLinearFromTheObjectThenRemoved) {
    for (bool relative : {false, true}) {
        SCOPED_TRACE(relative ? "relative" : "absolute");
        object_.SetPosition(100, 50);
        KeyFrame last{};
        last.x = 300, last.y = 250, last.positionMode = 2;
        auto& m = Motion(KFM_POSITION | (relative ? KFM_RELATIVE : 0), last);
        ASSERT_EQ(m.Start(), 0);
        // A relative key is added to the captured start: 100 + 300 = 400 and 50 + 250 = 300. An
        // absolute key is the end itself.
        const std::pair<INT, INT> end = relative ? std::pair{400, 300} : std::pair{300, 250};
        ASSERT_TRUE(m.Update(250));
        // 250 of 500 ms is halfway, so the absolute pass stands at (200, 150) and the relative one
        // at (250, 175).
        EXPECT_EQ(Position(), std::make_pair((100 + end.first) / 2, (50 + end.second) / 2));
        EXPECT_FALSE(m.IsFinished());
        EXPECT_TRUE(m.IsWaiting());
        ASSERT_TRUE(m.Update(250));
        EXPECT_EQ(Position(), end);
        EXPECT_TRUE(m.IsFinished());
        EXPECT_FALSE(m.IsWaiting());
        // Motion returns the same object on each pass, so its state goes back to 0 before new
        // parameters are set.
        m.state = 0;
    }
}

TEST_F(MotionTest, OpacityIsClampedOnTheObject) {
    const struct {
        SHORT key;
        SHORT object;
    } cases[] = {{300, 255}, {256, 255}, {128, 128}, {-20, 0}};
    for (const auto& c : cases) {
        KeyFrame last{};
        last.opacity = c.key, last.opacityMode = 2;
        object_.SetOpacity(100);
        auto& m = Motion(KFM_OPACITY, last);
        ASSERT_EQ(m.Start(), 0);
        // 600 ms runs past the 500 ms end, so nothing of the starting opacity 100 is left in the
        // result. The key 256 matters most: cut to a byte it would become 0 instead of 255.
        ASSERT_TRUE(m.Update(600));
        EXPECT_EQ(object_.GetOpacity(), c.object) << c.key;
        m.state = 0;
    }
}

TEST_F(MotionTest, BadTimesMakeStartFailAndUpdateHarmless) {
    ReportRecorder reports;
    object_.SetPosition(7, 8);
    KeyFrame last{};
    last.x = 300, last.positionMode = 2;
    auto& m = Motion(KFM_POSITION, last, 0);
    // A length of 0 for frame 1 is discovered in Start, not in SetParams, which the Motion helper
    // expects to succeed.
    EXPECT_EQ(m.Start(), E_FAIL);
    EXPECT_TRUE(reports.Contains(KQ_CP932("フレーム 1 の長さが 0 以下です。")));
    EXPECT_TRUE(m.Update(100));
    EXPECT_TRUE(m.Finish());
    EXPECT_EQ(Position(), std::make_pair(7, 8));  // nothing applied from an unset state

    CModule_Animation_KeyFrameMotion empty;
    // A motion that never got parameters answers with a different code from one whose times are
    // bad.
    EXPECT_EQ(empty.Start(), E_NOT_READY);
}

TEST_F(MotionTest, AnimationOffJumpsPlayOnceAndHoldsALoop) {
    SetAnimation(false);
    KeyFrame last{};
    last.x = 300, last.y = 200, last.positionMode = 2;
    object_.SetPosition(0, 0);
    auto& once = Motion(KFM_POSITION, last);
    ASSERT_EQ(once.Start(), 0);
    // 16 of 500 ms would barely move the object; with animation off the first update goes straight
    // to the last frame.
    ASSERT_TRUE(once.Update(16));
    EXPECT_EQ(Position(), std::make_pair(300, 200));
    EXPECT_TRUE(once.IsFinished());

    once.state = 0;
    object_.SetPosition(0, 0);
    // Option 2 makes the motion loop. A loop has no end to jump to, so the object stays at its
    // start and the motion never counts as finished.
    auto& loop = Motion(KFM_POSITION | 2, last);
    ASSERT_EQ(loop.Start(), 0);
    ASSERT_TRUE(loop.Update(16));
    EXPECT_EQ(Position(), std::make_pair(0, 0));
    EXPECT_FALSE(loop.IsFinished());
}

TEST_F(MotionTest, SavedFormRestoresWithoutRecapture) {
    object_.SetPosition(10, 20);
    KeyFrame last{};
    last.x = 110, last.y = 220, last.positionMode = 2;
    auto& m = Motion(KFM_POSITION, last);
    EXPECT_EQ(m.GetParamSize(), 2u * 13 + 36);  // before Start, options 0x40
    ASSERT_EQ(m.Start(), 0);
    // Saved after Start, so the bytes already hold the captured frame 0 at (10, 20).
    const std::vector<BYTE> saved = Save(m);
    EXPECT_EQ(saved.size(), 62u);

    CModule_Animation_KeyFrameMotion restored;
    ASSERT_EQ(Load(restored, saved), 0);
    EXPECT_EQ(Save(restored), saved);
    object_.SetPosition(-500, -500);  // moved since: a restored motion keeps its frame 0
    restored.owner = &object_;
    ASSERT_EQ(restored.Start(), 0);
    ASSERT_TRUE(restored.Update(250));
    // Halfway from (10, 20) to (110, 220). Had Start captured the object again at (-500, -500),
    // the result would be (-195, -140).
    EXPECT_EQ(Position(), std::make_pair(60, 120));
    restored.owner = nullptr;

    // Damaged forms: a count of 0 and a count larger than the bytes left.
    for (WORD count : {WORD{0}, WORD{30000}}) {
        std::vector<BYTE> bad = saved;
        // The frame count lies in bytes 4 and 5, low byte first: 30000 is 0x7530, written as 30
        // 75.
        bad[4] = static_cast<BYTE>(count), bad[5] = static_cast<BYTE>(count >> 8);
        ReportRecorder reports;
        CModule_Animation_KeyFrameMotion m2;
        EXPECT_LT(Load(m2, bad), 0) << count;
        EXPECT_EQ(m2.params.frameCount, 0);
    }
    // One missing byte at the very end is enough to refuse the whole form.
    std::vector<BYTE> shorter(saved.begin(), saved.end() - 1);
    CModule_Animation_KeyFrameMotion m3;
    ReportRecorder reports;
    EXPECT_EQ(Load(m3, shorter), E_FAIL);
}
