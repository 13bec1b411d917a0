// The definition-file parser (both forms, by the first byte) with the external-character
// statement table. The binary form's CRC trails are made good first, so mutations reach the
// statements.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/crc_repair.h"

#include "data/def_file.h"
#include "data/eudd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if (data[0] & 1) fuzzcrc::RepairDefFile(bytes);
    CEudcDatabase db;
    ParseDefMemory(
        bytes.data(), static_cast<DWORD>(bytes.size()), (data[0] & 1) != 0, GetEudcStatementTable(),
        [](const SourcePos*, const char*, void*) {}, &db);
    return 0;
}
