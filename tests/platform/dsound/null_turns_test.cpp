// The null back end's thread turns only when something is due: a scripted session of plays,
// loops, notifications, refills, volume, pan and position changes, stops, ends and a release
// gives the same output and the same notifications at the same clock times as a thread that
// turns every 10 ms, with far fewer turns.
#include <cstdint>
#include <utility>
#include <vector>

#include "dsound_fixture.h"

namespace {

using dsound_test::SoundTest;

// Deterministic noise, so that any frame mixed from the wrong place or with the wrong gain
// shows in the output.
std::vector<std::uint8_t> Noise(std::uint32_t bytes, std::uint32_t seed) {
    std::vector<std::uint8_t> v(bytes);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return v;
}

class NullTurnsTest : public SoundTest {
protected:
    // Each test opens the device itself, after choosing how the back end turns.
    void SetUp() override {}
    void TearDown() override {
        Close();
        platform::dsound::SetNullTurnEverySliceForTest(false);
    }
    void Open(bool everySlice) {
        platform::dsound::SetNullTurnEverySliceForTest(everySlice);
        SoundTest::SetUp();
    }
    void Close() {
        if (ds_ == nullptr) return;
        SoundTest::TearDown();
        buffers_.clear();
        handles_.clear();
        primary_ = nullptr;
        ds_ = nullptr;
    }

    void Notify(IDirectSoundBuffer* b, std::vector<DSBPOSITIONNOTIFY> positions) {
        IDirectSoundNotify* notify = NotifyOf(b);
        ASSERT_EQ(notify->SetNotificationPositions(static_cast<DWORD>(positions.size()),
                                                   positions.data()),
                  DS_OK);
        notify->Release();
    }

    struct Session {
        std::vector<std::pair<std::uint64_t, DWORD>> events;  // (ms since the start, which)
        std::vector<std::int16_t> output;
        std::uint64_t turns = 0;
    };

    void Play(bool everySlice, Session* session);
};

void NullTurnsTest::Play(bool everySlice, Session* session) {
    Open(everySlice);
    // A: a 22.05 kHz mono ring of four 50-ms segments, refilled as each one is passed, as the
    //    streaming sounds do (the last position on the ring's last byte, and a stop position).
    constexpr DWORD kSegment = 1100 * 2;
    IDirectSoundBuffer* a = MakeBuffer(22050, 1, 16, 4 * kSegment);
    // B: 300 ms of 44.1 kHz stereo that does not loop: positions at its start and middle, a stop.
    IDirectSoundBuffer* b = MakeBuffer(44100, 2, 16, 13230 * 4);
    // C: a 100-ms loop of 11.025 kHz 8-bit mono without positions: volume, pan, position, release.
    IDirectSoundBuffer* c = MakeBuffer(11025, 1, 8, 1102);
    // D: 48 kHz stereo looping, one position and a stop.
    IDirectSoundBuffer* d = MakeBuffer(48000, 2, 16, 9000 * 4);
    std::vector<HANDLE> events;
    for (int i = 0; i < 9; ++i) events.push_back(MakeEvent());
    Notify(a, {{kSegment, events[0]},
               {2 * kSegment, events[0]},
               {3 * kSegment, events[0]},
               {4 * kSegment - 1, events[0]},
               {DSBPN_OFFSETSTOP, events[1]}});
    Notify(b, {{0, events[2]}, {6615 * 4, events[3]}, {DSBPN_OFFSETSTOP, events[4]}});
    Notify(d, {{4321 * 4, events[5]}, {DSBPN_OFFSETSTOP, events[6]}});
    const auto noiseA = Noise(4 * kSegment, 1);
    Write(a, 0, noiseA.data(), 4 * kSegment);
    const auto noiseB = Noise(13230 * 4, 2);
    Write(b, 0, noiseB.data(), 13230 * 4);
    const auto noiseC = Noise(1102, 3);
    Write(c, 0, noiseC.data(), 1102);
    const auto noiseD = Noise(9000 * 4, 4);
    Write(d, 0, noiseD.data(), 9000 * 4);

    Sleep(4);  // off the mixer's 10-ms grid
    const std::uint64_t t0 = platform::ClockNowMs();
    const std::uint64_t first = platform::dsound::CaptureFrames();
    std::uint32_t refill = 0;
    // Waits until t0 + ms, noting every event set and refilling A's segment just passed.
    auto until = [&](std::uint64_t ms) {
        for (std::uint64_t now = platform::ClockNowMs(); now < t0 + ms;
             now = platform::ClockNowMs()) {
            const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(),
                                                   FALSE, static_cast<DWORD>(t0 + ms - now));
            if (r == WAIT_TIMEOUT) break;
            ASSERT_LT(r - WAIT_OBJECT_0, events.size());
            session->events.emplace_back(platform::ClockNowMs() - t0, r - WAIT_OBJECT_0);
            if (r == WAIT_OBJECT_0) {
                const auto fresh = Noise(kSegment, 100 + refill);
                Write(a, (refill % 4) * kSegment, fresh.data(), kSegment);
                ++refill;
            }
        }
    };
    ASSERT_EQ(a->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    until(37);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    until(55);
    ASSERT_EQ(d->SetVolume(-800), DS_OK);
    ASSERT_EQ(d->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    until(91);
    ASSERT_EQ(c->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    until(123);
    ASSERT_EQ(c->SetVolume(-1200), DS_OK);
    until(211);
    ASSERT_EQ(c->SetPan(-2500), DS_OK);
    ASSERT_EQ(d->SetPan(1800), DS_OK);
    until(260);
    ASSERT_EQ(c->SetCurrentPosition(700), DS_OK);
    ASSERT_EQ(d->SetCurrentPosition(4000 * 4), DS_OK);  // just before its position
    // B ends at 337.
    until(400);
    ASSERT_EQ(b->SetCurrentPosition(6000 * 4), DS_OK);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);  // again, from before its middle
    until(433);
    ASSERT_EQ(c->Stop(), DS_OK);
    until(468);
    ASSERT_EQ(c->Play(0, 0, 0), DS_OK);  // no longer looping: ends after its lap
    until(500);
    ASSERT_EQ(a->Stop(), DS_OK);
    // From here on the quiet thread has long sleeps: D's position once a lap (187.5 ms), and
    // every change below comes well after its last turn.
    until(540);
    const auto noiseD2 = Noise(9000 * 4, 5);
    Write(d, 0, noiseD2.data(), 9000 * 4);
    until(610);
    ASSERT_EQ(d->Stop(), DS_OK);
    until(702);
    ASSERT_EQ(d->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    until(790);
    // Released while playing.
    buffers_.erase(std::find(buffers_.begin(), buffers_.end(), d));
    d->Release();
    until(800);
    ASSERT_EQ(c->SetVolume(-300), DS_OK);
    ASSERT_EQ(c->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    until(838);
    ASSERT_EQ(c->SetPan(3000), DS_OK);
    until(905);
    const auto noiseC2 = Noise(1102, 6);
    Write(c, 0, noiseC2.data(), 1102);
    until(915);
    ASSERT_EQ(c->Play(0, 0, 0), DS_OK);  // playing on, no longer looping, after a wrap at 900
    until(960);
    ASSERT_EQ(c->SetCurrentPosition(100), DS_OK);
    until(1013);
    const std::uint64_t last = platform::dsound::CaptureFrames();
    EXPECT_GE(last - first, 44100u);
    session->output = Captured(first, static_cast<std::uint32_t>(last - first));
    session->turns = platform::dsound::NullTurns();
    Close();
}

TEST_F(NullTurnsTest, SleepingBetweenEventsChangesNeitherOutputNorNotifications) {
    Session reference, quiet;
    Play(true, &reference);
    ASSERT_FALSE(HasFatalFailure());
    Play(false, &quiet);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(quiet.events, reference.events);
    ASSERT_EQ(quiet.output.size(), reference.output.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < quiet.output.size(); ++i)
        differing += quiet.output[i] != reference.output[i];
    EXPECT_EQ(differing, 0u);
    // The session's notifications: A's every 50 ms for half a second, B's and D's, the stops.
    // The reference turns about 100 times a second.
    EXPECT_GE(reference.events.size(), 18u);
    EXPECT_GE(reference.turns, 100u);
    EXPECT_LT(quiet.turns * 2, reference.turns);
}

// A looping stream told every 200 ms, as the game's streaming sounds are, then a loop without
// positions, as the game's silent loop is: the thread turns for the notifications (and a play),
// otherwise every 250 ms; what has played is mixed by the time the capture is read.
TEST_F(NullTurnsTest, TheThreadTurnsWhenSomethingIsDue) {
    Open(false);
    IDirectSoundBuffer* stream = MakeBuffer(44100, 1, 16, 44100 * 2);
    std::vector<DSBPOSITIONNOTIFY> positions;
    HANDLE passed = MakeEvent();
    for (DWORD k = 1; k <= 5; ++k) positions.push_back({k * 8820 * 2 - (k == 5 ? 1 : 0), passed});
    Notify(stream, positions);
    std::uint64_t turns = platform::dsound::NullTurns();
    std::uint64_t frames = platform::dsound::CaptureFrames();
    ASSERT_EQ(stream->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    int told = 0;
    const std::uint64_t end = platform::ClockNowMs() + 2000;
    while (WaitForSingleObject(passed, static_cast<DWORD>(end - platform::ClockNowMs())) ==
           WAIT_OBJECT_0)
        ++told;
    EXPECT_EQ(told, 10);
    EXPECT_LE(platform::dsound::NullTurns() - turns, 12u);
    EXPECT_EQ(platform::dsound::CaptureFrames() - frames, 2 * 44100u);
    ASSERT_EQ(stream->Stop(), DS_OK);

    IDirectSoundBuffer* loop = MakeBuffer(22050, 2, 16, 2205 * 4);
    turns = platform::dsound::NullTurns();
    frames = platform::dsound::CaptureFrames();
    ASSERT_EQ(loop->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Sleep(1003);
    EXPECT_LE(platform::dsound::NullTurns() - turns, 6u);
    EXPECT_EQ(platform::dsound::CaptureFrames() - frames, 44100u);
}

}  // namespace
