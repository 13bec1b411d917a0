// BM_CovStream60s: a 60 s member (44.1 kHz stereo) decoded by a COV segment by segment into its
// two-second ring, as its stream thread does, against BM_VorbisfileRead60s: libvorbisfile's own
// ov_read loop (4096 bytes a call) over the same member; the counter x_realtime is seconds of
// sound per second. The target: the COV within 1.1 times libvorbisfile's time.
// BM_ThirtyLoopingStreams: 30 looping streamed sounds playing at once on the null back end in
// real time for 2 s; cpu_share is the process's processor time over that time (target: below
// 0.25, a quarter of one core).
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "formats/sound_pack_writer.h"
#include "platform/dsound/audio_control.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/win32.h"
#include "sound/ogg_sound.h"
#include "sound/sound_device.h"
#include "support/temp_path.h"

namespace {

constexpr int kRate = 44100;

// The member's pack, made once: path in the program's form, and the member's bytes.
struct Pack {
    std::string path;
    std::vector<std::uint8_t> ogg;
};

const Pack& MemberPack(int seconds) {
    static std::vector<std::unique_ptr<Pack>> packs(128);
    std::unique_ptr<Pack>& p = packs[static_cast<std::size_t>(seconds)];
    if (!p) {
        p = std::make_unique<Pack>();
        std::string error;
        kqtools::SoundPackMember m;
        kqtools::EncodeOggVorbis(kqtools::TonePcm(kRate * seconds, 2, kRate, 220, 880, 0.5, 441, 0),
                                 2, kRate, 0.4f, &m.ogg, &error);
        p->ogg = m.ogg;
        static const kqtest::ScopedTempFolder folder("kq_sound_bench");
        const std::string linux = folder / ("pack_" + std::to_string(seconds) + ".bin");
        const std::vector<std::uint8_t> bytes = kqtools::BuildSoundPack({m});
        FILE* f = std::fopen(linux.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        p->path = platform::ToProgramPath(linux);
    }
    return *p;
}

void EnsureDevice(platform::dsound::Backend backend) {
    CDS2::ReleaseDevice();
    platform::dsound::SetBackendChoice(backend);
    CDS2::CreateDevice(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(1)));
}

// A COV whose decoding steps the benchmark drives itself.
class SteppedCov : public COV {
public:
    // Decodes the rest of the stream into the ring, one segment at a time.
    // Returns the bytes decoded, the first two seconds included.
    std::int64_t StreamToEnd() {
        std::int64_t bytes = static_cast<std::int64_t>(segmentsFilled_) * segmentSize_;
        while (DecodeSegment() == 0) {
            WriteSegment(decode_, segmentSize_);
            bytes += segmentSize_;
        }
        WriteSegment(decode_, segmentSize_);
        return bytes + filled_;
    }
};

void BM_CovStream60s(benchmark::State& state) {
    const Pack& pack = MemberPack(60);
    EnsureDevice(platform::dsound::Backend::Manual);
    double seconds = 0;
    for (auto _ : state) {
        SteppedCov sound;
        if (sound.OpenPackMember(pack.path.c_str(), 0) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        seconds = static_cast<double>(sound.StreamToEnd()) / (kRate * 4);
        sound.Close();
    }
    state.counters["x_realtime"] = benchmark::Counter(
        60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["seconds_decoded"] = seconds;
    CDS2::ReleaseDevice();
}
BENCHMARK(BM_CovStream60s)->Unit(benchmark::kMillisecond)->UseRealTime();

struct MemorySource {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at;
};

void BM_VorbisfileRead60s(benchmark::State& state) {
    const Pack& pack = MemberPack(60);
    ov_callbacks cb{};
    cb.read_func = [](void* p, size_t size, size_t n, void* s) -> size_t {
        auto* m = static_cast<MemorySource*>(s);
        const size_t bytes = std::min(size * n, m->bytes->size() - m->at);
        std::memcpy(p, m->bytes->data() + m->at, bytes);
        m->at += bytes;
        return bytes / size;
    };
    cb.seek_func = [](void* s, ogg_int64_t off, int whence) -> int {
        auto* m = static_cast<MemorySource*>(s);
        const std::int64_t base = whence == SEEK_SET ? 0
                                  : whence == SEEK_CUR
                                      ? static_cast<std::int64_t>(m->at)
                                      : static_cast<std::int64_t>(m->bytes->size());
        m->at = static_cast<size_t>(base + off);
        return 0;
    };
    cb.tell_func = [](void* s) -> long {
        return static_cast<long>(static_cast<MemorySource*>(s)->at);
    };
    std::vector<char> out(static_cast<std::size_t>(kRate) * 4 * 2);
    for (auto _ : state) {
        MemorySource source{&pack.ogg, 0};
        OggVorbis_File vf;
        if (ov_open_callbacks(&source, &vf, nullptr, 0, cb) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        ov_pcm_total(&vf, -1);
        std::size_t at = 0;
        int bitstream = 0;
        for (;;) {
            if (at + 4096 > out.size()) at = 0;  // a two-second ring, as the sound's
            const long n = ov_read(&vf, out.data() + at, 4096, 0, 2, 1, &bitstream);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        benchmark::DoNotOptimize(out.data());
        ov_clear(&vf);
    }
    state.counters["x_realtime"] = benchmark::Counter(
        60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VorbisfileRead60s)->Unit(benchmark::kMillisecond)->UseRealTime();

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_ThirtyLoopingStreams(benchmark::State& state) {
    const Pack& pack = MemberPack(3);
    EnsureDevice(platform::dsound::Backend::Null);
    IDirectSoundBuffer* primary = nullptr;
    CDS2::CreateSoundBuffer(&primary, 0, nullptr, DSBCAPS_PRIMARYBUFFER);
    SetPrimaryBufferFormat(&primary);
    double share = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<COV>> sounds;
        for (int i = 0; i < 30; ++i) {
            sounds.push_back(std::make_unique<COV>());
            sounds.back()->loopRequest = 1;
            if (sounds.back()->OpenPackMember(pack.path.c_str(), 0) != 0 ||
                sounds.back()->Play() != 0) {
                state.SkipWithError("open or play failed");
                break;
            }
        }
        const double cpu0 = ProcessCpuSeconds();
        const std::uint64_t t0 = platform::ClockNowUs();
        Sleep(2000);
        share = (ProcessCpuSeconds() - cpu0) /
                (static_cast<double>(platform::ClockNowUs() - t0) * 1e-6);
        for (auto& s : sounds) {
            s->Stop();
            s->WaitThread(INFINITE);
        }
    }
    state.counters["cpu_share"] = share;
    if (primary != nullptr) primary->Release();
    CDS2::ReleaseDevice();
}
BENCHMARK(BM_ThirtyLoopingStreams)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
