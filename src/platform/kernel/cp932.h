// Code page 932 (the Japanese ANSI code page): lead bytes, character stepping and conversion to
// and from UTF-16 and UTF-8.
//
// The mapping is glibc iconv's "CP932", read once into tables at first use (so conversions are
// table look-ups, safe from any thread):
//   - single bytes 0x00-0x7F are ASCII (0x5C stays U+005C, 0x7E stays U+007E), 0xA1-0xDF the
//     half-width katakana U+FF61-U+FF9F; 0x80, 0xA0 and 0xFD-0xFF do not decode;
//   - lead bytes are 0x81-0x9F and 0xE0-0xFC, trail bytes 0x40-0x7E and 0x80-0xFC; the user-defined
//     area 0xF040-0xF9FC maps to U+E000-U+E757.
//
// How a string is cut into characters by CharNextA, the _mbs routines and CompareStringA: a lead
// byte followed by any byte other than NUL (within the given length) forms a double-byte
// character; a lead byte at the end or before a NUL is a character of its own. The conversions
// below look at the trail byte more closely, as follows.
//
// Bytes that do not decode:
//   - MultiByteToWideChar with MB_ERR_INVALID_CHARS fails (0, last error 1113); without it each
//     undecodable character becomes U+30FB (the code page's default character, "・");
//   - Cp932ToUtf16/Cp932ToUtf8 give U+FFFD for each, never dropping one silently; the *Strict
//     forms report failure instead.
// A pair whose lead byte is followed by a byte outside the trail range gives one replacement for
// the lead byte alone, and the following byte is read again as the start of a character. A pair
// within the ranges that has no mapping gives one replacement for both bytes.
//
// Encoding: WideCharToMultiByte follows iconv, including its one-way fits (U+00A5 YEN SIGN to
// 0x5C, U+203E OVERLINE to 0x7E, U+2016, U+2212, U+301C ... to the code page's look-alikes);
// WC_NO_BEST_FIT_CHARS, Utf8ToCp932 and Utf16ToCp932 accept only characters that come back
// unchanged when decoded, so a Linux name holding "¥" can never turn into a path separator.
//
// Texts in source are written as UTF-8 with KQ_CP932 (cp932_literal.h), which gives the bytes of
// the same iconv mapping at compile time.
#pragma once

#include <string>
#include <string_view>

#include "platform/kernel/win_types.h"

namespace platform {

// CP932 bytes to UTF-8; each undecodable character becomes U+FFFD.
std::string Cp932ToUtf8(std::string_view cp932);
// CP932 bytes to UTF-8; false (out untouched) when any byte does not decode.
bool Cp932ToUtf8Strict(std::string_view cp932, std::string* out);
// UTF-8 to CP932; false (out untouched) when a character has no CP932 form that decodes back to
// it, or when the UTF-8 is malformed.
bool Utf8ToCp932(std::string_view utf8, std::string* out);

// CP932 bytes to UTF-16; each undecodable character becomes U+FFFD.
std::u16string Cp932ToUtf16(std::string_view cp932);
// UTF-16 to CP932 under the same strict rule as Utf8ToCp932 (lone surrogates fail too).
bool Utf16ToCp932(std::u16string_view utf16, std::string* out);

// UTF-16 to UTF-8 and back, for the "W" calls that meet Linux. Lone surrogates become U+FFFD;
// Utf8ToUtf16 gives U+FFFD for each malformed byte.
std::string Utf16ToUtf8(std::u16string_view utf16);
std::u16string Utf8ToUtf16(std::string_view utf8);

// True for 0x81-0x9F and 0xE0-0xFC.
constexpr bool IsCp932LeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
// True for 0x40-0x7E and 0x80-0xFC.
constexpr bool IsCp932TrailByte(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// The UTF-16 unit of one CP932 character (a byte or lead*256+trail), or 0 when it does not decode
// (code 0 itself gives 0 too).
char16_t Cp932CodeToUnicode(unsigned code);

}  // namespace platform

// ---- Win32 ----

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_THREAD_ACP = 3;

constexpr DWORD MB_PRECOMPOSED = 0x1;
constexpr DWORD MB_COMPOSITE = 0x2;
constexpr DWORD MB_USEGLYPHCHARS = 0x4;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;

constexpr DWORD WC_COMPOSITECHECK = 0x200;
constexpr DWORD WC_DISCARDNS = 0x10;
constexpr DWORD WC_SEPCHARS = 0x20;
constexpr DWORD WC_DEFAULTCHAR = 0x40;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;

// Lead bytes of the active code page (always 932 here).
BOOL IsDBCSLeadByte(BYTE testChar);
// Lead bytes of code page 932 (also CP_ACP, CP_OEMCP, CP_THREAD_ACP); FALSE for any other page.
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar);

// The next character (a double-byte character counts as one); stays on the terminating NUL.
LPSTR CharNextA(LPCSTR current);
// The character before `current` (never before `start`), found by scanning from `start`.
LPSTR CharPrevA(LPCSTR start, LPCSTR current);

// Code page 932 (CP_ACP, CP_OEMCP, CP_THREAD_ACP mean 932) to UTF-16. Length -1 means up to and
// including the NUL. Output size 0 asks for the size. Results: the number of units written or
// needed; 0 with 87 on bad arguments, 122 when the buffer is too small, 1113 when
// MB_ERR_INVALID_CHARS is given and a byte does not decode.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength,
                        LPWSTR wide, int wideLength);

// UTF-16 to code page 932, same conventions. A character without a CP932 form becomes the default
// character (the first character of `defaultChar`, or "?") and sets *usedDefaultChar; a surrogate
// pair becomes one default character.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR multiByte,
                        int multiByteLength, LPCSTR defaultChar, BOOL* usedDefaultChar);
