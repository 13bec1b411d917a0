/*
 * Turns the text form of an X file into its binary form, and packs either form into deflate
 * blocks. For the conversion, a tokenizer feeds a parser with one token of lookahead. Templates
 * are written out as they are read, while each data object is first built as a tree and then
 * emitted, because its numbers can be typed only once they are all known. Output gathers in a
 * private buffer that reaches the caller only on success, so a failed call leaves the result
 * string as it was. Compression is independent of the conversion and checks nothing beyond the
 * 16-byte header.
 */
#include "formats/x_binary_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/kernel/win_types.h"

namespace kqtools {
namespace {

// Accepts a null error, and returns false so that a caller can report and leave in one statement.
bool FailWith(std::string* error, const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
}

// Token numbers of the binary form.
enum : std::uint16_t {
    kXName = 1,
    kXString = 2,
    kXInteger = 3,
    kXGuid = 5,
    kXIntegerList = 6,
    kXFloatList = 7,
    kXOpenBrace = 10,
    kXCloseBrace = 11,
    kXOpenBracket = 14,
    kXCloseBracket = 15,
    kXDot = 18,
    kXComma = 19,
    kXSemicolon = 20,
    kXTemplate = 31,
};

// The position in this list gives the token number: FLOAT at index 2 becomes 42 and array at index
// 12 becomes 52. Reordering the words or inserting one would change the numbers written.
const char* const kXTypeWords[] = {"WORD",    "DWORD",   "FLOAT",  "DOUBLE", "CHAR",
                                   "UCHAR",   "SWORD",   "SDWORD", "void",   "string",
                                   "unicode", "cstring", "array"};
constexpr std::uint16_t kXFirstTypeToken = 40;

// ---- the text form's tokens ----

enum class TextTok {
    // Also the kind of a default TextToken, so Next returns an untouched token at the end of the
    // text, and does so again on each further call.
    kEnd,
    kIdent,
    kNumber,
    kString,
    kGuid,
    kOpen,
    kClose,
    kOpenBracket,
    kCloseBracket,
    kDot,
    kComma,
    kSemicolon,
    kBad
};

// The text of a string or GUID comes without its quotes or angle brackets; for punctuation, the
// end and bad input it stays empty.
struct TextToken {
    TextTok kind = TextTok::kEnd;
    std::string text;
};

// Splits the text into tokens on demand. It keeps a reference to the text, which must therefore
// outlive it, and starts at offset 16, past the file header.
class TextTokens {
public:
    explicit TextTokens(const std::string& text) : s_(text), p_(16) {}

    TextToken Next() {
        Skip();
        TextToken t;
        if (p_ >= s_.size()) return t;
        const char c = s_[p_];
        // For tokens of one character: steps over it and returns a copy of t with the kind set.
        auto single = [&](TextTok kind) {
            ++p_;
            t.kind = kind;
            return t;
        };
        switch (c) {
            case '{':
                return single(TextTok::kOpen);
            case '}':
                return single(TextTok::kClose);
            case '[':
                return single(TextTok::kOpenBracket);
            case ']':
                return single(TextTok::kCloseBracket);
            case ',':
                return single(TextTok::kComma);
            case ';':
                return single(TextTok::kSemicolon);
            default:
                break;
        }
        // A dot followed by a digit begins a number such as .5; any other dot is a token of its
        // own, so the [...] of an open template gives a bracket, three dots and a bracket.
        if (c == '.' &&
            (p_ + 1 >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[p_ + 1]))))
            return single(TextTok::kDot);
        if (c == '<' || c == '"') {
            // The content runs to the next closing character, with no escape sequences, and may
            // span lines. Without a closing character the token is bad.
            const std::size_t close = s_.find(c == '<' ? '>' : '"', p_ + 1);
            if (close == std::string::npos) return Bad();
            t.kind = c == '<' ? TextTok::kGuid : TextTok::kString;
            t.text = s_.substr(p_ + 1, close - p_ - 1);
            p_ = close + 1;
            return t;
        }
        const std::size_t start = p_;
        // Dashes and dots may follow the first character, so a name like Arm-L.001 stays one
        // token. This branch has to come before the number branch only in reading order, as a name
        // cannot start with a digit, a sign or a dot.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            while (p_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p_])) ||
                                      s_[p_] == '_' || s_[p_] == '-' || s_[p_] == '.'))
                ++p_;
            t.kind = TextTok::kIdent;
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' ||
                   c == '.') {
            while (p_ < s_.size() && std::strchr("0123456789+-.eE", s_[p_]) != nullptr) ++p_;
            // The run of number characters is taken without checking its form; it stays text until
            // Emit or Template converts it, since only the template tells whether it is an integer
            // or a float.
            t.kind = TextTok::kNumber;
        } else {
            return Bad();
        }
        t.text = s_.substr(start, p_ - start);
        return t;
    }

private:
    // Skips white space and comments, which start with # or // and run to the end of the line. The
    // newline itself is left for the next turn of the loop.
    void Skip() {
        while (p_ < s_.size()) {
            const char c = s_[p_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++p_;
            } else if (c == '#' || (c == '/' && p_ + 1 < s_.size() && s_[p_ + 1] == '/')) {
                while (p_ < s_.size() && s_[p_] != '\n') ++p_;
            } else {
                return;
            }
        }
    }
    // Leaves the position where it is, so asking again gives a bad token again. The parsing
    // methods all stop with an error on this kind.
    TextToken Bad() {
        TextToken t;
        t.kind = TextTok::kBad;
        return t;
    }

    const std::string& s_;
    std::size_t p_;
};

// ---- the data objects of the text, their items in order ----

struct XItem;

// One data object. Its items keep the order of the text, because numbers, strings and children are
// written back in that order; the separators between them are not kept.
struct XNode {
    std::string type;
    std::string name;
    std::vector<XItem> items;
};

// Holds either text or a child, depending on the kind. Owning the child through a unique_ptr makes
// an item movable but not copyable.
struct XItem {
    enum Kind { kNumber, kString, kGuid, kChild, kReference } kind;
    std::string text;  // number, string, GUID, or the name referred to
    std::unique_ptr<XNode> child;
};

// Which numbers of an object of the template are integers (true) and which floats, for the
// standard templates the X writer writes; false for another template or a count that does not
// fit the numbers.
bool TypeNumbers(const std::string& type, const std::vector<std::string>& numbers,
                 std::vector<bool>* integer) {
    // The three helpers below walk the numbers with the shared cursor at. Each number starts out
    // as a float, so floats only moves the cursor while count and ints mark what they pass. The
    // cursor never exceeds n, which keeps n - at from wrapping.
    const std::size_t n = numbers.size();
    integer->assign(n, false);
    std::size_t at = 0;
    // Marks one integer and also reads its value, for the counts that decide how many numbers
    // follow.
    auto count = [&](std::size_t* v) {
        if (at >= n) return false;
        (*integer)[at] = true;
        *v = std::strtoul(numbers[at++].c_str(), nullptr, 10);
        return true;
    };
    auto ints = [&](std::size_t k) {
        if (k > n - at) return false;
        for (std::size_t i = 0; i < k; ++i) (*integer)[at++] = true;
        return true;
    };
    auto floats = [&](std::size_t k) {
        if (k > n - at) return false;
        at += k;
        return true;
    };
    std::size_t a = 0, b = 0;
    if (type == "Frame" || type == "AnimationSet" || type == "Animation" ||
        type == "TextureFilename")
        return n == 0;
    if (type == "FrameTransformMatrix") return floats(16) && at == n;
    // Any count passes here, as all the numbers are floats whatever their number.
    if (type == "Material") return floats(n);
    if (type == "MeshMaterialList" || type == "XSkinMeshHeader" || type == "AnimTicksPerSecond" ||
        type == "Header" || type == "AnimationOptions")
        return ints(n);
    // A vertex count, three floats for each vertex, a face count, then for each face its own count
    // and indices. A single triangle has 1 + 9 + 1 + 1 + 3 = 15 numbers. The variable a is reused
    // for the face counts once the vertices are passed.
    if (type == "Mesh" || type == "MeshNormals") {
        if (!count(&a) || !floats(3 * a) || !count(&b)) return false;
        for (std::size_t f = 0; f < b; ++f)
            if (!count(&a) || !ints(a)) return false;
        return at == n;
    }
    if (type == "MeshTextureCoords") return count(&a) && floats(2 * a) && at == n;
    // After the count and that many indices, all that remains is float: the weights and the 16
    // numbers of the matrix. Two weights make 1 + 2 + 18 = 21 numbers.
    if (type == "SkinWeights") return count(&a) && ints(a) && floats(n - at);
    // The key type and the key count, then for each key an integer time, a value count and that
    // many floats. One rotation key with four values makes 2 + 1 + 1 + 4 = 8 numbers. The key type
    // is read into a only to mark it as an integer.
    if (type == "AnimationKey") {
        if (!count(&a) || !count(&b)) return false;
        for (std::size_t k = 0; k < b; ++k)
            if (!ints(1) || !count(&a) || !floats(a)) return false;
        return at == n;
    }
    // An unknown template is refused even when its object holds no numbers, so supporting another
    // one starts with a case here.
    return false;
}

// A recursive-descent parser and writer for one text. Between calls tok_ holds the next unread
// token: Template and Object start with it on their first token and leave it just past their
// closing brace. An instance serves one Run, which moves the output away.
class Converter {
public:
    Converter(const std::string& text, int floatBits, int stringEndBytes)
        : tokens_(text), doubles_(floatBits == 64), longStringEnds_(stringEndBytes == 4) {
        // Loads the first token, which Run expects to find in tok_.
        Advance();
    }

    bool Run(std::string* out, std::string* error) {
        // Templates and objects may alternate at the top level. Each is written before the next is
        // read, so the output keeps their order.
        while (tok_.kind != TextTok::kEnd) {
            if (tok_.kind != TextTok::kIdent) return Fail(error, "an object was expected");
            if (tok_.text == "template") {
                if (!Template(error)) return false;
                continue;
            }
            XNode node;
            if (!Object(&node, error) || !Emit(node, error)) return false;
        }
        *out = std::move(out_);
        return true;
    }

private:
    void Advance() { tok_ = tokens_.Next(); }
    static bool Fail(std::string* error, const std::string& why) { return FailWith(error, why); }

    void Word(std::uint16_t v) {
        char b[2];
        WriteLE16(b, v);
        out_.append(b, 2);
    }
    void Dword(std::uint32_t v) {
        char b[4];
        WriteLE32(b, v);
        out_.append(b, 4);
    }
    // A name record is the token, a DWORD length and the bytes, with no terminator.
    void Name(const std::string& name) {
        Word(kXName);
        Dword(static_cast<std::uint32_t>(name.size()));
        out_ += name;
    }
    // Returns false before writing anything when there are not 32 characters besides the dashes;
    // the callers supply the message. The first three parts are numbers and go out in
    // little-endian order, while the last 16 digits are written as bytes in the order of the text.
    bool Guid(const std::string& text) {
        // xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx: a DWORD, two WORDs and eight bytes.
        std::string hex;
        for (char c : text)
            if (c != '-') hex += c;
        if (hex.size() != 32) return false;
        auto part = [&](std::size_t at, std::size_t digits) {
            return std::strtoul(hex.substr(at, digits).c_str(), nullptr, 16);
        };
        Word(kXGuid);
        Dword(static_cast<std::uint32_t>(part(0, 8)));
        Word(static_cast<std::uint16_t>(part(8, 4)));
        Word(static_cast<std::uint16_t>(part(12, 4)));
        for (std::size_t i = 0; i < 8; ++i) out_ += static_cast<char>(part(16 + 2 * i, 2));
        return true;
    }

    // A template declaration, copied token by token.
    bool Template(std::string* error) {
        Word(kXTemplate);
        Advance();
        int depth = 0;
        // Depth is zero both before the first brace and after the last, so this flag keeps the
        // loop from stopping at the template's name.
        bool opened = false;
        for (;;) {
            switch (tok_.kind) {
                case TextTok::kIdent: {
                    // Zero means that the word is not a type word, which is unambiguous because
                    // the type tokens start at 40. Such a word is written as a name.
                    std::uint16_t type = 0;
                    for (std::uint16_t i = 0; i < std::size(kXTypeWords); ++i)
                        if (tok_.text == kXTypeWords[i])
                            type = static_cast<std::uint16_t>(kXFirstTypeToken + i);
                    if (type != 0)
                        Word(type);
                    else
                        Name(tok_.text);
                    break;
                }
                case TextTok::kNumber:
                    // A number in a template, such as an array size, is a single integer record
                    // and not a list.
                    Word(kXInteger);
                    Dword(static_cast<std::uint32_t>(std::strtoul(tok_.text.c_str(), nullptr, 10)));
                    break;
                case TextTok::kGuid:
                    if (!Guid(tok_.text)) return Fail(error, "a bad GUID");
                    break;
                case TextTok::kOpen:
                    ++depth;
                    opened = true;
                    Word(kXOpenBrace);
                    break;
                case TextTok::kClose:
                    --depth;
                    Word(kXCloseBrace);
                    break;
                case TextTok::kOpenBracket:
                    Word(kXOpenBracket);
                    break;
                case TextTok::kCloseBracket:
                    Word(kXCloseBracket);
                    break;
                case TextTok::kDot:
                    Word(kXDot);
                    break;
                case TextTok::kComma:
                    Word(kXComma);
                    break;
                case TextTok::kSemicolon:
                    Word(kXSemicolon);
                    break;
                default:
                    return Fail(error, "an unfinished template");
            }
            Advance();
            if (opened && depth == 0) return true;
        }
    }

    // At the object's template name.
    bool Object(XNode* node, std::string* error) {
        node->type = tok_.text;
        Advance();
        // The name is optional: a second identifier before the brace is the name, and without one
        // node->name stays empty and Emit writes no name record.
        if (tok_.kind == TextTok::kIdent) {
            node->name = tok_.text;
            Advance();
        }
        if (tok_.kind != TextTok::kOpen) return Fail(error, "an object without a body");
        Advance();
        for (;;) {
            switch (tok_.kind) {
                case TextTok::kClose:
                    Advance();
                    return true;
                case TextTok::kNumber:
                    node->items.push_back({XItem::kNumber, tok_.text, nullptr});
                    Advance();
                    break;
                case TextTok::kString:
                    node->items.push_back({XItem::kString, tok_.text, nullptr});
                    Advance();
                    break;
                case TextTok::kGuid:
                    node->items.push_back({XItem::kGuid, tok_.text, nullptr});
                    Advance();
                    break;
                // Separators are dropped, because the binary lists carry their own counts and Emit
                // adds the one that ends a string.
                case TextTok::kComma:
                case TextTok::kSemicolon:
                    Advance();
                    break;
                // A brace directly inside a body encloses a reference to an object by name,
                // whereas a nested object starts with its template name. Just one identifier is
                // accepted between the braces.
                case TextTok::kOpen:
                    Advance();
                    if (tok_.kind != TextTok::kIdent) return Fail(error, "a bad reference");
                    node->items.push_back({XItem::kReference, tok_.text, nullptr});
                    Advance();
                    if (tok_.kind != TextTok::kClose) return Fail(error, "a bad reference");
                    Advance();
                    break;
                case TextTok::kIdent: {
                    auto child = std::make_unique<XNode>();
                    if (!Object(child.get(), error)) return false;
                    node->items.push_back({XItem::kChild, std::string(), std::move(child)});
                    break;
                }
                default:
                    return Fail(error, "the text ends inside an object");
            }
        }
    }

    // Writes an object in depth-first order. It may fail after part of the object is already in
    // out_, which does no harm because Run hands out_ over only when everything succeeded.
    bool Emit(const XNode& node, std::string* error) {
        // Collects the numbers of this object alone; those of its children are typed when Emit
        // reaches them.
        std::vector<std::string> numbers;
        for (const XItem& item : node.items)
            if (item.kind == XItem::kNumber) numbers.push_back(item.text);
        std::vector<bool> integer;
        if (!TypeNumbers(node.type, numbers, &integer))
            return Fail(error, "the numbers of a " + node.type + " object");
        Name(node.type);
        if (!node.name.empty()) Name(node.name);
        Word(kXOpenBrace);
        // Indexes integer and counts number items only, while i counts items of every kind, so the
        // two drift apart once a string or child has been passed.
        std::size_t number = 0;
        for (std::size_t i = 0; i < node.items.size();) {
            const XItem& item = node.items[i];
            if (item.kind == XItem::kNumber) {
                // A run of numbers of one kind is one list.
                const bool ints = integer[number];
                std::size_t end = i;
                std::size_t last = number;
                // The kind is tested before integer[last], which keeps last in range after the
                // final number. The first pass always matches, so i moves on. For a mesh of one
                // triangle the lists hold 1 integer, 9 floats and 5 integers: the face count, the
                // index count and the three indices merge into one list.
                while (end < node.items.size() && node.items[end].kind == XItem::kNumber &&
                       integer[last] == ints) {
                    ++end;
                    ++last;
                }
                Word(ints ? kXIntegerList : kXFloatList);
                Dword(static_cast<std::uint32_t>(end - i));
                for (std::size_t k = i; k < end; ++k) {
                    const std::string& text = node.items[k].text;
                    if (ints) {
                        // A negative number wraps, so -1 is stored as 0xFFFFFFFF.
                        Dword(static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10)));
                    } else if (doubles_) {
                        const double v = std::strtod(text.c_str(), nullptr);
                        char b[8];
                        std::memcpy(b, &v, 8);
                        out_.append(b, 8);
                    } else {
                        const float v = std::strtof(text.c_str(), nullptr);
                        char b[4];
                        std::memcpy(b, &v, 4);
                        out_.append(b, 4);
                    }
                }
                number = last;
                i = end;
                continue;
            }
            switch (item.kind) {
                case XItem::kString:
                    Word(kXString);
                    Dword(static_cast<std::uint32_t>(item.text.size()));
                    out_ += item.text;
                    // The string always ends with a semicolon token, whatever separator the text
                    // had. With 4-byte ends the same value 20 is written as a DWORD, adding two
                    // zero bytes.
                    if (longStringEnds_)
                        Dword(kXSemicolon);
                    else
                        Word(kXSemicolon);
                    break;
                case XItem::kGuid:
                    if (!Guid(item.text)) return Fail(error, "a bad GUID");
                    break;
                case XItem::kReference:
                    Word(kXOpenBrace);
                    Name(item.text);
                    Word(kXCloseBrace);
                    break;
                case XItem::kChild:
                    if (!Emit(*item.child, error)) return false;
                    break;
                case XItem::kNumber:
                    break;
            }
            ++i;
        }
        Word(kXCloseBrace);
        return true;
    }

    TextTokens tokens_;
    TextToken tok_;
    bool doubles_;
    bool longStringEnds_;
    std::string out_;
};

}  // namespace

// The 16-byte header is four fields of four characters: the magic, the version, the format and the
// float size. The magic and version are carried over, while the other two are written anew, so the
// float size given in the text header has no influence.
bool XTextToBinary(const std::string& text, int floatBits, std::string* binary, std::string* error,
                   int stringEndBytes) {
    if (text.size() < 16 || text.compare(0, 4, "xof ") != 0 || text.compare(8, 4, "txt ") != 0)
        return FailWith(error, "not a text X file");
    if (floatBits != 32 && floatBits != 64) return FailWith(error, "floats of 32 or 64 bits");
    if (stringEndBytes != 2 && stringEndBytes != 4)
        return FailWith(error, "string ends of 2 or 4 bytes");
    std::string body;
    Converter converter(text, floatBits, stringEndBytes);
    if (!converter.Run(&body, error)) return false;
    *binary = text.substr(0, 8) + "bin " + (floatBits == 64 ? "0064" : "0032") + body;
    return true;
}

// The header stays uncompressed with just its format field changed, followed by the total size and
// the blocks. An input of exactly 16 bytes gives no blocks, only the header and the size.
bool CompressXFile(const std::string& file, std::size_t blockBytes, std::string* compressed,
                   std::string* error) {
    if (file.size() < 16 || file.compare(0, 4, "xof ") != 0)
        return FailWith(error, "not an X file");
    const std::string format = file.substr(8, 4);
    if (format != "txt " && format != "bin ") return FailWith(error, "not an uncompressed X file");
    // A block of at most 32768 bytes fits the 16-bit length in its head and the deflate window.
    if (blockBytes == 0 || blockBytes > 32768) return FailWith(error, "blocks of 1 to 32768 bytes");
    std::string out = file.substr(0, 8) + (format == "txt " ? "tzip" : "bzip") + file.substr(12, 4);
    char size[4];
    WriteLE32(size, static_cast<std::uint32_t>(file.size()));
    out.append(size, 4);
    z_stream z{};
    // Negative window bits select raw deflate, without the zlib header and checksum. One stream
    // state serves all the blocks, and after this point every path must reach deflateEnd.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return FailWith(error, "deflate would not start");
    std::vector<unsigned char> buffer;
    bool ok = true;
    for (std::size_t at = 16; at < file.size() && ok; at += blockBytes) {
        const std::size_t n = std::min(blockBytes, file.size() - at);
        // Each block is a deflate stream of its own over the last 32 KB before it as its
        // dictionary, so matches reach back across as many blocks as that holds.
        ok = deflateReset(&z) == Z_OK;
        // Nothing precedes the first block, and the 16 header bytes never count as history. With
        // blocks of 1000 bytes the third starts at 2016 and has 2000 bytes of history; with
        // 32768-byte blocks the history is full from the second block on.
        const std::size_t history = std::min<std::size_t>(at - 16, std::size_t{1} << MAX_WBITS);
        // The dictionary has to be set after the reset, which discards the earlier one, and before
        // the block is deflated. It is taken from the uncompressed input, as a reader has those
        // bytes once it has unpacked the earlier blocks.
        if (ok && history > 0)
            ok =
                deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(file.data() + at - history),
                                     static_cast<uInt>(history)) == Z_OK;
        // With this bound on the output size a single call with Z_FINISH can complete the stream,
        // so anything but Z_STREAM_END counts as failure.
        buffer.resize(deflateBound(&z, n));
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + at));
        z.avail_in = static_cast<uInt>(n);
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        ok = ok && deflate(&z, Z_FINISH) == Z_STREAM_END;
        // The stored size includes the two signature bytes: 100 deflated bytes give 102, and
        // stored - 2 bytes are copied from the buffer below. It must fit the 16-bit field in the
        // block head.
        const std::size_t stored = buffer.size() - z.avail_out + 2;
        ok = ok && stored <= 0xFFFF;
        if (!ok) break;
        char head[4];
        WriteLE16(head, static_cast<std::uint16_t>(n));
        WriteLE16(head + 2, static_cast<std::uint16_t>(stored));
        out.append(head, 4);
        out += "CK";
        out.append(reinterpret_cast<const char*>(buffer.data()), stored - 2);
    }
    // Reached after success and after a failed block alike, so the stream is released before the
    // result is judged.
    deflateEnd(&z);
    if (!ok) return FailWith(error, "deflate failed");
    *compressed = std::move(out);
    return true;
}

}  // namespace kqtools
