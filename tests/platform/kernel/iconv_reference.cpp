/*
 * Converts a whole string in one iconv call and gives a result only when all input was taken.
 */
#include "iconv_reference.h"

#include <iconv.h>

namespace kerneltest {

bool IconvConvert(const char* to, const char* from, const std::string& in, std::string* out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Four output bytes for each input byte, plus eight so that empty input still has a buffer.
    std::string buffer(in.size() * 4 + 8, '\0');
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    char* op = buffer.data();
    size_t ol = buffer.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || il != 0) return false;
    buffer.resize(buffer.size() - ol);
    *out = buffer;
    return true;
}

}  // namespace kerneltest
