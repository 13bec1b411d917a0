// The variable database reader on arbitrary bytes (the CRC trail made good first, so mutations
// reach the entries).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/crc_repair.h"
#include "common/fuzz_folder.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "data/variable_db.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzFolder folder;
    std::vector<std::uint8_t> bytes(data, data + size);
    fuzzcrc::RepairVariableDb(bytes);
    const std::string path = folder.Write("v.db", bytes.data(), bytes.size());
    CPartialFile file;
    if (FAILED(OpenLooseFile(&file, path.c_str()))) return 0;
    CSelaVariableDataBase db;
    ReadVariableDatabase(&file, &db);
    VariableRecord r;
    for (bool more = db.GetFirst(&r); more; more = db.GetNext(&r)) {
    }
    return 0;
}
