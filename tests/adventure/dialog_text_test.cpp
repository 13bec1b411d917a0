// The texts of the script's dialogs: the escape reader and the formatter of our own, with the
// bounds they keep and the failures they report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adventure/dialog_text.h"
#include "platform/kernel/cp932_literal.h"
#include "support/report_recorder.h"

namespace {

using AdvPart::DIALOG_TEXT_SIZE;
using AdvPart::DialogFormatValue;

DialogFormatValue Num(DWORD n) {
    DialogFormatValue v;
    v.isNumber = true;
    v.number = n;
    return v;
}

DialogFormatValue Str(const char* s) {
    DialogFormatValue v;
    v.text = s;
    return v;
}

TEST(DialogText, Escapes) {
    const std::string leadLast = std::string("A") + std::string(KQ_CP932("あ")).substr(0, 1);
    const std::string so(KQ_CP932("ソ"));  // its second byte is a backslash
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"A\\nB", "A\nB"},
        {"\\qhi\\q", "\"hi\""},
        {"a\\\\b", "a\\b"},
        {"x\\zy", "xy"},       // an unknown escape drops both characters
        {"end\\", "end"},      // a backslash before the terminator
        {leadLast, "A"},       // a lead byte before the terminator
        {so + "n", so + "n"},  // a double-byte character is copied whole
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::vector<char> in(c.in.begin(), c.in.end());
        in.push_back('\0');
        char out[DIALOG_TEXT_SIZE];
        EXPECT_EQ(AdvPart::ReadDialogEscapes(in.data(), out, sizeof out), S_OK);
        EXPECT_EQ(std::string(out), c.out);
    }
}

TEST(DialogText, ALongTextIsCutAndReported) {
    ReportRecorder log;
    const std::string in(1024, 'a');
    char out[DIALOG_TEXT_SIZE];
    EXPECT_EQ(AdvPart::ReadDialogEscapes(in.c_str(), out, sizeof out), E_FAIL);
    EXPECT_EQ(std::string(out), std::string(1023, 'a'));
    EXPECT_TRUE(log.Contains("error"));
    // 1023 bytes fit exactly.
    EXPECT_EQ(AdvPart::ReadDialogEscapes(in.substr(0, 1023).c_str(), out, sizeof out), S_OK);
    // A double-byte character that does not fit whole is left out.
    const std::string pair(KQ_CP932("あ"));
    const std::string tail = std::string(1022, 'b') + pair;
    EXPECT_EQ(AdvPart::ReadDialogEscapes(tail.c_str(), out, sizeof out), E_FAIL);
    EXPECT_EQ(std::string(out), std::string(1022, 'b'));
}

TEST(DialogText, Formats) {
    const struct {
        const char* format;
        std::vector<DialogFormatValue> values;
        HRESULT result;
        std::string out;
    } cases[] = {
        {"%d-%s", {Num(5), Str("x")}, S_OK, "5-x"},
        {"%i|%u|%x|%X|%c|%%",
         {Num(0xFFFFFFFF), Num(0xFFFFFFFF), Num(255), Num(255), Num('Q')},
         S_OK,
         "-1|4294967295|ff|FF|Q|%"},
        {"[%5d][%-5d][%05d][%+d][% d]",
         {Num(42), Num(42), Num(42), Num(42), Num(42)},
         S_OK,
         "[   42][42   ][00042][+42][ 42]"},
        {"[%#x][%#X][%.3d][%8.3d][%.0d]",
         {Num(26), Num(26), Num(7), Num(-7), Num(0)},
         S_OK,
         "[0x1a][0X1A][007][    -007][]"},
        {"[%.2s][%4s][%-4s]", {Str("abc"), Str("ab"), Str("ab")}, S_OK, "[ab][  ab][ab  ]"},
        {"%d", {Num(0x80000000)}, S_OK, "-2147483648"},
        // Refused: the text stops where the formatting failed.
        {"a%nb", {Num(1)}, E_FAIL, "a"},
        {"a%*db", {Num(1), Num(2)}, E_FAIL, "a"},
        {"a%pb", {Num(1)}, E_FAIL, "a"},
        {"a%fb", {Num(1)}, E_FAIL, "a"},
        {"a%ldb", {Num(1)}, E_FAIL, "a"},
        {"a%sb", {Num(1)}, E_FAIL, "a"},                 // a number for %s
        {"a%db", {Str("x")}, E_FAIL, "a"},               // a text for %d
        {"%d,%d,%d", {Num(1), Num(2)}, E_FAIL, "1,2,"},  // more conversions than values
        {"end%", {}, E_FAIL, "end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        char out[DIALOG_TEXT_SIZE];
        EXPECT_EQ(AdvPart::FormatDialogText(c.format, c.values.data(),
                                            static_cast<DWORD>(c.values.size()), out, sizeof out),
                  c.result);
        EXPECT_EQ(std::string(out), c.out);
    }
}

TEST(DialogText, FormattedOutputStopsAtTheBuffer) {
    char out[DIALOG_TEXT_SIZE];
    const DialogFormatValue big[] = {Num(1)};
    EXPECT_EQ(AdvPart::FormatDialogText("%99999999d", big, 1, out, sizeof out), E_FAIL);
    EXPECT_EQ(std::string(out), std::string(1023, ' '));
    char small[6];
    const DialogFormatValue text[] = {Str("abcdefgh")};
    EXPECT_EQ(AdvPart::FormatDialogText("%s", text, 1, small, sizeof small), E_FAIL);
    EXPECT_EQ(std::string(small), "abcde");
}

}  // namespace
