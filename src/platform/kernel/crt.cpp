/*
 * Provides printf-style formatting, bounded copying, string helpers and a random number generator
 * with Windows results and argument sizes. FormatV walks the format, has ReadConversion parse each
 * conversion into a Conversion, and has AppendConversion fetch the argument and append its text to
 * a growing std::string. The public formatting calls then fit that string into the caller's
 * buffer, either cutting it or emptying the buffer and failing. Arguments must be taken strictly
 * in format order, because the helpers advance one shared va_list. The random state is the one
 * global kept here.
 */
#include "platform/kernel/crt.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/kernel/cp932.h"
#include "platform/kernel/mbstring.h"

namespace platform {
namespace {

// Shared by all threads; starting at 1 makes an unseeded program behave as after Srand(1).
std::atomic<std::uint32_t> g_randState{1};

// How wide the integer argument is; kDefault is a 32-bit int, and the other values come from the
// prefixes in ReadSize.
enum class Size { kDefault, kChar, kShort, kLong64, kPointer };

// Appends `text` padded to `width` (left-justified with '-').
void AppendPadded(std::string& out, const std::string& text, int width, bool left) {
    // Counts bytes, so a double-byte character fills two columns. A width of -1 or one shorter
    // than the text gives no padding, and the text is never cut.
    int pad = width - static_cast<int>(text.size());
    if (pad > 0 && !left) out.append(static_cast<size_t>(pad), ' ');
    out += text;
    if (pad > 0 && left) out.append(static_cast<size_t>(pad), ' ');
}

std::string WideToCp932(const char16_t* s, int precision) {
    std::string out;
    size_t n = 0;
    while (s[n] != 0 && (precision < 0 || n < static_cast<size_t>(precision))) ++n;
    // WideCharToMultiByte rejects a length of 0 as a bad argument, so empty text has to return
    // before the call.
    if (n == 0) return out;
    // The first call only measures and the second fills exactly that size. The length is explicit,
    // so no terminator ends up in the string.
    int bytes = WideCharToMultiByte(932, 0, s, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<size_t>(bytes));
    WideCharToMultiByte(932, 0, s, static_cast<int>(n), out.data(), bytes, nullptr, nullptr);
    return out;
}

// snprintf of one conversion into out.
template <class T>
void AppendC(std::string& out, const std::string& pattern, T value) {
    // Most numbers fit here; a large width or precision does not, and then the length snprintf
    // reported sizes a second run.
    char small[128];
    int n = std::snprintf(small, sizeof small, pattern.c_str(), value);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof small) {
        out.append(small, static_cast<size_t>(n));
        return;
    }
    // One byte more than the text, for the NUL snprintf writes; it is not appended. The second run
    // is possible because `value` is an already fetched argument, not a va_list.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), pattern.c_str(), value);
    out.append(big.data(), static_cast<size_t>(n));
}

// One conversion of a format: its flags, width and precision (-1: none), argument size and letter.
struct Conversion {
    std::string flags;
    int width = -1;
    int precision = -1;
    Size size = Size::kDefault;
    bool wide = false;    // l / w on c and s
    bool narrow = false;  // h on c and s
    char conv = 0;        // 0: the format ended inside the conversion
};

// Reads the argument size prefix at p (hh, h, ll, l, w, I64, I32, I, z, t, j, q, L); what follows.
const char* ReadSize(const char* p, Conversion* c) {
    // Longer prefixes must be tested before their first letters: with 'h' first, "hhd" would
    // become a short followed by a conversion 'h'.
    if (p[0] == 'h' && p[1] == 'h') {
        c->size = Size::kChar;
        return p + 2;
    }
    if (*p == 'h') {
        c->size = Size::kShort;
        c->narrow = true;
        return p + 1;
    }
    if (p[0] == 'l' && p[1] == 'l') {
        c->size = Size::kLong64;
        return p + 2;
    }
    // `size` stays kDefault because a Windows long has 32 bits: %ld takes an int here, where the
    // Linux long would take 64 bits.
    if (*p == 'l' || *p == 'w') {
        c->wide = true;
        return p + 1;
    }
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
        c->size = Size::kLong64;
        return p + 3;
    }
    // Has to precede the lone 'I' below, which would make the argument pointer-sized and read "32"
    // as something else. The default size is already 32 bits.
    if (p[0] == 'I' && p[1] == '3' && p[2] == '2') return p + 3;
    if (*p == 'I' || *p == 'z' || *p == 't' || *p == 'j') {
        c->size = Size::kPointer;
        return p + 1;
    }
    if (*p == 'q') {
        c->size = Size::kLong64;
        return p + 1;
    }
    if (*p == 'L') return p + 1;  // a Windows long double is a double
    return p;
}

// Reads a conversion after its '%': flags, width and precision (a '*' takes an int argument; a
// negative width left-justifies), size and letter. Returns what follows it.
const char* ReadConversion(const char* p, va_list* ap, Conversion* c) {
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') c->flags.push_back(*p++);
    // The star arguments come before the value in the list, width first, so they must be fetched
    // here, ahead of AppendConversion.
    if (*p == '*') {
        c->width = va_arg(*ap, int);
        if (c->width < 0) {
            // C's rule for a negative star width: -8 means the flag '-' and width 8.
            c->flags.push_back('-');
            c->width = -c->width;
        }
        ++p;
    } else if (*p >= '0' && *p <= '9') {
        c->width = 0;
        while (*p >= '0' && *p <= '9') c->width = c->width * 10 + (*p++ - '0');
    }
    if (*p == '.') {
        ++p;
        // A '.' without digits means precision 0, not "none".
        c->precision = 0;
        if (*p == '*') {
            // A negative value is kept, and every user of the field treats it as no precision
            // given.
            c->precision = va_arg(*ap, int);
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') c->precision = c->precision * 10 + (*p++ - '0');
        }
    }
    p = ReadSize(p, c);
    c->conv = *p;
    // Stays on the NUL when the format ends early, so FormatV cannot step past the end.
    return *p != 0 ? p + 1 : p;
}

// The C runtime's pattern for the conversion's flags, width and precision ("%-8.3").
std::string PatternOf(const Conversion& c) {
    // Leaves the size prefix out. The integer arguments are widened to 64 bits first, so
    // AppendConversion adds "ll" whatever the format said.
    std::string pattern(1, '%');
    pattern.append(c.flags);
    if (c.width >= 0) pattern.append(std::to_string(c.width));
    if (c.precision >= 0) {
        pattern.push_back('.');
        pattern.append(std::to_string(c.precision));
    }
    return pattern;
}

long long SignedArgument(Size size, va_list* ap) {
    switch (size) {
        case Size::kChar:
            // Small types arrive promoted to int, so they are fetched as int and then narrowed:
            // %hhd with 300 prints 44.
            return static_cast<signed char>(va_arg(*ap, int));
        case Size::kShort:
            return static_cast<short>(va_arg(*ap, int));
        case Size::kLong64:
            return va_arg(*ap, long long);
        case Size::kPointer:
            return static_cast<long long>(va_arg(*ap, std::intptr_t));
        default:
            return va_arg(*ap, int);
    }
}

unsigned long long UnsignedArgument(Size size, va_list* ap) {
    switch (size) {
        case Size::kChar:
            return static_cast<unsigned char>(va_arg(*ap, unsigned));
        case Size::kShort:
            return static_cast<unsigned short>(va_arg(*ap, unsigned));
        case Size::kLong64:
            return va_arg(*ap, unsigned long long);
        case Size::kPointer:
            return va_arg(*ap, std::uintptr_t);
        default:
            // Fetched as unsigned so that widening fills with zeros: %x with -1 prints ffffffff,
            // not sixteen digits.
            return va_arg(*ap, unsigned);
    }
}

// %c and %C: one character; a wide one (l or w on c, C without h) in code page 932.
std::string CharacterText(const Conversion& c, va_list* ap) {
    int v = va_arg(*ap, int);
    // The capital letter reverses the default: %C is wide unless 'h' is given, %c is narrow unless
    // 'l' or 'w' is.
    const bool isWide = c.conv == 'C' ? !c.narrow : c.wide;
    // A zero character yields a string holding one NUL byte, which counts towards the length. The
    // wide path stops at a zero and yields nothing.
    if (!isWide) return std::string(1, static_cast<char>(v));
    char16_t w[2] = {static_cast<char16_t>(v), 0};
    return WideToCp932(w, -1);
}

// %s and %S: a string cut at the precision, "(null)" for none; a wide one in code page 932.
std::string StringText(const Conversion& c, va_list* ap) {
    const bool isWide = c.conv == 'S' ? !c.narrow : c.wide;
    if (isWide) {
        auto w = va_arg(*ap, const char16_t*);
        return w == nullptr ? std::string("(null)") : WideToCp932(w, c.precision);
    }
    auto s = va_arg(*ap, const char*);
    // Replaced before the precision is applied, so "%.3s" with a null pointer gives "(nu".
    if (s == nullptr) s = "(null)";
    size_t n = 0;
    while (s[n] != 0 && (c.precision < 0 || n < static_cast<size_t>(c.precision))) ++n;
    return std::string(s, n);
}

// Appends one conversion, taking its argument. The Windows dialect has no floating point: the
// letter stands for itself. An unknown letter stands for itself too.
void AppendConversion(std::string& out, const Conversion& c, va_list* ap, bool windowsDialect) {
    // Needed only for the text conversions, which are padded here; numbers get their flags through
    // the pattern.
    const bool left = c.flags.find('-') != std::string::npos;
    std::string pattern = PatternOf(c);
    switch (c.conv) {
        case 'd':
        case 'i':
            // "lld" must match the long long that SignedArgument returns, since snprintf cannot
            // check the type. For "%-8.3hd" the pattern is "%-8.3lld".
            AppendC(out, pattern + "lld", SignedArgument(c.size, ap));
            break;
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            AppendC(out, pattern + "ll" + c.conv, UnsignedArgument(c.size, ap));
            break;
        case 'c':
        case 'C':
            AppendPadded(out, CharacterText(c, ap), c.width, left);
            break;
        case 's':
        case 'S':
            AppendPadded(out, StringText(c, ap), c.width, left);
            break;
        case 'p': {
            char text[32];
            // Fixed form: upper-case hexadecimal, padded with zeros to two digits per pointer
            // byte, without "0x". Precision is ignored, and the width is filled with blanks.
            std::snprintf(text, sizeof text, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                          static_cast<unsigned long long>(
                              reinterpret_cast<std::uintptr_t>(va_arg(*ap, void*))));
            AppendPadded(out, text, c.width, left);
            break;
        }
        case 'n':
            (void)va_arg(*ap, void*);
            // The pointer is taken but nothing is stored through it, so the conversions that
            // follow still find their own arguments.
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (windowsDialect) {
                out.push_back(c.conv);
            } else {
                AppendC(out, pattern + c.conv, va_arg(*ap, double));
            }
            break;
        default:
            // Takes no argument. It also handles a percent sign reached through flags or width, so
            // "%5%" gives "%".
            out.push_back(c.conv);
            break;
    }
}

}  // namespace

// Advances a linear congruential generator and returns bits 16 to 30, so the result lies in
// 0..32767. From state 1 the next state is 2745024, which gives 41.
int Rand() {
    std::uint32_t s = g_randState.load(std::memory_order_relaxed);
    std::uint32_t next;
    do {
        next = s * 214013u + 2531011u;
    } while (!g_randState.compare_exchange_weak(s, next, std::memory_order_relaxed));
    return static_cast<int>((next >> 16) & 0x7FFF);
}

void Srand(unsigned seed) {
    g_randState.store(seed, std::memory_order_relaxed);
}

// The string may contain NUL bytes from %c, so callers must go by its size. A null format gives an
// empty string.
std::string FormatV(const char* format, va_list args, bool windowsDialect) {
    std::string out;
    if (format == nullptr) return out;
    va_list ap;
    // Works on a copy, so the caller's list is not advanced. A local va_list is also what makes
    // &ap a proper va_list*; where the type is an array, a parameter has already decayed to a
    // pointer.
    va_copy(ap, args);
    const char* p = format;
    while (*p != 0) {
        // Searching byte by byte does not cut CP932 text, because trail bytes start at 0x40 and
        // '%' is 0x25.
        if (*p != '%') {
            const char* start = p;
            while (*p != 0 && *p != '%') ++p;
            out.append(start, static_cast<size_t>(p - start));
            continue;
        }
        ++p;  // '%'
        if (*p == '%') {
            out.push_back('%');
            ++p;
            continue;
        }
        Conversion c;
        p = ReadConversion(p, &ap, &c);
        // An unfinished conversion at the end, such as "%5", is dropped and the text before it is
        // kept.
        if (c.conv == 0) break;
        AppendConversion(out, c, &ap, windowsDialect);
    }
    va_end(ap);
    return out;
}

}  // namespace platform

// ---- bounded formatting ----

int _vsnprintf_s(char* buffer, std::size_t size, std::size_t count, const char* format,
                 va_list args) {
    if (buffer == nullptr || size == 0 || format == nullptr) {
        // Leaves an empty string wherever there is room for one, even though the call fails.
        if (buffer != nullptr && size != 0) buffer[0] = 0;
        errno = EINVAL;
        return -1;
    }
    std::string text = platform::FormatV(format, args, false);
    std::size_t limit = size - 1;
    // Decides what an overlong text means. Size 8 and count 3 turn "abcdef" into "abc" with -1;
    // size 4 and count 10 empty the buffer and set ERANGE, since the caller asked for more than
    // could fit.
    bool truncating = count == _TRUNCATE || count < size;
    if (count != _TRUNCATE && count < limit) limit = count;
    if (text.size() <= limit) {
        std::memcpy(buffer, text.data(), text.size());
        buffer[text.size()] = 0;
        return static_cast<int>(text.size());
    }
    if (!truncating) {
        buffer[0] = 0;
        errno = ERANGE;
        return -1;
    }
    std::memcpy(buffer, text.data(), limit);
    buffer[limit] = 0;
    // Cutting also returns -1 but leaves errno alone, which tells it apart from the failures
    // above.
    return -1;
}

int _snprintf_s(char* buffer, std::size_t size, std::size_t count, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int r = _vsnprintf_s(buffer, size, count, format, args);
    va_end(args);
    return r;
}

int vsprintf_s(char* buffer, std::size_t size, const char* format, va_list args) {
    if (buffer == nullptr || size == 0 || format == nullptr) {
        if (buffer != nullptr && size != 0) buffer[0] = 0;
        errno = EINVAL;
        return -1;
    }
    std::string text = platform::FormatV(format, args, false);
    // Equality fails too, since the NUL needs a byte of its own.
    if (text.size() >= size) {
        buffer[0] = 0;
        errno = ERANGE;
        return -1;
    }
    // The extra byte is the terminator that std::string keeps after its data.
    std::memcpy(buffer, text.data(), text.size() + 1);
    return static_cast<int>(text.size());
}

int sprintf_s(char* buffer, std::size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int r = vsprintf_s(buffer, size, format, args);
    va_end(args);
    return r;
}

int wvsprintfA(LPSTR buffer, LPCSTR format, va_list args) {
    if (buffer == nullptr) return 0;
    if (format == nullptr) {
        buffer[0] = 0;
        return 0;
    }
    // The only caller here that turns on the Windows dialect, in which floating-point letters are
    // not converted.
    std::string text = platform::FormatV(format, args, true);
    // No size is passed in, so the buffer must have room for WSPRINTF_LIMIT bytes, the NUL
    // included. Longer text is cut, and the result counts only what was written.
    std::size_t n = std::min<std::size_t>(text.size(), WSPRINTF_LIMIT - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    int r = wvsprintfA(buffer, format, args);
    va_end(args);
    return r;
}

// ---- strsafe ----

namespace {

// Copies what fits and always terminates: destSize 4 turns "abcdef" into "abc" and reports the
// cut. destSize must be at least 1, and the two ranges must not overlap.
HRESULT CopyCut(LPSTR dest, std::size_t destSize, const char* src, std::size_t srcLength) {
    if (srcLength < destSize) {
        std::memcpy(dest, src, srcLength);
        dest[srcLength] = 0;
        return S_OK;
    }
    std::memcpy(dest, src, destSize - 1);
    dest[destSize - 1] = 0;
    return STRSAFE_E_INSUFFICIENT_BUFFER;
}

// Refusing 0 is what lets CopyCut subtract 1 without wrapping round.
bool BadSize(std::size_t size) {
    return size == 0 || size > STRSAFE_MAX_CCH;
}

}  // namespace

HRESULT StringCchCopyA(LPSTR dest, std::size_t destSize, LPCSTR src) {
    if (dest == nullptr || BadSize(destSize)) return STRSAFE_E_INVALID_PARAMETER;
    if (src == nullptr) {
        dest[0] = 0;
        return STRSAFE_E_INVALID_PARAMETER;
    }
    return CopyCut(dest, destSize, src, std::strlen(src));
}

HRESULT StringCchCatA(LPSTR dest, std::size_t destSize, LPCSTR src) {
    if (dest == nullptr || BadSize(destSize)) return STRSAFE_E_INVALID_PARAMETER;
    // Looks for the terminator only within destSize; without one there is no known end to append
    // to, and `dest` is left unchanged.
    const void* end = std::memchr(dest, 0, destSize);
    if (end == nullptr) return STRSAFE_E_INVALID_PARAMETER;
    if (src == nullptr) return STRSAFE_E_INVALID_PARAMETER;
    std::size_t used = static_cast<std::size_t>(static_cast<const char*>(end) - dest);
    // The NUL lies inside the buffer, so `used` is below destSize and at least one byte remains
    // for CopyCut.
    return CopyCut(dest + used, destSize - used, src, std::strlen(src));
}

HRESULT StringCchVPrintfA(LPSTR dest, std::size_t destSize, LPCSTR format, va_list args) {
    if (dest == nullptr || BadSize(destSize)) return STRSAFE_E_INVALID_PARAMETER;
    if (format == nullptr) {
        dest[0] = 0;
        return STRSAFE_E_INVALID_PARAMETER;
    }
    std::string text = platform::FormatV(format, args, false);
    return CopyCut(dest, destSize, text.data(), text.size());
}

HRESULT StringCchPrintfA(LPSTR dest, std::size_t destSize, LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    HRESULT hr = StringCchVPrintfA(dest, destSize, format, args);
    va_end(args);
    return hr;
}

HRESULT StringCchLengthA(LPCSTR text, std::size_t maxSize, std::size_t* length) {
    // Cleared first, so every failure below reports 0.
    if (length != nullptr) *length = 0;
    if (text == nullptr || maxSize > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
    // maxSize includes the terminator: "abc" needs at least 4, and 0 always fails.
    const void* end = std::memchr(text, 0, maxSize);
    if (end == nullptr) return STRSAFE_E_INVALID_PARAMETER;
    if (length != nullptr) *length = static_cast<std::size_t>(static_cast<const char*>(end) - text);
    return S_OK;
}

// ---- Win32 strings ----

LPSTR lstrcpynA(LPSTR dest, LPCSTR src, int maxLength) {
    if (dest == nullptr || maxLength <= 0) return dest;
    if (src == nullptr) src = "";
    int i = 0;
    // maxLength counts the NUL, so at most maxLength - 1 bytes are copied; with 1 the result is
    // empty.
    for (; i < maxLength - 1 && src[i] != 0; ++i) dest[i] = src[i];
    dest[i] = 0;
    return dest;
}

int lstrlenA(LPCSTR text) {
    return text == nullptr ? 0 : static_cast<int>(std::strlen(text));
}

int lstrcmpiA(LPCSTR a, LPCSTR b) {
    // A null string compares as an empty one.
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    int c = platform::CompareCp932(a, -1, b, -1, true);
    // Reduces the comparison to -1, 0 or 1, whatever size the difference has.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---- C runtime safe strings ----

errno_t strcpy_s(char* dest, std::size_t destSize, const char* src) {
    if (dest == nullptr || destSize == 0) return EINVAL;
    if (src == nullptr) {
        dest[0] = 0;
        return EINVAL;
    }
    std::size_t n = std::strlen(src);
    if (n >= destSize) {
        // Unlike CopyCut, a text that does not fit leaves an empty string, not a cut one. The
        // error comes back as the result; errno is not set.
        dest[0] = 0;
        return ERANGE;
    }
    std::memcpy(dest, src, n + 1);
    return 0;
}

errno_t strcat_s(char* dest, std::size_t destSize, const char* src) {
    if (dest == nullptr || destSize == 0) return EINVAL;
    if (src == nullptr) {
        dest[0] = 0;
        return EINVAL;
    }
    const void* end = std::memchr(dest, 0, destSize);
    if (end == nullptr) {
        // Any failure past the first check empties `dest`, so the text it held before is lost as
        // well.
        dest[0] = 0;
        return EINVAL;
    }
    std::size_t used = static_cast<std::size_t>(static_cast<const char*>(end) - dest);
    std::size_t n = std::strlen(src);
    // The sum leaves out the NUL, hence >=. In 6 bytes holding "abc", "de" fits (5) and "def" does
    // not (6).
    if (used + n >= destSize) {
        dest[0] = 0;
        return ERANGE;
    }
    std::memcpy(dest + used, src, n + 1);
    return 0;
}

errno_t strncpy_s(char* dest, std::size_t destSize, const char* src, std::size_t count) {
    if (dest == nullptr || destSize == 0) return EINVAL;
    if (src == nullptr) {
        dest[0] = 0;
        // Copying nothing from a null source is allowed and gives an empty string.
        return count == 0 ? 0 : EINVAL;
    }
    // Measures at most `count` bytes, so `src` needs no terminator when it is at least that long.
    std::size_t n = 0;
    while (n < count && src[n] != 0) ++n;
    if (n >= destSize) {
        // Only _TRUNCATE permits cutting; a plain count that does not fit is an error and empties
        // the buffer.
        if (count == _TRUNCATE) {
            std::memcpy(dest, src, destSize - 1);
            dest[destSize - 1] = 0;
            return STRUNCATE;
        }
        dest[0] = 0;
        return ERANGE;
    }
    std::memcpy(dest, src, n);
    dest[n] = 0;
    return 0;
}

namespace {
inline int AsciiLower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}
}  // namespace

int _stricmp(const char* a, const char* b) {
    // With SIZE_MAX as the limit, the comparison ends at a difference or at the NUL.
    return _strnicmp(a, b, SIZE_MAX);
}

int _strnicmp(const char* a, const char* b, std::size_t count) {
    if (a == nullptr || b == nullptr) return _NLSCMPERROR;
    for (std::size_t i = 0; i < count; ++i) {
        // Going through unsigned char orders bytes from 0x80 up after ASCII, whether or not plain
        // char is signed.
        int x = AsciiLower(static_cast<unsigned char>(a[i]));
        int y = AsciiLower(static_cast<unsigned char>(b[i]));
        if (x != y) return x - y;
        // Both bytes are equal at this point, so one zero means both strings ended together.
        if (x == 0) return 0;
    }
    return 0;
}

errno_t _itoa_s(int value, char* buffer, std::size_t size, int radix) {
    if (buffer == nullptr || size == 0) return EINVAL;
    if (radix < 2 || radix > 36) {
        buffer[0] = 0;
        return EINVAL;
    }
    // Radix 2 needs the most room, 32 digits; a sign occurs only in radix 10, with at most 10
    // digits.
    char digits[40];
    int n = 0;
    // In the other radixes a negative value is written as its 32-bit pattern, so -1 in radix 16
    // gives "ffffffff".
    bool negative = radix == 10 && value < 0;
    // Negating as unsigned also works for the smallest int, which becomes 2147483648 where a
    // signed negation would overflow.
    std::uint32_t v =
        negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    // Produces the lowest digit first, and runs at least once so that 0 gives "0".
    do {
        unsigned d = v % static_cast<unsigned>(radix);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        v /= static_cast<unsigned>(radix);
    } while (v != 0);
    if (negative) digits[n++] = '-';
    if (static_cast<std::size_t>(n) >= size) {
        buffer[0] = 0;
        return ERANGE;
    }
    // Turns the digits round: -42 was collected as "24-" and comes out as "-42", needing 4 bytes
    // with the NUL.
    for (int i = 0; i < n; ++i) buffer[i] = digits[n - 1 - i];
    buffer[n] = 0;
    return 0;
}
