// The linear value animator and the text helpers: the worked cases of each.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/linear_value.h"
#include "text/text_utility.h"

namespace {

TEST(LinearValue, WorkedCases) {
    struct Step {
        DWORD elapsed;
        INT value;
        bool moving;
    };
    struct Case {
        const char* what;
        INT duration;
        SHORT from, to;
        INT start;
        std::vector<Step> steps;
    } cases[] = {
        {"no duration", 0, 10, 20, 20, {{16, 20, false}}},
        {"half way truncates", 1000, 0, 255, 0, {{500, 127, true}, {500, 255, false}}},
        {"same value", 100, 50, 50, 50, {{1, 50, false}}},
        {"overshooting step",
         100,
         0,
         100,
         0,
         {{30, 30, true}, {500, 100, false}, {10, 100, false}}},
        {"downwards", 200, 100, -100, 100, {{100, 0, true}, {100, -100, false}}},
        {"whole range", 1000, -32768, 32767, -32768, {{500, -1, true}, {600, 32767, false}}},
    };
    for (const Case& c : cases) {
        CLinearValue v;
        v.Start(c.duration, c.from, c.to);
        EXPECT_EQ(v.GetValue(), c.start) << c.what;
        for (const Step& s : c.steps) {
            EXPECT_EQ(v.Advance(s.elapsed), s.moving) << c.what;
            EXPECT_EQ(v.GetValue(), s.value) << c.what;
        }
    }
}

// "●●●" and "■■■", "あ" and "い" in code page 932.
const std::string kFirst = "\x81\x9C\x81\x9C\x81\x9C";
const std::string kSecond = "\x81\xA1\x81\xA1\x81\xA1";
const std::string kA = "\x82\xA0", kI = "\x82\xA2";

std::string Replace(const std::string& text, INT length) {
    char out[kNameTagOutputSize];
    std::memset(out, 'x', sizeof out);
    ReplaceNameTags(out, text.c_str(), length);
    EXPECT_NE(std::memchr(out, '\0', sizeof out), nullptr) << "unterminated";
    return out;
}

TEST(NameTags, TagsGiveWayToTheNamesInTextOrder) {
    // The names of a new global save are empty.
    struct Case {
        std::string text, expected;
    } cases[] = {
        {kFirst + kA + kI, kA + kI},
        {kSecond + "x" + kFirst + "y", "xy"},
        {kA + kFirst.substr(0, 4) + kI, kA + kFirst.substr(0, 4) + kI},  // two marks are no tag
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Replace(c.text, static_cast<INT>(c.text.size())), c.expected) << c.text;
    // Only the first length bytes count.
    EXPECT_EQ(Replace(kA + kI, 2), kA);
}

TEST(NameTags, LongTextsStopAt1024BytesOnACharacterBoundary) {
    const std::string exact(1024, 'a');
    EXPECT_EQ(Replace(exact, 1024), exact);
    // Longer than the output: the first 1024 bytes, a double-byte character never cut in two.
    std::string odd = "a";
    while (odd.size() < 1100) odd += kA;
    const std::string out = Replace(odd, static_cast<INT>(odd.size()));
    EXPECT_EQ(out.size(), 1023u);
    EXPECT_EQ(out, odd.substr(0, 1023));
}

TEST(NameTags, BadArgumentsWriteNothing) {
    char out[kNameTagOutputSize] = "keep";
    ReplaceNameTags(out, nullptr, 3);
    ReplaceNameTags(out, "abc", -1);
    ReplaceNameTags(nullptr, "abc", 3);
    EXPECT_STREQ(out, "keep");
}

TEST(DbcsChars, CountsCharactersNotBytes) {
    struct Case {
        std::string text;
        INT length;
        DWORD count;
    } cases[] = {
        {kA + kI + "x", 5, 3},
        {kA + kI + "x", 2, 1},
        {"abc", 10, 3},  // stops at the terminator
        {"abc", -1, 0},
        {"", 0, 0},
        {kA, 1, 1},  // a lead byte within the length takes its trail with it
    };
    for (const Case& c : cases)
        EXPECT_EQ(CountDbcsChars(c.text.c_str(), c.length), c.count) << c.text;
    EXPECT_EQ(CountDbcsChars(nullptr, 3), 0u);
}

TEST(AutoWait, NewInstallationWaitsNothingExtra) {
    EXPECT_EQ(GetAutoWaitTime(40), 0u);
}

}  // namespace
