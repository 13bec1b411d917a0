// Mixing 32 buffers (11 025 to 48 000 Hz, mono and stereo, with volumes and pans) into 44.1 kHz
// stereo 16-bit, 60 s of output per iteration, on one thread; and, for comparison, the time
// libswresample (default settings) takes to convert the same 32 streams to 44.1 kHz stereo
// 16-bit, without summing them. The counter x_realtime is seconds of output per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "platform/dsound/audio_control.h"
#include "platform/dsound/dsound.h"

namespace {

// Measures a mixer and a resampler on the same generated input. Streams builds a fixed set of
// one-second sine loops; one benchmark loads them into looping sound buffers and asks for a minute
// of mixed output per iteration, the other feeds each loop sixty times through its own resampler
// context. Buffers and contexts are made before the timed loop and carry on from one iteration to
// the next.
constexpr int kStreams = 32;
constexpr int kSeconds = 60;
constexpr DWORD kOutRate = 44100;
constexpr DWORD kRates[] = {11025, 16000, 22050, 24000, 32000, 44100, 48000, 12000};

struct BenchStream {
    DWORD rate;
    WORD channels;
    LONG volume;
    LONG pan;
    std::vector<std::int16_t> second;  // one second of samples, looped
};

// The index alone decides each stream, so both benchmarks get equal data. Stream 9, for instance,
// is 16,000 Hz (9 % 8 = 1), stereo (9 / 8 = 1), with volume -900 and pan -1000, in hundredths of a
// decibel. Over the 32 streams, each rate occurs twice in mono and twice in stereo.
std::vector<BenchStream> Streams() {
    std::vector<BenchStream> streams;
    for (int i = 0; i < kStreams; ++i) {
        BenchStream s;
        s.rate = kRates[i % 8];
        s.channels = static_cast<WORD>(1 + (i / 8) % 2);
        s.volume = -100 * (i % 10);
        s.pan = (i % 7 - 3) * 1000;
        s.second.resize(static_cast<std::size_t>(s.rate) * s.channels);
        for (std::size_t k = 0; k < s.second.size(); ++k)
            s.second[k] = static_cast<std::int16_t>(3000 * std::sin(0.01 * (i + 1) * k));
        streams.push_back(std::move(s));
    }
    return streams;
}

void BM_Mix32Buffers(benchmark::State& state) {
    // Chosen before the device is created and set back to Auto once it exists, so the choice does
    // not stay for later creations.
    platform::dsound::SetBackendChoice(platform::dsound::Backend::Manual);
    IDirectSound8* ds = nullptr;
    DirectSoundCreate8(nullptr, &ds, nullptr);
    platform::dsound::SetBackendChoice(platform::dsound::Backend::Auto);
    // The primary buffer's format can only be set at priority level or above, so this comes before
    // SetFormat.
    ds->SetCooperativeLevel(reinterpret_cast<HWND>(1), DSSCL_PRIORITY);
    DSBUFFERDESC primaryDesc{};
    primaryDesc.dwSize = sizeof primaryDesc;
    primaryDesc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    ds->CreateSoundBuffer(&primaryDesc, &primary, nullptr);
    WAVEFORMATEX out{WAVE_FORMAT_PCM, 2, kOutRate, kOutRate * 4, 4, 16, 0};
    primary->SetFormat(&out);
    std::vector<IDirectSoundBuffer*> buffers;
    for (const BenchStream& s : Streams()) {
        WAVEFORMATEX f{WAVE_FORMAT_PCM,
                       s.channels,
                       s.rate,
                       s.rate * 2 * s.channels,
                       static_cast<WORD>(2 * s.channels),
                       16,
                       0};
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = 0x101E0 | 0x8008;
        desc.dwBufferBytes = static_cast<DWORD>(s.second.size() * 2);
        desc.lpwfxFormat = &f;
        IDirectSoundBuffer* b = nullptr;
        ds->CreateSoundBuffer(&desc, &b, nullptr);
        void* p1 = nullptr;
        DWORD n1 = 0;
        // Locking the whole buffer from offset 0 cannot wrap, so no second region is asked for.
        b->Lock(0, desc.dwBufferBytes, &p1, &n1, nullptr, nullptr, 0);
        std::memcpy(p1, s.second.data(), n1);
        b->Unlock(p1, n1, nullptr, 0);
        b->SetVolume(s.volume);
        b->SetPan(s.pan);
        // Looping lets one second of data last for the 60 s of each iteration.
        b->Play(0, 0, DSBPLAY_LOOPING);
        buffers.push_back(b);
    }
    // Each call asks for 44,100 * 60 = 2,646,000 output frames.
    for (auto _ : state) platform::dsound::MixNow(kOutRate * kSeconds);
    state.counters["x_realtime"] = benchmark::Counter(
        kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    for (IDirectSoundBuffer* b : buffers) b->Release();
    primary->Release();
    ds->Release();
}
BENCHMARK(BM_Mix32Buffers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Swresample32Streams(benchmark::State& state) {
    const std::vector<BenchStream> streams = Streams();
    std::vector<SwrContext*> contexts;
    for (const BenchStream& s : streams) {
        AVChannelLayout in{}, outLayout{};
        av_channel_layout_default(&in, s.channels);
        av_channel_layout_default(&outLayout, 2);
        SwrContext* swr = nullptr;
        swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, kOutRate, &in, AV_SAMPLE_FMT_S16,
                            static_cast<int>(s.rate), 0, nullptr);
        swr_init(swr);
        contexts.push_back(swr);
    }
    // Room for 48,196 stereo frames: one second of input yields about 44,100, and the extra 4,096
    // take up the variation caused by the resampler's delay.
    std::vector<std::int16_t> out(2 * (kOutRate + 4096));
    for (auto _ : state) {
        for (std::size_t i = 0; i < streams.size(); ++i) {
            const BenchStream& s = streams[i];
            for (int second = 0; second < kSeconds; ++second) {
                // The pointers are set anew for each second, so the same loop is fed again; packed
                // 16-bit samples need one plane pointer even in stereo.
                const auto* in = reinterpret_cast<const std::uint8_t*>(s.second.data());
                auto* o = reinterpret_cast<std::uint8_t*>(out.data());
                const int got = swr_convert(contexts[i], &o, static_cast<int>(out.size() / 2), &in,
                                            static_cast<int>(s.rate));
                benchmark::DoNotOptimize(got);
            }
        }
    }
    state.counters["x_realtime"] = benchmark::Counter(
        kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    for (SwrContext* swr : contexts) swr_free(&swr);
}
BENCHMARK(BM_Swresample32Streams)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
