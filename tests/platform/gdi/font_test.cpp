// Fonts: the Japanese desktop faces map to the installed IPA faces, heights follow the Windows
// rules (positive: cell, negative: em), bold, fallback faces and metrics that do not drift.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/kernel/cp932_literal.h"

namespace {

// Code page 932 names.
const char* const kMsGothic = KQ_CP932("ＭＳ ゴシック");
const char* const kMsPGothic = KQ_CP932("ＭＳ Ｐゴシック");
const char* const kMsMincho = KQ_CP932("ＭＳ 明朝");
const char* const kMsPMincho = KQ_CP932("ＭＳ Ｐ明朝");

// A memory DC with a font selected: face name and metrics.
struct Selected {
    std::string face;
    TEXTMETRICA tm{};
    bool ok = false;
};

Selected Inspect(HFONT font) {
    Selected s;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    char name[LF_FACESIZE] = {};
    s.ok = old != nullptr && GetTextFaceA(dc, sizeof name, name) > 0 &&
           GetTextMetricsA(dc, &s.tm) == TRUE;
    s.face = name;
    SelectObject(dc, old);
    DeleteDC(dc);
    return s;
}

HFONT Make(int height, const char* face, int weight = 0, DWORD charSet = SHIFTJIS_CHARSET,
           DWORD pitchAndFamily = FIXED_PITCH | FF_MODERN) {
    return CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, charSet, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, pitchAndFamily, face);
}

TEST(Fonts, JapaneseDesktopFacesMapToTheIpaFaces) {
    struct Case {
        const char* face;
        const char* used;
    } cases[] = {
        {kMsGothic, "IPAGothic"},
        {kMsPGothic, "IPAPGothic"},
        {kMsMincho, "IPAMincho"},
        {kMsPMincho, "IPAPMincho"},
    };
    for (const Case& c : cases) {
        HFONT font = Make(12, c.face, 0, DEFAULT_CHARSET, DEFAULT_PITCH);
        ASSERT_NE(font, nullptr) << c.used;
        Selected s = Inspect(font);
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(s.face, c.used);
        // The description keeps the name asked for.
        LOGFONTA lf{};
        EXPECT_EQ(GetObjectA(font, 0, nullptr), 60);
        EXPECT_EQ(GetObjectA(font, sizeof lf, &lf), 60);
        EXPECT_STREQ(lf.lfFaceName, c.face);
        EXPECT_EQ(lf.lfHeight, 12);
        EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
        EXPECT_TRUE(DeleteObject(font));
        EXPECT_EQ(GetObjectA(font, sizeof lf, &lf), 0);
    }
    // The fixed-pitch gothic answers as fixed pitch, the proportional one not.
    HFONT fixed = Make(16, kMsGothic), proportional = Make(16, kMsPGothic);
    EXPECT_EQ(Inspect(fixed).tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);
    EXPECT_NE(Inspect(proportional).tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);
    DeleteObject(fixed);
    DeleteObject(proportional);
}

TEST(Fonts, PositiveHeightsAreCellsNegativeHeightsAreEms) {
    for (int h : {9, 12, 16, 21, 28, 48}) {
        SCOPED_TRACE(h);
        HFONT cell = Make(h, kMsGothic), em = Make(-h, kMsGothic);
        Selected c = Inspect(cell), e = Inspect(em);
        ASSERT_TRUE(c.ok && e.ok);
        EXPECT_EQ(c.tm.tmHeight, h);
        EXPECT_EQ(c.tm.tmAscent + c.tm.tmDescent, h);
        EXPECT_GE(c.tm.tmInternalLeading, 0);
        EXPECT_LT(c.tm.tmInternalLeading, h / 2 + 1);
        // The em height is the cell less the internal leading.
        EXPECT_EQ(e.tm.tmHeight - e.tm.tmInternalLeading, h);
        EXPECT_EQ(e.tm.tmAscent + e.tm.tmDescent, e.tm.tmHeight);
        EXPECT_GE(e.tm.tmHeight, h);
        EXPECT_GT(c.tm.tmAscent, c.tm.tmDescent);
        // The gothic is half-width for single-byte characters and full-width at most.
        EXPECT_NEAR(e.tm.tmAveCharWidth, h / 2.0, 1.0);
        EXPECT_GE(e.tm.tmMaxCharWidth, e.tm.tmAveCharWidth);
        EXPECT_LE(e.tm.tmMaxCharWidth, e.tm.tmHeight + 1);
        // A cell as high as the em font's cell gives back that em font's metrics.
        HFONT same = Make(e.tm.tmHeight, kMsGothic);
        Selected s = Inspect(same);
        EXPECT_EQ(s.tm.tmHeight, e.tm.tmHeight);
        EXPECT_NEAR(s.tm.tmAscent, e.tm.tmAscent, 1);
        EXPECT_NEAR(s.tm.tmInternalLeading, e.tm.tmInternalLeading, 1);
        DeleteObject(cell);
        DeleteObject(em);
        DeleteObject(same);
    }
}

TEST(Fonts, BoldIsWiderAndMetricsDoNotDrift) {
    HFONT regular = Make(-16, kMsGothic, FW_NORMAL), bold = Make(-16, kMsGothic, FW_BOLD),
          semibold = Make(-16, kMsGothic, 600), light = Make(-16, kMsGothic, 500);
    Selected r = Inspect(regular), b = Inspect(bold), sb = Inspect(semibold), l = Inspect(light);
    EXPECT_EQ(r.tm.tmWeight, FW_NORMAL);
    EXPECT_EQ(b.tm.tmWeight, FW_BOLD);
    EXPECT_EQ(b.tm.tmAveCharWidth, r.tm.tmAveCharWidth + 1);
    EXPECT_EQ(b.tm.tmMaxCharWidth, r.tm.tmMaxCharWidth + 1);
    EXPECT_EQ(sb.tm.tmAveCharWidth, r.tm.tmAveCharWidth + 1);
    EXPECT_EQ(l.tm.tmAveCharWidth, r.tm.tmAveCharWidth);
    EXPECT_EQ(b.tm.tmHeight, r.tm.tmHeight);
    EXPECT_EQ(b.face, r.face);
    // The same font made again, and after the first was deleted, measures the same.
    HFONT again = Make(-16, kMsGothic, FW_BOLD);
    DeleteObject(bold);
    HFONT third = Make(-16, kMsGothic, FW_BOLD);
    for (HFONT f : {again, third}) {
        Selected x = Inspect(f);
        EXPECT_EQ(0, std::memcmp(&x.tm, &b.tm, sizeof x.tm));
        EXPECT_EQ(x.face, b.face);
    }
    for (HFONT f : {regular, semibold, light, again, third}) EXPECT_TRUE(DeleteObject(f));
}

// True when fontconfig knows a face of that family that covers Japanese.
bool CoversJapanese(const std::string& family) {
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(nullptr, p, os);
    const bool found = set && set->nfont > 0;
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(os);
    FcPatternDestroy(p);
    return found;
}

TEST(Fonts, UnknownFacesFallBackToAJapaneseFace) {
    for (const char* face : {"No Such Face 7735", "", "System"}) {
        SCOPED_TRACE(face);
        for (DWORD charSet : {DWORD{SHIFTJIS_CHARSET}, DWORD{DEFAULT_CHARSET}}) {
            HFONT font = Make(20, face, 0, charSet);
            ASSERT_NE(font, nullptr);
            Selected s = Inspect(font);
            ASSERT_TRUE(s.ok);
            EXPECT_FALSE(s.face.empty());
            EXPECT_TRUE(CoversJapanese(s.face)) << s.face;
            EXPECT_EQ(s.tm.tmHeight, 20);
            EXPECT_EQ(s.tm.tmCharSet, SHIFTJIS_CHARSET);
            DeleteObject(font);
        }
    }
    // A vertical face names itself with the at sign; a DC's own font and the dialogs' stock
    // font measure too.
    std::string vertical = std::string("@") + kMsGothic;
    HFONT v = Make(16, vertical.c_str());
    EXPECT_EQ(Inspect(v).face, "@IPAGothic");
    DeleteObject(v);
    Selected gui = Inspect(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    EXPECT_TRUE(gui.ok);
    EXPECT_EQ(gui.face, "IPAPGothic");
    EXPECT_EQ(gui.tm.tmHeight - gui.tm.tmInternalLeading, 12);
}

TEST(Fonts, FaceNamesCopyOutWithinTheBufferAndSurviveDeletion) {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = Make(12, kMsGothic);
    HGDIOBJ old = SelectObject(dc, font);
    EXPECT_EQ(GetTextFaceA(dc, 0, nullptr), 10);  // "IPAGothic" and its terminator
    char small[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(GetTextFaceA(dc, sizeof small, small), 4);
    EXPECT_STREQ(small, "IPAG");
    // Deleted while selected: the DC keeps measuring with it until it is replaced.
    EXPECT_TRUE(DeleteObject(font));
    TEXTMETRICA tm{};
    EXPECT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(tm.tmHeight, 12);
    EXPECT_EQ(SelectObject(dc, old), font);
    EXPECT_FALSE(GetTextMetricsA(dc, nullptr));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(GetTextFaceA(dc, sizeof small, small), 0);
}

}  // namespace
