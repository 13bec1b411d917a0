// Through SDL audio on the real clock (SDL's dummy driver unless the test runs with another):
// a streamed one-second tone keeps pace with its notifications. Skipped when SDL cannot open a
// device. Without a device, one line of ours says so, and nothing of the sound libraries'.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dsound/audio_control.h"
#include "platform/dsound/dsound.h"
#include "platform/dsound/mixer.h"
#include "platform/kernel/win32.h"

namespace {

constexpr int kSegments = 4;
constexpr DWORD kSegmentFrames = 4410;  // 100 ms at 44.1 kHz mono
constexpr int kToneSegments = 10;       // one second

struct Stream {
    IDirectSoundBuffer* buffer = nullptr;
    HANDLE events[2] = {nullptr, nullptr};  // segment played, stopped
    std::vector<std::int16_t> tone;
    int written = 0;
    int played = 0;
    std::vector<std::chrono::steady_clock::time_point> times;
    // The mixer's frame count before Play, and the output frames of a segment: the n-th segment
    // of the stream starts to play no earlier than frame firstFrame + n * outputSegment.
    std::uint64_t firstFrame = 0;
    std::uint64_t outputSegment = 0;
    // Refills (and the stop) that came after the mixer could have reached their slot again: the
    // machine left the thread without a processor for most of the buffer's length, and the slot
    // played its old data once more.
    int late = 0;
};

// Whether the mixer may have mixed the start of the stream's n-th segment already (a chunk being
// mixed counts as mixed).
bool MixedUpTo(const Stream& s, int segment) {
    return platform::dsound::CaptureFrames() + platform::dsound::detail::Mixer::kChunkFrames >
           s.firstFrame + static_cast<std::uint64_t>(segment) * s.outputSegment;
}

void WriteNext(Stream* s, int segment) {
    std::vector<std::int16_t> data(kSegmentFrames, 0);
    if (s->written < kToneSegments)
        std::memcpy(data.data(), s->tone.data() + s->written * kSegmentFrames, kSegmentFrames * 2);
    ++s->written;
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    if (s->buffer->Lock(segment * kSegmentFrames * 2, kSegmentFrames * 2, &p1, &n1, &p2, &n2, 0) !=
        DS_OK)
        return;
    std::memcpy(p1, data.data(), n1);
    s->buffer->Unlock(p1, n1, p2, n2);
}

// The streaming thread: refills the segment just played; stops after the tone's last segment.
DWORD StreamThread(LPVOID p) {
    auto* s = static_cast<Stream*>(p);
    for (;;) {
        if (WaitForMultipleObjects(2, s->events, FALSE, 10000) != WAIT_OBJECT_0) return 0;
        s->times.push_back(std::chrono::steady_clock::now());
        const int segment = s->played % kSegments;
        if (++s->played == kToneSegments) {
            s->buffer->Stop();
            // The last segment's slot would play again after the other three.
            if (MixedUpTo(*s, kToneSegments + kSegments - 1)) ++s->late;
            continue;
        }
        WriteNext(s, segment);
        if (MixedUpTo(*s, s->written - 1)) ++s->late;
    }
}

TEST(SdlOutput, StreamedToneKeepsPaceWithItsNotifications) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    platform::dsound::SetBackendChoice(platform::dsound::Backend::Sdl);
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    platform::dsound::SetBackendChoice(platform::dsound::Backend::Auto);
    if (platform::dsound::ActiveBackend() != "sdl") {
        ds->Release();
        GTEST_SKIP() << "SDL cannot open an audio device here";
    }
    Stream s;
    s.tone.resize(kToneSegments * kSegmentFrames);
    for (std::size_t k = 0; k < s.tone.size(); ++k)
        s.tone[k] =
            static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265358979 * 440 * k / 44100.0));
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = 0x101E0;
    desc.dwBufferBytes = kSegments * kSegmentFrames * 2;
    desc.lpwfxFormat = &f;
    ASSERT_EQ(ds->CreateSoundBuffer(&desc, &s.buffer, nullptr), DS_OK);
    for (int k = 0; k < kSegments; ++k) WriteNext(&s, k);
    s.events[0] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    s.events[1] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::vector<DSBPOSITIONNOTIFY> positions;
    for (int k = 0; k < kSegments; ++k)
        positions.push_back({(k + 1) * kSegmentFrames * 2 - 1, s.events[0]});
    positions.push_back({DSBPN_OFFSETSTOP, s.events[1]});
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(s.buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)),
              S_OK);
    ASSERT_EQ(notify->SetNotificationPositions(kSegments + 1, positions.data()), DS_OK);
    notify->Release();

    s.firstFrame = platform::dsound::CaptureFrames();
    s.outputSegment =
        static_cast<std::uint64_t>(kSegmentFrames) * platform::dsound::CaptureFormat().rate / 44100;
    HANDLE thread = CreateThread(nullptr, 0, StreamThread, &s, 0, nullptr);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(s.buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const std::uint64_t lastFrame = platform::dsound::CaptureFrames();

    // Every segment was announced, and the stream took about its own length, never less.
    ASSERT_EQ(s.played, kToneSegments);
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LE(elapsed, std::chrono::milliseconds(5000));
    for (std::size_t k = 1; k < s.times.size(); ++k) EXPECT_GE(s.times[k], s.times[k - 1]);
    // The whole tone reached the output, once: count the frames that carry sound.
    std::vector<std::int16_t> out;
    ASSERT_TRUE(platform::dsound::CaptureRead16(
        s.firstFrame, static_cast<std::uint32_t>(lastFrame - s.firstFrame), &out));
    std::size_t sounding = 0;
    for (std::size_t k = 0; k < out.size() / 2; ++k)
        if (out[2 * k] != 0) ++sounding;
    const double seconds = sounding / 44100.0;
    if (s.late == 0) {
        EXPECT_NEAR(seconds, 1.0, 0.02);
    } else {
        // A refill came too late (a loaded machine): its slot played its old tone once more,
        // but no part of the tone may be missing.
        EXPECT_GE(seconds, 0.98);
        std::printf("The stream fell behind the mixer %d times.\n", s.late);
    }

    s.buffer->Release();
    ds->Release();
    CloseHandle(thread);
    CloseHandle(s.events[0]);
    CloseHandle(s.events[1]);
}

TEST(SdlOutput, WithoutADeviceOneLineSaysSo) {
    // A device ALSA has no name for: SDL's ALSA driver cannot open it (nor can it load without
    // the library), and the output goes silent.
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    setenv("AUDIODEV", "kq-no-such-device", 1);
    platform::dsound::SetBackendChoice(platform::dsound::Backend::Sdl);
    testing::internal::CaptureStderr();
    IDirectSound8* ds = nullptr;
    const HRESULT made = DirectSoundCreate8(nullptr, &ds, nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    platform::dsound::SetBackendChoice(platform::dsound::Backend::Auto);
    unsetenv("AUDIODEV");
    unsetenv("SDL_AUDIODRIVER");
    ASSERT_EQ(made, DS_OK);
    EXPECT_EQ(platform::dsound::ActiveBackend(), "null");
    ds->Release();
    EXPECT_EQ(said.rfind("No sound device (", 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("): running without sound.\n"), std::string::npos) << said;
}

}  // namespace
