/*
 * Converts a ruby annotation to and from its masked script record. ParseRubyRecord checks and
 * unmasks the layout that BuildRubyRecord produces, so field order, widths and masks must change
 * in both together.
 */
#include "data/ruby_record.h"

#include "core/report.h"

namespace {

void PutRubyWord(std::string* out, DWORD v, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

HRESULT ParseRubyRecord(const BYTE* data, DWORD available, RubyRecord* out, DWORD* size) {
    if (data == nullptr || out == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // Also keeps the subtraction in the length check from wrapping: with 20 bytes available, at
    // most 8 can be text.
    if (available < RUBY_HEADER_SIZE)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    // Filled aside, so a rejected record leaves *out and *size untouched.
    RubyRecord r;
    r.line = static_cast<SHORT>(ReadLE16(data));
    r.column = static_cast<SHORT>(ReadLE16(data + 2));
    r.baseLength = static_cast<SHORT>(ReadLE16(data + 4));
    r.kind = static_cast<SHORT>(ReadLE16(data + 6));
    // A 5-byte text is stored as 5 ^ 0x5A3C96E1 = 0x5A3C96E4, in the bytes E4 96 3C 5A.
    const DWORD length = ReadLE32(data + 8) ^ RUBY_LENGTH_MASK;
    if (r.line == 0 || r.column == 0 || r.baseLength == 0 || length == 0 ||
        length > RUBY_TEXT_MAX || length > available - RUBY_HEADER_SIZE)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    r.text.resize(length);
    for (DWORD i = 0; i < length; ++i)
        r.text[i] = static_cast<char>(data[RUBY_HEADER_SIZE + i] ^ RUBY_TEXT_MASK);
    *out = std::move(r);
    if (size != nullptr) *size = length + RUBY_HEADER_SIZE;
    return S_OK;
}

// Checks nothing itself: a zero position or base length, or a text outside 1..1024 bytes, gives a
// record that ParseRubyRecord rejects.
std::string BuildRubyRecord(SHORT line, SHORT column, SHORT baseLength, SHORT kind,
                            const std::string& text) {
    std::string out;
    PutRubyWord(&out, static_cast<WORD>(line), 2);
    PutRubyWord(&out, static_cast<WORD>(column), 2);
    PutRubyWord(&out, static_cast<WORD>(baseLength), 2);
    PutRubyWord(&out, static_cast<WORD>(kind), 2);
    PutRubyWord(&out, static_cast<DWORD>(text.size()) ^ RUBY_LENGTH_MASK, 4);
    for (char c : text) out.push_back(static_cast<char>(static_cast<BYTE>(c) ^ RUBY_TEXT_MASK));
    return out;
}
