// Fonts: a face name and a few wishes resolved to an installed face through our table of the
// Japanese desktop faces and fontconfig, with Windows text metrics computed by FreeType.
//
// Heights: a positive height is the cell height (ascent + descent, internal leading included),
// a negative one the em height; 0 takes an em of 12 pixels. Ascent and descent are the face's
// Windows ascent and descent (the OS/2 table; the horizontal header when it has none), scaled.
// A weight of 600 or more on a face without a bold style is emboldened: one pixel wider.
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string_view>

#include "platform/gdi/font_face.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/private_fonts.h"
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
    font->ppem64 = std::max(1L, std::lround(ppem * 64));
    const double perUnit = ppem / f.unitsPerEm;
    tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - static_cast<LONG>(std::lround(ppem)));
    tm.tmExternalLeading = Scale(f.lineGap, perUnit);
    tm.tmAveCharWidth = std::max<LONG>(1, Scale(f.averageWidth, perUnit));
    tm.tmMaxCharWidth = std::max<LONG>(1, Scale(f.maxAdvance, perUnit));
    tm.tmWeight = log.lfWeight > 0 ? log.lfWeight : FW_NORMAL;
    font->syntheticBold = tm.tmWeight >= 600 && !f.bold;
    if (font->syntheticBold) {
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
    // The process's private faces first, by their exact names.
    if (std::shared_ptr<FontFace> own = FindPrivateFace(face)) {
        font->face = own;
        font->faceName.assign(font->vertical ? 1 : 0, '@');
        font->faceName += face;
        ComputeMetrics(font, own->facts(), own->facts().fixedWidth);
        font->resolved = true;
        return true;
    }
    std::string family = platform::Cp932ToUtf8(face);
    for (const FaceAlias& alias : kAliases)
        if (family == alias.windows) family = alias.family;
    Match match;
    if (!MatchFace(family, font->log, &match)) return false;
    std::shared_ptr<FontFace> installed = FontFace::Installed(match.file, match.index);
    if (!installed) return false;
    const FaceFacts& facts = installed->facts();
    font->face = installed;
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
