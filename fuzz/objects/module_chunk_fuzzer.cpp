// The 'Modl' chunks of the null and preset modules over bytes from the fuzzer: the first byte
// picks the module and whether the CRC trail is made good first (so that mutations reach the
// parameters); a read either fails cleanly or ends inside the bytes, and a module read back
// writes the same chunk again.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/crc.h"
#include "objects/preset_module.h"

using namespace AdvObject;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    const std::uint8_t mode = data[0];
    std::vector<BYTE> bytes(data + 1, data + size);
    CModule_Null null;
    CModule_Preset preset;
    CModule* module = (mode & 1) ? static_cast<CModule*>(&preset) : static_cast<CModule*>(&null);
    const DWORD chunk = module->GetSavedSize();
    if ((mode & 2) && bytes.size() >= chunk) {
        WORD crc = 0;
        CalcCRC16(bytes.data(), chunk - 2, &crc);
        bytes[chunk - 2] = static_cast<BYTE>(crc >> 8);
        bytes[chunk - 1] = static_cast<BYTE>(crc);
    }
    const BYTE* cursor = bytes.data();
    DWORD remaining = static_cast<DWORD>(bytes.size());
    if (module->ReadChunk(&cursor, &remaining) != S_OK) return 0;
    if (cursor != bytes.data() + chunk || remaining != bytes.size() - chunk) __builtin_trap();
    std::vector<BYTE> again(chunk);
    BYTE* out = again.data();
    DWORD room = chunk;
    if (module->WriteChunk(&out, &room) != S_OK || room != 0) __builtin_trap();
    if (std::memcmp(again.data(), bytes.data(), chunk) != 0) __builtin_trap();
    return 0;
}
