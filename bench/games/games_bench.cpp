// The captions of the game screens: building a caption of 20 full-width characters (one text
// field and one glyph page per character) and drawing it with shadow and edge. Target: SetText
// of 20 characters under 5 ms. Also the answer-method screen's open frame: its 18 quads
// (background, caption plate, character card, cards with their labels, buttons) from a 1024
// sheet and the 20-character caption (about 40 quads). Target: under 2 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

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

void BM_MethodScreenFrame(benchmark::State& state) {
    if (!Ready()) {
        state.SkipWithError("no graphics");
        return;
    }
    CVTexture* sheet = nullptr;
    if (FAILED(g_Graphics.CreateTexture(&sheet, 1024, 1, D3DFMT_A8R8G8B8, false, "sheet"))) {
        state.SkipWithError("no texture");
        return;
    }
    // The open screen's quads (left, top, right, bottom of the source; x, y on the screen): the
    // background, the caption plate, the character card, five cards with their labels and five
    // buttons; 20 caption characters come on top.
    struct Part {
        RECT src;
        POINT at;
    };
    std::vector<Part> parts = {
        {{1, 1, 801, 601}, {0, 0}}, {{0, 613, 526, 679}, {249, 20}}, {{0, 0, 1024, 160}, {0, 416}}};
    for (int i = 0; i < 5; ++i) {
        parts.push_back({{78, 5, 153, 399}, {348 + 77 * i, 102}});
        parts.push_back({{275, 202, 324, 400}, {360 + 77 * i, 252}});
        parts.push_back({{423, 202, 506, 246}, {345 + 77 * i, 500}});
    }
    std::vector<CQorTLSquareRender> quads(parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        quads[i].SetTexture(sheet, 0);
        quads[i].SetSrcRect(&parts[i].src);
        quads[i].SetPosition(parts[i].at.x, parts[i].at.y);
    }
    const std::string text = Caption();
    CQorTextRender caption;
    caption.Desc().faceId = 0;
    caption.SetText(text.c_str(), 24, 600);
    caption.SetPosition(256, 20);
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    for (auto _ : state) {
        g_VFS.BeginRender();
        device->BeginScene();
        for (CQorTLSquareRender& q : quads) q.Draw();
        caption.Draw();
        device->EndScene();
        g_VFS.EndRender();
    }
    for (CQorTLSquareRender& q : quads) q.SetTexture(nullptr, 0);
    g_Graphics.ReleaseTexture(sheet);
}
BENCHMARK(BM_MethodScreenFrame)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
