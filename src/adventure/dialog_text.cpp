/*
 * Writes dialog text into a caller's buffer, either by resolving the backslash escapes of a script
 * text or by filling a printf-style format from typed values. Both entry points refuse an unusable
 * buffer, wrap it in a TextSink and walk the input by pointer, while the sink does the bounds
 * test. The formatter parses a conversion into ConversionFlags, then PutInteger or PutText lays it
 * out. A writer that returns false stops the walk, and the sink's cut flag turns the result into
 * E_FAIL. The sink terminates the text after each byte, so an early return still leaves a complete
 * string.
 */
#include "adventure/dialog_text.h"

#include <cstring>

#include "core/report.h"
#include "platform/kernel/cp932.h"

namespace AdvPart {

namespace {

// Appends to a bounded buffer; remembers when something did not fit.
class TextSink {
public:
    // Needs a size of at least 1, because the terminator is written at once; this is also what
    // makes a null input come out as an empty text.
    TextSink(char* out, DWORD size) : out_(out), size_(size) { out_[0] = '\0'; }
    bool Put(char c) {
        if (length_ + 1 >= size_) {
            cut_ = true;
            return false;
        }
        out_[length_++] = c;
        out_[length_] = '\0';
        return true;
    }
    // Both bytes of a double-byte character, or neither.
    bool PutPair(char a, char b) {
        // Room for two bytes and the terminator: with size 4 and length 2 the pair is refused,
        // although a single byte would still fit.
        if (length_ + 2 >= size_) {
            cut_ = true;
            return false;
        }
        Put(a);
        return Put(b);
    }
    bool Repeat(char c, DWORD n) {
        for (DWORD i = 0; i < n; ++i)
            if (!Put(c)) return false;
        return true;
    }
    bool Cut() const { return cut_; }

private:
    char* out_;
    DWORD size_;
    DWORD length_ = 0;
    bool cut_ = false;
};

// A width or precision: digits, saturated well beyond any buffer.
DWORD ReadCount(const char*& p) {
    DWORD n = 0;
    while (*p >= '0' && *p <= '9') {
        // Further digits are skipped but still consumed, so the conversion letter is found and n
        // cannot overflow: 1234567 gives 123456, and the largest result is 999999.
        if (n < 100000) n = n * 10 + static_cast<DWORD>(*p - '0');
        ++p;
    }
    return n;
}

struct ConversionFlags {
    bool left = false, plus = false, space = false, alternate = false, zero = false;
    DWORD width = 0;
    // Kept apart from the value because an explicit 0 differs from none: %.0s shows nothing, %s
    // the whole text.
    bool hasPrecision = false;
    DWORD precision = 0;
};

// Digits of value in base (10 or 16), most significant first, into buffer (no terminator).
DWORD Digits(DWORD value, DWORD base, bool upper, char* buffer) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char reversed[16];
    DWORD n = 0;
    // The body runs at least once, so 0 gives one digit; a 32-bit value needs at most 10, within
    // the 16 bytes.
    do {
        reversed[n++] = digits[value % base];
        value /= base;
    } while (value != 0);
    for (DWORD i = 0; i < n; ++i) buffer[i] = reversed[n - 1 - i];
    return n;
}

bool PutInteger(TextSink& sink, const ConversionFlags& s, char conversion, DWORD raw) {
    char sign = 0;
    DWORD magnitude = raw;
    if (conversion == 'd' || conversion == 'i') {
        const LONG v = static_cast<LONG>(raw);
        if (v < 0) {
            sign = '-';
            // Unsigned subtraction also holds for the lowest LONG: 0x80000000 gives the magnitude
            // 2147483648, where negating the signed value would overflow.
            magnitude = 0u - raw;
        } else if (s.plus) {
            sign = '+';
        } else if (s.space) {
            sign = ' ';
        }
    }
    const bool hex = conversion == 'x' || conversion == 'X';
    char digits[16];
    DWORD count = Digits(magnitude, hex ? 16 : 10, conversion == 'X', digits);
    if (s.hasPrecision && s.precision == 0 && magnitude == 0) count = 0;
    const DWORD zeros = s.hasPrecision && s.precision > count ? s.precision - count : 0;
    const char* prefix =
        hex && s.alternate && magnitude != 0 ? (conversion == 'X' ? "0X" : "0x") : "";
    const DWORD prefixLength = static_cast<DWORD>(std::strlen(prefix)) + (sign != 0 ? 1 : 0);
    const DWORD body = prefixLength + zeros + count;
    const DWORD pad = s.width > body ? s.width - body : 0;
    // Zero padding yields to the left flag and to a precision: 42 under %05.3d has one precision
    // zero and two spaces, giving "  042".
    const bool zeroPad = s.zero && !s.left && !s.hasPrecision;
    if (!s.left && !zeroPad && !sink.Repeat(' ', pad)) return false;
    if (sign != 0 && !sink.Put(sign)) return false;
    for (const char* p = prefix; *p != '\0'; ++p)
        if (!sink.Put(*p)) return false;
    // These zeros follow the sign and prefix: 42 under %+06d has a body of 3 and a pad of 3,
    // giving "+00042".
    if (zeroPad && !sink.Repeat('0', pad)) return false;
    if (!sink.Repeat('0', zeros)) return false;
    for (DWORD i = 0; i < count; ++i)
        if (!sink.Put(digits[i])) return false;
    return !s.left || sink.Repeat(' ', pad);
}

bool PutText(TextSink& sink, const ConversionFlags& s, const char* text, DWORD length) {
    const DWORD pad = s.width > length ? s.width - length : 0;
    if (!s.left && !sink.Repeat(' ', pad)) return false;
    for (DWORD i = 0; i < length; ++i)
        if (!sink.Put(text[i])) return false;
    return !s.left || sink.Repeat(' ', pad);
}

DWORD BoundedLength(const char* text, bool bounded, DWORD limit) {
    DWORD n = 0;
    while (text[n] != '\0' && (!bounded || n < limit)) ++n;
    return n;
}

}  // namespace

HRESULT ReadDialogEscapes(const char* in, char* out, DWORD size) {
    if (out == nullptr || size == 0)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    TextSink sink(out, size);
    if (in == nullptr) return S_OK;
    for (const char* p = in; *p != '\0';) {
        const char c = *p;
        // Starts true because an unknown escape writes nothing and must not end the loop: a\zb
        // becomes ab.
        bool fits = true;
        if (c == '\\') {
            const char next = p[1];
            // Leaves before the step of two bytes, which would carry p past the terminator; the
            // sink is not cut, so the result stays S_OK.
            if (next == '\0') break;
            if (next == '\\')
                fits = sink.Put('\\');
            else if (next == 'n')
                fits = sink.Put('\n');
            else if (next == 'q')
                fits = sink.Put('"');
            p += 2;
        } else if (IsDBCSLeadByte(static_cast<BYTE>(c))) {
            if (p[1] == '\0') break;
            // The second byte of a CP932 character can be 0x5C, the backslash; taking both bytes
            // together keeps it from being read as an escape.
            fits = sink.PutPair(c, p[1]);
            p += 2;
        } else {
            fits = sink.Put(c);
            ++p;
        }
        if (!fits) break;
    }
    if (sink.Cut()) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT FormatDialogText(const char* format, const DialogFormatValue* values, DWORD count,
                         char* out, DWORD size) {
    if (out == nullptr || size == 0)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    TextSink sink(out, size);
    if (format == nullptr) return S_OK;
    DWORD next = 0;
    for (const char* p = format; *p != '\0';) {
        // CP932 second bytes start at 0x40, so a '%' (0x25) is never half of a character and
        // testing single bytes is enough.
        if (*p != '%') {
            if (!sink.Put(*p++)) break;
            continue;
        }
        ++p;
        if (*p == '%') {
            ++p;
            if (!sink.Put('%')) break;
            continue;
        }
        ConversionFlags s;
        for (;; ++p) {
            if (*p == '-')
                s.left = true;
            else if (*p == '+')
                s.plus = true;
            else if (*p == ' ')
                s.space = true;
            else if (*p == '#')
                s.alternate = true;
            else if (*p == '0')
                s.zero = true;
            else
                break;
        }
        s.width = ReadCount(p);
        if (*p == '.') {
            ++p;
            s.hasPrecision = true;
            s.precision = ReadCount(p);
        }
        const char conversion = *p;
        // strchr also finds the terminator of its list, so without the first test a format ending
        // in a lone '%' would pass as numeric.
        const bool numeric = conversion != '\0' && std::strchr("diuxXc", conversion) != nullptr;
        if (!numeric && conversion != 's')
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        if (values == nullptr || next >= count || values[next].isNumber != numeric)
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        const DialogFormatValue& v = values[next++];
        ++p;
        bool fits;
        if (conversion == 'c') {
            const char c = static_cast<char>(v.number & 0xFF);
            fits = PutText(sink, s, &c, 1);
        } else if (numeric) {
            fits = PutInteger(sink, s, conversion, v.number);
        } else {
            const char* text = v.text != nullptr ? v.text : "";
            fits = PutText(sink, s, text, BoundedLength(text, s.hasPrecision, s.precision));
        }
        if (!fits) break;
    }
    if (sink.Cut()) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

}  // namespace AdvPart
