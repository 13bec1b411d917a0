// External characters: which codes are external, what the database maps them to, and which of the
// definition's two forms loads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_asm/script_assembler.h"
#include "text/external_chars.h"
#include "text/text_test_support.h"

namespace {

// Thirty-two hex digits, the length of an MD5. These tests write no font files, so the digest has
// no file to match.
const std::string kMd5 = "0123456789abcdef0123456789abcdef";

// A definition mapping 0xF040 to glyph 0x21 of single-byte font 0 and 0xF8FC to glyph `code` of
// double-byte font 0.
std::string Definition(DWORD code) {
    // The quoted characters are raw bytes with the lead byte first, so F0 40 stands for code
    // 0xF040. The glyph of the second entry is written in decimal: 0x1234 goes in as 4660 and has
    // to come back as 0x1234.
    return "ExternalSingleByteFont 0 \"" + kMd5 + "\" {\n  char \"\xF0\x40\" 0x8140 0x21;\n}\n" +
           "ExternalDoubleByteFont 0 \"" + kMd5 + "\" {\n  char \"\xF8\xFC\" " +
           std::to_string(code) + " 0;\n}\n";
}

TEST(ExternalChars, CodesOfTheUserArea) {
    // The cases sit on both sides of each limit: lead bytes F0 to F8, trail bytes 40 to FC without
    // 7F. So 0xEFFC and 0xF940 fail on the lead byte, 0xF03F, 0xF07F and 0xF0FD on the trail byte.
    struct Case {
        DWORD code;
        bool external;
    } cases[] = {
        {0xF040, true},  {0xF8FC, true},  {0xF07E, true},  {0xF080, true},  {0xF07F, false},
        {0xF0FD, false}, {0xF940, false}, {0xEFFC, false}, {0xF03F, false}, {0x8140, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsExternalCharCode(c.code), c.external) << std::hex << c.code;
}

TEST(ExternalChars, LookUpGivesTheFontsFaceAndGlyph) {
    texttest::Folder dir;
    dir.Write("eudd.def", Definition(0x1234));
    ASSERT_EQ(LoadExternalChars(dir.Win().c_str()), S_OK);
    struct Case {
        DWORD code;
        bool found;
        DWORD face, glyph;
    } cases[] = {
        {0xF040, true, 0x01000000, 0x21},
        {0xF8FC, true, 0x02000000, 0x1234},
        {0xF041, false, 0x77, 0xF041},
    };
    for (const Case& c : cases) {
        // Both variables are input and output: on a hit the code is overwritten by the glyph
        // number. The face starts at 0x77, which is no font id here, so the 0xF041 case also shows
        // that a miss leaves both values as they were.
        DWORD code = c.code, face = 0x77;
        EXPECT_EQ(LookupExternalChar(&code, &face, 0), c.found);
        EXPECT_EQ(face, c.face);
        EXPECT_EQ(code, c.glyph);
    }
    // The loaded map outlives the call that loaded it, so each test that loads one also releases
    // it. After that even 0xF040, found above, is a miss.
    ReleaseExternalChars();
    DWORD code = 0xF040, face = 0;
    EXPECT_FALSE(LookupExternalChar(&code, &face, 0));
}

TEST(ExternalChars, TheDefinitionTextWinsOverTheCompiledForm) {
    texttest::Folder dir;
    std::vector<BYTE> compiled;
    std::string error;
    ASSERT_TRUE(kqtools::DefTextToDtfa(Definition(5), &compiled, &error)) << error;
    dir.Write("eudd.bin", std::string(compiled.begin(), compiled.end()));
    // Looks up and releases in one step, so the next load starts from an empty map. The lookup's
    // result can be ignored: on a miss `code` would still be 0xF8FC, which equals neither expected
    // glyph.
    auto glyphOf = [&]() {
        DWORD code = 0xF8FC, face = 0;
        LookupExternalChar(&code, &face, 0);
        ReleaseExternalChars();
        return code;
    };
    ASSERT_EQ(LoadExternalChars(dir.Win().c_str()), S_OK);
    EXPECT_EQ(glyphOf(), 5u);
    // The folder now holds both forms, with different glyph numbers: 5 in eudd.bin, 9 in eudd.def.
    // The number that comes back tells which one was read.
    dir.Write("eudd.def", Definition(9));
    ASSERT_EQ(LoadExternalChars(dir.Win().c_str()), S_OK);
    EXPECT_EQ(glyphOf(), 9u);
}

TEST(ExternalChars, RefusedLoads) {
    texttest::Folder dir;
    texttest::Reports reports;
    // The folder is still empty, so neither form of the definition can be found.
    EXPECT_EQ(LoadExternalChars(dir.Win().c_str()), E_FILE_NOT_FOUND);
    EXPECT_EQ(LoadExternalChars(nullptr), E_INVALIDARG);
    // A folder too long for the path buffer is refused, not cut.
    const std::string longFolder = dir.Win() + std::string(300, 'a') + "\\";
    EXPECT_EQ(LoadExternalChars(longFolder.c_str()), E_INVALIDARG);
    EXPECT_TRUE(reports.Has("error"));
}

}  // namespace
