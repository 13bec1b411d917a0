// The movie's sound in the DirectSound mixer (null back end on the virtual clock): the tone of
// the first second at the volume set, and silence at -10000.
#include "movie_fixture.h"

#include <cmath>

#include "platform/dsound/audio_control.h"
#include "platform/dsound/dsound.h"

namespace dshow_test {
namespace {

struct Measure {
    int peak = 0;
    int crossings = 0;  // sign changes of the left channel
};

Measure LastFrames(std::uint32_t count) {
    Measure m;
    const std::uint64_t total = platform::dsound::CaptureFrames();
    std::vector<std::int16_t> samples;
    EXPECT_TRUE(platform::dsound::CaptureRead16(total - count, count, &samples));
    for (std::uint32_t i = 0; i < count && 2 * i + 1 < samples.size(); ++i) {
        m.peak = std::max(m.peak, std::abs(static_cast<int>(samples[2 * i])));
        if (i > 0 && (samples[2 * i] >= 0) != (samples[2 * i - 2] >= 0)) ++m.crossings;
    }
    return m;
}

class SoundGraphTest : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        platform::dsound::SetBackendChoice(platform::dsound::Backend::Auto);
        ASSERT_EQ(DirectSoundCreate8(nullptr, &sound_, nullptr), DS_OK);
        ASSERT_EQ(platform::dsound::ActiveBackend(), "null");
        threads_ = platform::LiveThreadCount();  // the mixer's own thread stays until the end
    }
    void TearDown() override {
        if (audio_ != nullptr) audio_->Release();
        GraphTest::TearDown();
        if (sound_ != nullptr) sound_->Release();
    }
    IDirectSound8* sound_ = nullptr;
    IBasicAudio* audio_ = nullptr;
};

TEST_F(SoundGraphTest, ToneReachesTheMixerAtTheVolumeSetAndMinus10000IsSilent) {
    const platform::dsound::OutputFormat format = platform::dsound::CaptureFormat();
    ASSERT_EQ(format.bits, 16u);
    ASSERT_EQ(format.channels, 2u);
    ASSERT_EQ(graph_->RenderFile(Wide(TestMovies().withSound).c_str(), nullptr), S_OK);
    ASSERT_EQ(graph_->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio_)), S_OK);
    ASSERT_EQ(audio_->put_Volume(0), S_OK);
    ASSERT_EQ(control_->Run(), S_OK);
    PlayTo(400);
    // 0.2 s of the 440 Hz tone: 176 sign changes, full amplitude.
    const std::uint32_t window = format.rate / 5;
    Measure full = LastFrames(window);
    EXPECT_NEAR(full.peak, kqtools::kToneAmplitude, 80);
    EXPECT_NEAR(full.crossings, 176, 3);

    // -6 dB halves the amplitude; -10000 silences it.
    ASSERT_EQ(audio_->put_Volume(-600), S_OK);
    PlayTo(600);
    Measure half = LastFrames(window / 2);
    EXPECT_NEAR(half.peak, kqtools::kToneAmplitude / 2, 200);
    ASSERT_EQ(audio_->put_Volume(-10000), S_OK);
    PlayTo(800);
    EXPECT_EQ(LastFrames(window / 2).peak, 0);
}

TEST_F(SoundGraphTest, StoppedOrEndedMovieIsSilentUntilRunOrRewound) {
    ASSERT_EQ(graph_->RenderFile(Wide(TestMovies().withSound).c_str(), nullptr), S_OK);
    ASSERT_EQ(control_->Run(), S_OK);
    PlayTo(300);
    ASSERT_EQ(control_->Stop(), S_OK);
    PlayTo(500);
    EXPECT_EQ(LastFrames(platform::dsound::CaptureFormat().rate / 10).peak, 0);
    ASSERT_EQ(control_->Run(), S_OK);
    PlayTo(700);
    EXPECT_GT(LastFrames(platform::dsound::CaptureFormat().rate / 10).peak, 4000);
    // After the end the voice is quiet; a rewind sounds the movie again.
    PlayTo(1600);
    EXPECT_EQ(LastFrames(platform::dsound::CaptureFormat().rate / 10).peak, 0);
    LONGLONG start = 0;
    ASSERT_EQ(seeking_->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                     AM_SEEKING_NoPositioning),
              S_OK);
    PlayTo(1900);
    EXPECT_GT(LastFrames(platform::dsound::CaptureFormat().rate / 10).peak, 4000);
}

}  // namespace
}  // namespace dshow_test
