// glibc iconv as the reference the code page 932 tests compare with.
#pragma once

#include <string>

namespace kerneltest {

// iconv's own answer for one input: true with the output bytes in *out, false when the input
// does not convert (or iconv does not know the encodings).
bool IconvConvert(const char* to, const char* from, const std::string& in, std::string* out);

}  // namespace kerneltest
