// One 1280 x 720 movie frame (bottom-up 24-bit BGR) copied by the texture renderer into an
// A8R8G8B8 system-memory texture, against libswscale converting and flipping the same frame
// into a buffer of the texture's pitch.
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <vector>

#include "graphics/graphics.h"
#include "graphics/movie_render.h"
#include "graphics/texture.h"
#include "headless_graphics.h"
#include "platform/d3d9/d3d9.h"

namespace {

constexpr int kW = 1280, kH = 720;
// Rounds a row up to a multiple of four bytes, as bitmap rows are stored. 1280 * 3 is 3840,
// already a multiple of four, so this width gets no padding.
constexpr int kStride = (kW * 3 + 3) & ~3;
constexpr int kTexture = 2048;

std::vector<BYTE> Frame() {
    std::vector<BYTE> f(static_cast<std::size_t>(kStride) * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kStride; ++x)
            f[static_cast<std::size_t>(y) * kStride + x] = static_cast<BYTE>(x * 7 + y);
    return f;
}

// Hands out a pointer into a frame it does not own, so the vector must outlive the sample and must
// not be resized while the renderer reads it.
class Sample final : public platform::RefCounted<IMediaSample> {
public:
    explicit Sample(std::vector<BYTE>* data) : data_(data) {}
    HRESULT QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetPointer(BYTE** buffer) override {
        *buffer = data_->data();
        return S_OK;
    }
    LONG GetActualDataLength() override { return static_cast<LONG>(data_->size()); }

private:
    std::vector<BYTE>* data_;
};

struct Device {
    bool ok = false;
    Device() { ok = kqbench::CreateHeadlessGraphics(); }
    ~Device() { g_Graphics.Destroy(); }
};

void BM_MovieFrameIntoTexture(benchmark::State& state) {
    // Declared before the texture, so the texture is destroyed first and the graphics object is
    // torn down last, on the early return too.
    Device device;
    CSTexture target;
    if (!device.ok || FAILED(target.Create(&g_Graphics, kTexture, D3DFMT_A8R8G8B8))) {
        state.SkipWithError("no device");
        return;
    }
    HRESULT hr = S_OK;
    auto* renderer = new CVideoTextureRenderer(&hr);
    VIDEOINFOHEADER info{};
    info.bmiHeader.biWidth = kW;
    // A positive height in a bitmap header means that the bottom row comes first in memory.
    info.bmiHeader.biHeight = kH;
    CMediaType type;
    type.SetType(&MEDIATYPE_Video);
    type.SetSubtype(&MEDIASUBTYPE_RGB24);
    type.SetFormatType(&FORMAT_VideoInfo);
    type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
    // DoRenderSample is called directly, with no filter graph to agree on a format, so the type
    // and the target are set by hand before the first sample.
    renderer->SetMediaType(&type);
    renderer->SetTarget(&target);
    std::vector<BYTE> frame = Frame();
    Sample sample(&frame);
    for (auto _ : state)
        if (FAILED(renderer->DoRenderSample(&sample))) state.SkipWithError("copy failed");
    renderer->Release();
    target.Release();
}
BENCHMARK(BM_MovieFrameIntoTexture)->Unit(benchmark::kMicrosecond);

void BM_SwscaleConvertAndFlip(benchmark::State& state) {
    // Equal sizes on both sides leave only the format change and the flip. BGRA in memory is the
    // byte order of a little-endian A8R8G8B8 pixel.
    SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_BGR24, kW, kH, AV_PIX_FMT_BGRA, SWS_POINT,
                                     nullptr, nullptr, nullptr);
    std::vector<BYTE> frame = Frame();
    std::vector<BYTE> out(static_cast<std::size_t>(kTexture) * 4 * kH);
    // The last source row first: a negative stride flips the picture.
    const uint8_t* src[1] = {frame.data() + static_cast<std::size_t>(kH - 1) * kStride};
    // The walk starts at byte 719 * 3840 = 2760960 and steps back 3840 bytes a row until it
    // reaches row 0.
    const int srcStride[1] = {-kStride};
    uint8_t* dst[1] = {out.data()};
    const int dstStride[1] = {kTexture * 4};
    for (auto _ : state) {
        sws_scale(sws, src, srcStride, 0, kH, dst, dstStride);
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(sws);
}
BENCHMARK(BM_SwscaleConvertAndFlip)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
