// Code page 932 string routines, the fixed CompareStringA order and the program's byte classes.
#include "platform/kernel/mbstring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/kernel/cp932.h"
#include "platform/kernel/win_error.h"

namespace {

int Sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

int CompareNames(const std::string& a, const std::string& b) {
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1);
}

// "表" 0x95 0x5C and "ソ" 0x83 0x5C end in a byte that is also the backslash.
const char kHyou[] = "\x95\x5C";

}  // namespace

TEST(MbString, MbscmpOrdersDoubleBytesAfterSingleBytes) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"abc", "abc", 0},
        {"a", "b", -1},
        {"ab", "abc", -1},
        {"B", "a", -1},                // case-sensitive: byte order
        {"\xB1", "\x82\xA0", -1},      // half-width ｱ before hiragana あ
        {"\xDF", "\x81\x40", -1},      // the last single byte before the first double byte
        {"\x82\xA0", "\x82\xA1", -1},  // double bytes by lead*256+trail
        {"\x81\x40", "\x9F\xFC", -1},
        {"\x9F\xFC", "\xE0\x40", -1},
        {"z\x82\xA0", "z\xDF", 1},
        {"\x81\x7F", "\x81\x40", 1},  // any non-NUL byte after a lead is its trail
        {"x\x81", "x", 1},            // a dangling lead byte is a character of its own
        {"\x81", "\x81\x40", -1},
        {"\x95\x5C", "\x95\x5C", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, Sign(_mbscmp(c.a, c.b))) << c.a << " / " << c.b;
        EXPECT_EQ(-c.expected, Sign(_mbscmp(c.b, c.a))) << c.a << " / " << c.b;
    }
    EXPECT_EQ(_NLSCMPERROR, _mbscmp(nullptr, reinterpret_cast<const unsigned char*>("a")));
}

TEST(MbString, CountedComparisons) {
    struct Case {
        const char* a;
        const char* b;
        std::size_t n;
        int bytes;  // _mbsnbcmp
        int chars;  // _mbsncmp
    } cases[] = {
        {"abc", "abd", 2, 0, 0},
        {"abc", "abd", 3, -1, -1},
        {"\x82\xA0x", "\x82\xA0y", 2, 0, -1},  // 2 bytes = one character; 2 characters differ
        {"\x82\xA0x", "\x82\xA1x", 1, 0, -1},  // a lead byte alone at the count is not compared
        {"\x82\xA0", "A", 1, -1, 1},
        {"ab", "abc", 5, -1, -1},
        {"abc", "xyz", 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.bytes, Sign(_mbsnbcmp(c.a, c.b, c.n))) << c.a << " / " << c.b << " " << c.n;
        EXPECT_EQ(c.chars, Sign(_mbsncmp(c.a, c.b, c.n))) << c.a << " / " << c.b << " " << c.n;
    }
}

// Record names in files carry no terminator: _mbsnbcmp must read no byte past the count, even
// when the last byte within it is a lead byte.
TEST(MbString, MbsnbcmpStaysWithinTheCount) {
    auto record = std::make_unique<unsigned char[]>(3);
    std::memcpy(record.get(), "ab\x82", 3);
    EXPECT_EQ(0, _mbsnbcmp(record.get(), reinterpret_cast<const unsigned char*>("ab\x82\xA0"), 3));
    EXPECT_EQ(0, _mbsnbicmp(record.get(), reinterpret_cast<const unsigned char*>("AB\x82\xA0"), 3));
}

TEST(MbString, CaseInsensitiveComparisons) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"ReadMe.TXT", "readme.txt", 0}, {"a", "B", -1}, {"_a", "a", -1},
        {"\x82\x60", "\x82\x81", 0},   // Ａ / ａ
        {"\x82\x79", "\x82\x9A", 0},   // Ｚ / ｚ
        {"\x83\x9F", "\x83\xBF", 0},   // Α / α
        {"\x84\x40", "\x84\x70", 0},   // А / а
        {"\x84\x60", "\x84\x91", 0},   // Я / я
        {"A", "\x82\x81", -1},         // half-width before full-width: no width folding
        {"\x82\xA0", "\x83\x41", -1},  // hiragana あ before katakana ア: no kana folding
        {"\xB1", "\x83\x41", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, Sign(_mbsicmp(c.a, c.b))) << c.a << " / " << c.b;
        EXPECT_EQ(c.expected + 2, CompareNames(c.a, c.b)) << c.a << " / " << c.b;
        EXPECT_EQ(-c.expected + 2, CompareNames(c.b, c.a)) << c.a << " / " << c.b;
    }
    EXPECT_EQ(0, _mbsnbicmp("ABCx", "abcy", 3));
    EXPECT_GT(0, _mbsnbicmp("ABCx", "abcy", 4));
}

// The fold turns exactly the capitals of the folded scripts into their small letters.
TEST(MbString, CaseFoldMatchesUnicode) {
    int folded = 0;
    for (unsigned code = 0x8140; code <= 0xFCFC; ++code) {
        char16_t u = platform::Cp932CodeToUnicode(code);
        if (u == 0) continue;
        char16_t lower = u;
        if ((u >= 0xFF21 && u <= 0xFF3A) || (u >= 0x0391 && u <= 0x03A9) ||
            (u >= 0x0410 && u <= 0x042F))
            lower = static_cast<char16_t>(u + 0x20);
        else if (u == 0x0401)
            lower = 0x0451;
        unsigned f = platform::Cp932FoldCase(code);
        if (lower == u) {
            EXPECT_EQ(code, f) << std::hex << code;
        } else {
            EXPECT_EQ(lower, platform::Cp932CodeToUnicode(f)) << std::hex << code;
            ++folded;
        }
    }
    EXPECT_EQ(26 + 24 + 33, folded);
}

// CompareStringA is a strict weak order over a random sample of mixed names: irreflexive,
// antisymmetric and transitive (a sorted sample is consistent pair by pair), and it is the same
// order as _mbsicmp.
TEST(MbString, CompareStringAIsAStrictWeakOrder) {
    const char* fragments[] = {"a",        "A",        "b",        "Z",        "_",
                               ".",        "0",        "9",        "-",        "~",
                               "\x82\x60", "\x82\x81", "\x82\xA0", "\x83\x41", "\xB1",
                               "\xDF",     kHyou,      "\\",       "\x84\x46", "\x84\x76"};
    std::mt19937 rng(12345);
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) {
        std::string name;
        int parts = 1 + static_cast<int>(rng() % 6);
        for (int k = 0; k < parts; ++k) name += fragments[rng() % std::size(fragments)];
        names.push_back(name);
    }
    for (const auto& a : names) {
        ASSERT_EQ(CSTR_EQUAL, CompareNames(a, a));
        for (const auto& b : {names[rng() % names.size()], names[rng() % names.size()]}) {
            int ab = CompareNames(a, b);
            ASSERT_NE(0, ab);
            ASSERT_EQ(4 - ab, CompareNames(b, a)) << a << " / " << b;
            ASSERT_EQ(Sign(_mbsicmp(a.c_str(), b.c_str())), ab - 2) << a << " / " << b;
        }
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return CompareNames(a, b) == 1; });
    for (size_t i = 0; i < names.size(); ++i)
        for (size_t j = i + 1; j < names.size(); ++j)
            ASSERT_NE(CSTR_GREATER_THAN, CompareNames(names[i], names[j]))
                << names[i] << " / " << names[j];
    // Binary search by the same order finds every name, whatever the case asked for.
    for (const auto& name : names) {
        // Upper-case the single-byte letters only (a trail byte may look like one).
        std::string upper = name;
        for (char* c = upper.data(); *c != 0; c = CharNextA(c))
            if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 32);
        auto it = std::lower_bound(
            names.begin(), names.end(), upper,
            [](const std::string& a, const std::string& b) { return CompareNames(a, b) == 1; });
        ASSERT_TRUE(it != names.end());
        EXPECT_EQ(CSTR_EQUAL, CompareNames(*it, upper));
    }
}

TEST(MbString, CompareStringALengthsAndErrors) {
    EXPECT_EQ(CSTR_EQUAL,
              CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, "abcdef", 3, "ABC", -1));
    EXPECT_EQ(CSTR_LESS_THAN, CompareStringA(LOCALE_USER_DEFAULT, 0, "ABC", 3, "abc", 3));
    // A lead byte whose trail lies beyond the length is a character of its own.
    EXPECT_EQ(CSTR_LESS_THAN, CompareStringA(LOCALE_USER_DEFAULT, 0, "\x82\xA0", 1, "\x82\xA0", 2));
    // A NUL inside an explicit length is a character.
    EXPECT_EQ(CSTR_GREATER_THAN, CompareStringA(LOCALE_USER_DEFAULT, 0, "a\0", 2, "a", -1));
    EXPECT_EQ(CSTR_EQUAL, CompareStringA(LANG_SYSTEM_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, "",
                                         -1, "", 0));
    struct Bad {
        DWORD flags;
        const char* a;
        int aLength;
        const char* b;
    } bad[] = {
        {NORM_IGNOREWIDTH, "a", -1, "a"},
        {0, nullptr, -1, "a"},
        {0, "a", -1, nullptr},
        {0, "a", -2, "a"},
    };
    for (const Bad& b : bad) {
        SetLastError(0);
        EXPECT_EQ(0, CompareStringA(LOCALE_USER_DEFAULT, b.flags, b.a, b.aLength, b.b, -1));
        EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    }
}

// A trail byte equal to '\\' is never found as a backslash.
TEST(MbString, SearchesRespectCharacterBoundaries) {
    std::string s = std::string("a") + kHyou + "\\b" + kHyou;  // a 表 \ b 表
    const char* p = s.c_str();
    EXPECT_EQ(p + 3, _mbschr(p, '\\'));
    EXPECT_EQ(p + 3, _mbsrchr(p, '\\'));
    EXPECT_EQ(p + 1, _mbschr(p, 0x955C));
    EXPECT_EQ(p + 5, _mbsrchr(p, 0x955C));
    EXPECT_EQ(p + s.size(), _mbschr(p, 0));
    EXPECT_EQ(nullptr, _mbschr(p, 'z'));
    EXPECT_EQ(nullptr, _mbsstr(kHyou, "\\"));
    EXPECT_EQ(p + 3, _mbsstr(p, "\\b"));
    EXPECT_EQ(p, _mbsstr(p, ""));
    EXPECT_EQ(nullptr, _mbsstr("\x82\xA0", "\xA0"));  // a trail byte is not a match start
    EXPECT_EQ(5u, _mbslen(p));

    auto u = reinterpret_cast<const unsigned char*>(p);
    EXPECT_EQ(u + 1, _mbsinc(u));
    EXPECT_EQ(u + 3, _mbsinc(u + 1));
    EXPECT_EQ(u + 1, _mbsdec(u, u + 3));
    EXPECT_EQ(u + 3, _mbsdec(u, u + 4));
    EXPECT_EQ(nullptr, _mbsdec(u, u));

    auto U = [](const char* t) { return reinterpret_cast<const unsigned char*>(t); };
    EXPECT_EQ(4u, _mbsspn(U("aa\x82\xA0"
                            "b"),
                          U("\x82\xA0"
                            "a")));
    EXPECT_EQ(0u, _mbsspn(U("\x82\xA1"), U("\xA1")));  // the trail byte alone is no member
    EXPECT_EQ(2u, _mbscspn(U("ab\x82\xA0"), U("\x82\xA0")));
    EXPECT_EQ(3u, _mbscspn(U("a\x95\x5C\\"), U("\\")));
}

TEST(MbString, ByteClassesOfTheJapaneseLocale) {
    for (int c = 0; c < 256; ++c) {
        bool space = c == ' ' || (c >= 9 && c <= 13);
        bool digit = c >= '0' && c <= '9';
        bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xA6 && c <= 0xDF);
        EXPECT_EQ(space, platform::MbIsSpace(c)) << c;
        EXPECT_EQ(digit, platform::MbIsDigit(c)) << c;
        EXPECT_EQ(alpha, platform::MbIsAlpha(c)) << c;
    }
    EXPECT_FALSE(platform::MbIsAlpha(-1));  // EOF
    // A plain char holding a byte of 0x80 or above is negative: it classifies as its byte.
    const char katakanaA = '\xB1';
    EXPECT_TRUE(platform::MbIsAlpha(katakanaA));
    EXPECT_FALSE(platform::MbIsSpace(0xA0));
}

TEST(MbString, ProgramLocale) {
    ASSERT_NE(nullptr, platform::SetProgramLocale("Japanese"));
    EXPECT_STREQ("Japanese_Japan.932", platform::SetProgramLocale(nullptr));
    EXPECT_EQ(nullptr, platform::SetProgramLocale("Klingon"));
    EXPECT_STREQ("Japanese_Japan.932", platform::SetProgramLocale(nullptr));
    EXPECT_STREQ("C", platform::SetProgramLocale("C"));
    EXPECT_STREQ("Japanese_Japan.932", platform::SetProgramLocale("japanese"));
}
