// Compressed X files: the first byte chooses the form inflated (low bit set: binary, else
// text), the rest is what follows the header (the inflated size and the blocks).
#include <string>

#include "x_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string file = (data[0] & 1) ? "xof 0303bzip0032" : "xof 0303tzip0032";
    file.append(reinterpret_cast<const char*>(data + 1), size - 1);
    return FuzzXFileBytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
}
