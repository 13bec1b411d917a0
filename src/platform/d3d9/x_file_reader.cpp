/*
 * Turns the bytes of an X file into a tree of data objects, rejecting malformed input. ReadXFile
 * checks the 16-byte header, inflates the body if it is compressed, and picks a token source:
 * XLexer for text, or the binary one made elsewhere. XParser pulls tokens one at a time and builds
 * the tree, leaving references as bare names. Two passes over the finished tree then collect the
 * object names and point each reference at its target, so a reference may come before the object
 * it names. XNumbers is for use afterwards, to read an object's numbers in order.
 */
#include "platform/d3d9/x_file_reader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/d3d9/x_file_inflate.h"
#include "platform/d3d9/x_file_tokens.h"

namespace platform::d3d9::xfile {
namespace {

constexpr int kMaxDepth = 64;
constexpr std::size_t kHeaderBytes = 16;

bool IsIdentStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
// Digits, '-' and '.' may continue a name but not start one, so "Body-1.2" is a single identifier
// while "-1.2" goes to the number branch.
bool IsIdentChar(char c) {
    return IsIdentStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}
bool IsNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Splits the text form into tokens. It keeps bare pointers into the caller's bytes, which must
// outlive it; token text is copied out. Between calls p_ stays within begin_ and end_.
class XLexer final : public XTokens {
public:
    XLexer(const char* p, const char* end) : begin_(p), p_(p), end_(end) {}

    Token Next() override {
        SkipBlank();
        Token t;
        // A default-made Token marks the end of input, so the parser's loops depend on its kind
        // being kEnd.
        if (p_ >= end_) return t;
        const char c = *p_;
        if (c == '{') {
            ++p_;
            t.kind = Tok::kOpen;
        } else if (c == '}') {
            ++p_;
            t.kind = Tok::kClose;
        } else if (c == ';' || c == ',') {
            ++p_;
            t.kind = Tok::kSeparator;
        } else if (c == '<') {
            // The GUID's contents are dropped, since objects are matched by name alone.
            const char* close = static_cast<const char*>(std::memchr(p_, '>', end_ - p_));
            if (!close) return Bad();
            p_ = close + 1;
            t.kind = Tok::kGuid;
        } else if (c == '"') {
            // There are no escapes: the string runs to the next quote, even across lines. With the
            // opening quote as the last byte the search length is 0, and the token is bad.
            const char* close = static_cast<const char*>(std::memchr(p_ + 1, '"', end_ - p_ - 1));
            if (!close) return Bad();
            t.kind = Tok::kString;
            t.text.assign(p_ + 1, close);
            p_ = close + 1;
        } else if (IsIdentStart(c)) {
            const char* start = p_;
            while (p_ < end_ && IsIdentChar(*p_)) ++p_;
            t.kind = Tok::kIdent;
            t.text.assign(start, p_);
        } else if (c == '.' && end_ - p_ >= 3 && p_[1] == '.' && p_[2] == '.') {
            // Tested ahead of the number branch, because '.' is a number character too and "..."
            // would end up there as a bad token.
            p_ += 3;  // "[...]": an open template
            t.kind = Tok::kSeparator;
        } else if (IsNumberChar(c)) {
            const char* start = p_;
            while (p_ < end_ && IsNumberChar(*p_)) ++p_;
            const char* first = start;
            // from_chars does not accept a leading '+', so it is stepped over first.
            if (*first == '+') ++first;
            auto [ptr, ec] = std::from_chars(first, p_, t.number);
            // The whole run has to convert: "1.5-2" is all number characters, but conversion stops
            // after "1.5", so the token is bad. Values out of double's range are refused as well.
            if (ec != std::errc() || ptr != p_ || !std::isfinite(t.number)) return Bad();
            t.kind = Tok::kNumber;
        } else if (c == '[' || c == ']') {
            ++p_;  // array bounds of template declarations
            return Next();
        } else {
            return Bad();
        }
        return t;
    }

    std::size_t Offset() const override { return static_cast<std::size_t>(p_ - begin_); }

private:
    Token Bad() {
        Token t;
        t.kind = Tok::kBad;
        return t;
    }

    void SkipBlank() {
        while (p_ < end_) {
            const char c = *p_;
            // NUL bytes count as blanks, so zero padding after the last object does not make the
            // file malformed.
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0') {
                ++p_;
            } else if (c == '#' || (c == '/' && p_ + 1 < end_ && p_[1] == '/')) {
                while (p_ < end_ && *p_ != '\n') ++p_;
            } else {
                return;
            }
        }
    }

    const char* begin_;
    const char* p_;
    const char* end_;
};

// Recursive descent with one token of lookahead. tok_ is the first token not yet consumed: the
// constructor fills it, and each successful parse step leaves it just past what that step read.
class XParser {
public:
    explicit XParser(XTokens& tokens) : tokens_(tokens) { Advance(); }

    bool ParseFile(XDocument* doc) {
        while (tok_.kind != Tok::kEnd) {
            if (tok_.kind == Tok::kBad) return Fail("an unreadable token");
            if (tok_.kind != Tok::kIdent) return Fail("an object was expected");
            // The word is special only at the top level; inside a body it would be parsed as an
            // object's type.
            if (tok_.text == "template") {
                if (!SkipTemplate()) return false;
                continue;
            }
            auto object = std::make_unique<XObject>();
            if (!ParseObject(object.get(), 0)) return false;
            doc->objects.push_back(std::move(object));
        }
        return true;
    }

    const std::string& error() const { return error_; }

private:
    void Advance() { tok_ = tokens_.Next(); }

    bool Fail(const char* why) {
        // The offset is taken after the lookahead token, so it points slightly past the trouble.
        // For a compressed file it counts in the inflated data, not in the file's own bytes.
        if (error_.empty())
            error_ =
                std::string(why) + " near byte " + std::to_string(tokens_.Offset() + kHeaderBytes);
        return false;
    }

    bool SkipTemplate() {
        Advance();  // "template"
        if (tok_.kind == Tok::kIdent) Advance();
        if (tok_.kind != Tok::kOpen) return Fail("a template without a body");
        int depth = 0;
        // Counts braces without looking at the contents. For "{ A { } }" the depth goes 1, 1, 2,
        // 1, 0, and the last Advance steps past the final brace.
        do {
            if (tok_.kind == Tok::kOpen) ++depth;
            if (tok_.kind == Tok::kClose) --depth;
            if (tok_.kind == Tok::kEnd || tok_.kind == Tok::kBad)
                return Fail("an unfinished template");
            Advance();
        } while (depth > 0);
        return true;
    }

    // At the object's template name.
    bool ParseObject(XObject* object, int depth) {
        // Top-level objects have depth 0, so 65 nested levels pass and the next fails. This bounds
        // the recursion here and in the later passes over the tree.
        if (depth > kMaxDepth) return Fail("objects nested too deeply");
        object->type = tok_.text;
        Advance();
        if (tok_.kind == Tok::kIdent) {
            object->name = tok_.text;
            Advance();
        }
        if (tok_.kind == Tok::kGuid) Advance();
        if (tok_.kind != Tok::kOpen) return Fail("an object without a body");
        Advance();
        // For "Frame a { 3; 1.5;, { b } }" this stores the numbers 3 and 1.5, drops three
        // separators and adds one member with the reference b. Numbers, strings and members go to
        // separate lists, so their order relative to one another is not kept.
        for (;;) {
            switch (tok_.kind) {
                case Tok::kClose:
                    Advance();
                    return true;
                case Tok::kNumber:
                    object->numbers.push_back(tok_.number);
                    Advance();
                    break;
                case Tok::kString:
                    object->strings.push_back(std::move(tok_.text));
                    Advance();
                    break;
                case Tok::kSeparator:
                case Tok::kGuid:
                    Advance();
                    break;
                case Tok::kOpen: {  // a reference: { name } or { name <guid> } or { <guid> }
                    Advance();
                    XMember member;
                    if (tok_.kind == Tok::kIdent) {
                        member.reference = tok_.text;
                        Advance();
                    }
                    if (tok_.kind == Tok::kGuid) Advance();
                    // The name is required: a GUID alone leaves the reference empty and fails.
                    if (tok_.kind != Tok::kClose || member.reference.empty())
                        return Fail("a bad reference");
                    Advance();
                    object->members.push_back(std::move(member));
                    break;
                }
                case Tok::kIdent: {
                    XMember member;
                    member.owned = std::make_unique<XObject>();
                    if (!ParseObject(member.owned.get(), depth + 1)) return false;
                    // The raw pointer stays valid when the member is moved into the vector,
                    // because the move hands over the unique_ptr and the object itself stays put
                    // on the heap.
                    member.object = member.owned.get();
                    object->members.push_back(std::move(member));
                    break;
                }
                case Tok::kEnd:
                    return Fail("the file ends inside an object");
                case Tok::kBad:
                    return Fail("an unreadable token");
            }
        }
    }

    XTokens& tokens_;
    Token tok_;
    std::string error_;
};

// Walks each object before its children, and emplace keeps an existing entry, so the first object
// in file order wins when names repeat.
void CollectNames(const XObject& object, std::unordered_map<std::string, const XObject*>* names) {
    if (!object.name.empty()) names->emplace(object.name, &object);
    for (const XMember& m : object.members)
        if (m.owned) CollectNames(*m.owned, names);
}

// Descends only through owned members, so it ends even if a reference names an enclosing object.
// Code that follows the object pointers instead can meet such a cycle.
bool ResolveReferences(XObject& object,
                       const std::unordered_map<std::string, const XObject*>& names,
                       std::string* missing) {
    for (XMember& m : object.members) {
        if (m.owned) {
            if (!ResolveReferences(*m.owned, names, missing)) return false;
            continue;
        }
        auto it = names.find(m.reference);
        if (it == names.end()) {
            *missing = m.reference;
            return false;
        }
        m.object = it->second;
    }
    return true;
}

}  // namespace

// The document is emptied at the start and again on failure, so callers never see a partial tree.
// *error is left untouched on success.
XReadResult ReadXFile(const void* data, std::size_t size, XDocument* document, std::string* error) {
    auto fail = [error](XReadResult r, const std::string& why) {
        if (error) *error = why;
        return r;
    };
    *document = XDocument{};
    if (!data || size < 16) return fail(XReadResult::kMalformed, "no X file header");
    const char* bytes = static_cast<const char*>(data);
    if (std::memcmp(bytes, "xof ", 4) != 0) return fail(XReadResult::kMalformed, "not an X file");
    if (std::memcmp(bytes + 4, "0302", 4) != 0 && std::memcmp(bytes + 4, "0303", 4) != 0)
        return fail(XReadResult::kMalformed, "an X file version other than 3.2 or 3.3");
    const char* format = bytes + 8;
    // "bzip" sets both flags: its body is inflated first and then read as binary tokens.
    const bool binary = std::memcmp(format, "bin ", 4) == 0 || std::memcmp(format, "bzip", 4) == 0;
    const bool compressed =
        std::memcmp(format, "tzip", 4) == 0 || std::memcmp(format, "bzip", 4) == 0;
    if (!binary && !compressed && std::memcmp(format, "txt ", 4) != 0)
        return fail(XReadResult::kMalformed, "an unknown X file format");
    // Checked for each format, but only the binary token source uses it; text numbers are parsed
    // as doubles either way.
    const bool doubles = std::memcmp(bytes + 12, "0064", 4) == 0;
    if (!doubles && std::memcmp(bytes + 12, "0032", 4) != 0)
        return fail(XReadResult::kMalformed, "an unknown float size");

    const auto* body = reinterpret_cast<const std::uint8_t*>(bytes) + kHeaderBytes;
    std::size_t bodySize = size - kHeaderBytes;
    // Declared before the tokens so that it outlives them, as the lexer points straight into this
    // buffer.
    std::vector<std::uint8_t> inflated;
    if (compressed) {
        std::string why;
        if (!InflateXBody(body, bodySize, &inflated, &why))
            return fail(XReadResult::kMalformed, why);
        body = inflated.data();
        bodySize = inflated.size();
    }
    std::unique_ptr<XTokens> tokens;
    if (binary) {
        tokens = MakeBinaryTokens(body, bodySize, doubles);
    } else {
        const auto* text = reinterpret_cast<const char*>(body);
        tokens = std::make_unique<XLexer>(text, text + bodySize);
    }
    XParser parser(*tokens);
    if (!parser.ParseFile(document)) {
        *document = XDocument{};
        return fail(XReadResult::kMalformed, parser.error());
    }
    // Filled from the whole document before any reference is resolved, which is what lets
    // references point forward.
    std::unordered_map<std::string, const XObject*> names;
    for (const auto& object : document->objects) CollectNames(*object, &names);
    std::string missing;
    for (auto& object : document->objects) {
        if (!ResolveReferences(*object, names, &missing)) {
            *document = XDocument{};
            return fail(XReadResult::kMalformed, "a reference to the unknown object " + missing);
        }
    }
    return XReadResult::kOk;
}

// Once a read fails, ok_ stays false and later reads give 0.0, so a caller can read several values
// and test ok() once. The object must outlive the reader, which holds a reference to its numbers.
double XNumbers::Float() {
    if (!ok_ || pos_ >= numbers_.size()) {
        ok_ = false;
        return 0.0;
    }
    return numbers_[pos_++];
}

unsigned XNumbers::Count(unsigned max) {
    const double v = Float();
    // With max 10, 3 passes while 3.5, -1 and 11 fail. NaN fails too, as it is unequal to its own
    // floor. Checking before the cast matters, because converting an out-of-range double to
    // unsigned is undefined.
    if (!ok_ || v < 0.0 || v > max || v != std::floor(v)) {
        ok_ = false;
        return 0;
    }
    return static_cast<unsigned>(v);
}

}  // namespace platform::d3d9::xfile
