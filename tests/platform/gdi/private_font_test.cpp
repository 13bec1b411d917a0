// Private fonts made by the TrueType writer: added under any file name, selected by their exact
// family names (ASCII and Japanese), named by GetTextFaceA, drawn where the outlines say, and gone
// after removal; the font-resource calls found through the built-in "gdi32" module.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/ttf_writer.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/module.h"
#include "platform/kernel/path_map.h"
#include "support/temp_path.h"

namespace {

// "テスト字体" in UTF-8 (for the writer) and code page 932 (for the calls).
const char kJapaneseUtf8[] = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\xE5\xAD\x97\xE4\xBD\x93";
const char kJapaneseCp932[] = "\x83\x65\x83\x58\x83\x67\x8E\x9A\x91\xCC";

// A new folder for one test's font files, removed with its contents when the object goes out of
// scope.
class TempDir {
public:
    TempDir() { path_ = kqtest::NewTempFolder("kq-fonts"); }
    ~TempDir() {
        // The error_code form reports failure without throwing; an exception leaving a destructor
        // would end the test program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // Linux() and Win() name the same file in two ways: the first for the writer and
    // std::ofstream, the second for the GDI calls, which take program paths.
    std::string Linux(const std::string& name) const { return path_ + "/" + name; }
    std::string Win(const std::string& name) const {
        return platform::ToProgramPath(path_) + "\\" + name;
    }

private:
    std::string path_;
};

// em 1000, ascent 800, descent 200: at a cell height of 20 one unit is 1/50 pixel. 'A' is a bar
// from (100, 0) to (400, 600), U+E000 (the user area's first code, 0xF040) a square.
kqtools::TtfFont TestFont(const std::string& family) {
    kqtools::TtfFont font;
    font.family = family;
    font.unitsPerEm = 1000;
    font.ascent = 800;
    font.descent = 200;
    // The advance of 500 units is 10 pixels at cell height 20. The bar is 300 x 600 units, so 6 x
    // 12 pixels, starting 100 units or 2 pixels from the origin.
    font.glyphs.push_back({U'A', 500, {kqtools::TtfRectangle(100, 0, 400, 600)}});
    // The square is 800 units or 16 pixels a side. Its top at 700 is 14 pixels above the baseline,
    // which leaves 2 pixels below it.
    font.glyphs.push_back({U'\uE000', 1000, {kqtools::TtfRectangle(100, -100, 900, 700)}});
    return font;
}

// Returns the program path even when writing fails. The check is an EXPECT because ASSERT macros
// can't be used in a function that returns a value.
std::string WriteFont(const TempDir& dir, const std::string& name, const kqtools::TtfFont& font) {
    std::string error;
    EXPECT_TRUE(kqtools::WriteTtfFile(dir.Linux(name), font, &error)) << error;
    return dir.Win(name);
}

// The face GDI selects for the name, and the glyph metrics of a code at cell height 20.
struct Selection {
    std::string face;
    GLYPHMETRICS gm{};
    DWORD size = GDI_ERROR;
};

// Makes a DC and a font for a single lookup and frees both before returning, so no font from here
// is still in use when a test removes the file. The glyph call passes no buffer, so it yields only
// metrics and the bitmap size.
Selection Select(const char* face, UINT code) {
    Selection s;
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontA(20, 0, 0, 0, 0, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0,
                             VARIABLE_PITCH, face);
    HGDIOBJ old = SelectObject(dc, font);
    char name[LF_FACESIZE] = {};
    if (GetTextFaceA(dc, sizeof name, name) > 0) s.face = name;
    // FIXED takes the fraction first, so {0, 1} is 1.0.
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    s.size = GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &s.gm, 0, nullptr, &identity);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return s;
}

TEST(PrivateFonts, AddedFacesAreFoundByTheirExactNamesUntilRemoved) {
    TempDir dir;
    const std::string ascii = WriteFont(dir, "eudc1.bin", TestFont("KqTestFace"));
    const std::string japanese = WriteFont(dir, "eudc2.bin", TestFont(kJapaneseUtf8));
    // The return value is the number of fonts added, and 0 means failure.
    EXPECT_EQ(AddFontResourceExA(ascii.c_str(), FR_PRIVATE, nullptr), 1);
    EXPECT_EQ(AddFontResourceExA(japanese.c_str(), FR_PRIVATE, nullptr), 1);

    struct Case {
        const char* asked;
        const char* named;
    } cases[] = {
        {"KqTestFace", "KqTestFace"},
        {kJapaneseCp932, kJapaneseCp932},
    };
    for (const Case& c : cases) {
        const Selection s = Select(c.asked, 'A');
        EXPECT_EQ(s.face, c.named);
        // The bar: 6 x 12 pixels, 2 pixels right of the origin, reaching 12 above the baseline.
        EXPECT_EQ(s.gm.gmBlackBoxX, 6u);
        EXPECT_EQ(s.gm.gmBlackBoxY, 12u);
        EXPECT_EQ(s.gm.gmptGlyphOrigin.x, 2);
        EXPECT_EQ(s.gm.gmptGlyphOrigin.y, 12);
        EXPECT_EQ(s.gm.gmCellIncX, 10);
        // Rows of 6 pixels are padded to 8 bytes, and there are 12 of them.
        EXPECT_EQ(s.size, 8u * 12u);
        // User-area codes reach the private glyphs.
        const Selection user = Select(c.asked, 0xF040);
        EXPECT_EQ(user.gm.gmBlackBoxX, 16u);
        EXPECT_EQ(user.gm.gmBlackBoxY, 16u);
        EXPECT_EQ(user.gm.gmptGlyphOrigin.y, 14);
        // The vertical form of the name selects the same face.
        EXPECT_EQ(Select((std::string("@") + c.asked).c_str(), 'A').face,
                  std::string("@") + c.named);
    }
    // Matching is exact.
    EXPECT_NE(Select("kqtestface", 'A').face, "KqTestFace");
    EXPECT_NE(Select("KqTestFac", 'A').face, "KqTestFace");

    // A font made before the removal keeps drawing; new fonts no longer find the face.
    HDC dc = CreateCompatibleDC(nullptr);
    // This font must be created and selected while the file is still registered; that is the state
    // the drawing below tests.
    HFONT kept =
        CreateFontA(20, 0, 0, 0, 0, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, "KqTestFace");
    HGDIOBJ old = SelectObject(dc, kept);
    EXPECT_TRUE(RemoveFontResourceA(ascii.c_str()));
    EXPECT_TRUE(RemoveFontResourceA(japanese.c_str()));
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    GLYPHMETRICS gm{};
    std::vector<BYTE> bits(96);
    // With the cache emptied, the glyph has to be drawn again from the kept font, so a bitmap left
    // from an earlier call can't satisfy the check.
    platform::gdi::ClearGlyphCache();
    EXPECT_EQ(GetGlyphOutlineA(dc, 'A', GGO_GRAY8_BITMAP, &gm, 96, bits.data(), &identity), 96u);
    // The bar's edges fall on whole pixels, 100 / 50 = 2 and 600 / 50 = 12, so its first pixel is
    // fully covered and has the top level.
    EXPECT_EQ(bits[0], 64);
    SelectObject(dc, old);
    DeleteObject(kept);
    DeleteDC(dc);
    for (const Case& c : cases) EXPECT_NE(Select(c.asked, 'A').face, c.named);
    // Cleared first so that the code read below must come from this second removal of the same
    // file.
    SetLastError(0);
    EXPECT_FALSE(RemoveFontResourceA(ascii.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(PrivateFonts, RegistrationsCountAndTheLastRemovalTakesTheFace) {
    TempDir dir;
    const std::string path = WriteFont(dir, "twice.bin", TestFont("KqTwice"));
    // The plain and the extended call add to the same count for a path. Two additions need two
    // removals, so the face must still be found after the first one.
    EXPECT_EQ(AddFontResourceA(path.c_str()), 1);
    EXPECT_EQ(AddFontResourceExA(path.c_str(), FR_PRIVATE, nullptr), 1);
    EXPECT_TRUE(RemoveFontResourceA(path.c_str()));
    EXPECT_EQ(Select("KqTwice", 'A').face, "KqTwice");
    EXPECT_TRUE(RemoveFontResourceA(path.c_str()));
    EXPECT_NE(Select("KqTwice", 'A').face, "KqTwice");
}

TEST(PrivateFonts, BadFilesAndArgumentsAreRefused) {
    TempDir dir;
    { std::ofstream(dir.Linux("junk.bin")) << "not a font at all, just text"; }
    std::vector<BYTE> font;
    std::string error;
    ASSERT_TRUE(kqtools::BuildTtf(TestFont("KqCut"), &font, &error));
    {
        std::ofstream cut(dir.Linux("cut.bin"), std::ios::binary);
        // Only the first 40 bytes are kept, so this file starts like a real font and then breaks
        // off, unlike the plain text in the junk file.
        cut.write(reinterpret_cast<const char*>(font.data()), 40);
    }
    const std::string good = WriteFont(dir, "good.bin", TestFont("KqGood"));
    // Each case has one thing wrong. The last two name a good file, so their refusal can only come
    // from the non-null reserved pointer or the flags.
    struct Case {
        std::string path;
        DWORD flags;
        void* reserved;
        DWORD error;
    } cases[] = {
        {dir.Win("missing.bin"), FR_PRIVATE, nullptr, ERROR_FILE_NOT_FOUND},
        {dir.Win("junk.bin"), FR_PRIVATE, nullptr, ERROR_INVALID_DATA},
        {dir.Win("cut.bin"), FR_PRIVATE, nullptr, ERROR_INVALID_DATA},
        {"", FR_PRIVATE, nullptr, ERROR_INVALID_PARAMETER},
        {good, FR_PRIVATE, &font, ERROR_INVALID_PARAMETER},
        {good, 0x1000, nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(AddFontResourceExA(c.path.c_str(), c.flags, c.reserved), 0) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
    // The refused calls on the good file must not have registered it.
    EXPECT_NE(Select("KqGood", 'A').face, "KqGood");
}

TEST(PrivateFonts, TheCallsAreExportsOfGdi32AndTheExtendedOneCanBeHidden) {
    HMODULE gdi = GetModuleHandleA("gdi32");
    ASSERT_NE(gdi, nullptr);
    // The lookup has to give the same address as the function linked into the test, not a wrapper
    // around it.
    EXPECT_EQ(GetProcAddress(gdi, "AddFontResourceExA"),
              reinterpret_cast<FARPROC>(&AddFontResourceExA));
    EXPECT_EQ(GetProcAddress(gdi, "RemoveFontResourceA"),
              reinterpret_cast<FARPROC>(&RemoveFontResourceA));
    // The setting belongs to the module and not to this test, so it is undone at the end for the
    // tests that follow.
    platform::SetBuiltInExportHidden("gdi32", "AddFontResourceExA", true);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(gdi, "AddFontResourceExA"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // The fallback the program takes then registers the face as well.
    auto add = reinterpret_cast<int (*)(LPCSTR)>(GetProcAddress(gdi, "AddFontResourceA"));
    ASSERT_NE(add, nullptr);
    TempDir dir;
    const std::string path = WriteFont(dir, "fallback.bin", TestFont("KqFallback"));
    EXPECT_EQ(add(path.c_str()), 1);
    EXPECT_EQ(Select("KqFallback", 'A').face, "KqFallback");
    // The registration is taken back while the file still exists; TempDir deletes it only when the
    // test ends.
    EXPECT_TRUE(RemoveFontResourceA(path.c_str()));
    platform::SetBuiltInExportHidden("gdi32", "AddFontResourceExA", false);
    EXPECT_NE(GetProcAddress(gdi, "AddFontResourceExA"), nullptr);
}

TEST(TrueTypeWriter, RefusesWhatItCannotWrite) {
    // Each change spoils one property of a font that is otherwise writable, so the refusal can be
    // tied to it. The coordinate 40000 is above 32767, the largest signed 16-bit value, and
    // 0x10000 is the first character past U+FFFF.
    struct Case {
        const char* what;
        void (*change)(kqtools::TtfFont*);
    } cases[] = {
        {"empty family", [](kqtools::TtfFont* f) { f->family.clear(); }},
        {"character twice", [](kqtools::TtfFont* f) { f->glyphs.push_back(f->glyphs[0]); }},
        {"character 0", [](kqtools::TtfFont* f) { f->glyphs[0].character = 0; }},
        {"beyond the plane", [](kqtools::TtfFont* f) { f->glyphs[0].character = 0x10000; }},
        {"two-point contour", [](kqtools::TtfFont* f) { f->glyphs[0].contours[0].resize(2); }},
        {"coordinate", [](kqtools::TtfFont* f) { f->glyphs[0].contours[0][0].x = 40000; }},
    };
    for (const Case& c : cases) {
        // A fresh font for each case keeps one change from carrying over into the next.
        kqtools::TtfFont font = TestFont("KqRefused");
        c.change(&font);
        std::vector<BYTE> out;
        std::string error;
        EXPECT_FALSE(kqtools::BuildTtf(font, &out, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

}  // namespace
