// What the mixer plays: levels, pitch, resampling, refills heard on the next lap, duplicates.
#include <cmath>

#include "dsound_fixture.h"

namespace {

using dsound_test::SoundTest;

constexpr double kPi = 3.14159265358979323846;

// Rising zero crossings of one channel, interpolated: the frequency over the whole run.
double Frequency(const std::vector<std::int16_t>& s, int channel, double rate) {
    double first = -1, last = -1;
    int periods = -1;
    for (std::size_t i = 1; i < s.size() / 2; ++i) {
        const double a = s[2 * (i - 1) + channel], b = s[2 * i + channel];
        if (a < 0 && b >= 0) {
            const double t = (i - 1) + (-a) / (b - a);
            if (first < 0) first = t;
            last = t;
            ++periods;
        }
    }
    return periods > 0 ? periods * rate / (last - first) : 0.0;
}

// Amplitude of the component at f (the run holds whole periods of f).
double Amplitude(const std::vector<std::int16_t>& s, int channel, double f, double rate) {
    double i = 0, q = 0;
    const std::size_t n = s.size() / 2;
    for (std::size_t k = 0; k < n; ++k) {
        const double w = 2 * kPi * f * k / rate;
        i += s[2 * k + channel] * std::cos(w);
        q += s[2 * k + channel] * std::sin(w);
    }
    return 2 * std::sqrt(i * i + q * q) / n;
}

TEST_F(SoundTest, TonesKeepTheirPitchAndGetVolumeAndPanGains) {
    // One second of tone per channel (whole periods, so the loop is seamless), mixed into
    // 44.1 kHz stereo: each side's frequency within 1 Hz, its level within 0.1 dB.
    struct Case {
        DWORD rate;
        WORD channels, bits;
        double left, right;  // Hz (a mono buffer plays its left tone on both sides)
        LONG volume, pan;
    } cases[] = {
        {22050, 1, 16, 440, 440, -600, 2000},
        {32000, 2, 16, 440, 660, -300, -1500},
        {48000, 2, 8, 550, 330, 0, 700},
        {11025, 1, 8, 440, 440, -1000, -300},
    };
    const double amplitude = 16000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rate << " Hz, " << c.channels << " ch, " << c.bits << " bits");
        std::vector<std::uint8_t> bytes;
        for (DWORD k = 0; k < c.rate; ++k) {
            for (int ch = 0; ch < c.channels; ++ch) {
                const double f = ch == 0 ? c.left : c.right;
                const double v = amplitude * std::sin(2 * kPi * f * k / c.rate);
                if (c.bits == 16) {
                    const auto s = static_cast<std::int16_t>(std::lrint(v));
                    bytes.push_back(static_cast<std::uint8_t>(s & 0xFF));
                    bytes.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
                } else {
                    bytes.push_back(static_cast<std::uint8_t>(128 + std::lrint(v / 256)));
                }
            }
        }
        IDirectSoundBuffer* b =
            MakeBuffer(c.rate, c.channels, c.bits, static_cast<DWORD>(bytes.size()));
        Write(b, 0, bytes.data(), static_cast<DWORD>(bytes.size()));
        ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
        ASSERT_EQ(b->SetPan(c.pan), DS_OK);
        ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        Sleep(1500);
        const std::uint64_t end = platform::dsound::CaptureFrames();
        ASSERT_GE(end, 44100u);
        const auto out = Captured(end - 44100, 44100);
        ASSERT_EQ(b->Stop(), DS_OK);
        const double gain = std::pow(10.0, c.volume / 2000.0);
        const double expected[2] = {
            amplitude * gain * (c.pan > 0 ? std::pow(10.0, -c.pan / 2000.0) : 1.0),
            amplitude * gain * (c.pan < 0 ? std::pow(10.0, c.pan / 2000.0) : 1.0)};
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(side == 0 ? "left" : "right");
            const double f = side == 1 && c.channels == 2 ? c.right : c.left;
            EXPECT_NEAR(Frequency(out, side, 44100), f, 1.0);
            const double level = Amplitude(out, side, f, 44100);
            EXPECT_NEAR(20 * std::log10(level / expected[side]), 0.0, 0.1);
        }
    }
}

TEST_F(SoundTest, GainsFollowVolumeAndPanAtTheirLimits) {
    // A constant level at the output rate passes through unchanged at full volume, centred.
    struct Case {
        LONG volume, pan;
        int left, right;
    } cases[] = {
        {0, 0, 10000, 10000},   {0, -10000, 10000, 0},  // right side silenced
        {0, 10000, 0, 10000},                           // left side silenced
        {-10000, 0, 0, 0},                              // silent
        {-2000, 0, 1000, 1000},                         // -20 dB
        {0, 2000, 1000, 10000},                         // left attenuated by 20 dB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.volume << " " << c.pan);
        IDirectSoundBuffer* b = MakeBuffer(44100, 1, 16, 4410 * 2);
        Fill16(b, 0, 10000, 4410);
        ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
        ASSERT_EQ(b->SetPan(c.pan), DS_OK);
        ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        Sleep(50);
        const auto out = Captured(platform::dsound::CaptureFrames() - 100, 100);
        EXPECT_EQ(out[0], c.left);
        EXPECT_EQ(out[1], c.right);
        ASSERT_EQ(b->Stop(), DS_OK);
    }
}

TEST_F(SoundTest, EightBitStereoAndSumsClipToSixteenBits) {
    // 8-bit stereo at half the output rate: 0xC0 is +16384, 0x40 is -16384.
    IDirectSoundBuffer* eight = MakeBuffer(22050, 2, 8, 2 * 2205);
    std::vector<std::uint8_t> frames;
    for (int k = 0; k < 2205; ++k) frames.insert(frames.end(), {0xC0, 0x40});
    Write(eight, 0, frames.data(), static_cast<DWORD>(frames.size()));
    IDirectSoundBuffer* loud = MakeBuffer(44100, 1, 16, 4410 * 2);
    Fill16(loud, 0, 30000, 4410);
    ASSERT_EQ(eight->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_EQ(loud->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Sleep(50);
    const auto out = Captured(platform::dsound::CaptureFrames() - 10, 10);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(out[2 * k], 32767);  // 16384 + 30000 clipped
        EXPECT_EQ(out[2 * k + 1], 30000 - 16384);
    }
}

TEST_F(SoundTest, PrimaryFormatChangesTheOutput) {
    WAVEFORMATEX mono8 = dsound_test::Pcm(22050, 1, 8);
    ASSERT_EQ(primary_->SetFormat(&mono8), DS_OK);
    const auto format = platform::dsound::CaptureFormat();
    EXPECT_EQ(format.rate, 22050u);
    EXPECT_EQ(format.channels, 1u);
    EXPECT_EQ(format.bits, 8u);
    IDirectSoundBuffer* b = MakeBuffer(44100, 2, 16, 4410 * 4);
    std::vector<std::int16_t> v;
    for (int k = 0; k < 4410; ++k) v.insert(v.end(), {12800, 0});
    Write(b, 0, v.data(), static_cast<DWORD>(v.size() * 2));
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Sleep(50);
    const std::uint64_t end = platform::dsound::CaptureFrames();
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(platform::dsound::CaptureRead(end - 4, 4, &bytes));
    // Mono is the mean of both sides: 6400 / 256 = 25 above the 8-bit centre.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{153, 153, 153, 153}));
}

// A streaming thread: refills the segment whose end was just played with the next lap's values.
struct Ring {
    IDirectSoundBuffer* buffer = nullptr;
    HANDLE segmentEvent = nullptr;
    HANDLE stopEvent = nullptr;
    DWORD segmentSamples = 0;
    int segments = 0;
    int played = 0;
};

std::int16_t RingValue(int lap, int segment) {
    return static_cast<std::int16_t>(1000 * (lap + 1) + 100 * segment);
}

DWORD RefillThread(LPVOID p) {
    auto* ring = static_cast<Ring*>(p);
    HANDLE events[2] = {ring->segmentEvent, ring->stopEvent};
    for (;;) {
        const DWORD r = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (r != WAIT_OBJECT_0) return 0;
        const int segment = ring->played % ring->segments;
        const int nextLap = ring->played / ring->segments + 1;
        ++ring->played;
        std::vector<std::int16_t> v(ring->segmentSamples, RingValue(nextLap, segment));
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        if (ring->buffer->Lock(segment * ring->segmentSamples * 2, ring->segmentSamples * 2, &p1,
                               &n1, &p2, &n2, 0) != DS_OK)
            return 1;
        std::memcpy(p1, v.data(), n1);
        ring->buffer->Unlock(p1, n1, p2, n2);
    }
}

TEST_F(SoundTest, RefillOfTheSegmentJustPlayedIsHeardOnTheNextLapNotBefore) {
    Ring ring;
    ring.segments = 4;
    ring.segmentSamples = 4410;  // 100 ms at 44.1 kHz mono: no resampling, exact values
    const DWORD bytes = ring.segments * ring.segmentSamples * 2;
    ring.buffer = MakeBuffer(44100, 1, 16, bytes);
    for (int k = 0; k < ring.segments; ++k)
        Fill16(ring.buffer, k * ring.segmentSamples * 2, RingValue(0, k), ring.segmentSamples);
    ring.segmentEvent = MakeEvent();
    ring.stopEvent = MakeEvent();
    std::vector<DSBPOSITIONNOTIFY> positions;
    for (int k = 0; k < ring.segments; ++k)
        positions.push_back({(k + 1) * ring.segmentSamples * 2 - 1, ring.segmentEvent});
    positions.push_back({DSBPN_OFFSETSTOP, ring.stopEvent});
    IDirectSoundNotify* notify = NotifyOf(ring.buffer);
    ASSERT_EQ(
        notify->SetNotificationPositions(static_cast<DWORD>(positions.size()), positions.data()),
        DS_OK);
    notify->Release();
    HANDLE thread = CreateThread(nullptr, 0, RefillThread, &ring, 0, nullptr);
    handles_.push_back(thread);

    Sleep(3);  // start between two mixer turns
    const std::uint64_t before = platform::dsound::CaptureFrames();
    ASSERT_EQ(ring.buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Sleep(1010);  // a little over two and a half laps
    ASSERT_EQ(ring.buffer->Stop(), DS_OK);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(ring.played, 10);

    const std::uint64_t end = platform::dsound::CaptureFrames();
    const auto out = Captured(before, static_cast<std::uint32_t>(end - before));
    // The buffer starts at the frame that sounded when Play was called.
    std::size_t start = 0;
    while (start < out.size() / 2 && out[2 * start] == 0) ++start;
    EXPECT_EQ(start, 3u * 441u / 10u);  // 3 ms after the last turn
    const std::size_t lapFrames = ring.segments * ring.segmentSamples;
    for (std::size_t k = 0; k < 2 * lapFrames + lapFrames / 2; ++k) {
        const int lap = static_cast<int>(k / lapFrames);
        const int segment = static_cast<int>(k % lapFrames / ring.segmentSamples);
        ASSERT_EQ(out[2 * (start + k)], RingValue(lap, segment)) << "frame " << k;
    }
}

TEST_F(SoundTest, DuplicatesShareSamplesButNotCursorVolumeOrPan) {
    // Two halves of 100 ms: 1000, then 2000.
    IDirectSoundBuffer* original = MakeBuffer(44100, 1, 16, 8820 * 2);
    Fill16(original, 0, 1000, 4410);
    IDirectSoundBuffer* copy = nullptr;
    ASSERT_EQ(ds_->DuplicateSoundBuffer(original, &copy), DS_OK);
    buffers_.push_back(copy);
    Fill16(copy, 4410 * 2, 2000, 4410);  // written through the copy, heard in both

    ASSERT_EQ(original->SetPan(DSBPAN_LEFT), DS_OK);
    ASSERT_EQ(copy->SetPan(DSBPAN_RIGHT), DS_OK);
    ASSERT_EQ(copy->SetVolume(-2000), DS_OK);  // a tenth
    LONG volume = 1;
    ASSERT_EQ(original->GetVolume(&volume), DS_OK);
    EXPECT_EQ(volume, 0);
    ASSERT_EQ(copy->SetCurrentPosition(4410 * 2), DS_OK);
    ASSERT_EQ(original->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_EQ(copy->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Sleep(50);
    auto out = Captured(platform::dsound::CaptureFrames() - 1, 1);
    EXPECT_EQ(out[0], 1000);  // the source buffer, left, first half
    EXPECT_EQ(out[1], 200);   // the copy, right, second half at a tenth
    ASSERT_EQ(copy->Stop(), DS_OK);
    DWORD status = 0;
    ASSERT_EQ(original->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    ASSERT_EQ(copy->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0u);
    Sleep(100);
    out = Captured(platform::dsound::CaptureFrames() - 1, 1);
    EXPECT_EQ(out[0], 2000);  // the source buffer moved on into the second half
    EXPECT_EQ(out[1], 0);
}

}  // namespace
