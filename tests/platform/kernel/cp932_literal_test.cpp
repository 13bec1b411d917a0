// KQ_CP932: its bytes against iconv's CP932 output, and its table against iconv's
// encoder over the whole BMP. (Texts that must not compile are checked by the compile probes in
// compile_probe/.)
#include "platform/kernel/cp932_literal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "iconv_reference.h"

namespace {

using kerneltest::IconvConvert;

std::string Hex(const std::string& bytes) {
    std::string s;
    char part[4];
    for (unsigned char b : bytes) {
        std::snprintf(part, sizeof part, "%02X ", b);
        s += part;
    }
    return s;
}

struct TextCase {
    const char* utf8;
    std::string cp932;  // KQ_CP932's bytes, with the size taken from the array
};

// One row: the UTF-8 source text and what KQ_CP932 made of the same text.
#define CP932_ROW(text)                                               \
    TextCase {                                                        \
        text, std::string(KQ_CP932(text), sizeof(KQ_CP932(text)) - 1) \
    }

}  // namespace

TEST(Cp932Literal, BytesEqualIconv) {
    const TextCase cases[] = {
        CP932_ROW(""),
        CP932_ROW("ASCII stays: \\ ~ %s \"x\"\n"),
        CP932_ROW("ひらがなとカタカナ"),
        CP932_ROW("漢字の文章。"),
        CP932_ROW("ｶﾀｶﾅ ﾊﾝｶｸ｡｢｣"),            // half-width forms: one byte each
        CP932_ROW("ＡＢＣ１２３　全角！？"),  // full-width forms and the ideographic space
        CP932_ROW("ソ表能十予申"),            // trail byte 0x5C
        CP932_ROW("〜～"),                    // WAVE DASH and FULLWIDTH TILDE: both 0x8160
        CP932_ROW("∥‖−－"),                   // the other look-alike pairs
        CP932_ROW("¥‾"),                      // one-way fits into ASCII
        CP932_ROW("①Ⅰ㈱髙﨑"),                // NEC and IBM extensions
        CP932_ROW("ファイル \"%s\" が見つかりません。\nErrorIndex(%d)"),
        CP932_ROW("\uE000\uE757"),  // user-defined area
    };
    for (const TextCase& c : cases) {
        std::string expected;
        ASSERT_TRUE(IconvConvert("CP932", "UTF-8", c.utf8, &expected)) << c.utf8;
        EXPECT_EQ(Hex(expected), Hex(c.cp932)) << c.utf8;
    }
}

TEST(Cp932Literal, IsAConstantArrayWithItsNul) {
    constexpr const auto& text = KQ_CP932("ソ");
    static_assert(sizeof text == 3);
    static_assert(text[0] == '\x83' && text[1] == '\x5C' && text[2] == '\0');
    // Adjacent literals join before the conversion, so a text may be split over lines.
    static_assert(sizeof(KQ_CP932("前半"
                                  "後半")) == 9);
    // One object per text.
    EXPECT_EQ(static_cast<const char*>(KQ_CP932("同じ")),
              static_cast<const char*>(KQ_CP932("同じ")));
}

// The committed table is what this machine's iconv gives, character by character.
TEST(Cp932Literal, TableMatchesIconvEncoder) {
    const auto& table = platform::cp932_table::kEncode;
    EXPECT_TRUE(std::is_sorted(std::begin(table), std::end(table)));
    size_t listed = 0;
    for (unsigned u = 0x80; u <= 0xFFFF; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        std::string utf16 = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
        std::string expected;
        bool encodes = IconvConvert("CP932", "UTF-16LE", utf16, &expected);
        auto it = std::lower_bound(std::begin(table), std::end(table), u << 16);
        bool inTable = it != std::end(table) && (*it >> 16) == u;
        ASSERT_EQ(encodes, inTable) << std::hex << u;
        if (!encodes) continue;
        ++listed;
        unsigned code = *it & 0xFFFF;
        std::string got =
            code > 0xFF ? std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)}
                        : std::string{static_cast<char>(code)};
        ASSERT_EQ(Hex(expected), Hex(got)) << std::hex << u;
    }
    EXPECT_EQ(std::size(table), listed);
}
