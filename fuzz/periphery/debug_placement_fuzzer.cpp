// The debug windows' placement file read back from arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "app/debug_placement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 20) return 0;
    DebugWindowPlacement placement;
    if (DecodeDebugPlacement(data, static_cast<DWORD>(size), &placement)) {
        std::vector<BYTE> again = EncodeDebugPlacement(placement);
        if (again.size() != size) __builtin_trap();
    }
    return 0;
}
