// Wave buffers on the null back end: volume and pan limits, the copies of a wave list, a whole
// sound that closes itself, and wave data read from a file (PCM whole or streamed, 8-bit
// padding, the ACM path), and the list of whole sounds over file handles.
#include <algorithm>

#include "sound/ov_static.h"
#include "sound_fixture.h"

namespace {

using sound_test::SoundCoreTest;

// The block and byte rates follow from the arguments: 44100 Hz, mono, 16 bits gives 2 bytes a
// frame and 88200 bytes a second.
WAVEFORMATEX Pcm(DWORD rate, WORD channels, WORD bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

// Mono 16-bit frames whose value is their index (mod 30000): the output tells the position.
std::vector<std::uint8_t> RampPcm(int frames) {
    std::vector<std::uint8_t> b;
    for (int i = 0; i < frames; ++i) {
        // Staying below 30000 keeps the samples positive in 16 bits, so none equals the -1 of
        // LastOutput. At 44100 Hz the values start again after about 0.68 s, so a position read
        // from the output is unambiguous only before that.
        const int v = i % 30000;
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return b;
}

// The left sample of the newest output frame.
int LastOutput() {
    std::vector<std::int16_t> s;
    const std::uint64_t n = platform::dsound::CaptureFrames();
    // The result is -1 while nothing has been captured or the frame cannot be read.
    if (n == 0 || !platform::dsound::CaptureRead16(n - 1, 1, &s)) return -1;
    return s[0];
}

class WaveTest : public SoundCoreTest {
protected:
    // Gives the wave the file as its data source.
    void SetSource(CWave2* wave, const std::string& name, const std::vector<std::uint8_t>& data) {
        const std::string path = WriteFile(name, data);
        HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        // A failed assertion only leaves this helper, not the calling test, which then goes on
        // with a wave that has no source.
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        // The handle stays open here because the wave reads from it later; the whole file, from
        // offset 0, is the sound data.
        wave->SetDataSource(f, 0, static_cast<DWORD>(data.size()));
    }

    // Plays the wave's opened sound until its thread ends; the milliseconds it took.
    std::uint64_t PlayToEnd(CWave2* wave, int limitMs) {
        // The time comes from the platform clock, which the test's waiting moves on. The checks
        // are EXPECTs because a fatal assertion cannot be used in a function that returns a value.
        const std::uint64_t t0 = platform::ClockNowMs();
        EXPECT_TRUE(wave->PlaySound());
        EXPECT_TRUE(RunUntil([&] { return wave->WaitThread(0) == WAIT_OBJECT_0; }, limitMs));
        return platform::ClockNowMs() - t0;
    }
};

// A device whose n-th DuplicateSoundBuffer fails.
class FailingDuplicates final : public platform::RefCounted<IDirectSound8> {
public:
    // Takes over the caller's reference to the inner device and releases it in the destructor.
    // failAt counts from 1.
    FailingDuplicates(IDirectSound8* inner, int failAt) : inner_(inner), failAt_(failAt) {}
    HRESULT QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer,
                              IUnknown* outer) override {
        return inner_->CreateSoundBuffer(desc, buffer, outer);
    }
    HRESULT DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original,
                                 LPDIRECTSOUNDBUFFER* duplicate) override {
        // Only the call with this number fails; those before and after it go to the inner device.
        if (++calls_ == failAt_) {
            *duplicate = nullptr;
            return DSERR_OUTOFMEMORY;
        }
        return inner_->DuplicateSoundBuffer(original, duplicate);
    }
    HRESULT SetCooperativeLevel(HWND window, DWORD level) override {
        return inner_->SetCooperativeLevel(window, level);
    }

private:
    ~FailingDuplicates() override { inner_->Release(); }
    IDirectSound8* inner_;
    int failAt_;
    int calls_ = 0;
};

TEST_F(WaveTest, VolumeAndPanAreCheckedAndAClosedObjectAnswersQuietly) {
    CWave2 closed;
    // 1 lies outside the valid range of -10000 to 0, so it can stand for "no sound open".
    EXPECT_EQ(closed.GetVolume(), 1);
    EXPECT_TRUE(closed.SetVolume(0));
    EXPECT_TRUE(closed.SetPan(10000));
    EXPECT_FALSE(closed.IsPlaying());
    // 0 is WAIT_OBJECT_0: an object without a thread answers as if its thread had ended.
    EXPECT_EQ(closed.WaitThread(0), 0u);

    CWave2 wave;
    SetSource(&wave, "ramp.pcm", RampPcm(4410));
    const WAVEFORMATEX f = Pcm(44100, 1, 16);
    ASSERT_TRUE(wave.OpenPcm(&f));
    ASSERT_TRUE(wave.SetVolume(-500));
    const struct {
        bool pan;
        LONG value;
        BOOL accepted;
    } cases[] = {
        {false, 1, FALSE},    {false, -10001, FALSE}, {false, -10000, TRUE}, {false, 0, TRUE},
        {true, -10000, TRUE}, {true, 10000, TRUE},    {true, 10001, FALSE},  {true, -10001, FALSE},
    };
    // Only an accepted volume moves the expected value: it stays -500 through the two refused
    // ones, becomes -10000, then 0, and the pan calls leave it at 0.
    LONG expected = -500;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.pan ? "pan " : "volume ") << c.value);
        EXPECT_EQ(c.pan ? wave.SetPan(c.value) : wave.SetVolume(c.value), c.accepted);
        if (!c.pan && c.accepted) expected = c.value;
        EXPECT_EQ(wave.GetVolume(), expected);
    }
    wave.Close();
    EXPECT_EQ(wave.GetVolume(), 1);
}

TEST_F(WaveTest, PlayNextLeavesALonePlayingCopyAlone) {
    CWavelist list;
    ASSERT_TRUE(list.Create(1));
    SetSource(list.item(0), "ramp.pcm", RampPcm(66150));  // 1.5 s
    const WAVEFORMATEX f = Pcm(44100, 1, 16);
    ASSERT_TRUE(list.item(0)->OpenPcm(&f));
    ASSERT_TRUE(list.PlayNext(0));
    Sleep(500);
    const int before = LastOutput();
    // Half a second at 44100 Hz is frame 22050, and the ramp makes the sample equal to the frame
    // number. The tolerance of 600 frames is about 14 ms.
    EXPECT_NEAR(before, 22050, 600);
    ASSERT_TRUE(list.PlayNext(0));
    Sleep(100);
    EXPECT_NEAR(LastOutput(), 26460, 600);  // went on; a restart would be near 4410
}

TEST_F(WaveTest, PlayNextTakesTheCopiesInTurnAndRewindsOneThatStillPlays) {
    CWavelist list;
    EXPECT_FALSE(list.Create(0));
    ASSERT_TRUE(list.Create(3));
    // Only item 0 gets a source and is opened; DuplicateRest makes the other items from it, so it
    // has to come after OpenPcm.
    SetSource(list.item(0), "ramp.pcm", RampPcm(66150));
    const WAVEFORMATEX f = Pcm(44100, 1, 16);
    ASSERT_TRUE(list.item(0)->OpenPcm(&f));
    ASSERT_TRUE(list.DuplicateRest());
    // One row for each call. The three calls and their pauses take 300 ms of a 1.5 s sound, so no
    // copy ends by itself in between.
    const bool playing[3][3] = {{true, false, false}, {true, true, false}, {true, true, true}};
    for (int call = 0; call < 3; ++call) {
        ASSERT_TRUE(list.PlayNext(0));
        Sleep(100);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(list.item(i)->IsPlaying() != 0, playing[call][i]) << call << " " << i;
    }
    // The fourth play takes item 0 again, from its start.
    ASSERT_TRUE(list.PlayNext(0));
    // The other copies are silenced so that the output holds item 0 alone. Rewound, it is near
    // frame 2205 after 50 ms; had it gone on from 300 ms, it would be near 15435.
    list.item(1)->StopAndRewind();
    list.item(2)->StopAndRewind();
    Sleep(50);
    EXPECT_LT(LastOutput(), 3500);
    EXPECT_TRUE(list.item(0)->IsPlaying());
    // The fifth play takes item 1, so the turn went on from item 0 after starting over.
    ASSERT_TRUE(list.PlayNext(0));
    EXPECT_TRUE(list.item(1)->IsPlaying());
    list.StopAll();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(list.item(i)->IsPlaying());
}

// A whole sound over a file handle, as a test makes one (nothing in the game does).
class TestStatic : public COVStatic {
public:
    // Fills the fields directly instead of loading a sound. The object then owns the file handle,
    // and its Close closes it.
    void Make(HANDLE file, LONG bytes) {
        file_ = file;
        bufferSize_ = bytes;
        samples_.assign(static_cast<size_t>(bytes), 1);
        counts_[0] = counts_[1] = 1;
    }
};

TEST_F(WaveTest, AStaticSoundClosesItsFileAndAListStopsClosesAndClearsItsItems) {
    const std::string path = WriteFile("s.pcm", RampPcm(100));
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    TestStatic source;
    // 88200 bytes are one second of this format, so the copies cannot have ended by themselves
    // when StopAll comes after 50 ms.
    source.Make(file, 88200);
    WAVEFORMATEX f = Pcm(44100, 1, 16);
    ASSERT_TRUE(source.CreateBuffer(&f, FALSE));

    COVlist list;
    ASSERT_TRUE(list.Create(2));
    for (LONG i = 0; i < 2; ++i) ASSERT_TRUE(list.item(i)->DuplicateFrom(&source));
    for (LONG i = 0; i < 2; ++i) ASSERT_TRUE(list.item(i)->Play());
    Sleep(50);
    list.StopAll();
    for (LONG i = 0; i < 2; ++i) EXPECT_FALSE(list.item(i)->IsPlaying()) << i;
    // CloseAll releases the buffers but keeps the items, so they can still be looked at; Clear
    // then removes the items themselves.
    list.CloseAll();
    EXPECT_EQ(list.count(), 2);
    for (LONG i = 0; i < 2; ++i) EXPECT_EQ(list.item(i)->buffer(), nullptr) << i;
    list.Clear();
    EXPECT_EQ(list.count(), 0);

    source.Close();
    EXPECT_EQ(source.buffer(), nullptr);
    EXPECT_EQ(source.file(), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(source.samples().empty());
    // Closing the handle again fails only because source.Close has already closed it.
    EXPECT_FALSE(CloseHandle(file)) << "the file was closed with the sound";
}

TEST_F(WaveTest, AFailedCopyClosesTheCopiesMadeBefore) {
    IDirectSound8* inner = CDS2::Device();
    // The wrapper releases the inner device when it is destroyed, so it needs a reference of its
    // own, taken before SetDevice replaces the device.
    inner->AddRef();
    CDS2::SetDevice(new FailingDuplicates(inner, 2));
    CWavelist list;
    ASSERT_TRUE(list.Create(3));
    SetSource(list.item(0), "ramp.pcm", RampPcm(4410));
    const WAVEFORMATEX f = Pcm(44100, 1, 16);
    ASSERT_TRUE(list.item(0)->OpenPcm(&f));
    // Item 1 is duplicated, then item 2 fails. The copy already made is closed again, while the
    // original in item 0 keeps its buffer.
    EXPECT_FALSE(list.DuplicateRest());
    EXPECT_NE(list.item(0)->buffer(), nullptr);
    EXPECT_EQ(list.item(1)->buffer(), nullptr);
    EXPECT_EQ(list.item(2)->buffer(), nullptr);
}

TEST_F(WaveTest, AWholeSoundClosesItselfAtItsEnd) {
    CWave2 wave;
    SetSource(&wave, "ramp.pcm", RampPcm(22050));  // 0.5 s
    const WAVEFORMATEX f = Pcm(44100, 1, 16);
    ASSERT_TRUE(wave.OpenPcm(&f));
    EXPECT_EQ(wave.segmentCount(), 0);
    LONG state = -1;
    EXPECT_EQ(wave.GetPlayState(&state), S_OK);
    // The play state is 0 once opened, 1 while the thread runs and 2 after the sound has ended; 2
    // can still be read after the buffer is gone.
    EXPECT_EQ(state, 0);
    EXPECT_NEAR(static_cast<double>(PlayToEnd(&wave, 2000)), 500.0, 20.0);
    EXPECT_EQ(wave.buffer(), nullptr);
    EXPECT_FALSE(wave.IsPlaying());
    EXPECT_EQ(wave.GetPlayState(&state), S_OK);
    EXPECT_EQ(state, 2);
    // A thread that still runs refuses a second one.
    SetSource(&wave, "ramp2.pcm", RampPcm(44100));
    ASSERT_TRUE(wave.OpenPcm(&f));
    const std::uint64_t t1 = platform::ClockNowMs();
    ASSERT_TRUE(wave.PlaySound());
    Sleep(100);
    EXPECT_FALSE(wave.InitNotify1());
    EXPECT_EQ(wave.GetPlayState(&state), S_OK);
    EXPECT_EQ(state, 1);
    // The running sound is left alone and still closes itself at its end.
    EXPECT_TRUE(wave.IsPlaying());
    EXPECT_TRUE(RunUntil([&] { return wave.WaitThread(0) == WAIT_OBJECT_0; }, 2000));
    EXPECT_EQ(wave.GetPlayState(&state), S_OK);
    EXPECT_EQ(state, 2);
    // 44100 frames last 1000 ms, counted from before PlaySound, so the refused InitNotify1 neither
    // restarted nor lengthened the sound.
    EXPECT_NEAR(static_cast<double>(platform::ClockNowMs() - t1), 1000.0, 20.0);
    EXPECT_EQ(wave.buffer(), nullptr);
}

TEST_F(WaveTest, TwoSecondsOfPcmAreHeldWholeAndOneFrameMoreIsStreamed) {
    const WAVEFORMATEX f = Pcm(44100, 1, 16);
    // 88200 frames of 2 bytes are 176400 bytes, two seconds. A longer sound streams through a
    // buffer of that same size in 10 segments, each 17640 bytes or 200 ms.
    const struct {
        int frames;
        LONG segments;
    } cases[] = {{88200, 0}, {88201, 10}};
    for (const auto& c : cases) {
        CWave2 wave;
        SetSource(&wave, "ramp.pcm", RampPcm(c.frames));
        ASSERT_TRUE(wave.OpenPcm(&f));
        EXPECT_EQ(wave.segmentCount(), c.segments) << c.frames;
        EXPECT_EQ(wave.bufferSize(), c.segments == 0 ? c.frames * 2 : 176400) << c.frames;
    }
}

TEST_F(WaveTest, AStreamOfTwentyFiveSegmentsStopsAtItsTwentyFifthNotification) {
    CWave2 wave;
    // 25 segments of 8820 frames are 220500 frames, exactly five seconds. With no partly filled
    // last segment, this catches a count that is off by one.
    SetSource(&wave, "ramp.pcm", RampPcm(25 * 8820));
    const WAVEFORMATEX f = Pcm(44100, 1, 16);
    ASSERT_TRUE(wave.OpenPcm(&f));
    EXPECT_NEAR(static_cast<double>(PlayToEnd(&wave, 8000)), 5000.0, 30.0);
    EXPECT_EQ(wave.segmentsPlayed(), 25);
    EXPECT_EQ(wave.buffer(), nullptr);
}

TEST_F(WaveTest, EightBitDataIsPaddedWithItsSilence) {
    // 2.1 s of a constant positive level: the last segment's tail is padding.
    CWave2 wave;
    // 92610 bytes are 10.5 segments of 8820, so the eleventh is half padding and the sound ends at
    // 2.2 s instead of 2.1 s.
    SetSource(&wave, "level.pcm", std::vector<std::uint8_t>(92610, 0xC0));
    const WAVEFORMATEX f = Pcm(44100, 1, 8);
    ASSERT_TRUE(wave.OpenPcm(&f));
    ASSERT_EQ(wave.segmentCount(), 10);
    const std::uint64_t first = platform::dsound::CaptureFrames();
    EXPECT_NEAR(static_cast<double>(PlayToEnd(&wave, 4000)), 2200.0, 30.0);
    // 8-bit samples are centred on 128, so 0xC0 is 64 above silence, or 64 * 256 = 16384 in 16
    // bits. For a constant level the RMS equals the level.
    EXPECT_NEAR(sound_test::OutputRms(first + 44100, 44100), 16384.0, 300.0);
    // The window runs from 2.12 s to 2.17 s, inside the padding between 2.1 s and 2.2 s. Padding
    // with zero bytes would not be silent here, as 0 is the lowest 8-bit level.
    EXPECT_LT(sound_test::OutputRms(first + 2120 * 441 / 10, 2205), 1.0);
}

TEST_F(WaveTest, TheAcmConvertsEightBitDataWholeAndStreamed) {
    const WAVEFORMATEX source = Pcm(22050, 1, 8);
    const struct {
        int frames;
        bool whole;
        // Three seconds are streamed in 10 segments; half a second is held whole, whether OpenAcm
        // chooses that by length or OpenAcmWhole is called.
        LONG segments;
    } cases[] = {{22050 * 3, false, 10}, {11025, false, 0}, {11025, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << (c.whole ? " whole" : ""));
        CWave2 wave;
        SetSource(&wave, "level.pcm",
                  std::vector<std::uint8_t>(static_cast<size_t>(c.frames), 0xC0));
        ASSERT_TRUE(c.whole ? wave.OpenAcmWhole(nullptr, &source) : wave.OpenAcm(nullptr, &source));
        EXPECT_EQ(wave.segmentCount(), c.segments);
        const std::uint64_t first = platform::dsound::CaptureFrames();
        const double ms = c.frames * 1000.0 / 22050;
        EXPECT_NEAR(static_cast<double>(PlayToEnd(&wave, 6000)), ms, 30.0);
        // Measures from 50 ms to 100 ms, well inside even the half-second sound; the conversion
        // must keep the level of 16384.
        EXPECT_NEAR(sound_test::OutputRms(first + 2205, 2205), 16384.0, 300.0);
    }
}

}  // namespace
