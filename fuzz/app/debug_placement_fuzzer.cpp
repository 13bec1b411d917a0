// The debug windows' placement file read back from arbitrary bytes (its CRC trail made good
// first, so mutations reach the fields).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/crc_repair.h"

#include "app/debug_placement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 20) return 0;
    std::vector<std::uint8_t> bytes(data, data + size);
    fuzzcrc::RepairDebugPlacement(bytes);
    data = bytes.data();
    DebugWindowPlacement placement;
    if (DecodeDebugPlacement(data, static_cast<DWORD>(size), &placement)) {
        std::vector<BYTE> again = EncodeDebugPlacement(placement);
        if (again.size() != size) __builtin_trap();
    }
    return 0;
}
