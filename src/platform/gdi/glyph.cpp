// Glyph bitmaps and ABC widths of the selected font, rendered by FreeType.
//
// One hinting mode for every glyph, whatever the face: FreeType's auto-hinter at its normal
// strength (stems snapped to whole pixels both ways, so a stroke of a pixel or more is solid), with
// embedded bitmaps ignored. The outline is hinted at the font's size and then put through the
// caller's matrix, so quarter turns and whole scales keep the snapped edges on pixel boundaries.
//
// A character the face lacks comes from the face fontconfig finds for it, at the same pixel size;
// when no face has it, the face's own missing-glyph shape is drawn. In an "@" face a full-width
// character (a double-byte code; for the W form, a character with a double-byte code or none at
// all from U+1100 on) is turned a quarter turn counter-clockwise: the top of the cell comes to the
// start of the baseline, the glyph is centred across the line, and its advance is the cell height.
//
// Rendered glyphs are kept in a cache keyed by face, size, emboldening, turn, character, format
// and matrix; the cache is emptied whole when it grows past its limits.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BITMAP_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>
#include <vector>

#include "platform/gdi/font_face.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/kernel/cp932.h"

namespace platform::gdi::detail {

namespace {

constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_BITMAP | FT_LOAD_FORCE_AUTOHINT | FT_LOAD_TARGET_NORMAL;
// Largest side and area of a glyph bitmap; larger ones fail.
constexpr long kMaxSide = 8192;
constexpr long kMaxArea = 16L * 1024 * 1024;
// The cache empties itself past either limit.
constexpr std::size_t kCacheMaxEntries = 8192;
constexpr std::size_t kCacheMaxBytes = 32u * 1024 * 1024;

// 16.16 values.
struct Matrix {
    std::int32_t m11, m12, m21, m22;
    bool operator==(const Matrix&) const = default;
};

std::int32_t FixedValue(FIXED f) {
    return static_cast<std::int32_t>(f.value) * 65536 + f.fract;
}

struct GlyphKey {
    std::uint64_t face;
    long ppem64;
    bool bold;
    bool vertical;
    char32_t character;
    UINT format;
    Matrix matrix;
    bool operator==(const GlyphKey&) const = default;
};

struct GlyphKeyHash {
    std::size_t operator()(const GlyphKey& k) const {
        std::uint64_t h = k.face * 0x9E3779B97F4A7C15ull;
        auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001B3ull; };
        mix(static_cast<std::uint64_t>(k.ppem64));
        mix((k.bold ? 1u : 0u) | (k.vertical ? 2u : 0u) |
            (static_cast<std::uint64_t>(k.format) << 2));
        mix(k.character);
        mix(static_cast<std::uint32_t>(k.matrix.m11));
        mix(static_cast<std::uint32_t>(k.matrix.m12));
        mix(static_cast<std::uint32_t>(k.matrix.m21));
        mix(static_cast<std::uint32_t>(k.matrix.m22));
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

struct Glyph {
    GLYPHMETRICS metrics{};
    std::vector<std::uint8_t> bits;  // rows padded as the format pads them
};

struct GlyphCache {
    std::unordered_map<GlyphKey, Glyph, GlyphKeyHash> entries;
    std::size_t bytes = 0;

    void Clear() {
        entries.clear();
        bytes = 0;
    }
    const Glyph& Insert(const GlyphKey& key, Glyph glyph) {
        if (entries.size() >= kCacheMaxEntries || bytes + glyph.bits.size() > kCacheMaxBytes)
            Clear();
        bytes += glyph.bits.size();
        return entries.emplace(key, std::move(glyph)).first->second;
    }
};

GlyphCache& Cache() {
    static GlyphCache cache;
    return cache;
}

// The installed face that has the character (null: none), asked of fontconfig once per character.
std::shared_ptr<FontFace> FallbackFace(char32_t character) {
    static std::map<char32_t, std::shared_ptr<FontFace>> found;
    auto it = found.find(character);
    if (it != found.end()) return it->second;
    std::shared_ptr<FontFace> face;
    static const bool initialised = FcInit() == FcTrue;
    if (initialised) {
        FcPattern* pattern = FcPatternCreate();
        FcCharSet* wanted = FcCharSetCreate();
        FcCharSetAddChar(wanted, character);
        FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcFontSet* sorted = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
        for (int i = 0; sorted && i < sorted->nfont && !face; ++i) {
            FcCharSet* has = nullptr;
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch ||
                !FcCharSetHasChar(has, character))
                continue;
            if (FcPatternGetString(sorted->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file)
                continue;
            FcPatternGetInteger(sorted->fonts[i], FC_INDEX, 0, &index);
            std::shared_ptr<FontFace> candidate =
                FontFace::Installed(reinterpret_cast<const char*>(file), index);
            if (candidate && FT_Get_Char_Index(candidate->ft(), character) != 0) face = candidate;
        }
        if (sorted) FcFontSetDestroy(sorted);
        FcCharSetDestroy(wanted);
        FcPatternDestroy(pattern);
    }
    found.emplace(character, face);
    return face;
}

// The character of an A-form code; 0 when the code does not decode.
char32_t CharacterOfCode(UINT code) {
    if (code > 0xFFFF) return 0;
    return platform::Cp932CodeToUnicode(code);
}

// Whether an "@" face turns the character of a W-form code.
bool IsFullWidthUnicode(char32_t c) {
    if (c < 0x80) return false;
    std::string bytes;
    const char16_t unit = static_cast<char16_t>(c);
    if (c <= 0xFFFF && platform::Utf16ToCp932(std::u16string_view(&unit, 1), &bytes))
        return bytes.size() == 2;
    return c >= 0x1100;
}

// The advance of the selected face's full-width cell: that of its ideographic space, else its em.
long FullWidthCell(const FontData& font) {
    const long em = (font.ppem64 + 32) >> 6;
    FT_Face ft = font.face->ft();
    const FT_UInt space = FT_Get_Char_Index(ft, 0x3000);
    if (space == 0 || !font.face->SetPixelSize(font.ppem64) ||
        FT_Load_Glyph(ft, space, kLoadFlags) != 0)
        return em;
    const long advance = (ft->glyph->advance.x + 32) >> 6;
    return advance > 0 ? advance : em;
}

// Rasterises the character into glyph (bits left empty with metricsOnly). False when the glyph
// cannot be loaded or its bitmap would be too large.
bool Render(const FontData& font, char32_t character, bool fullWidth, UINT format, const Matrix& m,
            bool metricsOnly, Glyph* glyph) {
    std::shared_ptr<FontFace> face = font.face;
    FT_UInt index = character ? FT_Get_Char_Index(face->ft(), character) : 0;
    // A full-width character from another face keeps the selected face's full-width cell.
    long fullWidthCell = 0;
    if (index == 0 && character != 0) {
        if (std::shared_ptr<FontFace> other = FallbackFace(character)) {
            if (fullWidth) fullWidthCell = FullWidthCell(font);
            face = other;
            index = FT_Get_Char_Index(face->ft(), character);
        }
    }
    if (!face->SetPixelSize(font.ppem64)) return false;
    FT_Face ft = face->ft();
    if (FT_Load_Glyph(ft, index, kLoadFlags) != 0 || ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;
    FT_Outline* outline = &ft->glyph->outline;
    long advance = (ft->glyph->advance.x + 32) >> 6;
    if (fullWidthCell > 0) {
        // Centred in the cell, whole pixels only.
        FT_Outline_Translate(outline, (fullWidthCell - advance) / 2 * 64, 0);
        advance = fullWidthCell;
    }
    if (font.syntheticBold) {
        FT_Outline_EmboldenXY(outline, 64, 0);
        ++advance;
    }
    if (font.vertical && fullWidth) {
        const TEXTMETRICA& tm = font.metrics;
        FT_Matrix turn{0, -0x10000, 0x10000, 0};  // (x, y) -> (-y, x)
        FT_Outline_Transform(outline, &turn);
        const long across = static_cast<long>(std::floor(
            (static_cast<double>(tm.tmAscent) - tm.tmDescent - static_cast<double>(advance)) / 2));
        FT_Outline_Translate(outline, static_cast<FT_Pos>(tm.tmAscent) * 64, across * 64);
        advance = tm.tmHeight;
    }
    FT_Matrix matrix{m.m11, m.m21, m.m12, m.m22};
    FT_Outline_Transform(outline, &matrix);

    GLYPHMETRICS& gm = glyph->metrics;
    gm.gmCellIncX = static_cast<SHORT>(std::lround(static_cast<double>(m.m11) * advance / 65536.0));
    gm.gmCellIncY = static_cast<SHORT>(std::lround(static_cast<double>(m.m12) * advance / 65536.0));
    FT_BBox box{};
    FT_Outline_Get_CBox(outline, &box);
    const long left = box.xMin >> 6, bottom = box.yMin >> 6;
    const long right = (box.xMax + 63) >> 6, top = (box.yMax + 63) >> 6;
    const long width = right - left, height = top - bottom;
    if (outline->n_points == 0 || width <= 0 || height <= 0) {
        // Nothing to draw: GDI's 1 x 1 box at the origin and no bytes.
        gm.gmBlackBoxX = gm.gmBlackBoxY = 1;
        gm.gmptGlyphOrigin = POINT{0, 0};
        glyph->bits.clear();
        return true;
    }
    if (width > kMaxSide || height > kMaxSide || width * height > kMaxArea) return false;
    gm.gmBlackBoxX = static_cast<UINT>(width);
    gm.gmBlackBoxY = static_cast<UINT>(height);
    gm.gmptGlyphOrigin = POINT{static_cast<LONG>(left), static_cast<LONG>(top)};
    if (metricsOnly) return true;

    FT_Outline_Translate(outline, -left * 64, -bottom * 64);
    FT_Bitmap target;
    FT_Bitmap_Init(&target);
    target.rows = static_cast<unsigned>(height);
    target.width = static_cast<unsigned>(width);
    if (format == GGO_BITMAP) {
        const long pitch = (width + 31) / 32 * 4;
        glyph->bits.assign(static_cast<std::size_t>(pitch * height), 0);
        target.pitch = static_cast<int>(pitch);
        target.pixel_mode = FT_PIXEL_MODE_MONO;
        target.num_grays = 2;
        target.buffer = glyph->bits.data();
        return FT_Outline_Get_Bitmap(FreeTypeLibrary(), outline, &target) == 0;
    }
    std::vector<std::uint8_t> coverage(static_cast<std::size_t>(width * height), 0);
    target.pitch = static_cast<int>(width);
    target.pixel_mode = FT_PIXEL_MODE_GRAY;
    target.num_grays = 256;
    target.buffer = coverage.data();
    if (FT_Outline_Get_Bitmap(FreeTypeLibrary(), outline, &target) != 0) return false;
    const unsigned levels = format == GGO_GRAY2_BITMAP ? 4 : format == GGO_GRAY4_BITMAP ? 16 : 64;
    const long pitch = (width + 3) / 4 * 4;
    glyph->bits.assign(static_cast<std::size_t>(pitch * height), 0);
    for (long y = 0; y < height; ++y) {
        const std::uint8_t* from = coverage.data() + y * width;
        std::uint8_t* to = glyph->bits.data() + y * pitch;
        for (long x = 0; x < width; ++x)
            to[x] = static_cast<std::uint8_t>((from[x] * levels + 127) / 255);
    }
    return true;
}

// The selected, resolved font of a DC, or null.
FontData* SelectedFont(HDC handle) {
    Dc* dc = FindDc(handle);
    if (!dc || !dc->font || !dc->font->font || !ResolveFont(dc->font->font.get())) return nullptr;
    return dc->font->font.get();
}

DWORD GlyphOutline(HDC handle, char32_t character, bool fullWidth, UINT format,
                   GLYPHMETRICS* metrics, DWORD size, LPVOID buffer, const MAT2* mat) {
    if (format != GGO_BITMAP && format != GGO_GRAY2_BITMAP && format != GGO_GRAY4_BITMAP &&
        format != GGO_GRAY8_BITMAP) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return GDI_ERROR;
    }
    if (!metrics || !mat) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return GDI_ERROR;
    }
    std::lock_guard<std::recursive_mutex> lock(Lock());
    FontData* font = SelectedFont(handle);
    if (!font) {
        SetLastError(ERROR_INVALID_HANDLE);
        return GDI_ERROR;
    }
    const Matrix m{FixedValue(mat->eM11), FixedValue(mat->eM12), FixedValue(mat->eM21),
                   FixedValue(mat->eM22)};
    const GlyphKey key{font->face->serial(),
                       font->ppem64,
                       font->syntheticBold,
                       font->vertical && fullWidth,
                       character,
                       format,
                       m};
    GlyphCache& cache = Cache();
    auto it = cache.entries.find(key);
    const Glyph* glyph = nullptr;
    if (it != cache.entries.end()) {
        glyph = &it->second;
    } else {
        Glyph made;
        if (!Render(*font, character, fullWidth, format, m, false, &made)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return GDI_ERROR;
        }
        glyph = &cache.Insert(key, std::move(made));
    }
    *metrics = glyph->metrics;
    const DWORD needed = static_cast<DWORD>(glyph->bits.size());
    if (!buffer || size == 0) return needed;
    if (size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return GDI_ERROR;
    }
    if (needed) std::memcpy(buffer, glyph->bits.data(), needed);
    return needed;
}

}  // namespace

}  // namespace platform::gdi::detail

using namespace platform::gdi::detail;

namespace platform::gdi {

void ClearGlyphCache() {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    Cache().Clear();
}

}  // namespace platform::gdi

DWORD GetGlyphOutlineA(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD size,
                       LPVOID buffer, const MAT2* matrix) {
    return GlyphOutline(dc, CharacterOfCode(code), code > 0xFF, format, metrics, size, buffer,
                        matrix);
}

DWORD GetGlyphOutlineW(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD size,
                       LPVOID buffer, const MAT2* matrix) {
    const char32_t character = code <= 0xFFFF && (code < 0xD800 || code > 0xDFFF) ? code : 0;
    return GlyphOutline(dc, character, IsFullWidthUnicode(character), format, metrics, size, buffer,
                        matrix);
}

BOOL GetCharABCWidthsA(HDC handle, UINT first, UINT last, ABC* widths) {
    if (!widths || last < first) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> lock(Lock());
    FontData* font = SelectedFont(handle);
    if (!font) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const Matrix identity{0x10000, 0, 0, 0x10000};
    for (UINT code = first;; ++code) {
        Glyph glyph;
        if (!Render(*font, CharacterOfCode(code), code > 0xFF, GGO_GRAY8_BITMAP, identity, true,
                    &glyph)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        const GLYPHMETRICS& gm = glyph.metrics;
        ABC& abc = widths[code - first];
        abc.abcA = gm.gmptGlyphOrigin.x;
        abc.abcB = gm.gmBlackBoxX;
        abc.abcC = gm.gmCellIncX - abc.abcA - static_cast<int>(abc.abcB);
        if (code == last) break;
    }
    return TRUE;
}
