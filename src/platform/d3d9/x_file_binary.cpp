/*
 * Splits the body of a binary X file into the tokens a reader takes through XTokens. Next reads a
 * 16-bit code with whatever that code carries, and goes on until it has a token to return. A list
 * of integers or floats only sets listLeft_ and listBytes_; the calls that follow hand out its
 * numbers one at a time through ListNumber before another code is read. Lengths are checked
 * against the bytes left before they are used, and input that does not fit comes out as a kBad
 * token.
 */
#include <cmath>
#include <cstring>

#include "platform/d3d9/x_file_tokens.h"
#include "platform/kernel/win_types.h"

namespace platform::d3d9::xfile {
namespace {

// Token numbers of the binary form.
enum : std::uint16_t {
    kTokName = 1,
    kTokString = 2,
    kTokInteger = 3,
    kTokGuid = 5,
    kTokIntegerList = 6,
    kTokFloatList = 7,
    kTokOpenBrace = 10,
    kTokCloseBrace = 11,
    kTokOpenParen = 12,
    kTokCloseParen = 13,
    kTokOpenBracket = 14,
    kTokCloseBracket = 15,
    kTokOpenAngle = 16,
    kTokCloseAngle = 17,
    kTokDot = 18,
    kTokComma = 19,
    kTokSemicolon = 20,
    kTokTemplate = 31,
    kTokFirstType = 40,  // WORD, DWORD, FLOAT, DOUBLE, CHAR, UCHAR, SWORD, SDWORD, void,
    kTokLastType = 52,   // string, unicode, cstring, array: words of template declarations
};

// Indexed by code - kTokFirstType, so the order must follow the token numbers: 42 gives FLOAT.
constexpr const char* kTypeWords[kTokLastType - kTokFirstType + 1] = {
    "WORD",   "DWORD", "FLOAT",  "DOUBLE",  "CHAR",    "UCHAR", "SWORD",
    "SDWORD", "void",  "string", "unicode", "cstring", "array"};

// Keeps pointers into the caller's data, which has to outlive it. Names and strings are copied
// into their tokens.
class XBinaryTokens final : public XTokens {
public:
    XBinaryTokens(const std::uint8_t* data, std::size_t size, bool doubles)
        : begin_(data), p_(data), end_(data + size), floatBytes_(doubles ? 8 : 4) {}

    Token Next() override {
        for (;;) {
            if (listLeft_ > 0) return ListNumber();
            Token t;
            // Data that ends between tokens gives a default Token. A single byte left over makes
            // Word fail instead, and is bad.
            if (p_ == end_) return t;
            std::uint16_t code = 0;
            if (!Word(&code)) return Bad();
            switch (code) {
                case kTokName:
                case kTokString: {
                    std::uint32_t count = 0;
                    // The length is checked before the text is copied. A string may be empty, a
                    // name may not.
                    if (!Dword(&count) || count > Left() || (code == kTokName && count == 0))
                        return Bad();
                    t.kind = code == kTokName ? Tok::kIdent : Tok::kString;
                    t.text.assign(reinterpret_cast<const char*>(p_), count);
                    p_ += count;
                    if (code == kTokString) {
                        // A string ends with its separator's token, written by some as a 16-bit
                        // token and by others as 32 bits; no token is 0, so a 16-bit 0 after
                        // the separator is the rest of it.
                        std::uint16_t end = 0;
                        // The separator is used up together with the string, so the reader gets no
                        // kSeparator for it.
                        if (!Word(&end) || (end != kTokSemicolon && end != kTokComma)) return Bad();
                        if (Left() >= 2 && ReadLE16(p_) == 0) p_ += 2;
                    }
                    return t;
                }
                case kTokInteger: {
                    std::uint32_t v = 0;
                    if (!Dword(&v)) return Bad();
                    t.kind = Tok::kNumber;
                    // Taken as unsigned: 0xFFFFFFFF gives 4294967295, not -1.
                    t.number = v;
                    return t;
                }
                case kTokGuid:
                    if (Left() < 16) return Bad();
                    // The 16 bytes are stepped over; the token carries only its kind.
                    p_ += 16;
                    t.kind = Tok::kGuid;
                    return t;
                case kTokIntegerList:
                case kTokFloatList: {
                    std::uint32_t count = 0;
                    const std::size_t each = code == kTokIntegerList ? 4 : floatBytes_;
                    // Dividing what is left avoids an overflow in count * each. With 20 bytes left
                    // and 8-byte floats a count of 2 passes and 3 does not.
                    if (!Dword(&count) || count > Left() / each) return Bad();
                    listLeft_ = count;
                    listBytes_ = code == kTokIntegerList ? 0 : floatBytes_;
                    continue;  // an empty list gives nothing
                }
                case kTokOpenBrace:
                    t.kind = Tok::kOpen;
                    return t;
                case kTokCloseBrace:
                    t.kind = Tok::kClose;
                    return t;
                case kTokComma:
                case kTokSemicolon:
                case kTokDot:  // of the "[...]" of an open template
                    t.kind = Tok::kSeparator;
                    return t;
                // Only the brackets vanish; what stands between them still comes out as tokens.
                case kTokOpenBracket:
                case kTokCloseBracket:
                    continue;  // array bounds of template declarations
                case kTokTemplate:
                    t.kind = Tok::kIdent;
                    t.text = "template";
                    return t;
                case kTokOpenParen:
                case kTokCloseParen:
                case kTokOpenAngle:
                case kTokCloseAngle:
                    return Bad();
                default:
                    if (code >= kTokFirstType && code <= kTokLastType) {
                        t.kind = Tok::kIdent;
                        t.text = kTypeWords[code - kTokFirstType];
                        return t;
                    }
                    return Bad();
            }
        }
    }

    std::size_t Offset() const override { return static_cast<std::size_t>(p_ - begin_); }

private:
    std::size_t Left() const { return static_cast<std::size_t>(end_ - p_); }

    // A failed read leaves p_ where it was and *v unset. Dword does the same.
    bool Word(std::uint16_t* v) {
        if (Left() < 2) return false;
        *v = ReadLE16(p_);
        p_ += 2;
        return true;
    }
    bool Dword(std::uint32_t* v) {
        if (Left() < 4) return false;
        *v = ReadLE32(p_);
        p_ += 4;
        return true;
    }

    // The next number of the list under way (its bytes were checked when the list began).
    Token ListNumber() {
        Token t;
        t.kind = Tok::kNumber;
        --listLeft_;
        if (listBytes_ == 0) {
            t.number = ReadLE32(p_);
            p_ += 4;
        } else if (listBytes_ == 4) {
            // ReadLE32 settles the byte order first; then the same bits are taken as a float.
            const std::uint32_t bits = ReadLE32(p_);
            float f;
            std::memcpy(&f, &bits, 4);
            t.number = f;
            p_ += 4;
        } else {
            const std::uint64_t bits = ReadLE64(p_);
            std::memcpy(&t.number, &bits, 8);
            p_ += 8;
        }
        // Stops infinities and NaN from float lists, so a kNumber token is finite.
        if (!std::isfinite(t.number)) return Bad();
        return t;
    }

    // Drops the list under way, or the next call would go on handing out its numbers. p_ stays
    // where reading stopped.
    Token Bad() {
        listLeft_ = 0;
        Token t;
        t.kind = Tok::kBad;
        return t;
    }

    const std::uint8_t* begin_;
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    std::size_t floatBytes_;
    std::uint32_t listLeft_ = 0;
    std::size_t listBytes_ = 0;  // 0: integers; 4 or 8: floats
};

}  // namespace

std::unique_ptr<XTokens> MakeBinaryTokens(const std::uint8_t* data, std::size_t size,
                                          bool doubles) {
    return std::make_unique<XBinaryTokens>(data, size, doubles);
}

}  // namespace platform::d3d9::xfile
