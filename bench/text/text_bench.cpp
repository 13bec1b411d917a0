// Glyph bitmaps: 2,000 distinct kanji at a cell height of 24 through GetGlyphOutlineA
// (GGO_GRAY8_BITMAP, a size query then the fetch, as the text code asks), uncached and cached,
// against FreeType loading and rendering the same glyphs of the same face at the same size with
// the same hinting itself. Targets: uncached within 1.3 times FreeType's own time; cached at least
// ten times faster than uncached.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/kernel/cp932.h"

namespace {

// Measures how long 2,000 kanji bitmaps take through GetGlyphOutlineA, with the glyph cache
// emptied before every pass and with it filled beforehand, and how long FreeType takes alone. All
// three benchmarks walk one shared list of character codes, and the two GDI ones also share one
// device context and fetch loop. The FreeType one works out its em size from the face so that its
// glyphs match the GDI cell height. Each reports kGlyphs items per iteration, so the rates can be
// compared directly.
constexpr int kGlyphs = 2000;
constexpr int kCellHeight = 24;
const char kMsGothic[] = "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";  // -> IPAGothic

// The first 2,000 kanji codes from 0x889F.
const std::vector<UINT>& KanjiCodes() {
    // Built on the first call and kept, so later calls only return the reference.
    static const std::vector<UINT> codes = [] {
        std::vector<UINT> out;
        // Both loops test the size, so filling the list ends the inner loop and then the outer
        // one.
        for (UINT lead = 0x88; lead <= 0x9F && out.size() < kGlyphs; ++lead)
            for (UINT trail = 0x40; trail <= 0xFC && out.size() < kGlyphs; ++trail) {
                const UINT code = lead << 8 | trail;
                // Drops the codes of lead byte 0x88 below 0x889F, such as 0x8840, and codes with
                // no Unicode character, so gaps do not count towards the 2,000.
                if (code >= 0x889F && platform::Cp932CodeToUnicode(code) != 0) out.push_back(code);
            }
        return out;
    }();
    return codes;
}

// The member initialisers run before the constructor body, so both handles exist when the font is
// selected.
struct GdiFont {
    HDC dc = CreateCompatibleDC(nullptr);
    // A positive height asks for the cell height, ascent plus descent, and not the em;
    // BM_FreeTypeDirect has to convert for that reason.
    HFONT font = CreateFontA(kCellHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                             0, 0, 0, FIXED_PITCH | FF_MODERN, kMsGothic);
    GdiFont() { SelectObject(dc, font); }
};

GdiFont& Gdi() {
    static GdiFont font;
    return font;
}

// Each FIXED is {fraction, whole}, so {0, 1} is 1.0 and the glyphs are not transformed.
const MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

void FetchAll(benchmark::State& state, std::vector<BYTE>& buffer) {
    GLYPHMETRICS gm{};
    for (UINT code : KanjiCodes()) {
        // A null buffer makes the call return the bytes needed. The second call must use the same
        // code, format and matrix for that size to hold.
        const DWORD size =
            GetGlyphOutlineA(Gdi().dc, code, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &kIdentity);
        // A refused glyph or one too big for the buffer marks the whole run as failed instead of
        // timing a partial pass.
        if (size == GDI_ERROR || size > buffer.size()) {
            state.SkipWithError("glyph refused");
            return;
        }
        GetGlyphOutlineA(Gdi().dc, code, GGO_GRAY8_BITMAP, &gm, size, buffer.data(), &kIdentity);
        benchmark::DoNotOptimize(buffer.data());
    }
}

void BM_GlyphOutlineUncached(benchmark::State& state) {
    std::vector<BYTE> buffer(64 * 1024);
    for (auto _ : state) {
        // Inside the timed loop, so emptying the cache is part of the measured time.
        platform::gdi::ClearGlyphCache();
        FetchAll(state, buffer);
    }
    state.SetItemsProcessed(state.iterations() * kGlyphs);
}
BENCHMARK(BM_GlyphOutlineUncached)->Unit(benchmark::kMillisecond);

void BM_GlyphOutlineCached(benchmark::State& state) {
    std::vector<BYTE> buffer(64 * 1024);
    // Clears what an earlier benchmark left, then one untimed pass fills the cache before the loop
    // starts.
    platform::gdi::ClearGlyphCache();
    FetchAll(state, buffer);
    for (auto _ : state) FetchAll(state, buffer);
    state.SetItemsProcessed(state.iterations() * kGlyphs);
}
BENCHMARK(BM_GlyphOutlineCached)->Unit(benchmark::kMillisecond);

// FreeType on its own: the face fontconfig gives for IPAGothic, the em the GDI font has.
void BM_FreeTypeDirect(benchmark::State& state) {
    FcInit();
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("IPAGothic"));
    // fontconfig expects both substitutions on the pattern before it is matched.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    int index = 0;
    // The file string belongs to match, which therefore is destroyed only at the end.
    if (!match || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) {
        state.SkipWithError("no IPAGothic");
        return;
    }
    // Picks the face within a font collection; index stays 0 if the pattern has none.
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FT_Init_FreeType(&library);
    if (FT_New_Face(library, reinterpret_cast<const char*>(file), index, &face) != 0) {
        state.SkipWithError("face does not open");
        return;
    }
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // Converts cell height to em size: the cell spans the Windows ascent plus descent. With 1,000
    // units per em and a sum of 1,200, a cell of 24 gives 24 * 1000 / 1200 = 20 pixels per em.
    const double ppem = static_cast<double>(kCellHeight) * face->units_per_EM /
                        (os2->usWinAscent + os2->usWinDescent);
    // The size is in 1/64 points, and at 72 dpi a point is a pixel, so 20 pixels are passed as
    // 1280. A width of 0 means the same as the height.
    FT_Set_Char_Size(face, 0, std::lround(ppem * 64), 72, 72);
    std::vector<FT_ULong> characters;
    // Converted ahead of the loop so that only loading and rendering are timed.
    for (UINT code : KanjiCodes()) characters.push_back(platform::Cp932CodeToUnicode(code));
    for (auto _ : state) {
        for (FT_ULong c : characters) {
            FT_Load_Char(face, c,
                         FT_LOAD_NO_BITMAP | FT_LOAD_FORCE_AUTOHINT | FT_LOAD_TARGET_NORMAL);
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
    }
    state.SetItemsProcessed(state.iterations() * kGlyphs);
    // The face goes before the library that made it.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    FcPatternDestroy(match);
    FcPatternDestroy(pattern);
}
BENCHMARK(BM_FreeTypeDirect)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
