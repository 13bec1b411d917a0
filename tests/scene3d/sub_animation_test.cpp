// The key-frame sub-animation: definitions that load or fail (text and binary forms), keys copied
// to the start and the end, interpolation kinds, and looping.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "scene3d/sub_animation.h"
#include "script_asm/script_assembler.h"

namespace {

using AdvPart::CObject3DSubAnimation;
using AdvPart::SubAnimationValues;
using namespace AdvPart;

HRESULT LoadText(CObject3DSubAnimation* a, const std::string& text) {
    return a->LoadMemory(reinterpret_cast<const BYTE*>(text.data()),
                         static_cast<DWORD>(text.size()), false);
}

// The text is first turned into the DTFA form. A failed conversion returns E_UNEXPECTED, so a
// definition refused there counts as a failed load just like one refused by LoadMemory.
HRESULT LoadBinary(CObject3DSubAnimation* a, const std::string& text) {
    std::vector<BYTE> bytes;
    std::string error;
    if (!kqtools::DefTextToDtfa(text, &bytes, &error)) return E_UNEXPECTED;
    return a->LoadMemory(bytes.data(), static_cast<DWORD>(bytes.size()), true);
}

// The body brings its own semicolons and line ends; an empty one gives a key frame with nothing
// between its braces.
std::string Key(int time, const std::string& body) {
    return "KeyFrame " + std::to_string(time) + " {\n" + body + "}\n";
}

// A failure returns NAN, which equals nothing and lies near nothing, so the comparison in the
// calling test fails too.
float ValueAt(CObject3DSubAnimation* a, LONG time, int channel, int index = 0) {
    a->Seek(time);
    SubAnimationValues values;
    if (FAILED(a->GetValues(&values, nullptr))) return NAN;
    return values.channel[channel].values[index];
}

TEST(SubAnimation, DefinitionsLoadOrFailAlikeInBothForms) {
    // The length is the time of the last key frame. A failed load and a definition without key
    // frames both leave it at 0, so only the result code tells them apart. The longest gap that
    // loads here, 32767 ms, is the largest signed 16-bit value.
    struct Case {
        const char* what;
        std::string text;
        bool loads;
        LONG length;
    } cases[] = {
        {"times must increase",
         Key(0, "CamFov 100 none;\n") + Key(500, "CamFov 100 none;\n") +
             Key(500, "CamFov 1 none;\n"),
         false, 0},
        {"a negative time", Key(-5, "CamFov 100 none;\n"), false, 0},
        {"a colour of 256", Key(0, "BgColor 0 0 0 256 none;\n") + Key(10, "CamFov 1 none;\n"),
         false, 0},
        {"a camera range that shrinks",
         Key(0, "CamRange 100 50 none;\n") + Key(10, "CamFov 1 none;\n"), false, 0},
        {"an equal camera range", Key(0, "CamRange 50 50 none;\n") + Key(10, "CamFov 1 none;\n"),
         true, 10},
        {"a fog range that shrinks", Key(0, "FogRange 9 8 none;\n") + Key(10, "CamFov 1 none;\n"),
         false, 0},
        {"an interpolation name in another case",
         Key(0, "CamFov 100 Linear;\n") + Key(10, "CamFov 1 none;\n"), false, 0},
        {"a key frame without a channel", Key(0, "CamFov 100 none;\n") + Key(10, ""), false, 0},
        {"no key frame", "# nothing to play\n", true, 0},
        {"a gap of 40000 ms", Key(0, "CamFov 1 linear;\n") + Key(40000, "CamFov 2 linear;\n"),
         false, 0},
        {"a gap of 32767 ms", Key(0, "CamFov 1 linear;\n") + Key(32767, "CamFov 2 linear;\n"), true,
         32767},
    };
    for (const Case& c : cases) {
        for (bool binary : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (binary ? " (DTFA)" : " (text)"));
            CObject3DSubAnimation a;
            const HRESULT hr = binary ? LoadBinary(&a, c.text) : LoadText(&a, c.text);
            EXPECT_EQ(SUCCEEDED(hr), c.loads) << std::hex << hr;
            EXPECT_EQ(a.GetLength(), c.length);
        }
    }
}

TEST(SubAnimation, NumbersAndColoursAreReadAsTheFormatSays) {
    CObject3DSubAnimation a;
    ASSERT_EQ(
        LoadText(&a, Key(0, "CamFov 4550 none;\nFogColor 10 20 30 none;\nBloomBlur 0X10 none;\n") +
                         Key(100, "CamFov 1 none;\n")),
        S_OK);
    // CamFov is written in hundredths, so 4550 means 45.5, while the colour parts are taken as
    // they are. The text gives FogColor three parts, and the fourth value is filled with 255.
    EXPECT_FLOAT_EQ(ValueAt(&a, 0, SUBANIM_CAM_FOV), 45.5f);
    EXPECT_EQ(ValueAt(&a, 0, SUBANIM_FOG_COLOR, 2), 30.0f);
    EXPECT_EQ(ValueAt(&a, 0, SUBANIM_FOG_COLOR, 3), 255.0f) << "fog alpha";
    EXPECT_EQ(ValueAt(&a, 0, SUBANIM_BLOOM_BLUR), 0.0f) << "0X10 read as a decimal: its leading 0";
}

TEST(SubAnimation, KeysAreCopiedToTheStartAndTheEnd) {
    CObject3DSubAnimation a;
    ASSERT_EQ(
        LoadText(&a, Key(0, "CamFov 1000 linear;\n") + Key(1000, "CamPosition 1 2 3 linear;\n") +
                         Key(2000, "CamFov 2000 linear;\n")),
        S_OK);
    // CamPosition stands only in the key frame at 1000, so the copies at 0 and 2000 make three
    // keys with equal values. Without them the times 400 and 1700 would have a key on one side
    // only.
    const auto& keys = a.Keys(SUBANIM_CAM_POSITION);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].Time(), 0);
    EXPECT_EQ(keys[2].Time(), 2000);
    for (LONG t : {0, 400, 1000, 1700, 2000})
        EXPECT_EQ(ValueAt(&a, t, SUBANIM_CAM_POSITION, 1), 2.0f) << t;
    EXPECT_FALSE(a.HasChannel(SUBANIM_FADE_COLOR));
    EXPECT_FALSE(a.HasChannel(11));
}

TEST(SubAnimation, InterpolationKinds) {
    CObject3DSubAnimation a;
    // A linear, B none, C linear: between B and C the values are A's.
    ASSERT_EQ(LoadText(&a, Key(0, "CamFov 1000 linear;\nBloomPower 0 spline;\n") +
                               Key(1000, "CamFov 2000 none;\nBloomPower 100 spline;\n") +
                               Key(2000, "CamFov 3000 linear;\nBloomPower 0 spline;\n")),
              S_OK);
    EXPECT_FLOAT_EQ(ValueAt(&a, 500, SUBANIM_CAM_FOV), 15.0f);
    // The value goes back from B to A's 10 and stays there until the key at 2000 gives 30; B's own
    // 20 is not what is held.
    EXPECT_FLOAT_EQ(ValueAt(&a, 1500, SUBANIM_CAM_FOV), 10.0f);
    EXPECT_FLOAT_EQ(ValueAt(&a, 2000, SUBANIM_CAM_FOV), 30.0f);
    // The spline's tangents weigh the segment lengths: the first segment has the placeholder
    // length 1 before it.
    const float t = 0.5f, h = 3 * t * t - 2 * t * t * t;
    // The first key's tangent is the rise of 100 times 1000 / (1 + 1000), about 99.9. At t = 0.5
    // the end value weighs 0.5 and this tangent 0.125, so about 50 + 12.49 = 62.49 is expected.
    // The middle key adds no tangent term: its rise and fall of 100 over equal lengths cancel out.
    const float m1 = 100.0f * 1000.0f / 1001.0f;
    EXPECT_NEAR(ValueAt(&a, 500, SUBANIM_BLOOM_POWER),
                100.0f * h + m1 * (t * t * t - 2 * t * t + t), 1e-3);
    EXPECT_NEAR(ValueAt(&a, 1000, SUBANIM_BLOOM_POWER), 100.0f, 1e-3);
}

TEST(SubAnimation, ItFinishesWhenItsLastKeyIsReached) {
    CObject3DSubAnimation a;
    ASSERT_EQ(LoadText(&a, Key(0, "CamFov 1000 linear;\n") + Key(1000, "CamFov 2000 linear;\n") +
                               Key(3000, "CamFov 3000 linear;\n")),
              S_OK);
    // Advance adds to the time already played: 1500 + 1499 = 2999 is one short of the last key,
    // and the final millisecond reaches 3000.
    ASSERT_EQ(a.Advance(1500), S_OK);
    EXPECT_FALSE(a.IsFinished()) << "in the last segment, not at its end";
    ASSERT_EQ(a.Advance(1499), S_OK);
    EXPECT_FALSE(a.IsFinished());
    ASSERT_EQ(a.Advance(1), S_OK);
    EXPECT_TRUE(a.IsFinished());
}

TEST(SubAnimation, LoopingStartsAgainAndNeverFinishes) {
    const std::string text =
        Key(0, "FogRange 0 0 linear;\n") + Key(1000, "FogRange 100 100 linear;\n");
    CObject3DSubAnimation once, loop;
    ASSERT_EQ(LoadText(&once, text), S_OK);
    // Looping is set before the load here and must survive it.
    ASSERT_EQ(loop.SetLoop(true), S_OK);
    ASSERT_EQ(LoadText(&loop, text), S_OK);
    for (CObject3DSubAnimation* a : {&once, &loop}) {
        // Both get 600 + 900 = 1500 ms over a length of 1000. The one without a loop holds its
        // last key's 100 instead of running past it.
        ASSERT_EQ(a->Advance(600), S_OK);
        EXPECT_FALSE(a->IsFinished());
        ASSERT_EQ(a->Advance(900), S_OK);
    }
    SubAnimationValues values;
    ASSERT_EQ(once.GetValues(&values, nullptr), S_OK);
    EXPECT_EQ(values.channel[SUBANIM_FOG_RANGE].values[1], 100.0f);
    EXPECT_TRUE(once.IsFinished());
    ASSERT_EQ(loop.GetValues(&values, nullptr), S_OK);
    EXPECT_NEAR(values.channel[SUBANIM_FOG_RANGE].values[1], 50.0f, 1e-3)
        << "1500 ms is 500 ms into the second lap";
    EXPECT_FALSE(loop.IsFinished());
    // Switching the loop off rebuilds the sequences from the start.
    ASSERT_EQ(loop.SetLoop(false), S_OK);
    // 1200 ms is past the length of 1000, so the object now finishes where it would have wrapped
    // before.
    ASSERT_EQ(loop.Advance(1200), S_OK);
    EXPECT_TRUE(loop.IsFinished());
}

}  // namespace
