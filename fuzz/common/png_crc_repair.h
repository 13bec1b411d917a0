// Makes the chunk CRC-32s of a PNG good again after the fuzzer has mutated the bytes they guard
// (libpng refuses a critical chunk with a bad CRC), so that mutations reach the chunks' contents.
// Lengths are left as they are.
#pragma once

#include <cstdint>

#include <zlib.h>

#include "common/crc_repair.h"

namespace fuzzcrc {

// Every whole chunk after the 8-byte signature: the CRC over its type and data.
inline void RepairPngChunks(Bytes& b) {
    std::uint64_t at = 8;
    while (Fits(b, at, 12)) {
        const std::uint8_t* p = b.data() + at;
        const std::uint64_t length =
            static_cast<std::uint64_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
        if (!Fits(b, at + 8, length + 4)) return;
        const uLong crc = crc32(crc32(0, nullptr, 0), p + 4, static_cast<uInt>(length + 4));
        std::uint8_t* trail = b.data() + at + 8 + length;
        trail[0] = static_cast<std::uint8_t>(crc >> 24);
        trail[1] = static_cast<std::uint8_t>(crc >> 16);
        trail[2] = static_cast<std::uint8_t>(crc >> 8);
        trail[3] = static_cast<std::uint8_t>(crc);
        at += 12 + length;
    }
}

}  // namespace fuzzcrc
