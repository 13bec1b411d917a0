// Fonts: a face name and a few wishes resolved to an installed face through our table of the
// Japanese desktop faces and fontconfig, with Windows text metrics computed by FreeType.
//
// Heights: a positive height is the cell height (ascent + descent, internal leading included),
// a negative one the em height; 0 takes an em of 12 pixels. Ascent and descent are the face's
// Windows ascent and descent (the OS/2 table; the horizontal header when it has none), scaled.
// A weight of 600 or more on a face without a bold style is emboldened: one pixel wider.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstring>
#include <map>
#include <string_view>

#include "platform/gdi/gdi_internal.h"
#include "platform/kernel/cp932.h"


namespace platform::gdi::detail {

namespace {

constexpr int kDefaultEm = 12;

// The faces of a Japanese desktop have no counterpart in fontconfig's aliases; these are the
// installed faces of the same design and spacing (UTF-8 names).
struct FaceAlias {
    std::string_view windows;
    const char* family;
};
constexpr FaceAlias kAliases[] = {
    {"ＭＳ ゴシック", "IPAGothic"},
    {"ＭＳ Ｐゴシック", "IPAPGothic"},
    {"ＭＳ 明朝", "IPAMincho"},
    {"ＭＳ Ｐ明朝", "IPAPMincho"},
};

// What FreeType tells of a face, in font units.
struct FaceFacts {
    bool ok = false;
    int unitsPerEm = 0;
    int ascent = 0;   // Windows ascent
    int descent = 0;  // Windows descent (positive)
    int lineGap = 0;  // extra leading beyond the Windows cell
    int averageWidth = 0;
    int maxAdvance = 0;
    bool fixedWidth = false;
    bool bold = false;
    std::string family;  // FreeType's family name
};

FT_Library Library() {
    static FT_Library library = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return library;
}

const FaceFacts& FactsOf(const std::string& file, int index) {
    static std::map<std::pair<std::string, int>, FaceFacts> cache;
    auto key = std::make_pair(file, index);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    FaceFacts f;
    FT_Face face = nullptr;
    if (Library() && FT_New_Face(Library(), file.c_str(), index, &face) == 0) {
        f.unitsPerEm = face->units_per_EM;
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
        if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
            f.ascent = os2->usWinAscent;
            f.descent = os2->usWinDescent;
            f.averageWidth = os2->xAvgCharWidth;
            f.bold = os2->usWeightClass >= 600;
        } else {
            f.ascent = face->ascender;
            f.descent = -face->descender;
        }
        if (hhea) {
            const int hheaCell = hhea->Ascender - hhea->Descender;
            f.lineGap = std::max(0, hhea->Line_Gap - ((f.ascent + f.descent) - hheaCell));
        }
        f.maxAdvance = face->max_advance_width;
        if (f.averageWidth <= 0) f.averageWidth = f.maxAdvance / 2;
        f.fixedWidth = FT_IS_FIXED_WIDTH(face);
        f.bold = f.bold || (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
        f.family = face->family_name ? face->family_name : "";
        f.ok = f.unitsPerEm > 0 && f.ascent + f.descent > 0;
        FT_Done_Face(face);
    }
    return cache.emplace(key, f).first->second;
}

LONG Scale(double units, double pixelsPerUnit) {
    return static_cast<LONG>(std::lround(units * pixelsPerUnit));
}

// The face fontconfig gives for the wishes: file, index, family name (UTF-8), spacing.
struct Match {
    std::string file;
    int index = 0;
    std::string family;
    bool dualOrMono = false;
};

bool MatchFace(const std::string& familyUtf8, const LOGFONTA& log, Match* out) {
    static bool initialised = FcInit() == FcTrue;
    if (!initialised) return false;
    FcPattern* pattern = FcPatternCreate();
    if (!familyUtf8.empty())
        FcPatternAddString(pattern, FC_FAMILY,
                           reinterpret_cast<const FcChar8*>(familyUtf8.c_str()));
    // A face that does not exist gives way to one of the same kind that can show Japanese.
    const char* generic = nullptr;
    switch (log.lfPitchAndFamily & 0xF0) {
        case FF_ROMAN:
            generic = "serif";
            break;
        case FF_MODERN:
            generic = "monospace";
            break;
        case FF_SWISS:
            generic = "sans-serif";
            break;
        default:
            break;
    }
    if (!generic && (log.lfPitchAndFamily & 0x03) == FIXED_PITCH) generic = "monospace";
    if (generic) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
    if (log.lfCharSet != ANSI_CHARSET)
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    const int weight = log.lfWeight > 0 ? static_cast<int>(log.lfWeight) : FW_NORMAL;
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    int index = 0, spacing = FC_PROPORTIONAL;
    bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
    if (ok) {
        out->file = reinterpret_cast<const char*>(file);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) out->index = index;
        if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family)
            out->family = reinterpret_cast<const char*>(family);
        if (FcPatternGetInteger(match, FC_SPACING, 0, &spacing) == FcResultMatch)
            out->dualOrMono = spacing >= FC_DUAL;
    }
    FcPatternDestroy(match);
    return ok;
}

void ComputeMetrics(FontData* font, const FaceFacts& f, bool fixedPitch) {
    const LOGFONTA& log = font->log;
    TEXTMETRICA& tm = font->metrics;
    tm = TEXTMETRICA{};
    const double cellUnits = f.ascent + f.descent;
    double ppem = 0;
    if (log.lfHeight > 0) {
        tm.tmHeight = log.lfHeight;
        tm.tmAscent = Scale(f.ascent, static_cast<double>(log.lfHeight) / cellUnits);
        tm.tmDescent = tm.tmHeight - tm.tmAscent;
        ppem = static_cast<double>(log.lfHeight) * f.unitsPerEm / cellUnits;
    } else {
        const LONG em = log.lfHeight < 0 ? -log.lfHeight : kDefaultEm;
        ppem = em;
        tm.tmAscent = Scale(f.ascent, ppem / f.unitsPerEm);
        tm.tmDescent = Scale(f.descent, ppem / f.unitsPerEm);
        tm.tmHeight = tm.tmAscent + tm.tmDescent;
    }
    const double perUnit = ppem / f.unitsPerEm;
    tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - static_cast<LONG>(std::lround(ppem)));
    tm.tmExternalLeading = Scale(f.lineGap, perUnit);
    tm.tmAveCharWidth = std::max<LONG>(1, Scale(f.averageWidth, perUnit));
    tm.tmMaxCharWidth = std::max<LONG>(1, Scale(f.maxAdvance, perUnit));
    tm.tmWeight = log.lfWeight > 0 ? log.lfWeight : FW_NORMAL;
    if (tm.tmWeight >= 600 && !f.bold) {
        // Emboldened outlines are one pixel wider.
        ++tm.tmAveCharWidth;
        ++tm.tmMaxCharWidth;
    }
    tm.tmOverhang = 0;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFF;
    tm.tmDefaultChar = 0x20;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = log.lfItalic ? 1 : 0;
    tm.tmUnderlined = log.lfUnderline ? 1 : 0;
    tm.tmStruckOut = log.lfStrikeOut ? 1 : 0;
    // The pitch bit is set for variable-pitch faces.
    const BYTE family = (log.lfPitchAndFamily & 0xF0) != FF_DONTCARE
                            ? static_cast<BYTE>(log.lfPitchAndFamily & 0xF0)
                            : static_cast<BYTE>(fixedPitch ? FF_MODERN : FF_DONTCARE);
    tm.tmPitchAndFamily = static_cast<BYTE>(family | TMPF_TRUETYPE | TMPF_VECTOR |
                                            (fixedPitch ? 0 : TMPF_FIXED_PITCH));
    tm.tmCharSet = log.lfCharSet == DEFAULT_CHARSET ? BYTE{SHIFTJIS_CHARSET} : log.lfCharSet;
}

}  // namespace

bool ResolveFont(FontData* font) {
    if (font->resolved) return true;
    std::string_view face = font->log.lfFaceName;
    font->vertical = !face.empty() && face.front() == '@';
    if (font->vertical) face.remove_prefix(1);
    std::string family = platform::Cp932ToUtf8(face);
    for (const FaceAlias& alias : kAliases)
        if (family == alias.windows) family = alias.family;
    Match match;
    if (!MatchFace(family, font->log, &match)) return false;
    const FaceFacts& facts = FactsOf(match.file, match.index);
    if (!facts.ok) return false;
    font->file = match.file;
    font->faceIndex = match.index;
    // The face's name as code page 932 (FreeType's own name when fontconfig's has no form there).
    std::string name;
    if (match.family.empty() || !platform::Utf8ToCp932(match.family, &name)) name = facts.family;
    font->faceName = (font->vertical ? "@" : "") + name;
    ComputeMetrics(font, facts, facts.fixedWidth || match.dualOrMono);
    font->resolved = true;
    return true;
}

}  // namespace platform::gdi::detail

using namespace platform::gdi::detail;

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face) {
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectA(&lf);
}

HFONT CreateFontIndirectA(const LOGFONTA* log) {
    if (!log) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(Lock());
    auto o = MakeFontObject(*log);
    // A font no installed face can show is not made.
    if (!ResolveFont(o->font.get())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return static_cast<HFONT>(HandleValue(AddObject(std::move(o))));
}

int GetTextFaceA(HDC handle, int size, LPSTR face) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    Dc* dc = FindDc(handle);
    if (!dc || !dc->font || !ResolveFont(dc->font->font.get())) return 0;
    const std::string& name = dc->font->font->faceName;
    if (!face) return static_cast<int>(name.size()) + 1;
    if (size <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = std::min(name.size(), static_cast<size_t>(size) - 1);
    // Never cut a double-byte character in half.
    size_t whole = 0;
    while (whole < n) {
        const size_t step =
            platform::IsCp932LeadByte(static_cast<unsigned char>(name[whole])) ? 2 : 1;
        if (whole + step > n) break;
        whole += step;
    }
    std::memcpy(face, name.data(), whole);
    face[whole] = '\0';
    return static_cast<int>(whole);
}

BOOL GetTextMetricsA(HDC handle, TEXTMETRICA* metrics) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    Dc* dc = FindDc(handle);
    if (!dc || !metrics) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!dc->font || !ResolveFont(dc->font->font.get())) return FALSE;
    *metrics = dc->font->font->metrics;
    return TRUE;
}
