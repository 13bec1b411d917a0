// Code page 932 conversions, checked against a direct glibc iconv conversion.
#include "platform/kernel/cp932.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/win_error.h"

#include "iconv_reference.h"

namespace {

using kerneltest::IconvConvert;

std::u16string FromUtf16Le(const std::string& bytes) {
    std::u16string s;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        s.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return s;
}

std::string ToUtf16Le(const std::u16string& s) {
    std::string bytes;
    for (char16_t u : s) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    return bytes;
}

// Windows-style wrappers over the two calls, for compact tests.
std::u16string Decode(const std::string& s, DWORD flags = 0) {
    int n = MultiByteToWideChar(932, flags, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::u16string w(static_cast<size_t>(n), u'\0');
    if (n > 0) {
        EXPECT_EQ(
            n, MultiByteToWideChar(932, flags, s.data(), static_cast<int>(s.size()), w.data(), n));
    }
    return w;
}

std::string Encode(const std::u16string& w, DWORD flags = 0, BOOL* usedDefault = nullptr) {
    int n = WideCharToMultiByte(932, flags, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, usedDefault);
    std::string s(static_cast<size_t>(n), '\0');
    if (n > 0) {
        EXPECT_EQ(n, WideCharToMultiByte(932, flags, w.data(), static_cast<int>(w.size()), s.data(),
                                         n, nullptr, usedDefault));
    }
    return s;
}

}  // namespace

// Every lead/trail pair and every single byte decodes as iconv decodes it (or fails where iconv
// fails), and every decoded character encodes back to what iconv gives for it.
TEST(Cp932, EveryCodeAgreesWithIconv) {
    int decoded = 0;
    for (unsigned code = 1; code <= 0xFFFF; ++code) {
        std::string bytes;
        if (code < 0x100) {
            if (platform::IsCp932LeadByte(static_cast<unsigned char>(code))) continue;
            bytes.push_back(static_cast<char>(code));
        } else {
            unsigned char lead = static_cast<unsigned char>(code >> 8);
            unsigned char trail = static_cast<unsigned char>(code);
            if (!platform::IsCp932LeadByte(lead) || trail == 0) continue;
            bytes = {static_cast<char>(lead), static_cast<char>(trail)};
        }
        std::string expectedWide;
        bool iconvDecodes = IconvConvert("UTF-16LE", "CP932", bytes, &expectedWide);
        SetLastError(0);
        WCHAR wide[4] = {};
        int n = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(),
                                    static_cast<int>(bytes.size()), wide, 4);
        if (!iconvDecodes) {
            ASSERT_EQ(0, n) << std::hex << code;
            ASSERT_EQ(ERROR_NO_UNICODE_TRANSLATION, GetLastError()) << std::hex << code;
            continue;
        }
        ASSERT_EQ(1, n) << std::hex << code;
        ASSERT_EQ(FromUtf16Le(expectedWide), std::u16string(wide, 1)) << std::hex << code;
        ++decoded;

        std::string expectedBack;
        ASSERT_TRUE(IconvConvert("CP932", "UTF-16LE", expectedWide, &expectedBack));
        char back[4] = {};
        BOOL usedDefault = TRUE;
        int m = WideCharToMultiByte(932, 0, wide, 1, back, 4, nullptr, &usedDefault);
        ASSERT_EQ(expectedBack, std::string(back, static_cast<size_t>(m))) << std::hex << code;
        ASSERT_FALSE(usedDefault);
    }
    // ASCII without NUL, the half-width katakana, 7 724 double-byte characters and the 1 880
    // codes of the user-defined area.
    EXPECT_EQ(127 + 63 + 7724 + 1880, decoded);
}

// Every BMP character encodes as iconv encodes it (one-way fits included), and gets the default
// character where iconv has no form for it.
TEST(Cp932, EveryBmpCharacterEncodesAsIconv) {
    for (unsigned u = 1; u <= 0xFFFF; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        std::u16string w(1, static_cast<char16_t>(u));
        std::string expected;
        bool iconvEncodes = IconvConvert("CP932", "UTF-16LE", ToUtf16Le(w), &expected);
        BOOL usedDefault = FALSE;
        std::string got = Encode(w, 0, &usedDefault);
        if (iconvEncodes) {
            ASSERT_EQ(expected, got) << std::hex << u;
            ASSERT_FALSE(usedDefault);
        } else {
            ASSERT_EQ("?", got) << std::hex << u;
            ASSERT_TRUE(usedDefault);
        }
    }
}

TEST(Cp932, UserDefinedAreaMapsToPrivateUse) {
    EXPECT_EQ(u"\uE000", Decode("\xF0\x40"));
    EXPECT_EQ(u"\uE757", Decode("\xF9\xFC"));
    EXPECT_EQ("\xF0\x40", Encode(u"\uE000"));
    EXPECT_EQ("\xF9\xFC", Encode(u"\uE757"));
}

// A trail byte of 0x5C must not be taken for a backslash: the pair decodes as one character.
TEST(Cp932, TrailBackslashStaysInsideItsCharacter) {
    // "表" is 0x95 0x5C, "ソ" is 0x83 0x5C.
    EXPECT_EQ(u"\u8868\\\u30BD", Decode("\x95\x5C\\\x83\x5C"));
    EXPECT_EQ("\xE8\xA1\xA8\\\xE3\x82\xBD", platform::Cp932ToUtf8("\x95\x5C\\\x83\x5C"));
}

// Undecodable input: failure with MB_ERR_INVALID_CHARS, the code page's default character
// otherwise, U+FFFD in the Linux-edge helpers; the byte after a bad trail is read again.
TEST(Cp932, UndecodableBytes) {
    struct Case {
        std::string bytes;
        std::u16string lenient;  // MultiByteToWideChar without MB_ERR_INVALID_CHARS
    } cases[] = {
        {"\x80", u"\u30FB"},
        {"\xA0", u"\u30FB"},
        {"\xFD\xFE\xFF", u"\u30FB\u30FB\u30FB"},
        {"A\x81", u"A\u30FB"},          // lead byte at the end
        {"\x81 B", u"\u30FB B"},        // trail out of range: the space is kept
        {"\x81\x7F", u"\u30FB\u007F"},  // 0x7F is no trail byte
        {"\x85\x40x", u"\u30FBx"},      // trail in range, pair unmapped: one for both
        {std::string("\x81\0z", 3), std::u16string(u"\u30FB\0z", 3)},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(0, MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, c.bytes.data(),
                                         static_cast<int>(c.bytes.size()), nullptr, 0));
        EXPECT_EQ(ERROR_NO_UNICODE_TRANSLATION, GetLastError());
        EXPECT_EQ(c.lenient, Decode(c.bytes));
        std::u16string fffd = c.lenient;
        for (char16_t& u : fffd)
            if (u == 0x30FB) u = 0xFFFD;
        EXPECT_EQ(fffd, platform::Cp932ToUtf16(c.bytes));
        std::string strict = "unchanged";
        EXPECT_FALSE(platform::Cp932ToUtf8Strict(c.bytes, &strict));
        EXPECT_EQ("unchanged", strict);
    }
}

TEST(Cp932, MultiByteToWideCharBufferRules) {
    const char* text = "a\x82\xA0z";  // a, HIRAGANA A, z
    WCHAR out[8];
    // -1 includes the terminator.
    EXPECT_EQ(4, MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0));
    EXPECT_EQ(4, MultiByteToWideChar(CP_ACP, 0, text, -1, out, 8));
    EXPECT_EQ(std::u16string(u"a\u3042z", 4), std::u16string(out, 4));
    // Explicit length: no terminator.
    EXPECT_EQ(3, MultiByteToWideChar(932, 0, text, 4, out, 8));
    SetLastError(0);
    EXPECT_EQ(0, MultiByteToWideChar(932, 0, text, -1, out, 3));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    struct Bad {
        UINT cp;
        DWORD flags;
        const char* src;
        int srcLength;
        WCHAR* dst;
        int dstLength;
    } bad[] = {
        {1252, 0, text, -1, out, 8}, {932, 0x100, text, -1, out, 8}, {932, 0, nullptr, -1, out, 8},
        {932, 0, text, 0, out, 8},   {932, 0, text, -2, out, 8},     {932, 0, text, -1, nullptr, 8},
        {932, 0, text, -1, out, -1},
    };
    for (const Bad& b : bad) {
        SetLastError(0);
        EXPECT_EQ(0, MultiByteToWideChar(b.cp, b.flags, b.src, b.srcLength, b.dst, b.dstLength));
        EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    }
}

TEST(Cp932, WideCharToMultiByteDefaultsAndBuffers) {
    BOOL used = FALSE;
    // A surrogate pair and a lone surrogate each become one default character.
    EXPECT_EQ("a?b?", Encode(u"a\U0001F600b\xD800", 0, &used));
    EXPECT_TRUE(used);
    char out[16];
    // A double-byte default character.
    int n = WideCharToMultiByte(932, 0, u"x\u00E9", 2, out, 16, "\x81\x45", &used);
    EXPECT_EQ("x\x81\x45", std::string(out, static_cast<size_t>(n)));
    // -1 includes the terminator; too small a buffer is 122.
    EXPECT_EQ(4, WideCharToMultiByte(932, 0, u"\u3042z", -1, nullptr, 0, nullptr, nullptr));
    SetLastError(0);
    EXPECT_EQ(0, WideCharToMultiByte(932, 0, u"\u3042z", -1, out, 3, nullptr, nullptr));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    // Best fit by default (as iconv does), refused with WC_NO_BEST_FIT_CHARS.
    EXPECT_EQ("\\", Encode(u"\u00A5"));
    EXPECT_EQ("?", Encode(u"\u00A5", WC_NO_BEST_FIT_CHARS, &used));
    EXPECT_TRUE(used);
    EXPECT_EQ("\x81\x60", Encode(u"\uFF5E", WC_NO_BEST_FIT_CHARS));
}

// The Linux-edge helpers never turn a character into a look-alike: a name holding a yen sign
// cannot become a path separator.
TEST(Cp932, Utf8ToCp932IsExactOrFails) {
    std::string out = "unchanged";
    EXPECT_FALSE(platform::Utf8ToCp932("a\u00A5b", &out));
    EXPECT_FALSE(platform::Utf8ToCp932("\u203E", &out));
    EXPECT_FALSE(platform::Utf8ToCp932("\U0001F600", &out));
    EXPECT_FALSE(platform::Utf8ToCp932("\xC3", &out));          // truncated
    EXPECT_FALSE(platform::Utf8ToCp932("\xC0\xAF", &out));      // overlong '/'
    EXPECT_FALSE(platform::Utf8ToCp932("\xED\xA0\x80", &out));  // encoded surrogate
    EXPECT_EQ("unchanged", out);
    ASSERT_TRUE(platform::Utf8ToCp932("\u8868\\\uFF71\uE000", &out));
    EXPECT_EQ("\x95\x5C\\\xB1\xF0\x40", out);
    std::string back;
    ASSERT_TRUE(platform::Cp932ToUtf8Strict(out, &back));
    EXPECT_EQ("\u8868\\\uFF71\uE000", back);

    EXPECT_FALSE(platform::Utf16ToCp932(u"\xDC00", &out));
    ASSERT_TRUE(platform::Utf16ToCp932(u"\u3042", &out));
    EXPECT_EQ("\x82\xA0", out);
}

TEST(Cp932, Utf16Utf8RoundTrip) {
    std::u16string s = u"a\u3042\U0001F600z";
    EXPECT_EQ(s, platform::Utf8ToUtf16(platform::Utf16ToUtf8(s)));
    EXPECT_EQ("\xEF\xBF\xBD", platform::Utf16ToUtf8(u"\xD800"));
    EXPECT_EQ(u"\uFFFDa", platform::Utf8ToUtf16("\xFF"
                                                "a"));
}

TEST(Cp932, LeadBytesAndStepping) {
    for (int b = 0; b < 256; ++b) {
        bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        EXPECT_EQ(lead, IsDBCSLeadByte(static_cast<BYTE>(b)) != 0) << b;
        EXPECT_EQ(lead, IsDBCSLeadByteEx(932, static_cast<BYTE>(b)) != 0) << b;
    }
    EXPECT_FALSE(IsDBCSLeadByteEx(1252, 0x81));

    const char* s = "a\x95\x5C\xB1\x81";  // a, 表, ｱ, dangling lead
    const char* p = s;
    std::vector<long> steps;
    while (*p) {
        p = CharNextA(p);
        steps.push_back(p - s);
    }
    EXPECT_EQ((std::vector<long>{1, 3, 4, 5}), steps);
    EXPECT_EQ(p, CharNextA(p));  // stays on the terminator
    EXPECT_EQ(s + 4, CharPrevA(s, s + 5));
    EXPECT_EQ(s + 3, CharPrevA(s, s + 4));
    EXPECT_EQ(s + 1, CharPrevA(s, s + 3));
    EXPECT_EQ(s, CharPrevA(s, s + 1));
    EXPECT_EQ(s, CharPrevA(s, s));
}
