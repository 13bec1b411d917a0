// The captions of the game screens: building a caption of 20 full-width characters (one text
// field and one glyph page per character) and drawing it with shadow and edge. Target: SetText
// of 20 characters under 5 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "../headless_graphics.h"
#include "games/qor_text_render.h"
#include "graphics/graphics.h"
#include "graphics/vfs.h"
#include "text/font_table.h"

namespace {

const char kMsGothic[] = "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";

std::string Caption() {
    std::string text;
    for (int i = 0; i < 20; ++i) {
        const int code = 0x82A0 + i * 3;
        text += static_cast<char>(code >> 8);
        text += static_cast<char>(code & 0xFF);
    }
    return text;
}

bool Ready() {
    static const bool ready = [] {
        if (!kqbench::CreateHeadlessGraphics()) return false;
        if (FAILED(g_VFS.Create(g_Graphics.GetDevice(), 1024, 576))) return false;
        SFontEntry entry{0, {}, "", 128, 1};
        std::copy(std::begin(kMsGothic), std::end(kMsGothic), entry.face);
        return g_FontTable.Find(0) != nullptr || SUCCEEDED(g_FontTable.Register(&entry, nullptr));
    }();
    return ready;
}

void BM_CaptionSetText20(benchmark::State& state) {
    if (!Ready()) {
        state.SkipWithError("no graphics");
        return;
    }
    const std::string text = Caption();
    CQorTextRender caption;
    caption.Desc().faceId = 0;
    for (auto _ : state) {
        caption.SetText(text.c_str(), 24, 400);
        benchmark::DoNotOptimize(caption.GetCharCount());
    }
}
BENCHMARK(BM_CaptionSetText20)->Unit(benchmark::kMillisecond);

void BM_CaptionDraw20(benchmark::State& state) {
    if (!Ready()) {
        state.SkipWithError("no graphics");
        return;
    }
    const std::string text = Caption();
    CQorTextRender caption;
    caption.Desc().faceId = 0;
    caption.SetText(text.c_str(), 24, 400);
    caption.SetPosition(512, 300);
    caption.SetAnchor(240, 12);
    caption.SetRotationDeg(5.0f);
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    for (auto _ : state) {
        g_VFS.BeginRender();
        device->BeginScene();
        caption.Draw();
        device->EndScene();
        g_VFS.EndRender();
    }
}
BENCHMARK(BM_CaptionDraw20)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
