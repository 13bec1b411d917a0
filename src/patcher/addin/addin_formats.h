// The files the two add-ins read, shared with their writers in tools/.
//
// Archive patch (for VarcModify), all numbers little-endian:
//   0  8  magic "VarcMod1"
//   8  4  u32 number of operations
//   then each operation:
//      u8 kind: 1 put (add the member, or replace one whose name equals it ignoring case),
//               2 remove (the member must exist)
//      u16 name length (1..260), the name (code page 932, subfolders separated by '\')
//      kind 1: u32 data word, u32 size, then size bytes of member data
//   The file ends right after the last operation.
//
// Masked file (".Kloak", for Kloak):
//   0  8  magic "KloakV1 "
//   8  4  u32 seed of the mask
//   12 4  u32 size of the plain contents
//   16 4  u32 FNV-1a checksum of the plain contents
//   20    size masked bytes; the file ends there
//   The mask: a 32-bit xorshift state starting at the seed (0 stands for 0x9E3779B9), stepped
//   (x ^= x << 13; x ^= x >> 17; x ^= x << 5) before each byte, which is XORed with x >> 24.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel/win_types.h"

namespace patcher::addin {

// What the applier hands the archive add-in's entry (ordinal 1, C calling convention).
struct VarcModifyRequest {
    const char* destination;  // the installed archive (code page 932 program path)
    const char* source;       // the archive patch
    DWORD reserved[5];        // zero
};
using VarcModifyEntry = int (*)(VarcModifyRequest*);
// The unmasking add-in's entry "Decode": destination and source as UTF-16 program paths.
using KloakDecodeEntry = int (*)(const WCHAR* destination, const WCHAR* source);

constexpr char kVarcPatchMagic[8] = {'V', 'a', 'r', 'c', 'M', 'o', 'd', '1'};
constexpr std::uint8_t VARC_PATCH_PUT = 1;
constexpr std::uint8_t VARC_PATCH_REMOVE = 2;
constexpr std::uint32_t VARC_PATCH_HEADER_SIZE = 12;
constexpr std::uint32_t VARC_PATCH_MAX_NAME = 260;

constexpr char kKloakMagic[8] = {'K', 'l', 'o', 'a', 'k', 'V', '1', ' '};
constexpr std::uint32_t KLOAK_HEADER_SIZE = 20;

inline std::uint32_t KloakChecksum(const std::uint8_t* data, std::size_t n) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= data[i];
        h *= 16777619u;
    }
    return h;
}

// Masks or unmasks (the same operation) n bytes in place.
inline void KloakApplyMask(std::uint32_t seed, std::uint8_t* data, std::size_t n) {
    std::uint32_t x = seed != 0 ? seed : 0x9E3779B9u;
    for (std::size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = static_cast<std::uint8_t>(data[i] ^ (x >> 24));
    }
}

// Results of the add-ins' entries (negative: failure; the destination is then unchanged).
constexpr int ADDIN_OK = 0;
constexpr int ADDIN_BAD_ARGUMENT = -1;
constexpr int ADDIN_SOURCE_UNREADABLE = -2;
constexpr int ADDIN_SOURCE_DAMAGED = -3;
constexpr int ADDIN_TARGET_UNREADABLE = -4;
constexpr int ADDIN_WRITE_FAILED = -5;
constexpr int ADDIN_TARGET_UNSUPPORTED = -6;
constexpr int ADDIN_MEMBER_MISSING = -7;

}  // namespace patcher::addin
