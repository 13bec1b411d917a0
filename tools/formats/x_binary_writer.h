// The binary and compressed forms of X files, made from the text form the X writer writes:
// the text's tokens turned into the binary form's token records, numbers typed (32-bit
// integers or floats) as the standard templates the X writer uses declare them; and any X file
// compressed in deflate blocks ("txt " becomes "tzip", "bin " becomes "bzip").
//
// Nothing in the programs writes these forms: only the tests reach it.
#pragma once

#include <cstddef>
#include <string>

namespace kqtools {

// floatBits 32 or 64 (the header's float size); stringEndBytes 2 or 4, the width of the separator
// token that ends a string (exporters write either). False with a message for text this
// converter does not read: a template it does not know the numbers of, or a malformed file.
bool XTextToBinary(const std::string& text, int floatBits, std::string* binary, std::string* error,
                   int stringEndBytes = 2);

// Compresses an X file of the text or binary form, blockBytes (1..32768) of it to a block; each
// block's matches reach back over the last 32 KB before it. The size after the header counts
// the header's 16 bytes.
bool CompressXFile(const std::string& file, std::size_t blockBytes, std::string* compressed,
                   std::string* error);

}  // namespace kqtools
