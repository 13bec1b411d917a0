// A 1024 x 576, 30 fps tool-made movie (90 frames) decoded through the filter graph into a
// renderer that takes 24-bit rows, with the graph clock running as fast as the frames come
// (virtual clock without a driver); and, for comparison, libavformat, libavcodec and libswscale
// doing the same frames alone. The counter x_realtime is seconds of movie per second.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "movie_writer.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/streams.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/com.h"
#include "platform/kernel/sync.h"

namespace {

// Times two ways of decoding the same movie file: through a filter graph that ends in a counting
// renderer, and through direct libav calls. MoviePath writes the file on its first call and hands
// both benchmarks the same path; main forces that call before anything is timed, and RemoveMovie
// deletes the file at the end. Each iteration opens the file, decodes to its end and releases what
// it opened, so set-up cost is part of both results.
constexpr int kFrames = 90;
// 90 / 30.0 gives 3.0 seconds of movie, so an iteration of 0.1 s reports an x_realtime of 30.
constexpr double kSeconds = kFrames / 30.0;

const std::string& MoviePath() {
    // The initialiser runs once, on the first call; later calls just return the string. The
    // process id in the name keeps two runs at the same time from writing to one file.
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() /
                               ("kq_dshow_bench_" + std::to_string(::getpid()) + ".bin"))
                                  .string();
        kqtools::MovieLayout layout;
        layout.width = 1024;
        layout.height = 576;
        layout.frames = kFrames;
        layout.sound = false;
        std::string error;
        if (!kqtools::WriteMovie(p, layout, &error)) std::fprintf(stderr, "%s\n", error.c_str());
        return p;
    }();
    return path;
}

struct RemoveMovie {
    // Runs when main's local goes out of scope. The error_code overload reports failure without
    // throwing, which matters in a destructor.
    ~RemoveMovie() {
        std::error_code ignored;
        std::filesystem::remove(MoviePath(), ignored);
    }
};

constexpr GUID kBenchRenderer = {0x2B2C3D4E, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};

class CountingRenderer final : public CBaseVideoRenderer {
public:
    explicit CountingRenderer(HRESULT* hr)
        : CBaseVideoRenderer(kBenchRenderer, "Bench", nullptr, hr) {}
    // Refusing every subtype but RGB24 makes the graph convert the decoded frames, so conversion
    // is timed here as sws_scale is below.
    HRESULT CheckMediaType(const CMediaType* type) override {
        return type->subtype == MEDIASUBTYPE_RGB24 ? S_OK : E_FAIL;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override {
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        benchmark::DoNotOptimize(p[0]);
        ++frames;
        return S_OK;
    }
    int frames = 0;
};

void BM_GraphIntoRgb24Renderer(benchmark::State& state) {
    const std::u16string name(MoviePath().begin(), MoviePath().end());
    platform::ClockUseVirtual(1000000);
    platform::ClockSetDriverThread(false);
    int frames = 0;
    for (auto _ : state) {
        IGraphBuilder* graph = nullptr;
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void**>(&graph));
        HRESULT hr = S_OK;
        auto* renderer = new CountingRenderer(&hr);
        // Added before RenderFile, which tries the filters already in the graph when it looks for
        // somewhere to send the video.
        graph->AddFilter(renderer, u"TextureRenderer-");
        if (graph->RenderFile(name.c_str(), nullptr) != S_OK) {
            state.SkipWithError("RenderFile failed");
            break;
        }
        IMediaControl* control = nullptr;
        IMediaEvent* events = nullptr;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
        control->Run();
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // A time-out after 1000 ms or another event just loops again; only EC_COMPLETE ends the
        // wait.
        while (events->GetEvent(&code, &p1, &p2, 1000) != S_OK || code != EC_COMPLETE) {
        }
        frames += renderer->frames;
        control->Release();
        events->Release();
        graph->Release();
        renderer->Release();
    }
    // Also reached by the break above, so the clock is real again however the loop ended.
    platform::ClockUseReal();
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] =
        benchmark::Counter(state.iterations() * kSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GraphIntoRgb24Renderer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibavcodecAndSwscaleAlone(benchmark::State& state) {
    for (auto _ : state) {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, MoviePath().c_str(), nullptr, nullptr) < 0) {
            state.SkipWithError("open failed");
            break;
        }
        avformat_find_stream_info(format, nullptr);
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(ctx, format->streams[index]->codecpar);
        ctx->thread_count = 1;
        avcodec_open2(ctx, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        SwsContext* sws = nullptr;
        // Rows are padded to a multiple of 4 bytes: 1024 pixels give 3072, which needs no padding,
        // while 1023 would give 3069, rounded up to 3072.
        const int stride = (ctx->width * 3 + 3) & ~3;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(stride) * ctx->height);
        // One packet may yield no frame or several, so this empties the decoder until it asks for
        // more input.
        auto drain = [&] {
            while (avcodec_receive_frame(ctx, frame) == 0) {
                sws = sws_getCachedContext(sws, frame->width, frame->height,
                                           static_cast<AVPixelFormat>(frame->format), frame->width,
                                           frame->height, AV_PIX_FMT_BGR24, SWS_POINT, nullptr,
                                           nullptr, nullptr);
                // Starting at the last row with a negative stride writes the picture bottom-up:
                // with 576 rows of 3072 bytes, row 0 lands at offset 1,766,400 and the last row at
                // 0.
                std::uint8_t* dst[4] = {out.data() +
                                        static_cast<std::size_t>(stride) * (frame->height - 1)};
                int dstStride[4] = {-stride};
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
                benchmark::DoNotOptimize(out[0]);
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index) {
                avcodec_send_packet(ctx, packet);
                drain();
            }
            av_packet_unref(packet);
        }
        // A null packet puts the decoder in draining mode, so frames it still held back come out
        // in the last drain.
        avcodec_send_packet(ctx, nullptr);
        drain();
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&ctx);
        avformat_close_input(&format);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(state.iterations() * kSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LibavcodecAndSwscaleAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Called here so that writing the movie is not timed, and after the argument check, so a
    // rejected command line leaves no file.
    MoviePath();
    RemoveMovie cleanup;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
