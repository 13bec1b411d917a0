// The definition-file parser (both forms, by the first byte) with the external-character
// statement table.
#include <cstddef>
#include <cstdint>

#include "data/def_file.h"
#include "data/eudd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    CEudcDatabase db;
    ParseDefMemory(
        data + 1, static_cast<DWORD>(size - 1), (data[0] & 1) != 0, GetEudcStatementTable(),
        [](const SourcePos*, const char*, void*) {}, &db);
    return 0;
}
