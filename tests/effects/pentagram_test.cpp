// The pentagram: the star's strip, the rainbow of its pairs and their whitening, the phases on
// the demo data with their times, the rings, the pictures at two moments, a skip from the
// first frame on, and its two sounds as the mixer plays them.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/path_utils.h"
#include "core/system_info.h"
#include "core/worker_thread.h"
#include "data/game_system_inf.h"
#include "effects/pentagram.h"
#include "effects_fixture.h"
#include "platform/dsound/audio_control.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/time_api.h"
#include "sound/sound_device.h"

namespace fxtest {
namespace {

TEST(PentagramStrokes, TaperingStrokesAlongTheStarsPath) {
    CTransformVertexNT v[kPentagramStrokeVertices];
    BuildPentagramStrokes(v);
    struct Case {
        int vertex;
        float x, y;
    } cases[] = {
        {0, 616, 226},  // P0, a point: B = A
        {1, 616, 226},
        {2, 616 - 434.0f / 12, 226},                  // j = 1 on P0 -> P1
        {3, 616 - 434.0f / 12, 226 + 12},             // its side point at 90 degrees
        {24, 182, 226},                               // P1, where segment 1 starts
        {71, 399, 488 - 423 * 11.0f / 12 + 3.7082f},  // segment 2's last side point, x of P3
        {120, 616, 226},                              // back at P0
        {121, 616, 226},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertex);
        EXPECT_NEAR(v[c.vertex].x, c.x, 0.01f);
        EXPECT_NEAR(v[c.vertex].y, c.y, 0.02f);
        EXPECT_EQ(v[c.vertex].rhw, 1.0f);
        EXPECT_EQ(v[c.vertex].diffuse, 0u) << "transparent until coloured";
    }
    for (int i = 122; i < kPentagramStrokeVertices; ++i) EXPECT_EQ(v[i].rhw, 0.0f) << i;
}

TEST(PentagramStrokes, RainbowPairsAndTheirWhitening) {
    struct Case {
        int pair;
        INT hue;
        DWORD whiten;
        D3DCOLOR colour;
    } cases[] = {
        {0, 254, 0, 0xE0FF0000},    // sextant 0 at its start: red
        {1, 254, 0, 0xE0FF3300},    // a fifth along: green 51
        {5, 254, 0, 0xE0FFFF00},    // sextant 1: yellow, red falling from here
        {12, 254, 0, 0xE000FF66},   // sextant 2, two fifths: blue 102
        {30, 254, 0, 0xE0FF0000},   // the rainbow repeats every 30 pairs
        {0, 0, 0, 0xE0FF0033},      // hue 0 shifts the start 29 pairs on
        {0, 254, 128, 0xE0FF8080},  // whitened by half
        {12, 254, 255, 0xE0FFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pair << " " << c.hue << " " << c.whiten);
        EXPECT_EQ(PentagramPairColour(c.pair, c.hue, c.whiten), c.colour);
    }
}

class PentagramTask : public EffectsTest {
public:
    void SetUp() override {
        EffectsTest::SetUp();
        ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), 0u);
        saved = GetDataFolder();
        const char* bin = std::getenv("KQ_BIN_DIR");
        SetDataFolder(
            (platform::ToProgramPath(std::string(bin != nullptr ? bin : ".") + "/data") + "\\")
                .c_str());
    }
    void TearDown() override {
        SetSkipFlag(0);
        controller.ReleaseAll();
        g_ThreadWorker.Stop();
        SetDataFolder(saved.c_str());
        EffectsTest::TearDown();
    }
    TWork_CEffectPentagram* Work() {
        return slot != nullptr ? dynamic_cast<TWork_CEffectPentagram*>(slot->GetWork()) : nullptr;
    }
    // Frames of 20 ms until the pictures are in and the trace begins.
    void UntilTracing() {
        for (int i = 0; i < 2000 && Work() != nullptr && Work()->phase < 3; ++i) {
            Frame(20);
            Sleep(1);
        }
    }
    std::string saved;
};

TEST_F(PentagramTask, PhasesRunTheirTimesAndTheStarIsWhollyColoured) {
    ASSERT_EQ(CreatePentagramEffect(&slot, sceneTask), S_OK);
    UntilTracing();
    ASSERT_NE(Work(), nullptr);
    ASSERT_EQ(Work()->phase, 3u);
    EXPECT_TRUE(slot->IsVisible());
    // Frames of 100 ms, the longest the frame timer counts: phase by phase with their lengths.
    std::vector<DWORD> phases;
    DWORD lastPairs = 0, maxRipple = 0;
    int frames = 0;
    bool shot[8] = {};
    while (slot != nullptr && frames < 100) {
        if (Work()->phase == 3) lastPairs = Work()->drawnPairs;
        if (Work()->phase == 6) maxRipple = std::max(maxRipple, Work()->ripple);
        if (phases.empty() || phases.back() != Work()->phase) phases.push_back(Work()->phase);
        // One picture of each phase from the trace to the fade.
        if (frames == 12) {
            EXPECT_EQ(CompareWithReference("pentagram_trace", Quarter(Screen())), "");
        }
        if (Work()->phase == 4 && !shot[4]) {
            shot[4] = true;
            EXPECT_EQ(CompareWithReference("pentagram_whiten", Quarter(Screen())), "");
        }
        if (Work()->phase == 5 && !shot[5]) {
            shot[5] = true;
            EXPECT_EQ(CompareWithReference("pentagram_flash", Quarter(Screen())), "");
        }
        if (Work()->phase == 6 && Work()->ripple >= 20 && Work()->ripple < 24) {
            EXPECT_EQ(CompareWithReference("pentagram_rings", Quarter(Screen())), "");
        }
        if (Work()->phase == 7 && !shot[7]) {
            shot[7] = true;
            EXPECT_EQ(CompareWithReference("pentagram_fade", Quarter(Screen())), "");
        }
        Frame(100);
        ++frames;
    }
    EXPECT_EQ(phases, (std::vector<DWORD>{3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(slot, nullptr) << "ended by itself";
    // 2304 + 1152 + 180 + 1152 + 864 ms in 100 ms frames, a frame lost at each phase's turn.
    EXPECT_GE(frames, 57);
    EXPECT_LE(frames, 64);
    EXPECT_GE(lastPairs, 62u);
    EXPECT_GE(maxRipple, 52u) << "the last ring has gone";
}

TEST_F(PentagramTask, ASkipInTheFirstFramePassesAPhaseAFrameAndFadesIn200Ms) {
    SetSkipFlag(1);
    ASSERT_EQ(CreatePentagramEffect(&slot, sceneTask), S_OK);
    UntilTracing();
    ASSERT_NE(Work(), nullptr);
    EXPECT_EQ(Work()->skip, 1);
    std::vector<DWORD> perFrame;
    DWORD fade = 0;
    while (slot != nullptr && perFrame.size() < 30) {
        perFrame.push_back(Work()->phase);
        if (Work()->phase == 7) fade = Work()->duration;
        Frame(20);
    }
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(fade, 200u);
    ASSERT_GE(perFrame.size(), 5u);
    EXPECT_EQ(std::vector<DWORD>(perFrame.begin(), perFrame.begin() + 5),
              (std::vector<DWORD>{3, 4, 5, 6, 7}));
    // 200 ms of fade in 20 ms frames, then the end.
    EXPECT_GE(perFrame.size(), 14u);
    EXPECT_LE(perFrame.size(), 16u);
}

// The same with the sound device started on the null back end, whose output the capture keeps.
class PentagramSound : public PentagramTask {
public:
    void SetUp() override {
        PentagramTask::SetUp();
        ASSERT_TRUE(StartSoundDevice(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000))));
        ASSERT_TRUE(IsSoundEnabled());
        savedVolume = GetGameSystemInf()->GetVolume(1);
        GetGameSystemInf()->SetVolume(1, 204);  // the sound effects' volume of the settings
    }
    void TearDown() override {
        controller.ReleaseAll();  // stops the effect's own sound first
        StopSoundDevice();
        GetGameSystemInf()->SetVolume(1, savedVolume);
        PentagramTask::TearDown();
    }
    static std::uint64_t FramesIn(std::uint64_t ms) { return ms * 441 / 10; }
    static std::uint32_t MsOf(std::uint64_t frames) {
        return static_cast<std::uint32_t>(frames * 10 / 441);
    }
    // Loudness and zero crossings a second (left channel) of the output in [from, from + ms).
    struct Heard {
        double rms = -1;
        double crossings = 0;
    };
    static Heard Listen(std::uint64_t from, std::uint32_t ms) {
        Heard heard;
        std::vector<std::int16_t> s;
        const std::uint32_t frames = static_cast<std::uint32_t>(FramesIn(ms));
        if (!platform::dsound::CaptureRead16(from, frames, &s) || s.size() < 2u * frames)
            return heard;
        double sum = 0;
        int crossings = 0;
        for (std::size_t i = 0; i < s.size(); i += 2) {
            sum += static_cast<double>(s[i]) * s[i];
            if (i >= 2 && (s[i - 2] < 0) != (s[i] < 0)) ++crossings;
        }
        heard.rms = std::sqrt(sum / frames);
        heard.crossings = crossings * 1000.0 / ms;
        return heard;
    }
    LONG savedVolume = 0;
};

TEST_F(PentagramSound, TheTraceAndTheFlashEachBringTheirSound) {
    ASSERT_EQ(platform::dsound::CaptureFormat().rate, 44100u);
    const std::uint64_t created = platform::dsound::CaptureFrames();
    ASSERT_EQ(CreatePentagramEffect(&slot, sceneTask), S_OK);
    UntilTracing();
    ASSERT_NE(Work(), nullptr);
    ASSERT_EQ(Work()->phase, 3u);
    const std::uint64_t trace = platform::dsound::CaptureFrames();  // sound 18 starts here
    std::uint64_t flash = 0;                                        // sound 14 starts here
    for (int frames = 0; slot != nullptr && frames < 100; ++frames) {
        if (flash == 0 && Work()->phase == 5) flash = platform::dsound::CaptureFrames();
        Frame(100);
    }
    ASSERT_EQ(slot, nullptr);
    for (int i = 0; i < 5; ++i) Frame(100);  // the last sound has played out
    ASSERT_NE(flash, 0u);
    EXPECT_NEAR(static_cast<double>(flash - trace) / 44100.0, 3.456, 0.25);
    const Heard loading = Listen(created, MsOf(trace - created));
    const Heard rising = Listen(trace + FramesIn(50), 300);
    const Heard still = Listen(flash - FramesIn(400), 400);
    const Heard burst = Listen(flash + FramesIn(50), 300);
    EXPECT_LT(loading.rms, 50.0) << "nothing before the trace";
    EXPECT_GT(rising.rms, 1000.0) << "sound 18 with the trace";
    EXPECT_LT(rising.crossings, 1000.0) << "its low glide";
    EXPECT_LT(still.rms, 300.0) << "sound 18 has died away before the flash";
    EXPECT_GT(burst.rms, 1000.0) << "sound 14 with the flash";
    EXPECT_GT(burst.crossings, 2500.0) << "its bright chord";
}

TEST_F(PentagramSound, ASkipFromTheFirstFrameIsSilent) {
    SetSkipFlag(1);
    const std::uint64_t created = platform::dsound::CaptureFrames();
    ASSERT_EQ(CreatePentagramEffect(&slot, sceneTask), S_OK);
    UntilTracing();
    for (int frames = 0; slot != nullptr && frames < 30; ++frames) Frame(20);
    ASSERT_EQ(slot, nullptr);
    for (int i = 0; i < 5; ++i) Frame(100);
    const std::uint64_t end = platform::dsound::CaptureFrames();
    ASSERT_GT(end, created + 44100 / 2);
    EXPECT_LT(Listen(created, MsOf(end - created)).rms, 50.0);
}

}  // namespace
}  // namespace fxtest
