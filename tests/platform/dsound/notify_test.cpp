// Position notifications on the virtual clock: order, timing, stop, coalescing, refusals.
#include <algorithm>

#include "dsound_fixture.h"

namespace {

using dsound_test::SoundTest;

// The ring the streaming sounds use: n segments of s bytes, the last position on the last byte,
// and a stop position.
TEST_F(SoundTest, RingPositionsFireInOrderOnEveryLapWithinTenMilliseconds) {
    constexpr int n = 10;
    // 8820 frames of 2 bytes make 17640 bytes a segment, so the ring of ten is 176400 bytes and a
    // lap lasts 2000 ms.
    constexpr DWORD s = 8820 * 2;  // 200 ms of 44.1 kHz mono 16-bit
    IDirectSoundBuffer* b = MakeBuffer(44100, 1, 16, n * s);
    std::vector<HANDLE> events;
    std::vector<DSBPOSITIONNOTIFY> positions;
    for (int i = 0; i < n; ++i) {
        events.push_back(MakeEvent());
        // Position i marks the end of segment i: the first is at byte 17640, where the second
        // segment begins. The end of the last would be 176400, one past the buffer and out of
        // range, so it moves back to byte 176399.
        positions.push_back({i + 1 < n ? (i + 1) * s : n * s - 1, events.back()});
    }
    // The stop event goes last, at index n, so a wait's result below n is the number of a ring
    // position.
    events.push_back(MakeEvent());
    positions.push_back({DSBPN_OFFSETSTOP, events.back()});
    IDirectSoundNotify* notify = NotifyOf(b);
    ASSERT_EQ(notify->SetNotificationPositions(n + 1, positions.data()), DS_OK);
    notify->Release();

    // Playing starts between two of the mixer's 10 ms turns, so the timing is not checked only
    // from a turn's edge.
    Sleep(4);
    const std::uint64_t t0 = platform::ClockNowMs();
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    for (int lap = 0; lap < 3; ++lap) {
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(testing::Message() << "lap " << lap << " position " << i);
            // The driver's wait moves the clock until the mixer sets an event.
            const DWORD r = WaitForMultipleObjects(n + 1, events.data(), FALSE, 1000);
            // A wait for any event reports the lowest index that is set, and takes that signal. A
            // position that fired early, twice or out of order would break the sequence here or at
            // a later step.
            ASSERT_EQ(r, WAIT_OBJECT_0 + i);
            // Lap 1, position 2 is due at t0 + 2000 + 600 ms. The last position lies within the
            // final frame, far less than a millisecond before the lap's end, so it needs no case
            // of its own.
            const double expected = t0 + lap * 2000.0 + (i + 1) * 200.0;
            EXPECT_NEAR(static_cast<double>(platform::ClockNowMs()), expected, 10.0);
        }
    }
    ASSERT_EQ(b->Stop(), DS_OK);
    // Index n also proves that no ring position was left set, since a lower index would be
    // reported first.
    EXPECT_EQ(WaitForMultipleObjects(n + 1, events.data(), FALSE, 0), WAIT_OBJECT_0 + n);
}

TEST_F(SoundTest, StopPositionFiresAtTheEndOfABufferThatDoesNotLoop) {
    IDirectSoundBuffer* b = MakeBuffer(22050, 2, 16, 11025 * 4);  // 500 ms
    HANDLE stop = MakeEvent();
    DSBPOSITIONNOTIFY position{DSBPN_OFFSETSTOP, stop};
    IDirectSoundNotify* notify = NotifyOf(b);
    ASSERT_EQ(notify->SetNotificationPositions(1, &position), DS_OK);
    notify->Release();
    const std::uint64_t t0 = platform::ClockNowMs();
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    // Nobody calls Stop here: reaching the end has to set the event. The 2000 ms limit turns a
    // missing notification into a failure.
    ASSERT_EQ(WaitForSingleObject(stop, 2000), WAIT_OBJECT_0);
    EXPECT_NEAR(static_cast<double>(platform::ClockNowMs() - t0), 500.0, 10.0);
    // Starts as the playing bit, so a GetStatus that wrote nothing would not pass as stopped.
    DWORD status = 1;
    ASSERT_EQ(b->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0u);
    // It rewound: playing again plays the whole buffer again.
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    const std::uint64_t t1 = platform::ClockNowMs();
    ASSERT_EQ(WaitForSingleObject(stop, 2000), WAIT_OBJECT_0);
    // Starting from anywhere but offset 0 would bring the stop early.
    EXPECT_NEAR(static_cast<double>(platform::ClockNowMs() - t1), 500.0, 10.0);
}

TEST_F(SoundTest, StopFiresOnceAndOnlyForAPlayingBuffer) {
    IDirectSoundBuffer* b = MakeBuffer(44100, 1, 16, 44100);
    HANDLE stop = MakeEvent();
    DSBPOSITIONNOTIFY position{DSBPN_OFFSETSTOP, stop};
    IDirectSoundNotify* notify = NotifyOf(b);
    ASSERT_EQ(notify->SetNotificationPositions(1, &position), DS_OK);
    notify->Release();
    ASSERT_EQ(b->Stop(), DS_OK);  // never played
    EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_TIMEOUT);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Sleep(100);
    ASSERT_EQ(b->Stop(), DS_OK);
    // This wait also resets the event, so the second Stop is judged from a clear one.
    EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_OBJECT_0);
    ASSERT_EQ(b->Stop(), DS_OK);
    EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_TIMEOUT);
    // Released while playing: no notification.
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Sleep(20);
    // The list must not keep a pointer to a buffer that the test releases itself.
    buffers_.erase(std::find(buffers_.begin(), buffers_.end(), b));
    b->Release();
    Sleep(100);
    EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_TIMEOUT);
}

TEST_F(SoundTest, PassesBeforeAWaitCoalesce) {
    IDirectSoundBuffer* b = MakeBuffer(44100, 1, 16, 4410 * 2);  // a 100 ms loop
    HANDLE passed = MakeEvent();
    DSBPOSITIONNOTIFY position{0, passed};
    IDirectSoundNotify* notify = NotifyOf(b);
    ASSERT_EQ(notify->SetNotificationPositions(1, &position), DS_OK);
    notify->Release();
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // They come at 0, 100, 200 and 300 ms; the fifth is due at 400, so 350 leaves half a lap to
    // spare.
    platform::ClockAdvanceMs(350);  // four passes of offset 0
    platform::ClockSettle();
    EXPECT_EQ(WaitForSingleObject(passed, 0), WAIT_OBJECT_0);
    // An event holds one signal, not a count: the first wait took all four passes.
    EXPECT_EQ(WaitForSingleObject(passed, 0), WAIT_TIMEOUT);
}

TEST_F(SoundTest, NotificationPositionsAreCheckedAndRefusedWhilePlaying) {
    IDirectSoundBuffer* b = MakeBuffer(44100, 1, 16, 1000);
    HANDLE e = MakeEvent();
    IDirectSoundNotify* notify = NotifyOf(b);
    // With 1000 bytes the last valid offset is 999, even though it falls inside a 2-byte sample.
    // The stop marker is larger than any offset here, and is accepted as a special value.
    const struct {
        DWORD offset;
        HRESULT result;
    } cases[] = {{0, DS_OK}, {999, DS_OK}, {1000, DSERR_INVALIDPARAM}, {DSBPN_OFFSETSTOP, DS_OK}};
    for (const auto& c : cases) {
        DSBPOSITIONNOTIFY position{c.offset, e};
        EXPECT_EQ(notify->SetNotificationPositions(1, &position), c.result) << c.offset;
    }
    EXPECT_EQ(notify->SetNotificationPositions(1, nullptr), DSERR_INVALIDPARAM);
    // Looping matters: 500 frames last about 11 ms, and the buffer must still be playing at the
    // next call.
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    DSBPOSITIONNOTIFY position{0, e};
    // The same position was accepted above, so only the playing state can be the reason for the
    // refusal.
    EXPECT_EQ(notify->SetNotificationPositions(1, &position), DSERR_INVALIDCALL);
    ASSERT_EQ(b->Stop(), DS_OK);
    // A null array is valid with a count of zero, unlike the count of one above.
    EXPECT_EQ(notify->SetNotificationPositions(0, nullptr), DS_OK);
    // The notify interface leads back to its buffer.
    IDirectSoundBuffer* back = nullptr;
    ASSERT_EQ(notify->QueryInterface(IID_IDirectSoundBuffer, reinterpret_cast<void**>(&back)),
              S_OK);
    EXPECT_EQ(back, b);
    // Gives back the reference that QueryInterface added, apart from the one behind b.
    back->Release();
    notify->Release();
    // Without the control there is no notify interface.
    IDirectSoundBuffer* plain = MakeBuffer(44100, 1, 16, 1000, DSBCAPS_CTRLVOLUME);
    IDirectSoundNotify* none = nullptr;
    EXPECT_EQ(plain->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&none)),
              E_NOINTERFACE);
}

}  // namespace
