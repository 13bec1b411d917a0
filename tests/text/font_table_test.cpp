// The font table: the built-in fonts with private files made by the TrueType writer, digests and
// faces checked, the system faces substituted and kept, ids, and the fonts it makes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/result_codes.h"
#include "platform/gdi/gdi.h"
#include "text/external_chars.h"
#include "text/font_table.h"
#include "text/text_test_support.h"

namespace {

// "ばんてろ文字" in UTF-8 and code page 932; "ＭＳ 明朝" in code page 932.
const char kDoubleFaceUtf8[] =
    "\xE3\x81\xB0\xE3\x82\x93\xE3\x81\xA6\xE3\x82\x8D\xE6\x96\x87\xE5\xAD\x97";
// The font file takes its name in UTF-8, but SelectedFace goes through GDI's ANSI functions, so
// names are asked for and compared there in code page bytes. The two arrays must spell the same
// face.
const char kDoubleFaceCp932[] = "\x82\xce\x82\xf1\x82\xc4\x82\xeb\x95\xb6\x8e\x9a";
const char kMsMincho[] = "\x82\x6c\x82\x72 \x96\xbe\x92\xa9";

// The two private files and the definition that names their digests.
struct DemoFonts {
    // One box glyph per font. U+E000 is where code page 932 puts 0xF040, the first code of its
    // user area.
    std::string single = texttest::MakeFont("x-glyph [velk-a68s]", {{U'!', {{100, 0, 900, 700}}}});
    std::string dbl = texttest::MakeFont(kDoubleFaceUtf8, {{U'\uE000', {{100, 0, 900, 700}}}});
    // The digests in the definition come from the members, the file contents from the arguments.
    // Passing the members gives matching files; passing other bytes gives a file whose digest is
    // wrong. To change a font and keep its digest right, change the member as well.
    void WriteTo(const texttest::Folder& dir, const std::string& singleBytes,
                 const std::string& doubleBytes) const {
        dir.Write("eudc1.bin", singleBytes);
        dir.Write("eudc2.bin", doubleBytes);
        dir.Write("eudd.def", "ExternalSingleByteFont 0 \"" + texttest::Md5Hex(single) +
                                  "\" {\n}\n" + "ExternalDoubleByteFont 0 \"" +
                                  texttest::Md5Hex(dbl) + "\" {\n}\n");
    }
};

// GDI never fails on an unknown face but picks another one. The name of the face really selected
// therefore tells whether the asked one is installed: equal means it is, different means it is
// not.
std::string SelectedFace(const char* face) {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font =
        CreateFontA(10, 0, 0, 0, 0, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, face);
    HGDIOBJ old = SelectObject(dc, font);
    char name[LF_FACESIZE] = {};
    GetTextFaceA(dc, sizeof name, name);
    // The font has to leave the device context first, as GDI does not delete a font that is still
    // selected into one.
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return name;
}

class FontTableTest : public ::testing::Test {
protected:
    // The font table and the external characters are global, so they are emptied here even when an
    // ASSERT has ended a test early. The fixture's members are destroyed only after this, so the
    // fonts are released while `dir` still exists.
    void TearDown() override {
        ClearFonts();
        ReleaseExternalChars();
    }
    texttest::Folder dir;
    DemoFonts fonts;
};

TEST_F(FontTableTest, BuiltInFontsRegisterAndSubstitutedSystemFacesStay) {
    fonts.WriteTo(dir, fonts.single, fonts.dbl);
    // The definition goes first because it carries the digests that the private files are checked
    // against.
    ASSERT_EQ(LoadExternalChars(dir.Win().c_str()), S_OK);
    texttest::Reports reports;
    ASSERT_EQ(RegisterBuiltInFonts(dir.Win().c_str()), S_OK);
    // The top byte of an id is the kind: 0 for the four system faces, 1 for the single-byte and 2
    // for the double-byte private font.
    for (DWORD id : {0x0u, 0x1u, 0x2u, 0x3u, 0x01000000u, 0x02000000u})
        EXPECT_NE(FindFont(id), nullptr) << std::hex << id;
    // The system faces come from other installed faces: reported with flags 2, kept.
    EXPECT_TRUE(reports.Has("\x95\x57\x8f\x80\x83\x74\x83\x48\x83\x93\x83\x67", 2));
    EXPECT_TRUE(reports.Has("request=\"" + std::string(kMsMincho) + "\"", 1));
    // The private faces are GDI's now, by their exact names.
    EXPECT_EQ(SelectedFace("x-glyph [velk-a68s]"), "x-glyph [velk-a68s]");
    EXPECT_EQ(SelectedFace(kDoubleFaceCp932), kDoubleFaceCp932);
    // Clearing takes them out again.
    ClearFonts();
    EXPECT_EQ(FindFont(0x01000000), nullptr);
    // Checked in GDI as well as in the table, since dropping the entry alone would leave the face
    // installed.
    EXPECT_NE(SelectedFace("x-glyph [velk-a68s]"), "x-glyph [velk-a68s]");
}

TEST_F(FontTableTest, APrivateFileOneByteLongerIsRefusedAndEndsTheRegistration) {
    // The extra zero byte is in the file only; the definition still names the digest of the
    // shorter font.
    fonts.WriteTo(dir, fonts.single + '\0', fonts.dbl);
    ASSERT_EQ(LoadExternalChars(dir.Win().c_str()), S_OK);
    EXPECT_EQ(VerifyFontFile((dir.Win() + "eudc1.bin").c_str(),
                             [&] {
                                 // Static, because the lambda returns a pointer to it and
                                 // VerifyFontFile reads it after the lambda has ended.
                                 static BYTE digest[16];
                                 MD5FromHex(digest, texttest::Md5Hex(fonts.single).c_str());
                                 return digest;
                             }()),
              E_BAD_RECORD);
    texttest::Reports reports;
    EXPECT_EQ(RegisterBuiltInFonts(dir.Win().c_str()), E_BAD_RECORD);
    // Registration runs through the system faces first, then 0x01000000, then 0x02000000. A
    // failure stops it there but does not undo what was registered before.
    for (DWORD id : {0x0u, 0x1u, 0x2u, 0x3u}) EXPECT_NE(FindFont(id), nullptr) << id;
    EXPECT_EQ(FindFont(0x01000000), nullptr);
    EXPECT_EQ(FindFont(0x02000000), nullptr) << "the fonts after it are not registered";
    EXPECT_NE(SelectedFace("x-glyph [velk-a68s]"), "x-glyph [velk-a68s]");
    // The double-byte file itself is intact; its face is absent from GDI only because registration
    // ended before reaching it.
    EXPECT_NE(SelectedFace(kDoubleFaceCp932), kDoubleFaceCp932);
    EXPECT_TRUE(reports.Has("id=0x01000000"));
}

TEST_F(FontTableTest, APrivateFileWithAnotherFaceIsTakenOutAgain) {
    const std::string wrong = texttest::MakeFont("x-glyph [other]", {{U'!', {{100, 0, 900, 700}}}});
    // With the member replaced too, the definition names the digest of this very file. It passes
    // the digest check and is refused for its face name, hence E_WRONG_STATE and not E_BAD_RECORD.
    fonts.single = wrong;
    fonts.WriteTo(dir, wrong, fonts.dbl);
    ASSERT_EQ(LoadExternalChars(dir.Win().c_str()), S_OK);
    EXPECT_EQ(RegisterBuiltInFonts(dir.Win().c_str()), E_WRONG_STATE);
    EXPECT_EQ(FindFont(0x01000000), nullptr);
    // The face asked for is the one the file really has, so this shows that the refused file does
    // not stay installed in GDI.
    EXPECT_NE(SelectedFace("x-glyph [other]"), "x-glyph [other]");
}

TEST_F(FontTableTest, IdsAndFonts) {
    CFontTable table;
    // 128 is SHIFTJIS_CHARSET and 1 is FIXED_PITCH.
    SFontEntry entry{0x00000002, {}, "", 128, 1};
    std::strcpy(entry.face, kMsMincho);
    ASSERT_EQ(table.Register(&entry, nullptr), S_OK);
    SFontEntry again = entry;
    // Same id, different pitch: the second registration is refused and Find still gives the pitch
    // of the first.
    again.pitchAndFamily = 2;
    EXPECT_EQ(table.Register(&again, nullptr), E_OBJECT_ALREADY_EXISTS);
    EXPECT_EQ(table.Find(2)->pitchAndFamily, 1u);
    SFontEntry kind3 = entry;
    kind3.id = 0x03000000;
    EXPECT_EQ(table.Register(&kind3, nullptr), E_INVALIDARG);
    EXPECT_EQ(table.Register(nullptr, nullptr), E_INVALIDARG);

    // CreateFont looks ids up in the global table, so registering in the local `table` above is
    // not enough for it.
    ASSERT_EQ(g_FontTable.Register(&entry, nullptr), S_OK);
    HFONT vertical = CreateFont(2, 24, true, 400);
    ASSERT_NE(vertical, nullptr);
    LOGFONTA lf{};
    ASSERT_EQ(GetObjectA(vertical, sizeof lf, &lf), static_cast<int>(sizeof lf));
    // A leading "@" is how Windows names the vertical form of a face; the table entry itself holds
    // the plain name.
    EXPECT_EQ(std::string(lf.lfFaceName), "@" + std::string(kMsMincho));
    // The height stays positive, which GDI takes as the cell height; a negative one would mean the
    // character height.
    EXPECT_EQ(lf.lfHeight, 24);
    EXPECT_EQ(lf.lfWeight, 400);
    EXPECT_EQ(lf.lfCharSet, 128);
    CPrivateFont holder;
    // From here the holder owns the font, so the test does not call DeleteObject itself.
    holder.Set(vertical);
    EXPECT_TRUE(holder.IsEqual(vertical));
    // A deleted font is forgotten: the holder's destructor does not delete it a second time.
    holder.Delete();
    EXPECT_EQ(holder.Get(), nullptr);

    texttest::Reports reports;
    EXPECT_EQ(CreateFont(0x12345678, 24, false, 400), nullptr);
    EXPECT_TRUE(reports.Has("not found : face=0x12345678"));
}

TEST_F(FontTableTest, AFolderTooLongForTheFileFieldIsRefused) {
    fonts.WriteTo(dir, fonts.single, fonts.dbl);
    ASSERT_EQ(LoadExternalChars(dir.Win().c_str()), S_OK);
    // 255 letters, a backslash and the nine characters of "eudc1.bin" make 265, past MAX_PATH
    // (260) even without the leading folder. The definition was loaded from the short folder, so
    // only the font paths are too long.
    const std::string longFolder = dir.Win() + std::string(255, 'a') + "\\";
    EXPECT_EQ(RegisterBuiltInFonts(longFolder.c_str()), E_INVALIDARG);
}

}  // namespace
