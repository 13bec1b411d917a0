/*
 * Collects each layout record's values as bytes and hands them to a cd3 builder. Records come from
 * direct calls to AddRecord and the typed puts, or from a text that AddDescription parses line by
 * line into the same calls, so both ways give the same bytes. Fill then puts each record's bytes
 * into the builder's pool with an entry pointing to them, in the order the records were added. No
 * type or width is written beside a value, so the order of the puts is the format.
 */
#include "formats/rcinfo_writer.h"

#include <charconv>
#include <sstream>

#include "formats/cd3_writer.h"

namespace kqtools {

// The order here is the file's: 6 margins, 9 parts of 3 values and 8 limits make 41 values, 164
// bytes. Margins go left, right, top, bottom, but insets go left, top, right, bottom.
void RcRecord::Form(const RcItemForm& f) {
    for (LONG v : {f.left, f.right, f.top, f.bottom, f.hCenter, f.vCenter}) I32(v);
    for (const RcFramePart& p : f.parts) {
        I32(p.srcX);
        I32(p.srcY);
        U32(p.sizing);
    }
    for (LONG v : {f.minWidth, f.minHeight, f.maxWidth, f.maxHeight, f.insetLeft, f.insetTop,
                   f.insetRight, f.insetBottom})
        I32(v);
}

void RcRecord::Cell(const RcCell& c) {
    for (LONG v : {c.x0, c.y0, c.x1, c.y1, c.x2, c.y2}) I32(v);
}

// The length is checked before anything is written, so a refused text leaves the record as it was.
// The mask applies to the characters, not to the length byte.
bool RcRecord::Text(std::string_view text, BYTE mask) {
    if (text.size() > 255) return false;
    data_.Put8(static_cast<BYTE>(text.size()));
    data_.PutMasked(text, mask);
    return true;
}

// The default id counts the records so far, whatever ids they carry: after a first record with id
// 5 the next default is 1.
RcRecord& RcInfoWriter::AddRecord() {
    return AddRecord(static_cast<WORD>(records_.size()));
}

// Adding to a deque's end doesn't move its elements, so references handed out earlier hold while
// more records are added. With a vector they would dangle.
RcRecord& RcInfoWriter::AddRecord(WORD id) {
    return records_.emplace_back(id);
}

namespace {

// Takes both the signed and the unsigned 32-bit range. A value above 2147483647 keeps its bits, so
// 4294967295 comes out as -1. On failure *out is untouched.
bool ParseLong(std::string_view token, LONG* out) {
    long long v = 0;
    int base = 10;
    bool negative = false;
    if (!token.empty() && token[0] == '-') {
        negative = true;
        token.remove_prefix(1);
    }
    // Tested after the sign is gone, so "-0x10" gives -16. from_chars doesn't accept the prefix
    // itself, hence its removal. A bare "0x" stays decimal and fails at the 'x'.
    if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
        base = 16;
        token.remove_prefix(2);
    }
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), v, base);
    // The end must be the token's end, otherwise "12a" would pass as 12.
    if (ec != std::errc() || end != token.data() + token.size() || token.empty()) return false;
    if (negative) v = -v;
    if (v < -2147483648LL || v > 4294967295LL) return false;
    *out = static_cast<LONG>(static_cast<DWORD>(v));
    return true;
}

// Comma-separated values into out (exactly n).
bool ParseList(std::string_view text, LONG* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t comma = text.find(',');
        // A comma must follow each value but the last. For n = 3, "1,2" fails at the second value
        // and "1,2,3,4" at the third.
        if ((i + 1 < n) != (comma != std::string_view::npos)) return false;
        if (!ParseLong(text.substr(0, comma), &out[i])) return false;
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return true;
}

// Keys may come in any order, a repeated one replaces the earlier values, and a missing one keeps
// the form's default. On failure *f may be partly filled, so the caller must drop it.
bool ParseForm(std::istringstream& in, RcItemForm* f, std::string* why) {
    std::string pair;
    while (in >> pair) {
        std::size_t eq = pair.find('=');
        if (eq == std::string::npos) {
            *why = "expected key=value, got \"" + pair + "\"";
            return false;
        }
        std::string key = pair.substr(0, eq);
        std::string_view value = std::string_view(pair).substr(eq + 1);
        LONG v[6];
        bool ok = false;
        // ok is set inside the conditions, so an unknown key and a known key with bad values both
        // fall through to the one error below.
        if (key == "margins" && (ok = ParseList(value, v, 6))) {
            f->left = v[0], f->right = v[1], f->top = v[2], f->bottom = v[3], f->hCenter = v[4],
            f->vCenter = v[5];
        } else if (key.size() == 2 && key[0] == 'p' && key[1] >= '0' && key[1] <= '8' &&
                   (ok = ParseList(value, v, 3))) {
            f->parts[key[1] - '0'] = RcFramePart{v[0], v[1], static_cast<DWORD>(v[2])};
        } else if (key == "min" && (ok = ParseList(value, v, 2))) {
            f->minWidth = v[0], f->minHeight = v[1];
        } else if (key == "max" && (ok = ParseList(value, v, 2))) {
            f->maxWidth = v[0], f->maxHeight = v[1];
        } else if (key == "inset" && (ok = ParseList(value, v, 4))) {
            f->insetLeft = v[0], f->insetTop = v[1], f->insetRight = v[2], f->insetBottom = v[3];
        }
        if (!ok) {
            *why = "bad form value \"" + pair + "\"";
            return false;
        }
    }
    return true;
}

// The quoted text of a line after its keyword.
bool ParseQuoted(const std::string& line, std::size_t from, std::string* out) {
    std::size_t open = line.find('"', from);
    std::size_t close = line.rfind('"');
    if (open == std::string::npos || close == open) return false;
    for (std::size_t i = open + 1; i < close; ++i) {
        // A backslash takes the next character as it is, so "a\"b" yields a"b. The closing quote
        // is the line's last one, which lets inner quotes pass.
        if (line[i] == '\\' && i + 1 < close) ++i;
        out->push_back(line[i]);
    }
    return line.find_first_not_of(" \t", close + 1) == std::string::npos;
}

}  // namespace

// Lines before a bad one have already taken effect, so on failure their records stay in the
// writer. The current record isn't kept between calls, so each text must open its own.
bool RcInfoWriter::AddDescription(std::string_view text, std::string* error) {
    std::istringstream lines{std::string(text)};
    std::string line;
    RcRecord* record = nullptr;
    for (int number = 1; std::getline(lines, line); ++number) {
        auto fail = [&](const std::string& why) {
            if (error != nullptr) *error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        std::string keyword;
        std::istringstream in(line);
        if (!(in >> keyword) || keyword[0] == '#') continue;
        if (keyword == "record") {
            std::string id;
            LONG v = 0;
            if (in >> id) {
                if (!ParseLong(id, &v) || v < 0 || v > 0xFFFF) return fail("bad record id");
                record = &AddRecord(static_cast<WORD>(v));
            } else {
                record = &AddRecord();
            }
            continue;
        }
        if (record == nullptr) return fail("values before the first record");
        if (keyword == "u8" || keyword == "i16" || keyword == "u32" || keyword == "i32") {
            std::string token;
            while (in >> token) {
                if (token[0] == '#') break;
                LONG v = 0;
                if (!ParseLong(token, &v)) return fail("bad value \"" + token + "\"");
                if (keyword == "u8") {
                    if (v < 0 || v > 255) return fail("u8 out of range");
                    record->U8(static_cast<BYTE>(v));
                } else if (keyword == "i16") {
                    // Signed and unsigned spellings are both taken: -1 and 65535 store the same
                    // two bytes.
                    if (v < -32768 || v > 65535) return fail("i16 out of range");
                    record->I16(static_cast<SHORT>(v));
                } else {
                    record->U32(static_cast<DWORD>(v));
                }
            }
        } else if (keyword == "text") {
            std::string value;
            if (!ParseQuoted(line, line.find("text") + 4, &value))
                return fail("expected a quoted text");
            if (!record->Text(value)) return fail("text longer than 255 bytes");
        } else if (keyword == "cell") {
            LONG v[6];
            std::string token;
            for (LONG& x : v)
                if (!(in >> token) || !ParseLong(token, &x)) return fail("a cell has six values");
            if (in >> token && token[0] != '#') return fail("a cell has six values");
            record->Cell(RcCell{v[0], v[1], v[2], v[3], v[4], v[5]});
        } else if (keyword == "form") {
            RcItemForm form;
            std::string why;
            if (!ParseForm(in, &form, &why)) return fail(why);
            record->Form(form);
        } else {
            return fail("unknown item \"" + keyword + "\"");
        }
    }
    return true;
}

// Build and WriteFile each start from a fresh builder, so the writer can be built repeatedly and
// extended in between.
void RcInfoWriter::Fill(Cd3Builder* builder) const {
    for (const RcRecord& record : records_) {
        DWORD offset = builder->AddData(record.bytes().data(), record.bytes().size());
        builder->AddEntry(record.GetId(), 0, offset);
    }
}

bool RcInfoWriter::Build(std::vector<BYTE>* out, std::string* error) const {
    Cd3Builder builder;
    Fill(&builder);
    return builder.Build(out, error);
}

bool RcInfoWriter::WriteFile(const std::string& linuxPath, std::string* error) const {
    Cd3Builder builder;
    Fill(&builder);
    return builder.WriteFile(linuxPath, error);
}

}  // namespace kqtools
