/*
 * Turns a text or binary definition file into calls of the caller's handlers. Both entry points
 * wrap the bytes in a Parser, whose loop reads one statement's tokens, finds the keyword in the
 * current table, checks the arguments against the row's signature and calls the handler. The two
 * forms differ in how a statement is read; lookup, checks and nesting are shared. Nesting is a
 * stack of tables: '{' makes the row's child table current and '}' brings the parent back. The
 * first failure ends the parse, and handlers already called are not undone.
 */
#include "data/def_file.h"

#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>

#include "core/crc.h"
#include "core/report.h"
#include "data/scenario_texts.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/mbstring.h"
#include "platform/kernel/win_error.h"

// Process looks this text up when '}' arrives, because the brace itself leaves no keyword token.
const char* const g_defEndBlockKeyword = "$EndBlock";

namespace {

bool IsSpace(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsAlpha(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}
bool IsWordChar(int c) {
    return IsAlpha(c) || IsDigit(c) || c == '_';
}

// Holds the state of one parse over bytes it does not own, so the buffer must outlive it. It keeps
// pos_ <= available_ <= size_, which stops the subtractions of remaining bytes from wrapping.
class Parser {
public:
    Parser(const BYTE* data, DWORD available, DWORD size, DefMessageFn message, void* context)
        : data_(data), available_(available), size_(size), message_(message), context_(context) {}

    HRESULT Run(bool binary, const DefStatementEntry* table);

private:
    void Message(const char* fmt, ...) {
        char text[1025];
        va_list args;
        va_start(args, fmt);
        wvsprintfA(text, fmt, args);
        va_end(args);
        if (message_ != nullptr)
            message_(SOURCE_POS, text, context_);
        else
            ReportTrace(SOURCE_POS, "%s", text);
    }

    // ---- bytes ----
    // Text form: the next byte; 1 at the end of the input, a failure past what could be read.
    HRESULT NextByte(BYTE* out) {
        // S_FALSE passes SUCCEEDED, so callers compare with S_OK or test for S_FALSE by name. With
        // size 100 and 60 bytes present, position 60 gives E_HANDLE_EOF; with all 100 present,
        // position 100 gives S_FALSE.
        if (pos_ >= size_) return S_FALSE;
        if (pos_ >= available_) return E_HANDLE_EOF;
        *out = data_[pos_++];
        return S_OK;
    }
    // Binary form: count bytes through the running CRC.
    HRESULT ReadCounted(void* out, DWORD count, WORD* crc) {
        // Comparing with the remainder avoids a sum that could wrap. The end of binary input is a
        // record of its own, so running out of bytes is a failure here.
        if (count > size_ - pos_)
            return ReportHResult(E_HANDLE_EOF, SOURCE_POS, REPORT_ERROR, kTextError);
        if (count > available_ - pos_) return E_HANDLE_EOF;
        std::memcpy(out, data_ + pos_, count);
        CalcCRC16(data_ + pos_, count, crc);
        pos_ += count;
        return S_OK;
    }

    HRESULT ReadToken(DefToken* token, bool* quoted, bool* empty);
    HRESULT ReadTextStatement(DWORD* kind);
    HRESULT ReadBinaryStatement(DWORD* kind);
    HRESULT Process(DWORD kind);
    HRESULT CheckAndCall(const DefStatementEntry* row, DWORD kind);
    const DefStatementEntry* Find(const char* keyword);

    const BYTE* data_;
    // Bytes present in memory; smaller than size_ when the file was shorter than announced.
    DWORD available_;
    DWORD size_;
    DWORD pos_ = 0;
    DefMessageFn message_;
    void* context_;
    DWORD line_ = 1;
    DefTokenArray tokens_;
    const DefStatementEntry* current_ = nullptr;
    // Parent tables of the open blocks, innermost last; empty at top level.
    std::vector<const DefStatementEntry*> blocks_;
};

// Checks the head of the binary form, then reads and processes statements until an end-of-file
// kind. Text input gives that kind when its bytes run out, binary input from an explicit record.
// An end with blocks still open is a failure.
HRESULT Parser::Run(bool binary, const DefStatementEntry* table) {
    tokens_.reserve(10);
    blocks_.reserve(10);
    if (binary) {
        BYTE head[10] = {};
        WORD crc = 0;
        HRESULT hr = ReadCounted(head, 10, &crc);
        if (FAILED(hr)) {
            Message(kTextDefReadFailed);
            return hr;
        }
        // The magic is tested before the CRC, so a foreign file is reported as another format and
        // not as a damaged one.
        if (ReadLE32(head) != DTFA_MAGIC) {
            Message(kTextDefOtherFormat);
            return E_BAD_RECORD;
        }
        if (crc != 0) {
            Message(kTextDefBroken);
            return E_BAD_RECORD;
        }
        if (ReadLE32(head + 4) != DTFA_VERSION) {
            Message(kTextDefVersion);
            return E_BAD_RECORD;
        }
    }
    current_ = table;
    for (;;) {
        DWORD kind = 0;
        HRESULT hr = binary ? ReadBinaryStatement(&kind) : ReadTextStatement(&kind);
        if (FAILED(hr)) return hr;
        if (kind == DEF_END_OF_FILE) {
            if (blocks_.empty()) return S_OK;
            Message(kTextDefNoBlockEnd, line_);
            return E_BAD_RECORD;
        }
        hr = Process(kind);
        if (FAILED(hr)) return hr;
    }
}

// Reads one token. On success, empty stays true only when the input ended before a token began;
// quoted tells a string from bare text with the same characters.
HRESULT Parser::ReadToken(DefToken* token, bool* quoted, bool* empty) {
    std::memset(token->text, 0, sizeof(token->text));
    token->kind = 0;
    *quoted = false;
    *empty = true;
    BYTE b = 0;
    HRESULT hr;
    // White space and comments.
    for (;;) {
        hr = NextByte(&b);
        if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
        if (b == '\n') ++line_;
        if (IsSpace(b)) continue;
        if (b == '#') {
            for (;;) {
                hr = NextByte(&b);
                if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
                // In a CR LF pair the comment stops at the CR; the outer loop then reads the LF as
                // white space and counts the line once.
                if (b == '\r') break;
                if (b == '\n') {
                    ++line_;
                    break;
                }
            }
            continue;
        }
        --pos_;  // pushed back
        break;
    }
    DWORD length = 0;
    auto append = [&](BYTE c) {
        // The last byte stays zero as terminator, so a token longer than 259 bytes fails and is
        // not cut.
        if (length >= DEF_TOKEN_TEXT - 1) return false;
        token->text[length++] = static_cast<char>(c);
        return true;
    };
    for (;;) {
        hr = NextByte(&b);
        if (hr == S_FALSE) break;
        if (FAILED(hr)) return hr;
        BYTE trail = 0;
        // Lead and trail bytes are taken as a pair, so a trail byte is never judged as a character
        // of its own. Double-byte characters are accepted inside quotes only.
        const bool dbcs = IsDBCSLeadByte(b) != FALSE;
        if (dbcs) {
            hr = NextByte(&trail);
            if (hr == S_FALSE)
                return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
            if (FAILED(hr)) return hr;
        }
        if (*quoted) {
            if (!dbcs && b == '"') break;
            if (!append(b) || (dbcs && !append(trail)))
                return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
            continue;
        }
        if (dbcs) return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
        // The opening quote clears empty at once, so "" is a string token with no text and not the
        // end of the input.
        if (length == 0 && b == '"' && *empty) {
            *quoted = true;
            *empty = false;
            continue;
        }
        // The first byte is taken whatever it is, so "-12" is one token. From the second on, a
        // byte other than a letter, digit or underscore ends the token and is pushed back.
        if (length != 0 && !IsWordChar(b)) {
            --pos_;
            break;
        }
        if (!append(b)) return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
        *empty = false;
    }
    return S_OK;
}

// Collects tokens up to a bare ';', '{' or '}', which goes into kind and not into the tokens.
// Input that ends before the first token is the end of the file; input that ends after one lacks
// its terminator.
HRESULT Parser::ReadTextStatement(DWORD* kind) {
    tokens_.clear();
    for (;;) {
        DefToken token;
        bool quoted = false, empty = true;
        HRESULT hr = ReadToken(&token, &quoted, &empty);
        if (FAILED(hr)) return hr;
        if (empty) {
            if (tokens_.empty()) {
                *kind = DEF_END_OF_FILE;
                return S_OK;
            }
            Message(kTextDefNoTerminator, line_);
            return E_BAD_RECORD;
        }
        if (!quoted && token.text[1] == '\0') {
            const char c = token.text[0];
            if (c == ';' || c == '{' || c == '}') {
                *kind = c == ';' ? DEF_STATEMENT : c == '{' ? DEF_BLOCK_BEGIN : DEF_BLOCK_END;
                return S_OK;
            }
        }
        // Quotes decide first, so "12" in quotes stays a string while bare 12 is a number.
        if (quoted) {
            token.kind = DEF_TOKEN_STRING;
        } else if (IsAlpha(static_cast<BYTE>(token.text[0])) || token.text[0] == '_') {
            token.kind = DEF_TOKEN_IDENTIFIER;
        } else if (IsDefNumberLiteral(token.text)) {
            token.kind = DEF_TOKEN_NUMBER;
        } else {
            Message(kTextDefBadChars, line_, token.text);
            return E_BAD_RECORD;
        }
        try {
            tokens_.push_back(token);
        } catch (const std::bad_alloc&) {
            return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
        }
    }
}

// Fills the same token array as the text form. Each head passes its CRC before its count or length
// is used.
HRESULT Parser::ReadBinaryStatement(DWORD* kind) {
    tokens_.clear();
    BYTE head[12] = {};
    WORD crc = 0;
    HRESULT hr = ReadCounted(head, 12, &crc);
    if (FAILED(hr)) {
        Message(kTextDefReadFailed);
        return hr;
    }
    if (crc != 0) {
        Message(kTextDefBroken);
        return E_BAD_RECORD;
    }
    *kind = ReadLE32(head + 4);
    // Process treats whatever is neither block kind as a plain statement, so unknown kinds have to
    // stop here.
    if (*kind > DEF_END_OF_FILE) {
        Message(kTextDefBroken);
        return E_BAD_RECORD;
    }
    const DWORD count = ReadLE16(head + 8);
    for (DWORD i = 0; i < count; ++i) {
        BYTE th[10] = {};
        crc = 0;
        if (FAILED(hr = ReadCounted(th, 10, &crc))) {
            Message(kTextDefReadFailed);
            return hr;
        }
        if (crc != 0) {
            Message(kTextDefBroken);
            return E_BAD_RECORD;
        }
        const DWORD length = ReadLE16(th + 2);
        // The text field keeps a terminator: 259 bytes at most.
        if (length >= DEF_TOKEN_TEXT) {
            Message(kTextDefBroken);
            return E_BAD_RECORD;
        }
        DefToken token;
        std::memset(token.text, 0, sizeof(token.text));
        token.kind = ReadLE32(th + 4);
        crc = 0;
        BYTE trail[2];
        if (FAILED(hr = ReadCounted(token.text, length, &crc)) ||
            FAILED(hr = ReadCounted(trail, 2, &crc))) {
            Message(kTextDefReadFailed);
            return hr;
        }
        if (crc != 0) {
            Message(kTextDefBroken);
            return E_BAD_RECORD;
        }
        // The CRC covers the masked bytes, so unmasking waits until it has been checked.
        for (DWORD k = 0; k < length; ++k)
            token.text[k] = static_cast<char>(token.text[k] ^ DTFA_TEXT_MASK);
        try {
            tokens_.push_back(token);
        } catch (const std::bad_alloc&) {
            return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
        }
    }
    return S_OK;
}

// Searches the current table up to its null keyword; the first match wins and case counts.
const DefStatementEntry* Parser::Find(const char* keyword) {
    for (const DefStatementEntry* row = current_; row != nullptr && row->keyword != nullptr; ++row)
        if (_mbscmp(row->keyword, keyword) == 0) return row;
    Message(kTextDefBadKeyword, line_, keyword);
    return nullptr;
}

// Matches the arguments with the signature, then calls the handler. For "in*" the first must be an
// identifier and the second a number, and '*' takes what follows, even nothing; a single argument
// stops at 'n' and is too few. A null signature means no arguments.
HRESULT Parser::CheckAndCall(const DefStatementEntry* row, DWORD kind) {
    const char* p = row->signature != nullptr ? row->signature : "";
    const char* keyword = row->keyword;
    for (DWORD t = 1; t < tokens_.size(); ++t) {
        const DWORD k = tokens_[t].kind;
        switch (*p) {
            case 'i':
                if (k != DEF_TOKEN_IDENTIFIER)
                    return Message(kTextDefNeedIdent, line_, keyword, t), E_BAD_RECORD;
                ++p;
                break;
            case 'n':
                if (k != DEF_TOKEN_NUMBER)
                    return Message(kTextDefNeedNumber, line_, keyword, t), E_BAD_RECORD;
                ++p;
                break;
            case 's':
                if (k != DEF_TOKEN_STRING)
                    return Message(kTextDefNeedString, line_, keyword, t), E_BAD_RECORD;
                ++p;
                break;
            case '?':
                ++p;
                break;
            case '*':
                break;
            case '\0':
                Message(kTextDefTooMany, line_, keyword);
                break;
            default:
                Message(kTextDefBadSignature, keyword, *p);
                return E_BAD_RECORD;
        }
    }
    if (*p != '*' && *p != '\0') {
        Message(kTextDefTooFew, line_, keyword);
        return E_FAIL;
    }
    if (row->handler == nullptr) return S_OK;
    HRESULT hr = row->handler(tokens_, kind, context_);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return S_OK;
}

HRESULT Parser::Process(DWORD kind) {
    if (kind == DEF_BLOCK_END) {
        if (blocks_.empty()) {
            Message(kTextDefNoBlockStart);
            return E_BAD_RECORD;
        }
        // The lookup uses the inner table, so it must come before the parent is restored.
        const DefStatementEntry* row = Find(g_defEndBlockKeyword);
        if (row == nullptr) return E_FAIL;
        HRESULT hr = CheckAndCall(row, kind);
        if (FAILED(hr)) return hr;
        current_ = blocks_.back();
        blocks_.pop_back();
        return S_OK;
    }
    // A ';' or '{' with nothing before it names no statement.
    if (tokens_.empty()) {
        Message(kTextDefBadKeyword, line_, "");
        return E_BAD_RECORD;
    }
    const DefStatementEntry* row = Find(tokens_[0].text);
    if (row == nullptr) return E_FAIL;
    // Only '{' needs a child table; a keyword that has one may also end with ';'.
    if (kind == DEF_BLOCK_BEGIN && row->childTable == nullptr) {
        Message(kTextDefBadBlockStart, line_);
        return E_BAD_RECORD;
    }
    // The handler runs before the switch to the child table, so it sees the opening statement
    // ahead of those inside the block.
    HRESULT hr = CheckAndCall(row, kind);
    if (FAILED(hr)) return hr;
    if (kind == DEF_BLOCK_BEGIN) {
        try {
            blocks_.push_back(current_);
        } catch (const std::bad_alloc&) {
            return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        current_ = row->childTable;
    }
    return S_OK;
}

DWORD DigitValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<DWORD>(c - '0');
    if (c >= 'a' && c <= 'z') return static_cast<DWORD>(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z') return static_cast<DWORD>(c - 'A' + 10);
    return 0xFFFFFFFF;
}

}  // namespace

HRESULT ParseDefMemory(const BYTE* data, DWORD size, bool binaryForm,
                       const DefStatementEntry* table, DefMessageFn message, void* context) {
    if (data == nullptr || size == 0 || table == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // All the bytes are present here, so available and size are equal.
    Parser parser(data, size, size, message, context);
    HRESULT hr = parser.Run(binaryForm, table);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT ParseDefFile(HANDLE file, DWORD size, bool binaryForm, const DefStatementEntry* table,
                     DefMessageFn message, void* context) {
    if (file == INVALID_HANDLE_VALUE || size == 0 || table == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    std::unique_ptr<BYTE[]> bytes(new (std::nothrow) BYTE[size]);
    if (!bytes) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    DWORD got = 0;
    if (!ReadFile(file, bytes.get(), size, &got, nullptr))
        return ReportHResult(HResultFromLastError(), SOURCE_POS, REPORT_ERROR, kTextError);
    // A file shorter than size fails where the parse reaches its end.
    Parser parser(bytes.get(), got, size, message, context);
    HRESULT hr = parser.Run(binaryForm, table);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// Three or more characters starting with 0 must have a b, o or x prefix, so "012" is refused while
// "12" and "05" pass. Prefixed forms take no sign.
bool IsDefNumberLiteral(const char* t) {
    if (t == nullptr) return false;
    const std::size_t n = std::strlen(t);
    if (n >= 3 && t[0] == '0') {
        const char form = t[1];
        for (const char* p = t + 2; *p != '\0'; ++p) {
            const char c = *p;
            bool ok;
            if (form == 'B' || form == 'b')
                ok = c == '0' || c == '1';
            else if (form == 'O' || form == 'o')
                ok = c >= '0' && c <= '8';
            else if (form == 'X' || form == 'x')
                ok = IsAlpha(static_cast<BYTE>(c)) || IsDigit(static_cast<BYTE>(c));
            else
                return false;
            if (!ok) return false;
        }
        return true;
    }
    if (n == 0) return false;
    if (!(t[0] == '+' || t[0] == '-' || IsDigit(static_cast<BYTE>(t[0])))) return false;
    for (const char* p = t + 1; *p != '\0'; ++p)
        if (!IsDigit(static_cast<BYTE>(*p))) return false;
    return true;
}

// Null and malformed prefixed text give 0, the same as a true zero, so a caller that must tell
// them apart needs a check of its own.
DWORD ParseDefNumber(const char* t) {
    if (t == nullptr) return 0;
    const std::size_t n = std::strlen(t);
    if (n >= 3 && t[0] == '0') {
        const char form = t[1];
        const char* digits = t + 2;
        const DWORD count = static_cast<DWORD>(n - 2);
        DWORD v = 0;
        if (form == 'B' || form == 'b') {
            for (DWORD i = 0; i < count; ++i) {
                if (digits[i] != '0' && digits[i] != '1') return 0;
                // The last digit lands on bit 0: in "0b101" the digits shift by 2, 1 and 0 and
                // give 5. The % 32 keeps the shift count legal for long literals, whose early
                // digits fold back onto the low bits.
                if (digits[i] == '1') v |= 1u << ((count - 1 - i) % 32);
            }
            return v;
        }
        if (form == 'O' || form == 'o') {
            for (DWORD i = 0; i < count; ++i) {
                if (digits[i] < '0' || digits[i] > '8') return 0;
                v |= static_cast<DWORD>(digits[i] - '0') << ((3 * (count - 1 - i)) % 32);
            }
            return v;
        }
        if (form == 'X' || form == 'x') {
            for (DWORD i = 0; i < count; ++i) {
                const DWORD d = DigitValue(digits[i]);
                if (d == 0xFFFFFFFF) return 0;
                v |= d << ((4 * (count - 1 - i)) % 32);
            }
            return v;
        }
        if (form == 'R' || form == 'r') {
            for (DWORD i = 0; i < count; ++i) {
                const DWORD d = DigitValue(digits[i]);
                if (d == 0xFFFFFFFF) return 0;
                // Digits fill from the top, and those past the eighth are checked but dropped.
                if (i < 8) v |= d << (4 * (7 - i));
            }
            // Reverses the four bytes, so on a little-endian machine the digit pairs lie in memory
            // as written: "0r123456" is 0x12345600 before and 0x00563412 after.
            return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
        }
        return 0;
    }
    // atoi: white space, a sign, decimal digits (wrapping instead of overflowing).
    const char* p = t;
    while (IsSpace(static_cast<BYTE>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    DWORD v = 0;
    while (IsDigit(static_cast<BYTE>(*p))) v = v * 10 + static_cast<DWORD>(*p++ - '0');
    // Negative values come back in two's complement: "-5" gives 0xFFFFFFFB.
    return negative ? 0u - v : v;
}
