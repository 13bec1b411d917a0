// The binary and compressed forms of X files, made from the text form the X writer writes:
// the text's tokens turned into the binary form's token records, numbers typed (32-bit
// integers or floats) as the standard templates the X writer uses declare them; and any X file
// compressed in deflate blocks ("txt " becomes "tzip", "bin " becomes "bzip").
#pragma once

#include <cstddef>
#include <string>

namespace kqtools {

// floatBits 32 or 64 (the header's float size). False with a message for text this converter
// does not read: a template it does not know the numbers of, or a malformed file.
bool XTextToBinary(const std::string& text, int floatBits, std::string* binary, std::string* error);

// Compresses an X file of the text or binary form, blockBytes (1..32768) of it to a block.
bool CompressXFile(const std::string& file, std::size_t blockBytes, std::string* compressed,
                   std::string* error);

}  // namespace kqtools
