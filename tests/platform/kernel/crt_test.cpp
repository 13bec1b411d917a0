// The C runtime stand-ins: the classic random sequence, the bounded formatters and their
// truncation results, the safe string copies.
#include "platform/kernel/crt.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Runs the formatter with its last argument false, the setting in which %f and %.2f print numbers.
// The result is a whole string, so no buffer size affects these checks.
std::string Fmt(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = platform::FormatV(format, args, false);
    va_end(args);
    return s;
}

// The same call with the last argument true, which selects the wsprintf rules: a floating-point
// conversion prints only its letter.
std::string WinFmt(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = platform::FormatV(format, args, true);
    va_end(args);
    return s;
}

}  // namespace

TEST(Crt, RandIsTheClassicSequence) {
    crt_srand(1);
    EXPECT_EQ(41, crt_rand());
    EXPECT_EQ(18467, crt_rand());
    EXPECT_EQ(6334, crt_rand());
    // Reseeding restarts it; the state is the process's, so another thread continues it.
    platform::Srand(1);
    // Seeding through platform::Srand and drawing through either name gives one sequence, so both
    // pairs of functions work on the same state.
    EXPECT_EQ(41, platform::Rand());
    int fromThread = -1;
    // The join comes before the check, so the other thread's draw is finished and is the second
    // one after the seed, 18467.
    std::thread([&] { fromThread = crt_rand(); }).join();
    EXPECT_EQ(18467, fromThread);
    // The range stays 0..32767 over a long run.
    crt_srand(0xDEADBEEF);
    int highest = 0;
    for (int i = 0; i < 100000; ++i) {
        int r = crt_rand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
        highest = std::max(highest, r);
    }
    // The top value must really occur, which shows that the range includes 32767. The seed is
    // fixed, so the 100000 draws are the same on each run and the check cannot fail by chance.
    EXPECT_EQ(32767, highest);
}

TEST(Crt, FormatDialect) {
    // The unsigned conversions read the same 32 bits: -5 becomes 4294967296 - 5 = 4294967291, or
    // fffffffb in hexadecimal.
    EXPECT_EQ("-5 4294967291 fffffffb FFFFFFFB", Fmt("%d %u %x %X", -5, -5, -5, -5));
    // A Windows long is 32-bit: %ld / %lu take an int-sized argument.
    EXPECT_EQ("-1 4294967295", Fmt("%ld %lu", -1, 0xFFFFFFFFu));
    EXPECT_EQ("-9000000000 18446744073709551615 123456789abcdef0",
              Fmt("%I64d %I64u %I64x", -9000000000LL, ~0ULL, 0x123456789ABCDEF0ULL));
    EXPECT_EQ("-9000000000 12", Fmt("%lld %I32u", -9000000000LL, 12u));
    // The h and hh sizes cut the argument down before printing: 0x11234 keeps 0x1234 = 4660, 0xFF
    // as a signed byte is -1, and 0x1FF as an unsigned byte is 255.
    EXPECT_EQ("4660 -1 255", Fmt("%hd %hhd %hhu", 0x11234, 0xFF, 0x1FF));
    // Each star takes an int ahead of the value, here width 6 and precision 2, so 3.14159 prints
    // as 3.14 behind two spaces.
    EXPECT_EQ("[  ab][ab  ][00042][  3.14][0x1f]",
              Fmt("[%4s][%-4s][%05d][%*.*f][%#x]", "ab", "ab", 42, 6, 2, 3.14159, 31));
    EXPECT_EQ("(null) abc", Fmt("%s %.3s", static_cast<const char*>(nullptr), "abcdef"));
    // %S and %C take UTF-16 and write code page 932 bytes, while %hs copies its bytes as they are.
    // U+8868 therefore comes out as 0x95 0x5C, the same bytes the %hs argument already holds.
    EXPECT_EQ("\x82\xA0z \x95\x5C x \x95\x5C",
              Fmt("%S %hs %C", u"\u3042z", "\x95\x5C x", u'\u8868'));
    // U+00E9 has no form in code page 932 and becomes a question mark, which the width of 2 then
    // pads on the right.
    EXPECT_EQ("wide \x82\xA0 ? ", Fmt("%ls %ws %-2wc", u"wide", u"\u3042", u'\u00E9'));
    // A pointer prints as 16 upper-case digits with leading zeros and no 0x.
    EXPECT_EQ("000000000000BEEF", Fmt("%p", reinterpret_cast<void*>(0xBEEF)));
    // An unknown conversion loses its percent sign and keeps its letter.
    EXPECT_EQ("100% y", Fmt("100%% %y"));
    int unused = 0;
    // %n prints nothing and stores nothing: the int behind the pointer is still 0 afterwards.
    EXPECT_EQ("ab", Fmt("a%nb", &unused));
    EXPECT_EQ(0, unused);
}

// wsprintf knows no floating point: the conversion letter is written and no argument is taken.
TEST(Crt, WsprintfHasNoFloatingPoint) {
    // This relies on a calling convention that passes doubles and integers in separate registers,
    // as x86-64 System V does. %d can then find 7 although nothing has taken 2.5 from the list.
    EXPECT_EQ("f 7", WinFmt("%f %d", 2.5, 7));
    EXPECT_EQ("x=f", WinFmt("x=%.2f", 1.0));  // the whole conversion gives way to the letter
    EXPECT_EQ("2.50", Fmt("%.2f", 2.5));
    char buffer[WSPRINTF_LIMIT + 16];
    EXPECT_EQ(10, wsprintfA(buffer, "%s=%I64u", "big", 123456ULL));
    EXPECT_STREQ("big=123456", buffer);
}

// wsprintfA writes at most 1023 characters and the terminator.
TEST(Crt, WsprintfCapsAt1024Bytes) {
    std::string longText(3000, 'x');
    char buffer[4096];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(1023, wsprintfA(buffer, "%s", longText.c_str()));
    EXPECT_EQ(1023u, std::strlen(buffer));
    // The terminator sits at index 1023, so index 1024 must still hold the fill character although
    // the array is larger.
    EXPECT_EQ('#', buffer[1024]);
    EXPECT_EQ(5, wsprintfA(buffer, "%s-%u", "ab", 12u));
    EXPECT_STREQ("ab-12", buffer);
}

// Each row gives the buffer size, the character limit, the text, the expected return value and
// what is stored. A limit below the size cuts the text and returns -1; a limit that would allow
// more than the buffer holds empties it instead, unless _TRUNCATE was passed.
TEST(Crt, SnprintfSTruncationTable) {
    struct Case {
        std::size_t size;
        std::size_t count;
        const char* text;
        int result;
        const char* stored;
    } cases[] = {
        {8, _TRUNCATE, "abc", 3, "abc"},
        {8, _TRUNCATE, "abcdefg", 7, "abcdefg"},
        {8, _TRUNCATE, "abcdefgh", -1, "abcdefg"},
        {8, 3, "abc", 3, "abc"},
        {8, 3, "abcdef", -1, "abc"},
        {8, 0, "abc", -1, ""},
        {8, 8, "abcdefg", 7, "abcdefg"},
        {8, 8, "abcdefgh", -1, ""},  // does not fit and no truncation asked: emptied
        {8, 100, "abcdefghij", -1, ""},
    };
    for (const Case& c : cases) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(c.result, _snprintf_s(buffer, c.size, c.count, "%s", c.text))
            << c.size << " " << c.count << " " << c.text;
        EXPECT_STREQ(c.stored, buffer) << c.size << " " << c.count << " " << c.text;
        // The array is larger than each size in the table, so this byte lies just past the claimed
        // end and must keep its fill.
        EXPECT_EQ('#', buffer[c.size]);
    }
    char small[4];
    // Without a size argument the size comes from the array: 4 bytes hold three digits and the
    // terminator.
    EXPECT_EQ(-1, _snprintf_s(small, _TRUNCATE, "%d", 123456));
    EXPECT_STREQ("123", small);
    errno = 0;
    EXPECT_EQ(-1, _snprintf_s(nullptr, 4, _TRUNCATE, "x"));
    EXPECT_EQ(EINVAL, errno);
}

TEST(Crt, SprintfSIsAllOrNothing) {
    char buffer[6];
    EXPECT_EQ(5, sprintf_s(buffer, "%05u", 42u));
    EXPECT_STREQ("00042", buffer);
    errno = 0;
    // Six digits and the terminator need 7 bytes and the buffer has 6. Unlike _snprintf_s with
    // _TRUNCATE, nothing of the text is kept.
    EXPECT_EQ(-1, sprintf_s(buffer, "%d", 123456));
    EXPECT_STREQ("", buffer);
    EXPECT_EQ(ERANGE, errno);
    EXPECT_EQ(-1, sprintf_s(buffer, 0, "x"));
}

// Unlike sprintf_s, these functions keep the part that fits and report the cut through the result
// code. Each row runs through both the copy and the formatter, which must agree.
TEST(Crt, StringCchTruncationTable) {
    char buffer[8];
    struct Case {
        std::size_t size;
        const char* src;
        HRESULT result;
        const char* stored;
    } copies[] = {
        {8, "abc", S_OK, "abc"},
        {8, "abcdefg", S_OK, "abcdefg"},
        {8, "abcdefgh", STRSAFE_E_INSUFFICIENT_BUFFER, "abcdefg"},
        {1, "abc", STRSAFE_E_INSUFFICIENT_BUFFER, ""},
    };
    for (const Case& c : copies) {
        EXPECT_EQ(c.result, StringCchCopyA(buffer, c.size, c.src)) << c.src;
        EXPECT_STREQ(c.stored, buffer) << c.src;
        EXPECT_EQ(c.result, StringCchPrintfA(buffer, c.size, "%s", c.src)) << c.src;
        EXPECT_STREQ(c.stored, buffer) << c.src;
    }
    EXPECT_EQ(STRSAFE_E_INVALID_PARAMETER, StringCchCopyA(buffer, 0, "x"));
    EXPECT_EQ(STRSAFE_E_INVALID_PARAMETER, StringCchCopyA(buffer, STRSAFE_MAX_CCH + 1, "x"));
    EXPECT_EQ(STRSAFE_E_INVALID_PARAMETER, StringCchPrintfA(buffer, 8, nullptr));

    ASSERT_EQ(S_OK, StringCchCopyA(buffer, 8, "ab"));
    EXPECT_EQ(S_OK, StringCchCatA(buffer, 8, "cd"));
    // The buffer holds "abcd" and 8 - 4 - 1 = 3 characters still fit, so "efg" is appended before
    // the failure is returned.
    EXPECT_EQ(STRSAFE_E_INSUFFICIENT_BUFFER, StringCchCatA(buffer, 8, "efghij"));
    EXPECT_STREQ("abcdefg", buffer);
    // With no terminator inside the given size there is no end to append to, so the call is
    // refused as a bad parameter.
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(STRSAFE_E_INVALID_PARAMETER, StringCchCatA(unterminated, 4, "x"));

    // The start value of 99 lets the later check show that a failed call stores 0. "abcd" fails
    // with a limit of 4 because its terminator is the fifth byte.
    std::size_t length = 99;
    EXPECT_EQ(S_OK, StringCchLengthA("abc", 4, &length));
    EXPECT_EQ(3u, length);
    EXPECT_EQ(STRSAFE_E_INVALID_PARAMETER, StringCchLengthA("abcd", 4, &length));
    EXPECT_EQ(0u, length);
    EXPECT_EQ(STRSAFE_E_INVALID_PARAMETER, StringCchLengthA(nullptr, 4, &length));
    EXPECT_EQ(S_OK, StringCchLengthA("", 1, nullptr));
}

TEST(Crt, Win32Strings) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // The count includes the terminator, so 4 copies three characters and 1 leaves an empty
    // string.
    EXPECT_EQ(buffer, lstrcpynA(buffer, "abcdefgh", 4));
    EXPECT_STREQ("abc", buffer);
    EXPECT_STREQ("", lstrcpynA(buffer, "abc", 1));
    EXPECT_STREQ("abc", lstrcpynA(buffer, "abc", 8));
    EXPECT_EQ(3, lstrlenA("abc"));
    EXPECT_EQ(0, lstrlenA(nullptr));
    EXPECT_EQ(0, lstrcmpiA("Title.4ag", "TITLE.4AG"));
    // The results are exactly -1 and 1, not just a sign. In the next check the double-byte
    // character sorts after "z".
    EXPECT_EQ(-1, lstrcmpiA("a", "B"));
    EXPECT_EQ(1, lstrcmpiA("\x82\xA0", "z"));
}

TEST(Crt, SafeCopies) {
    char buffer[6];
    EXPECT_EQ(0, strcpy_s(buffer, "abcde"));
    EXPECT_STREQ("abcde", buffer);
    EXPECT_EQ(ERANGE, strcpy_s(buffer, "abcdef"));
    EXPECT_STREQ("", buffer);
    EXPECT_EQ(EINVAL, strcpy_s(buffer, sizeof buffer, nullptr));
    EXPECT_EQ(0, strcpy_s(buffer, "ab"));
    EXPECT_EQ(0, strcat_s(buffer, "cde"));
    EXPECT_STREQ("abcde", buffer);
    EXPECT_EQ(ERANGE, strcat_s(buffer, "f"));
    EXPECT_STREQ("", buffer);
    EXPECT_EQ(0, strncpy_s(buffer, sizeof buffer, "abcdef", 3));
    EXPECT_STREQ("abc", buffer);
    EXPECT_EQ(STRUNCATE, strncpy_s(buffer, sizeof buffer, "abcdefgh", _TRUNCATE));
    EXPECT_STREQ("abcde", buffer);
    // Seven characters and a terminator need 8 bytes and the buffer has 6. With an explicit count
    // that is an error that empties the buffer, where _TRUNCATE above kept five characters.
    EXPECT_EQ(ERANGE, strncpy_s(buffer, sizeof buffer, "abcdefgh", 7));
    EXPECT_STREQ("", buffer);

    EXPECT_EQ(0, _stricmp("ABC", "abc"));
    EXPECT_LT(_stricmp("a", "B"), 0);
    // These are the full-width A and a of code page 932, which differ only in case but are not
    // folded.
    EXPECT_NE(0, _stricmp("\x82\x60", "\x82\x81"));  // ASCII only
    EXPECT_EQ(0, _strnicmp("abcX", "ABCy", 3));
    EXPECT_GT(_strnicmp("abcY", "ABCx", 4), 0);

    char number[12];
    EXPECT_EQ(0, _itoa_s(-123, number, sizeof number, 10));
    EXPECT_STREQ("-123", number);
    // Only base 10 writes a minus sign; in base 16 the value prints as its 32-bit pattern.
    EXPECT_EQ(0, _itoa_s(-1, number, sizeof number, 16));
    EXPECT_STREQ("ffffffff", number);
    EXPECT_EQ(0, _itoa_s(5, number, sizeof number, 2));
    EXPECT_STREQ("101", number);
    // Five digits and the terminator need 6 bytes, one more than the size given, and the buffer is
    // left empty.
    EXPECT_EQ(ERANGE, _itoa_s(12345, number, 5, 10));
    EXPECT_STREQ("", number);
    EXPECT_EQ(EINVAL, _itoa_s(1, number, sizeof number, 1));
}
