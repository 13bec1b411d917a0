// One page of message text, 4 lines of 30 characters with two ruby groups a line, on the
// software device: laid out, its glyphs placed in a page and uploaded, and drawn into the
// virtual screen; drawn alone; against pixman compositing the same glyph masks at the same places
// in the same colour, which is the floor of the drawing. And the per-frame reveal step of the
// message text. Targets: drawing within 1.5 times pixman; the reveal step under 20 us.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/graphics.h"
#include "graphics/vfs.h"
#include "headless_graphics.h"
#include "platform/d3d9/headless.h"
#include "text/adv_text.h"
#include "text/font_table.h"
#include "text/text_field.h"

namespace {

const char kMsGothic[] = "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";
constexpr int kLines = 4;
constexpr int kPerLine = 30;
constexpr WORD kHeight = 24;

// Full-width kana and kanji, each line a different run.
std::string PageText() {
    std::string text;
    for (int l = 0; l < kLines; ++l) {
        for (int i = 0; i < kPerLine; ++i) {
            const int code = l % 2 == 0 ? 0x82A0 + (i + l * 7) % 80 : 0x889F + i * 3 + l * 11;
            text += static_cast<char>(code >> 8);
            text += static_cast<char>(code & 0xFF);
        }
        if (l + 1 < kLines) text += '\n';
    }
    return text;
}

struct Page {
    CTextFieldCharTextureBuffer pages;
    CTextField field;
    bool ok = false;

    Page() {
        if (!kqbench::CreateHeadlessGraphics()) return;
        if (FAILED(g_VFS.Create(g_Graphics.GetDevice(), 1024, 576))) return;
        SFontEntry entry{0, {}, "", 128, 1};
        std::copy(std::begin(kMsGothic), std::end(kMsGothic), entry.face);
        if (g_FontTable.Find(0) == nullptr && FAILED(g_FontTable.Register(&entry, nullptr))) return;
        const DWORD size = 512;
        if (FAILED(pages.Create(&g_Graphics, 1, &size))) return;
        if (FAILED(field.Create(&g_Graphics, nullptr, nullptr, 0))) return;
        field.SetSize(800, 200);
        field.SetPosition(100, 340);
        field.SetLineSpace(16);
        if (FAILED(pages.AddField(&field))) return;
        const std::string text = PageText();
        STextDesc d{};
        d.text = text.c_str();
        d.faceId = 0;
        d.height = kHeight;
        d.weight = 400;
        d.attrs.bodyColour = 0xF0F0F0;
        d.attrs.quality = 4;
        d.alignFlags = kAlignDefault;
        if (FAILED(field.SetText(&d))) return;
        for (WORD l = 0; l < kLines; ++l)
            for (WORD at : {WORD{3}, WORD{17}}) {
                SRubyDesc r{};
                r.line = l;
                r.position = at;
                r.baseLength = 2;
                r.flags = 3;
                r.text = "\x82\xA9\x82\xC8\x82\xA9\x82\xC8";
                r.faceId = 0;
                r.height = 12;
                r.weight = 400;
                r.attrs = d.attrs;
                if (FAILED(field.AddRuby(&r))) return;
            }
        ok = SUCCEEDED(field.UpdateGlyphs(true));
    }
    ~Page() {
        field.Release();
        pages.Release();
        g_VFS.ReleaseDeviceObjects();
        g_Graphics.Destroy();
    }
    void Draw() {
        g_VFS.BeginRender();
        g_Graphics.BeginScene();
        g_Graphics.ApplyStateBlock();
        field.Draw(255);
        g_Graphics.EndScene();
        g_VFS.EndRender();
    }
};

void BM_PageLayoutAndDraw(benchmark::State& state) {
    Page page;
    if (!page.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        page.field.UpdateGlyphs(true);  // layout, glyph placement and upload
        page.Draw();
    }
}
BENCHMARK(BM_PageLayoutAndDraw)->Unit(benchmark::kMicrosecond);

void BM_PageDraw(benchmark::State& state) {
    Page page;
    if (!page.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    const auto before = platform::d3d9::GetDrawPathCounts();
    for (auto _ : state) page.Draw();
    const auto after = platform::d3d9::GetDrawPathCounts();
    // Triangles per draw that took the device's specialised loops and its general path.
    state.counters["fast"] = benchmark::Counter(static_cast<double>(after.fast - before.fast),
                                                benchmark::Counter::kAvgIterations);
    state.counters["general"] = benchmark::Counter(
        static_cast<double>(after.general - before.general), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PageDraw)->Unit(benchmark::kMicrosecond);

// pixman: every body mask of the page (characters and ruby) composited OVER a 1024 x 576 screen
// through a solid colour, at the places the field draws them.
void BM_PagePixmanFloor(benchmark::State& state) {
    Page page;
    if (!page.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    struct Mask {
        pixman_image_t* image;
        int x, y;
    };
    std::vector<Mask> masks;
    auto add = [&](const CTextCharaImage* c, const SGlyphSlot& slot, int x, int y) {
        const CTextCharaAlpha& plane = c->GetBodyPlane();
        if (slot.layers.body.w <= 0 || plane.GetFirstLine() == nullptr) return;
        masks.push_back(
            {pixman_image_create_bits(
                 PIXMAN_a8, static_cast<int>(plane.GetWidth()), static_cast<int>(plane.GetHeight()),
                 reinterpret_cast<uint32_t*>(const_cast<BYTE*>(plane.GetFirstLine())),
                 plane.GetPitch()),
             page.field.GetX() + x + slot.layers.body.x,
             page.field.GetY() + y + slot.layers.body.y});
    };
    for (const auto& c : page.field.Chars()) add(c.get(), c->slot, c->x, c->y);
    for (const auto& r : page.field.RubyChars())
        if (r->anchor != nullptr) add(r.get(), r->slot, r->x, r->y);
    std::vector<uint32_t> screen(1024 * 576, 0xFF204060);
    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, 1024, 576, screen.data(), 1024 * 4);
    pixman_color_t white{0xF0F0, 0xF0F0, 0xF0F0, 0xFFFF};
    pixman_image_t* colour = pixman_image_create_solid_fill(&white);
    for (auto _ : state) {
        for (const Mask& m : masks)
            pixman_image_composite32(PIXMAN_OP_OVER, colour, m.image, dst, 0, 0, 0, 0, m.x, m.y,
                                     pixman_image_get_width(m.image),
                                     pixman_image_get_height(m.image));
        benchmark::DoNotOptimize(screen.data());
    }
    state.counters["masks"] = static_cast<double>(masks.size());
    double area = 0;
    for (const Mask& m : masks)
        area += pixman_image_get_width(m.image) * pixman_image_get_height(m.image);
    state.counters["area"] = area;
    for (const Mask& m : masks) pixman_image_unref(m.image);
    pixman_image_unref(colour);
    pixman_image_unref(dst);
}
BENCHMARK(BM_PagePixmanFloor)->Unit(benchmark::kMicrosecond);

HRESULT BenchStyle(STextBaseStyle* base, STextStyle* style, void*) {
    base->textSize = style->textSize = kHeight;
    style->rubySize = 12;
    style->textWeight = 400;
    style->colour = 0xFFFFFF;
    style->quality = 4;
    return S_OK;
}
HRESULT BenchAttributes(SCharAttr* attrs, const STextBaseStyle*, const STextStyle* style, void*) {
    attrs->bodyColour = style->colour;
    attrs->quality = style->quality;
    return S_OK;
}

// The reveal's per-frame steps over a page of four lines (a step at 16 ms, 30 ms a character):
// the time of one step is the page's time over steps_per_page.
void BM_RevealStep(benchmark::State& state) {
    Page page;
    if (!page.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    CAdvText text;
    if (FAILED(text.Create(8, 0, nullptr, nullptr, 0, &page.pages, BenchStyle, BenchAttributes,
                           nullptr, nullptr)) ||
        FAILED(text.SetFieldSize(800, 200))) {
        state.SkipWithError("message text set-up failed");
        return;
    }
    std::vector<BYTE> records;
    std::string line;
    for (int i = 0; i < kPerLine; ++i) line += "\x82\xA0";
    for (int l = 0; l < kLines; ++l) {
        const DWORD n = static_cast<DWORD>(line.size());
        for (int b = 0; b < 4; ++b) records.push_back(static_cast<BYTE>(n >> (8 * b)));
        records.insert(records.end(), line.begin(), line.end());
    }
    auto put = [&] {
        text.Clear();
        text.SetText(0, kLines, records.data(), 0, 0, 30, SAdvTextBuffers{});
    };
    // Each iteration reveals the whole page step by step; the put before it is not timed.
    int64_t steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        put();
        state.ResumeTiming();
        while (text.IsRevealing()) {
            text.Step(16);
            ++steps;
        }
    }
    state.SetItemsProcessed(steps);
    state.counters["steps_per_page"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kAvgIterations);
    text.Release();
}
BENCHMARK(BM_RevealStep)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
BENCHMARK_MAIN();
