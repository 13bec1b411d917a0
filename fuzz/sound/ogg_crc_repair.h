// Makes the page CRC-32s of Ogg streams good again after the fuzzer has mutated the bytes they
// guard (a page with a bad checksum is skipped by the Ogg reader), so that mutations reach the
// Vorbis packets inside the pages. Lengths and lacing values are left as they are.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "common/crc_repair.h"

namespace fuzzcrc {

// The page checksum: polynomial 0x04C11DB7, most significant bit first, initial value 0, no
// final inversion.
inline std::uint32_t OggCrc(const std::uint8_t* p, std::uint64_t n, std::uint32_t crc = 0) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    for (std::uint64_t i = 0; i < n; ++i) crc = (crc << 8) ^ table[(crc >> 24) ^ p[i]];
    return crc;
}

// Every whole page found from `from` on: a capture pattern "OggS", a 27-byte head, its lacing
// table and the body the table sums to. The checksum (bytes 22..25, little-endian) covers the
// page with those four bytes zeroed. The search goes on after each page, as the reader's does.
inline void RepairOggPages(Bytes& b, std::uint64_t from = 0) {
    constexpr std::uint64_t kHead = 27;
    std::uint64_t at = from;
    while (Fits(b, at, kHead)) {
        if (std::memcmp(b.data() + at, "OggS", 4) != 0) {
            ++at;
            continue;
        }
        const std::uint64_t segments = b[at + 26];
        if (!Fits(b, at + kHead, segments)) return;
        std::uint64_t body = 0;
        for (std::uint64_t s = 0; s < segments; ++s) body += b[at + kHead + s];
        const std::uint64_t length = kHead + segments + body;
        if (!Fits(b, at, length)) {
            ++at;
            continue;
        }
        std::uint8_t* page = b.data() + at;
        std::memset(page + 22, 0, 4);
        const std::uint32_t crc = OggCrc(page, length);
        for (int i = 0; i < 4; ++i) page[22 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
        at += length;
    }
}

}  // namespace fuzzcrc
