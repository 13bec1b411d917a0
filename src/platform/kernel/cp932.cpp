/*
 * Converts text among code page 932, UTF-16 and UTF-8, and supplies the Win32 calls built on the
 * same mapping. One set of tables, filled through iconv on the first call to Tables() and only
 * read afterwards, serves the conversions that touch CP932. Decoding runs through DecodeAll, which
 * cuts the bytes with DecodeOne and hands each UTF-16 unit to the caller's sink. Encoding goes
 * through EncodeExact, which demands a round trip, or through the looser loop in
 * WideCharToMultiByte, which substitutes a default character. The lead-byte and stepping calls
 * need no tables.
 */
#include "platform/kernel/cp932.h"

#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/kernel/win_error.h"

namespace platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr char16_t kCodePageDefault = 0x30FB;

// The code page read from iconv once. A zero entry means "does not decode" / "has no form",
// except for code 0 and U+0000, which map onto each other.
struct Cp932Tables {
    char16_t single[256];
    // Sparse: only indices made of a valid lead and trail byte are filled, so any other 16-bit
    // index reads as 0, "does not decode".
    char16_t dbcs[65536];           // lead*256+trail -> UTF-16
    std::uint16_t encode[65536];    // UTF-16 -> byte or lead*256+trail
    std::uint8_t exact[65536 / 8];  // bit set when the encoding decodes back to the same unit

    // Eight units share a byte: the upper 13 bits of the unit pick the byte, the lower 3 the bit.
    // U+00A5 is bit 5 of exact[0x14].
    bool Exact(char16_t u) const { return (exact[u >> 3] >> (u & 7)) & 1; }
};

// Owns one iconv descriptor for the time the tables are being built.
class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        // iconv_open reports failure as (iconv_t)-1, not null. Throwing here leaves the object
        // unconstructed, so the destructor never hands that value to iconv_close.
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("iconv has no CP932 converter (glibc gconv modules missing)");
    }
    ~IconvHandle() { iconv_close(cd_); }
    // A copy would close the same descriptor twice.
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    // Converts one complete input; the number of output bytes, or -1 when it does not convert.
    int Convert(const unsigned char* in, size_t inLength, unsigned char* out, size_t outSize) {
        // Puts the descriptor back in its initial state, so a failed earlier conversion cannot
        // affect this one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* ip = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
        char* op = reinterpret_cast<char*>(out);
        // iconv advances the pointers and counts it is given, so it works on local copies; what is
        // left in `ol` afterwards gives the output size.
        size_t il = inLength;
        size_t ol = outSize;
        size_t r = iconv(cd_, &ip, &il, &op, &ol);
        // A result other than -1 counts irreversible conversions. Those are accepted here, and
        // BuildTables sorts them from the exact ones by decoding them again.
        if (r == static_cast<size_t>(-1) || il != 0) return -1;
        return static_cast<int>(outSize - ol);
    }

private:
    iconv_t cd_;
};

// Fills the tables in two stages: every byte and byte pair is decoded, then every UTF-16 unit is
// encoded and checked against the decoded result.
std::unique_ptr<Cp932Tables> BuildTables() {
    auto t = std::make_unique<Cp932Tables>();
    std::memset(t.get(), 0, sizeof(Cp932Tables));
    // Naming the byte order keeps iconv from writing a byte order mark, and lets the code assemble
    // units from low and high byte whatever the host's order.
    IconvHandle decoder("UTF-16LE", "CP932");
    IconvHandle encoder("CP932", "UTF-16LE");
    unsigned char out[8];

    for (unsigned b = 1; b < 256; ++b) {
        // A lead byte alone is no character, so its entry stays 0.
        if (IsCp932LeadByte(static_cast<unsigned char>(b))) continue;
        unsigned char in = static_cast<unsigned char>(b);
        // Exactly two output bytes means one UTF-16 unit. Any longer result would not fit an entry
        // and counts as undecodable.
        if (decoder.Convert(&in, 1, out, sizeof out) == 2)
            t->single[b] = static_cast<char16_t>(out[0] | (out[1] << 8));
    }
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!IsCp932LeadByte(static_cast<unsigned char>(lead))) continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            if (!IsCp932TrailByte(static_cast<unsigned char>(trail))) continue;
            unsigned char in[2] = {static_cast<unsigned char>(lead),
                                   static_cast<unsigned char>(trail)};
            if (decoder.Convert(in, 2, out, sizeof out) == 2)
                t->dbcs[(lead << 8) | trail] = static_cast<char16_t>(out[0] | (out[1] << 8));
        }
    }
    // Must follow both decoding loops, because the round-trip test reads `single` and `dbcs`.
    for (unsigned u = 1; u < 0x10000; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        unsigned char in[2] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8)};
        int n = encoder.Convert(in, 2, out, sizeof out);
        // The code keeps the lead byte in the high half: output 0x81 0x60 becomes 0x8160, the same
        // index that `dbcs` uses.
        unsigned code = 0;
        if (n == 1)
            code = out[0];
        else if (n == 2)
            code = (static_cast<unsigned>(out[0]) << 8) | out[1];
        else
            continue;
        t->encode[u] = static_cast<std::uint16_t>(code);
        char16_t back = code < 0x100 ? t->single[code] : t->dbcs[code];
        // Marks only round trips. If U+00A5 encodes to 0x5C, `back` is U+005C, so the bit stays
        // clear while encode[0xA5] still holds 0x5C for the best-fit path.
        if (back == u) t->exact[u >> 3] |= static_cast<std::uint8_t>(1u << (u & 7));
    }
    // Set by hand because the loop starts at 1, code 0 being the mark for "has no form".
    t->exact[0] |= 1;  // U+0000 <-> 0x00
    return t;
}

// The returned reference stays the same object for the whole run, so callers may hold it across a
// conversion.
const Cp932Tables& Tables() {
    // A function-local static is initialised once even when threads race here. If BuildTables
    // throws, the exception reaches the caller and the next call tries again.
    static const std::unique_ptr<Cp932Tables> tables = BuildTables();
    return *tables;
}

// One decoded character: `length` bytes consumed, `unit` valid when `ok`.
struct Decoded {
    int length;
    char16_t unit;
    bool ok;
};

// Reads the character at p[0]; n must be at least 1. The length is never 0, even on failure, so a
// loop adding it always advances.
inline Decoded DecodeOne(const Cp932Tables& t, const unsigned char* p, size_t n) {
    unsigned char b = p[0];
    if (b < 0x80) return {1, static_cast<char16_t>(b), true};
    if (!IsCp932LeadByte(b)) {
        char16_t u = t.single[b];
        // Zero can serve as the failure mark because byte 0x00 was already answered by the ASCII
        // branch.
        return {1, u, u != 0};
    }
    // The length test comes first so that p[1] is not read past the end of the input.
    if (n >= 2 && IsCp932TrailByte(p[1])) {
        char16_t u = t.dbcs[(b << 8) | p[1]];
        return {2, u, u != 0};
    }
    // Only the lead byte is consumed. For 0x81 0x20 the caller gets one failure, then reads 0x20
    // again as a space.
    return {1, 0, false};
}

// Decodes all of `in`, calling sink(unit) for each character; invalid characters give
// `replacement`, or stop the decoding (false) when `strict`.
template <class Sink>
bool DecodeAll(std::string_view in, bool strict, char16_t replacement, Sink&& sink) {
    const Cp932Tables& t = Tables();
    auto p = reinterpret_cast<const unsigned char*>(in.data());
    size_t n = in.size();
    size_t i = 0;
    while (i < n) {
        // DecodeOne would give the same answer; plain ASCII simply never reaches it.
        if (p[i] < 0x80) {
            sink(static_cast<char16_t>(p[i]));
            ++i;
            continue;
        }
        Decoded d = DecodeOne(t, p + i, n - i);
        if (!d.ok) {
            // The sink has already received everything before the bad character, so a strict
            // caller must throw away what it collected.
            if (strict) return false;
            d.unit = replacement;
        }
        sink(d.unit);
        i += static_cast<size_t>(d.length);
    }
    return true;
}

// Appends 1 to 4 bytes, six bits in each continuation byte: U+30FB gives E3 83 BB. It does not
// check for surrogates, so callers replace those first.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Reads one UTF-8 code point at p[0..n); returns the bytes used (>= 1) and the code point, or
// -1 for a malformed sequence (overlong forms, surrogates and values past U+10FFFF included).
int ReadUtf8(const unsigned char* p, size_t n, char32_t* cp) {
    // Needs n >= 1. On failure *cp is left unset, so callers must test the result before reading
    // it.
    unsigned char b = p[0];
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    int len;
    char32_t v;
    char32_t min;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they fall through to the
    // malformed branch along with stray continuation bytes.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2, v = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, v = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, v = b & 0x07, min = 0x10000;
    } else {
        return -1;
    }
    if (n < static_cast<size_t>(len)) return -1;
    for (int k = 1; k < len; ++k) {
        if ((p[k] & 0xC0) != 0x80) return -1;
        v = (v << 6) | (p[k] & 0x3F);
    }
    // `min` catches the overlong forms the lead byte cannot show: E0 80 80 gives 0, below 0x800.
    // F4 90 80 80 gives 0x110000 and ED A0 80 gives 0xD800, both refused.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return -1;
    *cp = v;
    return len;
}

// Appends the strict CP932 form of one UTF-16 unit; false when it has none.
inline bool EncodeExact(const Cp932Tables& t, char16_t u, std::string& out) {
    if (u < 0x80) {
        out.push_back(static_cast<char>(u));
        return true;
    }
    // Testing the bit instead of `encode` refuses one-way fits as well as units without any form.
    if (!t.Exact(u)) return false;
    unsigned code = t.encode[u];
    if (code >= 0x100) out.push_back(static_cast<char>(code >> 8));
    out.push_back(static_cast<char>(code & 0xFF));
    return true;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932) {
    std::string out;
    // An estimate: a two-byte character usually becomes three bytes. Half-width katakana go from
    // one byte to three, and then the string grows by itself.
    out.reserve(cp932.size() * 3 / 2);
    DecodeAll(cp932, false, kReplacement, [&](char16_t u) { AppendUtf8(out, u); });
    return out;
}

bool Cp932ToUtf8Strict(std::string_view cp932, std::string* out) {
    // Collected locally so that a failure halfway leaves *out as it was.
    std::string s;
    s.reserve(cp932.size() * 3 / 2);
    if (!DecodeAll(cp932, true, 0, [&](char16_t u) { AppendUtf8(s, u); })) return false;
    *out = std::move(s);
    return true;
}

std::u16string Cp932ToUtf16(std::string_view cp932) {
    std::u16string out;
    // Enough for any input, since each unit consumes at least one byte.
    out.reserve(cp932.size());
    DecodeAll(cp932, false, kReplacement, [&](char16_t u) { out.push_back(u); });
    return out;
}

bool Utf8ToCp932(std::string_view utf8, std::string* out) {
    const Cp932Tables& t = Tables();
    std::string s;
    s.reserve(utf8.size());
    auto p = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        char32_t cp;
        int len = ReadUtf8(p + i, n - i, &cp);
        // The length must be tested first, as `cp` has no value after a failure. The upper limit
        // keeps the cast to char16_t from folding a larger code point onto an unrelated character.
        if (len < 0 || cp > 0xFFFF) return false;
        if (!EncodeExact(t, static_cast<char16_t>(cp), s)) return false;
        i += static_cast<size_t>(len);
    }
    *out = std::move(s);
    return true;
}

bool Utf16ToCp932(std::u16string_view utf16, std::string* out) {
    const Cp932Tables& t = Tables();
    std::string s;
    // The upper bound, as no unit takes more than two bytes.
    s.reserve(utf16.size() * 2);
    for (char16_t u : utf16) {
        if (u >= 0xD800 && u <= 0xDFFF) return false;
        if (!EncodeExact(t, u, s)) return false;
    }
    *out = std::move(s);
    return true;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size() * 3 / 2);
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t u = utf16[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = kReplacement;
        }
        AppendUtf8(out, u);
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Never too small: a four-byte sequence gives two units, and a malformed byte gives one.
    out.reserve(utf8.size());
    auto p = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        char32_t cp;
        int len = ReadUtf8(p + i, n - i, &cp);
        if (len < 0) {
            out.push_back(kReplacement);
            // Steps a single byte, so whatever follows is read afresh. A text ending in the cut
            // sequence E3 83 yields two replacements.
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // The reverse of the joining in Utf16ToUtf8: 0x1F600 leaves 0xF600, whose upper ten
            // bits give D83D and lower ten DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += static_cast<size_t>(len);
    }
    return out;
}

char16_t Cp932CodeToUnicode(unsigned code) {
    const Cp932Tables& t = Tables();
    if (code < 0x100) return IsCp932LeadByte(static_cast<unsigned char>(code)) ? 0 : t.single[code];
    // Guards the index, as `dbcs` has 65536 entries.
    if (code > 0xFFFF) return 0;
    return t.dbcs[code];
}

}  // namespace platform

// ---- Win32 ----

namespace {

bool IsCodePage932(UINT codePage) {
    return codePage == 932 || codePage == CP_ACP || codePage == CP_OEMCP ||
           codePage == CP_THREAD_ACP;
}

}  // namespace

BOOL IsDBCSLeadByte(BYTE testChar) {
    return platform::IsCp932LeadByte(testChar) ? TRUE : FALSE;
}

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar) {
    if (!IsCodePage932(codePage)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return IsDBCSLeadByte(testChar);
}

LPSTR CharNextA(LPCSTR current) {
    auto p = reinterpret_cast<const unsigned char*>(current);
    if (p == nullptr || *p == 0) return const_cast<LPSTR>(current);
    // Any byte but NUL completes the pair, even one outside the trail range, so 0x81 0x20 is
    // stepped over as one character although DecodeOne consumes only 0x81.
    if (platform::IsCp932LeadByte(p[0]) && p[1] != 0) return const_cast<LPSTR>(current + 2);
    return const_cast<LPSTR>(current + 1);
}

LPSTR CharPrevA(LPCSTR start, LPCSTR current) {
    if (start == nullptr || current == nullptr || current <= start) return const_cast<LPSTR>(start);
    // Scans forward because a byte does not show its own role: 0x5C may be a backslash or the
    // second half of 0x83 0x5C. The cost therefore grows with the distance from `start`.
    LPCSTR p = start;
    for (;;) {
        LPCSTR next = CharNextA(p);
        // `next >= current` also covers a `current` in the middle of a pair, giving the start of
        // that pair. `next == p` means the NUL was reached first, and without it the loop would
        // not end.
        if (next >= current || next == p) return const_cast<LPSTR>(p);
        p = next;
    }
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength,
                        LPWSTR wide, int wideLength) {
    constexpr DWORD kKnownFlags =
        MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
    if (!IsCodePage932(codePage) || (flags & ~kKnownFlags) != 0 || multiByte == nullptr ||
        multiByteLength == 0 || multiByteLength < -1 || wideLength < 0 ||
        (wide == nullptr && wideLength != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the NUL is converted like any other character, which terminates the output. With an
    // explicit length no terminator is added, and NULs inside are converted.
    size_t n =
        multiByteLength == -1 ? std::strlen(multiByte) + 1 : static_cast<size_t>(multiByteLength);
    const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
    const bool sizeOnly = wideLength == 0;
    size_t count = 0;
    bool overflow = false;
    // Decoding carries on after the buffer is full, so with MB_ERR_INVALID_CHARS a bad byte
    // anywhere is reported in preference to the short buffer.
    bool ok = platform::DecodeAll(std::string_view(multiByte, n), strict,
                                  platform::kCodePageDefault, [&](char16_t u) {
                                      if (!sizeOnly) {
                                          if (count < static_cast<size_t>(wideLength))
                                              wide[count] = u;
                                          else
                                              overflow = true;
                                      }
                                      ++count;
                                  });
    if (!ok) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (overflow) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return static_cast<int>(count);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR multiByte,
                        int multiByteLength, LPCSTR defaultChar, BOOL* usedDefaultChar) {
    // WC_ERR_INVALID_CHARS is not in the list, so passing it fails with ERROR_INVALID_PARAMETER.
    constexpr DWORD kKnownFlags =
        WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS;
    if (!IsCodePage932(codePage) || (flags & ~kKnownFlags) != 0 || wide == nullptr ||
        wideLength == 0 || wideLength < -1 || multiByteLength < 0 ||
        (multiByte == nullptr && multiByteLength != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = 0;
    if (wideLength == -1) {
        while (wide[n] != 0) ++n;
        ++n;
    } else {
        n = static_cast<size_t>(wideLength);
    }
    char fallback[2] = {'?', 0};
    size_t fallbackLength = 1;
    if (defaultChar != nullptr) {
        fallback[0] = defaultChar[0];
        // Takes the first character only, both bytes when it is a pair, so a longer `defaultChar`
        // is cut after one character.
        if (platform::IsCp932LeadByte(static_cast<unsigned char>(defaultChar[0])) &&
            defaultChar[1] != 0) {
            fallback[1] = defaultChar[1];
            fallbackLength = 2;
        }
    }
    const platform::Cp932Tables& t = platform::Tables();
    const bool exactOnly = (flags & WC_NO_BEST_FIT_CHARS) != 0;
    const bool sizeOnly = multiByteLength == 0;
    size_t count = 0;
    bool overflow = false;
    bool usedDefault = false;
    // Writes a character whole or not at all. With 3 bytes of room, a second double-byte character
    // would need 4 and sets `overflow` instead of leaving half a pair.
    auto put = [&](const char* bytes, size_t len) {
        if (!sizeOnly) {
            if (count + len <= static_cast<size_t>(multiByteLength))
                std::memcpy(multiByte + count, bytes, len);
            else
                overflow = true;
        }
        count += len;
    };
    // Stops at the first character that does not fit; in a size query `overflow` stays false, so
    // all the input is counted.
    for (size_t i = 0; i < n && !overflow; ++i) {
        char16_t u = wide[i];
        if (u < 0x80) {
            char c = static_cast<char>(u);
            put(&c, 1);
            continue;
        }
        unsigned code = 0;
        bool mapped = false;
        if (u >= 0xD800 && u <= 0xDFFF) {
            // A whole surrogate pair has no CP932 form either: one default character for it.
            if (u <= 0xDBFF && i + 1 < n && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) ++i;
        } else {
            code = t.encode[u];
            // With WC_NO_BEST_FIT_CHARS a one-way fit counts as unmapped and goes to the default
            // character.
            mapped = code != 0 && (!exactOnly || t.Exact(u));
        }
        if (!mapped) {
            usedDefault = true;
            put(fallback, fallbackLength);
        } else if (code >= 0x100) {
            char pair[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
            put(pair, 2);
        } else {
            char c = static_cast<char>(code);
            put(&c, 1);
        }
    }
    // Written on overflow too, where it covers only the characters handled so far; a bad argument
    // returns earlier and leaves it alone.
    if (usedDefaultChar != nullptr) *usedDefaultChar = usedDefault ? TRUE : FALSE;
    if (overflow) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return static_cast<int>(count);
}
