// The C runtime and Win32 string routines as the program knows them: its random generator, the
// bounded formatters (_snprintf_s, sprintf_s, wsprintfA, StringCch*), the safe string copies and
// ASCII case-insensitive comparisons.
//
// Random numbers: the classic linear congruential generator, s = s * 214013 + 2531011, result
// (s >> 16) & 0x7FFF, seed 1 at start. The C library's rand/srand are glibc's own, so the program
// calls crt_rand() / crt_srand() (or platform::Rand / platform::Srand). There is one state per
// process, shared by all threads (updated atomically), so a test that seeds it from its own
// thread controls what any thread of the program draws next.
//
// Format dialect (every formatter here): flags "-+ 0#", width and precision (numbers or '*'),
// and these sizes: none and "l" are 32-bit for integers (a Windows long is 32-bit), "h" 16-bit,
// "hh" 8-bit, "ll", "I64" and "q" 64-bit, "I32" 32-bit, "I", "z", "t", "j" pointer-sized.
// Conversions d i u o x X c s p (p prints the pointer as 16 upper-case hex digits) and %%.
// "%S", "%ls", "%ws" take a UTF-16 (WCHAR) string, "%hs" a narrow string; "%C", "%lc", "%wc" a
// WCHAR; wide text is converted to code page 932 ('?' for characters it lacks). A null string
// prints "(null)". e E f g G a A print a double, except in wsprintfA/wvsprintfA, which (as on
// Windows) know no floating point: there the conversion letter is written as it stands and no
// argument is taken. The same holds for any unknown conversion letter in every formatter. %n
// writes nothing (its pointer argument is taken and ignored).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "platform/kernel/win_types.h"

using errno_t = int;

#ifndef _TRUNCATE
#define _TRUNCATE (static_cast<std::size_t>(-1))
#endif
constexpr errno_t STRUNCATE = 80;

constexpr HRESULT STRSAFE_E_INSUFFICIENT_BUFFER = E_INSUFFICIENT_BUFFER;
constexpr HRESULT STRSAFE_E_INVALID_PARAMETER = E_INVALIDARG;
constexpr HRESULT STRSAFE_E_END_OF_FILE = E_HANDLE_EOF;
constexpr std::size_t STRSAFE_MAX_CCH = 2147483647;

namespace platform {

// The next number of the classic sequence, 0..32767.
int Rand();
void Srand(unsigned seed);

// Formats in the dialect above into a string (no length limit). `windowsDialect` selects the
// wsprintf rules (no floating point).
std::string FormatV(const char* format, va_list args, bool windowsDialect);

}  // namespace platform

inline int crt_rand() {
    return platform::Rand();
}
inline void crt_srand(unsigned seed) {
    platform::Srand(seed);
}

// ---- bounded formatting ----

// Writes at most `count` characters (all that fit when count is _TRUNCATE) and always
// terminates. Returns the length, or -1 when the text was cut. A text longer than the buffer
// with a `count` that does not ask for truncation leaves an empty buffer and returns -1 (errno
// ERANGE). A null buffer or format, or size 0, returns -1 (errno EINVAL).
int _snprintf_s(char* buffer, std::size_t size, std::size_t count, const char* format, ...);
int _vsnprintf_s(char* buffer, std::size_t size, std::size_t count, const char* format,
                 va_list args);
// The whole text or nothing: a text that does not fit leaves an empty buffer and returns -1.
int sprintf_s(char* buffer, std::size_t size, const char* format, ...);
int vsprintf_s(char* buffer, std::size_t size, const char* format, va_list args);

template <std::size_t N>
int _snprintf_s(char (&buffer)[N], std::size_t count, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int r = _vsnprintf_s(buffer, N, count, format, args);
    va_end(args);
    return r;
}
template <std::size_t N>
int sprintf_s(char (&buffer)[N], const char* format, ...) {
    va_list args;
    va_start(args, format);
    int r = vsprintf_s(buffer, N, format, args);
    va_end(args);
    return r;
}

// The buffer is taken to hold 1024 bytes: at most 1023 characters and the terminator are
// written. Returns the number of characters written.
constexpr int WSPRINTF_LIMIT = 1024;
int wsprintfA(LPSTR buffer, LPCSTR format, ...);
int wvsprintfA(LPSTR buffer, LPCSTR format, va_list args);

// ---- strsafe ----
// Every one cuts the text to fit, always terminates (when the size is not 0) and returns S_OK,
// STRSAFE_E_INSUFFICIENT_BUFFER when it had to cut, or STRSAFE_E_INVALID_PARAMETER for a size of
// 0 or above STRSAFE_MAX_CCH, a null pointer, or (StringCchCatA) a destination without a
// terminator within its size.
HRESULT StringCchCopyA(LPSTR dest, std::size_t destSize, LPCSTR src);
HRESULT StringCchCatA(LPSTR dest, std::size_t destSize, LPCSTR src);
HRESULT StringCchPrintfA(LPSTR dest, std::size_t destSize, LPCSTR format, ...);
HRESULT StringCchVPrintfA(LPSTR dest, std::size_t destSize, LPCSTR format, va_list args);
// The length of `text` when it is terminated within `maxSize` characters (*length = 0 and
// STRSAFE_E_INVALID_PARAMETER otherwise). `length` may be null.
HRESULT StringCchLengthA(LPCSTR text, std::size_t maxSize, std::size_t* length);

// ---- Win32 strings ----
// Copies at most maxLength - 1 bytes and always terminates (maxLength > 0). Returns dest.
LPSTR lstrcpynA(LPSTR dest, LPCSTR src, int maxLength);
int lstrlenA(LPCSTR text);  // 0 for null
// -1, 0 or 1 in CompareStringA's NORM_IGNORECASE order.
int lstrcmpiA(LPCSTR a, LPCSTR b);

// ---- C runtime safe strings ----
// 0 on success; EINVAL for a null pointer or a size of 0; ERANGE (destination emptied) when the
// text does not fit; strncpy_s with _TRUNCATE copies what fits and returns STRUNCATE when cut.
errno_t strcpy_s(char* dest, std::size_t destSize, const char* src);
errno_t strcat_s(char* dest, std::size_t destSize, const char* src);
errno_t strncpy_s(char* dest, std::size_t destSize, const char* src, std::size_t count);
template <std::size_t N>
errno_t strcpy_s(char (&dest)[N], const char* src) {
    return strcpy_s(dest, N, src);
}
template <std::size_t N>
errno_t strcat_s(char (&dest)[N], const char* src) {
    return strcat_s(dest, N, src);
}

// ASCII-only case-insensitive comparisons (A-Z fold to a-z; other bytes compare as they are).
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, std::size_t count);

// Radix 2..36; a negative value has a minus sign in radix 10 and is taken as unsigned 32-bit in
// the others. EINVAL for a bad radix or null buffer, ERANGE (buffer emptied) when it is too small.
errno_t _itoa_s(int value, char* buffer, std::size_t size, int radix);
