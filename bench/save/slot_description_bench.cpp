// Building one slot description of the save/load screen as a page does once a frame: the slot
// file's preview read with its two PNG thumbnails decoded and copied into textures, and the
// caption laid out (target: under 4 ms on one core).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/cd3_reader.h"
#include "data/save_container.h"
#include "formats/save_load_layout_writer.h"
#include "formats/ttf_writer.h"
#include "graphics/graphics.h"
#include "graphics/surface.h"
#include "headless_graphics.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/path_map.h"
#include "save/save_load_layout.h"
#include "save/slot_description.h"
#include "save/slot_file.h"
#include "save/slot_header.h"
#include "support/temp_path.h"
#include "text/font_table.h"

namespace {

// Times BuildSlotDescription for one slot, using files the benchmark makes for itself. The setup
// runs once: it registers a generated font, writes a slot file with a header and two painted
// thumbnails, and parses a demo layout. Its last step alone can set the ok flag, so a failure on
// the way makes the benchmark skip. Each timed pass then rebuilds the same description.
std::string MakeFont() {
    kqtools::TtfFont font;
    font.family = "KqBench";
    font.unitsPerEm = 1000;
    font.ascent = 800;
    font.descent = 200;
    // This covers the 94 printable ASCII characters from '!' to '~', all with the same box and
    // advance; the space gets no glyph of its own.
    for (char32_t c = U'!'; c <= U'~'; ++c) {
        kqtools::TtfGlyph g;
        g.character = c;
        g.advance = 600;
        g.contours.push_back(kqtools::TtfRectangle(50, 0, 550, 700));
        font.glyphs.push_back(g);
    }
    std::vector<BYTE> bytes;
    std::string error;
    kqtools::BuildTtf(font, &bytes, &error);
    return std::string(bytes.begin(), bytes.end());
}

void Paint(CSSurface* s, UINT w, UINT h) {
    s->Create(&g_Graphics, w, h, D3DFMT_X8R8G8B8);
    void* bits = nullptr;
    INT pitch = 0;
    if (FAILED(s->Lock(nullptr, 0, &bits, &pitch))) return;
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) {
            // Two ramps and an x ^ y pattern make neighbouring pixels differ, so the PNG data is
            // not that of a flat picture. At x = 127 of 128 the red is 127 * 255 / 128 = 253.
            const DWORD c =
                0xFF000000u | (x * 255 / w) << 16 | (y * 255 / h) << 8 | ((x ^ y) & 0xFF);
            std::memcpy(static_cast<BYTE*>(bits) + static_cast<ptrdiff_t>(pitch) * y + x * 4, &c,
                        4);
        }
    s->Unlock();
}

// The font and slot file, removed when the program ends.
const kqtest::ScopedTempFolder scratch("kq-bench-save");

// The steps depend on each other: graphics come before the surfaces, the font file is closed
// before it is registered, and the save folder and name patterns are set before the description is
// built.
struct Setup {
    Setup() {
        if (!kqbench::CreateHeadlessGraphics()) return;
        if (scratch.path().empty()) return;
        folder = scratch.path();
        const std::string fontPath = folder + "/bench.ttf";
        const std::string font = MakeFont();
        FILE* f = std::fopen(fontPath.c_str(), "wb");
        if (f == nullptr) return;
        std::fwrite(font.data(), 1, font.size(), f);
        std::fclose(f);
        // The call returns the number of fonts added, which is 1 for this file. FR_PRIVATE keeps
        // the font to this process.
        if (AddFontResourceExA(platform::ToProgramPath(fontPath).c_str(), FR_PRIVATE, nullptr) != 1)
            return;
        SFontEntry entry{0, "KqBench", "", 1, 0};
        if (g_FontTable.Find(0) == nullptr && FAILED(g_FontTable.Register(&entry, nullptr))) return;
        SetSaveFileLocations((platform::ToProgramPath(folder) + "\\").c_str(), nullptr, nullptr);
        // With slot number 1 the first pattern gives b-a-0001.bin, the name the file is created
        // under below; the two must stay in step.
        SetSlotFilePatterns("b-a-%04u.bin", "b-q-%04u.bin");
        SetApplicationTitleId(1);
        CSlotHeader header;
        header.Reset();
        header.playTime = 3723000;
        header.SetCaption("Chapter 1");
        header.SetComment("At the gate");
        CSSurface small, large;
        Paint(&small, 128, 72);
        Paint(&large, 512, 288);
        // The description reads the preview only: header and thumbnails are enough.
        HANDLE slot =
            CreateFileA(platform::ToProgramPath(folder + "/b-a-0001.bin").c_str(),
                        GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (slot == INVALID_HANDLE_VALUE) return;
        const HRESULT written = WriteSlotPreview(slot, header, true, &small, &large);
        // Closed before the result is checked, so that a failed write leaves no open handle. The
        // file was opened with no sharing, so it must be closed before it can be opened again for
        // reading.
        CloseHandle(slot);
        if (FAILED(written)) return;
        std::vector<BYTE> bytes;
        std::string error;
        if (!kqtools::BuildSaveLoadLayout(kqtools::DemoSaveLoadLayout(), &bytes, &error)) return;
        CCdReader3Factor file;
        if (FAILED(file.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())))) return;
        ok = SUCCEEDED(ParseSaveLoadLayout(file, &layout));
    }
    std::string folder;
    SSaveLoadLayout layout{};
    bool ok = false;
};

void BM_BuildSlotDescription(benchmark::State& state) {
    static Setup* setup = new Setup();
    if (!setup->ok) {
        state.SkipWithError("no headless graphics, font or slot file");
        return;
    }
    CSaveDataInfo info;
    for (auto _ : state) {
        // Both flags are put back before each call, so every pass starts from the same request
        // whatever the last one left in them.
        info.toBuild = 1;
        info.broken = 0;
        // A slot reported as absent counts as a failure too; otherwise a wrong path would be timed
        // as a very quick success.
        if (FAILED(BuildSlotDescription(&info, setup->layout, 0, true)) || info.exists == 0) {
            state.SkipWithError("BuildSlotDescription failed");
            return;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BuildSlotDescription)->Unit(benchmark::kMillisecond);

}  // namespace
