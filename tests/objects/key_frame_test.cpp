// Key-frame sequences and the sequencer: frame validation, the four-frame ring in each loop mode,
// the fraction handed to the interpolator, and the per-channel modes against independent maths.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "objects/key_frame.h"
#include "platform/kernel/cp932_literal.h"
#include "support/report_recorder.h"

namespace {

// Values are one LONG; the frame's flags give the channel mode of the segment ending there.
bool ChannelInterpolate(void* out, const WindowEntry w[4], LONG t, DWORD) {
    // Entries 1 and 2 are the ends of the current segment; 0 and 3 are the neighbours that the
    // spline needs for its tangents.
    auto v = [&](int i) { return *static_cast<const LONG*>(w[i].value); };
    *static_cast<LONG*>(out) = InterpolateChannel(v(0), v(1), v(2), v(3), w, t, w[2].flags);
    return true;
}

// A sequence and a one-channel player that belong together. The frames point into values, so that
// vector must keep its size and the struct must stay where it was built.
struct Sequence {
    std::vector<LONG> values;
    std::vector<FrameDesc> descs;
    CKeyFrameSequence seq;
    CKeyFrameSequencer player;
    Sequence(std::vector<LONG> times, std::vector<LONG> vals, DWORD options, DWORD mode = 2)
        : values(std::move(vals)) {
        for (size_t i = 0; i < times.size(); ++i) descs.push_back({times[i], mode, &values[i]});
        // Each step needs the one before it, and the chain stops at the first failure. ok then
        // stays false, which tests check before they play anything.
        ok = seq.Create(static_cast<DWORD>(descs.size()), descs.data(), options) &&
             player.Create(1, sizeof(LONG)) && player.SetSequence(0, &seq) &&
             player.SetInterpolator(ChannelInterpolate) && player.Start(0);
    }
    LONG Value() {
        LONG out = 0;
        EXPECT_TRUE(player.GetValue(&out, nullptr, nullptr));
        return out;
    }
    bool ok = false;
};

}  // namespace

TEST(KeyFrameSequence, ValidatesTimesAndLaysOutFrames) {
    struct Case {
        std::vector<LONG> times;
        DWORD options;
        bool accepted;
        const char* message;  // reported text when refused
        std::vector<DWORD> starts, lengths;
    };
    // Absolute times {1000, 500, 1500} are end points: frame 0 starts at 0 and keeps its own 1000
    // as length, frame 1 takes 500 - 0 and frame 2 takes 1500 - 500. Otherwise times are lengths,
    // each at most 32767, and starts add up. With KEYFRAME_LATE_LENGTH a time belongs to the
    // segment after its frame, so {10, 20, 30} starts at 0, 10 and 10 + 20 = 30.
    const Case cases[] = {
        {{1000, 500, 1500}, KEYFRAME_ABSOLUTE, true, nullptr, {0, 500, 1500}, {1000, 500, 1000}},
        {{1000, 500, 400},
         KEYFRAME_ABSOLUTE,
         false,
         KQ_CP932("フレーム 2 の長さが前のフレーム以下です。"),
         {},
         {}},
        {{32767, 32767, 32767}, 0, true, nullptr, {0, 32767, 65534}, {32767, 32767, 32767}},
        {{32768}, 0, false, KQ_CP932("フレーム 0 の長さが上限を超えています。"), {}, {}},
        {{10, 32768}, 0, false, KQ_CP932("フレーム 1 の長さが上限を超えています。"), {}, {}},
        {{10, 10, 32768}, 0, false, KQ_CP932("フレーム 2 の長さが上限を超えています。"), {}, {}},
        {{0, 10}, 0, false, KQ_CP932("フレーム 0 の長さが 0 以下です。"), {}, {}},
        {{0, 0}, KEYFRAME_ZERO_FRAME0 | KEYFRAME_ZERO_FRAME1, true, nullptr, {0, 0}, {0, 0}},
        {{10, 20, 0}, 0, false, KQ_CP932("フレーム 2 の長さが 0 以下です。"), {}, {}},
        {{10, 20, 30}, KEYFRAME_LATE_LENGTH, true, nullptr, {0, 10, 30}, {10, 10, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.times));
        ReportRecorder reports;
        std::vector<FrameDesc> descs;
        for (LONG t : c.times) descs.push_back({t, 0, nullptr});
        CKeyFrameSequence seq;
        ASSERT_EQ(seq.Create(static_cast<DWORD>(descs.size()), descs.data(), c.options),
                  c.accepted);
        if (!c.accepted) {
            // A refused Create leaves the sequence empty, with none of the frames it had already
            // checked.
            EXPECT_EQ(seq.frameCount, 0u);
            EXPECT_TRUE(reports.Contains(c.message));
            continue;
        }
        ASSERT_EQ(seq.frameCount, c.starts.size());
        for (DWORD i = 0; i < seq.frameCount; ++i) {
            EXPECT_EQ(seq.frames[i].start, c.starts[i]) << i;
            EXPECT_EQ(seq.frames[i].length, c.lengths[i]) << i;
        }
        // The total runs to the start of the last frame, so frame 0's own length is not in it:
        // 1500 in the first case, not 2500.
        EXPECT_EQ(seq.totalLength, c.starts.back());
    }
}

TEST(KeyFrameSequencer, RefusesUnplayableSequencesAndUnstartedUse) {
    LONG value = 7;
    FrameDesc descs[] = {{10, 0, &value}, {10, 0, &value}};
    CKeyFrameSequencer player;
    ASSERT_TRUE(player.Create(1, sizeof(LONG)));
    EXPECT_FALSE(player.Advance(10));  // before Start
    for (DWORD option : {KEYFRAME_ZERO_FRAME1, KEYFRAME_LATE_LENGTH}) {
        CKeyFrameSequence seq;
        // Create accepts both options, but the player does not, so the refusal has to come from
        // SetSequence.
        ASSERT_TRUE(seq.Create(2, descs, option));
        EXPECT_FALSE(player.SetSequence(0, &seq)) << option;
    }
    CKeyFrameSequence empty;
    EXPECT_FALSE(player.SetSequence(0, &empty));
    // The player has one channel, so index 1 is out of range.
    EXPECT_FALSE(player.SetSequence(1, nullptr));
    ReportRecorder reports;
    LONG out = 0;
    // No sequence was ever set or started, so reading a value fails with a report.
    EXPECT_FALSE(player.GetValue(&out, nullptr, nullptr));
    EXPECT_TRUE(reports.Contains("error"));
    EXPECT_FALSE(player.Create(0, 4));
}

TEST(KeyFrameSequencer, OneFrameFillsTheRing) {
    Sequence s({100}, {42}, KEYFRAME_ONCE);
    ASSERT_TRUE(s.ok);
    WindowEntry w[4];
    ASSERT_TRUE(s.player.GetWindow(w, nullptr));
    // With one frame all four entries show it, so any fraction between them yields 42.
    for (const WindowEntry& e : w) EXPECT_EQ(*static_cast<LONG*>(e.value), 42);
    EXPECT_EQ(s.Value(), 42);
    EXPECT_TRUE(s.player.Advance(5000));
    EXPECT_EQ(s.Value(), 42);
}

TEST(KeyFrameSequencer, AdvanceZeroChangesNothing) {
    Sequence s({100, 100}, {0, 1000}, KEYFRAME_ONCE);
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.player.Advance(50));
    const LONG before = s.Value();
    EXPECT_TRUE(s.player.Advance(0));
    // Negative time is accepted but ignored; running back would have left totalTime at 30.
    EXPECT_TRUE(s.player.Advance(-20));
    EXPECT_EQ(s.Value(), before);
    EXPECT_EQ(s.player.totalTime, 50);
}

TEST(KeyFrameSequencer, LoopModesAtTheEnd) {
    // Three frames: 0 at 0 ms, 100 at 100 ms, 200 at 300 ms; a frame's length is that of the
    // segment ending at it, so the wrap 200 -> 0 of loop mode takes frame 0's 50 ms.
    struct Case {
        DWORD mode;
        LONG advance;
        LONG value;
        DWORD loops;
        bool finished;
    };
    // A lap is 100 + 200 + 50 = 350 ms in loop mode and 300 ms in repeat mode, which has no wrap
    // segment. At 325 ms the loop is 25 of 50 ms into the wrap from 200 to 0, so the value is 100
    // and no lap is counted yet. At 375 ms it is 25 ms into the second lap.
    const Case cases[] = {
        {KEYFRAME_ONCE, 250, 175, 0, true},    // 150 of 200 ms from 100 to 200
        {KEYFRAME_ONCE, 10000, 200, 0, true},  // holds the last values
        {KEYFRAME_LOOP, 325, 100, 0, false},   // halfway through the wrap segment
        {KEYFRAME_LOOP, 350 + 25, 25, 1, false},   {KEYFRAME_LOOP, 2 * 350 + 50, 50, 2, false},
        {KEYFRAME_REPEAT, 300 + 50, 50, 1, false},  // restarts at frame 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.advance);
        Sequence s({50, 100, 200}, {0, 100, 200}, c.mode);
        ASSERT_TRUE(s.ok);
        // Time is fed in slices of 25 ms, so the player crosses the frame and lap borders step by
        // step and not in one jump.
        for (LONG left = c.advance; left > 0; left -= 25)
            ASSERT_TRUE(s.player.Advance(left < 25 ? left : 25));
        EXPECT_EQ(s.Value(), c.value);
        EXPECT_EQ(s.player.loopCount, c.loops);
        if (c.mode == KEYFRAME_ONCE) {
            EXPECT_EQ(s.player.IsFinished(), c.finished);
        }
        EXPECT_EQ(s.player.IsAnyLooping(), c.mode != KEYFRAME_ONCE);
    }
}

TEST(KeyFrameSequencer, ZeroLengthLapDoesNotHang) {
    for (DWORD mode : {KEYFRAME_ONCE, KEYFRAME_REPEAT, KEYFRAME_LOOP}) {
        Sequence s({0, 0}, {5, 9}, mode | KEYFRAME_ZERO_FRAME0 | KEYFRAME_ZERO_FRAME1);
        ASSERT_TRUE(s.seq.frameCount == 2);
        // Sequences created with 0x100 are refused by SetSequence; play the ring directly.
        CKeyFrameSequence playable;
        // Create would refuse a length of 0 for frame 1 without the option that SetSequence
        // rejects, so the frame is made with 1 ms and shortened by hand afterwards.
        FrameDesc descs[] = {{0, 2, &s.values[0]}, {1, 2, &s.values[1]}};
        ASSERT_TRUE(playable.Create(2, descs, mode | KEYFRAME_ZERO_FRAME0));
        playable.frames[1].length = 0;  // a lap of total length 0
        CKeyFrameSequencer player;
        ASSERT_TRUE(player.Create(1, sizeof(LONG)));
        ASSERT_TRUE(player.SetSequence(0, &playable));
        ASSERT_TRUE(player.Start(0));
        // Taking whole laps off the elapsed time would never end with a lap of 0 ms, so the call
        // has to return without that.
        EXPECT_TRUE(player.Advance(100));
        LONG t = -1;
        EXPECT_TRUE(player.GetWindow(nullptr, &t));
        // A segment of length 0 has no fraction to compute; it counts as its start.
        EXPECT_EQ(t, 0);
    }
}

TEST(KeyFrameSequencer, FractionStaysBelowOneAndStepSwitchesAtHalf) {
    Sequence s({10, 1000}, {0, 1}, KEYFRAME_ONCE, /*mode*/ 1);
    ASSERT_TRUE(s.ok);
    LONG t = 0;
    // The fraction is fixed point with 0x10000 as one. 500 of 1000 ms gives 0x8000, where the step
    // mode switches, and 999 ms gives 65470, still below one.
    for (LONG ms = 1; ms < 1000; ++ms) {
        ASSERT_TRUE(s.player.Advance(1));
        LONG out = 0;
        ASSERT_TRUE(s.player.GetValue(&out, nullptr, &t));
        ASSERT_GE(t, 0);
        ASSERT_LT(t, 0x10000);
        EXPECT_EQ(out, t >= 0x8000 ? 1 : 0) << ms;
    }
    WindowEntry w[4] = {};
    // Mode 1 switches at half, mode 0 holds the first value, the unknown mode 7 gives 0, and mode
    // 2 is linear: a quarter of the way from 10 to -10 is 5.
    EXPECT_EQ(InterpolateChannel(0, 10, 20, 0, w, 0x7FFF, 1), 10);
    EXPECT_EQ(InterpolateChannel(0, 10, 20, 0, w, 0x8000, 1), 20);
    EXPECT_EQ(InterpolateChannel(0, 10, 20, 0, w, 0x8000, 0), 10);
    EXPECT_EQ(InterpolateChannel(0, 10, 20, 0, w, 0x8000, 7), 0);
    EXPECT_EQ(InterpolateChannel(0, 10, -10, 0, w, 0x4000, 2), 5);
    // The difference of -0xE000 does not fit in 16 signed bits, so it has to be formed in a wider
    // type.
    EXPECT_EQ(InterpolateChannel16(0, 0x7000, -0x7000, 0, w, 0, 2), 0x7000);
}

TEST(KeyFrameSequencer, SplineMatchesHermiteInDoublePrecision) {
    // Frames of unequal lengths, each value reached with a tangent from its neighbours.
    const LONG lengths[] = {100, 300, 200, 400};
    const LONG values[] = {0, 1000, -500, 2000};
    WindowEntry w[4] = {};
    for (int i = 0; i < 4; ++i) w[i].length = static_cast<DWORD>(lengths[i]);
    for (LONG t : {0, 0x2000, 0x5555, 0x8000, 0xC000, 0xFFFF}) {
        const double s = t / 65536.0;
        // A frame's length is that of the segment ending at it, so the three segments use lengths
        // 1 to 3 and lengths[0] plays no part.
        const double dt0 = lengths[1], dt1 = lengths[2], dt2 = lengths[3];
        // Each tangent is the slope between a frame's two neighbours, scaled to the length of the
        // current segment: m1 = -500 * 200 / 500 = -200 and m2 = 1000 * 200 / 600 = 333.3.
        const double m1 = (values[2] - values[0]) * dt1 / (dt0 + dt1);
        const double m2 = (values[3] - values[1]) * dt1 / (dt1 + dt2);
        const double h00 = 2 * s * s * s - 3 * s * s + 1, h01 = -2 * s * s * s + 3 * s * s;
        const double h10 = s * s * s - 2 * s * s + s, h11 = s * s * s - s * s;
        // At s = 0.5 the end values give 500 - 250 = 250 and the tangents -25 and -41.7, so about
        // 183.3 is expected.
        const double expected = h00 * values[1] + h01 * values[2] + h10 * m1 + h11 * m2;
        const LONG got = InterpolateChannel(values[0], values[1], values[2], values[3], w, t, 3);
        // The tolerance of 1 leaves room for the rounding of an integer result.
        EXPECT_NEAR(got, expected, 1.0) << t;
    }
}
