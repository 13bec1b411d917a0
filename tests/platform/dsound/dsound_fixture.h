// Shared set-up of the sound tests: a device on the virtual clock with the null back end at
// 44.1 kHz stereo 16-bit, and small helpers to make, fill and read buffers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/dsound/audio_control.h"
#include "platform/dsound/dsound.h"
#include "platform/kernel/win32.h"

namespace dsound_test {

// A non-null value that is only passed along as a handle; SetCooperativeLevel refuses a null
// window.
inline HWND FakeWindow() {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
}

// Derives block align and byte rate so that the fields agree: 44100 Hz, 2 channels and 16 bits
// give 4 bytes a block and 176400 bytes a second. Tests of bad formats start from this and spoil
// one field.
inline WAVEFORMATEX Pcm(DWORD rate, WORD channels, WORD bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    f.cbSize = 0;
    return f;
}

constexpr DWORD kGameFlags = 0x101E0;  // what the game's buffers ask for

// Owns the device, the primary buffer and whatever is listed in buffers_ and handles_. A test that
// releases one of them itself must also take it out of its member.
class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the device is created, so that the device never runs on the real clock.
        platform::ClockUseVirtual(1000000);
        platform::dsound::SetBackendChoice(platform::dsound::Backend::Auto);
        ASSERT_EQ(DirectSoundCreate8(nullptr, &ds_, nullptr), DS_OK);
        ASSERT_EQ(platform::dsound::ActiveBackend(), "null");
        // SetFormat on the primary needs the priority level, so this has to precede it.
        ASSERT_EQ(ds_->SetCooperativeLevel(FakeWindow(), DSSCL_PRIORITY), DS_OK);
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
        ASSERT_EQ(ds_->CreateSoundBuffer(&desc, &primary_, nullptr), DS_OK);
        WAVEFORMATEX out = Pcm(44100, 2, 16);
        ASSERT_EQ(primary_->SetFormat(&out), DS_OK);
    }

    // Buffers go before the device, which otherwise reports them as still alive, and events are
    // closed once the buffers that may signal them are gone. The null checks serve tests that
    // released by hand and a SetUp that stopped early.
    void TearDown() override {
        for (IDirectSoundBuffer* b : buffers_) b->Release();
        if (primary_ != nullptr) primary_->Release();
        if (ds_ != nullptr) ds_->Release();
        for (HANDLE h : handles_) CloseHandle(h);
        platform::ClockUseReal();
    }

    // The fixture keeps the reference and releases it in TearDown. On failure the test is marked
    // failed but goes on, with null returned.
    IDirectSoundBuffer* MakeBuffer(DWORD rate, WORD channels, WORD bits, DWORD bytes,
                                   DWORD flags = kGameFlags) {
        WAVEFORMATEX f = Pcm(rate, channels, bits);
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = flags;
        desc.dwBufferBytes = bytes;
        desc.lpwfxFormat = &f;
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
        if (b != nullptr) buffers_.push_back(b);
        return b;
    }

    // Auto-reset and unsignalled at first: one satisfied wait consumes the signal.
    HANDLE MakeEvent() {
        HANDLE h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        handles_.push_back(h);
        return h;
    }

    // Copies in up to two parts, as a range past the end wraps to the start. A failed ASSERT
    // leaves only this helper, not the calling test.
    static void Write(IDirectSoundBuffer* b, DWORD offset, const void* data, DWORD bytes) {
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        ASSERT_EQ(b->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0), DS_OK);
        std::memcpy(p1, data, n1);
        // Without a wrap p2 is null and must not be touched.
        if (n2 > 0) std::memcpy(p2, static_cast<const std::uint8_t*>(data) + n1, n2);
        ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    }

    // The offset is in bytes but the length in samples, and a stereo frame takes two samples.
    static void Fill16(IDirectSoundBuffer* b, DWORD offset, std::int16_t value, DWORD samples) {
        std::vector<std::int16_t> v(samples, value);
        Write(b, offset, v.data(), samples * 2);
    }

    // The caller must release the interface returned.
    static IDirectSoundNotify* NotifyOf(IDirectSoundBuffer* b) {
        IDirectSoundNotify* n = nullptr;
        EXPECT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&n)), S_OK);
        return n;
    }

    // Output frames [first, first + count) as stereo samples.
    static std::vector<std::int16_t> Captured(std::uint64_t first, std::uint32_t count) {
        std::vector<std::int16_t> s;
        EXPECT_TRUE(platform::dsound::CaptureRead16(first, count, &s)) << first << "+" << count;
        return s;
    }

    IDirectSound8* ds_ = nullptr;
    IDirectSoundBuffer* primary_ = nullptr;
    std::vector<IDirectSoundBuffer*> buffers_;
    std::vector<HANDLE> handles_;
};

}  // namespace dsound_test
