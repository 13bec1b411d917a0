// Text X files (or any form, by their header) over arbitrary bytes.
#include "x_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzXFileBytes(data, size);
}
