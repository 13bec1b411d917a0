// Definition files in text and "DTFA" form against a statement table, the number literals, and
// the external-character database.
#include <cstring>

#include "core/crc.h"
#include "data/def_file.h"
#include "data/eudd.h"
#include "platform/kernel/path_map.h"
#include "script_asm/script_assembler.h"
#include "support/test_folder.h"

#include <gtest/gtest.h>

// Any negative result passes, whatever the code. The cast makes the comparison signed, since an
// HRESULT marks failure in its top bit.
#define EXPECT_FAILED(expr) EXPECT_LT(static_cast<HRESULT>(expr), 0)

namespace {

// One object serves as the context of both callbacks, so calls holds the handled statements in the
// order the parser reached them.
struct Collected {
    std::vector<std::string> calls;
    std::vector<std::string> messages;
};

// Writes one call as its kind, a colon, then each token as text/kind with a space after it, so
// expected strings end in a space: Item 0x10 abc gives "0:Item/0 0x10/2 abc/0 ". In the results
// below a call has kind 1 when a block opens, 2 when it closes and 0 for a plain statement; a
// token has kind 0 for a bare word, 1 for quoted text and 2 for a number.
HRESULT Record(const DefTokenArray& tokens, DWORD kind, void* context) {
    std::string s = std::to_string(kind) + ":";
    for (const DefToken& t : tokens) s += std::string(t.text) + "/" + std::to_string(t.kind) + " ";
    static_cast<Collected*>(context)->calls.push_back(s);
    return S_OK;
}

// The source position is dropped, so the tests read the line from the message text itself.
void Message(const SourcePos*, const char* text, void* context) {
    static_cast<Collected*>(context)->messages.push_back(text);
}

// These statements are valid only inside a Skin block. The "$EndBlock" entry receives the call
// made at the closing brace, which carries no tokens. The table is handed over without a count, so
// the empty entry must stay last.
const DefStatementEntry kInner[] = {
    {"Item", "n?", Record, nullptr}, {"$EndBlock", "", Record, nullptr}, {}};
// Only Skin has an inner table and may open a block, which is why "Flag {" is refused. Bad carries
// an argument letter the parser does not know, to test that refusal.
const DefStatementEntry kTable[] = {{"Skin", "s", Record, kInner},
                                    {"Name", "i*", Record, nullptr},
                                    {"Flag", "", Record, nullptr},
                                    {"Bad", "x", Record, nullptr},
                                    {}};

// The binary form is made from the same text on the spot, so both forms meet the same table and
// callbacks. The conversion is checked with EXPECT because an ASSERT cannot be used in a function
// that returns a value.
HRESULT Parse(const std::string& text, Collected* out, bool binary = false) {
    if (!binary)
        return ParseDefMemory(reinterpret_cast<const BYTE*>(text.data()),
                              static_cast<DWORD>(text.size()), false, kTable, Message, out);
    std::vector<BYTE> bytes;
    std::string error;
    EXPECT_TRUE(kqtools::DefTextToDtfa(text, &bytes, &error)) << error;
    return ParseDefMemory(bytes.data(), static_cast<DWORD>(bytes.size()), true, kTable, Message,
                          out);
}

// The line number that leads the first message ("3 行目 : ...").
int LineOf(const Collected& c) {
    // Gives -1 without a message, and 0 when the first message does not begin with a number; atoi
    // stops at the first character that is not a digit.
    return c.messages.empty() ? -1 : std::atoi(c.messages[0].c_str());
}

}  // namespace

// Equal call lists mean that the binary form keeps the spelling and kind of each token, not just
// its value. The six calls are Skin, two Items, the block end, Name and Flag.
TEST(DefFile, TextAndBinaryFormsGiveTheSameStatements) {
    const std::string text =
        "# a comment\n\nSkin \"win\" {\n  Item 0x10 abc;\n  Item -5 \"q\";\n}\nName id 1 "
        "\"s\";\nFlag;\n";
    Collected a, b;
    ASSERT_EQ(Parse(text, &a), S_OK);
    ASSERT_EQ(Parse(text, &b, true), S_OK);
    EXPECT_EQ(a.calls, b.calls);
    ASSERT_EQ(a.calls.size(), 6u);
    EXPECT_EQ(a.calls[0], "1:Skin/0 win/1 ");
    // The number is still the source's spelling, 0x10; turning it into a value is left to the
    // handler.
    EXPECT_EQ(a.calls[1], "0:Item/0 0x10/2 abc/0 ");
    EXPECT_EQ(a.calls[2], "0:Item/0 -5/2 q/1 ");
    EXPECT_EQ(a.calls[3], "2:");
    EXPECT_EQ(a.calls[4], "0:Name/0 id/0 1/2 s/1 ");
}

TEST(DefFile, RefusalsNameTheirLine) {
    struct Case {
        const char* text;
        HRESULT expected;
        int line;
        const char* fragment;
    } cases[] = {
        {"# c\n\nUnknown;\n", E_FAIL, 3, "Unknown"},
        {"Flag {\n}\n", E_BAD_RECORD, 1, "{"},
        {"}\n", E_BAD_RECORD, -1, ""},
        {"Skin \"a\" {\nItem 1 2;\n\n", E_BAD_RECORD, 4, ""},
        {"Item 1 2;\n", E_FAIL, 1, "Item"},
        {"Skin 5 {\n}\n", E_BAD_RECORD, 1, "Skin"},
        {"Skin \"a\" {\nItem 1;\n}\n", E_FAIL, 2, "Item"},
        {"Name x 12ab;\n", E_BAD_RECORD, 1, "12ab"},
        {"Name x 012;\n", E_BAD_RECORD, 1, "012"},
        {"Flag\n", E_BAD_RECORD, 2, ";"},
        {"Bad 1;\n", E_BAD_RECORD, -1, "x"},
        {";\n", E_BAD_RECORD, 1, ""},
    };
    for (const Case& c : cases) {
        Collected out;
        EXPECT_EQ(Parse(c.text, &out), c.expected) << c.text;
        ASSERT_FALSE(out.messages.empty()) << c.text;
        // Cases with -1 only need a message, not a line.
        if (c.line > 0) {
            EXPECT_EQ(LineOf(out), c.line) << c.text << out.messages[0];
        }
        // An empty fragment is found at position 0, so it passes with any message.
        EXPECT_NE(out.messages[0].find(c.fragment), std::string::npos) << c.text;
    }
    // Surplus arguments are reported once each and the handler still runs.
    Collected surplus;
    // Flag takes no arguments, so both 1 and 2 are surplus: two messages, one call, and still
    // success.
    EXPECT_EQ(Parse("Flag 1 2;\n", &surplus), S_OK);
    EXPECT_EQ(surplus.messages.size(), 2u);
    EXPECT_EQ(surplus.calls.size(), 1u);
}

TEST(DefFile, BinaryFormDamageAndVersion) {
    std::vector<BYTE> bytes;
    std::string error;
    ASSERT_TRUE(kqtools::DefTextToDtfa("Skin \"a\" {\nItem 1 2;\n}\n", &bytes, &error));
    Collected ok;
    // The intact bytes must parse first, or the failures below would prove nothing about the
    // damage.
    ASSERT_EQ(
        ParseDefMemory(bytes.data(), static_cast<DWORD>(bytes.size()), true, kTable, Message, &ok),
        S_OK);
    // Flips the lowest bit of one byte at a time, on a fresh copy, so a single damaged byte
    // anywhere, header and checksum included, must be enough for a refusal.
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        std::vector<BYTE> bad = bytes;
        bad[at] ^= 0x01;
        Collected out;
        EXPECT_FAILED(
            ParseDefMemory(bad.data(), static_cast<DWORD>(bad.size()), true, kTable, Message, &out))
            << at;
    }
    // Version 0x10000 with a good CRC.
    std::vector<BYTE> old = bytes;
    // The version is stored low byte first at offset 4. The checksum covers the first 8 bytes and
    // is stored high byte first at offsets 8 and 9; it is computed again after the change so that
    // the version, not the checksum, causes the refusal.
    WriteLE32(old.data() + 4, 0x10000);
    WORD crc = CalcCRC16(old.data(), 8, nullptr);
    old[8] = static_cast<BYTE>(crc >> 8);
    old[9] = static_cast<BYTE>(crc);
    Collected out;
    EXPECT_EQ(
        ParseDefMemory(old.data(), static_cast<DWORD>(old.size()), true, kTable, Message, &out),
        E_BAD_RECORD);
    ASSERT_FALSE(out.messages.empty());
    // A cut file.
    Collected cut;
    // The buffer stays whole and only the stated size shrinks by 3, so the parser has to go by the
    // size it is given.
    EXPECT_FAILED(ParseDefMemory(bytes.data(), static_cast<DWORD>(bytes.size() - 3), true, kTable,
                                 Message, &cut));
}

// The two functions are checked apart, because ParseDefNumber returns a value even for text that
// is no literal: 12ab gives 12 and 012 gives 0. After 0R the bytes are read in reverse order.
// Digits are not held to their base: each z counts as 35, so 0xzz is 0x230 | 0x23 = 0x233.
TEST(DefFile, NumberLiterals) {
    struct Case {
        const char* text;
        bool literal;
        DWORD value;
    } cases[] = {
        {"0b101", true, 5},   {"0o10", true, 8},     {"0xff", true, 255},
        {"0X12", true, 0x12}, {"0R12", false, 0x12}, {"0R11223344", false, 0x44332211},
        {"0q1", false, 0},    {"123", true, 123},    {"-5", true, 0xFFFFFFFB},
        {"-", true, 0},       {"012", false, 0},     {"12ab", false, 12},
        {"0b102", false, 0},  {"0o8", true, 8},      {"0xzz", true, 0x23 << 4 | 0x23},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsDefNumberLiteral(c.text), c.literal) << c.text;
        EXPECT_EQ(ParseDefNumber(c.text), c.value) << c.text;
    }
}

TEST(Eudd, LoadsBothFormsAndRefusesBadDefinitions) {
    TestFolder dir;
    // Has 32 hex digits in both letter cases, so the md5 checks below cover both: the first byte
    // is 0x01, the last 0xEF.
    const std::string md5 = "0123456789abcdef0123456789ABCDEF";
    const std::string text = "ExternalSingleByteFont 0 \"" + md5 +
                             "\" {\n  char \"<a>\" 0x8140 0x41;\n"
                             "  char \"<B>\" 0x8141 255;\n}\n"
                             "ExternalDoubleByteFont 0 \"" +
                             md5 +
                             "\" {\n  char \"<c>\" 0xFFFF 0;\n}\n"
                             "ExternalDoubleByteFont 255 \"" +
                             md5 + "\" {\n}\n";
    TestFolder::WriteText(dir / "eudd.def", text);
    std::vector<BYTE> binary;
    std::string error;
    ASSERT_TRUE(kqtools::DefTextToDtfa(text, &binary, &error)) << error;
    TestFolder::WriteFile(dir / "eudd.bin", binary);
    for (bool binaryForm : {false, true}) {
        CEudcDatabase db;
        const std::string path =
            platform::ToProgramPath(dir / (binaryForm ? "eudd.bin" : "eudd.def"));
        ASSERT_EQ(db.Load(path.c_str(), binaryForm), S_OK) << binaryForm;
        // The third font has an empty block and still counts.
        EXPECT_EQ(db.GetFontCount(), 3u);
        EXPECT_EQ(db.GetCharCount(), 3u);
        // The first argument selects the double-byte fonts; number 0 is used by a font of each
        // kind, so the number alone does not identify one.
        const EudcFontRecord* font = db.FindFont(1, 255);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->md5[0], 0x01);
        EXPECT_EQ(font->md5[15], 0xEF);
        const EudcCharRecord* a = db.FindChar("<A>");  // placeholders ignore case
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->charCode, 0x41u);
        // The text code 0x8140 is kept lead byte first. The cast matters where char is signed, as
        // 0x81 would then compare as a negative number.
        EXPECT_EQ(static_cast<BYTE>(a->textCode[0]), 0x81);
        EXPECT_EQ(static_cast<BYTE>(a->textCode[1]), 0x40);
        EXPECT_EQ(db.FindChar("<c>")->kind, 1);
        // Load adds: the first font is then already defined.
        EXPECT_FAILED(db.Load(path.c_str(), binaryForm));
    }
    // Each text breaks one rule: font numbers and single-byte codes end at 255, text codes at
    // 0xFFFF, and the digest has exactly 32 digits. A placeholder may not be empty, 65 characters
    // long, or repeated in another font, even in the other letter case.
    const std::string bad[] = {
        "ExternalSingleByteFont 256 \"" + md5 + "\" {\n}\n",
        "ExternalSingleByteFont 1 \"" + md5.substr(1) + "\" {\n}\n",
        "ExternalDoubleByteFont 1 \"" + md5 + "0\" {\n}\n",
        "ExternalSingleByteFont 1 \"" + md5 + "\" {\nchar \"\" 1 1;\n}\n",
        "ExternalSingleByteFont 1 \"" + md5 + "\" {\nchar \"x\" 0x10000 1;\n}\n",
        "ExternalSingleByteFont 1 \"" + md5 + "\" {\nchar \"x\" 1 256;\n}\n",
        "ExternalDoubleByteFont 1 \"" + md5 + "\" {\nchar \"x\" 0x10000 0;\n}\n",
        "ExternalSingleByteFont 1 \"" + md5 +
            "\" {\nchar \"x\" 1 1;\n}\nExternalDoubleByteFont 1 \"" + md5 +
            "\" {\nchar \"X\" 1 0;\n}\n",
        "ExternalSingleByteFont 1 \"" + md5 + "\" {\nchar \"" + std::string(65, 'p') +
            "\" 1 1;\n}\n",
    };
    // A new database for each text keeps a refusal from being caused by a font loaded earlier.
    for (const std::string& t : bad) {
        TestFolder::WriteText(dir / "bad.def", t);
        CEudcDatabase db;
        EXPECT_FAILED(db.Load(platform::ToProgramPath(dir / "bad.def").c_str(), false)) << t;
    }
    CEudcDatabase db;
    EXPECT_FAILED(db.Load(platform::ToProgramPath(dir / "missing.def").c_str(), false));
}
