// Multibyte (code page 932) string routines of the C runtime, CompareStringA, the program's
// locale and its byte classes.
//
// Characters: a lead byte (0x81-0x9F, 0xE0-0xFC) followed by a byte other than NUL is one
// double-byte character whose code is lead*256+trail; every other byte is a character of its own
// whose code is the byte (a lead byte at the end, or before a NUL, too). Codes compare as unsigned
// numbers, so every double-byte character sorts after every single byte.
//
// Case folding (the _mbsi* routines, CompareStringA with NORM_IGNORECASE, lstrcmpiA): ASCII A-Z
// fold to a-z; the full-width Latin capitals 0x8260-0x8279 fold to 0x8281-0x829A, the Greek
// capitals 0x839F-0x83B6 to 0x83BF-0x83D6, the Cyrillic capitals 0x8440-0x8460 to 0x8470-0x8491.
// Nothing else folds: half-width and full-width forms stay distinct, hiragana and katakana too.
//
// CompareStringA order (whatever the locale argument says, so the archive writer and reader
// agree on every machine): the two strings are cut into characters, each character is replaced
// by its code (folded with NORM_IGNORECASE), and the code sequences compare lexicographically, a
// proper prefix first. This is a total order on the folded strings, hence a strict weak order on
// the strings; two names are equal exactly when they differ only in the case of the letters
// above. With an explicit length, a NUL inside the length is a character (code 0).
#pragma once

#include <cstddef>

#include "platform/kernel/win_types.h"

using LCID = DWORD;

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_INVARIANT = 0x007F;
constexpr LCID LOCALE_NEUTRAL = 0x0000;
constexpr LCID LANG_USER_DEFAULT = 0x0400;
constexpr LCID LANG_SYSTEM_DEFAULT = 0x0800;

constexpr DWORD NORM_IGNORECASE = 0x00000001;
constexpr DWORD NORM_IGNORENONSPACE = 0x00000002;
constexpr DWORD NORM_IGNORESYMBOLS = 0x00000004;
constexpr DWORD SORT_STRINGSORT = 0x00001000;
constexpr DWORD NORM_IGNOREKANATYPE = 0x00010000;
constexpr DWORD NORM_IGNOREWIDTH = 0x00020000;

constexpr int CSTR_LESS_THAN = 1;
constexpr int CSTR_EQUAL = 2;
constexpr int CSTR_GREATER_THAN = 3;

// The C runtime's answer for a comparison with a null argument.
constexpr int _NLSCMPERROR = 0x7FFFFFFF;

// Compares in the order described above. Flags: 0 (codes as they are) or NORM_IGNORECASE,
// SORT_STRINGSORT accepted and without effect; any other flag fails (0, last error 87), as do a
// null string and a length below -1. The locale is not looked at.
int CompareStringA(LCID locale, DWORD flags, LPCSTR a, int aLength, LPCSTR b, int bLength);

// -1, 0 or 1 (or _NLSCMPERROR for a null argument).
int _mbscmp(const unsigned char* a, const unsigned char* b);
// At most `count` characters.
int _mbsncmp(const unsigned char* a, const unsigned char* b, std::size_t count);
// At most `count` bytes; a double-byte character of which only the lead byte lies within the
// count is not compared (it counts as the end of its string).
int _mbsnbcmp(const unsigned char* a, const unsigned char* b, std::size_t count);
int _mbsicmp(const unsigned char* a, const unsigned char* b);
int _mbsnbicmp(const unsigned char* a, const unsigned char* b, std::size_t count);

// The first / last character equal to `c` (a byte or lead*256+trail); c = 0 finds the
// terminator. Null when absent.
unsigned char* _mbschr(const unsigned char* s, unsigned int c);
unsigned char* _mbsrchr(const unsigned char* s, unsigned int c);
// The first occurrence of `needle` that starts on a character boundary; `s` for an empty needle.
unsigned char* _mbsstr(const unsigned char* s, const unsigned char* needle);
// Number of characters.
std::size_t _mbslen(const unsigned char* s);
// The next character (one byte past a NUL, as the C runtime does).
unsigned char* _mbsinc(const unsigned char* p);
// The character before `current`, or null when current <= start.
unsigned char* _mbsdec(const unsigned char* start, const unsigned char* current);
// Length in bytes of the leading run of characters that are / are not in `set`.
std::size_t _mbsspn(const unsigned char* s, const unsigned char* set);
std::size_t _mbscspn(const unsigned char* s, const unsigned char* set);

// The same with plain char strings.
inline int _mbscmp(const char* a, const char* b) {
    return _mbscmp(reinterpret_cast<const unsigned char*>(a),
                   reinterpret_cast<const unsigned char*>(b));
}
inline int _mbsncmp(const char* a, const char* b, std::size_t count) {
    return _mbsncmp(reinterpret_cast<const unsigned char*>(a),
                    reinterpret_cast<const unsigned char*>(b), count);
}
inline int _mbsnbcmp(const char* a, const char* b, std::size_t count) {
    return _mbsnbcmp(reinterpret_cast<const unsigned char*>(a),
                     reinterpret_cast<const unsigned char*>(b), count);
}
inline int _mbsicmp(const char* a, const char* b) {
    return _mbsicmp(reinterpret_cast<const unsigned char*>(a),
                    reinterpret_cast<const unsigned char*>(b));
}
inline int _mbsnbicmp(const char* a, const char* b, std::size_t count) {
    return _mbsnbicmp(reinterpret_cast<const unsigned char*>(a),
                      reinterpret_cast<const unsigned char*>(b), count);
}
inline char* _mbschr(const char* s, unsigned int c) {
    return reinterpret_cast<char*>(_mbschr(reinterpret_cast<const unsigned char*>(s), c));
}
inline char* _mbsrchr(const char* s, unsigned int c) {
    return reinterpret_cast<char*>(_mbsrchr(reinterpret_cast<const unsigned char*>(s), c));
}
inline char* _mbsstr(const char* s, const char* needle) {
    return reinterpret_cast<char*>(_mbsstr(reinterpret_cast<const unsigned char*>(s),
                                           reinterpret_cast<const unsigned char*>(needle)));
}
inline std::size_t _mbslen(const char* s) {
    return _mbslen(reinterpret_cast<const unsigned char*>(s));
}

namespace platform {

// The code of the character at `p` (see above) and its length in bytes (0 at the terminator).
inline unsigned Cp932CharAt(const unsigned char* p, std::size_t* length) {
    unsigned b = p[0];
    if (b == 0) {
        *length = 0;
        return 0;
    }
    if (((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && p[1] != 0) {
        *length = 2;
        return (b << 8) | p[1];
    }
    *length = 1;
    return b;
}

// The case fold described above, for one character code.
unsigned Cp932FoldCase(unsigned code);

// The comparison behind CompareStringA: <0, 0, >0. A length of -1 means up to the NUL.
int CompareCp932(const char* a, int aLength, const char* b, int bLength, bool ignoreCase);

// Byte classes of the C runtime under the program's Japanese locale (bytes, not characters):
//   MbIsSpace: 0x09-0x0D and 0x20;
//   MbIsDigit: '0'-'9';
//   MbIsAlpha: 'A'-'Z', 'a'-'z' and the half-width katakana letters 0xA6-0xDF (with the sound
//              marks 0xDE, 0xDF and the prolonged-sound mark 0xB0), which that locale counts as
//              letters; the half-width punctuation 0xA1-0xA5 is not.
// Every other byte of 0x80 and above, lead bytes included, is none of these. The argument may be
// a plain char (negative for bytes of 0x80 and above), an unsigned char value or EOF.
bool MbIsSpace(int c);
bool MbIsDigit(int c);
bool MbIsAlpha(int c);
inline bool MbIsAlnum(int c) {
    return MbIsAlpha(c) || MbIsDigit(c);
}

// The program's setlocale(LC_ALL, name): "Japanese" (any case; also "Japanese_Japan",
// "Japanese_Japan.932", "jpn", ".932", "ja_JP") selects the Japanese locale and returns its name
// "Japanese_Japan.932"; "C" returns "C"; null returns the current name; anything else returns null
// and changes nothing. The routines here are always code page 932, so the choice is recorded
// only; the C library's own locale is left alone (number formatting stays "C").
const char* SetProgramLocale(const char* name);

}  // namespace platform
