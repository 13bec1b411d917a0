// Binary X files: the first byte chooses the float size (low bit set: 64 bits), the rest is
// the token records after the header.
#include <string>

#include "x_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string file = (data[0] & 1) ? "xof 0303bin 0064" : "xof 0303bin 0032";
    file.append(reinterpret_cast<const char*>(data + 1), size - 1);
    return FuzzXFileBytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
}
