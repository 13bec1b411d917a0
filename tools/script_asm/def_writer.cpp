// Definition files in "DTFA" form from their text form, tokenized as the runtime reads text.
#include <cstring>

#include "core/crc.h"
#include "data/def_file.h"
#include "platform/kernel/cp932.h"
#include "script_asm/script_assembler.h"

namespace kqtools {

namespace {

bool IsWordChar(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

struct Token {
    std::string text;
    DWORD kind;
};

// Appends n bytes and then their own CRC-16, high byte first, though the fields inside the records
// are little-endian. The CRC starts afresh for each record, so an empty quoted text still adds two
// bytes.
void PutRecord(std::vector<BYTE>* out, const BYTE* data, std::size_t n) {
    out->insert(out->end(), data, data + n);
    WORD crc = CalcCRC16(data, static_cast<DWORD>(n), nullptr);
    out->push_back(static_cast<BYTE>(crc >> 8));
    out->push_back(static_cast<BYTE>(crc));
}

// Writes the statement's header record, then two records per token: its length and kind, then its
// text. For the line a b; that is 12 bytes of header and 10 + 3 bytes per token, 38 in all.
void PutStatement(std::vector<BYTE>* out, DWORD kind, const std::vector<Token>& tokens) {
    BYTE head[10] = {};
    WriteLE32(head + 4, kind);
    WriteLE16(head + 8, static_cast<WORD>(tokens.size()));
    PutRecord(out, head, 10);
    for (const Token& t : tokens) {
        BYTE th[8] = {};
        WriteLE16(th + 2, static_cast<WORD>(t.text.size()));
        WriteLE32(th + 4, t.kind);
        PutRecord(out, th, 8);
        std::vector<BYTE> masked(t.text.begin(), t.text.end());
        // The mask goes on first, so the CRC covers the masked bytes.
        for (BYTE& b : masked) b ^= DTFA_TEXT_MASK;
        PutRecord(out, masked.data(), masked.size());
    }
}

}  // namespace

// Collects tokens until an unquoted ; { or } turns them into one statement. On false, error is set
// and out holds what was written so far.
bool DefTextToDtfa(const std::string& text, std::vector<BYTE>* out, std::string* error) {
    out->clear();
    BYTE head[8];
    WriteLE32(head, DTFA_MAGIC);
    WriteLE32(head + 4, DTFA_VERSION);
    PutRecord(out, head, 8);
    std::vector<Token> tokens;
    std::size_t i = 0;
    unsigned line = 1;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (;;) {
        // White space and comments.
        while (i < n) {
            if (p[i] == '\n') ++line;
            if (p[i] == ' ' || (p[i] >= '\t' && p[i] <= '\r')) {
                ++i;
            } else if (p[i] == '#') {
                while (i < n && p[i] != '\r' && p[i] != '\n') ++i;
            } else {
                break;
            }
        }
        if (i >= n) break;
        Token t{{}, DEF_TOKEN_IDENTIFIER};
        bool quoted = false;
        if (p[i] == '"') {
            quoted = true;
            ++i;
            while (i < n && p[i] != '"') {
                // A lead byte takes the byte after it along unseen, so a character is never cut in
                // two.
                if (IsDBCSLeadByte(p[i]) && i + 1 < n) t.text += static_cast<char>(p[i++]);
                t.text += static_cast<char>(p[i++]);
            }
            if (i < n) ++i;
            t.kind = DEF_TOKEN_STRING;
        } else {
            if (IsDBCSLeadByte(p[i]))
                return *error = "line " + std::to_string(line) +
                                ": a double-byte character outside quotes",
                       false;
            // The first character is taken whatever it is, so a sign stays with its digits: -5 is
            // one token.
            t.text += static_cast<char>(p[i++]);
            while (i < n && IsWordChar(p[i])) t.text += static_cast<char>(p[i++]);
        }
        if (t.text.size() >= DEF_TOKEN_TEXT)
            return *error = "line " + std::to_string(line) + ": token too long", false;
        // The punctuation is not stored as a token; it only picks the statement's kind. In quotes
        // it is plain text, hence the quoted test.
        if (!quoted && t.text.size() == 1 &&
            (t.text[0] == ';' || t.text[0] == '{' || t.text[0] == '}')) {
            PutStatement(out,
                         t.text[0] == ';'   ? DEF_STATEMENT
                         : t.text[0] == '{' ? DEF_BLOCK_BEGIN
                                            : DEF_BLOCK_END,
                         tokens);
            tokens.clear();
            continue;
        }
        if (!quoted) {
            const unsigned char c = static_cast<unsigned char>(t.text[0]);
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')
                t.kind = DEF_TOKEN_IDENTIFIER;
            else if (IsDefNumberLiteral(t.text.c_str()))
                t.kind = DEF_TOKEN_NUMBER;
            else
                return *error = "line " + std::to_string(line) + ": bad token " + t.text, false;
        }
        tokens.push_back(t);
    }
    // This also catches a quote left open, which runs to the end of the text and leaves its token
    // here.
    if (!tokens.empty()) return *error = "the last statement has no ';'", false;
    PutStatement(out, DEF_END_OF_FILE, tokens);
    return true;
}

}  // namespace kqtools
