// Shared set-up of the sound tests: the process's device on the virtual clock with the null back
// end at 44.1 kHz stereo 16-bit (what the mixer played is read back from its capture), a
// temporary folder for packs and wave data, members synthesised in code, and libvorbisfile's
// own decoding of a member to compare with.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/sound_pack_writer.h"
#include "platform/dsound/audio_control.h"
#include "platform/kernel/win32.h"
#include "sound/sound_device.h"
#include "sound/wave2.h"
#include "support/temp_path.h"

namespace sound_test {

inline HWND FakeWindow() {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
}

// A sine member of `frames` sample frames (encoded at quality 0.4).
inline kqtools::SoundPackMember ToneMember(int frames, int rate, int channels, double hz,
                                           std::uint32_t loopStart = 0,
                                           std::uint32_t sampleCount = 0) {
    kqtools::SoundPackMember m;
    std::string error;
    EXPECT_TRUE(kqtools::EncodeOggVorbis(
        kqtools::TonePcm(frames, channels, rate, hz, hz, 0.5, rate / 100, 0), channels, rate, 0.4f,
        &m.ogg, &error))
        << error;
    m.loopStart = loopStart;
    m.sampleCount = sampleCount;
    return m;
}

// A member from PCM made by the caller.
inline kqtools::SoundPackMember PcmMember(const std::vector<std::int16_t>& pcm, int rate,
                                          int channels, std::uint32_t loopStart = 0) {
    kqtools::SoundPackMember m;
    std::string error;
    EXPECT_TRUE(kqtools::EncodeOggVorbis(pcm, channels, rate, 0.4f, &m.ogg, &error)) << error;
    m.loopStart = loopStart;
    return m;
}

// The whole stream as libvorbisfile decodes it (16-bit little-endian signed).
inline std::vector<std::int16_t> DecodeDirect(const std::vector<std::uint8_t>& ogg) {
    struct Memory {
        const std::vector<std::uint8_t>* bytes;
        std::size_t at;
    } mem{&ogg, 0};
    ov_callbacks cb{};
    cb.read_func = [](void* p, size_t size, size_t n, void* s) -> size_t {
        auto* m = static_cast<Memory*>(s);
        size_t bytes = std::min(size * n, m->bytes->size() - m->at);
        std::memcpy(p, m->bytes->data() + m->at, bytes);
        m->at += bytes;
        return bytes / size;
    };
    cb.seek_func = [](void* s, ogg_int64_t off, int whence) -> int {
        auto* m = static_cast<Memory*>(s);
        std::int64_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? static_cast<std::int64_t>(m->at)
                                                 : static_cast<std::int64_t>(m->bytes->size());
        m->at = static_cast<size_t>(base + off);
        return 0;
    };
    cb.tell_func = [](void* s) -> long { return static_cast<long>(static_cast<Memory*>(s)->at); };
    OggVorbis_File vf;
    std::vector<std::int16_t> out;
    if (ov_open_callbacks(&mem, &vf, nullptr, 0, cb) != 0) return out;
    char buf[4096];
    int bitstream = 0;
    for (;;) {
        long n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &bitstream);
        if (n <= 0) break;
        const auto* s = reinterpret_cast<const std::int16_t*>(buf);
        out.insert(out.end(), s, s + n / 2);
    }
    ov_clear(&vf);
    return out;
}

// Root mean square of stereo output frames [first, first + count).
inline double OutputRms(std::uint64_t first, std::uint32_t count) {
    std::vector<std::int16_t> s;
    if (!platform::dsound::CaptureRead16(first, count, &s) || s.empty()) return -1;
    double sum = 0;
    for (std::int16_t v : s) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(s.size()));
}

// Holds the thread of `only` (of every sound when null) that ends while the hold lives, after its
// sound has stopped and before the thread closes it, until Release or the end of the hold:
// whatever the machine's load, what runs in the meantime meets the thread alive.
class ThreadEndHold {
public:
    explicit ThreadEndHold(CWave2* only = nullptr) {
        static const HANDLE held = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        static const HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        held_ = held;
        release_ = release;
        only_ = only;
        ResetEvent(held_);
        ResetEvent(release_);
        SetSoundThreadEndingHookForTest(&Hook);
    }
    ~ThreadEndHold() { Release(); }
    ThreadEndHold(const ThreadEndHold&) = delete;
    ThreadEndHold& operator=(const ThreadEndHold&) = delete;

    // True once another thread is held (within 10 s).
    bool WaitHeld() { return WaitForSingleObject(held_, 10000) == WAIT_OBJECT_0; }
    // True when another thread has been held since the last look.
    bool Held() { return WaitForSingleObject(held_, 0) == WAIT_OBJECT_0; }
    // Lets the held threads go and holds no more.
    void Release() {
        SetSoundThreadEndingHookForTest(nullptr);
        SetEvent(release_);
    }

private:
    static void Hook(CWave2* sound) {
        if (only_ != nullptr && sound != only_) return;
        SetEvent(held_);
        WaitForSingleObject(release_, INFINITE);
    }
    static inline HANDLE held_ = nullptr;
    static inline HANDLE release_ = nullptr;
    static inline CWave2* only_ = nullptr;
};

class SoundCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ClockUseVirtual(1000000);
        platform::dsound::SetBackendChoice(platform::dsound::Backend::Auto);
        ASSERT_TRUE(CDS2::CreateDevice(FakeWindow()));
        ASSERT_EQ(platform::dsound::ActiveBackend(), "null");
        ASSERT_TRUE(CDS2::CreateSoundBuffer(&primary_, 0, nullptr, DSBCAPS_PRIMARYBUFFER));
        ASSERT_TRUE(SetPrimaryBufferFormat(&primary_));
        dir_ = kqtest::NewTempFolder("kq_sound");
        ASSERT_FALSE(dir_.empty());
    }

    void TearDown() override {
        if (primary_ != nullptr) primary_->Release();
        primary_ = nullptr;
        CDS2::ReleaseDevice();
        platform::ClockUseReal();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Writes bytes to a file of the temporary folder; returns its program (Windows) path.
    std::string WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return WinPath(name);
    }
    std::string WritePack(const std::string& name,
                          const std::vector<kqtools::SoundPackMember>& members,
                          std::uint32_t version = 1) {
        return WriteFile(name, kqtools::BuildSoundPack(members, version));
    }
    std::string WinPath(const std::string& name) const {
        return platform::ToProgramPath((dir_ / name).string());
    }

    // Moves the clock in steps of 10 ms until done() or `ms` have passed; true when done.
    template <class F>
    static bool RunUntil(F done, int ms) {
        for (int t = 0; t < ms; t += 10) {
            if (done()) return true;
            Sleep(10);
        }
        return done();
    }

    IDirectSoundBuffer* primary_ = nullptr;
    std::filesystem::path dir_;
};

}  // namespace sound_test
