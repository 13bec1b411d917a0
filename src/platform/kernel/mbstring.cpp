/*
 * Compares, searches and walks strings as sequences of code page 932 characters, so that the
 * second byte of a double-byte character is not taken for a character of its own. Searching and
 * counting step with Cp932CharAt, whose length 0 marks the terminator. Comparisons run through one
 * of three loops: for two NUL-terminated strings, for a limit in characters or bytes, and for
 * explicit lengths. With case ignored, all three fold both codes before comparing them. The
 * recorded locale name is the only state that changes, and no other routine here reads it.
 */
#include "platform/kernel/mbstring.h"

#include <strings.h>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/kernel/cp932.h"
#include "platform/kernel/win_error.h"

namespace platform {
namespace {

using Bytes = const unsigned char*;

// Built at compile time; only the 26 capitals change ('A', 65, becomes 97), so bytes of 0x80 and
// above map to themselves.
constexpr std::array<unsigned char, 256> MakeAsciiFold() {
    std::array<unsigned char, 256> t{};
    for (unsigned i = 0; i < 256; ++i)
        t[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + ('a' - 'A') : i);
    return t;
}
constexpr std::array<unsigned char, 256> kAsciiFold = MakeAsciiFold();

inline unsigned Fold(unsigned code, bool ignoreCase) {
    if (!ignoreCase) return code;
    if (code < 0x100) return kAsciiFold[code];
    return Cp932FoldCase(code);
}

// Only for codes already known to differ: equal ones would give 1.
inline int Sign(unsigned a, unsigned b) {
    return a < b ? -1 : 1;
}

// The character at p[0..) when at most `left` bytes may be read; a lead byte whose trail lies
// past `left` gives *cut = true (the character is not compared).
inline unsigned CharWithin(Bytes p, std::size_t left, std::size_t* length, bool* cut) {
    unsigned b = p[0];
    *cut = false;
    if (b == 0) {
        *length = 0;
        return 0;
    }
    if (IsCp932LeadByte(static_cast<unsigned char>(b))) {
        // Callers pass `left` of at least 1, so p[0] may be read; the trail byte may be read only
        // when `left` is 2 or more.
        if (left < 2) {
            *cut = true;
            *length = 0;
            return 0;
        }
        if (p[1] != 0) {
            *length = 2;
            return (b << 8) | p[1];
        }
    }
    *length = 1;
    return b;
}

// One loop for both kinds of limit: `count` is in bytes with byBytes, otherwise in characters.
// Equal characters have equal lengths, folded or not, so ia and ib advance together.
int CompareBounded(Bytes a, Bytes b, std::size_t count, bool byBytes, bool ignoreCase) {
    std::size_t ia = 0, ib = 0, chars = 0;
    for (;;) {
        // Tested before any read, so nothing at or past the limit is looked at, and strings equal
        // up to there compare as equal.
        if (byBytes ? (ia >= count || ib >= count) : chars >= count) return 0;
        std::size_t la, lb;
        bool cutA = false, cutB = false;
        unsigned ca, cb;
        if (byBytes) {
            ca = CharWithin(a + ia, count - ia, &la, &cutA);
            cb = CharWithin(b + ib, count - ib, &lb, &cutB);
        } else {
            ca = Cp932CharAt(a + ia, &la);
            cb = Cp932CharAt(b + ib, &lb);
        }
        ca = Fold(ca, ignoreCase);
        cb = Fold(cb, ignoreCase);
        // A cut character has code 0 and sorts below any real one: with a count of 2, the bytes 41
        // 82 A0 against 41 42 compare 0 with 0x42 and give -1.
        if (ca != cb) return Sign(ca, cb);
        if (ca == 0) return 0;  // both ended (or were cut at the count)
        ia += la;
        ib += lb;
        ++chars;
    }
}

int CompareWhole(Bytes a, Bytes b, bool ignoreCase) {
    for (std::size_t i = 0;;) {
        unsigned x = a[i], y = b[i];
        // Both plain ASCII: the common case of file names.
        if (x < 0x80 && y < 0x80) {
            // At a character boundary a byte below 0x80 is a whole character, so the table is
            // enough and no trail byte needs looking at.
            if (ignoreCase) {
                x = kAsciiFold[x];
                y = kAsciiFold[y];
            }
            if (x != y) return Sign(x, y);
            if (x == 0) return 0;
            ++i;
            continue;
        }
        std::size_t la, lb;
        // At least one side is 0x80 or above here, and folding does not bring such a code below
        // 0x80. Equal codes are therefore not the terminator, and the step below is at least 1.
        unsigned ca = Fold(Cp932CharAt(a + i, &la), ignoreCase);
        unsigned cb = Fold(Cp932CharAt(b + i, &lb), ignoreCase);
        if (ca != cb) return Sign(ca, cb);
        // Equal codes have equal lengths, so both strings stay in step.
        i += la;
    }
}

// Reads one character of a string of `n` bytes at position i (n = SIZE_MAX: up to the NUL);
// false at the end.
inline bool NextChar(Bytes s, std::size_t n, std::size_t& i, unsigned* code) {
    if (i >= n) return false;
    unsigned x = s[i];
    // Only an unbounded string ends at a NUL; with an explicit length the NUL is returned as code
    // 0.
    if (n == SIZE_MAX && x == 0) return false;
    // The index test comes before s[i + 1] is read, so a lead byte in the last position counts as
    // a single-byte character and nothing past the length is touched.
    if (IsCp932LeadByte(static_cast<unsigned char>(x)) && i + 1 < n && s[i + 1] != 0) {
        *code = (x << 8) | s[i + 1];
        i += 2;
    } else {
        *code = x;
        i += 1;
    }
    return true;
}

// Holds only pointers to string literals, so swapping the pointer atomically is enough and a
// returned name stays valid.
std::atomic<const char*> g_localeName{"C"};

}  // namespace

unsigned Cp932FoldCase(unsigned code) {
    if (code < 0x100) return kAsciiFold[code];
    if (code >= 0x8260 && code <= 0x8279) return code + 0x21;  // full-width Latin
    if (code >= 0x839F && code <= 0x83B6) return code + 0x20;  // Greek
    if (code >= 0x8440 && code <= 0x8460) {                    // Cyrillic (0x847F is no character)
        unsigned lower = code + 0x30;
        // The small letters skip 0x847F, so capitals from 0x844F on move by one more: 0x844E gives
        // 0x847E, but 0x844F gives 0x8480.
        return lower >= 0x847F ? lower + 1 : lower;
    }
    return code;
}

int CompareCp932(const char* a, int aLength, const char* b, int bLength, bool ignoreCase) {
    auto pa = reinterpret_cast<Bytes>(a);
    auto pb = reinterpret_cast<Bytes>(b);
    // With neither length given, the loop with the ASCII shortcut does the work; a single explicit
    // length is enough to need the general loop below.
    if (aLength < 0 && bLength < 0) return CompareWhole(pa, pb, ignoreCase);
    std::size_t na = aLength < 0 ? SIZE_MAX : static_cast<std::size_t>(aLength);
    std::size_t nb = bLength < 0 ? SIZE_MAX : static_cast<std::size_t>(bLength);
    std::size_t ia = 0, ib = 0;
    for (;;) {
        unsigned ca = 0, cb = 0;
        bool hasA = NextChar(pa, na, ia, &ca);
        bool hasB = NextChar(pb, nb, ib, &cb);
        // When one string runs out first it is the smaller: "ab" with length 2 against "abc" gives
        // -1. An explicit length that takes in a NUL makes a string longer, so "a" with length 2
        // sorts after "a" with length -1.
        if (!hasA || !hasB) return hasA == hasB ? 0 : (hasA ? 1 : -1);
        ca = Fold(ca, ignoreCase);
        cb = Fold(cb, ignoreCase);
        if (ca != cb) return Sign(ca, cb);
    }
}

namespace {
// A plain (possibly signed) char or an unsigned char value as the byte it stands for; EOF (-1)
// becomes 0xFF, which is in no class.
inline int AsByte(int c) {
    return c & 0xFF;
}
}  // namespace

bool MbIsSpace(int c) {
    c = AsByte(c);
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}
bool MbIsDigit(int c) {
    c = AsByte(c);
    return c >= '0' && c <= '9';
}
// A signed char holding 0xB1 arrives as -79; the mask turns it back into 0xB1, which lies in the
// katakana range.
bool MbIsAlpha(int c) {
    c = AsByte(c);
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xA6 && c <= 0xDF);
}

const char* SetProgramLocale(const char* name) {
    if (name == nullptr) return g_localeName.load();
    static const char* const kJapaneseNames[] = {"Japanese", "Japanese_Japan", "Japanese_Japan.932",
                                                 "jpn",      ".932",           "ja_JP"};
    for (const char* j : kJapaneseNames) {
        // The caller's spelling is only matched, not kept; every accepted name is recorded as the
        // same literal.
        if (strcasecmp(name, j) == 0) {
            g_localeName.store("Japanese_Japan.932");
            return g_localeName.load();
        }
    }
    // Unlike the Japanese names this one must match in case: "c" is refused.
    if (std::strcmp(name, "C") == 0) {
        g_localeName.store("C");
        return "C";
    }
    return nullptr;
}

}  // namespace platform

int CompareStringA(LCID, DWORD flags, LPCSTR a, int aLength, LPCSTR b, int bLength) {
    if ((flags & ~(NORM_IGNORECASE | SORT_STRINGSORT)) != 0 || a == nullptr || b == nullptr ||
        aLength < -1 || bLength < -1) {
        // The result 0 lies outside the three CSTR_ values, so a caller can tell failure from an
        // answer.
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int c = platform::CompareCp932(a, aLength, b, bLength, (flags & NORM_IGNORECASE) != 0);
    return c < 0 ? CSTR_LESS_THAN : (c == 0 ? CSTR_EQUAL : CSTR_GREATER_THAN);
}

int _mbscmp(const unsigned char* a, const unsigned char* b) {
    if (a == nullptr || b == nullptr) return _NLSCMPERROR;
    return platform::CompareWhole(a, b, false);
}

int _mbsicmp(const unsigned char* a, const unsigned char* b) {
    if (a == nullptr || b == nullptr) return _NLSCMPERROR;
    return platform::CompareWhole(a, b, true);
}

int _mbsncmp(const unsigned char* a, const unsigned char* b, std::size_t count) {
    // The count is tested before the pointers, so a count of 0 gives 0 even with a null string;
    // the two byte-counted routines below keep the same order.
    if (count == 0) return 0;
    if (a == nullptr || b == nullptr) return _NLSCMPERROR;
    return platform::CompareBounded(a, b, count, false, false);
}

int _mbsnbcmp(const unsigned char* a, const unsigned char* b, std::size_t count) {
    if (count == 0) return 0;
    if (a == nullptr || b == nullptr) return _NLSCMPERROR;
    return platform::CompareBounded(a, b, count, true, false);
}

int _mbsnbicmp(const unsigned char* a, const unsigned char* b, std::size_t count) {
    if (count == 0) return 0;
    if (a == nullptr || b == nullptr) return _NLSCMPERROR;
    return platform::CompareBounded(a, b, count, true, true);
}

unsigned char* _mbschr(const unsigned char* s, unsigned int c) {
    if (s == nullptr) return nullptr;
    for (;;) {
        std::size_t len;
        unsigned code = platform::Cp932CharAt(s, &len);
        // Compared before the end test, so that c = 0 finds the terminator. In the bytes 83 5C 5C
        // a search for 0x5C gives offset 2, as the first 5C is a trail byte.
        if (code == c) return const_cast<unsigned char*>(s);
        if (len == 0) return nullptr;
        s += len;
    }
}

// Searches forward and remembers the latest match, because read from the end a byte does not show
// whether it is a trail byte.
unsigned char* _mbsrchr(const unsigned char* s, unsigned int c) {
    if (s == nullptr) return nullptr;
    const unsigned char* found = nullptr;
    for (;;) {
        std::size_t len;
        unsigned code = platform::Cp932CharAt(s, &len);
        if (code == c) found = s;
        if (len == 0) return const_cast<unsigned char*>(found);
        s += len;
    }
}

unsigned char* _mbsstr(const unsigned char* s, const unsigned char* needle) {
    if (s == nullptr || needle == nullptr) return nullptr;
    std::size_t n = std::strlen(reinterpret_cast<const char*>(needle));
    if (n == 0) return const_cast<unsigned char*>(s);
    for (;;) {
        if (std::memcmp(s, needle, n) == 0) {
            // The match must not end in the middle of a character of s.
            const unsigned char* p = s;
            // Walks the matched bytes by character: a needle of the lone byte 83 matches the start
            // of 83 5C, but the walk lands on s + 2 instead of s + 1 and the match is dropped. The
            // matched bytes hold no NUL, so each step moves on.
            while (p < s + n) {
                std::size_t len;
                platform::Cp932CharAt(p, &len);
                p += len;
            }
            if (p == s + n) return const_cast<unsigned char*>(s);
        }
        std::size_t len;
        platform::Cp932CharAt(s, &len);
        if (len == 0) return nullptr;
        s += len;
    }
}

std::size_t _mbslen(const unsigned char* s) {
    if (s == nullptr) return 0;
    std::size_t count = 0;
    for (;;) {
        std::size_t len;
        platform::Cp932CharAt(s, &len);
        if (len == 0) return count;
        s += len;
        ++count;
    }
}

unsigned char* _mbsinc(const unsigned char* p) {
    if (p == nullptr) return nullptr;
    std::size_t len;
    platform::Cp932CharAt(p, &len);
    // Moves at least one byte even at a NUL, which the loop in _mbsdec needs in order to end.
    return const_cast<unsigned char*>(p + (len == 0 ? 1 : len));
}

// Walks from `start`, which must be a character boundary, as boundaries cannot be told reliably
// backwards. If `current` points at a trail byte, the result is the start of that same character.
unsigned char* _mbsdec(const unsigned char* start, const unsigned char* current) {
    if (start == nullptr || current == nullptr || current <= start) return nullptr;
    const unsigned char* p = start;
    for (;;) {
        const unsigned char* next = _mbsinc(p);
        if (next >= current) return const_cast<unsigned char*>(p);
        p = next;
    }
}

namespace {

// Compares whole characters, so a set of 83 5C does not hold 0x5C. The terminator is not a member.
bool SetHolds(const unsigned char* set, unsigned code) {
    for (;;) {
        std::size_t len;
        unsigned c = platform::Cp932CharAt(set, &len);
        if (len == 0) return false;
        if (c == code) return true;
        set += len;
    }
}

std::size_t Span(const unsigned char* s, const unsigned char* set, bool inSet) {
    if (s == nullptr || set == nullptr) return 0;
    const unsigned char* p = s;
    for (;;) {
        std::size_t len;
        unsigned code = platform::Cp932CharAt(p, &len);
        // The end is tested first, so both kinds of run stop at the terminator; without it the
        // "not in set" run would go past the end. The result is in bytes: for 83 5C 41 and the set
        // "A", _mbscspn gives 2.
        if (len == 0 || SetHolds(set, code) != inSet) return static_cast<std::size_t>(p - s);
        p += len;
    }
}

}  // namespace

std::size_t _mbsspn(const unsigned char* s, const unsigned char* set) {
    return Span(s, set, true);
}
std::size_t _mbscspn(const unsigned char* s, const unsigned char* set) {
    return Span(s, set, false);
}
