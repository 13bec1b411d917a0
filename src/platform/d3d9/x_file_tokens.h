// The tokens the X file parser reads, from either form of the file body: the text form's lexer
// or the binary form's token records.
//
// Nothing in the programs reads an X file yet (see d3dx_mesh.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::d3d9::xfile {

enum class Tok { kEnd, kOpen, kClose, kIdent, kNumber, kString, kGuid, kSeparator, kBad };

struct Token {
    Tok kind = Tok::kEnd;
    std::string text;     // kIdent, kString
    double number = 0.0;  // kNumber
};

class XTokens {
public:
    virtual ~XTokens() = default;
    virtual Token Next() = 0;
    // Bytes of the body read so far (for error messages).
    virtual std::size_t Offset() const = 0;
};

// The binary form: 16-bit token numbers with their records (names, strings, integers, GUIDs,
// integer lists and float lists of 32- or 64-bit floats). Lists come out one number at a time;
// array brackets are dropped as in the text form. Not owned: the bytes.
std::unique_ptr<XTokens> MakeBinaryTokens(const std::uint8_t* data, std::size_t size, bool doubles);

}  // namespace platform::d3d9::xfile
